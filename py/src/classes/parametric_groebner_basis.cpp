// ParametricGroebnerBasis: a generic Gröbner basis over ℚ(params) with the
// conditions it assumed, its variables, parameters and pool. Membership,
// ideal comparison and specialisation run on the signal-polling worker,
// after every argument is converted with the interpreter lock held.

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/parametric_groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// METH_KEYWORDS makes CPython pass a third kwargs argument, so table entries with these flags go
// through as_cfunction, while the two-parameter METH_NOARGS entries are stored as they are.
constexpr int kParametricGroebnerBasisKeywords = METH_VARARGS | METH_KEYWORDS;

// The reference points at the value held by self, so it must not outlive the object. The methods
// below use it only within one call, while their caller keeps self alive.
const ParametricGroebnerBasisValue& param_basis_value_of(PyObject* self) {
  return instance_value<ParametricGroebnerBasisValue>(self);
}
const ParametricGroebnerBasis& basis_of(PyObject* self) { return param_basis_value_of(self).basis; }

// The Python error is set before the throw, because PythonError itself carries no message. The
// pending ValueError is what Python sees once call_guarded has ended the call.
[[noreturn]] void param_basis_raise_value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  throw PythonError{};
}

// Call this on the result of a polled run, not inside the lambda, because the failure path creates
// a Python exception. An ok result is moved out; an exceeded budget becomes BudgetExceededError.
template <class T>
T or_raise_budget(Result<T, BudgetExceeded> r) {
  if (!r.ok()) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, r.error()));
  return std::move(r).value();
}

// The polynomial gets the basis's own variable ids, parameter ids and pool, so its slots mean the
// same as in the basis. Since p is taken by value, a stored generator is copied in and a fresh
// remainder can be moved in.
PyObject* new_element(const ParametricGroebnerBasisValue& v, ParametricGbPoly p) {
  return new_parametric_gbpoly_object(std::move(p), v.var_ids, v.param_ids, v.pool.get());
}

// Each call builds a new list of new polynomial objects, so a caller who edits the list leaves the
// basis unchanged.
PyObject* element_list(const ParametricGroebnerBasisValue& v) {
  const auto& polys = v.basis.polys;
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(polys.size()))));
  for (std::size_t k = 0; k < polys.size(); ++k) {
    // PyList_SetItem takes over the new reference, so nothing is released here. PyList_New leaves
    // its slots null, so each index has to be filled before the list reaches Python.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), new_element(v, polys[k]));
  }
  return list.release();
}

// The argument of reduce and contains as an engine polynomial of the
// basis's shape.
ParametricGbPoly element_argument(const ParametricGroebnerBasisValue& v, PyObject* p) {
  // A ready polynomial is accepted on its counts and needs no conversion. For example, one with 3
  // variables is refused by a basis with 2, and the message gives both pairs of counts.
  if (is_parametric_gbpoly_object(p)) {
    const ParametricGbPoly& q = parametric_gbpoly_value(p).poly;
    if (q.n_vars != v.basis.n_vars || q.n_params != v.basis.n_params) {
      param_basis_raise_value_error("ParametricGbPoly has " + std::to_string(q.n_vars) + " variables and " +
                                    std::to_string(q.n_params) + " parameters but the basis has " +
                                    std::to_string(v.basis.n_vars) + " and " + std::to_string(v.basis.n_params));
    }
    return q;
  }
  if (!is_expr_object(p)) {
    PyErr_SetString(PyExc_TypeError, "expected a ParametricGbPoly or an Expr");
    throw PythonError{};
  }
  // The ids in var_ids and param_ids belong to the basis's pool, so the expression has to be
  // resolved against that pool before its symbols can be matched to them. This happens before the
  // borrow is taken.
  const ExprId id = expr_arg_in_pool(v.pool.get(), p);
  SharedPoolBorrow borrow(v.pool.get());
  // Too deep an expression is refused here with its own error, before the converter has to walk
  // it.
  if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {id})) {
    throw_exception(depth_error_to_pyerr(*deep));
  }
  auto q = expr_to_parametric_gbpoly(id, v.var_ids, v.param_ids, borrow.pool());
  // An expression the converter cannot write in this basis's shape raises ValueError with the
  // converter's own text.
  if (!q.ok()) param_basis_raise_value_error(q.error().display());
  return std::move(q).value();
}

// Shared by conditions() and vanishing_conditions(). The order of the conditions is kept, and an
// empty set gives an empty list.
PyObject* exprs_of_conditions(const ParametricGroebnerBasisValue& v, const ParamConditions& conditions) {
  std::vector<ExprId> ids;
  {
    // The borrow lasts only for this block. The ids are collected under it, and the Python list is
    // built from the pool after it has ended.
    SharedPoolBorrow borrow(v.pool.get());
    for (const ParamIntPoly& c : conditions) {
      ids.push_back(
          int_poly_expr_or_raise(c, v.param_ids, borrow.pool(), "condition mentions more parameters than were named"));
    }
  }
  return ids_to_expr_list(v.pool.get(), ids);
}

const ParametricGroebnerBasisValue& other_basis(PyObject* other) {
  // The explicit reference return type matters: a plain lambda would return a copy of the whole
  // value, and this function would no longer refer to the object that was passed in.
  return convert_argument("other", [&]() -> const ParametricGroebnerBasisValue& {
    if (!is_instance_of(other, ClassId::ParametricGroebnerBasis)) {
      raise_conversion_error(other, "ParametricGroebnerBasis");
    }
    return param_basis_value_of(other);
  });
}

// --- the computation -------------------------------------------------------------

PyObject* pgb_compute(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("polys"), Param::required("vars"), Param::required("params"),
                                 Param::optional("order")};
    auto [polys_arg, vars_arg, params_arg, order_arg] =
        match_arguments("ParametricGroebnerBasis.compute", kParams, args, kwargs);
    // The three sequences are converted first and the order last, so a bad polys argument is
    // reported before a bad order. The Ref vectors keep the items alive while the basis is
    // computed.
    const std::vector<Ref> polys = expr_items_argument("polys", polys_arg);
    const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
    const std::vector<Ref> params = expr_items_argument("params", params_arg);
    return compute_parametric_basis(polys, vars, params, order_argument(order_arg));
  });
}

// --- readers ------------------------------------------------------------------------

PyObject* pgb_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const MonomialOrder o = basis_of(self).order;
    // Every order other than kGrlex and kGrevlex reads as "lex", so an order added to the engine
    // needs its own branch here or it will be reported wrongly.
    return unicode_from_text(o == kGrlex ? "grlex" : o == kGrevlex ? "grevlex" : "lex");
  });
}

PyObject* pgb_n_params(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(basis_of(self).n_params)); });
}

// The list is in slot order: entry k is the variable that eliminate() finds at index k of var_ids.
PyObject* pgb_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return ids_to_expr_list(param_basis_value_of(self).pool.get(), param_basis_value_of(self).var_ids); });
}

PyObject* pgb_parameters(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return ids_to_expr_list(param_basis_value_of(self).pool.get(), param_basis_value_of(self).param_ids); });
}

PyObject* pgb_conditions(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return exprs_of_conditions(param_basis_value_of(self), basis_of(self).conditions); });
}

PyObject* pgb_vanishing_conditions(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("values")};
    auto [values] = match_arguments("ParametricGroebnerBasis.vanishing_conditions", kParams, args, kwargs);
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    // The parameter count goes in together with the values, so the point is converted against this
    // basis's parameters before the engine evaluates anything.
    const std::vector<BigRat> point = parameter_point(values, v.basis.n_params);
    return exprs_of_conditions(v, v.basis.vanishing_conditions(point));
  });
}

PyObject* pgb_is_regular_at(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("values")};
    auto [values] = match_arguments("ParametricGroebnerBasis.is_regular_at", kParams, args, kwargs);
    const ParametricGroebnerBasis& b = basis_of(self);
    const std::vector<BigRat> point = parameter_point(values, b.n_params);
    return check(PyBool_FromLong(b.is_regular_at(point) ? 1 : 0));
  });
}

PyObject* pgb_polynomials(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return element_list(param_basis_value_of(self)); });
}

PyObject* pgb_to_exprs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    std::vector<ExprId> ids;
    {
      // One borrow covers the conversion of all generators. If a conversion raises, unwinding ends
      // the borrow as well.
      SharedPoolBorrow borrow(v.pool.get());
      for (const ParametricGbPoly& p : v.basis.polys) {
        std::optional<ExprId> id = param_gbpoly_to_expr(p, v.var_ids, v.param_ids, borrow.pool());
        // An empty optional means the polynomial uses a slot that has no named id, so it must be
        // tested before the dereference below.
        if (!id) param_basis_raise_value_error("basis is over more variables or parameters than were named");
        ids.push_back(*id);
      }
    }
    return ids_to_expr_list(v.pool.get(), ids);
  });
}

// --- specialisation and elimination ----------------------------------------------------

PyObject* pgb_specialize(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("values"), Param::optional("verify")};
    auto [values, verify_arg] = match_arguments("ParametricGroebnerBasis.specialize", kParams, args, kwargs);
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    // An omitted verify arrives as null and counts as false without reaching the converter, which
    // therefore only sees an object the caller gave.
    const bool verify = verify_arg != nullptr && convert_argument("verify", [&] { return bool_from_py(verify_arg); });
    const std::vector<BigRat> point = parameter_point(values, v.basis.n_params);
    // Both routes must return exactly the same type, because the lambda's return type is deduced.
    // The verifying route already fails with ParamGbFailure; the plain one has a narrower error,
    // which is wrapped so that raise_param_gb_failure can handle either.
    Result<std::vector<GbPoly>, ParamGbFailure> s = run_with_signal_polling([&]() {
      if (verify) return v.basis.specialize(point);
      auto plain = param_basis_specialize_polys(v.basis, point);
      if (!plain.ok()) return Result<std::vector<GbPoly>, ParamGbFailure>(err(ParamGbFailure{plain.error()}));
      return Result<std::vector<GbPoly>, ParamGbFailure>(std::move(plain).value());
    });
    if (!s.ok()) raise_param_gb_failure(s.error());
    // The result is an ordinary GroebnerBasis: the parameters now have values, so param_ids is
    // left out, while the order, variable count and variable ids carry over. It takes its own
    // reference to the pool and so does not depend on self staying alive.
    return new_groebner_basis_object(
        {GroebnerBasis{std::move(s).value(), v.basis.order}, v.basis.n_vars, v.var_ids, Ref::borrow(v.pool.get())});
  });
}

PyObject* pgb_eliminate(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("vars")};
    auto [vars_arg] = match_arguments("ParametricGroebnerBasis.eliminate", kParams, args, kwargs);
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    const std::vector<Ref> items = expr_items_argument("vars", vars_arg);
    // Slots are indexes into var_ids, in the order the caller named them. With variables x, y, z,
    // eliminate([y, x]) gives 1, 0.
    std::vector<std::size_t> slots;
    for (const Ref& item : items) {
      // The search below compares ids, which only have meaning within one pool, so each item is
      // first resolved against the basis's pool.
      const ExprId id = expr_arg_in_pool(v.pool.get(), item.get());
      std::size_t k = 0;
      while (k < v.var_ids.size() && v.var_ids[k] != id) ++k;
      // Reaching the end means the symbol was not found. A parameter ends up here too, since only
      // var_ids is searched, and without this test an index past the last variable would be
      // pushed.
      if (k == v.var_ids.size()) {
        param_basis_raise_value_error(
            "eliminate() was given a symbol this basis is not written over; parameters cannot be eliminated — "
            "they are in the coefficient field");
      }
      slots.push_back(k);
    }
    // Elimination only picks out generators, which is exact when the order ranks the eliminated
    // variables first. In a lex basis over x, y, z the generators free of x generate the ideal
    // without x, but dropping z alone cannot be read off that way.
    if (!groebner_eliminate_is_exact(v.basis.order, slots)) {
      param_basis_raise_value_error(
          "eliminate() needs a lex basis whose first variables are the ones eliminated; compute one with "
          "ParametricGroebnerBasis.compute(polys, vars, params, order=\"lex\") with those variables first in vars");
    }
    // The result keeps the full var_ids, including the eliminated variables, so slot numbers mean
    // the same in the new basis as in this one.
    return new_parametric_groebner_basis_object(
        {v.basis.eliminate(slots), v.var_ids, v.param_ids, Ref::borrow(v.pool.get())});
  });
}

// --- membership ----------------------------------------------------------------------

PyObject* pgb_reduce(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("p")};
    auto [p] = match_arguments("ParametricGroebnerBasis.reduce", kParams, args, kwargs);
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    // The argument becomes an engine polynomial here, so the polled lambda works on engine values
    // and touches no Python object.
    const ParametricGbPoly q = element_argument(v, p);
    ParametricGbPoly r = or_raise_budget(run_with_signal_polling([&] { return v.basis.reduce(q); }));
    return new_element(v, std::move(r));
  });
}

PyObject* pgb_contains(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("p")};
    auto [p] = match_arguments("ParametricGroebnerBasis.contains", kParams, args, kwargs);
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    const ParametricGbPoly q = element_argument(v, p);
    // Running out of budget raises instead of returning False, because a stopped reduction says
    // nothing about membership.
    const bool in = or_raise_budget(run_with_signal_polling([&] { return v.basis.contains(q); }));
    return check(PyBool_FromLong(in ? 1 : 0));
  });
}

// One body serves both methods, and the method table picks the instantiation: true for
// equals_ideal, false for contains_ideal. In the second case direction matters, as self is the
// containing side and other the contained one.
template <bool Both>
PyObject* pgb_ideal_relation(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("other")};
    auto [other_arg] =
        match_arguments(Both ? "ParametricGroebnerBasis.equals_ideal" : "ParametricGroebnerBasis.contains_ideal",
                        kParams, args, kwargs);
    const ParametricGroebnerBasis& a = basis_of(self);
    // The reference into other stays good for the whole run because the call's arguments keep that
    // object alive.
    const ParametricGroebnerBasis& b = other_basis(other_arg).basis;
    const bool yes = or_raise_budget(run_with_signal_polling([&] {
      if constexpr (Both) {
        return a.equals_ideal(b);
      } else {
        return a.contains_ideal(b);
      }
    }));
    return check(PyBool_FromLong(yes ? 1 : 0));
  });
}

// --- slots ---------------------------------------------------------------------------

Py_ssize_t pgb_length(PyObject* self) noexcept { return static_cast<Py_ssize_t>(basis_of(self).polys.size()); }

// This fills the mapping slot, so the key arrives as a Python object. basis_index_argument turns
// it into an index checked against the number of generators, and only then is polys read.
PyObject* pgb_subscript(PyObject* self, PyObject* key) noexcept {
  return call_guarded([&] {
    const ParametricGroebnerBasisValue& v = param_basis_value_of(self);
    const std::size_t i = basis_index_argument(key, v.basis.polys.size(), "ParametricGroebnerBasis index out of range");
    return new_element(v, v.basis.polys[i]);
  });
}

PyObject* pgb_iter(PyObject* self) noexcept {
  return call_guarded([&] {
    // Iteration runs over a list built for this call. The iterator holds its own reference to that
    // list, so the local Ref can let go on return.
    Ref list = Ref::steal(element_list(param_basis_value_of(self)));
    return check(PyObject_GetIter(list.get()));
  });
}

// Only counts are printed, so repr needs neither the pool nor any conversion, however large the
// basis is.
PyObject* pgb_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ParametricGroebnerBasis& b = basis_of(self);
    return unicode_from_text("ParametricGroebnerBasis(n_generators=" + std::to_string(b.polys.size()) +
                             ", n_params=" + std::to_string(b.n_params) +
                             ", n_conditions=" + std::to_string(b.conditions.size()) + ")");
  });
}

// The text before the "--" line is what CPython exposes as the method's signature, so it must be
// kept in step with the Param array in each function. compute is static and therefore receives
// null in place of self.
PyMethodDef kParametricGroebnerBasisMethods[] = {
    {"compute", as_cfunction(&pgb_compute), kParametricGroebnerBasisKeywords | METH_STATIC,
     "compute(polys, vars, params, order=None)\n--\n\n"},
    {"variables", &pgb_variables, METH_NOARGS, "variables($self)\n--\n\n"},
    {"parameters", &pgb_parameters, METH_NOARGS, "parameters($self)\n--\n\n"},
    {"conditions", &pgb_conditions, METH_NOARGS, "conditions($self)\n--\n\n"},
    {"vanishing_conditions", as_cfunction(&pgb_vanishing_conditions), kParametricGroebnerBasisKeywords,
     "vanishing_conditions($self, values)\n--\n\n"},
    {"is_regular_at", as_cfunction(&pgb_is_regular_at), kParametricGroebnerBasisKeywords,
     "is_regular_at($self, values)\n--\n\n"},
    {"specialize", as_cfunction(&pgb_specialize), kParametricGroebnerBasisKeywords,
     "specialize($self, values, verify=False)\n--\n\n"},
    {"eliminate", as_cfunction(&pgb_eliminate), kParametricGroebnerBasisKeywords, "eliminate($self, vars)\n--\n\n"},
    {"polynomials", &pgb_polynomials, METH_NOARGS, "polynomials($self)\n--\n\n"},
    {"to_exprs", &pgb_to_exprs, METH_NOARGS, "to_exprs($self)\n--\n\n"},
    {"reduce", as_cfunction(&pgb_reduce), kParametricGroebnerBasisKeywords, "reduce($self, p)\n--\n\n"},
    {"contains", as_cfunction(&pgb_contains), kParametricGroebnerBasisKeywords, "contains($self, p)\n--\n\n"},
    {"contains_ideal", as_cfunction(&pgb_ideal_relation<false>), kParametricGroebnerBasisKeywords,
     "contains_ideal($self, other)\n--\n\n"},
    {"equals_ideal", as_cfunction(&pgb_ideal_relation<true>), kParametricGroebnerBasisKeywords,
     "equals_ideal($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes the attribute read-only from Python.
PyGetSetDef kParametricGroebnerBasisGetSet[] = {
    {"order", &pgb_order, nullptr, nullptr, nullptr},
    {"n_params", &pgb_n_params, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With only mapping slots filled, Python has no sequence protocol to fall back on for iteration,
// so tp_iter is needed for loops to work. The length slot also makes an empty basis false in a
// truth test.
const PyType_Slot kParametricGroebnerBasisSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&pgb_repr)},
    {Py_mp_length, reinterpret_cast<void*>(&pgb_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(&pgb_subscript)},
    {Py_tp_iter, reinterpret_cast<void*>(&pgb_iter)},
    {0, nullptr},
};

}  // namespace

// Takes ownership of v and moves it into the new instance. A failure to create the object panics
// instead of raising, so callers can return the result without a null test.
PyObject* new_parametric_groebner_basis_object(ParametricGroebnerBasisValue v) {
  try {
    return new_instance(require_class(ClassId::ParametricGroebnerBasis), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a ParametricGroebnerBasis object");
  }
}

// The entries are positional. The size and the release function must name the same value type, or
// an instance would be destroyed as something it is not.
const ClassImpl kParametricGroebnerBasisImpl = {
    instance_size<ParametricGroebnerBasisValue>,
    &release_instance<ParametricGroebnerBasisValue>,
    kParametricGroebnerBasisSlots,
    kParametricGroebnerBasisMethods,
    kParametricGroebnerBasisGetSet,
    nullptr,
};

}  // namespace veltrane::py
