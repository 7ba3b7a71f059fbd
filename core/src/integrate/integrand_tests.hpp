#pragma once
// The small structural questions the integration engine decides its routes
// by: does an integrand depend on the variable, is it linear or polynomial
// in it, does it hold an inverse trigonometric function or a radical, is a
// bound a finite constant or a signed infinity; and the builders of a
// linear split and of a reciprocal.
//
// All are free functions over a pool. They read nodes through the pool's
// checked accessor; only the builders, the simplification inside the two
// value tests and the interning of "∞" create nodes. The walks recurse once
// per nesting level: callers pass expressions that passed the depth guard.
//
// Two tests of dependence, on purpose different:
//   independent_of  looks only through sums, products, powers and function
//                   arguments, so a Piecewise, Predicate, quantifier, BigO or
//                   RootSum is a leaf, independent unless it is var itself;
//                   callers must not use it on those kinds
//   contains_var    searches every node kind, with bound variables respected

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/siphash.hpp"
#include "base/small_int_map.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"
#include "simplify/undefined_value.hpp"

namespace veltrane {

using IndependenceMemo = SmallIntMap<ExprId, bool>;

// --- dependence and shape ------------------------------------------------------------

// independent_of_memo with a fresh memo.
bool independent_of(ExprId expr, ExprId var, const ExprPool& pool);
// var itself is dependent (not memoised); every other node is independent
// when all its children (Add, Mul and Func arguments, Pow base and exponent)
// are, and nodes of other kinds have no children here.
bool independent_of_memo(ExprId expr, ExprId var, const ExprPool& pool, IndependenceMemo& memo);
// var occurs: through every node kind; not inside a quantifier or RootSum
// body whose bound variable is var.
bool contains_var(ExprId expr, ExprId var, const ExprPool& pool);
// var; anything independent of var; sums and products of polynomials; a
// polynomial to an Integer-node power in 0 .. 2^63 - 1.
bool is_polynomial_in_var(ExprId expr, ExprId var, const ExprPool& pool);
// An atan, asin, acos, asinh, acosh or atanh reached through sums, products,
// powers and function arguments.
bool contains_inverse_trig(ExprId expr, const ExprPool& pool);
bool is_inverse_trig_name(std::string_view name);
// A function "sqrt" (any arity) or a power whose exponent node is a
// Rational, searched through sums, products, function arguments and power
// bases (never an exponent); Piecewise, RootSum and the other kinds are
// leaves. Constants count: sqrt(3) and 2^(1/2) are radicals.
bool contains_radical(ExprId expr, const ExprPool& pool);
// A one-argument "cbrt" whose argument depends on var, searched through
// sums, products, one-argument functions and power bases.
bool contains_var_radical(ExprId expr, ExprId var, const ExprPool& pool);
// A power whose exponent is an Integer or Rational with numerator beyond
// ±cap and whose base depends on var, searched through every node once.
// A substitution that turns such a power into a polynomial would build
// one of that degree.
bool has_power_beyond(ExprId expr, ExprId var, std::int64_t cap, const ExprPool& pool);

// --- bounds and constants ----------------------------------------------------------

// ∞, or a product of exactly the two factors -1 and ∞ (in either order).
bool is_signed_infinity(ExprId expr, ExprPool& pool);
// The value of the simplified expression in f64 with only π bound (by name),
// when the evaluation succeeds and the value is finite.
std::optional<double> is_finite_real_constant(ExprId expr, ExprPool& pool);
// +∞ for ∞, -∞ for -1·∞, else is_finite_real_constant, all after
// simplification.
std::optional<double> is_admissible_bound(ExprId expr, ExprPool& pool);
// Binds every Symbol named "pi" in expr (whatever its domain) to the double
// nearest π. The numeric checks of integration evaluate π this way.
void bind_pi_by_name(ExprId expr, const ExprPool& pool, F64Bindings& bindings);

// --- builders ------------------------------------------------------------------------

// (a, b) with expr = a·var + b and a, b independent of var, read off one term
// (var, or a product with var as a direct factor); a slope is never combined
// from two terms, so x·y + x and x² + x give none, as does a constant.
std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId expr, ExprId var, ExprPool& pool);
// 1/expr distributed over products: a Mul becomes the Mul of its factors'
// reciprocals, b^n becomes b^(-n) (a numeric n negated exactly, any other as
// -1·n), anything else e^(-1).
ExprId reciprocal(ExprId expr, ExprPool& pool);

}  // namespace veltrane
