#pragma once
// What the two integrators share: the input checks and the recorder of
// accepted steps, which checks the budget every 1,024 steps and whenever the
// trajectory's arrays must grow. A large right-hand side makes 1,024 steps a
// long time, so in between the recorder also polls the cancellation flag and
// the clock (a poll counts no step) about every 2^16 instructions of work.

#include <cstdint>
#include <optional>
#include <span>

#include "budget/budget.hpp"
#include "ode/ode.hpp"

namespace veltrane {

// NoStateVariables, InitialLength, TimeOrder, in this order; none when the
// integration may start. The interval check is written so that a NaN end
// fails it.
std::optional<OdeError> check_integration_inputs(const ODE& ode, std::size_t y0_len, double t_start, double t_end);

class TrajectoryRecorder {
 public:
  // `instructions_per_step`: the evaluation work of one step, which sets
  // how often the recorder polls between its checks.
  TrajectoryRecorder(double t0, std::span<const double> y0, std::uint64_t instructions_per_step);
  // Appends the sample (t, y[0 .. dim)); the budget's stop when a check
  // refuses (the sample is then not recorded).
  std::optional<BudgetExceeded> push(double t, const double* y);
  OdeTrajectory take() && { return std::move(traj_); }

 private:
  OdeTrajectory traj_;
  std::uint64_t steps_ = 0;
  std::uint64_t poll_every_ = 1;
};

}  // namespace veltrane
