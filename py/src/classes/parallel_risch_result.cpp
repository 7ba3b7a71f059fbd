// ParallelRischResult: the answer of integrate_parallel_risch, solved or
// declined. It has no constructor and never changes after creation; a
// declined result says nothing about whether an elementary antiderivative
// exists.

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/parallel_risch_object.hpp"
#include "kernel/unicode.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Presents the outcome of an integration attempt to Python. Whether it was solved is not stored as
// a flag but follows from the presence of an antiderivative id, which the getters and the repr
// test. The accessors turn absent parts into None, and the id becomes an expression object through
// the pool kept in the same value.
const ParallelRischValue& prr(PyObject* self) { return instance_value<ParallelRischValue>(self); }

// quoted_literal works on a Python string, so the text is converted first; the Ref frees that
// temporary string on return.
std::string prr_quoted(const std::string& text) {
  Ref s = Ref::steal(unicode_from_text(text));
  return quoted_literal(s.get());
}

PyObject* prr_solved(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(prr(self).antiderivative ? 1 : 0)); });
}

PyObject* prr_verification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const ParallelRischValue& v = prr(self);
    // The field is a pointer to text, so absence is tested with null, unlike reason, which is an
    // optional.
    if (v.verification == nullptr) Py_RETURN_NONE;
    return unicode_from_text(v.verification);
  });
}

PyObject* prr_reason(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const ParallelRischValue& v = prr(self);
    if (!v.reason) Py_RETURN_NONE;
    return unicode_from_text(*v.reason);
  });
}

PyObject* prr_antiderivative(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const ParallelRischValue& v = prr(self);
    if (!v.antiderivative) Py_RETURN_NONE;
    // Each call wraps the same id in a new expression object.
    return new_expr_object(v.pool.get(), *v.antiderivative);
  });
}

PyObject* prr_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ParallelRischValue& v = prr(self);
    if (!v.antiderivative) {
      // The declined form returns before the pool is touched. A missing reason is printed as an
      // empty quoted string.
      return unicode_from_text("ParallelRischResult(solved=False, reason=" + prr_quoted(v.reason.value_or("")) + ")");
    }
    std::string text;
    {
      // The expression is rendered to plain text under the borrow; the Python string is made after
      // it ends.
      SharedPoolBorrow borrow(v.pool.get());
      text = display_unicode(borrow.pool(), *v.antiderivative);
    }
    // Here verification is turned into a std::string, which cannot be made from null, so a solved
    // value must come with that text set.
    return unicode_from_text("ParallelRischResult(solved=True, verification=" + prr_quoted(v.verification) +
                             ", antiderivative=" + text + ")");
  });
}

PyMethodDef kParallelRischResultMethods[] = {
    {"antiderivative", &prr_antiderivative, METH_NOARGS, "antiderivative($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kParallelRischResultGetSet[] = {
    {"solved", &prr_solved, nullptr, nullptr, nullptr},
    {"verification", &prr_verification, nullptr, nullptr, nullptr},
    {"reason", &prr_reason, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With no str slot, str() gives the same text as repr().
const PyType_Slot kParallelRischResultSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&prr_repr)},
    {0, nullptr},
};

}  // namespace

// Takes the value over by move. The caller has to fill pool whenever an antiderivative is set, as
// the id is read through it.
PyObject* new_parallel_risch_object(ParallelRischValue value) {
  try {
    return new_instance(require_class(ClassId::ParallelRischResult), std::move(value));
  } catch (const PythonError&) {
    panic("failed to create a ParallelRischResult object");
  }
}

const ClassImpl kParallelRischResultImpl = {
    instance_size<ParallelRischValue>, &release_instance<ParallelRischValue>,
    kParallelRischResultSlots,         kParallelRischResultMethods,
    kParallelRischResultGetSet,        nullptr,
};

}  // namespace veltrane::py
