#pragma once
// The power pullback u = x^k (k = 12 down to 2) for integrands of the form
// x^(k−1)·h(x^k) that carry a radical depending on x: ∫ f dx = (1/k)·∫ h du.
// The driver integrates h (never answering with a RootSum); the answer in
// x is accepted only when its derivative matches f at twelve fixed positive
// points. The route never reports an error: every failure tries the next
// k, and none is left when k = 2 fails.
//
//   alg_power_pullback    the answer, or declined
//   has_variable_radical  e holds a sqrt, cbrt or rational power whose
//                         radicand depends on x
//   split_power_of_x      e = x^r·h(x^k) with 0 ≤ r < k, h written in u

#include <cstdint>
#include <optional>
#include <utility>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

RouteResult alg_power_pullback(ExprId f, ExprId x, ExprPool& pool);
bool has_variable_radical(ExprId e, ExprId x, const ExprPool& pool);
std::optional<std::pair<ExprId, std::int64_t>> split_power_of_x(ExprId e, ExprId x, ExprId u, std::int64_t k,
                                                                ExprPool& pool);

}  // namespace veltrane
