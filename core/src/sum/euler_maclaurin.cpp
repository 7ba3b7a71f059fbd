// Euler–Maclaurin summation (see the header).

#include "sum/euler_maclaurin.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_table.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/definite_soundness.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kEmPollEvery = 4096;
constexpr double kEmPoints[] = {64.0, 128.0, 256.0, 512.0, 1024.0};
constexpr std::size_t kEmGatePoints = 4;
// The largest relative error of the kept expansion at a check point.
constexpr double kEmConsistentRelativeError = 1e-2;
// The working precision of the sums and terms the residuals are taken from
// is the bits between the largest sum and the smallest term value plus
// kEmGuardBits, within these bounds: the residuals are differences of
// nearly equal values, far past what a difference of doubles resolves.
constexpr std::uint32_t kEmGuardBits = 64;
constexpr std::uint32_t kEmLeastPrecision = 128;
constexpr std::uint32_t kEmMostPrecision = 1024;

ExprId em_at(ExprId e, ExprId k, ExprId n, ExprPool& pool) {
  SubsMapping m;
  m[k] = n;
  return subs(e, m, pool);
}

// B_0 ... B_count−1 from B_m = −(Σ_{j<m} C(m+1, j)·B_j)/(m + 1).
std::vector<BigRat> em_bernoulli(std::size_t count) {
  std::vector<BigRat> b;
  b.reserve(count);
  for (std::size_t m = 0; m < count; ++m) {
    if (m == 0) {
      b.emplace_back(1);
      continue;
    }
    BigRat sum = 0;
    BigInt binom = 1;  // C(m + 1, j), starting at j = 0
    for (std::size_t j = 0; j < m; ++j) {
      sum += BigRat(binom) * b[j];
      binom = binom * static_cast<unsigned long>(m + 1 - j) / static_cast<unsigned long>(j + 1);
    }
    BigRat v = -sum / BigRat(static_cast<unsigned long>(m + 1));
    v.canonicalize();
    b.push_back(v);
  }
  return b;
}

// The known constants a fitted additive constant is compared with, each
// with its value and its exact expression: Euler's γ = −ψ(1) (harmonic
// sums), log √(2π) (Stirling), ζ(2) = π²/6 and ζ(4) = π⁴/90.
struct EmKnownConstant {
  std::string_view name;
  double value;
  ExprId (*build)(ExprPool& pool);
};

constexpr EmKnownConstant kEmKnownConstants[] = {
    {"Euler's constant γ", 0.57721566490153286061,
     [](ExprPool& pool) {
       return pool.mul({pool.integer(-1), pool.func("digamma", {pool.integer(1)})});
     }},
    {"log √(2π)", 0.91893853320467274178,
     [](ExprPool& pool) {
       return pool.mul({pool.rational_i32(1, 2), pool.func("log", {pool.mul({pool.integer(2), pool.pi_symbol()})})});
     }},
    {"π²/6", 1.64493406684822643647,
     [](ExprPool& pool) {
       return pool.mul({pool.rational_i32(1, 6), pool.pow(pool.pi_symbol(), pool.integer(2))});
     }},
    {"π⁴/90", 1.08232323371113819152,
     [](ExprPool& pool) {
       return pool.mul({pool.rational_i32(1, 90), pool.pow(pool.pi_symbol(), pool.integer(4))});
     }},
};

// The largest denominator of the rational part a recognised constant may
// have (a sum from a > 1 shifts the constant by −f(1) − … − f(a − 1)), and
// the loosest relative accuracy of a fit that is compared at all.
constexpr std::int64_t kEmMaxDenominator = 12;
constexpr double kEmLoosestFit = 1e-9;

struct EmConstant {
  ExprId value;
  std::optional<std::string> recognised;  // the constant's name when it is exact
};

// The fitted constant r, accurate to about `spread`: p/d, or p/d plus a
// known constant, when r lies that close to one (d ≤ 12, the plainest
// candidate first); otherwise r as a 53-bit Float, never a rational that is
// not its value.
EmConstant em_constant(ExprPool& pool, double r, double spread) {
  const double scale = std::max(1.0, std::fabs(r));
  const double tol = std::max(4.0 * spread, 1e-13 * scale);
  if (tol <= kEmLoosestFit * scale) {
    auto rational_near = [&](double q) -> std::optional<BigRat> {
      for (std::int64_t d = 1; d <= kEmMaxDenominator; ++d) {
        const double p = std::round(q * static_cast<double>(d));
        if (std::fabs(p) < 1e12 && std::fabs(q - p / static_cast<double>(d)) <= tol) {
          BigRat v(BigInt(static_cast<long>(p)), BigInt(static_cast<long>(d)));
          v.canonicalize();
          return v;
        }
      }
      return std::nullopt;
    };
    if (std::optional<BigRat> q = rational_near(r)) return {rational_to_expr(pool, *q), "the rational " + q->get_str()};
    for (const EmKnownConstant& c : kEmKnownConstants) {
      std::optional<BigRat> q = rational_near(r - c.value);
      if (!q) continue;
      const ExprId known = c.build(pool);
      if (*q == 0) return {known, std::string(c.name)};
      return {pool.add({rational_to_expr(pool, *q), known}), std::string(c.name) + " + " + q->get_str()};
    }
  }
  return {pool.float_(53, r), std::nullopt};
}

// The partial sums of the summand from a at the points and the value of each
// term there, as balls of `precision` bits; nothing when some value has
// no ball or the budget stops.
struct EmBalls {
  std::vector<ArbBall> reference;
  std::vector<std::vector<ArbBall>> rows;
};

std::optional<EmBalls> em_balls(ExprId summand, ExprId k, std::int64_t a, const std::vector<double>& points,
                                const std::vector<ExprId>& terms, ExprId n, std::uint32_t precision,
                                const ExprPool& pool) {
  EmBalls out;
  BallBindings env(precision);
  ArbBall sum = ArbBall::exact_int(0, precision);
  std::int64_t next = a;
  std::uint64_t evaluations = 0;
  for (double point : points) {
    const auto N = static_cast<std::int64_t>(point);
    for (; next <= N; ++next) {
      if (++evaluations % kEmPollEvery == 0 && poll_budget()) return std::nullopt;
      insert_ball_binding(env, k, ArbBall::exact_int(static_cast<long>(next), precision));
      std::optional<ArbBall> v = eval_ball(env, summand, pool);
      if (!v || v->is_non_finite()) return std::nullopt;
      sum = ArbBall::add(sum, *v);
    }
    out.reference.push_back(sum);
  }
  for (ExprId term : terms) {
    BallBindings at(precision);
    std::vector<ArbBall> row;
    for (double point : points) {
      insert_ball_binding(at, n, ArbBall::exact_int(static_cast<long>(point), precision));
      std::optional<ArbBall> v = eval_ball(at, term, pool);
      if (!v || v->is_non_finite()) return std::nullopt;
      row.push_back(std::move(*v));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The precision for sums of about `largest` and terms down to `smallest`.
std::uint32_t em_precision(const std::vector<double>& reference, const std::vector<std::vector<double>>& rows) {
  double largest = 1.0;
  for (double r : reference) largest = std::max(largest, std::fabs(r));
  double smallest = largest;
  for (const std::vector<double>& row : rows)
    for (double v : row)
      if (v != 0.0) smallest = std::min(smallest, std::fabs(v));
  const double bits = std::ceil(std::log2(largest / smallest)) + kEmGuardBits;
  return static_cast<std::uint32_t>(
      std::clamp(bits, static_cast<double>(kEmLeastPrecision), static_cast<double>(kEmMostPrecision)));
}

// The sum at point j less the terms `rows` (all of them).
ArbBall em_ball_residual(const EmBalls& b, std::size_t j) {
  ArbBall r = b.reference[j];
  for (const std::vector<ArbBall>& row : b.rows) r = ArbBall::sub(r, row[j]);
  return r;
}

// An upper bound of |x| as a double.
double em_abs_upper(const ArbBall& x) { return std::fabs(x.mid_f64()) + x.covering_rad_f64(); }

BigInt em_factorial(std::uint64_t n) {
  BigInt f = 1;
  for (std::uint64_t i = 2; i <= n; ++i) f *= static_cast<unsigned long>(i);
  return f;
}

}  // namespace

std::optional<std::vector<double>> partial_sums_at(ExprId summand, ExprId k, std::int64_t a,
                                                   const std::vector<double>& points, const ExprPool& pool) {
  F64Bindings env;
  bind_pi_by_name(summand, pool, env);
  std::vector<double> out;
  out.reserve(points.size());
  // One pass upwards: the sum at each point is the same ordered addition
  // from a as a separate pass would make.
  double sum = 0.0;
  std::int64_t next = a;
  std::uint64_t evaluations = 0;
  for (double point : points) {
    const std::int64_t N = static_cast<std::int64_t>(point);
    if (a > N) {
      out.push_back(0.0);
      continue;
    }
    for (; next <= N; ++next) {
      if (++evaluations % kEmPollEvery == 0 && poll_budget()) return std::nullopt;
      env[k] = static_cast<double>(next);
      const std::optional<double> v = eval_f64(summand, env, pool);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      sum += *v;
      if (!std::isfinite(sum)) return std::nullopt;
    }
    out.push_back(sum);
  }
  return out;
}

double residual_at(const std::vector<double>& reference, const std::vector<std::vector<double>>& rows, std::size_t j) {
  double r = reference[j];
  for (const std::vector<double>& row : rows) r -= row[j];
  return r;
}

Result<AsymptoticReport, AsymptoticError> euler_maclaurin(ExprId summand, ExprId k, std::int64_t a, ExprId n,
                                                          std::uint64_t corrections, ExprPool& pool) {
  if (corrections > kEulerMaclaurinMaxCorrections || k == n) {
    return err(AsymptoticError::of(AsymptoticError::Kind::NTermsTooSmall));
  }
  const IntegrateResult F = integrate(summand, k, pool);
  if (!F.ok()) {
    // An integration the budget stopped is the budget's refusal.
    if (is_budget_text(F.error())) {
      if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(AsymptoticError::budget_stop(*stop));
    }
    return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  }

  std::vector<ExprId> terms;
  std::vector<std::string> derivation;
  terms.push_back(simplify(em_at(F.value().value, k, n, pool), pool).value);
  derivation.push_back("\u222Bf dk = " + display_plain(pool, F.value().value) + ", evaluated at n");
  terms.push_back(simplify(pool.mul({pool.rational_i32(1, 2), em_at(summand, k, n, pool)}), pool).value);
  derivation.emplace_back("boundary term f(n)/2");

  const std::vector<BigRat> bernoulli = em_bernoulli(2 * corrections + 2);
  ExprId g = summand;
  std::uint64_t order = 0;
  for (std::uint64_t j = 1; j <= corrections; ++j) {
    while (order < 2 * j - 1) {
      DiffResult d = diff(g, k, pool);
      if (!d.ok()) {
        AsymptoticError e = AsymptoticError::of(AsymptoticError::Kind::Differentiation);
        e.diff = d.error();
        return err(e);
      }
      g = simplify(d.value().value, pool).value;
      ++order;
    }
    BigRat c = bernoulli[2 * j] / BigRat(em_factorial(2 * j));
    c.canonicalize();
    if (c == 0) continue;
    const ExprId term = simplify(pool.mul({rational_to_expr(pool, c), em_at(g, k, n, pool)}), pool).value;
    const std::string name =
        "Bernoulli correction j = " + std::to_string(j) + " (B_" + std::to_string(2 * j) + " term)";
    if (term == pool.integer(0)) {
      derivation.push_back(name + " vanishes");
      continue;
    }
    terms.push_back(term);
    derivation.push_back(name);
  }

  // A term free of n (a Bernoulli term of a polynomial summand, the boundary
  // term of a constant one) is part of the additive constant. Kept apart
  // from the fitted rest of it, each part is as large as the other and the
  // gate confirms neither (the sum of k with one correction would be refused
  // over its 1/12 and the fitted −1/12), so the fit below finds it whole.
  std::vector<ExprId> free_of_n;
  for (auto it = terms.begin(); it != terms.end();) {
    if (contains_subexpr(pool, *it, n)) {
      ++it;
      continue;
    }
    free_of_n.push_back(*it);
    it = terms.erase(it);
  }
  if (!free_of_n.empty()) {
    derivation.push_back("the terms free of n (" + display_plain(pool, simplify(pool.add(free_of_n), pool).value) +
                         " in all) are left to the additive constant, which is fitted whole");
  }

  const std::vector<double> points(std::begin(kEmPoints), std::end(kEmPoints));
  const std::optional<std::vector<double>> reference = partial_sums_at(summand, k, a, points, pool);
  if (!reference) return err(AsymptoticError::of(AsymptoticError::Kind::GateRejected));

  std::vector<std::vector<double>> rows;
  for (ExprId term : terms) {
    F64Bindings env;
    bind_pi_by_name(term, pool, env);
    std::vector<double> row;
    for (double point : points) {
      env[n] = point;
      const std::optional<double> v = eval_f64(term, env, pool);
      if (!v || !std::isfinite(*v)) return err(AsymptoticError::of(AsymptoticError::Kind::GateRejected));
      row.push_back(*v);
    }
    rows.push_back(std::move(row));
  }

  // The sums and terms again at high precision: the residuals the constant
  // is fitted from and the gate reads are differences of nearly equal
  // values, which doubles resolve only down to about 1e−16 of the sums.
  const std::uint32_t precision = em_precision(*reference, rows);
  std::optional<EmBalls> balls = em_balls(summand, k, a, points, terms, n, precision, pool);
  // A residual whose ball holds 0 is 0.
  auto fit_at = [&](std::size_t j) {
    if (!balls) return residual_at(*reference, rows, j);
    const ArbBall r = em_ball_residual(*balls, j);
    return std::fabs(r.mid_f64()) <= r.covering_rad_f64() ? 0.0 : r.mid_f64();
  };
  // The constant is fitted at n = 1024 and checked against the sums less the
  // other terms at n = 256 and 512.
  const double r1 = fit_at(4);
  const double r0 = fit_at(3);
  double delta = 0.0;
  double largest = std::fabs(r1);
  for (std::size_t j = 2; j < 4; ++j) {
    const double rj = fit_at(j);
    delta = std::max(delta, balls ? em_abs_upper(ArbBall::sub(em_ball_residual(*balls, j), em_ball_residual(*balls, 4)))
                                  : std::fabs(rj - r1));
    largest = std::max(largest, std::fabs(rj));
  }
  std::optional<std::size_t> constant_index;
  bool recognised = false;
  if (largest == 0.0) {
    derivation.push_back(
        "no additive constant is claimed: the sums less the terms are 0 at n = 256, 512 and 1024 "
        "to within " +
        three_digit_exponent_form(delta));
  } else if (!(delta <= 0.01 * largest)) {
    derivation.push_back("no additive constant is claimed: the fit moved from " + shortest_decimal(r0) +
                         " at n = 512 to " + shortest_decimal(r1) +
                         " at n = 1024, so it is not a constant \u2014 most likely a term of the expansion that "
                         "`corrections` was too small to produce");
  } else {
    derivation.push_back("additive constant fitted numerically at n = 1024: " + shortest_decimal(r1) +
                         " (the sums less the other terms at n = 256 and 512 differ from it by at most " +
                         three_digit_exponent_form(delta) + ", so it is a constant)");
    const EmConstant constant = em_constant(pool, r1, delta);
    if (constant.recognised) {
      derivation.push_back("the fitted constant agrees with " + *constant.recognised +
                           " to within the fit's accuracy, and is given as that exact value");
    } else {
      derivation.emplace_back(
          "the fitted constant is no known constant to within the fit's accuracy, and is given "
          "as a floating-point number");
    }
    recognised = constant.recognised.has_value();
    if (balls) {
      // The gate checks the exact constant when it was recognised, else the
      // fit at full precision (the term carries its 53-bit rounding).
      BallBindings none(precision);
      std::optional<ArbBall> value = recognised ? eval_ball(none, constant.value, pool) : std::nullopt;
      const ArbBall c = value ? std::move(*value) : em_ball_residual(*balls, 4);
      balls->rows.emplace_back(points.size(), c);
    }
    if (constant.value != pool.integer(0)) {
      constant_index = terms.size();
      terms.push_back(constant.value);
      rows.emplace_back(points.size(), r1);
    } else if (balls) {
      balls->rows.pop_back();
    }
  }

  for (std::vector<double>& row : rows) row.resize(kEmGatePoints);
  std::vector<std::size_t> order_of(terms.size());
  std::iota(order_of.begin(), order_of.end(), std::size_t{0});
  std::stable_sort(order_of.begin(), order_of.end(),
                   [&](std::size_t x, std::size_t y) { return std::fabs(rows[x][3]) > std::fabs(rows[y][3]); });
  std::vector<ExprId> sorted_terms;
  std::vector<std::vector<double>> sorted_rows;
  for (std::size_t i : order_of) {
    sorted_terms.push_back(terms[i]);
    sorted_rows.push_back(rows[i]);
  }
  const std::vector<double> gate_points(points.begin(), points.begin() + kEmGatePoints);
  const std::vector<double> gate_reference(reference->begin(), reference->begin() + kEmGatePoints);
  std::size_t accepted = 0;
  if (balls) {
    std::vector<std::vector<double>> residuals;
    std::vector<ArbBall> left(balls->reference.begin(), balls->reference.begin() + kEmGatePoints);
    for (std::size_t i : order_of) {
      std::vector<double> residual;
      for (std::size_t j = 0; j < kEmGatePoints; ++j) {
        left[j] = ArbBall::sub(left[j], balls->rows[i][j]);
        residual.push_back(em_abs_upper(left[j]));
      }
      residuals.push_back(std::move(residual));
    }
    accepted = numeric_o_gate_on_residuals(sorted_rows, residuals);
  } else {
    accepted = numeric_o_gate(gate_reference, sorted_rows);
  }
  // Every term the derivation lists is returned, or none: a term the gate
  // does not confirm is not silently dropped (its share would otherwise
  // hide in the fitted constant).
  if (accepted < sorted_terms.size()) return err(AsymptoticError::of(AsymptoticError::Kind::GateRejected));
  // The gate keeps the terms that behave as an expansion; the kept sum must
  // also be close to the sums, or the check has failed and the expansion is
  // not reported as consistent (a summand that decays exponentially leaves
  // only the constant, far from the sums at the first points).
  std::vector<std::array<double, 4>> verification =
      expansion_term_values(gate_points, gate_reference, sorted_rows, accepted);
  for (const std::array<double, 4>& row : verification) {
    if (!(row[3] <= kEmConsistentRelativeError)) return err(AsymptoticError::of(AsymptoticError::Kind::GateRejected));
  }

  bool constant_kept = false;
  if (constant_index) {
    for (std::size_t i = 0; i < accepted; ++i) constant_kept = constant_kept || order_of[i] == *constant_index;
  }
  AsymptoticReport report;
  report.method = "euler-maclaurin";
  report.terms.assign(sorted_terms.begin(), sorted_terms.begin() + static_cast<std::ptrdiff_t>(accepted));
  report.rigor = AsymptoticReport::Rigor::NumericallyConsistent;
  report.hypotheses.emplace_back("the summand has a symbolic antiderivative and is finite at every check point",
                                 AsymptoticReport::Status::Checked);
  report.hypotheses.emplace_back(
      "the summand is smooth on [a, \u221E) and its high derivatives decay, so the Euler\u2013Maclaurin remainder is "
      "asymptotically negligible",
      AsymptoticReport::Status::Assumed);
  if (constant_kept && recognised) {
    report.hypotheses.emplace_back(
        "the additive constant was fitted numerically from the exact sum and recognised as an exact constant, not "
        "derived; the sums less the other terms at two smaller points agreed with it",
        AsymptoticReport::Status::Assumed);
  } else if (constant_kept) {
    report.hypotheses.emplace_back(
        "the additive constant was fitted numerically from the exact sum, not derived; the sums less the other "
        "terms at two smaller points agreed with it",
        AsymptoticReport::Status::Assumed);
  } else {
    report.hypotheses.emplace_back("no numerically fitted additive constant is part of this expansion",
                                   AsymptoticReport::Status::Checked);
  }
  report.verification = std::move(verification);
  report.derivation = std::move(derivation);
  report.variable = n;
  return report;
}

}  // namespace veltrane
