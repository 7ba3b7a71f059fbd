/*
 * Checks integration by parts from the bottom up: the walks that sort factors, the rewrites of
 * coefficients and square roots, the ranking of candidate parts, and then whole integrals, called
 * directly and through the driver. Expressions are built in one pool per test, and comparing two
 * ids compares their structure. Where the shape of a result is left open, the tests compare values
 * at sample points or verify the antiderivative instead. The active flag and the cancel request
 * live outside the fixture, so the tests that raise them also see them lowered again.
 */
#include "integrate/by_parts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/by_parts_walks.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/sqrt_rewrites.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct ByParts : ::testing::Test {
  // Comes before x and y, whose initialisers use the pool: members are initialised in the order
  // they are declared.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  ExprId root(ExprId a) { return fn("sqrt", a); }
  ExprId neg(ExprId a) { return pool.mul({I(-1), a}); }
  // Points where either side has no value are skipped, and one disagreement fails the whole
  // comparison. At least one point must count, or two expressions undefined at every point would
  // pass as equal.
  bool agree_numerically(ExprId a, ExprId b, std::vector<double> at) {
    std::size_t compared = 0;
    for (double p : at) {
      auto va = parts_eval_at(a, x, p, pool);
      auto vb = parts_eval_at(b, x, p, pool);
      if (!va || !vb) continue;
      if (!parts_values_agree(*va, *vb)) return false;
      ++compared;
    }
    return compared > 0;
  }
};

// --- the walks ---------------------------------------------------------------------------

TEST_F(ByParts, WalksPartitionAndBuild) {
  const ExprId ex = fn("exp", x);
  const ExprId sy = fn("sin", y);
  const std::vector<ExprId> factors = {I(3), x, sy, ex};
  // Both walks keep the order of the input, and between them they take each of the four factors
  // once.
  EXPECT_EQ(collect_dependent_factors(factors, x, pool), (std::vector<ExprId>{x, ex}));
  EXPECT_EQ(collect_constant_factors(factors, x, pool), (std::vector<ExprId>{I(3), sy}));
  // An opaque node counts as depending on x even without x in it.
  const ExprId pwise = pool.piecewise({{pool.gt(y, I(0)), y}}, I(0));
  EXPECT_EQ(collect_dependent_factors({pwise}, x, pool), (std::vector<ExprId>{pwise}));
  EXPECT_FALSE(by_parts_free_of(pwise, x, pool));

  EXPECT_EQ(raise_each_to_power({x, y}, 0, pool), (std::vector<ExprId>{pw(x, I(0)), pw(y, I(0))}));
  EXPECT_EQ(powers_from_pairs({{x, 1}, {y, -2}}, pool), (std::vector<ExprId>{pw(x, I(1)), pw(y, I(-2))}));
  EXPECT_EQ(scale_each_simplified({x}, I(2), pool), (std::vector<ExprId>{simplify(pool.mul({x, I(2)}), pool).value}));

  EXPECT_TRUE(is_literal_one(I(1), pool));
  // The test for one is strict about the kind of number: a Float 1.0 is refused. The test for zero
  // below accepts a Float zero of either sign, but not a tiny value such as 1e-300.
  EXPECT_FALSE(is_literal_one(pool.float_(53, 1.0), pool));
  EXPECT_TRUE(is_exact_zero(I(0), pool));
  EXPECT_TRUE(is_exact_zero(pool.float_(53, -0.0), pool));
  EXPECT_FALSE(is_exact_zero(pool.float_(53, 1e-300), pool));
}

// --- the rewrites ----------------------------------------------------------------------

TEST_F(ByParts, CoefficientsAndLikeTerms) {
  // An empty product is 1, and a single factor comes back as itself.
  EXPECT_EQ(product_of({}, pool), I(1));
  EXPECT_EQ(product_of({x}, pool), x);
  auto [c, rest] = split_rational_coefficient(pool.mul({I(3), x, pool.rational_i32(1, 2)}), pool);
  EXPECT_EQ(c, BigRat(3, 2));
  EXPECT_EQ(rest, x);
  EXPECT_EQ(split_rational_coefficient(x, pool), (std::pair<BigRat, ExprId>{BigRat(1), x}));
  // A bare number leaves 1 as the rest, so coefficient times rest still gives the input.
  EXPECT_EQ(split_rational_coefficient(I(5), pool), (std::pair<BigRat, ExprId>{BigRat(5), I(1)}));

  const ExprId half_x = pool.mul({pool.rational_i32(1, 2), x});
  EXPECT_EQ(collect_rational_like_terms(pool.add({pool.mul({I(2), x}), pool.mul({I(3), x})}), pool),
            pool.mul({I(5), x}));
  EXPECT_EQ(collect_rational_like_terms(pool.add({pool.mul({I(2), x}), pool.mul({I(-2), x})}), pool), I(0));
  // The order of factors must not hide a like term: ½·x and x·½ add up to coefficient 1, which is
  // then dropped.
  EXPECT_EQ(collect_rational_like_terms(pool.add({half_x, pool.mul({x, pool.rational_i32(1, 2)})}), pool), x);
}

// An odd power of a root splits with the remainder keeping its sign: 5 = 2·2 + 1 gives a²·s, and
// −3 = 2·(−1) − 1 gives a⁻¹·s⁻¹. The powers 1 and −1 are therefore fixed points.
TEST_F(ByParts, SquareRootPowers) {
  const ExprId a = y;
  const ExprId s = root(a);
  struct Case {
    const char* what;
    ExprId in;
    ExprId out;
  };
  const std::vector<Case> cases = {
      {"sqrt(a)^5", pw(s, I(5)), pool.mul({pw(a, I(2)), pw(s, I(1))})},
      {"sqrt(a)^-3", pw(s, I(-3)), pool.mul({pw(a, I(-1)), pw(s, I(-1))})},
      {"sqrt(a)^1", pw(s, I(1)), pw(s, I(1))},
      {"sqrt(a)^-1", pw(s, I(-1)), pw(s, I(-1))},
      {"(x y)^3", pw(pool.mul({x, y}), I(3)), pool.mul({pw(x, I(3)), pw(y, I(3))})},
      {"(x^2)^3", pw(pw(x, I(2)), I(3)), pw(x, I(6))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_sqrt_powers(c.in, pool), c.out)
        << c.what << " gave " << display_plain(pool, normalize_sqrt_powers(c.in, pool));
  }
}

TEST_F(ByParts, MergingAndSquareParts) {
  // With a single root there is nothing to merge, which is reported as no value.
  EXPECT_FALSE(merge_sqrt_factors(pool.mul({x, root(x)}), x, pool).has_value());
  // sqrt(x)·sqrt(x² + x³): the radicand x³ + x⁴ has lowest degree 3, so x
  // comes out once.
  const ExprId two = pool.mul({root(x), root(pool.add({pw(x, I(2)), pw(x, I(3))}))});
  auto merged = merge_sqrt_factors(two, x, pool);
  ASSERT_TRUE(merged.has_value());
  // The points are positive because sqrt(x) needs it, and there x·sqrt(x + x²) equals the product
  // without an absolute value.
  EXPECT_TRUE(agree_numerically(*merged, two, {0.3, 1.2, 2.5}));
  std::vector<ExprId> roots;
  collect_sqrt_nodes(*merged, pool, roots);
  EXPECT_LE(roots.size(), 1u) << display_plain(pool, *merged);

  const ExprId xm1 = pool.add({x, I(-1)});
  // x³ − x² = x²·(x − 1): the first part is the x that leaves the root, the second what stays
  // under it. Without a repeated factor, as in x² + 1 or a constant, there is no split.
  auto sr = split_square_part(pool.add({pw(x, I(3)), neg(pw(x, I(2)))}), x, pool);
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ(sr->first, x);
  EXPECT_EQ(sr->second, simplify(xm1, pool).value);
  EXPECT_FALSE(split_square_part(pool.add({pw(x, I(2)), I(1)}), x, pool).has_value());
  EXPECT_FALSE(split_square_part(I(7), x, pool).has_value());
}

TEST_F(ByParts, QuotientsAndDenominators) {
  const ExprId xp1 = pool.add({x, I(1)});
  const ExprId xm1 = pool.add({x, I(-1)});
  const ExprId q = root(pool.mul({xp1, pw(xm1, I(-1))}));
  const ExprId split = split_sqrt_quotients(q, x, pool);
  // Both sides of the quotient are negated, which leaves its value alone. At x = −3 the radicands
  // are 2 and 4, and sqrt(2)/sqrt(4) is sqrt(1/2), as before the split.
  const ExprId expected = pool.mul({root(negate_simplified(simplify(xp1, pool).value, pool)),
                                    pw(root(negate_simplified(simplify(xm1, pool).value, pool)), I(-1))});
  EXPECT_EQ(split, expected) << display_plain(pool, split);

  const ExprId inv = pw(pool.add({I(1), root(x)}), I(-1));
  const ExprId rat = rationalize_sqrt_denominators(inv, pool);
  // 1/(1 + √x) equals (1 − √x)/(1 − x), which is 0/0 at x = 1, so the samples avoid that point. At
  // 4 both forms give 1/3.
  EXPECT_TRUE(agree_numerically(rat, inv, {0.3, 2.5, 4.0}));
  std::vector<ExprId> after;
  collect_sqrt_nodes(rat, pool, after);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_NE(rat, inv);
  // Two different roots: the power is only rebuilt.
  const ExprId two = pw(pool.add({root(x), root(y)}), I(-1));
  EXPECT_EQ(rationalize_sqrt_denominators(two, pool), two);
}

// --- choosing the parts ----------------------------------------------------------------

TEST_F(ByParts, RanksAndCandidates) {
  struct Case {
    ExprId e;
    std::uint8_t rank;
  };
  // A lower rank is preferred for u. A root takes the rank of its radicand, so sqrt(log x) counts
  // as a logarithm, and 2^x ranks with exp because x is in the exponent.
  const std::vector<Case> ranks = {
      {fn("log", x), 0},       {fn("atan", x), 1}, {x, 2},           {y, 2},
      {fn("sin", x), 3},       {fn("exp", x), 4},  {pw(I(2), x), 4}, {fn("erf", x), 5},
      {root(fn("log", x)), 0},
  };
  for (const auto& c : ranks) EXPECT_EQ(liate_rank(c.e, x, pool), c.rank) << display_plain(pool, c.e);

  const auto xe = by_parts_candidates(pool.mul({x, fn("exp", x)}), x, pool);
  // Each dependent factor is offered as u once, lowest rank first: x has 2, exp x has 4.
  ASSERT_EQ(xe.size(), 2u);
  EXPECT_EQ(xe[0].u, x);
  EXPECT_EQ(xe[1].u, fn("exp", x));
  const auto one = by_parts_candidates(pool.mul({I(3), fn("log", x)}), x, pool);
  ASSERT_EQ(one.size(), 1u);
  // The constant 3 does not count as a second factor, so log x has no partner and dv is 1.
  EXPECT_TRUE(one[0].whole_integrand);
  EXPECT_EQ(one[0].rank, 0);
  EXPECT_EQ(one[0].dv, I(1));
}

// --- integration by parts ---------------------------------------------------------------

TEST_F(ByParts, AnswersVerify) {
  const ExprId L = fn("log", x);
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"log x", L},
      {"x^2 log x", pool.mul({pw(x, I(2)), L})},
      {"log(x)^2", pw(L, I(2))},
      {"x log(x)^2 (two steps)", pool.mul({x, pw(L, I(2))})},
      {"x^2 exp x", pool.mul({pw(x, I(2)), fn("exp", x)})},
      {"sin(log x) (cyclic)", fn("sin", L)},
      {"cos(log x) (cyclic)", fn("cos", L)},
  };
  for (const auto& [what, f] : cases) {
    DerivationLog log{0, {}};
    auto F = int_by_parts(f, x, pool, log);
    ASSERT_TRUE(F.has_value()) << what;
    EXPECT_NE(check_antiderivative(*F, f, x, pool), VerificationStatus::NotVerified)
        << what << " gave " << display_plain(pool, *F);
    // The log is new for each case, and even an integral that needs several rounds of parts leaves
    // one step, with the full integrand as its starting point.
    ASSERT_EQ(log.steps.size(), 1u);
    EXPECT_EQ(std::string_view(log.steps[0].rule), "int_by_parts");
    EXPECT_EQ(log.steps[0].before, f);
    EXPECT_FALSE(by_parts_active());
  }
  DerivationLog log{0, {}};
  auto sl = int_by_parts(fn("sin", L), x, pool, log);
  ASSERT_TRUE(sl.has_value());
  // Two rounds lead back to the integral itself: J = x·sin(L) − x·cos(L) − J, hence the factor ½.
  // The difference below must simplify to 0, so an added constant would fail too.
  const ExprId expected =
      pool.mul({pool.rational_i32(1, 2), pool.add({pool.mul({x, fn("sin", L)}), neg(pool.mul({x, fn("cos", L)}))})});
  EXPECT_EQ(simplify(pool.add({*sl, neg(expected)}), pool).value, I(0)) << display_plain(pool, *sl);
}

TEST_F(ByParts, DeclinesAndGuards) {
  DerivationLog log{0, {}};
  EXPECT_FALSE(int_by_parts(x, x, pool, log).has_value());
  EXPECT_FALSE(int_by_parts(fn("sin", y), x, pool, log).has_value());
  // A decline leaves no trace in the log.
  EXPECT_TRUE(log.steps.empty());
  {
    // While a call is active on this thread, another declines at once.
    const ByPartsReentry outer;
    EXPECT_TRUE(by_parts_active());
    EXPECT_FALSE(int_by_parts(fn("log", x), x, pool, log).has_value());
    // The declined inner call must not lower the flag that the outer guard still holds.
    EXPECT_TRUE(by_parts_active());
  }
  EXPECT_FALSE(by_parts_active());
  // The same integrand now succeeds, so the decline above came from the guard alone.
  EXPECT_TRUE(int_by_parts(fn("log", x), x, pool, log).has_value());

  request_cancel();
  DerivationLog cancelled{0, {}};
  auto r = int_by_parts(fn("sin", fn("log", x)), x, pool, cancelled);
  // Cleared before the checks, so that a failing one cannot leave the request standing for later
  // tests. The integrand is one that AnswersVerify solves, so only the cancellation explains the
  // missing answer.
  clear_cancel();
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(by_parts_active());
}

// The driver reaches integration by parts last and simplifies its answer.
TEST_F(ByParts, DriverStage) {
  const ExprId f = fn("sin", fn("log", x));
  auto r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_FALSE(r.value().steps.empty());
  EXPECT_EQ(std::string_view(r.value().steps[0].rule), "int_by_parts");
  EXPECT_NE(antiderivative_verification(r.value().value, f, x, pool), VerificationStatus::NotVerified);
  // A decline of every stage stays the plain not-implemented decline.
  auto none = integrate(pool.mul({fn("exp", fn("exp", x)), fn("sin", x)}), x, pool);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code(), "E-INT-001");
  // The flag must be down after a failed run as well, or each later call on this thread would
  // decline.
  EXPECT_FALSE(by_parts_active());
}

}  // namespace
}  // namespace veltrane
