#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// append_domain_facts against the kernel's walk: the caller's facts, then
// the walk's facts that are not among them yet (an InDomain fact holds
// nothing back), for expressions on both sides of the size where the walk's
// sets turn from lists into hash sets.
TEST(DomainFacts, AppendedAfterTheCallersInDiscoveryOrder) {
  struct Case {
    int positive;
    int non_zero;
    int plain;
    bool callers;
  };
  const std::vector<Case> cases{{0, 0, 1, false}, {1, 0, 0, false}, {1, 1, 1, true},   {15, 1, 0, true},
                                {16, 0, 0, true}, {17, 0, 3, true}, {31, 2, 40, true}, {80, 40, 80, true}};
  for (const Case& c : cases) {
    ExprPool pool;
    std::vector<ExprId> syms;
    for (int i = 0; i < c.positive; ++i) syms.push_back(pool.symbol("p" + std::to_string(i), Domain::Positive));
    for (int i = 0; i < c.non_zero; ++i) syms.push_back(pool.symbol("n" + std::to_string(i), Domain::NonZero));
    for (int i = 0; i < c.plain; ++i) syms.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
    // Each symbol twice, once alone and once in a product shared by two
    // terms, so nodes and facts are met again.
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < syms.size(); ++i) {
      const ExprId shared = pool.mul({syms[i], syms[(i * 7 + 3) % syms.size()]});
      terms.push_back(pool.func("f", {shared, syms[i]}));
      terms.push_back(pool.pow(shared, pool.integer(2)));
    }
    const ExprId root = terms.size() == 1 ? terms[0] : pool.add(terms);
    std::vector<SideCondition> callers;
    if (c.callers) {
      for (std::size_t i = 0; i < syms.size(); i += 3) callers.push_back(SideCondition::non_zero(syms[i]));
      callers.push_back(SideCondition::in_domain(syms.back(), Domain::Positive));
      callers.push_back(SideCondition::positive(pool.integer(5)));
    }
    std::vector<SideCondition> want = callers;
    for (const SideCondition& f : collect_domain_facts(pool, root)) {
      bool held = false;
      for (const SideCondition& g : callers)
        held = held || (g.kind != SideCondition::InDomain && g.kind == f.kind && g.expr == f.expr);
      if (!held) want.push_back(f);
    }
    std::vector<SideCondition> got = callers;
    append_domain_facts(pool, root, got);
    EXPECT_EQ(got, want) << c.positive << " positive, " << c.non_zero << " non-zero, " << c.plain << " plain";
  }
}

// The pool's mark of a node holding a domain fact agrees with the walk, for
// every node kind, the bound variables of quantifiers and sums over roots
// included.
TEST(DomainFacts, ThePoolsMarkAgreesWithTheWalk) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId n = pool.symbol("n", Domain::NonZero);
  const ExprId k = pool.symbol("k", Domain::Integer);
  const ExprId t = pool.symbol("t", Domain::Positive);
  const ExprId poly_t = pool.add({pool.pow(t, pool.integer(2)), pool.integer(-2)});
  const ExprId poly_x = pool.add({pool.pow(x, pool.integer(2)), pool.integer(-2)});
  const std::vector<ExprId> nodes = {
      x,
      p,
      n,
      k,
      pool.integer(3),
      pool.add({x, pool.integer(1)}),
      pool.mul({x, pool.pow(p, pool.integer(2))}),
      pool.func("f", {x, pool.func("g", {n})}),
      pool.piecewise({{pool.gt(p, pool.integer(0)), x}}, pool.integer(0)),
      pool.piecewise({{pool.gt(x, pool.integer(0)), x}}, pool.integer(0)),
      pool.forall(p, pool.gt(x, pool.integer(0))),
      pool.exists(k, pool.gt(x, k)),
      pool.big_o(pool.pow(n, pool.integer(3))),
      pool.intern(node::RootSum{poly_t, t, pool.func("log", {pool.add({x, t})})}),
      pool.intern(node::RootSum{poly_x, x, pool.func("log", {pool.add({k, x})})}),
      pool.intern(node::RootSum{poly_x, t, x}),
  };
  for (ExprId e : nodes) {
    EXPECT_EQ(pool.holds_domain_fact(e), !collect_domain_facts(pool, e).empty()) << display_plain(pool, e);
  }
}

}  // namespace
}  // namespace veltrane
