// The input checks of the integrators and the recorder of their steps.

#include "ode/trajectory_recorder.hpp"

namespace veltrane {

namespace {

// Samples the arrays hold before their first growth.
constexpr std::size_t kInitialSamples = 256;
// Accepted steps between two budget checks.
constexpr std::uint64_t kStepsPerCheck = 1024;
// Instructions of work between two polls.
constexpr std::uint64_t kInstructionsPerPoll = std::uint64_t{1} << 16;

}  // namespace

std::optional<OdeError> check_integration_inputs(const ODE& ode, std::size_t y0_len, double t_start, double t_end) {
  const std::size_t n = ode.state_vars.size();
  if (n == 0) return OdeError{OdeError::Kind::NoStateVariables, {}, {}, 0, 0};
  // The error carries the length received first, then the length expected.
  if (y0_len != n) return OdeError{OdeError::Kind::InitialLength, {}, {}, y0_len, n};
  // Equal ends fail too, so an accepted interval has positive length.
  if (!(t_start < t_end)) return OdeError{OdeError::Kind::TimeOrder, {}, {}, 0, 0};
  return std::nullopt;
}

TrajectoryRecorder::TrajectoryRecorder(double t0, std::span<const double> y0, std::uint64_t instructions_per_step) {
  // The added one keeps the divisor nonzero for a step of zero instructions; 99 instructions give
  // 65536 / 100 = 655 steps between polls.
  const std::uint64_t per_poll = kInstructionsPerPoll / (instructions_per_step + 1);
  // The lower bound matters because push takes a remainder by this value: 70000 instructions
  // divide to 0, which becomes 1.
  poll_every_ = per_poll < 1 ? 1 : per_poll > kStepsPerCheck ? kStepsPerCheck : per_poll;
  traj_.dim = y0.size();
  traj_.t.reserve(kInitialSamples);
  traj_.y.reserve(kInitialSamples * y0.size());
  traj_.t.push_back(t0);
  traj_.y.insert(traj_.y.end(), y0.begin(), y0.end());
}

std::optional<BudgetExceeded> TrajectoryRecorder::push(double t, const double* y) {
  ++steps_;
  if (steps_ % kStepsPerCheck == 0) {
    if (std::optional<BudgetExceeded> e = check_budget()) return e;
  } else if (steps_ % poll_every_ == 0) {
    if (std::optional<BudgetExceeded> e = poll_budget()) return e;
  }
  // Both arrays grow here together, before the append: a time capacity of 256 becomes 512, and the
  // state array then reserves 512 * dim values from the new capacity.
  if (traj_.t.size() == traj_.t.capacity()) {
    if (std::optional<BudgetExceeded> e = check_budget()) return e;
    traj_.t.reserve(2 * traj_.t.capacity());
    traj_.y.reserve(traj_.t.capacity() * traj_.dim);
  }
  traj_.t.push_back(t);
  // States lie end to end, so sample i starts at i * dim.
  traj_.y.insert(traj_.y.end(), y, y + traj_.dim);
  return std::nullopt;
}

}  // namespace veltrane
