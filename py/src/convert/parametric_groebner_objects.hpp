#pragma once
// The Python objects of the parametric Gröbner engine: polynomials over
// ℚ(params) and the bases computed from them.
//
// Each object holds its engine value together with the context that names
// it: the ids of the ring variables (exponent slots 0, 1, ...), the ids of
// the parameters (the slots of the coefficients) and the ExprPool object
// both id lists belong to. Immutable once made; a failure to create one
// panics.

#include <Python.h>

#include <cstddef>
#include <vector>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/parametric_groebner.hpp"

namespace veltrane::py {

struct ParametricGbPolyValue {
  std::vector<ExprId> var_ids;
  std::vector<ExprId> param_ids;
  ParametricGbPoly poly;
  Ref pool;  // null: no context (never for objects this module hands out)
};

struct ParametricGroebnerBasisValue {
  ParametricGroebnerBasis basis;
  std::vector<ExprId> var_ids;
  std::vector<ExprId> param_ids;
  Ref pool;
};

PyObject* new_parametric_gbpoly_object(ParametricGbPoly p, std::vector<ExprId> var_ids, std::vector<ExprId> param_ids,
                                       PyObject* pool_object);
PyObject* new_parametric_groebner_basis_object(ParametricGroebnerBasisValue v);
bool is_parametric_gbpoly_object(PyObject* obj);
const ParametricGbPolyValue& parametric_gbpoly_value(PyObject* obj);

// The computation behind ParametricGroebnerBasis.compute and
// GroebnerBasis.compute with parameters, once the three lists are extracted
// as Exprs: ValueError for an empty polys or vars list and for a symbol both
// variable and parameter; the TypeError or ValueError of
// require_distinct_symbols for vars and params that are not distinct symbols;
// PoolError for an Expr of another pool than the
// first polynomial's; DepthLimitError; ValueError "not a polynomial: ...";
// the run on the signal-polling worker (BudgetExceededError).
PyObject* compute_parametric_basis(const std::vector<Ref>& polys, const std::vector<Ref>& vars,
                                   const std::vector<Ref>& params, MonomialOrder order);

// The `values` argument: one exact rational per parameter (int, Fraction);
// another count raises ParamGroebnerError E-PARAMGB-003.
std::vector<BigRat> parameter_point(PyObject* values, std::size_t n_params);

[[noreturn]] void raise_param_groebner_error(const ParamGroebnerError& e);
// A ParamGroebnerError, or a budget stop as BudgetExceededError.
[[noreturn]] void raise_param_gb_failure(const ParamGbFailure& e);

// The expressions of engine values in the pool; ValueError `failure` when a
// slot has no symbol.
ExprId int_poly_expr_or_raise(const ParamIntPoly& p, const std::vector<ExprId>& param_ids, ExprPool& pool,
                              const char* failure);

}  // namespace veltrane::py
