#pragma once
// The path tracker of homotopy continuation: an Euler predictor and a
// damped Newton corrector in complex doubles, following one start point of
// H(z, t) = 0 from t = 0 to t = 1 with an adaptive step. A path that needs
// more steps than allowed, or whose step shrinks below the minimum, is
// abandoned; the budget and the cancellation flag are polled once per step.
//
// The corrector of a step may take only a few Newton iterations: a Newton
// run long enough to converge from anywhere converges to a point of another
// path as readily as to its own, and a path that jumps loses a root. A path
// abandoned within 10⁻⁶ of t = 1 (where the end point is a multiple root,
// the Jacobian degenerates and the steps shrink to nothing) gets Newton's
// method on H(·, 1) from its last point: when that converges close by, the
// path has reached its end there. A path whose ‖z‖ grows like a negative
// power of 1 − t over its last decades of 1 − t is on its way to infinity:
// it has no finite end point to lose.

#include <optional>
#include <string_view>

#include "budget/budget.hpp"
#include "solver/homotopy_solve.hpp"

namespace veltrane {

// A homotopy H(z, t): its value, its Jacobian in z and its derivative in t.
class PathHomotopy {
 public:
  virtual ~PathHomotopy() = default;
  virtual std::size_t n() const = 0;
  virtual void value(std::span<const Complex> z, double t, ComplexVec& out) const = 0;
  virtual void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const = 0;
  virtual void t_derivative(std::span<const Complex> z, double t, ComplexVec& out) const = 0;
};

struct TrackerSettings {
  std::uint64_t max_steps = 50000;
  double dt_initial = 0.02;
  double dt_min = 1e-8;
  double corrector_tol = 1e-10;
  std::uint64_t max_newton_iters = 48;
  // The corrector converges on its Newton step alone (below corrector_tol
  // relative to the point), never on the residual: for values from balls,
  // where the residuals of nearby paths differ by less than any bound set
  // in advance.
  bool step_only = false;
  // Where the path ends: t = 1, or short of it (for an endgame that goes on
  // in another parameter).
  double t_end = 1.0;
};

struct PathOutcome {
  bool reached = false;
  // Reached: the point at t = 1. Abandoned: the last point of the path, at t.
  ComplexVec end;
  double t = 0;
  // Abandoned while ‖z‖ grew without bound towards t = 1.
  bool diverging = false;
  std::string_view abandon_reason;  // "max_tracker_steps", "corrector", "singular Jacobian"
};

Result<PathOutcome, BudgetExceeded> track_path(const PathHomotopy& h, ComplexVec z0, const TrackerSettings& s);

// ‖v‖∞ of a complex vector (moduli by hypot); 0 for an empty vector.
double complex_inf_norm(std::span<const Complex> v);

}  // namespace veltrane
