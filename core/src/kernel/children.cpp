// Children and rebuild of every node kind (see children.hpp).
#include "kernel/children.hpp"

#include <variant>

#include "base/overloaded.hpp"
#include "base/panic.hpp"

namespace veltrane {
namespace {

void push_all(Children& out, std::span<const ExprId> ids, ChildRole role) {
  for (ExprId id : ids) out.push_back(Child{id, role});
}

}  // namespace

// The push order is a contract with rebuild, which reads the new children by position: an arm
// changed here needs the matching arm changed there. Leaves push nothing and give an empty list.
Children children(const ExprNode& n) {
  Children out;
  std::visit(overloaded{
                 [](const node::Symbol&) {},
                 [](const node::Integer&) {},
                 [](const node::Rational&) {},
                 [](const node::Float&) {},
                 [&](const node::Add& x) { push_all(out, x.args, ChildRole::Operand); },
                 [&](const node::Mul& x) { push_all(out, x.args, ChildRole::Operand); },
                 [&](const node::Pow& x) {
                   out.push_back(Child{x.base, ChildRole::Operand});
                   out.push_back(Child{x.exp, ChildRole::Operand});
                 },
                 [&](const node::Func& x) { push_all(out, x.args, ChildRole::Operand); },
                 [&](const node::Piecewise& x) {
                   // Conditions and values alternate and the otherwise value comes last, so k
                   // branches give 2k + 1 children; two branches give c1, v1, c2, v2, otherwise.
                   for (const auto& [c, v] : x.branches) {
                     out.push_back(Child{c, ChildRole::Condition});
                     out.push_back(Child{v, ChildRole::Value});
                   }
                   out.push_back(Child{x.otherwise, ChildRole::Value});
                 },
                 [&](const node::Predicate& x) { push_all(out, x.args, ChildRole::Operand); },
                 [&](const node::Forall& x) {
                   out.push_back(Child{x.var, ChildRole::BoundVar});
                   out.push_back(Child{x.body, ChildRole::Body});
                 },
                 [&](const node::Exists& x) {
                   out.push_back(Child{x.var, ChildRole::BoundVar});
                   out.push_back(Child{x.body, ChildRole::Body});
                 },
                 [&](const node::BigO& x) {
                   out.push_back(Child{x.arg, ChildRole::Operand});
                 },
                 [&](const node::RootSum& x) {
                   // The polynomial comes first, before the variable, unlike the quantifiers,
                   // whose variable is child 0.
                   out.push_back(Child{x.poly, ChildRole::Poly});
                   out.push_back(Child{x.var, ChildRole::BoundVar});
                   out.push_back(Child{x.body, ChildRole::Body});
                 },
             },
             n);
  return out;
}

// The list holds ids by value, not references into the pool, so it stays usable after later
// interning.
Children children(const ExprPool& pool, ExprId id) { return children(pool.get(id)); }

ExprId rebuild(ExprPool& pool, ExprId id, std::span<const ExprId> kids) {
  const ExprNode n = pool.get(id);  // a copy: interning may move the pool's storage
  const Children old = children(n);
  // This must come before the comparison loop, which indexes old by the positions of kids, and
  // before the arms below, which read fixed positions such as kids[2] without a test of their own.
  if (kids.size() != old.size()) panic("rebuild: child count does not match the node");
  // Ids are compared position by position, so the same children in another order count as a
  // change. A leaf has no children, so the flag stays true and the leaf returns just below; the
  // leaf arms of the visit are there because every kind must be handled.
  bool same = true;
  for (std::size_t i = 0; i < kids.size(); ++i) same = same && kids[i] == old[i].id;
  if (same) return id;
  // Copies kids[from, from + count) into a vector the new node can own, since kids is only a view
  // of the caller's storage.
  auto list = [&](std::size_t from, std::size_t count) {
    return std::vector<ExprId>(kids.begin() + static_cast<std::ptrdiff_t>(from),
                               kids.begin() + static_cast<std::ptrdiff_t>(from + count));
  };
  return std::visit(overloaded{
                        [&](const node::Symbol&) { return id; },
                        [&](const node::Integer&) { return id; },
                        [&](const node::Rational&) { return id; },
                        [&](const node::Float&) { return id; },
                        [&](const node::Add&) { return pool.intern(node::Add{list(0, kids.size())}); },
                        [&](const node::Mul&) { return pool.intern(node::Mul{list(0, kids.size())}); },
                        [&](const node::Pow&) {
                          return pool.intern(node::Pow{kids[0], kids[1]});
                        },
                        [&](const node::Func& x) {
                          // The name is read from the local copy n, so it does not depend on where
                          // the pool keeps the old node.
                          return pool.intern(node::Func{x.name, list(0, kids.size())});
                        },
                        [&](const node::Piecewise& x) {
                          std::vector<std::pair<ExprId, ExprId>> branches;
                          branches.reserve(x.branches.size());
                          // The inverse of the alternating order in children: with five kids, the
                          // branches are (kids[0], kids[1]) and (kids[2], kids[3]), and kids[4] is
                          // the otherwise value.
                          for (std::size_t i = 0; i < x.branches.size(); ++i) {
                            branches.emplace_back(kids[2 * i], kids[2 * i + 1]);
                          }
                          // kids.back() exists even without branches, because the count check
                          // above guarantees at least the otherwise child.
                          return pool.intern(node::Piecewise{std::move(branches), kids.back()});
                        },
                        [&](const node::Predicate& x) {
                          return pool.intern(node::Predicate{x.kind, list(0, kids.size())});
                        },
                        [&](const node::Forall&) {
                          // The bound variable is replaced like any other child, with no renaming
                          // in the body. A caller that rewrites only the body has to pass the old
                          // variable at position 0.
                          return pool.intern(node::Forall{kids[0], kids[1]});
                        },
                        [&](const node::Exists&) {
                          return pool.intern(node::Exists{kids[0], kids[1]});
                        },
                        [&](const node::BigO&) { return pool.intern(node::BigO{kids[0]}); },
                        [&](const node::RootSum&) {
                          return pool.intern(node::RootSum{kids[0], kids[1], kids[2]});
                        },
                    },
                    n);
}

}  // namespace veltrane
