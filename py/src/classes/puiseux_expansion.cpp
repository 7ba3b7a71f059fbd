// PuiseuxExpansion: the result of puiseux_series, an expansion in rational
// powers of h = var − point that passed its checks, with the evidence of
// them. Immutable; every getter builds new Python objects.

#include <string>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_object.hpp"
#include "convert/puiseux_expansion_object.hpp"
#include "kernel/display.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Takes the expansion by move and stores the pool beside it, because the ExprIds inside the
// expansion can only be read with that pool. The getters below pass both on together.
PyObject* new_puiseux_expansion_object(PyObject* pool_object, PuiseuxExpansion expansion) {
  return new_instance(require_class(ClassId::PuiseuxExpansion),
                      PuiseuxExpansionValue{Ref::borrow(pool_object), std::move(expansion)});
}

namespace {

const PuiseuxExpansionValue& expansion_value(PyObject* self) { return instance_value<PuiseuxExpansionValue>(self); }

// Like the other getters here, this is noexcept and entered from C, so the PythonError that a
// helper may throw has to be dealt with inside call_guarded. An exception leaving the function
// would terminate the process.
PyObject* pe_expr(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const PuiseuxExpansionValue& v = expansion_value(self);
    return new_expr_object(v.pool.get(), v.expansion.expr);
  });
}

PyObject* pe_ramification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(expansion_value(self).expansion.ramification)); });
}

// (exponent, coefficient) tuples, exponents as int or Fraction.
PyObject* pe_terms(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const PuiseuxExpansionValue& v = expansion_value(self);
    const auto& terms = v.expansion.terms;
    // The Ref owns the half-filled list, so a throw in the loop frees it. Slots not yet set are
    // null, which list deallocation accepts.
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(terms.size()))));
    for (std::size_t i = 0; i < terms.size(); ++i) {
      Ref exponent = Ref::steal(rational_to_py_fraction(terms[i].first));
      Ref coefficient = Ref::steal(new_expr_object(v.pool.get(), terms[i].second));
      // PyTuple_Pack takes its own references to both items, so exponent and coefficient still
      // drop theirs at the end of each pass.
      PyObject* pair = check(PyTuple_Pack(2, exponent.get(), coefficient.get()));
      // PyList_SetItem steals the reference to pair even when it fails, so pair must not be
      // released here.
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair) != 0) throw PythonError{};
    }
    return list.release();
  });
}

PyObject* pe_valuation(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const auto& terms = expansion_value(self).expansion.terms;
    // No terms gives None. Otherwise the first stored exponent is returned without a search for
    // the smallest, so the terms must be kept in increasing order of exponent: 1/2, 1, 3/2 gives
    // Fraction(1, 2).
    if (terms.empty()) Py_RETURN_NONE;
    return rational_to_py_fraction(terms.front().first);
  });
}

PyObject* pe_remainder_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return rational_to_py_fraction(expansion_value(self).expansion.remainder_order); });
}

PyObject* pe_evidence(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const PuiseuxExpansion& e = expansion_value(self).expansion;
    Ref dict = Ref::steal(check(PyDict_New()));
    // Takes over the new reference made in the call's argument. PyDict_SetItemString does not
    // steal, so owned drops that reference once the dict holds its own; a null value throws before
    // the dict is touched.
    auto put = [&](const char* key, PyObject* value) {
      Ref owned = Ref::steal(check(value));
      if (PyDict_SetItemString(dict.get(), key, owned.get()) != 0) throw PythonError{};
    };
    put("rungs", PyLong_FromUnsignedLongLong(e.rungs));
    put("conclusive_rungs", PyLong_FromUnsignedLongLong(e.conclusive_rungs));
    put("worst_margin", PyFloat_FromDouble(e.worst_margin));
    put("power_check_passed", PyBool_FromLong(e.power_check_passed ? 1 : 0));
    return dict.release();
  });
}

PyObject* pe_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const PuiseuxExpansionValue& v = expansion_value(self);
    std::string text;
    {
      // Only the rendering needs the pool. The text is an independent std::string, so the borrow
      // can end before the Python string is made.
      SharedPoolBorrow borrow(v.pool.get());
      text = display_plain(borrow.pool(), v.expansion.expr);
    }
    return unicode_from_text("PuiseuxExpansion(" + text + ", ramification=" + std::to_string(v.expansion.ramification) +
                             ")");
  });
}

// CPython reads the table up to the null name, so the last entry must stay even with no methods.
PyMethodDef kPuiseuxExpansionMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

// The null setter in each entry makes the attribute read-only: assigning to it from Python raises
// AttributeError.
PyGetSetDef kPuiseuxExpansionGetSet[] = {
    {"expr", &pe_expr, nullptr, nullptr, nullptr},
    {"ramification", &pe_ramification, nullptr, nullptr, nullptr},
    {"terms", &pe_terms, nullptr, nullptr, nullptr},
    {"valuation", &pe_valuation, nullptr, nullptr, nullptr},
    {"remainder_order", &pe_remainder_order, nullptr, nullptr, nullptr},
    {"evidence", &pe_evidence, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kPuiseuxExpansionSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&pe_repr)},
    {0, nullptr},
};

}  // namespace

// The size and the release function must name the same value type that expansion_value reads, or
// the instance would be laid out as one type and used as another.
const ClassImpl kPuiseuxExpansionImpl = {
    instance_size<PuiseuxExpansionValue>,
    &release_instance<PuiseuxExpansionValue>,
    kPuiseuxExpansionSlots,
    kPuiseuxExpansionMethods,
    kPuiseuxExpansionGetSet,
    nullptr,
};

}  // namespace veltrane::py
