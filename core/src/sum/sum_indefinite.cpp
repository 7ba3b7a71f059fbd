// sum_indefinite: parser, Gosper, and the antidifference F·N·D^(−1).
#include "sum/sum_indefinite.hpp"

#include <optional>
#include <string>
#include <utility>

#include "simplify/simplify.hpp"
#include "sum/gosper.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {

Result<DerivationLog, SumError> sum_indefinite(ExprId term, ExprId k, ExprPool& pool) {
  Result<RatUniFrac, SumError> ratio = parse_hypergeometric_term(pool, term, k);
  if (!ratio.ok()) return err(std::move(ratio.error()));
  std::optional<std::int64_t> too_large;
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(ratio.value(), &too_large);
  if (!cert.ok()) return err(sum_budget_stop(cert.error()));
  // A system too large to build proves nothing: say so rather than claim
  // the term has no hypergeometric antidifference.
  if (too_large) {
    return err(SumError{SumError::Kind::NotHypergeometric,
                        "Gosper system too large (polynomial degree " + std::to_string(*too_large) + ")"});
  }
  if (!cert.value()) return err(SumError{SumError::Kind::NotGosperSummable, {}});
  const ExprId n = ratunipoly_to_expr(pool, k, cert.value()->num);
  const ExprId d = ratunipoly_to_expr(pool, k, cert.value()->den);
  const ExprId inv_d = pool.intern(node::Pow{d, pool.integer(-1)});
  const ExprId product = pool.mul({term, pool.mul({n, inv_d})});
  const ExprId g = simplify(product, pool).value;
  DerivationLog log{g, {}};
  log.push(DerivationStep{"gosper_indefinite", term, g, {}});
  return log;
}

}  // namespace veltrane
