// One continuation path: Euler predictor, damped Newton corrector, and a
// step that halves on failure and grows by 15 % on success up to its
// initial size.

#include "solver/homotopy_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

double complex_inf_norm(std::span<const Complex> v) {
  // The largest squared modulus decides; one hypot gives the modulus.
  double m = 0;
  std::size_t at = v.size();
  for (std::size_t k = 0; k < v.size(); ++k) {
    const double q = std::norm(v[k]);
    if (!(q <= m)) {
      m = q;
      at = k;
    }
  }
  return at == v.size() ? 0.0 : std::hypot(v[at].real(), v[at].imag());
}

namespace {

// Damped Newton on H(·, t) from z; the converged point or nothing. The
// residual of an accepted trial point is the next iteration's residual.
std::optional<ComplexVec> homotopy_correct(const PathHomotopy& h, ComplexVec z, double t, const TrackerSettings& s,
                                           ComplexVec& r, ComplexMat& j, ComplexVec& trial, ComplexVec& r_try) {
  const std::size_t n = z.size();
  h.value(z, t, r);
  ComplexVec delta(n);
  for (std::uint64_t it = 0; it < s.max_newton_iters; ++it) {
    const double rn = complex_inf_norm(r);
    if (rn < s.corrector_tol) return z;
    h.jacobian(z, t, j);
    for (std::size_t k = 0; k < n; ++k) delta[k] = -r[k];
    if (!solve_complex_linear_in_place(j, delta)) return std::nullopt;
    double lambda = 1.0;
    while (true) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = z[k] + lambda * delta[k];
      h.value(trial, t, r_try);
      const double tn = complex_inf_norm(r_try);
      if (tn < rn || tn < s.corrector_tol) break;
      lambda /= 2;
      if (lambda < 1e-12) return std::nullopt;
    }
    z.swap(trial);
    r.swap(r_try);
  }
  if (complex_inf_norm(r) <= 8 * s.corrector_tol) return z;
  return std::nullopt;
}

}  // namespace

Result<PathOutcome, BudgetExceeded> track_path(const PathHomotopy& h, ComplexVec z0, const TrackerSettings& s) {
  const std::size_t n = h.n();
  double t = 0;
  double dt = s.dt_initial;
  std::uint64_t steps = 0;
  ComplexVec z = std::move(z0);
  ComplexVec rhs(n), r(n), trial(n), r_try(n);
  ComplexMat j(n * n);
  PathOutcome out;
  while (true) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    if (steps > s.max_steps) {
      out.abandon_reason = "max_tracker_steps";
      return out;
    }
    // Predictor.
    double t1 = 0;
    while (true) {
      t1 = std::min(t + dt, 1.0);
      const double step = t1 - t;
      h.jacobian(z, t, j);
      h.t_derivative(z, t, rhs);
      for (Complex& c : rhs) c *= -step;
      if (solve_complex_linear_in_place(j, rhs)) break;
      dt /= 2;
      if (dt < s.dt_min) {
        out.abandon_reason = "singular Jacobian";
        return out;
      }
    }
    ComplexVec zp(n);
    for (std::size_t k = 0; k < n; ++k) zp[k] = z[k] + rhs[k];
    // Corrector.
    std::optional<ComplexVec> corrected = homotopy_correct(h, std::move(zp), t1, s, r, j, trial, r_try);
    if (corrected) {
      z = std::move(*corrected);
      t = t1;
      dt = std::min(1.15 * dt, s.dt_initial);
    } else {
      dt /= 2;
      if (dt < s.dt_min) {
        out.abandon_reason = "corrector";
        return out;
      }
    }
    ++steps;
    if (t >= 0.999999999999999) {
      out.reached = true;
      out.end = std::move(z);
      return out;
    }
  }
}

}  // namespace veltrane
