/*
 * Checks the uniform view of expression nodes: children lists a node's operands with their roles,
 * and rebuild makes a node of the same kind from a new list of operands. The two must be inverse,
 * so each node kind is taken apart, rebuilt from the same and from changed children, and taken
 * apart again. for_kinds, which gives several node kinds one arm in a visitor, is tested at run
 * time and at compile time.
 */
#include "kernel/children.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

class NodeChildren : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId one = pool.one();
  ExprId two = pool.integer(2);
};

// Every kind: its children with their roles, and a rebuild with other
// children that keeps the payload and puts each child back in its place.
TEST_F(NodeChildren, EveryKindListsItsChildrenAndRebuildsFromThem) {
  using R = ChildRole;
  const ExprId cond = pool.gt(x, one);
  struct Case {
    ExprId node;
    std::vector<Child> want;
  };
  // The expected lists fix the order as well as the roles: a piecewise gives condition then value
  // for each branch and its default last as a further Value, and a root sum gives polynomial,
  // bound variable, body. Symbols and numbers have no children.
  const Case cases[] = {
      {x, {}},
      {two, {}},
      {pool.rational_i32(1, 3), {}},
      {pool.float_(53, 0.5), {}},
      {pool.intern(node::Add{{x, y}}), {{x, R::Operand}, {y, R::Operand}}},
      {pool.intern(node::Mul{{y, x}}), {{y, R::Operand}, {x, R::Operand}}},
      {pool.pow(x, two), {{x, R::Operand}, {two, R::Operand}}},
      {pool.func("atan2", {y, x}), {{y, R::Operand}, {x, R::Operand}}},
      {pool.piecewise({{cond, x}}, y), {{cond, R::Condition}, {x, R::Value}, {y, R::Value}}},
      {cond, {{x, R::Operand}, {one, R::Operand}}},
      {pool.forall(t, cond), {{t, R::BoundVar}, {cond, R::Body}}},
      {pool.exists(t, cond), {{t, R::BoundVar}, {cond, R::Body}}},
      {pool.big_o(x), {{x, R::Operand}}},
      {pool.intern(node::RootSum{pool.add({pool.pow(t, two), one}), t, pool.mul({t, x})}),
       {{pool.add({pool.pow(t, two), one}), R::Poly}, {t, R::BoundVar}, {pool.mul({t, x}), R::Body}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(display_plain(pool, c.node));
    const Children got = children(pool, c.node);
    EXPECT_EQ(std::vector<Child>(got.begin(), got.end()), c.want);
    std::vector<ExprId> same, other;
    for (const Child& k : got) {
      same.push_back(k.id);
      // Wrapping in w(...) gives each child a new id, so a child that was not replaced would show.
      // The bound variable is wrapped too: rebuild takes w(t) in that place.
      other.push_back(pool.func("w", {k.id}));
    }
    // Equal nodes share one id, so rebuilding from unchanged children must return the very same
    // node.
    EXPECT_EQ(rebuild(pool, c.node, same), c.node);
    const ExprId r = rebuild(pool, c.node, other);
    EXPECT_EQ(pool.kind(r), pool.kind(c.node));
    const Children back = children(pool, r);
    // Fatal, because the loop indexes both lists by the same i.
    ASSERT_EQ(back.size(), got.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      // Compared position by position, for sums and products too: the i-th child handed in must be
      // the i-th one read back.
      EXPECT_EQ(back[i].id, other[i]);
      EXPECT_EQ(back[i].role, got[i].role);
    }
    if (got.empty()) {
      EXPECT_EQ(r, c.node);
    }
  }
  // The payload stays: the function's name and the predicate's kind.
  EXPECT_EQ(rebuild(pool, pool.func("atan2", {y, x}), std::vector<ExprId>{x, y}), pool.func("atan2", {x, y}));
  EXPECT_EQ(rebuild(pool, cond, std::vector<ExprId>{y, two}), pool.gt(y, two));
}

// One child too few for a power and one too many for a symbol: the count must match exactly, and a
// leaf takes none.
TEST_F(NodeChildren, RebuildRefusesAWrongChildCount) {
  EXPECT_THROW(rebuild(pool, pool.pow(x, two), std::vector<ExprId>{x}), Panic);
  EXPECT_THROW(rebuild(pool, x, std::vector<ExprId>{y}), Panic);
}

// for_kinds is an arm for exactly the listed kinds.
TEST_F(NodeChildren, ForKindsMatchesOnlyTheListedKinds) {
  // std::visit needs an arm for each alternative, and there is no catch-all here. A node kind
  // added to the variant but not listed would stop the build instead of landing in a wrong arm.
  auto visit = [&](ExprId id) {
    return std::visit(
        overloaded{
            [](const node::Add&) { return std::string("sum"); },
            for_kinds<node::Integer, node::Rational, node::Float>([](const auto&) { return std::string("number"); }),
            for_kinds<node::Symbol, node::Mul, node::Pow, node::Func, node::Piecewise, node::Predicate, node::Forall,
                      node::Exists, node::BigO, node::RootSum>([](const auto&) { return std::string("other"); }),
        },
        pool.get(id));
  };
  EXPECT_EQ(visit(pool.add({x, y})), "sum");
  EXPECT_EQ(visit(two), "number");
  EXPECT_EQ(visit(pool.float_(53, 1.5)), "number");
  EXPECT_EQ(visit(x), "other");
  auto numbers = for_kinds<node::Integer>([](const auto&) { return 1; });
  // The refusal must be visible to overload resolution, not an error inside the body; otherwise
  // overloaded could not pass a Rational on to another arm.
  static_assert(std::is_invocable_v<decltype(numbers), const node::Integer&>);
  static_assert(!std::is_invocable_v<decltype(numbers), const node::Rational&>);
}

}  // namespace
}  // namespace veltrane
