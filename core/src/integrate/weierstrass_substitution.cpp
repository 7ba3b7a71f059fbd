/*
 * Carries the tangent half-angle rule from the first test to the way back. weierstrass_integrate
 * asks has_reciprocal_trig_sum whether to try, lets weierstrass_rewrite turn the integrand into an
 * expression in a symbol t, multiplies by dx/dt and hands the product to the driver's integrate.
 * The result returns to x through subs and simplify. The rewrite is a pair of mutually recursive
 * helpers sharing one memo, and a refusal at one node makes the whole rewrite none.
 */
#include "integrate/weierstrass_substitution.hpp"

#include <vector>

#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The argument is compared by id, so sin(x) matches while sin(2·x) and sin(x + 1) do not; the
// formulas used below hold for x itself.
bool weierstrass_is_trig_of(const node::Func& f, ExprId var) {
  return f.args.size() == 1 && f.args[0] == var && (f.name == "sin" || f.name == "cos" || f.name == "tan");
}

}  // namespace

// The walks below answer each distinct node once: the answer at a node does
// not depend on where it occurs.
bool contains_trig_of_var(ExprId root, ExprId var, const ExprPool& pool) {
  return memoised_query<bool>(root, [&](ExprId e, auto&& recurse) {
    const ExprNode& n = pool.get(e);
    switch (kind_of(n)) {
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (f.args.size() != 1) return false;
        // Nested occurrences count too, so f(sin(x)) answers true here although
        // weierstrass_rewrite_node refuses it later.
        return weierstrass_is_trig_of(f, var) || recurse(f.args[0]);
      }
      case NodeKind::Add:
        for (ExprId a : std::get<node::Add>(n).args)
          if (recurse(a)) return true;
        return false;
      case NodeKind::Mul:
        for (ExprId a : std::get<node::Mul>(n).args)
          if (recurse(a)) return true;
        return false;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        return recurse(p.base) || recurse(p.exp);
      }
      // Kinds not listed, such as Piecewise, answer false without a look at their children.
      default: return false;
    }
  });
}

bool has_reciprocal_trig_sum(ExprId root, ExprId var, const ExprPool& pool) {
  return search_dag(pool, root, [&](ExprId, const ExprNode& n) {
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      // 1/(2 + cos(x)) is found; 1/sin(x) is not, since its base is no sum, and neither is (2 +
      // cos(x))^(-1/2), since its exponent is no Integer.
      if (pool.kind(p->exp) == NodeKind::Integer && sgn(std::get<node::Integer>(pool.get(p->exp)).value) < 0 &&
          pool.kind(p->base) == NodeKind::Add && contains_trig_of_var(p->base, var, pool))
        return Search::Found;
    }
    return Search::Descend;
  });
}

namespace {

std::optional<ExprId> weierstrass_rewrite_memo(ExprId e, ExprId var, ExprId t, ExprPool& pool,
                                               NodeMemo<std::optional<ExprId>>& memo);

std::optional<ExprId> weierstrass_rewrite_node(ExprId e, ExprId var, ExprId t, ExprPool& pool,
                                               NodeMemo<std::optional<ExprId>>& memo) {
  // A bare x would become 2·atan(t), which is not rational in t.
  if (e == var) return std::nullopt;
  if (independent_of(e, var, pool)) return e;
  const NodeKind kind = pool.kind(e);
  if (kind == NodeKind::Add || kind == NodeKind::Mul) {
    // A copy of the arguments, because the recursion below interns new nodes and that may move the
    // pool's storage.
    const std::vector<ExprId> args =
        kind == NodeKind::Add ? std::get<node::Add>(pool.get(e)).args : std::get<node::Mul>(pool.get(e)).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) {
      auto r = weierstrass_rewrite_memo(a, var, t, pool, memo);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return kind == NodeKind::Add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (kind == NodeKind::Pow) {
    const auto p = std::get<node::Pow>(pool.get(e));
    // The exponent has to be free of var but need not be an integer: sin(x)^(1/2) is rewritten,
    // and the integrand in t is then not rational.
    if (!independent_of(p.exp, var, pool)) return std::nullopt;
    auto b = weierstrass_rewrite_memo(p.base, var, t, pool, memo);
    if (!b) return std::nullopt;
    return pool.pow(*b, p.exp);
  }
  if (kind == NodeKind::Func) {
    const auto f = std::get<node::Func>(pool.get(e));
    if (!weierstrass_is_trig_of(f, var)) return std::nullopt;
    const ExprId neg = pool.integer(-1);
    const ExprId t2 = pool.pow(t, pool.integer(2));
    const ExprId over_one_plus = pool.pow(pool.add({pool.one(), t2}), neg);
    if (f.name == "sin") return pool.mul({pool.integer(2), t, over_one_plus});
    if (f.name == "cos") return pool.mul({pool.add({pool.one(), pool.mul({neg, t2})}), over_one_plus});
    // Only tan is left here, the name having been tested above. At t = 1, which is x = π/2, the
    // formulas give sin = 1 and cos = 0, and the denominator 1 − t² of tan vanishes.
    return pool.mul({pool.integer(2), t, pool.pow(pool.add({pool.one(), pool.mul({neg, t2})}), neg)});
  }
  return std::nullopt;
}

std::optional<ExprId> weierstrass_rewrite_memo(ExprId e, ExprId var, ExprId t, ExprPool& pool,
                                               NodeMemo<std::optional<ExprId>>& memo) {
  // A stored none is an answer as well, so a refused node is not tried again.
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const std::optional<ExprId> r = weierstrass_rewrite_node(e, var, t, pool, memo);
  memo.emplace(e, r);
  return r;
}

}  // namespace

std::optional<ExprId> weierstrass_rewrite(ExprId e, ExprId var, ExprId t, ExprPool& pool) {
  // Each distinct node is rewritten once.
  NodeMemo<std::optional<ExprId>> memo;
  return weierstrass_rewrite_memo(e, var, t, pool, memo);
}

Result<std::optional<ExprId>, IntegrateError> weierstrass_integrate(ExprId expr, ExprId var, ExprPool& pool) {
  if (!has_reciprocal_trig_sum(expr, var, pool)) return std::optional<ExprId>{};
  const ExprId t = pool.symbol("__weierstrass_t", Domain::Real);
  auto R = weierstrass_rewrite(expr, var, t, pool);
  if (!R) return std::optional<ExprId>{};
  const ExprId dx =
      pool.mul({pool.integer(2), pool.pow(pool.add({pool.one(), pool.pow(t, pool.integer(2))}), pool.integer(-1))});
  // For 1/(1 + cos(x)) the rewritten integrand equals (1 + t²)/2, and times 2/(1 + t²) that is 1;
  // its integral t goes back to tan(x/2).
  const ExprId I = simplify(pool.mul({*R, dx}), pool).value;
  std::optional<IntegrateResult> G;
  {
    // The policy holds for the nested integration alone; G is declared outside the block so that
    // the result outlives the scope.
    RootsumPolicyScope policy(2);
    G.emplace(integrate(I, t, pool));
  }
  if (!G->ok()) {
    // A budget stop must reach the caller as an error, while any other failure in t only means
    // that this rule found nothing.
    if (is_budget_text(G->error())) return err(G->error());
    return std::optional<ExprId>{};
  }
  SubsMapping back;
  back.emplace(t, pool.func("tan", {pool.mul({pool.rational_i32(1, 2), var})}));
  return std::optional<ExprId>{simplify(subs(G->value().value, back, pool), pool).value};
}

}  // namespace veltrane
