// The equality-saturation driver: checks that send the input elsewhere, the
// node limit, the engine run on a fresh e-graph, the reading back and the
// clean-up.

#include "simplify/egraph_simplify.hpp"

#include <algorithm>
#include <cmath>

#include "base/overloaded.hpp"
#include "egraph/egraph.hpp"
#include "kernel/children.hpp"
#include "kernel/occurs.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"
#include "simplify/undefined_value.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

// Term texts longer than this are not handed to the engine: the text of a
// heavily shared expression grows exponentially with its depth.
constexpr std::size_t kMaxTermBytes = std::size_t{64} << 20;

// True for an Integer or Rational below zero, or a Float below 0.0.
bool is_negative_number(const ExprPool& pool, ExprId e) {
  return std::visit(
      overloaded{
          [](const node::Integer& i) { return i.value < 0; },
          [](const node::Rational& q) { return q.value < 0; },
          [](const node::Float& f) { return !f.value.is_nan() && mpfr_sgn(f.value.inner()) < 0; },
          for_kinds<node::Symbol, node::Add, node::Mul, node::Pow, node::Func, node::Piecewise, node::Predicate,
                    node::Forall, node::Exists, node::BigO, node::RootSum>([](const auto&) { return false; }),
      },
      pool.get(e));
}

// False for a base that is decided to be zero.
bool acceptable_negative_power_base(ExprPool& pool, ExprId base) {
  return std::visit(overloaded{
                        [](const node::Symbol&) { return true; },
                        [](const node::Rational&) { return true; },
                        [](const node::Integer& i) { return i.value != 0; },
                        [](const node::Float& f) { return f.value.is_nan() || !f.value.is_zero(); },
                        for_kinds<node::Add, node::Mul, node::Pow, node::Func, node::Piecewise, node::Predicate,
                                  node::Forall, node::Exists, node::BigO, node::RootSum>(
                            [&](const auto&) { return is_zero_simplified(pool, base) != ZeroAnswer::Zero; }),
                    },
                    pool.get(base));
}

}  // namespace

void collect_distinct_nodes(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId, KeyedIntHash>& nodes) {
  std::vector<ExprId> stack{expr};
  auto push = [&](ExprId c) {
    if (!nodes.contains(c)) stack.push_back(c);
  };
  while (!stack.empty()) {
    ExprId e = stack.back();
    stack.pop_back();
    if (!nodes.insert(e).second) continue;
    std::visit(overloaded{
                   [&](const node::Add& a) {
                     for (ExprId c : a.args) push(c);
                   },
                   [&](const node::Mul& m) {
                     for (ExprId c : m.args) push(c);
                   },
                   [&](const node::Func& f) {
                     for (ExprId c : f.args) push(c);
                   },
                   [&](const node::Predicate& p) {
                     for (ExprId c : p.args) push(c);
                   },
                   [&](const node::Pow& p) {
                     push(p.base);
                     push(p.exp);
                   },
                   [&](const node::Piecewise& pw) {
                     for (const auto& [c, v] : pw.branches) {
                       push(c);
                       push(v);
                     }
                     push(pw.otherwise);
                   },
                   [&](const node::Forall& q) {
                     push(q.var);
                     push(q.body);
                   },
                   [&](const node::Exists& q) {
                     push(q.var);
                     push(q.body);
                   },
                   [&](const node::BigO& o) { push(o.arg); },
                   [&](const node::RootSum& r) {
                     push(r.poly);
                     push(r.var);
                     push(r.body);
                   },
                   for_kinds<node::Symbol, node::Integer, node::Rational, node::Float>([](const auto&) {}),
               },
               pool.get(e));
  }
}

DerivationLog egraph_simplify(ExprId expr, ExprPool& pool, const EgraphConfig& config) {
  // 1. Non-commutative symbols: the rule engine, which respects factor order.
  if (contains_noncommutative(pool, expr)) return simplify(expr, pool);

  // 2. A negative power of a base that is zero: the e-graph's cancellation
  //    x·x⁻¹ = 1 would be unsound there.
  absl::flat_hash_set<ExprId, KeyedIntHash> nodes;
  collect_distinct_nodes(expr, pool, nodes);
  std::vector<ExprId> powers;
  for (ExprId e : nodes) {
    if (const auto* p = std::get_if<node::Pow>(&pool.get(e)); p && is_negative_number(pool, p->exp))
      powers.push_back(e);
  }
  std::sort(powers.begin(), powers.end());  // a fixed order, whatever the hash order
  for (ExprId e : powers) {
    if (!acceptable_negative_power_base(pool, std::get<node::Pow>(pool.get(e)).base)) return simplify(expr, pool);
  }
  // The infinity symbol and the NaN and infinite Floats: x − x = 0, 0·x = 0
  // and x·x⁻¹ = 1 do not hold for them, and the rule engine leaves them
  // alone.
  if (pool.holds_non_finite_float(expr) || pool.holds_infinity(expr)) {
    return simplify(expr, pool);
  }
  // Nor for the other undefined values (log 0, tan(π/2), 0⁻¹): the rule
  // engine declines the cancelling rewrites for them.
  if (holds_function_pole(expr, pool)) return simplify(expr, pool);

  // 3. The node limit.
  if (config.node_limit && nodes.size() > *config.node_limit) {
    DerivationLog log{expr, {}};
    log.push(DerivationStep{"egraph_node_limit_exceeded", expr, expr, {}});
    return log;
  }

  // 4–6. The engine.
  EgraphTermContext ctx(pool);
  ExprId candidate = expr;
  if (std::optional<std::string> term = expr_to_egraph_term_bounded(ctx, expr, kMaxTermBytes)) {
    std::string program = egraph_program_text(config, *term);
    term.reset();
    EGraph graph;
    auto out = graph.run_program(program);
    if (out.ok() && !out.value().empty()) {
      if (auto back = egraph_term_to_expr(out.value().back(), pool, ctx.leaf_ids)) candidate = *back;
    }
  }

  // 7. Clean-up.
  ExprId result = egraph_fold_powers(candidate, pool);
  result = egraph_collect_like_terms(result, pool);
  result = egraph_structural_cleanup(result, pool);

  // 8. One step when something changed.
  DerivationLog log{result, {}};
  if (result != expr) log.push(DerivationStep{"egraph_simplify", expr, result, {}});
  return log;
}

DerivationLog simplify_egraph(ExprId expr, ExprPool& pool) { return egraph_simplify(expr, pool, EgraphConfig{}); }

DerivationLog simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config) {
  return egraph_simplify(expr, pool, config);
}

}  // namespace veltrane
