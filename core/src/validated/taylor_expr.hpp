#pragma once
// Taylor models of expressions over a box.
//
// TaylorContext::new_ checks the request (a non-empty box with finite ends
// lo ≤ hi, an order in 1..=24) and fixes the normalised coordinates of every
// box variable: the ball of entry i, from_endpoints_at_prec(lo, hi, prec),
// has midpoint m_i and radius r_i, and since that ball carries its rounding
// error, x_i = m_i + r_i·t_i with t_i ∈ [−1, 1] covers the whole entry.
//
// taylor_model_of_expr walks the expression: symbols become box variables,
// numbers constant balls, sums and products the model arithmetic, integer
// powers square and multiply (negative ones the reciprocal), other powers
// exp(exponent·log base), and every function of one argument the rule of its
// name. The first error met is returned unchanged; models of nodes already
// built in the context are reused (successes only).

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "validated/taylor_model.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

constexpr std::size_t MAX_TAYLOR_ORDER = 24;

// One coordinate of a box: var ranges over [lo, hi].
struct BoxEntry {
  BigFloat lo;
  ExprId var;
  BigFloat hi;
};

class TaylorContext {
 public:
  static Result<TaylorContext, ValidatedError> new_(const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                    std::size_t order, std::uint32_t prec);

  std::vector<ExprId> vars;
  std::vector<BigFloat> mids;
  std::vector<BigFloat> rads;
  const ExprPool* pool;
  absl::flat_hash_map<ExprId, std::shared_ptr<const TaylorModel>> cache;
  std::size_t order;
  std::uint32_t prec;

 private:
  TaylorContext(const ExprPool& p, std::size_t o, std::uint32_t pr) : pool(&p), order(o), prec(pr) {}
};

Result<TaylorModel, ValidatedError> taylor_model_of_expr(TaylorContext& ctx, ExprId expr);

// A ball containing the value of expr at every point of the box: the bound
// of the model's polynomial part plus its remainder.
Result<ArbBall, ValidatedError> taylor_range_ball(ExprId expr, const ExprPool& pool, const std::vector<BoxEntry>& box,
                                                  std::size_t order, std::uint32_t prec);

// Whether a function of `arity` arguments named `name` has a Taylor rule.
bool taylor_rule_exists(std::string_view name, unsigned arity);

}  // namespace veltrane
