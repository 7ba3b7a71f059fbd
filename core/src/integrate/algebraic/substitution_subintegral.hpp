#pragma once
// The recursive integration that the substitution routes (u^m = g, t = g(x),
// the power pullback) run on their integrand in the new variable, and the
// phase timers that show where the time of those routes goes.
//
//   integrate_substituted   integrate(e, v) with the rootsum policy 2 (the
//                           rational integrator never answers with a
//                           RootSum) for the length of the call, restored on
//                           every way out, an exception included; timed as
//                           the sub-integration
//   SubstitutedIntegratorScope
//                           replaces the driver inside integrate_substituted
//                           on this thread for its lifetime (tests use it to
//                           make a sub-integral fail or throw)
//   SubstitutionTimesScope  installs a collector of phase times on this
//                           thread for its lifetime (nested scopes restore
//                           the outer one); the benchmark reads it
//   SubstitutionPhaseTimer  adds the wall time from its construction to its
//                           destruction to one phase of the installed
//                           collector; inside a running phase it adds
//                           nothing, so work nested in a sub-integration (a
//                           route reached again, its gate, its
//                           simplifications) counts once, as sub-integration
//
// The phases: the recursive integrations, the routes' own simplifications,
// the gate (the candidates' checks with their derivatives and
// simplifications), the numeric partial-fraction ansatz and the reductions
// (the generator reductions with their local checks, the pullback's
// splits). Without a collector a timer reads one thread-local pointer and
// nothing else; the routes behave the same with or without one.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "integrate/integrate_driver.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

IntegrateResult integrate_substituted(ExprId e, ExprId v, ExprPool& pool);

using SubstitutedIntegrator = std::function<IntegrateResult(ExprId, ExprId, ExprPool&)>;

class SubstitutedIntegratorScope {
 public:
  explicit SubstitutedIntegratorScope(SubstitutedIntegrator integrator);
  ~SubstitutedIntegratorScope();
  SubstitutedIntegratorScope(const SubstitutedIntegratorScope&) = delete;
  SubstitutedIntegratorScope& operator=(const SubstitutedIntegratorScope&) = delete;

 private:
  SubstitutedIntegrator integrator_;
  const SubstitutedIntegrator* saved_;
};

enum class SubstitutionPhase : std::uint8_t {
  SubIntegration = 0,
  Simplification = 1,
  Gate = 2,
  Ansatz = 3,
  Reduction = 4
};
inline constexpr std::size_t kSubstitutionPhases = 5;

struct SubstitutionTimes {
  std::array<double, kSubstitutionPhases> seconds{};  // by SubstitutionPhase
  std::array<std::uint64_t, kSubstitutionPhases> calls{};
  double at(SubstitutionPhase p) const { return seconds[static_cast<std::size_t>(p)]; }
};

class SubstitutionTimesScope {
 public:
  explicit SubstitutionTimesScope(SubstitutionTimes& times);
  ~SubstitutionTimesScope();
  SubstitutionTimesScope(const SubstitutionTimesScope&) = delete;
  SubstitutionTimesScope& operator=(const SubstitutionTimesScope&) = delete;

 private:
  SubstitutionTimes* saved_;
  bool saved_running_;
};

class SubstitutionPhaseTimer {
 public:
  explicit SubstitutionPhaseTimer(SubstitutionPhase phase);
  ~SubstitutionPhaseTimer();
  SubstitutionPhaseTimer(const SubstitutionPhaseTimer&) = delete;
  SubstitutionPhaseTimer& operator=(const SubstitutionPhaseTimer&) = delete;

 private:
  SubstitutionTimes* times_ = nullptr;  // null: not recording
  SubstitutionPhase phase_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace veltrane
