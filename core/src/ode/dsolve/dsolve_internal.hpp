#pragma once
// The pieces the dsolve routes share: the call context with its constant
// generator, the class outcome, structural predicates, the small simplifying
// builders, the quadrature ladder and the finishing step. Nothing outside
// core/src/ode/dsolve/ includes this header.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "ode/dsolve/dsolve.hpp"

namespace veltrane::dsolve_detail {

// The prefixes that rank a failed attempt above the others.
inline constexpr std::string_view kQuadraturePrefix = "required quadrature did not close: ";
inline constexpr std::string_view kParticularPrefix = "no particular solution available: ";

// The sample tables of the numeric gates: abscissae, values of the
// integration constants (bound cyclically) and of the free parameters.
inline constexpr double kGateSampleX[5] = {0.11, 0.27, 0.43, 0.61, 0.79};
inline constexpr double kGateConstantSets[3][5] = {
    {5.7, 4.3, 6.4, 5.1, 4.9}, {8.5, 7.8, 6.6, 9.2, 7.1}, {12.3, 10.0, 11.7, 10.5, 9.4}};
inline constexpr double kGateParameterSets[6][5] = {{1.7, 0.6, 2.3, 1.1, 0.4},       {0.37, 1.9, 0.83, 2.7, 1.3},
                                                    {2.9, 0.45, 1.15, 0.71, 3.3},    {-1.3, 0.9, -2.1, 1.6, -0.55},
                                                    {0.62, -1.45, 2.05, -0.78, 1.1}, {-2.4, -0.83, -1.35, -3.1, -0.6}};

// --- the call context --------------------------------------------------------------

struct DsolveContext {
  std::vector<std::string> allocated;  // constant names handed out, in order
  std::set<std::string> used_names;    // names of the equation plus allocated ones
  std::uint64_t next_index = 1;
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
  const std::vector<SideCondition>* assumptions = nullptr;
  // The first budget stop a route met; the driver ends the call with it.
  std::optional<BudgetExceeded> stop;
};

// "C<k>" for the next k whose name is not in use (a skipped name still uses
// up its index); the interned commutative Real symbol of that name.
ExprId fresh_constant(DsolveContext& ctx, ExprPool& pool);
void rollback_constants(DsolveContext& ctx, std::uint64_t saved_index, std::size_t saved_length);

struct ClassOutcome {
  enum class Kind : std::uint8_t { NotApplicable = 0, Failed = 1, Found = 2 };
  Kind kind = Kind::NotApplicable;
  DsolveError error;     // Failed
  OdeSolution solution;  // Found

  static ClassOutcome not_applicable() { return {}; }
  static ClassOutcome failed(DsolveError e) { return {Kind::Failed, std::move(e), {}}; }
  static ClassOutcome found(OdeSolution s) { return {Kind::Found, {}, std::move(s)}; }
};

// --- structural predicates (Add, Mul, Func arguments; Pow base and exponent) --------

bool contains_symbol(const ExprPool& pool, ExprId e);
bool contains_sin_or_cos(const ExprPool& pool, ExprId e);
// target is a proper sub-expression of e (e itself never counts).
bool occurs_in(const ExprPool& pool, ExprId e, ExprId target);
// e equals target or target occurs in e.
bool contains(const ExprPool& pool, ExprId e, ExprId target);
// The arguments u of the logarithms and the bases u of the powers with an
// exponent that is not an integer in e, each u linear in x (x, x + 2,
// 1 − 3·x): e is real only where every such u is positive.
std::vector<ExprId> real_only_where_positive(const ExprPool& pool, ExprId e, ExprId x);
// The name of f when e is f(t) with a single argument that peels to target.
std::optional<std::string> match_unary_call(const ExprPool& pool, ExprId target, ExprId e);
// The arguments of an Add, or e alone.
std::vector<ExprId> add_terms(const ExprPool& pool, ExprId e);
ExprId sum_expanded(ExprPool& pool, const std::vector<ExprId>& terms);
// While e is an Add or a Mul of one argument, that argument.
ExprId peel_singleton(const ExprPool& pool, ExprId e);
bool contains_imaginary_unit(const ExprPool& pool, ExprId e);
void collect_symbol_names(const ExprPool& pool, ExprId e, std::set<std::string>& names);

// --- context annotations ------------------------------------------------------------

void add_nonzero_condition(std::vector<SideCondition>& conditions, ExprId e);
void add_positive_condition(std::vector<SideCondition>& conditions, ExprId e);
// Records b ≠ 0 for every denominator b of e (a base with a negative exponent)
// that is free of the unknowns (x, y, the derivative symbols and the
// integration constants), mentions a parameter, is not provably non-zero and
// whose sign the assumptions leave open. A denominator u + v·√D is recorded
// as u² − v²·D, the form its conjugate shares; a denominator or condition
// that is a rational multiple of one already recorded is dropped.
void add_denominator_conditions(DsolveContext& ctx, ExprId e, const std::vector<ExprId>& unknowns, ExprPool& pool);
void add_note(DsolveContext& ctx, std::string text);
// 0 known positive, 1 known not positive, 2 known non-zero, 3 unknown.
int sign_from_assumptions(const DsolveContext& ctx, ExprId e, ExprPool& pool);

// --- simplifying builders (logs dropped) -----------------------------------------------

Result<ExprId, DsolveError> differentiate_or_message(ExprId e, ExprId v, ExprPool& pool);
ExprId simplified_quotient(ExprId a, ExprId b, ExprPool& pool);
ExprId simplified_difference(ExprId a, ExprId b, ExprPool& pool);
ExprId expanded_value(ExprId e, ExprPool& pool);
ExprId simplified_value(ExprId e, ExprPool& pool);
ExprId substitute_simplified(ExprId e, ExprId v, ExprId r, ExprPool& pool);
bool is_zero_expanded(ExprId e, ExprPool& pool);
bool provably_nonzero(ExprId e, ExprPool& pool);
std::optional<double> is_rational_multiple(ExprId a, ExprId b, ExprPool& pool);
ExprId neg(ExprId e, ExprPool& pool);

// --- quadrature (quadrature.cpp) ---------------------------------------------------------

// An antiderivative in v of the first candidate form that closes, trying the
// rewrite ladder of each when the plain forms fail; the first failure text
// otherwise. A budget stop is recorded in ctx.stop and ends the search.
Result<ExprId, DsolveError> dsolve_needs_integral(const std::vector<ExprId>& candidates, ExprId v, DsolveContext& ctx,
                                                  ExprPool& pool);
std::vector<ExprId> rewrite_ladder(ExprId e, ExprPool& pool);
ExprId last_rewrite(ExprId e, ExprPool& pool);
ExprId expand_powers_of_products(ExprId e, ExprPool& pool);
ExprId exp_folding_logs(ExprId integral, ExprPool& pool);
DsolveError quadrature_failure(std::string text);
// The exact class's failure for ∫ (N − ∂ₓ⁻¹ M) dy of e; the inner error is consumed.
DsolveError exact_quadrature_failure(const ExprPool& pool, ExprId e, DsolveError inner);
// "{tag} needs {label} = ∫ `{integrand}`: {error}" under the quadrature prefix.
ClassOutcome quadrature_failed(const char* tag, const char* label, ExprId integrand, const DsolveError& e,
                               const ExprPool& pool);

// --- finishing (finish.cpp) ----------------------------------------------------------------

ClassOutcome finish_explicit(const DsolveProblem& problem, ExprId candidate, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool);
ClassOutcome finish_implicit(const DsolveProblem& problem, ExprId relation, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool);
ClassOutcome finish_relation(const DsolveProblem& problem, ExprId relation, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool);
std::optional<ExprId> solve_relation_for_y(ExprId relation, ExprId x, ExprId y, ExprId c, ExprPool& pool);
ExprId exp_absorbing_constant(ExprId r, ExprId k, ExprId c, ExprPool& pool);
std::optional<ExprId> solve_linear_in(ExprId a, ExprId v, ExprPool& pool);
std::optional<std::pair<ExprId, ExprId>> split_log_term(ExprId t, ExprPool& pool);

// --- the first-order classes -----------------------------------------------------------------

std::optional<std::pair<ExprId, ExprId>> split_separable(ExprId e, ExprId x, ExprId y, ExprPool& pool);
ClassOutcome dsolve_separable(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool);
std::optional<std::pair<ExprId, std::int64_t>> split_y_monomial(ExprId t, ExprId y, ExprPool& pool);
ClassOutcome dsolve_linear(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool);
ClassOutcome dsolve_bernoulli(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool);
ClassOutcome dsolve_exact(const DsolveProblem& problem, DsolveContext& ctx, ExprPool& pool);
// The last rewrite of a, cancelled as a rational function of x and y when it is one.
ExprId cancel_in_xy(ExprId a, ExprId x, ExprId y, ExprPool& pool);
ClassOutcome dsolve_homogeneous(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool);
ClassOutcome dsolve_riccati(const DsolveProblem& problem, ExprId f, DsolveContext& ctx, ExprPool& pool);
// Every tuple of `length` entries over `table`, the first entry varying slowest.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> coefficient_tuples(
    std::size_t length, const std::vector<std::pair<std::int64_t, std::int64_t>>& table);

// Records a budget stop in the context; true when the route must end now.
bool budget_stopped(DsolveContext& ctx);

// --- linear equations of order two and higher (linear_routes.cpp) ----------------------

// c0·y + c1·y' + ... + cn·y⁽ⁿ⁾ − r: coefficients[k] multiplies the k-th derivative.
struct LinearForm {
  std::vector<ExprId> coefficients;
  ExprId rhs = 0;
};
Result<LinearForm, DsolveError> linear_ode_check(const DsolveProblem& problem, ExprPool& pool);
using Solutions = Result<std::vector<OdeSolution>, DsolveError>;
Solutions dsolve_second_order(const DsolveProblem& problem, DsolveContext& ctx, ExprPool& pool);
Solutions dsolve_higher_order(const DsolveProblem& problem, std::size_t n, DsolveContext& ctx, ExprPool& pool);
// An answer, declined (no value: the next route runs) or an error.
using RouteOutcome = Result<std::optional<std::vector<OdeSolution>>, DsolveError>;
RouteOutcome second_order_from_basis(const DsolveProblem& problem, const std::vector<ExprId>& basis, ExprId c2,
                                     ExprId r, const char* tag, DsolveContext& ctx, ExprPool& pool);
ExprId power_of_var(ExprId x, double k, ExprPool& pool);
ExprId scaled_by_float(ExprId e, double c, ExprPool& pool);

// --- constant coefficients (constant_coeff.cpp) ------------------------------------------

Solutions constant_coefficient(const DsolveProblem& problem, const std::vector<ExprId>& coefficients, ExprId r,
                               DsolveContext& ctx, ExprPool& pool);
// A real root, or the pair α ± iβ (β ≥ 0) standing for both conjugates.
struct CharRoot {
  bool pair = false;
  double re = 0;
  double im = 0;
  std::uint64_t multiplicity = 1;
};
// The roots of the numeric characteristic polynomial (coefficients lowest
// degree first) in the order the fixed search finds them; none when a factor
// of degree three or more has no root or quadratic factor among the
// candidates, or when the budget stopped the search (recorded in ctx).
std::optional<std::vector<CharRoot>> characteristic_roots(std::vector<double> coefficients, DsolveContext& ctx);
void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c);
// With exact rational coefficients p (lowest degree first), the roots the
// double-precision search named with a small denominator are confirmed
// exactly: p and its first m − 1 derivatives vanish at a real root of
// multiplicity m, and (λ² − 2α·λ + α² + β²)^m divides p for a pair α ± iβ
// when both of those coefficients are such rationals. The search tells
// roots apart only to about 1e-7, and the verification gate's sampling
// cannot see a residual as small as the term it drops (λ² + 10⁻²⁰ has no
// root 0); the text says which root failed. None when every root checked
// holds.
std::optional<std::string> unconfirmed_exact_root(const std::vector<BigRat>& p, const std::vector<CharRoot>& roots,
                                                  ExprPool& pool);
// Synthetic division by λ² + p·λ + q: (quotient, remainder), lowest degree first.
std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic(const std::vector<double>& coefficients,
                                                                        double p, double q);
ExprId exp_rate_basis(ExprId rate, ExprId x, ExprPool& pool);
ExprId exp_real_rate(double rate, ExprId x, ExprPool& pool);

// --- undetermined coefficients (undetermined_coefficients.cpp) ----------------------------

// A value, none (declined), or an error passed up unchanged.
using MaybeExpr = Result<std::optional<ExprId>, DsolveError>;
MaybeExpr undetermined_coefficients(ExprId x, const std::vector<ExprId>& coefficients, ExprId r,
                                    const std::vector<ExprId>& basis, DsolveContext& ctx, ExprPool& pool);
ExprId float_to_exact(ExprPool& pool, double v);
// c when u = c·x with c free of x; its f64 value when c is a number.
std::optional<ExprId> linear_coefficient(ExprId u, ExprId x, ExprPool& pool);
std::optional<double> numeric_linear_coefficient(ExprId u, ExprId x, ExprPool& pool);
std::optional<std::uint64_t> polynomial_degree_in(ExprId e, ExprId x, const ExprPool& pool);
std::optional<std::vector<double>> gauss_jordan_solve(std::vector<std::vector<double>> rows, std::vector<double> b);
std::optional<double> eval_at_point(ExprId e, ExprId x, double v, const ExprPool& pool);

// --- variation of parameters and reduction of order (variation.cpp) -----------------------

MaybeExpr variation_of_parameters(const std::vector<ExprId>& basis, ExprId f, ExprId x, DsolveContext& ctx,
                                  ExprPool& pool);
ExprId expr_determinant(const std::vector<std::vector<ExprId>>& rows, ExprPool& pool);
MaybeExpr find_first_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool);
MaybeExpr second_solution_by_reduction(ExprId y1, ExprId p, ExprId x, DsolveContext& ctx, ExprPool& pool);

}  // namespace veltrane::dsolve_detail
