// The substitution routes' sub-integration and phase timers (see the header).

#include "integrate/algebraic/substitution_subintegral.hpp"

#include <utility>

#include "integrate/rational_integrate.hpp"

namespace veltrane {
namespace {

// Points at the integrator_ member of the innermost live scope, never at a copy, so that scope
// must outlive its use here.
thread_local const SubstitutedIntegrator* ss_integrator = nullptr;  // null: the driver
thread_local SubstitutionTimes* ss_times = nullptr;
thread_local bool ss_running = false;  // a phase of the collector is being timed

}  // namespace

IntegrateResult integrate_substituted(ExprId e, ExprId v, ExprPool& pool) {
  const SubstitutionPhaseTimer timer(SubstitutionPhase::SubIntegration);
  const RootsumPolicyScope policy(2);
  // A replacement runs under the same timer and rootsum policy as the driver, so a test changes
  // only who answers.
  if (ss_integrator != nullptr) return (*ss_integrator)(e, v, pool);
  return integrate(e, v, pool);
}

SubstitutedIntegratorScope::SubstitutedIntegratorScope(SubstitutedIntegrator integrator)
    : integrator_(std::move(integrator)), saved_(ss_integrator) {
  ss_integrator = &integrator_;
}

// Puts back what the constructor found, which is correct only when nested scopes end in reverse
// order.
SubstitutedIntegratorScope::~SubstitutedIntegratorScope() { ss_integrator = saved_; }

SubstitutionTimesScope::SubstitutionTimesScope(SubstitutionTimes& times)
    : saved_(ss_times), saved_running_(ss_running) {
  ss_times = &times;
  // A collector installed while an outer phase runs must start idle, or its timers would all take
  // themselves for nested ones and record nothing.
  ss_running = false;
}

SubstitutionTimesScope::~SubstitutionTimesScope() {
  ss_times = saved_;
  ss_running = saved_running_;
}

SubstitutionPhaseTimer::SubstitutionPhaseTimer(SubstitutionPhase phase) : phase_(phase) {
  // Only the outermost timer gets a non-null times_; a nested one keeps null, so its destructor
  // neither adds time nor clears ss_running under the outer timer.
  if (ss_times == nullptr || ss_running) return;
  times_ = ss_times;
  ss_running = true;
  start_ = std::chrono::steady_clock::now();
}

SubstitutionPhaseTimer::~SubstitutionPhaseTimer() {
  if (times_ == nullptr) return;
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
  const auto i = static_cast<std::size_t>(phase_);
  times_->seconds[i] += d.count();
  times_->calls[i] += 1;
  ss_running = false;
}

}  // namespace veltrane
