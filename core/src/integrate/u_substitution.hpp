#pragma once
// The heuristic tier of the driver: the rule engine (its product-to-sum
// candidates checked once, in the simplified answer, and the rules run again
// with each checked where it is made when that check fails), then rational-function
// integration (step "rothstein_trager"), then a search for a substitution
// u = g(x) (step "u_substitution") that turns the integrand into a function
// of u alone, integrated by this tier again one level deeper.
//
// The search looks at the integrand and at its trigonometric rewrite. Its
// candidates are the non-trivial arguments of functions and bases of powers
// (larger ones first), then the integrand's own factors and exponentials;
// at most 12 per form are examined, each pair (u, substituted integrand) is
// integrated once, and three levels deep the search stops. Every
// antiderivative found is taken back to x and accepted only after
// check_antiderivative. Inside the nested integrations the rootsum policy is
// 2, so the rational integrator gives no sums over roots in u.

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Depth at which the search returns at once (levels 0, 1 and 2 search).
inline constexpr std::uint32_t kUSubstitutionDepth = 3;
// Candidates examined per form of the integrand.
inline constexpr std::size_t kUSubstitutionCandidates = 12;

// The simplified antiderivative with its log, or the rule engine's decline
// text when nothing works; errors of the rules (other than a decline) and
// budget texts are returned as they come.
IntegrateResult rational_or_u_substitution(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t depth);

// A checked antiderivative (simplified), none, or a budget text.
Result<std::optional<ExprId>, IntegrateError> u_substitution(ExprId expr, ExprId var, ExprPool& pool,
                                                             std::uint32_t depth);

using SubstitutionSeen = absl::flat_hash_set<ExprId, KeyedIntHash>;
// Pre-order: every base of a power and every function argument that is not
// var and depends on var, each appended to `out` once (by `seen`).
void collect_substitution_candidates(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out,
                                     SubstitutionSeen& seen);

}  // namespace veltrane
