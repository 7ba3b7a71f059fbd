// The adaptive Dormand–Prince 5(4) pair (RK5(4)7M) with step-size control.
//
// Seven stages give a fifth-order solution y5 and, through the embedded
// fourth-order one, a per-component error estimate. The error norm is the
// root mean square of err_i / (atol + rtol * max(|y_i|, |y5_i|)); a
// component whose scale is 0 adds nothing when its error is 0 and makes the
// norm infinite otherwise, so atol = 0 on a component that stays 0 is
// harmless. An attempt is accepted when the norm is at most 1; a rejected
// attempt that was already no longer than h_min ends the integration with
// StepCollapsed, since no smaller step may be tried. The next step is the attempted
// one times 0.9 * E^(-1/5), the factor kept in [0.1, 10] (10 for a zero
// error, 0.1 for an infinite or undefined one), clamped into
// [h_min, h_max]. Only accepted steps count against max_steps.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ode/ode.hpp"
#include "ode/rhs_program.hpp"
#include "ode/trajectory_recorder.hpp"

namespace veltrane {

namespace {

// The tableau.
constexpr double kA21 = 1.0 / 5.0;
constexpr double kA31 = 3.0 / 40.0, kA32 = 9.0 / 40.0;
constexpr double kA41 = 44.0 / 45.0, kA42 = -56.0 / 15.0, kA43 = 32.0 / 9.0;
constexpr double kA51 = 19372.0 / 6561.0, kA52 = -25360.0 / 2187.0, kA53 = 64448.0 / 6561.0, kA54 = -212.0 / 729.0;
constexpr double kA61 = 9017.0 / 3168.0, kA62 = -355.0 / 33.0, kA63 = 46732.0 / 5247.0, kA64 = 49.0 / 176.0,
                 kA65 = -5103.0 / 18656.0;
constexpr double kB1 = 35.0 / 384.0, kB3 = 500.0 / 1113.0, kB4 = 125.0 / 192.0, kB5 = -2187.0 / 6784.0,
                 kB6 = 11.0 / 84.0;
// The error weights: fifth-order minus fourth-order weights.
constexpr double kE1 = 71.0 / 57600.0, kE3 = -71.0 / 16695.0, kE4 = 71.0 / 1920.0, kE5 = -17253.0 / 339200.0,
                 kE6 = 22.0 / 525.0, kE7 = -1.0 / 40.0;

}  // namespace

Result<OdeTrajectory, OdeIntegrateError> ode_integrate_rk45(const ODE& ode, std::span<const double> y0, double t_start,
                                                            double t_end, const Rk45Options& options,
                                                            const ExprPool& pool) {
  if (std::optional<OdeError> e = check_integration_inputs(ode, y0.size(), t_start, t_end)) return err(*e);
  const std::size_t n = y0.size();
  const RhsProgram prog = RhsProgram::for_ode(ode, pool);
  std::vector<double> regs = prog.registers();
  std::vector<double> y(y0.begin(), y0.end());
  std::vector<double> k1(n), k2(n), k3(n), k4(n), k5(n), k6(n), k7(n), stage(n), y5(n);
  TrajectoryRecorder recorder(t_start, y0, 7 * prog.size());
  auto field = [&](double t, const std::vector<double>& at, std::vector<double>& out) {
    return prog.eval_field(ode, pool, t, at.data(), out.data(), regs);
  };

  double t = t_start;
  std::uint64_t accepted = 0;
  const double span = t_end - t_start;
  double h = options.h_init < span ? options.h_init : span;
  do {
    if (accepted >= options.max_steps) return err(OdeError{OdeError::Kind::MaxSteps, {}, {}, 0, 0});
    if (h < options.h_min) return err(OdeError{OdeError::Kind::StepCollapsed, {}, {}, 0, 0});
    const double rest = t_end - t;
    const double hp = h < rest ? h : rest;

    if (std::optional<OdeError> e = field(t, y, k1)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + hp * (kA21 * k1[i]);
    if (std::optional<OdeError> e = field(t + hp / 5.0, stage, k2)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + hp * (kA31 * k1[i] + kA32 * k2[i]);
    if (std::optional<OdeError> e = field(t + (hp * 3.0) / 10.0, stage, k3)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) stage[i] = y[i] + hp * ((kA41 * k1[i] + kA42 * k2[i]) + kA43 * k3[i]);
    if (std::optional<OdeError> e = field(t + (hp * 4.0) / 5.0, stage, k4)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) {
      stage[i] = y[i] + hp * (((kA51 * k1[i] + kA52 * k2[i]) + kA53 * k3[i]) + kA54 * k4[i]);
    }
    if (std::optional<OdeError> e = field(t + (hp * 8.0) / 9.0, stage, k5)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) {
      stage[i] = y[i] + hp * ((((kA61 * k1[i] + kA62 * k2[i]) + kA63 * k3[i]) + kA64 * k4[i]) + kA65 * k5[i]);
    }
    if (std::optional<OdeError> e = field(t + hp, stage, k6)) return err(*e);
    for (std::size_t i = 0; i < n; ++i) {
      y5[i] = y[i] + hp * ((((kB1 * k1[i] + kB3 * k3[i]) + kB4 * k4[i]) + kB5 * k5[i]) + kB6 * k6[i]);
    }
    if (std::optional<OdeError> e = field(t + hp, y5, k7)) return err(*e);

    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double e = hp * (((((kE1 * k1[i] + kE3 * k3[i]) + kE4 * k4[i]) + kE5 * k5[i]) + kE6 * k6[i]) + kE7 * k7[i]);
      const double scale = options.atol + options.rtol * std::max(std::fabs(y[i]), std::fabs(y5[i]));
      double q;
      if (scale == 0.0) {
        q = e == 0.0 ? 0.0 : HUGE_VAL;
      } else {
        q = e / scale;
      }
      sum += q * q;
    }
    const double m = sum / static_cast<double>(n);
    const double norm = std::sqrt(m);

    if (norm <= 1.0) {
      y.swap(y5);
      t += hp;
      if (std::optional<BudgetExceeded> stop = recorder.push(t, y.data())) return err(*stop);
      ++accepted;
    } else if (hp <= options.h_min) {
      // No smaller step is allowed: the tolerance cannot be met here.
      return err(OdeError{OdeError::Kind::StepCollapsed, {}, {}, 0, 0});
    }

    double factor = m == 0.0 ? 10.0 : 0.9 * std::pow(norm, -0.2);
    if (!(factor >= 0.1)) factor = 0.1;  // an infinite or undefined norm shrinks the step
    if (factor > 10.0) factor = 10.0;
    h = factor * hp;
    if (!(h >= options.h_min)) h = options.h_min;
    if (h > options.h_max) h = options.h_max;
  } while (t < t_end);
  return std::move(recorder).take();
}

}  // namespace veltrane
