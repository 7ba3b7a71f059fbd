#pragma once
// integrate_definite(expr, var, lower, upper): the definite integral between
// two bounds, each a finite expression, ∞ or −∞ (the Integer −1 times ∞).
//
// Over the whole real line the residue-theorem route runs first
// (residue_route.hpp): its value is returned with one "residue_theorem" step,
// its proof of divergence is a refusal, and when it does not apply the
// fundamental theorem runs and a refusal of that route carries the residue
// route's reason in parentheses. Everything else goes through
// fundamental_theorem_of_calculus: F = integrate(expr, var), its values at
// the bounds, and F(upper) − F(lower), surrounded by checks that refuse
// rather than return a wrong value:
//
//   1. exact poles: the real roots of the polynomial denominator inside the
//      interval (a pole at a bound counts; an isolating interval that
//      straddles a bound is narrowed first), a common factor with a
//      polynomial numerator divided out first; at an exact root of a
//      non-polynomial numerator's quotient (sin x / x at 0) the limit of the
//      integrand from inside decides whether the root is removable. With a
//      bound that is not a constant, a root counts when it may lie between
//      the bounds for some value of them (or of a parameter, sampled);
//   2. the blow-up scan of |integrand| (definite_soundness.hpp), also over
//      sample values of up to four parameters;
//   3. after integrating, the side conditions of F's derivation that
//      depend on the variable alone must hold strictly between the bounds
//      (definite_side_conditions.hpp: an answer that holds on part of the
//      line only), then the scans for points where F is undefined and for
//      jumps of F, without parameters or under each parameter assignment;
//   4. the endpoint values: limits at ±∞; at a finite bound the substituted
//      value (its roots in one form, exact roots of rationals folded:
//      8^(1/3) = 2), or the one-sided limit from inside [a, b] when that
//      value is not finite or holds an undefined value (x·log x at 0, an
//      arctangent of a quotient whose denominator vanishes there);
//   5. the difference must be free of the variable and of undefined values
//      (∞, division by zero, an undefined constant), and a constant
//      difference must be a finite real. A residue-theorem value with an
//      undefined value is refused too.
//
// Every refusal is the not-implemented IntegrateError with its text; errors
// of integrate pass through unchanged (a budget stop keeps its marker).

#include <optional>
#include <string>

#include "base/result.hpp"
#include "calculus/limit_helpers.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

IntegrateResult integrate_definite(ExprId expr, ExprId var, ExprId lower, ExprId upper, ExprPool& pool);

// lo and hi are the simplified bounds.
IntegrateResult fundamental_theorem_of_calculus(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool);

// F at the bound c: a two-sided limit at ±∞; at a finite c the substituted
// value (step 4 above), or, when that is not finite or holds an undefined
// value, the limit from the side `inside`.
Result<ExprId, IntegrateError> antiderivative_at_bound(ExprId F, ExprId var, ExprId c, LimitDirection inside,
                                                       ExprPool& pool);

// The exact pole check for bounds with admissible values (step 1 above);
// the refusal text or nothing.
std::optional<std::string> definite_pole_check(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool);
// The pole check for bounds that are not both constants; the refusal text
// or nothing.
std::optional<std::string> bound_dependent_pole_check(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace veltrane
