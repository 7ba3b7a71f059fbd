// sum_indefinite: parser, Gosper, and the antidifference F·N·D^(−1).
#include "sum/sum_indefinite.hpp"

#include <optional>
#include <utility>

#include "simplify/simplify.hpp"
#include "sum/gosper.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {

Result<DerivationLog, SumError> sum_indefinite(ExprId term, ExprId k, ExprPool& pool) {
  Result<RatUniFrac, SumError> ratio = parse_hypergeometric_term(pool, term, k);
  if (!ratio.ok()) return err(std::move(ratio.error()));
  Result<std::optional<RatUniFrac>, BudgetExceeded> cert = gosper(ratio.value());
  if (!cert.ok()) return err(sum_budget_stop(cert.error()));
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
