// ParametricGbPoly: a polynomial in the ring variables with coefficients in
// ℚ(params), handed out by a ParametricGroebnerBasis with the basis's
// variables, parameters and pool. No constructor, no arithmetic.

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/parametric_groebner_objects.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Lets Python inspect a polynomial whose coefficients depend on parameters, turn it into an
// expression and put numbers in for the parameters. The value keeps the polynomial apart from the
// ids of its variables and parameters, and exponent positions are tied to names through those
// lists. Calls that build expressions need the pool and raise without one, while counts, the zero
// test and the repr read the polynomial alone. Specializing leads to another class, an ordinary
// polynomial with the parameters gone.
constexpr int kParametricGbPolyKeywords = METH_VARARGS | METH_KEYWORDS;

const ParametricGbPolyValue& param_gbpoly_value_of(PyObject* self) {
  return instance_value<ParametricGbPolyValue>(self);
}

[[noreturn]] void param_gbpoly_raise_value_error(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  throw PythonError{};
}

// The returned pointer is not a new reference; it is good as long as v holds the pool.
PyObject* require_pool(const ParametricGbPolyValue& v) {
  if (!v.pool) {
    param_gbpoly_raise_value_error(
        "ParametricGbPoly carries no variable context; rebuild it with ParametricGroebnerBasis.compute()");
  }
  return v.pool.get();
}

PyObject* size_object(std::size_t n) { return check(PyLong_FromSize_t(n)); }

PyObject* pgp_is_zero(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(param_gbpoly_value_of(self).poly.is_zero() ? 1 : 0)); });
}

PyObject* pgp_n_vars(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return size_object(param_gbpoly_value_of(self).poly.n_vars); });
}

PyObject* pgp_n_params(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return size_object(param_gbpoly_value_of(self).poly.n_params); });
}

PyObject* pgp_n_terms(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return size_object(param_gbpoly_value_of(self).poly.terms.size()); });
}

// Without a pool the ids cannot be shown, and the answer is an empty list, not the ValueError that
// terms() and to_expr() raise.
PyObject* id_list(const Ref& pool, const std::vector<ExprId>& ids) {
  if (!pool) return check(PyList_New(0));
  return ids_to_expr_list(pool.get(), ids);
}

PyObject* pgp_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return id_list(param_gbpoly_value_of(self).pool, param_gbpoly_value_of(self).var_ids); });
}

PyObject* pgp_parameters(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return id_list(param_gbpoly_value_of(self).pool, param_gbpoly_value_of(self).param_ids); });
}

// [(exponent tuple, coefficient Expr), ...] in ascending exponent order.
PyObject* pgp_terms(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const ParametricGbPolyValue& v = param_gbpoly_value_of(self);
    PyObject* pool_object = require_pool(v);
    // The work is done in two passes: coefficients become ids while the pool is borrowed, and
    // Python objects are made after the borrow has ended.
    std::vector<ExprId> coeffs;
    {
      SharedPoolBorrow borrow(pool_object);
      for (const auto& [e, c] : v.poly.terms) {
        // An empty result means the coefficient uses a parameter position beyond param_ids. The
        // error leaves the function before any list is built.
        std::optional<ExprId> id = param_coeff_to_expr(c, v.param_ids, borrow.pool());
        if (!id) param_gbpoly_raise_value_error("coefficient mentions more parameters than were named");
        coeffs.push_back(*id);
      }
    }
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(coeffs.size()))));
    // k counts along with the second pass. Both passes walk the same unchanged terms, so coeffs[k]
    // belongs to the k-th term.
    std::size_t k = 0;
    for (const auto& [e, c] : v.poly.terms) {
      Ref exps = Ref::steal(check(PyTuple_New(static_cast<Py_ssize_t>(e.size()))));
      for (std::size_t i = 0; i < e.size(); ++i) {
        // The tuple takes over the reference to the new int, so no Ref is needed for it.
        PyTuple_SetItem(exps.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromUnsignedLong(e[i])));
      }
      Ref coeff = Ref::steal(new_expr_object(pool_object, coeffs[k]));
      // PyTuple_Pack adds references of its own, so exps and coeff may release theirs, while the
      // list takes over the finished pair. Exponents [1, 0] with coefficient a appear as ((1, 0),
      // a).
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), check(PyTuple_Pack(2, exps.get(), coeff.get())));
      ++k;
    }
    return list.release();
  });
}

PyObject* pgp_to_expr(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const ParametricGbPolyValue& v = param_gbpoly_value_of(self);
    PyObject* pool_object = require_pool(v);
    std::optional<ExprId> id;
    {
      SharedPoolBorrow borrow(pool_object);
      // Both id lists are needed: var_ids names the exponent positions, param_ids the parameters
      // inside the coefficients.
      id = param_gbpoly_to_expr(v.poly, v.var_ids, v.param_ids, borrow.pool());
    }
    // Tested outside the block, so the borrow is over before the error is raised.
    if (!id) param_gbpoly_raise_value_error("polynomial is over more variables or parameters than were named");
    return new_expr_object(pool_object, *id);
  });
}

// A GbPoly over ℚ with the same variables; a pole raises E-PARAMGB-004 with
// the count 0.
PyObject* pgp_specialize(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("values")};
    auto [values] = match_arguments("ParametricGbPoly.specialize", kParams, args, kwargs);
    const ParametricGbPolyValue& v = param_gbpoly_value_of(self);
    // The number of parameters is passed along so that the values can be matched to it.
    const std::vector<BigRat> point = parameter_point(values, v.poly.n_params);
    // With a = 2, the polynomial a*x becomes 2*x. No value comes back when a coefficient has no
    // value at the point.
    std::optional<GbPoly> s = param_gbpoly_specialize(v.poly, point);
    if (!s) {
      ParamGroebnerError e;
      e.kind = ParamGroebnerError::Kind::DegeneracyLocus;
      raise_param_groebner_error(e);
    }
    // The parameter ids are left out, as numbers have replaced them. The pool is passed as it is,
    // even when it is null, so this method does not call require_pool.
    return new_gbpoly_object(std::move(*s), v.var_ids, v.pool.get());
  });
}

PyObject* pgp_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    // Reads counts alone, so the repr needs neither a pool nor a borrow.
    const ParametricGbPoly& p = param_gbpoly_value_of(self).poly;
    return unicode_from_text("ParametricGbPoly(n_terms=" + std::to_string(p.terms.size()) +
                             ", n_params=" + std::to_string(p.n_params) + ")");
  });
}

// specialize is the one method with arguments, hence the cast and the keyword flags; the others
// are called with a null second argument.
PyMethodDef kParametricGbPolyMethods[] = {
    {"variables", &pgp_variables, METH_NOARGS, "variables($self)\n--\n\n"},
    {"parameters", &pgp_parameters, METH_NOARGS, "parameters($self)\n--\n\n"},
    {"terms", &pgp_terms, METH_NOARGS, "terms($self)\n--\n\n"},
    {"to_expr", &pgp_to_expr, METH_NOARGS, "to_expr($self)\n--\n\n"},
    {"specialize", as_cfunction(&pgp_specialize), kParametricGbPolyKeywords, "specialize($self, values)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kParametricGbPolyGetSet[] = {
    {"is_zero", &pgp_is_zero, nullptr, nullptr, nullptr},   {"n_vars", &pgp_n_vars, nullptr, nullptr, nullptr},
    {"n_params", &pgp_n_params, nullptr, nullptr, nullptr}, {"n_terms", &pgp_n_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No number slots are set, so Python's arithmetic operators find nothing to call on this class.
const PyType_Slot kParametricGbPolySlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&pgp_repr)},
    {0, nullptr},
};

}  // namespace

bool is_parametric_gbpoly_object(PyObject* obj) { return is_instance_of(obj, ClassId::ParametricGbPoly); }

// Does no type test of its own; is_parametric_gbpoly_object is there for callers that hold an
// unknown object.
const ParametricGbPolyValue& parametric_gbpoly_value(PyObject* obj) { return param_gbpoly_value_of(obj); }

PyObject* new_parametric_gbpoly_object(ParametricGbPoly p, std::vector<ExprId> var_ids, std::vector<ExprId> param_ids,
                                       PyObject* pool_object) {
  try {
    // The value is filled by position in an order that differs from the parameters: both id lists
    // come before the polynomial. The two lists have the same type, so swapping them would compile
    // and silently exchange variables and parameters.
    return new_instance(
        require_class(ClassId::ParametricGbPoly),
        ParametricGbPolyValue{std::move(var_ids), std::move(param_ids), std::move(p), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a ParametricGbPoly object");
  }
}

// Sizes, cleanup and tables are matched by position with the fields of ClassImpl; the last entry
// is left unset.
const ClassImpl kParametricGbPolyImpl = {
    instance_size<ParametricGbPolyValue>,
    &release_instance<ParametricGbPolyValue>,
    kParametricGbPolySlots,
    kParametricGbPolyMethods,
    kParametricGbPolyGetSet,
    nullptr,
};

}  // namespace veltrane::py
