/*
 * Tests exact square roots at three levels: the integer helper isqrt_u64, the rules sqrt_integer
 * and sqrt_of_even_power applied directly, and the default simplify. The integer rule goes through
 * check_rows, which compares only the result and the basic step. The even-power rule has its own
 * loop, because the side condition it records has to be checked along with the result.
 */
#include <gtest/gtest.h>

#include <random>

#include "rule_test_support.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

TEST(IntegerSquareRoot, FloorOfTheRoot) {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  constexpr std::uint64_t kRootMax = (std::uint64_t{1} << 32) - 1;
  // The last three rows sit at the edge of the word. kRootMax² is 2^64 - 2^33 + 1, which still
  // fits; one less must drop the root by one; and kMax still has the root kRootMax, because 2^32
  // squared is already 2^64.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> table{
      {0, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 2},
      {15, 3},
      {16, 4},
      {kRootMax * kRootMax, kRootMax},
      {kRootMax * kRootMax - 1, kRootMax - 1},
      {kMax, kRootMax},
  };
  for (auto [n, root] : table) EXPECT_EQ(isqrt_u64(n), root) << n;

  // r² ≤ n < (r + 1)², on random values of every size.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) {
    // The shift by 0 to 63 bits spreads the values over small and large numbers. Without it nearly
    // all draws would be close to the full word length. The fixed seed gives the same values on
    // each run.
    const std::uint64_t n = rng() >> (rng() % 64);
    const std::uint64_t r = isqrt_u64(n);
    // This bound comes first and ends the test on failure, because r * r would wrap around for a
    // larger r and make the next comparison meaningless.
    ASSERT_LE(r, kRootMax) << n;
    EXPECT_LE(r * r, n) << n;
    // For r = kRootMax the square of r + 1 is 2^64, which wraps to 0, so the upper bound cannot be
    // computed and is skipped.
    if (r < kRootMax) {
      EXPECT_GT((r + 1) * (r + 1), n) << n;
    }
  }
}

using Radicals = RuleTest;

TEST_F(Radicals, SqrtInteger) {
  auto sq = [&](ExprId v) { return pool.func("sqrt", {v}); };
  const BigInt two_64 = BigInt(1) << 64;
  const std::uint64_t r = (std::uint64_t{1} << 32) - 1;
  // The rule takes positive Integer squares below 2^64. Zero is declined, and so is 2^64, although
  // its root 2^32 is exact.
  check_rows(
      rule::sqrt_integer{},
      {
          {"sqrt(16)", sq(n(16)), n(4)},
          {"sqrt(1)", sq(n(1)), n(1)},
          {"the largest square below 2^64", sq(pool.intern(node::Integer{BigInt(static_cast<unsigned long>(r * r))})),
           pool.intern(node::Integer{BigInt(static_cast<unsigned long>(r))})},
          {"sqrt(15)", sq(n(15)), std::nullopt},
          {"sqrt(0)", sq(n(0)), std::nullopt},
          {"sqrt(-4)", sq(n(-4)), std::nullopt},
          {"sqrt(2^64 - 1)", sq(pool.intern(node::Integer{BigInt(two_64 - 1)})), std::nullopt},
          {"sqrt(2^64)", sq(pool.intern(node::Integer{two_64})), std::nullopt},
          {"sqrt(2^66), a square outside the word", sq(pool.intern(node::Integer{BigInt(1) << 66})), std::nullopt},
          {"sqrt of the Rational 16/1", sq(q(16, 1)), std::nullopt},
          {"sqrt of two arguments", pool.func("sqrt", {n(16), n(4)}), std::nullopt},
          {"another function", pool.func("cbrt", {n(8)}), std::nullopt},
      });
}

TEST_F(Radicals, SqrtOfEvenPower) {
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId w = pool.symbol("w", Domain::Complex);
  const ExprId k = pool.symbol("k", Domain::Integer);
  auto sq = [&](ExprId v) { return pool.func("sqrt", {v}); };
  auto half = [&](ExprId v) { return pool.pow(v, q(1, 2)); };
  // With times = 3 this gives sin(sin(sin(x))). The rows with 3 and 4 sines mark both sides of the
  // depth limit of the domain tests.
  auto nest_sin = [&](ExprId v, int times) {
    for (int i = 0; i < times; ++i) v = pool.func("sin", {v});
    return v;
  };
  // The base and domain fields are read only in rows that expect a result; in the declining rows
  // they are fillers.
  struct Case {
    const char* label;
    ExprId input;
    std::optional<ExprId> result;
    ExprId base;  // of the side condition
    Domain domain;
  };
  const ExprId x2 = pool.pow(x, n(2));
  const ExprId abs_w = pool.func("abs", {w});
  // The rows rest on √(u^(2k)) = u^k. An even k needs only a real u: x⁴ has k = 2 and gives x². An
  // odd k also needs u ≥ 0: p⁶ has k = 3 and gives p³, while for x = -2 the root of x² is 2 and
  // not x.
  const std::vector<Case> cases{
      {"√(x⁴), x real", sq(pool.pow(x, n(4))), x2, x, Domain::Real},
      {"√(p²), p positive", sq(pool.pow(p, n(2))), p, p, Domain::NonNegative},
      {"(p⁶)^(1/2)", half(pool.pow(p, n(6))), pool.pow(p, n(3)), p, Domain::NonNegative},
      {"√(p⁴): an even k asks for real first", sq(pool.pow(p, n(4))), pool.pow(p, n(2)), p, Domain::Real},
      {"√(k⁸), k integer", sq(pool.pow(k, n(8))), pool.pow(k, n(4)), k, Domain::Real},
      {"√((x²)²): x² is non-negative", sq(pool.pow(x2, n(2))), x2, x2, Domain::NonNegative},
      {"√(|w|²)", sq(pool.pow(abs_w, n(2))), abs_w, abs_w, Domain::NonNegative},
      {"√(exp(x)²)", sq(pool.pow(pool.func("exp", {x}), n(2))), pool.func("exp", {x}), pool.func("exp", {x}),
       Domain::NonNegative},
      {"√((p + x²)²)", sq(pool.pow(pool.add({p, x2}), n(2))), pool.add({p, x2}), pool.add({p, x2}),
       Domain::NonNegative},
      {"√((sin³ x)⁴): three levels below u are within reach", sq(pool.pow(nest_sin(x, 3), n(4))),
       pool.pow(nest_sin(x, 3), n(2)), nest_sin(x, 3), Domain::Real},
      {"√(x²): nothing shows x ≥ 0", sq(x2), std::nullopt, x, Domain::Real},
      {"√(w⁴), w complex", sq(pool.pow(w, n(4))), std::nullopt, w, Domain::Real},
      {"√((sin⁴ x)⁴): the tests run out of depth", sq(pool.pow(nest_sin(x, 4), n(4))), std::nullopt, x, Domain::Real},
      {"√(x^(1/2)⁴): x^(1/2) needs x ≥ 0", sq(pool.pow(half(x), n(4))), std::nullopt, x, Domain::Real},
      {"√(x⁻⁴)", sq(pool.pow(x, n(-4))), std::nullopt, x, Domain::Real},
      {"√(x³)", sq(pool.pow(x, n(3))), std::nullopt, x, Domain::Real},
      {"(x⁴)^(1/3)", pool.pow(pool.pow(x, n(4)), q(1, 3)), std::nullopt, x, Domain::Real},
      {"√(x⁴) with a Float exponent", sq(pool.pow(x, pool.float_(53, 4.0))), std::nullopt, x, Domain::Real},
      {"√(2.0²): a Float's sign is not read", sq(pool.pow(pool.float_(53, 2.0), n(2))), std::nullopt, x, Domain::Real},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " (" + show(c.input) + ")");
    auto rw = rule::sqrt_of_even_power{}.apply(c.input, pool);
    if (!c.result) {
      // The streamed message is evaluated only when the expectation fails, so rw is not
      // dereferenced while it is empty.
      EXPECT_FALSE(rw.has_value()) << show(rw->expr);
      continue;
    }
    ASSERT_TRUE(rw.has_value());
    EXPECT_EQ(rw->expr, *c.result) << show(rw->expr);
    ASSERT_EQ(rw->steps.size(), 1u);
    EXPECT_STREQ(rw->steps[0].rule, "sqrt_of_even_power");
    // Comparing the whole vector means that an extra condition fails the test just as a missing
    // one does.
    EXPECT_EQ(rw->steps[0].side_conditions, std::vector<SideCondition>{SideCondition::in_domain(c.base, c.domain)});
  }
}

TEST_F(Radicals, ThroughTheDefaultRules) {
  // √36 is taken; √(9·x⁴) is not a root of a power and stays.
  ExprId e = pool.func("sqrt", {pool.mul({n(9), pool.pow(x, n(4))})});
  ExprId root = pool.func("sqrt", {n(36)});
  EXPECT_EQ(simplify(pool.add({root, e}), pool).value, pool.add({n(6), e}));
  DerivationLog log = simplify(pool.func("sqrt", {pool.pow(x, n(4))}), pool);
  EXPECT_EQ(log.value, pool.pow(x, n(2)));
  ASSERT_EQ(log.steps.size(), 1u);
  // The condition recorded by the rule has to reach the log of the full simplifier unchanged.
  EXPECT_EQ(log.steps[0].side_conditions, std::vector<SideCondition>{SideCondition::in_domain(x, Domain::Real)});
}

}  // namespace
}  // namespace veltrane
