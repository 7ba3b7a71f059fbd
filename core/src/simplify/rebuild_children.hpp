#pragma once
// The one rebuild of a node from its rewritten children that the sequential,
// fork-join and level-scheduled strategies share. The strategies differ only
// in how a child is rewritten: `one` maps a single child; `many_ac` maps the
// arguments of a sum or product into `out` (a strategy may run these in
// parallel), `many_ordered` those of a function or predicate; both return
// whether any argument changed. Piecewise conditions stay as written (only
// the values are rewritten); leaves and RootSum, whose parts are never
// rewritten, come back unchanged. A node whose children did not change comes
// back as the very same id.

#include <algorithm>
#include <utility>
#include <vector>

#include "base/overloaded.hpp"
#include "kernel/children.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

template <class One, class ManyAc, class ManyOrdered>
ExprId rebuild_with_children(ExprId expr, const ExprNode& node, ExprPool& pool, One&& one, ManyAc&& many_ac,
                             ManyOrdered&& many_ordered) {
  std::vector<ExprId> kids;
  return std::visit(overloaded{
                        [&](const node::Add& a) {
                          bool changed = many_ac(a.args, kids);
                          if (!changed && std::is_sorted(a.args.begin(), a.args.end())) return expr;
                          return pool.add(std::move(kids));
                        },
                        [&](const node::Mul& m) {
                          bool changed = many_ac(m.args, kids);
                          if (!changed && std::is_sorted(m.args.begin(), m.args.end())) return expr;
                          return pool.mul(std::move(kids));
                        },
                        [&](const node::Pow& p) {
                          ExprId base = one(p.base);
                          ExprId exp = one(p.exp);
                          if (base == p.base && exp == p.exp) return expr;
                          return pool.intern(node::Pow{base, exp});
                        },
                        [&](const node::Func& f) {
                          if (!many_ordered(f.args, kids)) return expr;
                          return pool.intern(node::Func{f.name, std::move(kids)});
                        },
                        [&](const node::Piecewise& pw) {
                          bool changed = false;
                          std::vector<std::pair<ExprId, ExprId>> branches;
                          branches.reserve(pw.branches.size());
                          for (const auto& [cond, value] : pw.branches) {
                            ExprId v = one(value);
                            changed = changed || v != value;
                            branches.emplace_back(cond, v);
                          }
                          ExprId otherwise = one(pw.otherwise);
                          if (!changed && otherwise == pw.otherwise) return expr;
                          return pool.intern(node::Piecewise{std::move(branches), otherwise});
                        },
                        [&](const node::Predicate& p) {
                          if (!many_ordered(p.args, kids)) return expr;
                          return pool.intern(node::Predicate{p.kind, std::move(kids)});
                        },
                        [&](const node::Forall& q) {
                          ExprId body = one(q.body);
                          if (body == q.body) return expr;
                          return pool.intern(node::Forall{q.var, body});
                        },
                        [&](const node::Exists& q) {
                          ExprId body = one(q.body);
                          if (body == q.body) return expr;
                          return pool.intern(node::Exists{q.var, body});
                        },
                        [&](const node::BigO& o) {
                          ExprId arg = one(o.arg);
                          if (arg == o.arg) return expr;
                          return pool.intern(node::BigO{arg});
                        },
                        for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::RootSum>(
                            [&](const auto&) { return expr; }),
                    },
                    node);
}

}  // namespace veltrane
