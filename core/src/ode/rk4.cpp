// The classical fourth-order Runge–Kutta method with a fixed step.
//
// Each step evaluates the field at t, twice at t + h/2 and at t + h, and
// the step is min(h, t_end - t), so the last one lands on t_end. Time is
// advanced by adding the step, not by multiplying a step count: ten steps of
// 0.1 reach 0.9999999999999999 and an eleventh, about 1.1e-16 long, ends the
// run at 1.

#include <optional>
#include <vector>

#include "ode/ode.hpp"
#include "ode/rhs_program.hpp"
#include "ode/trajectory_recorder.hpp"

namespace veltrane {

Result<OdeTrajectory, OdeIntegrateError> ode_integrate_rk4(const ODE& ode, std::span<const double> y0, double t_start,
                                                           double t_end, const Rk4Options& options,
                                                           const ExprPool& pool) {
  if (std::optional<OdeError> e = check_integration_inputs(ode, y0.size(), t_start, t_end)) return err(*e);
  const std::size_t n = y0.size();
  const RhsProgram prog = RhsProgram::for_ode(ode, pool);
  std::vector<double> regs = prog.registers();
  std::vector<double> y(y0.begin(), y0.end());
  std::vector<double> k1(n), k2(n), k3(n), k4(n), stage(n);
  TrajectoryRecorder recorder(t_start, y0, 4 * prog.size());
  auto field = [&](double t, const std::vector<double>& at, std::vector<double>& out) {
    return prog.eval_field(ode, pool, t, at.data(), out.data(), regs);
  };

  double t = t_start;
  std::uint64_t steps = 0;
  while (t < t_end) {
    if (steps == options.max_steps) return err(OdeError{OdeError::Kind::MaxSteps, {}, {}, 0, 0});
    const double rest = t_end - t;
    const double h = options.h < rest ? options.h : rest;
    const double half = h * 0.5;
    if (std::optional<OdeError> e = field(t, y, k1)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + half * k1[i];
    if (std::optional<OdeError> e = field(t + half, stage, k2)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + half * k2[i];
    if (std::optional<OdeError> e = field(t + half, stage, k3)) return err(*e);
    const double t_new = t + h;
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + h * k3[i];
    if (std::optional<OdeError> e = field(t_new, stage, k4)) return err(*e);
    const double w = h / 6.0;
    for (std::size_t i = 0; i < n; ++i) y[i] += w * (((k1[i] + 2.0 * k2[i]) + 2.0 * k3[i]) + k4[i]);
    t = t_new;
    if (std::optional<BudgetExceeded> stop = recorder.push(t, y.data())) return err(*stop);
    ++steps;
  }
  return std::move(recorder).take();
}

}  // namespace veltrane
