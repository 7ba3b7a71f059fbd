// One continuation path: Euler predictor, damped Newton corrector, and a
// step that halves on failure and grows by 15 % on success up to its
// initial size.

#include "solver/homotopy_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

// ‖v‖∞ through the largest squared modulus and one square root: for the
// tracker's own step tests, where the overflow care of hypot buys nothing.
double homotopy_fast_norm(std::span<const Complex> v) {
  double m = 0;
  for (const Complex& c : v) m = std::max(m, std::norm(c));
  return std::sqrt(m);
}

// Newton iterations of the corrector of one step. Enough to converge from
// a good prediction; a prediction that needs more is a step too long.
constexpr std::uint64_t kStepCorrectorIters = 6;
// The first correction of a step may be at most this fraction of the
// predicted step.
constexpr double kStepReach = 0.5;
// The endgame: how close to t = 1 an abandoned path must be, and how far
// from its last point Newton on H(·, 1) may take it (relative to 1 + ‖z‖∞).
constexpr double kEndgameFrom = 1e-6;
constexpr double kEndgameReach = 0.05;
// On the way to infinity: ‖z‖ grew by at least this factor over each of
// the last three decades of 1 − t (a growth like (1 − t)^(−1/m) for m ≤ 24).
constexpr double kDivergingGrowth = 1.1;
constexpr int kDecades = 17;

// Damped Newton on H(·, t) from z, at most `iters` iterations; the
// converged point (residual below the tolerance, or a Newton step below it
// relative to the point) or nothing, also when the first Newton step is
// longer than `reach`. The residual of an accepted trial point is the next
// iteration's residual.
std::optional<ComplexVec> homotopy_correct(const PathHomotopy& h, ComplexVec z, double t, const TrackerSettings& s,
                                           std::uint64_t iters, double reach, ComplexVec& r, ComplexMat& j,
                                           ComplexVec& trial, ComplexVec& r_try) {
  const std::size_t n = z.size();
  h.value(z, t, r);
  ComplexVec delta(n);
  for (std::uint64_t it = 0; it < iters; ++it) {
    const double rn = complex_inf_norm(r);
    if (!s.step_only && rn < s.corrector_tol) return z;
    h.jacobian(z, t, j);
    for (std::size_t k = 0; k < n; ++k) delta[k] = -r[k];
    if (!(s.step_only ? solve_complex_equilibrated_in_place(j, delta) : solve_complex_linear_in_place(j, delta))) {
      return std::nullopt;
    }
    // A first correction longer than `reach` leaves the path.
    const double step = homotopy_fast_norm(delta);
    if (it == 0 && !(step <= reach)) return std::nullopt;
    // A Newton step below the tolerance relative to the point: z is as
    // close to the path as doubles tell (far out, where the terms are
    // large, the residual cannot reach the absolute bound).
    if (step <= s.corrector_tol * (1 + homotopy_fast_norm(z))) {
      for (std::size_t k = 0; k < n; ++k) z[k] += delta[k];
      return z;
    }
    double lambda = 1.0;
    while (true) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = z[k] + lambda * delta[k];
      h.value(trial, t, r_try);
      const double tn = complex_inf_norm(r_try);
      // On the Newton step alone the full step is taken: the residual may
      // sit at the rounding floor of a coordinate while the step is still
      // meaningful in another.
      if (tn < rn || s.step_only || tn < s.corrector_tol) break;
      lambda /= 2;
      if (lambda < 1e-12) return std::nullopt;
    }
    z.swap(trial);
    r.swap(r_try);
  }
  if (!s.step_only && complex_inf_norm(r) <= 8 * s.corrector_tol) return z;
  return std::nullopt;
}

// ‖z‖∞ at the first point of the path in each decade 10^−(k+1) < 1 − t ≤
// 10^−k (k ≥ 1), to tell a path to infinity from one to a finite point.
class DecadeNorms {
 public:
  void record(double t, std::span<const Complex> z) {
    while (count_ < kDecades && 1 - t <= next_) {
      norms_[count_++] = complex_inf_norm(z);
      next_ /= 10;
    }
  }
  bool diverging(std::span<const Complex> z) const {
    if (count_ < 3) return false;
    const double last = norms_[count_ - 1];
    return norms_[count_ - 2] >= kDivergingGrowth * norms_[count_ - 3] &&
           last >= kDivergingGrowth * norms_[count_ - 2] && complex_inf_norm(z) >= last;
  }

 private:
  double norms_[kDecades] = {};
  int count_ = 0;
  double next_ = 0.1;
};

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
  DecadeNorms decades;
  const std::uint64_t step_iters = std::min(s.max_newton_iters, kStepCorrectorIters);
  // The smallest step: dt_min, and near t = 1 a fraction of 1 − t, so that
  // a path whose end is resolved only very close to t = 1 (a large root
  // that the path approaches like (1 − t)^(−1/m) until it settles) is
  // followed there instead of being abandoned.
  auto step_floor = [&](double at) { return s.dt_min * std::min(1.0, 1 - at); };
  // Newton on H(·, 1) from z: the path's end when it converges beside z.
  auto end_beside = [&]() {
    const double anywhere = std::numeric_limits<double>::infinity();
    std::optional<ComplexVec> end = homotopy_correct(h, z, 1.0, s, s.max_newton_iters, anywhere, r, j, trial, r_try);
    if (!end) return false;
    ComplexVec moved(n);
    for (std::size_t k = 0; k < n; ++k) moved[k] = (*end)[k] - z[k];
    if (!(complex_inf_norm(moved) <= kEndgameReach * (1 + complex_inf_norm(z)))) return false;
    out.reached = true;
    out.t = 1;
    out.end = std::move(*end);
    return true;
  };
  // The end of an abandoned path: reached by the endgame, or given up.
  auto abandon = [&](std::string_view reason) {
    if (s.t_end == 1.0 && 1 - t <= kEndgameFrom && end_beside()) return out;
    out.abandon_reason = reason;
    out.diverging = decades.diverging(z);
    out.t = t;
    out.end = std::move(z);
    return out;
  };
  while (true) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    if (steps > s.max_steps) return abandon("max_tracker_steps");
    // Predictor.
    double t1 = 0;
    while (true) {
      t1 = std::min(t + dt, s.t_end);
      const double step = t1 - t;
      h.jacobian(z, t, j);
      h.t_derivative(z, t, rhs);
      for (Complex& c : rhs) c *= -step;
      if (s.step_only ? solve_complex_equilibrated_in_place(j, rhs) : solve_complex_linear_in_place(j, rhs)) break;
      dt /= 2;
      if (dt < step_floor(t)) return abandon("singular Jacobian");
    }
    ComplexVec zp(n);
    for (std::size_t k = 0; k < n; ++k) zp[k] = z[k] + rhs[k];
    const double zp_norm = homotopy_fast_norm(zp);
    if (!std::isfinite(zp_norm)) return abandon("corrector");
    // Corrector. On the path the prediction is off by a fraction of the
    // predicted step; a correction longer than half of it is a jump to
    // another path (near t = 1 Newton on H(·, 1) may converge from far away
    // on a path that goes off to infinity), and the step is shortened.
    const double reach = kStepReach * homotopy_fast_norm(rhs) + s.corrector_tol * (1 + zp_norm);
    std::optional<ComplexVec> corrected =
        homotopy_correct(h, std::move(zp), t1, s, step_iters, reach, r, j, trial, r_try);
    if (corrected) {
      z = std::move(*corrected);
      t = t1;
      dt = std::min(1.15 * dt, s.dt_initial);
      decades.record(t, z);
    } else {
      dt /= 2;
      if (dt < step_floor(t)) return abandon("corrector");
    }
    ++steps;
    if (s.t_end < 1.0 && t >= s.t_end) {
      out.reached = true;
      out.t = t;
      out.end = std::move(z);
      return out;
    }
    if (t >= 0.999999999999999) {
      // Short of t = 1 a path whose norm still grows like a power of 1 − t
      // is on its way to infinity, unless Newton on H(·, 1) finds a root
      // beside it (a large root, which the path reaches only that late).
      if (t < 1 && decades.diverging(z)) {
        if (end_beside()) return out;
        out.diverging = true;
        out.t = t;
        out.end = std::move(z);
        return out;
      }
      out.reached = true;
      out.t = 1;
      out.end = std::move(z);
      return out;
    }
  }
}

}  // namespace veltrane
