// Side conditions of an antiderivative across the interval of a definite
// integral (see the header).

#include "integrate/definite_side_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error_table.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/free_symbols_except.hpp"
#include "integrate/integrand_tests.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly.hpp"
#include "poly/real_roots.hpp"

namespace veltrane {
namespace {

// An odd count of half-cell midpoints puts one sample at the exact middle: i = 128 gives t =
// 128.5/257 = 0.5, and t never reaches 0 or 1, where the infinite maps would divide by zero.
constexpr int kDscPoints = 257;
// A root or a value this close to a bound (relative to 1 + its size) is at
// the bound.
constexpr double kDscRounding = 1e-12;

// A condition that does not mention var is rejected too, so one on a parameter alone never reaches
// the interval tests.
bool dsc_var_only(ExprId e, ExprId var, ExprPool& pool) {
  if (!contains_var(e, var, pool)) return false;
  std::vector<ExprId> symbols;
  collect_free_symbols_except(e, var, pool.pos_infinity(), pool, symbols);
  for (ExprId s : symbols)
    if (!is_pi_symbol(pool, s)) return false;
  return true;
}

// The point at fraction t ∈ (0, 1) of (a, b), an infinite end reached
// through t/(1 − t) as the quadrature maps it.
double dsc_point(double a, double b, double t) {
  // All four maps increase with t: (2, 6) at t = 0.25 gives 3, (1, ∞) at t = 0.75 gives 1 + 3 = 4,
  // (−∞, 0) at t = 0.25 gives −3, and the whole line at t = 0.5 gives 0.
  if (std::isfinite(a) && std::isfinite(b)) return a + (b - a) * t;
  if (std::isfinite(a)) return a + t / (1.0 - t);
  if (std::isfinite(b)) return b - (1.0 - t) / t;
  const double u = 2.0 * t - 1.0;
  return u / (1.0 - u * u);
}

std::optional<double> dsc_value(ExprId e, ExprId var, double x, const ExprPool& pool) {
  const std::optional<double> v = eval_f64(e, F64Bindings{{var, x}}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// e > 0 on (a, b) for a polynomial e, by its exact real roots; none when e
// is not a polynomial of degree ≥ 1 with rational coefficients.
std::optional<bool> dsc_polynomial_holds(ExprId e, ExprId var, double a, double b, const ExprPool& pool) {
  const std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(e, var, pool);
  // A constant denominator leaves the numerator's roots as the roots of e, but may flip its sign,
  // so the sign below is read from e itself.
  if (!nd || qpoly_degree(nd->second) != 0 || qpoly_degree(nd->first) < 1) return std::nullopt;
  const FlintPoly fp = qpoly_to_fmpz_poly(nd->first);
  const auto isolated = isolate_real_roots(fp);
  if (!isolated.ok()) return std::nullopt;
  for (const RootInterval& ri : isolated.value()) {
    const double r = refine_root(fp, ri, 64).mid;
    const double tol = kDscRounding * (1.0 + std::abs(r));
    // For x − 1 on (1, 5) the root 1 is not above 1 + 2e-12 and passes; on (0, 5) it lies inside
    // and fails. A root where e only touches zero fails as well, since e > 0 is strict. An
    // infinite bound stays infinite after the shift, so the test needs no special case.
    if (r > a + tol && r < b - tol) return false;
  }
  // With no root inside, a polynomial keeps one sign there, so a single point decides: 1 − x on
  // (1, 5) gives −2 at 3 and fails.
  const std::optional<double> inside = dsc_value(e, var, dsc_point(a, b, 0.5), pool);
  return inside && *inside > 0.0;
}

bool dsc_sampled_holds(ExprId e, ExprId var, double a, double b, const ExprPool& pool) {
  for (int i = 0; i < kDscPoints; ++i) {
    const std::optional<double> v = dsc_value(e, var, dsc_point(a, b, (i + 0.5) / kDscPoints), pool);
    if (!v || !(*v > 0.0)) return false;
  }
  // The outermost samples sit half a cell inside the ends, so a sign change nearer a finite bound
  // shows only here. No value at the bound itself is accepted, and at an end of 3 only a value
  // below −4e-12 fails.
  for (double end : {a, b}) {
    if (!std::isfinite(end)) continue;
    const std::optional<double> v = dsc_value(e, var, end, pool);
    if (v && *v < -kDscRounding * (1.0 + std::abs(end))) return false;
  }
  return true;
}

}  // namespace

std::optional<SideCondition> condition_fails_between(const DerivationLog& log, ExprId var, double a, double b,
                                                     ExprPool& pool) {
  if (!(a < b)) return std::nullopt;
  for (const DerivationStep& step : log.steps) {
    for (const SideCondition& c : step.side_conditions) {
      if (c.kind != SideCondition::Positive || !dsc_var_only(c.expr, var, pool)) continue;
      const std::optional<bool> exact = dsc_polynomial_holds(c.expr, var, a, b, pool);
      // An exact verdict of false must stand: sampling runs only when there is no verdict, because
      // samples can step over a root or a narrow dip.
      if (exact ? !*exact : !dsc_sampled_holds(c.expr, var, a, b, pool)) return c;
    }
  }
  return std::nullopt;
}

std::optional<std::string> side_condition_refusal(const DerivationLog& log, ExprId var, ExprId lo, ExprId hi,
                                                  ExprPool& pool) {
  const std::optional<double> av = is_admissible_bound(lo, pool);
  const std::optional<double> bv = is_admissible_bound(hi, pool);
  if (!av || !bv) {
    for (const DerivationStep& step : log.steps) {
      for (const SideCondition& c : step.side_conditions) {
        if (c.kind != SideCondition::Positive || !dsc_var_only(c.expr, var, pool)) continue;
        return "the antiderivative " + display_plain(pool, log.value) + " holds only where " + c.fmt(pool) +
               " (a condition of its derivation), and whether that holds between the bounds " +
               display_plain(pool, lo) + " and " + display_plain(pool, hi) +
               " depends on their values; declining rather than returning F(b) - F(a)";
      }
    }
    return std::nullopt;
  }
  // Reversed bounds cover the same points, so 3 to 1 is checked as (1, 3); equal bounds give an
  // empty interval, which condition_fails_between passes.
  const double a = std::min(*av, *bv), b = std::max(*av, *bv);
  const std::optional<SideCondition> c = condition_fails_between(log, var, a, b, pool);
  if (!c) return std::nullopt;
  return "the antiderivative " + display_plain(pool, log.value) + " holds only where " + c->fmt(pool) +
         " (a condition of its derivation), which fails inside [" + shortest_decimal(a) + ", " + shortest_decimal(b) +
         "], so F(b) - F(a) is not the value of this integral; declining rather than returning it";
}

}  // namespace veltrane
