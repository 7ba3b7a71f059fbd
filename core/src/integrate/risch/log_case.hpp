#pragma once
// The logarithmic case of the Risch procedure: ∫ Σ c_k·tᵏ dx for one
// generator t = log(u), integrated from the top coefficient down (a multiple
// of t′ raises the power, anything else goes through integration by parts
// with ∫c_n taken in the base field), after a test over the number field of
// the top coefficient's constants that can prove the integral
// non-elementary.
//
// integrate_base integrates one coefficient below t: the rule engine,
// rational integration over ℚ, a Risch equation and rational integration
// over K(x), and last the whole driver under a per-thread guard of active
// (coefficient, t, x) triples, so that the driver's way back into this case
// cannot repeat itself. Strict mode (the coefficient of a positive power of
// t) accepts only answers free of t, of special functions and of RootSum
// nodes.
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "integrate/tower_generators.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

enum class BaseMode : std::uint8_t { Strict = 0, Lenient = 1 };

using TowerCaseResult = Result<ExprId, IntegrateError>;

TowerCaseResult integrate_log_tower(ExprId integrand, const TowerGenerator& generator, ExprId x, ExprPool& pool,
                                    DerivationLog& log);
TowerCaseResult risch_log_deriv_poly(std::vector<ExprId> coefficients, ExprId t, ExprId u, ExprId x, ExprPool& pool,
                                     DerivationLog& log);
bool has_log_power_shape(ExprId e, ExprId x, ExprPool& pool);
// (free of x, κ) with κ = simplify(r·u/u′).
std::pair<bool, ExprId> log_derivative_multiple(ExprId r, ExprId u, ExprId x, ExprPool& pool);

TowerCaseResult integrate_base(ExprId c, ExprId t, ExprId x, ExprPool& pool, DerivationLog& log, BaseMode mode);
std::optional<ExprId> base_rde_k(ExprId c, ExprId x, ExprPool& pool);
std::optional<ExprId> risch_log_base_k(ExprId c, ExprId x, ExprPool& pool);
// The number of triples in the calling thread's guard (for tests).
std::size_t base_guard_size();

}  // namespace veltrane
