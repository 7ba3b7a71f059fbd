#include <gtest/gtest.h>

#include <random>

#include "../support/eval_f64.hpp"
#include "budget/budget.hpp"
#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class Expand : public RuleTest {
 protected:
  // x·(x + x·(x + …)) with `depth` operations, the innermost x + x.
  ExprId nested_chain(int depth) {
    ExprId e = x;
    for (int i = 0; i < depth; ++i) e = i % 2 == 0 ? pool.add({x, e}) : pool.mul({x, e});
    return e;
  }

  // A sum of `count` fresh symbols.
  ExprId wide_sum(int count, const char* prefix) {
    std::vector<ExprId> terms;
    for (int i = 0; i < count; ++i) terms.push_back(pool.symbol(prefix + std::to_string(i), Domain::Real));
    return pool.add(std::move(terms));
  }
};

TEST_F(Expand, DistributesTheFirstSumKeepingFactorPositions) {
  ExprId xy = pool.add({x, y});
  ExprId ab = pool.add({a, b});
  ExprId cd = pool.add({z, pool.integer(1)});
  ExprId bc = pool.add({B, C});
  check_rows(
      rule::expand_mul{},
      {
          {"2·(x + y)", pool.mul({n(2), xy}), pool.add({pool.mul({n(2), x}), pool.mul({n(2), y})})},
          {"(a + b)(z + 1): only the first sum", pool.mul({ab, cd}), pool.add({pool.mul({a, cd}), pool.mul({b, cd})})},
          {"A·(B + C)", pool.mul({A, bc}), pool.add({pool.mul({A, B}), pool.mul({A, C})})},
          {"(B + C)·A", pool.mul({bc, A}), pool.add({pool.mul({B, A}), pool.mul({C, A})})},
          {"A·(B + C)·A", pool.mul({A, bc, A}), pool.add({pool.mul({A, B, A}), pool.mul({A, C, A})})},
          {"a product of one sum", raw_mul({xy}), xy},
          {"no sum", pool.mul({x, y}), std::nullopt},
      });
}

TEST_F(Expand, PowersOfSums) {
  ExprId x1 = pool.add({x, n(1)});
  ExprId xx = pool.mul({x, x});
  ExprId x_1 = pool.mul({x, n(1)});
  ExprId one_one = pool.mul({n(1), n(1)});
  ExprId nc = pool.add({A, B});
  check_rows(
      rule::expand_pow{},
      {
          // Nothing is combined: x·1 and 1·x are the same product twice.
          {"(x + 1)²", pool.pow(x1, n(2)), pool.add({xx, x_1, x_1, one_one})},
          {"(A + B)²", pool.pow(nc, n(2)),
           pool.add({pool.mul({A, A}), pool.mul({A, B}), pool.mul({B, A}), pool.mul({B, B})})},
          {"(a + b)^-2", pool.pow(pool.add({a, b}), n(-2)), std::nullopt},
          {"(a + b)^(1/2)", pool.pow(pool.add({a, b}), q(1, 2)), std::nullopt},
          {"(a + b)^1", pool.pow(pool.add({a, b}), n(1)), std::nullopt},
          {"(a + b)^2^32", pool.pow(pool.add({a, b}), pool.integer_i64(std::int64_t{1} << 32)), std::nullopt},
          {"(a + b)^2^70", pool.pow(pool.add({a, b}), pool.intern(node::Integer{BigInt(1) << 70})), std::nullopt},
          {"x²", pool.pow(x, n(2)), std::nullopt},
      });
  // None of these leaves a record.
  ExpansionLimits limits;
  for (ExprId e : {pool.pow(pool.add({a, b}), n(-2)), pool.pow(pool.add({a, b}), n(1)), pool.pow(x, n(2)),
                   pool.pow(pool.add({x, n(1)}), n(2))}) {
    rule::expand_pow{}.apply_recording(e, pool, limits);
  }
  EXPECT_TRUE(limits.empty());

  // f^n products, exactly.
  auto products = [&](ExprId base, long e) -> std::size_t {
    auto rw = rule::expand_pow{}.apply_recording(pool.pow(base, n(e)), pool, limits);
    if (!rw) return 0;
    return std::get<node::Add>(pool.get(rw->expr)).args.size();
  };
  EXPECT_EQ(products(pool.add({a, b, z}), 4), 81u);
  EXPECT_EQ(products(pool.add({a, b}), 12), 4096u);
  EXPECT_TRUE(limits.empty());
}

TEST_F(Expand, OversizedExpansionsAreRecordedNotBuilt) {
  struct Case {
    const char* label;
    ExprId expr;
  };
  ExprId ab = pool.add({a, b});
  ExprId five = wide_sum(5, "v");
  ExprId s513 = wide_sum(513, "s");
  ExprId s512 = wide_sum(512, "t");
  std::vector<Case> cases{
      {"(a + b)^13: 8192 products", pool.pow(ab, n(13))},
      {"(v0 + … + v4)^6: 15625 products", pool.pow(five, n(6))},
      {"a square of 513 terms: 263169 products", pool.pow(s513, n(2))},
      {"(a + b)^(2^31): the count overflows", pool.pow(ab, pool.integer_i64(std::int64_t{1} << 31))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpansionLimits limits;
    EXPECT_FALSE(rule::expand_pow{}.apply(c.expr, pool).has_value());  // records nothing
    EXPECT_FALSE(rule::expand_pow{}.apply_recording(c.expr, pool, limits).has_value());
    EXPECT_FALSE(rule::expand_pow{}.apply_recording(c.expr, pool, limits).has_value());  // one record per expression
    std::vector<DerivationStep> steps = limits.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_STREQ(steps[0].rule, "expand_pow_limit_reached");
    EXPECT_EQ(steps[0].before, c.expr);
    EXPECT_EQ(steps[0].after, c.expr);
  }

  // A product whose sums would multiply out to more than 2^18 products is
  // left as it is; 512·512 is just within the limit.
  ExpansionLimits limits;
  ExprId over = pool.mul({s512, pool.add({x, y}), s512});
  EXPECT_FALSE(rule::expand_mul{}.apply_recording(over, pool, limits).has_value());
  EXPECT_TRUE(rule::expand_mul{}.apply_recording(pool.mul({s512, s512}), pool, limits).has_value());
  std::vector<DerivationStep> steps = limits.steps();
  ASSERT_EQ(limits.records().size(), 1u);
  EXPECT_EQ(limits.records()[0], (ExpansionLimitRecord{over, 1, 512u * 2u * 512u}));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].before, over);
}

TEST_F(Expand, RecordsOfARunBecomeItsSteps) {
  ExprId big = pool.pow(pool.add({a, b}), n(13));
  ExprId e = pool.add({big, pool.pow(pool.add({x, n(1)}), n(2))});
  DerivationLog log = simplify_expanded(e, pool);
  // (x + 1)² is multiplied out and collected; the 13th power stays.
  ExprId two_x = pool.mul({n(2), x});
  EXPECT_EQ(log.value, pool.add({big, n(1), two_x, pool.pow(x, n(2))}));
  ASSERT_FALSE(log.steps.empty());
  EXPECT_STREQ(log.steps.back().rule, "expand_pow_limit_reached");
  EXPECT_EQ(log.steps.back().before, big);
  // The default simplification does not expand and reports nothing.
  DerivationLog plain = simplify(e, pool);
  EXPECT_EQ(plain.value, e);
  EXPECT_TRUE(plain.steps.empty());
}

TEST_F(Expand, ExpandedFormsAgreeWithEvaluation) {
  std::mt19937 rng(11);
  const std::vector<ExprId> atoms{x, y, z, n(2), n(-3), q(1, 2)};
  const testing_support::Env env{{x, 0.9}, {y, -0.4}, {z, 1.7}};
  for (int round = 0; round < 30; ++round) {
    auto random_sum = [&] {
      std::vector<ExprId> terms;
      const int count = 2 + static_cast<int>(rng() % 3);
      for (int i = 0; i < count; ++i) {
        terms.push_back(pool.mul({atoms[rng() % atoms.size()], atoms[rng() % atoms.size()]}));
      }
      return pool.add(std::move(terms));
    };
    ExprId e = pool.mul({random_sum(), pool.pow(random_sum(), n(1 + static_cast<long>(rng() % 4))), random_sum()});
    ExprId r = simplify_expanded(e, pool).value;
    // Fully expanded: no term of the result holds a sum as a factor or as
    // the base of a power.
    const auto* sum = std::get_if<node::Add>(&pool.get(r));
    for (ExprId t : sum != nullptr ? std::vector<ExprId>(sum->args) : std::vector<ExprId>{r}) {
      for (ExprId f : std::holds_alternative<node::Mul>(pool.get(t))
                          ? std::vector<ExprId>(std::get<node::Mul>(pool.get(t)).args)
                          : std::vector<ExprId>{t}) {
        ExprId core = f;
        if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) core = p->base;
        EXPECT_NE(pool.kind(core), NodeKind::Add) << show(r);
      }
    }
    const double want = testing_support::eval_f64(pool, e, env);
    EXPECT_NEAR(testing_support::eval_f64(pool, r, env), want, 1e-9 * (1 + std::abs(want))) << show(e);
  }
}

TEST_F(Expand, TheCallsAllowanceOfProductsRefusesLikeAnyLimit) {
  ExpansionLimits limits;
  EXPECT_TRUE(limits.charge_products(MAX_EXPANSION_PRODUCTS_PER_CALL - 2));
  // The last two products of the allowance are still built.
  EXPECT_TRUE(rule::expand_mul{}.apply_recording(pool.mul({x, pool.add({a, b})}), pool, limits).has_value());
  ExprId product = pool.mul({y, pool.add({a, b})});
  ExprId power = pool.pow(pool.add({a, b}), n(2));
  EXPECT_FALSE(rule::expand_mul{}.apply_recording(product, pool, limits).has_value());
  EXPECT_FALSE(rule::expand_pow{}.apply_recording(power, pool, limits).has_value());
  EXPECT_EQ(limits.records(), (std::vector<ExpansionLimitRecord>{{product, 1, 2}, {power, 2, 2}}));
  EXPECT_FALSE(limits.charge_products(1));
}

TEST_F(Expand, NestedExpansionsSettleTheirProductsInTheSamePass) {
  // Each level multiplies the sum below by x: its products are collected
  // (x·x² = x³) before the level above multiplies them again, so one pass
  // reaches the expanded polynomial.
  ExprId e = nested_chain(400);
  SimplifyConfig one_pass;
  one_pass.expand = true;
  one_pass.max_passes = 1;
  RuleList rules = default_rules(one_pass);
  DerivationLog once = simplify_with_rules(e, pool, rules, one_pass);
  DerivationLog full = simplify_expanded(e, pool);
  EXPECT_EQ(once.value, full.value);
  const auto* sum = std::get_if<node::Add>(&pool.get(full.value));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->args.size(), 200u);  // x² … x²⁰⁰ and 2·x²⁰¹
  for (ExprId t : sum->args) EXPECT_NE(pool.kind(t), NodeKind::Add) << show(t);
}

TEST_F(Expand, ADeepChainOfExpansionsEndsOnTheCallsAllowance) {
  // d levels would multiply out to about d²/8 products, a new sum of up to
  // d/2 terms at every level. 2^12 levels make about 2.1·10^6 products, four
  // times the call's allowance (MAX_EXPANSION_PRODUCTS_PER_CALL), while no
  // single expansion reaches its own bound (MAX_EXPANSION_TERMS): only the
  // allowance can stop the chain. The call expands the inner levels, then
  // refuses and reports the rest as too large.
  ExprId e = nested_chain(1 << 12);
  for (auto run : {simplify_expanded, simplify_trig_normal_form}) {
    DerivationLog log = run(e, pool);
    EXPECT_NE(log.value, e);
    ASSERT_FALSE(log.steps.empty());
    EXPECT_STREQ(log.steps.back().rule, "expand_pow_limit_reached");
  }
}

TEST_F(Expand, RepeatedProductsLogTheSameStepsWithOrWithoutABudget) {
  // An expansion repeats its products ((x + y + 1)³ has 27 of them, 10
  // distinct), and each occurrence is settled and logged. Without a budget
  // frame a repeated product takes its first settling's result and steps;
  // under a frame every occurrence is settled anew. Both logs must agree
  // step by step, also where settling a product expands it again.
  ExprId xy1 = pool.add({x, y, n(1)});
  ExprId nested = pool.add({x, pool.mul({pool.add({y, n(1)}), pool.add({x, n(2)})})});
  struct Row {
    const char* what;
    ExprId expr;
    std::size_t min_collected;  // collect_mul_factors steps at least
  };
  for (const Row& row : std::vector<Row>{
           // 14 of the 27 products repeat x or y, 6 distinct ones.
           {"(x + y + 1)^3", pool.pow(xy1, n(3)), 14},
           {"(x + y + 1)^2 (x + y + 1)", pool.mul({pool.pow(xy1, n(2)), xy1}), 1},
           {"(x + (y + 1)(x + 2))^3", pool.pow(nested, n(3)), 1},
           {"(x + x^-1)^4", pool.pow(pool.add({x, pool.pow(x, n(-1))}), n(4)), 14},
       }) {
    SCOPED_TRACE(row.what);
    DerivationLog free_run = simplify_expanded(row.expr, pool);
    push_budget(BudgetLimits{std::nullopt, std::uint64_t{1} << 40, std::nullopt, std::nullopt});
    DerivationLog budgeted = simplify_expanded(row.expr, pool);
    pop_budget();
    EXPECT_EQ(free_run.value, budgeted.value);
    ASSERT_EQ(free_run.steps.size(), budgeted.steps.size());
    std::size_t collected = 0;
    for (std::size_t i = 0; i < free_run.steps.size(); ++i) {
      const DerivationStep& f = free_run.steps[i];
      const DerivationStep& b = budgeted.steps[i];
      EXPECT_STREQ(f.rule, b.rule) << "step " << i;
      EXPECT_EQ(f.before, b.before) << "step " << i;
      EXPECT_EQ(f.after, b.after) << "step " << i;
      EXPECT_EQ(f.side_conditions, b.side_conditions) << "step " << i;
      if (std::string_view(f.rule) == "collect_mul_factors") ++collected;
    }
    // Every repeated product is logged, not only its first occurrence.
    EXPECT_GE(collected, row.min_collected);
  }
}

// The reporting entry: the expanded form, or the stop that cut the run short
// (the plain entry returns the input then).
TEST_F(Expand, TheReportingEntryGivesTheStopOfACutShortRun) {
  const ExprId e = pool.mul({x, pool.add({x, n(1)})});
  Result<DerivationLog, BudgetExceeded> done = simplify_expanded_or_stop(e, pool);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->value, simplify_expanded(e, pool).value);
  EXPECT_NE(done->value, e);
  request_cancel();
  EXPECT_EQ(simplify_expanded(e, pool).value, e);
  Result<DerivationLog, BudgetExceeded> cancelled = simplify_expanded_or_stop(e, pool);
  clear_cancel();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), BudgetExceeded::cancelled());
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  Result<DerivationLog, BudgetExceeded> out_of_steps = simplify_expanded_or_stop(e, pool);
  pop_budget();
  ASSERT_FALSE(out_of_steps.ok());
  EXPECT_EQ(out_of_steps.error().kind, BudgetExceeded::Kind::Steps);
}

}  // namespace
}  // namespace veltrane
