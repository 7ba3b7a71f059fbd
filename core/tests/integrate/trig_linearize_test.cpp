/*
 * Checks the rule that integrates products of sines and cosines, and the squares 1/cos², 1/sin²
 * and tan², of an angle linear in x. Each test builds an integrand in the fixture's pool, hands it
 * to int_trig_linearize with a derivation log, and judges the answer by id against an expression
 * built by hand or by differentiating it back. An accepted integrand adds one step to the log, a
 * declined one gives an empty result. RuleCheckDeferral works through its lifetime alone, so where
 * a scope object opens and closes decides which one counts a candidate.
 */
#include "integrate/trig_linearize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_rules.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// The pool must stay declared above x, whose initialiser uses it. Structurally equal nodes get one
// id, so EXPECT_EQ on two ids compares whole expressions.
struct TrigLinearize : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId sin(ExprId e) { return pool.func("sin", {e}); }
  ExprId cos(ExprId e) { return pool.func("cos", {e}); }
  ExprId lin(std::int32_t k, std::int32_t c) {
    return c == 0 ? pool.mul({I(k), x}) : pool.add({pool.mul({I(k), x}), I(c)});
  }
  // Anything but a sum counts as one term.
  std::size_t terms_of(ExprId e) {
    const auto* s = std::get_if<node::Add>(&pool.get(e));
    return s == nullptr ? 1 : s->args.size();
  }
};

// Products of two to eight sines and cosines become sums whose derivative
// is the product; the step names the rewrite.
TEST_F(TrigLinearize, ProductsIntegrateTermwise) {
  struct Case {
    const char* what;
    ExprId f;
    std::size_t terms;  // of the unsimplified sum
  };
  // The count is 2^n for n sine and cosine factors, powers written out: 2·cos³x has three, so 8
  // terms, and 3·sin⁴x·cos⁴(2x) has eight, so 256. The constant factor adds none, and like terms
  // are not merged.
  const std::vector<Case> cases = {
      {"sin x cos x", pool.mul({sin(x), cos(x)}), 4},
      {"sin^2 x", pw(sin(x), I(2)), 4},
      {"sin(3x) cos(5x+1)", pool.mul({sin(lin(3, 0)), cos(lin(5, 1))}), 4},
      {"2 cos^3 x", pool.mul({I(2), pw(cos(x), I(3))}), 8},
      {"sin^8 x", pw(sin(x), I(8)), 256},
      {"3 sin^4 x cos^4(2x)", pool.mul({I(3), pw(sin(x), I(4)), pw(cos(lin(2, 0)), I(4))}), 256},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    auto F = int_trig_linearize(c.f, x, pool, log);
    ASSERT_TRUE(F) << c.what;
    EXPECT_EQ(terms_of(*F), c.terms) << c.what;
    EXPECT_NE(check_antiderivative(*F, c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << " gave " << display_plain(pool, *F);
    ASSERT_EQ(log.steps.size(), 1u) << c.what;
    EXPECT_STREQ(log.steps[0].rule, "int_trig_linearize");
    EXPECT_EQ(log.steps[0].before, c.f);
    EXPECT_EQ(log.steps[0].after, *F);
  }
}

// A constant angle (here 0, from sin² x) is integrated as a constant.
TEST_F(TrigLinearize, ConstantAngleTermsCarryTheVariable) {
  std::vector<ExprId> slopes;
  // The third field picks the function, false for cosine and true for sine. Angle 0 has slope 0,
  // which cannot be divided by, so 3·cos(0) gains the factor x and no slope is recorded.
  const ExprId F = trig_term_antiderivative({I(3), I(0), false}, x, pool, slopes);
  EXPECT_EQ(F, pool.mul({I(3), cos(I(0)), x}));
  EXPECT_TRUE(slopes.empty());
  // ∫ 3·sin(2x) dx = -3/2·cos(2x), left as the product -1·3·2^-1·cos(2x). The divisor 2 is added
  // to slopes, which the first call left empty.
  const ExprId G = trig_term_antiderivative({I(3), lin(2, 0), true}, x, pool, slopes);
  EXPECT_EQ(G, pool.mul({I(-1), I(3), pw(I(2), I(-1)), cos(lin(2, 0))}));
  EXPECT_EQ(slopes, std::vector<ExprId>{I(2)});
}

// One log serves all three calls, so it ends with three steps. These squares are recorded under a
// rule name of their own, though the entry point is the same.
TEST_F(TrigLinearize, ReciprocalSquares) {
  DerivationLog log{0, {}};
  const ExprId L = lin(2, 1);
  auto F = int_trig_linearize(pw(cos(L), I(-2)), x, pool, log);
  ASSERT_TRUE(F);
  EXPECT_EQ(*F, pool.mul({pw(I(2), I(-1)), pool.func("tan", {L})}));
  auto G = int_trig_linearize(pw(pool.func("tan", {x}), I(2)), x, pool, log);
  ASSERT_TRUE(G);
  // tan²x = 1/cos²x - 1 gives tan x - x. The slope 1 still shows as 1^-1 because the candidate is
  // not simplified.
  EXPECT_EQ(*G, pool.add({pool.mul({pw(I(1), I(-1)), pool.func("tan", {x})}), pool.mul({I(-1), x})}));
  auto H = int_trig_linearize(pw(sin(x), I(-2)), x, pool, log);
  ASSERT_TRUE(H);
  EXPECT_NE(check_antiderivative(*H, pw(sin(x), I(-2)), x, pool), VerificationStatus::NotVerified);
  ASSERT_EQ(log.steps.size(), 3u);
  for (const auto& s : log.steps) EXPECT_STREQ(s.rule, "int_trig_reciprocal_sq");
}

// Inside a deferring scope both families take their candidate unchecked
// and count it; a suspending scope inside it (a nested integration) and no
// scope at all leave the check where the candidate is made. The candidates
// are the same either way.
TEST_F(TrigLinearize, DeferredChecksAreCountedByTheInnermostScope) {
  const ExprId product = pool.mul({pw(sin(x), I(3)), pw(cos(x), I(2))});
  const ExprId square = pw(cos(lin(2, 1)), I(-2));
  DerivationLog log{0, {}};
  // Both reference answers are made before a scope exists, so their checks run on the spot.
  const auto checked_product = int_trig_linearize(product, x, pool, log);
  const auto checked_square = int_trig_linearize(square, x, pool, log);
  ASSERT_TRUE(checked_product && checked_square);
  const RuleCheckDeferral deferring(true);
  {
    const RuleCheckDeferral suspended(false);
    EXPECT_EQ(int_trig_linearize(product, x, pool, log), checked_product);
    EXPECT_EQ(suspended.deferred(), 0u);
  }
  // The suspended scope was the innermost one, so its call must not reach the outer count either.
  EXPECT_EQ(deferring.deferred(), 0u);
  EXPECT_EQ(int_trig_linearize(product, x, pool, log), checked_product);
  EXPECT_EQ(int_trig_linearize(square, x, pool, log), checked_square);
  EXPECT_EQ(deferring.deferred(), 2u);
  // Nine factors are declined before there is a candidate, so the count stays at 2.
  EXPECT_FALSE(int_trig_linearize(pw(sin(x), I(9)), x, pool, log));
  EXPECT_EQ(deferring.deferred(), 2u);
}

// Each case breaks one condition: a lone factor, a negative power other than -2, more than eight
// factors, an angle not linear in x, a factor that is not trigonometric, or a sum. A decline must
// also leave the log without a step.
TEST_F(TrigLinearize, OutsideTheFamiliesGivesNothing) {
  struct Case {
    const char* what;
    ExprId f;
  };
  const std::vector<Case> cases = {
      {"sin x alone", sin(x)},
      {"sin^-1 x", pw(sin(x), I(-1))},
      {"cos^-3 x", pw(cos(x), I(-3))},
      {"sin^5 cos^4 (nine factors)", pool.mul({pw(sin(x), I(5)), pw(cos(x), I(4))})},
      {"sin^9 x", pw(sin(x), I(9))},
      {"sin x cos(x^2)", pool.mul({sin(x), cos(pw(x, I(2)))})},
      {"x sin x cos x", pool.mul({x, sin(x), cos(x)})},
      {"sin x + cos x", pool.add({sin(x), cos(x)})},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    EXPECT_FALSE(int_trig_linearize(c.f, x, pool, log)) << c.what;
    EXPECT_TRUE(log.steps.empty()) << c.what;
  }
}

}  // namespace
}  // namespace veltrane
