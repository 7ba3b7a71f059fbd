// The numeric partial-fraction ansatz (see the header).

#include "integrate/algebraic/partial_fraction_ansatz.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "integrate/algebraic/f64_constant.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"
#include "integrate/antiderivative_gate.hpp"

namespace veltrane {
namespace {

// The highest index whose coefficient exceeds 1e-14 in magnitude, or -1.
int pfa_degree(const std::vector<double>& c) {
  // Counting down with the test before the decrement lets the unsigned index stop cleanly at zero,
  // and an empty vector gives -1.
  for (std::size_t i = c.size(); i-- > 0;) {
    if (std::fabs(c[i]) > 1e-14) return static_cast<int>(i);
  }
  return -1;
}

double pfa_horner(const std::vector<double>& c, double t) {
  double v = 0.0;
  for (std::size_t i = c.size(); i-- > 0;) v = v * t + c[i];
  return v;
}

std::optional<RootSplit> pfa_roots(const std::vector<double>& D, int dD) {
  // The vector is cut at the effective degree, so the root finder never gets a leading coefficient
  // of 1e-14 or less, which would stand for a spurious, very distant root.
  const std::vector<double> head(D.begin(), D.begin() + dD + 1);
  std::optional<std::vector<F64Complex>> roots = f64_poly_complex_roots(head);
  if (!roots) return std::nullopt;
  return split_real_and_conjugate_roots(*roots);
}

}  // namespace

std::optional<double> ratfn_f64_value(const std::vector<double>& D, const std::vector<double>& N, double t) {
  const double d = pfa_horner(D, t);
  // The negated comparison also rejects a NaN denominator, which a plain less-than test would let
  // through.
  if (!(std::fabs(d) >= 1e-6)) return std::nullopt;
  const double q = pfa_horner(N, t) / d;
  if (!std::isfinite(q)) return std::nullopt;
  return q;
}

std::optional<ExprId> partial_fraction_ansatz(const std::vector<double>& N, const std::vector<double>& D, ExprId u,
                                              ExprPool& pool) {
  const int dD = pfa_degree(D);
  if (dD < 1 || dD > 8) return std::nullopt;
  // A zero numerator counts as degree 0, so the basis size below is still well defined.
  const int dN = std::max(pfa_degree(N), 0);
  const std::optional<RootSplit> split = pfa_roots(D, dD);
  if (!split) return std::nullopt;
  auto C = [&pool](double v) { return recognize_f64_constant(pool, v); };

  std::vector<ExprId> basis;
  if (dN >= dD) {
    // The polynomial part has degree dN - dD and integrates to one degree more: dN = 3 and dD = 1
    // give u, u² and u³. The constant term is left out because its derivative is zero.
    for (int i = 1; i <= dN - dD + 1; ++i) basis.push_back(pool.pow(u, pool.integer(i)));
  }
  for (std::size_t i = 0; i < split->real.size(); ++i) {
    const double r = split->real[i];
    std::int64_t k = 0;
    // k counts the earlier roots that coincide with this one, so a triple root r yields log(u -
    // r), then (u - r)^-1, then (u - r)^-2.
    for (std::size_t j = 0; j < i; ++j) k += std::fabs(split->real[j] - r) < 1e-6 ? 1 : 0;
    const ExprId lin = pool.add({u, C(-r)});
    basis.push_back(k == 0 ? pool.func("log", {lin}) : pool.pow(lin, pool.integer_i64(-k)));
  }
  for (std::size_t i = 0; i < split->pairs.size(); ++i) {
    const auto [alpha, beta] = split->pairs[i];
    if (std::fabs(beta) < 1e-9) return std::nullopt;
    std::int64_t k = 0;
    for (std::size_t j = 0; j < i; ++j) {
      const auto [a2, b2] = split->pairs[j];
      k += (std::fabs(a2 - alpha) < 1e-6 && std::fabs(b2 - beta) < 1e-6) ? 1 : 0;
    }
    // Q is (u - alpha)² + beta² multiplied out; the pair 1 ± 2i gives u² - 2u + 5.
    const ExprId Q =
        pool.add({pool.pow(u, pool.integer(2)), pool.mul({C(-2.0 * alpha), u}), C(alpha * alpha + beta * beta)});
    if (k == 0) {
      basis.push_back(pool.func("log", {Q}));
      basis.push_back(pool.func("atan", {pool.mul({pool.add({u, C(-alpha)}), C(1.0 / beta)})}));
    } else {
      const ExprId Qk = pool.pow(Q, pool.integer_i64(-k));
      basis.push_back(Qk);
      basis.push_back(pool.mul({u, Qk}));
    }
  }
  if (basis.empty() || basis.size() > 12) return std::nullopt;

  // Sample to the right of every real pole, where each log argument is
  // positive.
  double start = -3.0;
  // With no real root the samples start at -3; with a largest real root of 2 they start at 2.4.
  if (std::optional<RootSplit> again = pfa_roots(D, dD)) {
    for (double r : again->real) start = std::max(start, r + 0.4);
  }
  std::vector<double> points;
  for (double t = start; t < start + 7.0; t += 0.0913) {
    if (std::fabs(pfa_horner(D, t)) > 0.001) points.push_back(t);
  }
  const GateTolerances fit{1e-7, 1e-10, 1e-12, 60};
  // The two arguments are passed denominator first, the reverse of this function's own order; both
  // have the same type, so the compiler would not notice a swap.
  const F64Target target = [&D, &N](double t) { return ratfn_f64_value(D, N, t); };
  const std::optional<std::vector<double>> coefficients = gate_sample_check(basis, u, points, target, fit, pool);
  if (!coefficients) return std::nullopt;
  return gate_residual(basis, *coefficients, fit, recognize_f64_constant, pool);
}

}  // namespace veltrane
