/*
 * Tests how exponentials and logarithms in x are collected as generators, and how an expression is
 * then rewritten in powers of one of them, t = exp(x). build_tower gives a coefficient list
 * indexed by the power of t, split_exponent_sum also accepts negative powers and keeps what does
 * not fit as a rest, and the last test covers the integer-power helpers. Many expected lists
 * depend on the order in which nodes were created in the pool, since arguments are stored by
 * ascending id.
 */
#include "integrate/tower_generators.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// Declaration order counts twice here: the pool must exist before its symbols, and x, y and t get
// ascending ids, on which expected argument orders rely.
struct TowerGenerators : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId t = pool.func("exp", {x});
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  // A coefficient entry as build_tower makes it: 0 plus the contributions.
  ExprId entry(std::vector<ExprId> contributions) {
    // Repeating the additions step by step gives the same node as build_tower, so results can be
    // compared by id whatever form 0 + c takes.
    ExprId e = I(0);
    for (ExprId c : contributions) e = pool.add({e, c});
    return e;
  }
};

TEST_F(TowerGenerators, Generators) {
  using G = TowerGenerator;
  const ExprId ex = t;
  const ExprId eex = fn("exp", ex);
  const ExprId lx = fn("log", x);
  // An outer exponential is listed before the one inside its argument. The sum below reverses the
  // two, because there exp(x) is met first as an argument of its own.
  EXPECT_EQ(exp_log_generators(eex, x, pool), (std::vector<G>{{G::Exp, ex, eex}, {G::Exp, x, ex}}));
  // The Add's arguments are stored by ascending id: exp(x) is the older node.
  EXPECT_EQ(exp_log_generators(pool.add({eex, ex}), x, pool), (std::vector<G>{{G::Exp, x, ex}, {G::Exp, ex, eex}}));
  // exp(2) does not depend on x and so is no generator.
  EXPECT_EQ(exp_log_generators(pool.mul({fn("exp", I(2)), lx}), x, pool), (std::vector<G>{{G::Log, x, lx}}));
  // The arguments of an unknown function are not searched, so the exp(x) inside f goes unreported.
  EXPECT_TRUE(exp_log_generators(pool.func("f", {ex, y}), x, pool).empty());
  // The same argument in an exponential and a logarithm; a power's exponent.
  EXPECT_EQ(exp_log_generators(pw(lx, ex), x, pool), (std::vector<G>{{G::Log, x, lx}, {G::Exp, x, ex}}));
  // An existing list takes part in the duplicate test.
  std::vector<G> list{{G::Exp, x, ex}};
  collect_exp_log_generators(pool.mul({ex, lx}), x, pool, list);
  EXPECT_EQ(list, (std::vector<G>{{G::Exp, x, ex}, {G::Log, x, lx}}));

  // The variable comes first in this call, unlike in exp_log_generators. An exponential free of x
  // does not count, and neither does sin(x).
  EXPECT_FALSE(has_transcendental_generator(x, fn("exp", y), pool));
  EXPECT_TRUE(has_transcendental_generator(x, pool.mul({x, ex}), pool));
  EXPECT_FALSE(has_transcendental_generator(x, fn("sin", x), pool));
}

TEST_F(TowerGenerators, BuildTower) {
  // A constant, and t itself.
  EXPECT_EQ(build_tower(pool.add({x, I(1)}), t, pool), (std::vector<ExprId>{entry({pool.add({x, I(1)})})}));
  EXPECT_EQ(build_tower(t, t, pool), (std::vector<ExprId>{I(0), entry({I(1)})}));
  // t³ + x·t: powers 0 and 2 untouched.
  EXPECT_EQ(build_tower(pool.add({pw(t, I(3)), pool.mul({x, t})}), t, pool),
            (std::vector<ExprId>{I(0), entry({x}), I(0), entry({I(1)})}));
  // Contributions to one power add up in the order met.
  const ExprId sum = pool.add({pool.mul({I(3), t, t}), pool.mul({y, pw(t, I(2))})});
  // Repeated factors are counted, so 3·t·t has power 2 and joins y·t² in entry 2. That leaves
  // three entries, with 3 and y added up in the last.
  const std::optional<std::vector<ExprId>> two = build_tower(sum, t, pool);
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 3u);
  EXPECT_EQ(pool.kind((*two)[2]), NodeKind::Add);
  // A product with no net power lands whole in entry 0.
  for (ExprId zero_power : {pool.mul({x, pw(t, Q(1, 2))}), pool.mul({I(2), fn("sin", t)})}) {
    // Entry 0 may therefore still contain t, as in x·t^(1/2) and 2·sin(t). The same factors
    // standing alone are refused in the table below.
    EXPECT_EQ(build_tower(zero_power, t, pool), (std::vector<ExprId>{entry({zero_power})}))
        << display_plain(pool, zero_power);
  }
  struct Fails {
    const char* what;
    ExprId e;
  };
  const Fails fails[] = {
      {"(t + 1)^2", pw(pool.add({t, I(1)}), I(2))},
      {"sin(t)", fn("sin", t)},
      {"t^-1", pw(t, I(-1))},
      {"t^(1/2)", pw(t, Q(1, 2))},
      {"3 t^-2", pool.mul({I(3), pw(t, I(-2))})},
      {"a Piecewise in t", pool.piecewise({{pool.lt(x, I(0)), t}}, I(1))},
      {"t^(2^20) is beyond the fixed ceiling", pw(t, pool.integer_i64(std::int64_t{1} << 20))},
  };
  // An empty result has two possible causes, and the context slot tells them apart: it stays empty
  // when the expression does not fit, and holds the reason when the budget ran out.
  for (const Fails& f : fails) {
    EXPECT_FALSE(build_tower(f.e, t, pool).has_value()) << f.what;
    EXPECT_FALSE(risch_context_take().has_value()) << f.what;
  }
  // The last index under the ceiling is allowed.
  const std::optional<std::vector<ExprId>> big = build_tower(pw(t, pool.integer_i64((1 << 20) - 1)), t, pool);
  ASSERT_TRUE(big.has_value());
  // Index 2^20 − 1 needs 2^20 entries, counting entry 0. One power more is refused above.
  EXPECT_EQ(big->size(), std::size_t{1} << 20);
}

TEST_F(TowerGenerators, BuildTowerStoppedByTheBudget) {
  BudgetLimits limits;
  limits.max_steps = 100;
  push_budget(limits);
  // Power 1000 needs 1000 entries beyond entry 0, ten times the 100 steps allowed.
  const std::optional<std::vector<ExprId>> r = build_tower(pool.mul({x, pw(t, I(1000))}), t, pool);
  const std::optional<BudgetExceeded> why = risch_context_take();
  pop_budget();
  EXPECT_FALSE(r.has_value());
  // The limit, and the number of entries asked for.
  EXPECT_EQ(why, BudgetExceeded::steps(100, 1000));
  // The slot is read once.
  EXPECT_FALSE(risch_context_take().has_value());
}

TEST_F(TowerGenerators, LaurentSplit) {
  // x + 3·t² + t² + t⁻¹·x as four separate arguments.
  const ExprId e = pool.intern(node::Add{{x, pool.mul({I(3), pw(t, I(2))}), pw(t, I(2)), pool.mul({pw(t, I(-1)), x})}});
  // Terms come out by ascending exponent with like powers merged, so 3·t² and t² become one term
  // with coefficient 3 + 1. The t-free x goes to rest.
  const LaurentSplit s = split_exponent_sum(e, t, pool);
  EXPECT_EQ(s.rest, x);
  EXPECT_EQ(s.terms, (std::vector<std::pair<ExprId, std::int64_t>>{{x, -1}, {pool.add({I(3), I(1)}), 2}}));

  struct Case {
    const char* what;
    ExprId e;
    ExprId rest;
    std::vector<std::pair<ExprId, std::int64_t>> terms;
  };
  // With nothing left over, rest is 0. Nested powers multiply, so (t²)³ has exponent 6 and its
  // coefficient is 1 cubed. t⁰ still counts as a term, with exponent 0. Two separate factors in t
  // send the whole product to rest.
  const Case cases[] = {
      {"5 t", pool.mul({I(5), t}), I(0), {{I(5), 1}}},
      {"t^0", pw(t, I(0)), I(0), {{I(1), 0}}},
      {"(x t)^2", pw(pool.mul({x, t}), I(2)), I(0), {{pw(x, I(2)), 2}}},
      {"(t^2)^3", pw(pw(t, I(2)), I(3)), I(0), {{pw(I(1), I(3)), 6}}},
      {"x t t^-1 is no monomial", pool.mul({x, t, pw(t, I(-1))}), pool.mul({x, t, pw(t, I(-1))}), {}},
      {"sin(t)", fn("sin", t), fn("sin", t), {}},
  };
  for (const Case& c : cases) {
    const LaurentSplit r = split_exponent_sum(c.e, t, pool);
    EXPECT_EQ(r.rest, c.rest) << c.what;
    EXPECT_EQ(r.terms, c.terms) << c.what;
  }
  // A symbolic exponent or a sum as the base is no monomial.
  EXPECT_FALSE(split_monomial(pw(t, y), t, pool).has_value());
  EXPECT_FALSE(split_monomial(pw(pool.add({t, I(1)}), I(2)), t, pool).has_value());
}

TEST_F(TowerGenerators, IntegerPowers) {
  struct Case {
    const char* what;
    ExprId e;
    std::int64_t k;
    ExprId expected;
  };
  // Two integer exponents are multiplied: 2·3 = 6, and (−1)(−1) = 1 gives plain x. A fractional
  // inner exponent is left nested. Only a base that is not itself a power turns into 1 at k = 0.
  const Case cases[] = {
      {"(x^2)^3", pw(x, I(2)), 3, pw(x, I(6))},
      {"(x^(1/2))^2 stays nested", pw(x, Q(1, 2)), 2, pw(pw(x, Q(1, 2)), I(2))},
      {"y^0", y, 0, I(1)},
      {"(x^-1)^-1", pw(x, I(-1)), -1, x},
      {"y^1", y, 1, y},
      {"(x^2)^0 is not simplified", pw(x, I(2)), 0, pw(x, I(0))},
      {"y^5", y, 5, pw(y, I(5))},
  };
  for (const Case& c : cases) EXPECT_EQ(pow_scale_exponent(c.e, c.k, pool), c.expected) << c.what;

  // In the product's stored order (x is the older node).
  EXPECT_EQ(distribute_pow_over_mul(pw(pool.mul({I(2), x}), I(3)), pool),
            (std::vector<ExprId>{pw(x, I(3)), pw(I(2), I(3))}));
  EXPECT_FALSE(distribute_pow_over_mul(pw(pool.add({I(2), x}), I(3)), pool).has_value());
  // For a general exponent (a·b)^y = a^y·b^y can fail: a = b = −1 with y = 1/2 gives 1 on the left
  // and −1 on the right.
  EXPECT_FALSE(distribute_pow_over_mul(pw(pool.mul({I(2), x}), y), pool).has_value());
}

}  // namespace
}  // namespace veltrane
