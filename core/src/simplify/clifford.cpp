// Two orthogonal generators of a Clifford algebra, the non-commutative
// symbols "cliff_e1" and "cliff_e2": each squares to 1 and they
// anticommute. The normal order puts cliff_e2 first, so e1·e2 becomes
// −e2·e1 and e2·e1 is left as it is; the rule builds its result from the
// two factor nodes it was given.

#include "simplify/rule_helpers.hpp"

namespace veltrane {
namespace {

// 1 or 2 for a non-commutative symbol "cliff_e1" / "cliff_e2", else 0.
int generator(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  if (s == nullptr || s->commutative) return 0;
  if (s->name == "cliff_e1") return 1;
  if (s->name == "cliff_e2") return 2;
  return 0;
}

}  // namespace

namespace rule {

std::optional<Rewrite> clifford_orthogonal::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  const ExprId x = m->args[0];
  const ExprId y = m->args[1];
  const int gx = generator(pool, x);
  const int gy = generator(pool, y);
  if (gx == 0 || gy == 0) return std::nullopt;  // also every commutative factor

  ExprId result;
  if (gx == gy) {
    result = pool.one();
  } else if (gx == 1) {
    ExprId minus_one = pool.integer(-1);
    result = pool.mul({minus_one, y, x});
  } else {
    return std::nullopt;  // e2·e1 is the normal order
  }
  if (result == expr) return std::nullopt;
  return single_step_rewrite(name(), expr, result);
}

}  // namespace rule
}  // namespace veltrane
