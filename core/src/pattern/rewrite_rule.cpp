// User rewrite rules: a left-hand pattern matched structurally at one node,
// and the right-hand side instantiated from the bindings.
//
// Instantiation walks the right-hand side on an explicit stack, children
// before parents, once per distinct node: the result for a node depends
// only on the node and the bindings, so a shared sub-expression is built
// once.

#include <absl/container/flat_hash_map.h>

#include "base/overloaded.hpp"
#include "pattern/positional.hpp"
#include "pattern/views.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

std::optional<Bindings> rewrite_with_pattern(ExprId lhs, ExprId target, Bindings bindings, const ExprPool& pool) {
  return pattern_internal::match_in_order(pool, lhs, target, std::move(bindings), true);
}

ExprId instantiate_pattern(ExprId rhs, const Bindings& bindings, ExprPool& pool) {
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> done;
  std::vector<std::pair<ExprId, bool>> todo{{rhs, false}};
  auto built = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(done.at(a));
    return out;
  };
  while (!todo.empty()) {
    auto [id, children_done] = todo.back();
    todo.pop_back();
    if (done.contains(id)) continue;
    // Compound nodes are met twice: first to schedule their children, then,
    // with the children built, to build the node.
    auto expand = [&](const std::vector<ExprId>& children) {
      todo.emplace_back(id, true);
      for (auto it = children.rbegin(); it != children.rend(); ++it) todo.emplace_back(*it, false);
    };
    std::visit(overloaded{
                   [&](const view::Wildcard& w) { done.emplace(id, bindings.get(w.name).value_or(id)); },
                   [&](const view::Itself&) { done.emplace(id, id); },
                   [&](const view::Add& a) {
                     if (!children_done) return expand(a.args);
                     done.emplace(id, pool.add(built(a.args)));
                   },
                   [&](const view::Mul& m) {
                     if (!children_done) return expand(m.args);
                     done.emplace(id, pool.mul(built(m.args)));
                   },
                   [&](const view::Pow& p) {
                     if (!children_done) return expand({p.base, p.exp});
                     done.emplace(id, pool.intern(node::Pow{done.at(p.base), done.at(p.exp)}));
                   },
                   [&](const view::Func& f) {
                     if (!children_done) return expand(f.args);
                     done.emplace(id, pool.intern(node::Func{f.name, built(f.args)}));
                   },
               },
               template_view(pool, id));
  }
  return done.at(rhs);
}

std::optional<Rewrite> PatternRule::apply(ExprId expr, ExprPool& pool) const {
  std::optional<Bindings> b = rewrite_with_pattern(lhs_, expr, Bindings{}, pool);
  if (!b) return std::nullopt;
  ExprId r = instantiate_pattern(rhs_, *b, pool);
  if (r == expr) return std::nullopt;
  return Rewrite{r, {DerivationStep{"pattern_rule", expr, r, {}}}};
}

RuleList pattern_rules_from_pairs(const std::vector<std::pair<ExprId, ExprId>>& pairs) {
  RuleList rules;
  rules.reserve(pairs.size());
  for (const auto& [lhs, rhs] : pairs) rules.push_back(std::make_unique<PatternRule>(lhs, rhs));
  return rules;
}

DerivationLog simplify_with(ExprId expr, ExprPool& pool, const std::vector<PatternRule>& rules) {
  RuleList list;
  list.reserve(rules.size());
  for (const PatternRule& r : rules) list.push_back(std::make_unique<PatternRule>(r));
  return simplify_with_rules(expr, pool, list, SimplifyConfig{});
}

}  // namespace veltrane
