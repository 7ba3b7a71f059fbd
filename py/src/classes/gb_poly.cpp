// GbPoly: a sparse polynomial over ℚ as the Gröbner engine holds it, with
// the variable context that names its exponent slots. No constructor (made
// by expr_to_gbpoly and by the bases); no comparison, hashing or
// arithmetic; immutable, so usable from any thread. Every read builds new
// Python objects.

#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/exact_numbers.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "module/class_table.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane::py {

namespace {

constexpr int kGbPolyKeywords = METH_VARARGS | METH_KEYWORDS;

// Makes no owner thread check, in contrast to fps_of, and hands out only const access. Sharing
// between threads depends on nothing ever changing the payload after construction.
const GbPolyValue& gbpoly_value_of(PyObject* self) { return instance_value<GbPolyValue>(self); }

PyObject* gbpoly_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(gbpoly_value_of(self).poly.is_zero() ? 1 : 0)); });
}

// Counts the exponent slots of the polynomial, not the named variables, so it can be above zero
// when variables() is empty.
PyObject* gbpoly_n_vars(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(gbpoly_value_of(self).poly.n_vars)); });
}

PyObject* gbpoly_n_terms(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(gbpoly_value_of(self).poly.size())); });
}

PyObject* gbpoly_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const GbPolyValue& v = gbpoly_value_of(self);
    // Without a pool the ids cannot be turned into expressions, so a polynomial with no context
    // answers with an empty list.
    if (!v.pool) return check(PyList_New(0));
    return ids_to_expr_list(v.pool.get(), v.var_ids);
  });
}

// (exponent tuple, int or Fraction) per term, in ascending exponent order.
PyObject* gbpoly_terms(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const GbPoly& p = gbpoly_value_of(self).poly;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(p.size()))));
    for (std::size_t k = 0; k < p.size(); ++k) {
      // One exponent per slot, in slot order. Over (x, y) the term 3/2·x²·y is returned as ((2,
      // 1), Fraction(3, 2)).
      const auto e = p.exponents(k);
      Ref exps = Ref::steal(check(PyTuple_New(static_cast<Py_ssize_t>(e.size()))));
      for (std::size_t i = 0; i < e.size(); ++i) {
        // PyTuple_SetItem takes over the new int, so only the tuple needs an owner.
        PyTuple_SetItem(exps.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromUnsignedLong(e[i])));
      }
      Ref coeff = Ref::steal(rational_to_py_fraction(p.coeff(k)));
      // PyTuple_Pack adds its own references, so both Refs still release theirs at the end of the
      // turn. The pair is then handed over to the list.
      PyObject* pair = check(PyTuple_Pack(2, exps.get(), coeff.get()));
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), pair);
    }
    return list.release();
  });
}

PyObject* gbpoly_to_expr_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::optional("vars")};
    auto [vars_arg] = match_arguments("GbPoly.to_expr", kParams, args, kwargs);
    const GbPolyValue& v = gbpoly_value_of(self);
    // Settles which pool and which ids name the slots, from the stored context and the vars
    // argument. Everything below uses this result and not v.pool.
    const VarContext context = resolve_var_context(v.pool.get(), v.var_ids, vars_arg, "GbPoly");
    std::optional<ExprId> id;
    {
      // The borrow covers only the conversion and ends before an error is raised or an object is
      // made.
      SharedPoolBorrow borrow(context.pool);
      id = gbpoly_to_expr(v.poly, context.ids, borrow.pool());
    }
    // An empty id means too few names: a polynomial with 3 slots and 2 named variables ends here,
    // since one exponent would have no symbol.
    if (!id) {
      const std::string message = "GbPoly is over " + std::to_string(v.poly.n_vars) + " variables but only " +
                                  std::to_string(context.ids.size()) +
                                  " were named; pass the full vars list it was built with";
      PyErr_SetString(PyExc_ValueError, message.c_str());
      throw PythonError{};
    }
    return new_expr_object(context.pool, *id);
  });
}

// Shows only the number of terms, so printing stays short for a large polynomial.
PyObject* gbpoly_repr(PyObject* self) noexcept {
  return call_guarded(
      [&] { return unicode_from_text("GbPoly(n_terms=" + std::to_string(gbpoly_value_of(self).poly.size()) + ")"); });
}

PyMethodDef kGbPolyMethods[] = {
    {"variables", &gbpoly_variables, METH_NOARGS, "variables($self)\n--\n\n"},
    {"terms", &gbpoly_terms, METH_NOARGS, "terms($self)\n--\n\n"},
    {"to_expr", as_cfunction(&gbpoly_to_expr_method), kGbPolyKeywords, "to_expr($self, vars=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes each property read-only; assigning to one raises AttributeError.
PyGetSetDef kGbPolyGetSet[] = {
    {"is_zero", &gbpoly_is_zero, nullptr, nullptr, nullptr},
    {"n_vars", &gbpoly_n_vars, nullptr, nullptr, nullptr},
    {"n_terms", &gbpoly_n_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kGbPolySlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&gbpoly_repr)},
    {0, nullptr},
};

}  // namespace

bool is_gbpoly_object(PyObject* obj) { return is_instance_of(obj, ClassId::GbPoly); }

// Does no type check of its own, so callers test is_gbpoly_object first, as compute_raw and
// element_of do.
const GbPolyValue& gbpoly_value(PyObject* obj) { return gbpoly_value_of(obj); }

// pool_object may be null, as when a basis without a context returns a remainder. A Python failure
// while creating the object is turned into a panic, so a caller either gets an object or does not
// continue.
PyObject* new_gbpoly_object(GbPoly p, std::vector<ExprId> var_ids, PyObject* pool_object) {
  try {
    return new_instance(require_class(ClassId::GbPoly),
                        GbPolyValue{std::move(var_ids), std::move(p), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a GbPoly object");
  }
}

const ClassImpl kGbPolyImpl = {
    instance_size<GbPolyValue>, &release_instance<GbPolyValue>, kGbPolySlots, kGbPolyMethods, kGbPolyGetSet, nullptr,
};

}  // namespace veltrane::py
