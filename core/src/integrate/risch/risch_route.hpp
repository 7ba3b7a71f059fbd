#pragma once
// The Risch route of the integration driver.
//
// risch_applicable tells the driver whether an integrand is the Risch
// route's business (a nonlinear or otherwise hard exponential shape, a power
// of a logarithm or a logarithm beside another factor, one radical over a
// transcendental generator, or both exp and log generators). risch_integrate
// tries the radical and exponential-of-algebraic sub-routes in a fixed order,
// then hands the integrand to the exponential or the logarithmic case of its
// tower; a sum with both kinds whose exponential case refuses is integrated
// term by term. It never declines: a refusal is NotImplemented
// "Risch: generators […] involve interactions not yet supported (…)".
//
// An answer comes back unverified; the driver checks it.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/integrate_driver.hpp"
#include "integrate/integrate_errors.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/tower_generators.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct RouteOutcome {
  enum class Kind : std::uint8_t { Found = 0, Failed = 1, Declined = 2 };
  Kind kind = Kind::Declined;
  DerivationLog found{0, {}};
  IntegrateError error;

  static RouteOutcome declined() { return RouteOutcome{}; }
  static RouteOutcome failed(IntegrateError e) {
    return RouteOutcome{Kind::Failed, DerivationLog{0, {}}, std::move(e)};
  }
  static RouteOutcome found_with(DerivationLog log) { return RouteOutcome{Kind::Found, std::move(log), {}}; }
};

bool risch_applicable(ExprId f, ExprId x, ExprPool& pool);
IntegrateResult risch_integrate(ExprId f, ExprId x, ExprPool& pool);
bool exp_shape_needs_risch(ExprId f, ExprId x, ExprPool& pool);
bool contains_var_root(ExprId e, ExprId x, const ExprPool& pool);
std::pair<bool, std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool);

// Radicals over a transcendental generator: (degree, radicand) pairs.
void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<std::pair<std::uint64_t, ExprId>>& list);
std::optional<std::pair<std::uint64_t, ExprId>> find_unique_tower_radical(ExprId f, ExprId x, const ExprPool& pool);

// The sub-routes, in the order risch_integrate tries them.
RouteOutcome risch_radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool);
RouteOutcome exp_times_radical_route(ExprId f, ExprId x, ExprPool& pool);
RouteOutcome risch_exp_of_algebraic(ExprId f, ExprId x, ExprPool& pool);
RouteOutcome risch_radical_over_exp_subst(ExprId f, ExprId x, ExprPool& pool);

}  // namespace veltrane
