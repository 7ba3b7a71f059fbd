// DirichletChi: the quadratic character χ(n) = (n | q) of an odd square-free
// conductor q ≥ 3, immutable once made. Integer arguments cross as the
// decimal text of str(obj).

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "module/class_table.hpp"
#include "ntheory/number_theory.hpp"

namespace veltrane::py {

namespace {

// Wraps one quadratic character in a Python object that can be built, evaluated at an integer,
// asked for its conductor and printed. The constructor turns its argument into text and has the
// character made by a worker call; the other entry points read the stored value through one const
// accessor. Each callback is noexcept and runs its body inside call_guarded, so a failure comes
// out as a Python error and not as a C++ exception crossing the interpreter.
struct DirichletChiValue {
  DirichletChi chi;
};

const DirichletChi& chi(PyObject* self) { return instance_value<DirichletChiValue>(self).chi; }

PyObject* chi_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("conductor")};
    auto [conductor] = match_arguments("DirichletChi", kParams, args, kwargs);
    DirichletChi made = dirichlet_chi_on_worker(integer_text_from_py(conductor));
    // The instance is made from the registered class; the type argument Python passes in is
    // ignored.
    return new_instance(require_class(ClassId::DirichletChi), DirichletChiValue{std::move(made)});
  });
}

PyObject* chi_eval(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("n")};
    auto [n] = match_arguments("eval", kParams, args, kwargs);
    auto v = chi(self).eval(integer_text_from_py(n));
    // The error case must leave here, because the next line dereferences v. With conductor 3,
    // eval(2) gives -1 and eval(3) gives 0.
    if (!v) throw_exception(number_theory_error_to_pyerr(v.error()));
    return check(PyLong_FromLong(*v));
  });
}

PyObject* chi_conductor(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(chi(self).conductor()); });
}

PyObject* chi_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text("DirichletChi(" + chi(self).conductor() + ")"); });
}

// METH_KEYWORDS makes Python call chi_eval with three arguments, one more than PyCFunction
// declares, hence the cast through a plain function pointer.
PyMethodDef kDirichletChiMethods[] = {
    {"eval", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&chi_eval)), METH_VARARGS | METH_KEYWORDS,
     "eval($self, n)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kDirichletChiGetSet[] = {
    {"conductor", &chi_conductor, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kDirichletChiSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&chi_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&chi_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kDirichletChiImpl = {
    instance_size<DirichletChiValue>,
    &release_instance<DirichletChiValue>,
    kDirichletChiSlots,
    kDirichletChiMethods,
    kDirichletChiGetSet,
    nullptr,
};

}  // namespace veltrane::py
