// Occurrence test.
//
// occurs_in walks the expression depth-first with an explicit stack and
// stops at the first occurrence. Whether the needle occurs below a node
// depends on that node alone (a binder hides the needle only inside its own
// body), so a node that was searched once without success need not be
// searched again. Small expressions are walked as trees; once a walk has
// visited more than a few dozen nodes it starts remembering the
// nodes it has searched, so expressions with heavy sharing cost time linear
// in their distinct nodes rather than in their size as trees.

#include "kernel/occurs.hpp"

#include <absl/container/flat_hash_set.h>

#include <vector>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"

namespace veltrane {
namespace {

constexpr std::size_t kTreeWalkVisits = 32;

}  // namespace

bool occurs_in(const ExprPool& pool, ExprId haystack, ExprId needle) {
  std::vector<ExprId> stack{haystack};
  absl::flat_hash_set<ExprId, KeyedIntHash> searched;
  std::size_t visits = 0;
  auto push_all = [&](const std::vector<ExprId>& ids) { stack.insert(stack.end(), ids.rbegin(), ids.rend()); };

  while (!stack.empty()) {
    ExprId h = stack.back();
    stack.pop_back();
    if (h == needle) return true;
    if (++visits > kTreeWalkVisits && !searched.insert(h).second) continue;
    std::visit(overloaded{
                   [&](const node::Add& x) { push_all(x.args); },
                   [&](const node::Mul& x) { push_all(x.args); },
                   [&](const node::Func& x) { push_all(x.args); },
                   [&](const node::Predicate& x) { push_all(x.args); },
                   [&](const node::Pow& x) {
                     stack.push_back(x.exp);
                     stack.push_back(x.base);
                   },
                   [&](const node::Piecewise& x) {
                     stack.push_back(x.otherwise);
                     for (auto it = x.branches.rbegin(); it != x.branches.rend(); ++it) {
                       stack.push_back(it->second);
                       stack.push_back(it->first);
                     }
                   },
                   [&](const node::Forall& x) {
                     if (x.var != needle) stack.push_back(x.body);
                   },
                   [&](const node::Exists& x) {
                     if (x.var != needle) stack.push_back(x.body);
                   },
                   [&](const node::BigO& x) { stack.push_back(x.arg); },
                   [&](const node::RootSum& x) {
                     if (x.var != needle) stack.push_back(x.body);
                     stack.push_back(x.poly);
                   },
                   // Symbols and numbers hold nothing else.
                   [](const auto&) {},
               },
               pool.get(h));
  }
  return false;
}

bool contains_noncommutative(const ExprPool& pool, ExprId id) { return !pool.is_commutative(id); }

}  // namespace veltrane
