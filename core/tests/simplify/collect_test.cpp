/*
 * Checks the rules that gather like terms of a sum, like factors of a product and exponentials.
 * Rules run alone on tables of rows, where nullopt means that the rule must leave the input as it
 * is, and then together through simplify. Many rows guard cases in which gathering would change
 * the meaning: zero to a negative power, infinity, and factors that do not commute. Removing a
 * division has to leave a side condition on the base, which is followed into the derivation log.
 * The last tests cover heavily shared graphs and compare simplified sums with their numeric value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../support/eval_f64.hpp"
#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

using Collect = RuleTest;

TEST_F(Collect, AddTerms) {
  // 0⁻¹ has no value, so a difference of two such terms must not become 0. Adding them to 2·0⁻¹ is
  // allowed, because the division by zero stays visible in the result.
  ExprId inv0 = pool.pow(n(0), n(-1));
  // Numeric factors are multiplied wherever they stand in a product: 2·x·3·y counts as 6·(x·y),
  // and one more x·y gives 7. A sum that already has one term per group returns nullopt, not an
  // equal rewrite, so the rule does not fire again on its own output.
  check_rows(rule::collect_add_terms{},
             {
                 {"2x + 3x", pool.add({pool.mul({n(2), x}), pool.mul({n(3), x})}), pool.mul({n(5), x})},
                 {"x + x", raw_add({x, x}), pool.mul({n(2), x})},
                 {"x - x", pool.add({x, pool.mul({n(-1), x})}), n(0)},
                 {"x/2 + x/2", raw_add({pool.mul({q(1, 2), x}), pool.mul({q(1, 2), x})}), x},
                 {"x/3 + 2x/3 + x", pool.add({pool.mul({q(1, 3), x}), pool.mul({q(2, 3), x}), x}), pool.mul({n(2), x})},
                 {"numbers join the constant term", pool.add({n(2), x, n(3)}), pool.add({n(5), x})},
                 {"numbers that cancel", pool.add({n(2), x, n(-2)}), x},
                 {"coefficients spread over a product", pool.add({raw_mul({n(2), x, n(3), y}), pool.mul({x, y})}),
                  pool.mul({n(7), pool.mul({x, y})})},
                 {"unfolded zero coefficient", pool.add({pool.mul({n(0), x}), y}), y},
                 {"nothing alike", pool.add({x, y}), std::nullopt},
                 {"2x + y: one term per group", pool.add({pool.mul({n(2), x}), y}), std::nullopt},
                 // Keys are ids: A·B and B·A are different products.
                 {"non-commuting products in two orders", pool.add({pool.mul({A, B}), pool.mul({B, A})}), std::nullopt},
                 {"cancelling zero to a negative power", pool.add({inv0, pool.mul({n(-1), inv0})}), std::nullopt},
                 {"cancelling product with zero to a negative power",
                  pool.add({pool.mul({x, inv0}), pool.mul({n(-1), x, inv0})}), std::nullopt},
                 {"zero to a negative power that does not cancel", raw_add({inv0, inv0}), pool.mul({n(2), inv0})},
                 {"one term", raw_add({x}), std::nullopt},
             });
}

TEST_F(Collect, MulFactors) {
  // Exponents of an equal base are added: x·y·x² gives x³·y from 1 + 2. Non-commuting factors
  // combine only with direct neighbours, so A·A·B collects and A·B·A does not. 0⁻¹·0² is left
  // alone because adding the exponents would give plain 0, and a factor 0⁻¹ also stops the
  // collection of the x factors beside it.
  check_rows(
      rule::collect_mul_factors{},
      {
          {"x·x", raw_mul({x, x}), pool.pow(x, n(2))},
          {"x·x⁻¹", pool.mul({x, pool.pow(x, n(-1))}), n(1)},
          {"x·y·x²", pool.mul({x, y, pool.pow(x, n(2))}), pool.mul({pool.pow(x, n(3)), y})},
          {"x·x⁻¹·y", pool.mul({x, pool.pow(x, n(-1)), y}), y},
          {"x⁰·y", pool.mul({pool.pow(x, n(0)), y}), y},
          {"2·2", raw_mul({n(2), n(2)}), pool.pow(n(2), n(2))},
          {"x²·x^(1/2): the root is its own base", pool.mul({pool.pow(x, n(2)), pool.pow(x, q(1, 2))}), std::nullopt},
          {"0⁻¹·0²", pool.mul({pool.pow(n(0), n(-1)), pool.pow(n(0), n(2))}), std::nullopt},
          {"0⁻¹·x·x", pool.mul({pool.pow(n(0), n(-1)), x, x}), std::nullopt},
          {"nothing alike", pool.mul({x, y}), std::nullopt},
          {"A·A·B", pool.mul({A, A, B}), pool.mul({pool.pow(A, n(2)), B})},
          {"A·B·A: not neighbours", pool.mul({A, B, A}), std::nullopt},
          {"A·A⁻¹·B", pool.mul({A, pool.pow(A, n(-1)), B}), B},
          {"A⁰·B", pool.mul({pool.pow(A, n(0)), B}), B},
          {"x·A·x: a non-commuting factor keeps the order", pool.mul({x, A, x}), std::nullopt},
          {"A·A⁻¹", pool.mul({A, pool.pow(A, n(-1))}), n(1)},
      });
}

// ∞ is an ordinary symbol to the kernel, but ∞ − ∞, 0·∞ and ∞/∞ have no
// value: the collection rules (and mul_zero) leave infinity terms and
// factors as they are, wherever ∞ stands in them (x + ∞, sin(∞)), while the
// other terms still collect.
TEST_F(Collect, InfinityNeitherCancelsNorCombines) {
  const ExprId inf = pool.pos_infinity();
  const ExprId inv_inf = pool.pow(inf, n(-1));
  // Infinity inside a larger term: x + ∞ and sin(∞) have to be treated with the same care as a
  // bare ∞.
  const ExprId x_inf = pool.add({x, inf});
  const ExprId sin_inf = pool.func("sin", {inf});
  // Even ∞ + ∞ is not gathered into 2·∞. In the row with x + x both infinity terms stay separate,
  // while the two x still become 2·x.
  check_rows(rule::collect_add_terms{},
             {
                 {"∞ − ∞", pool.add({inf, pool.mul({n(-1), inf})}), std::nullopt},
                 {"∞ + ∞", raw_add({inf, inf}), std::nullopt},
                 {"0·∞ + y", pool.add({pool.mul({n(0), inf}), y}), std::nullopt},
                 {"x·∞ − x·∞", pool.add({pool.mul({x, inf}), pool.mul({n(-1), x, inf})}), std::nullopt},
                 {"∞ + x + x − ∞", raw_add({inf, x, x, pool.mul({n(-1), inf})}),
                  pool.add({inf, pool.mul({n(2), x}), pool.mul({n(-1), inf})})},
                 {"2(x + ∞) − 2(x + ∞)", pool.add({pool.mul({n(2), x_inf}), pool.mul({n(-2), x_inf})}), std::nullopt},
                 {"sin(∞) − sin(∞)", pool.add({sin_inf, pool.mul({n(-1), sin_inf})}), std::nullopt},
             });
  check_rows(rule::collect_mul_factors{},
             {
                 {"∞/∞", pool.mul({inf, inv_inf}), std::nullopt},
                 {"∞·∞", raw_mul({inf, inf}), std::nullopt},
                 {"∞²·∞⁻¹", pool.mul({pool.pow(inf, n(2)), inv_inf}), std::nullopt},
                 {"∞·x·x", raw_mul({inf, x, x}), pool.mul({inf, pool.pow(x, n(2))})},
                 {"A·∞·∞⁻¹", raw_mul({A, inf, inv_inf}), std::nullopt},
                 {"(x + ∞)/(x + ∞)", pool.mul({x_inf, pool.pow(x_inf, n(-1))}), std::nullopt},
             });
  // Zero absorbs a product only when no factor contains infinity, at whatever depth it stands.
  check_rows(rule::mul_zero{}, {
                                   {"0·∞", pool.mul({n(0), inf}), std::nullopt},
                                   {"0·x·∞²", pool.mul({n(0), x, pool.pow(inf, n(2))}), std::nullopt},
                                   {"0·x", pool.mul({n(0), x}), n(0)},
                                   {"0·(x + ∞)", pool.mul({n(0), x_inf}), std::nullopt},
                               });
  // b⁰ = 1 is refused as well when the base contains infinity.
  check_rows(rule::pow_zero{}, {{"∞⁰", pool.intern(node::Pow{inf, n(0)}), std::nullopt},
                                {"(x + ∞)⁰", pool.intern(node::Pow{x_inf, n(0)}), std::nullopt}});
  // The same inputs through the whole rule set, where another rule could still cancel them. Only
  // the values 0 and 1 are excluded, since those are what a cancellation would produce; the exact
  // form is left open.
  for (ExprId e :
       {pool.add({inf, pool.mul({n(-1), inf})}), pool.mul({n(0), inf}), pool.mul({inf, inv_inf}),
        pool.add({pool.mul({n(2), x_inf}), pool.mul({n(-2), x_inf})}), pool.mul({x_inf, pool.pow(x_inf, n(-1))})}) {
    EXPECT_NE(simplify(e, pool).value, n(0)) << show(e);
    EXPECT_NE(simplify(e, pool).value, n(1)) << show(e);
  }
}

// A product step that removes a division by a base records that the base is
// not zero, as pow_zero does for b⁰ = 1.
TEST_F(Collect, CancellingADivisionRecordsANonZeroBase) {
  struct Case {
    const char* label;
    ExprId input;
    std::vector<SideCondition> conditions;
  };
  const ExprId sum = pool.add({x, y});
  // A condition is due when a base loses its zero or negative power. x²·x⁻¹·y becomes x·y, which
  // has a value at x = 0 although the input has none, so x ≠ 0 is recorded. x⁻²·x becomes x⁻¹,
  // which still divides by x, and needs no condition.
  const Case cases[] = {
      {"x·x⁻¹", pool.mul({x, pool.pow(x, n(-1))}), {SideCondition::non_zero(x)}},
      {"x²·x⁻¹·y", pool.mul({pool.pow(x, n(2)), pool.pow(x, n(-1)), y}), {SideCondition::non_zero(x)}},
      {"x⁰·y", pool.mul({pool.pow(x, n(0)), y}), {SideCondition::non_zero(x)}},
      {"(x+y)·(x+y)⁻¹·z·z⁻¹",
       pool.mul({sum, pool.pow(sum, n(-1)), z, pool.pow(z, n(-1))}),
       {SideCondition::non_zero(sum), SideCondition::non_zero(z)}},
      {"A·A⁻¹·B", pool.mul({A, pool.pow(A, n(-1)), B}), {SideCondition::non_zero(A)}},
      // Nothing is lost: no condition.
      {"x·x", raw_mul({x, x}), {}},
      {"x⁻¹·x⁻¹", raw_mul({pool.pow(x, n(-1)), pool.pow(x, n(-1))}), {}},
      {"x⁻²·x", pool.mul({pool.pow(x, n(-2)), x}), {}},
  };
  for (const Case& c : cases) {
    std::optional<Rewrite> rw = rule::collect_mul_factors{}.apply(c.input, pool);
    ASSERT_TRUE(rw.has_value()) << c.label;
    // One application handles all bases in a single step, so the case with x + y and z carries
    // both conditions on that step.
    ASSERT_EQ(rw->steps.size(), 1u) << c.label;
    const std::vector<SideCondition>& got = rw->steps[0].side_conditions;
    // The order of the conditions does not matter. The sizes are compared first because this form
    // of is_permutation assumes that the second range is at least as long as the first.
    EXPECT_TRUE(got.size() == c.conditions.size() && std::is_permutation(got.begin(), got.end(), c.conditions.begin()))
        << c.label;
  }
  // Through the default rules the condition reaches the derivation log.
  DerivationLog r = simplify(pool.mul({x, pool.pow(x, n(-1))}), pool);
  EXPECT_EQ(r.value, n(1));
  bool recorded = false;
  for (const DerivationStep& s : r.steps) {
    // Steps of other rules may surround the one looked for, so the whole log is scanned and a
    // match is kept once found.
    for (const SideCondition& c : s.side_conditions) recorded = recorded || c == SideCondition::non_zero(x);
  }
  EXPECT_TRUE(recorded);
}

TEST_F(Collect, ExpPowAndCollectExp) {
  ExprId ex = pool.func("exp", {x});
  ExprId ea = pool.func("exp", {a});
  ExprId eb = pool.func("exp", {b});
  // The rule needs an integer exponent and a single argument: exp(x)³ becomes exp(3·x), while the
  // powers 1/2 and y stay.
  check_rows(rule::exp_pow{}, {
                                  {"exp(x)³", pool.pow(ex, n(3)), pool.func("exp", {pool.mul({n(3), x})})},
                                  {"exp(x)⁻¹", pool.pow(ex, n(-1)), pool.func("exp", {pool.mul({n(-1), x})})},
                                  {"exp(x)^(1/2)", pool.pow(ex, q(1, 2)), std::nullopt},
                                  {"exp(x)^y", pool.pow(ex, y), std::nullopt},
                                  {"exp of two arguments", pool.pow(pool.func("exp", {x, y}), n(2)), std::nullopt},
                                  {"sin(x)²", pool.pow(pool.func("sin", {x}), n(2)), std::nullopt},
                              });
  // exp(A)·exp(B) = exp(A + B) holds when A and B commute, so arguments that may not commute are
  // left alone. A lone exponential has nothing to merge with.
  check_rows(rule::collect_exp{},
             {
                 {"exp(a)·exp(b)·c", pool.mul({ea, eb, z}), pool.mul({z, pool.func("exp", {pool.add({a, b})})})},
                 {"exp(a)·exp(b)", pool.mul({ea, eb}), pool.func("exp", {pool.add({a, b})})},
                 {"one exponential", pool.mul({ea, z}), std::nullopt},
                 {"exp(A)·exp(B): A and B need not commute", pool.mul({pool.func("exp", {A}), pool.func("exp", {B})}),
                  std::nullopt},
             });
}

TEST_F(Collect, ThroughTheDefaultRules) {
  // x·x + 2·x² + y·x − x·y: the factors are collected below, the terms above.
  ExprId e = pool.add({raw_mul({x, x}), pool.mul({n(2), pool.pow(x, n(2))}), raw_mul({y, x}), pool.mul({n(-1), x, y})});
  // x·x becomes x², which gives 1 + 2 = 3 of them. y·x and x·y have to reach the same order, hence
  // the same id, before they can cancel.
  EXPECT_EQ(simplify(e, pool).value, pool.mul({n(3), pool.pow(x, n(2))}));
}

TEST_F(Collect, SharedGraphsCollapseLevelByLevel) {
  // 2^30 paths through 31 distinct nodes each: without collection the
  // flattened lists would have 2^30 entries.
  ExprId s = pool.add({x, y});
  ExprId p = s;
  // The same child is used twice, so each round adds one node and doubles the number of paths:
  // after k rounds p stands for s^(2^k).
  for (int k = 0; k < 30; ++k) p = pool.intern(node::Mul{{p, p}});
  EXPECT_EQ(simplify(p, pool).value, pool.pow(s, n(1 << 30)));

  ExprId m = pool.mul({x, y});
  ExprId t = m;
  for (int k = 0; k < 30; ++k) t = pool.intern(node::Add{{t, t}});
  // The sum doubles in the same way, so the coefficient of x·y is 2³⁰ = 1073741824, which still
  // fits a 32-bit int.
  EXPECT_EQ(simplify(t, pool).value, pool.mul({n(1 << 30), m}));
}

TEST_F(Collect, AgreesWithEvaluationOnRandomSums) {
  // Random sums of c·monomial terms with repeats, checked at a point.
  std::mt19937 rng(7);
  const std::vector<ExprId> atoms{x, y, z, pool.func("sin", {x})};
  for (int round = 0; round < 50; ++round) {
    std::vector<ExprId> terms;
    // Two to nine terms. Each has a coefficient with numerator −3 to 3, zero included, over 1 to
    // 3, and one to three powers of the four atoms, so equal monomials can meet.
    const int count = 2 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
      std::vector<ExprId> factors{
          pool.rational_i64(static_cast<long>(rng() % 7) - 3, 1 + static_cast<long>(rng() % 3))};
      const int width = 1 + static_cast<int>(rng() % 3);
      for (int j = 0; j < width; ++j) {
        // Exponents run from −2 to 2, so zero powers and cancelling divisions occur too.
        factors.push_back(pool.pow(atoms[rng() % atoms.size()], n(static_cast<long>(rng() % 5) - 2)));
      }
      terms.push_back(pool.mul(std::move(factors)));
    }
    ExprId e = pool.add(std::move(terms));
    ExprId r = simplify(e, pool).value;
    // No atom is zero at this point, sin(0.7) included, so negative powers have a value and a
    // cancelled division does not change the result.
    const testing_support::Env env{{x, 0.7}, {y, -1.3}, {z, 2.1}};
    const double want = testing_support::eval_f64(pool, e, env);
    // The tolerance is absolute near zero and relative for large values: 1e-9 when want is 0,
    // about 1e-6 when it is 1000. Rewriting changes the order of the floating-point operations, so
    // exact equality cannot be expected.
    EXPECT_NEAR(testing_support::eval_f64(pool, r, env), want, 1e-9 * (1 + std::abs(want))) << show(e);
  }
}

}  // namespace
}  // namespace veltrane
