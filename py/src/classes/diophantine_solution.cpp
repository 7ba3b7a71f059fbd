// DiophantineSolution: the integer solutions of one equation in two
// variables, as a linear family, a finite list of points or a Pell-type
// description. Immutable; keeps the pool of its expressions alive; every
// getter builds new Python objects, and a field that does not belong to the
// kind reads as None.

#include <string>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/diophantine_object.hpp"
#include "convert/expr_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Wraps a solved equation as a Python object and exposes its parts as read-only properties. The
// factory stores the solution next to a reference to its pool, which the getters need to turn
// expression ids into Expr objects. Most getters go through ds_field, which checks the solution's
// kind before it touches a field, and then through ds_expr, ds_tuple, ds_list or ds_pairs to build
// the result. The tables at the end connect these functions to the class.
PyObject* new_diophantine_solution_object(PyObject* pool_object, DiophantineSolution solution) {
  return new_instance(require_class(ClassId::DiophantineSolution),
                      DiophantineSolutionValue{Ref::borrow(pool_object), std::move(solution)});
}

namespace {

using SK = DiophantineSolution::Kind;

const DiophantineSolutionValue& ds_value(PyObject* self) { return instance_value<DiophantineSolutionValue>(self); }

// These strings are what Python code sees in kind and repr. The switch has no default, which lets
// a compiler warn about an enumerator added later; until it gets a case, such a kind would read as
// "no_solution".
const char* ds_kind_text(SK k) {
  switch (k) {
    case SK::ParametricLinear: return "parametric_linear";
    case SK::Finite: return "finite";
    case SK::PellFundamental: return "pell_fundamental";
    case SK::PellGeneralized: return "pell_generalized";
    case SK::NoSolution: break;
  }
  return "no_solution";
}

PyObject* ds_expr(const DiophantineSolutionValue& v, ExprId id) { return new_expr_object(v.pool.get(), id); }

// (a, b) as a new tuple of two Expr.
PyObject* ds_tuple(const DiophantineSolutionValue& v, const DiophantineSolution::Pair& p) {
  // Each Ref holds one element until the tuple exists. PyTuple_Pack adds its own references, so
  // both Refs still release theirs, and if building the second element throws, the first is freed.
  Ref a = Ref::steal(ds_expr(v, p[0]));
  Ref b = Ref::steal(ds_expr(v, p[1]));
  return check(PyTuple_Pack(2, a.get(), b.get()));
}

// [a, b] as a new list of two Expr.
PyObject* ds_list(const DiophantineSolutionValue& v, const DiophantineSolution::Pair& p) {
  return ids_to_expr_list(v.pool.get(), {p[0], p[1]});
}

// Builds a list with one entry per pair, in stored order. The item argument chooses the shape:
// ds_list gives [[a, b], ...] and ds_tuple gives [(a, b), ...]. It must return a new reference,
// because PyList_SetItem takes it over.
template <class Item>
PyObject* ds_pairs(const DiophantineSolutionValue& v, const std::vector<DiophantineSolution::Pair>& pairs, Item item) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item(v, pairs[i])) != 0) throw PythonError{};
  }
  return list.release();
}

// The getter of a field present only for `kind`.
template <SK... Kinds, class Make>
PyObject* ds_field(PyObject* self, Make make) {
  return call_guarded([&]() -> PyObject* {
    const DiophantineSolutionValue& v = ds_value(self);
    // The fold is true only if the kind differs from every listed one. With PellFundamental and
    // PellGeneralized listed, a Finite solution gives true && true and reads None, while a
    // PellGeneralized one gives true && false and goes on to make.
    if (((v.solution.kind != Kinds) && ...)) Py_RETURN_NONE;
    return make(v);
  });
}

// Skips ds_field because each solution has a kind, so this property does not read as None and
// callers can branch on it first.
PyObject* ds_kind(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyUnicode_FromString(ds_kind_text(ds_value(self).solution.kind))); });
}

PyObject* ds_parametric(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::ParametricLinear>(
      self, [](const DiophantineSolutionValue& v) { return ids_to_expr_list(v.pool.get(), v.solution.parametric); });
}

PyObject* ds_families(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::ParametricLinear>(
      self, [](const DiophantineSolutionValue& v) { return ds_pairs(v, v.solution.families, ds_list); });
}

// A finite solution without stored points gives an empty list, which differs from the None of the
// other kinds.
PyObject* ds_points(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::Finite>(
      self, [](const DiophantineSolutionValue& v) { return ds_pairs(v, v.solution.points, ds_list); });
}

PyObject* ds_parameter(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::ParametricLinear>(
      self, [](const DiophantineSolutionValue& v) { return ds_expr(v, v.solution.parameter); });
}

// The one field shared by two kinds, hence both are listed.
PyObject* ds_pell_d(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellFundamental, SK::PellGeneralized>(
      self, [](const DiophantineSolutionValue& v) { return ds_expr(v, v.solution.pell_d); });
}

// Returns a tuple, whereas points and families hold two-element lists. Python does not treat (a,
// b) and [a, b] as equal, so switching helpers would change results for callers.
PyObject* ds_fundamental(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellFundamental>(
      self, [](const DiophantineSolutionValue& v) { return ds_tuple(v, v.solution.fundamental); });
}

PyObject* ds_pell_n(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellGeneralized>(self,
                                       [](const DiophantineSolutionValue& v) { return ds_expr(v, v.solution.pell_n); });
}

// pell_particular() is a member function, not a stored field like its neighbours; it runs only
// after the kind check has passed.
PyObject* ds_pell_particular(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellGeneralized>(
      self, [](const DiophantineSolutionValue& v) { return ds_tuple(v, v.solution.pell_particular()); });
}

PyObject* ds_pell_unit(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellGeneralized>(
      self, [](const DiophantineSolutionValue& v) { return ds_tuple(v, v.solution.pell_unit); });
}

PyObject* ds_pell_classes(PyObject* self, void* /*closure*/) noexcept {
  return ds_field<SK::PellGeneralized>(
      self, [](const DiophantineSolutionValue& v) { return ds_pairs(v, v.solution.pell_classes, ds_tuple); });
}

// Shows the kind and no expressions, for example DiophantineSolution(kind="finite").
PyObject* ds_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    return unicode_from_text(std::string("DiophantineSolution(kind=\"") + ds_kind_text(ds_value(self).solution.kind) +
                             "\")");
  });
}

// Holds only the end marker, since the class offers properties and no methods.
PyMethodDef kDiophantineSolutionMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

// A new property needs a row before the all-null end marker, and a getter whose ds_field kinds
// match where the field is filled.
PyGetSetDef kDiophantineSolutionGetSet[] = {
    {"kind", &ds_kind, nullptr, nullptr, nullptr},
    {"parametric", &ds_parametric, nullptr, nullptr, nullptr},
    {"points", &ds_points, nullptr, nullptr, nullptr},
    {"parameter", &ds_parameter, nullptr, nullptr, nullptr},
    {"pell_d", &ds_pell_d, nullptr, nullptr, nullptr},
    {"fundamental", &ds_fundamental, nullptr, nullptr, nullptr},
    {"pell_n", &ds_pell_n, nullptr, nullptr, nullptr},
    {"pell_particular", &ds_pell_particular, nullptr, nullptr, nullptr},
    {"pell_unit", &ds_pell_unit, nullptr, nullptr, nullptr},
    {"families", &ds_families, nullptr, nullptr, nullptr},
    {"pell_classes", &ds_pell_classes, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only repr is supplied. There is no comparison slot, so two solutions with the same content are
// not compared field by field here.
const PyType_Slot kDiophantineSolutionSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&ds_repr)},
    {0, nullptr},
};

}  // namespace

// The final nullptr is the class attribute table, which this class does without.
const ClassImpl kDiophantineSolutionImpl = {
    instance_size<DiophantineSolutionValue>,
    &release_instance<DiophantineSolutionValue>,
    kDiophantineSolutionSlots,
    kDiophantineSolutionMethods,
    kDiophantineSolutionGetSet,
    nullptr,
};

}  // namespace veltrane::py
