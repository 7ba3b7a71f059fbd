// The generator substitution t = g(x), its reduction of one kind, and the
// substitution entry that runs it after u^m = g. Every answer is checked by
// a central difference of the answer in f64 against the integrand, on points
// where the integrand is real.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/algebraic/generator_reduction.hpp"
#include "integrate/algebraic/generator_subst.hpp"
#include "integrate/algebraic/power_pullback.hpp"
#include "integrate/algebraic/rationalizing_subst.hpp"
#include "integrate/algebraic/substitution_subintegral.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/integrate_errors.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct GeneratorSubst : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.symbol("$gensubst_t$", Domain::Real, true);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }

  double at(ExprId e, ExprId var, double v) {
    const std::optional<double> y = eval_f64_at(e, var, v, pool);
    return y ? *y : std::nan("");
  }

  void expect_antiderivative(ExprId F, ExprId integrand, const std::vector<double>& points) {
    std::size_t used = 0;
    for (double v : points) {
      const double h = 1e-5;
      const double a = at(F, x, v + h);
      const double b = at(F, x, v - h);
      const double y = at(integrand, x, v);
      if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(y)) continue;
      ++used;
      EXPECT_NEAR((a - b) / (2 * h), y, 1e-5 * (std::fabs(y) + 1)) << "at " << v << " F = " << display_plain(pool, F);
    }
    EXPECT_GE(used, points.size()) << display_plain(pool, F);
  }
};

// One row per kind that reduces, with the value h(t) must take at one t.
TEST_F(GeneratorSubst, ReducesOneKind) {
  const ExprId s = f("sin", x);
  const ExprId c = f("cos", x);
  struct Case {
    ExprId W;
    GeneratorKind kind;
    double t_value;
    double h_value;
    const char* generator;
  };
  const Case cases[] = {
      // cos x cancels against g′ = cos x: h = √t.
      {mul({c, f("sqrt", s)}), GeneratorKind::Sin, 0.49, 0.7, "sin(x)"},
      // sin² left after dividing by −sin x becomes 1 − t²: h = −(1 − t²)·√t.
      {mul({pw(s, I(3)), f("sqrt", c)}), GeneratorKind::Cos, 0.25, -(1 - 0.0625) * 0.5, "cos(x)"},
      // exp(2x) merges into exp(x)²: h = √(1 + t²)/t.
      {f("sqrt", add({I(1), f("exp", mul({I(2), x}))})), GeneratorKind::Exp, 2.0, std::sqrt(5.0) / 2, "exp(x)"},
      // cosh x cancels: h = √t.
      {mul({f("cosh", x), f("sqrt", f("sinh", x))}), GeneratorKind::Sinh, 0.36, 0.6, "sinh(x)"},
      // sinh x cancels against g′ = sinh x: h = √t.
      {mul({f("sinh", x), f("sqrt", f("cosh", x))}), GeneratorKind::Cosh, 2.25, 1.5, "cosh(x)"},
      // g = 1/cos x, g′ = sin x·cos⁻²x: h = √t.
      {mul({s, pw(c, I(-2)), f("sqrt", pw(c, I(-1)))}), GeneratorKind::InvCos, 0.49, 0.7, "cos(x)^-1"},
  };
  for (const Case& k : cases) {
    GeneratorReductionResult r = reduce_generator(simp(k.W), k.W, x, x, BigRat(1), k.kind, t, pool);
    const auto* G = std::get_if<GeneratorReduction>(&r);
    ASSERT_NE(G, nullptr) << display_plain(pool, k.W);
    EXPECT_TRUE(is_free_of(pool, G->reduced, x));
    EXPECT_NEAR(at(G->reduced, t, k.t_value), k.h_value, 1e-12) << display_plain(pool, G->reduced);
    EXPECT_EQ(display_plain(pool, G->generator), k.generator);
    EXPECT_FALSE(G->ratio_factor.has_value());
    EXPECT_FALSE(G->sign_base.has_value());
  }
}

TEST_F(GeneratorSubst, DeclinesAKind) {
  const ExprId s = f("sin", x);
  const ExprId c = f("cos", x);
  struct Case {
    ExprId W;
    GeneratorKind kind;
  };
  const Case cases[] = {
      {f("sqrt", s), GeneratorKind::Sin},                                   // cos⁻¹ left: an odd companion power
      {mul({f("sin", mul({I(2), x})), f("sqrt", c)}), GeneratorKind::Cos},  // sin 2x cannot be eliminated
      {mul({c, f("sqrt", s)}), GeneratorKind::Tan},  // t = tan x leaves a power of cos x that is not even
      {f("sqrt", add({I(1), f("exp", mul({Q(1, 2), x}))})), GeneratorKind::Exp},       // exp(x/2) stays
      {mul({c, add({f("sqrt", s), f("sqrt", add({s, I(2)}))})}), GeneratorKind::Sin},  // two radicands
  };
  for (const Case& k : cases) {
    GeneratorReductionResult r = reduce_generator(simp(k.W), k.W, x, x, BigRat(1), k.kind, t, pool);
    EXPECT_TRUE(std::holds_alternative<GeneratorDeclined>(r)) << display_plain(pool, k.W);
  }
}

TEST_F(GeneratorSubst, ExpPowersMergeIntoTheGenerator) {
  const ExprId ex = f("exp", x);
  const ExprId merged = rewrite_exp_powers(f("exp", add({mul({I(2), x}), I(3)})), x, x, BigRat(1), BigRat(0), pool);
  EXPECT_EQ(merged, mul({f("exp", I(3)), pool.pow(ex, I(2))}));
  const ExprId half = f("exp", mul({Q(1, 2), x}));
  EXPECT_EQ(rewrite_exp_powers(half, x, x, BigRat(1), BigRat(0), pool), half);
  // exp(R) itself stays as it is.
  EXPECT_EQ(rewrite_exp_powers(ex, x, x, BigRat(1), BigRat(0), pool), ex);
}

// √(t²·(1 − t)) = |t|·√(1 − t): the reduction uses t·√(1 − t) and keeps the
// sign in sign_base = t; the route then accepts the sign-corrected candidate,
// right on both sides of sin x = 0.
TEST_F(GeneratorSubst, SquareRootNormalFormKeepsTheSign) {
  const ExprId s = f("sin", x);
  const ExprId e = mul({f("cos", x), f("sqrt", add({pw(s, I(2)), mul({I(-1), pw(s, I(3))})}))});
  GeneratorReductionResult r = reduce_generator(simp(e), e, x, x, BigRat(1), GeneratorKind::Sin, t, pool);
  const auto* G = std::get_if<GeneratorReduction>(&r);
  ASSERT_NE(G, nullptr);
  ASSERT_TRUE(G->sign_base.has_value());
  ASSERT_TRUE(G->ratio_factor.has_value());
  EXPECT_NEAR(at(*G->sign_base, t, 0.3), 0.3, 1e-12);
  EXPECT_NEAR(at(*G->sign_base, t, -0.3), -0.3, 1e-12);
  EXPECT_NEAR(at(G->reduced, t, -0.5), -0.5 * std::sqrt(1.5), 1e-12);

  RouteResult route = generator_substitution(e, x, pool);
  ASSERT_TRUE(std::holds_alternative<DerivationLog>(route));
  expect_antiderivative(std::get<DerivationLog>(route).value, e, {-2.5, -1.0, -0.3, 0.4, 1.0, 2.8});
}

TEST_F(GeneratorSubst, AnswersAndDifferentiatesBack) {
  struct Case {
    ExprId integrand;
    std::vector<double> points;
  };
  const Case cases[] = {
      {f("sqrt", add({I(1), f("exp", x)})), {-2.0, 0.0, 1.5}},
      {mul({f("cos", x), f("sqrt", f("sin", x))}), {0.3, 1.0, 2.5}},
      {mul({f("cosh", x), f("sqrt", f("sinh", x))}), {0.4, 1.1, 2.0}},
      {mul({f("exp", x), f("sqrt", add({I(4), mul({I(-1), f("exp", mul({I(2), x}))})}))}), {-1.5, 0.0, 0.5}},
  };
  const std::uint8_t before = rootsum_policy();
  for (const Case& c : cases) {
    RouteResult r = generator_substitution(c.integrand, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r)) << display_plain(pool, c.integrand);
    const DerivationLog& log = std::get<DerivationLog>(r);
    ASSERT_EQ(log.steps.size(), 1u);
    EXPECT_STREQ(log.steps[0].rule, "generator_substitution");
    EXPECT_EQ(log.steps[0].before, c.integrand);
    expect_antiderivative(log.value, c.integrand, c.points);
  }
  EXPECT_EQ(rootsum_policy(), before);
}

// Answers whose derivative simplifies to the integrand exactly (its square
// roots written as powers), with no power of a power left in the answer:
// these are the answers the gate can prove without its enclosure stage.
TEST_F(GeneratorSubst, AnswersDifferentiateBackExactly) {
  struct Case {
    const char* outer;  // the factor g′
    const char* inner;  // the generator under the square root
  };
  const Case cases[] = {{"cos", "sin"}, {"cosh", "sinh"}};
  for (const Case& c : cases) {
    const ExprId integrand = mul({f(c.outer, x), f("sqrt", f(c.inner, x))});
    RouteResult r = generator_substitution(integrand, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r)) << display_plain(pool, integrand);
    const ExprId F = std::get<DerivationLog>(r).value;
    const std::optional<ExprId> d = diff_value(F, x, pool);
    ASSERT_TRUE(d.has_value());
    const ExprId as_power = mul({f(c.outer, x), pw(f(c.inner, x), Q(1, 2))});
    EXPECT_EQ(simp(add({simp(*d), mul({I(-1), as_power})})), I(0)) << display_plain(pool, F);
    bool nested = false;
    std::function<void(ExprId)> visit = [&](ExprId e) {
      if (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
        nested = nested || std::holds_alternative<node::Pow>(pool.get(p->base));
      }
      for (ExprId child : operands(pool, e)) visit(child);
    };
    visit(F);
    EXPECT_FALSE(nested) << display_plain(pool, F);
  }
}

TEST_F(GeneratorSubst, DeclinesWithoutAUsableGenerator) {
  const ExprId cases[] = {
      f("sqrt", add({pw(x, I(2)), I(1)})),        // polynomial radicand
      f("sqrt", f("log", x)),                     // no sin, cos, sinh, cosh or exp
      f("sqrt", f("sin", pw(x, I(2)))),           // argument of degree 2
      mul({f("cos", x), f("exp", f("sin", x))}),  // no radical
  };
  for (ExprId e : cases) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(generator_substitution(e, x, pool))) << display_plain(pool, e);
  }
  // The route's own symbol as the variable.
  EXPECT_TRUE(std::holds_alternative<RouteDeclined>(generator_substitution(f("sqrt", f("sin", t)), t, pool)));
}

// cos x·√(sin³x + 1) reduces to √(t³ + 1), which has no elementary
// antiderivative: that is reported about t, never about f.
TEST_F(GeneratorSubst, AFailureInTIsNotImplemented) {
  const ExprId s = f("sin", x);
  // √(t⁵ + 1) has genus two: the reduced integral declines.
  const ExprId e = mul({f("cos", x), f("sqrt", add({pw(s, I(5)), I(1)}))});
  RouteResult r = generator_substitution(e, x, pool);
  ASSERT_TRUE(std::holds_alternative<IntegrateError>(r));
  const IntegrateError& err = std::get<IntegrateError>(r);
  EXPECT_EQ(err.kind, IntegrateError::Kind::NotImplemented);
  EXPECT_EQ(err.text.rfind("generator substitution t = g(x) reduced the integrand, but the reduced integral", 0), 0u)
      << err.text;
}

// The entry: u^m = g first; without a found result the rationalizing
// substitution's error goes before the generator substitution's.
TEST_F(GeneratorSubst, EntryOrdersTheTwoMethods) {
  RouteResult tan_root = algebraic_substitution(f("sqrt", f("tan", x)), x, pool);
  ASSERT_TRUE(std::holds_alternative<DerivationLog>(tan_root));
  EXPECT_STREQ(std::get<DerivationLog>(tan_root).steps[0].rule, "rationalizing_substitution");

  RouteResult sin_root = algebraic_substitution(mul({f("cos", x), f("sqrt", f("sin", x))}), x, pool);
  ASSERT_TRUE(std::holds_alternative<DerivationLog>(sin_root));
  EXPECT_STREQ(std::get<DerivationLog>(sin_root).steps[0].rule, "generator_substitution");

  RouteResult both_fail = algebraic_substitution(pw(f("tan", x), Q(1, 12)), x, pool);
  ASSERT_TRUE(std::holds_alternative<IntegrateError>(both_fail));
  EXPECT_EQ(std::get<IntegrateError>(both_fail).text.rfind("rationalizing substitution u^12 = tan(x)", 0), 0u);
}

// The attempts: one sub-integration per kind that reduces (declined kinds
// are not counted), at most eight, and none after an accepted candidate
// that is finite wherever f is.
TEST_F(GeneratorSubst, AttemptsCountOnlyReducedKinds) {
  const ExprId s = f("sin", x);
  const ExprId refusal = mul({s, f("cos", x), f("sqrt", add({pw(s, I(10)), I(2)}))});
  std::size_t reducing = 0;
  const ExprId W = simp(split_tangents(refusal, x, pool));
  for (std::uint8_t k = 0; k <= 12; ++k) {
    const GeneratorReductionResult r =
        reduce_generator(W, refusal, x, x, BigRat(1), static_cast<GeneratorKind>(k), t, pool);
    reducing += std::holds_alternative<GeneratorReduction>(r) ? 1 : 0;
  }
  ASSERT_GE(reducing, 2u);
  ASSERT_LT(reducing, 13u);
  // Counts the route's own sub-integrations, not those nested in them.
  std::size_t calls = 0;
  int depth = 0;
  const auto counting = [&](ExprId e, ExprId v, ExprPool& p) {
    calls += depth == 0 ? 1 : 0;
    ++depth;
    IntegrateResult r = integrate(e, v, p);
    --depth;
    return r;
  };
  {
    const SubstitutedIntegratorScope scope(counting);
    RouteResult r = generator_substitution(refusal, x, pool);
    ASSERT_TRUE(std::holds_alternative<IntegrateError>(r));
  }
  EXPECT_EQ(calls, std::min<std::size_t>(reducing, 8));

  // cos x·√(sin x): Tan, InvTan and Cos decline, Sin is accepted with a
  // candidate finite at every finite grid point of f; the search ends there.
  calls = 0;
  {
    const SubstitutedIntegratorScope scope(counting);
    RouteResult r = generator_substitution(mul({f("cos", x), f("sqrt", s)}), x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r));
  }
  EXPECT_EQ(calls, 1u);
}

// The policy byte is 2 inside the sub-integration of each substitution route
// (u^m = g, t = g(x), the power pullback) and comes back to the caller's
// value when the sub-integral throws.
TEST_F(GeneratorSubst, RootsumPolicyRestoredWhenTheSubIntegralThrows) {
  using Route = RouteResult (*)(ExprId, ExprId, ExprPool&);
  const std::pair<Route, ExprId> routes[] = {
      {rationalizing_substitution, f("sqrt", f("tan", x))},
      {generator_substitution, mul({f("cos", x), f("sqrt", f("sin", x))})},
      {alg_power_pullback, mul({pw(x, I(2)), pw(f("sqrt", add({pw(x, I(6)), I(1)})), I(-1))})},
  };
  for (std::uint8_t outer : {0, 1}) {
    const RootsumPolicyScope scope(outer);
    for (const auto& [route, integrand] : routes) {
      std::vector<std::uint8_t> seen;
      {
        const SubstitutedIntegratorScope throwing([&](ExprId, ExprId, ExprPool&) -> IntegrateResult {
          seen.push_back(rootsum_policy());
          throw std::runtime_error("sub-integral failed");
        });
        EXPECT_THROW((void)route(integrand, x, pool), std::runtime_error) << display_plain(pool, integrand);
      }
      EXPECT_EQ(seen, std::vector<std::uint8_t>{2}) << display_plain(pool, integrand);
      EXPECT_EQ(rootsum_policy(), outer);
    }
  }
}

// A budget stop inside a reduced integration is not turned into a refusal:
// the route's next poll reports it with the budget's text, and so does the
// driver.
TEST_F(GeneratorSubst, BudgetStopInsideASubIntegralIsReported) {
  const ExprId s = f("sin", x);
  const ExprId refusal = mul({s, f("cos", x), f("sqrt", add({pw(s, I(10)), I(2)}))});
  BudgetLimits limits;
  limits.wall_clock = std::chrono::milliseconds(5);
  const SubstitutedIntegratorScope slow([](ExprId e, ExprId v, ExprPool& p) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return integrate(e, v, p);
  });
  push_budget(limits);
  RouteResult r = generator_substitution(refusal, x, pool);
  pop_budget();
  push_budget(limits);
  IntegrateResult through = integrate(refusal, x, pool);
  pop_budget();
  ASSERT_TRUE(std::holds_alternative<IntegrateError>(r));
  EXPECT_TRUE(is_budget_text(std::get<IntegrateError>(r))) << std::get<IntegrateError>(r).text;
  ASSERT_FALSE(through.ok());
  EXPECT_TRUE(is_budget_text(through.error())) << through.error().text;
}

// The entry rule when one method fails: an error of u^m = g gives way to an
// answer of t = g(x), and a decline of u^m = g to the error of t = g(x).
TEST_F(GeneratorSubst, EntryRuleWithOneMethodFailing) {
  // tan(x)^(1/5)·(1 + tan² x): in u it is 5u⁵, whose integration is made to
  // fail here, and the ansatz has no denominator to work with: u^m = g
  // reports an error; t = tan x reduces to t^(1/5) and answers.
  const ExprId tn = f("tan", x);
  const ExprId e = mul({pw(tn, Q(1, 5)), add({I(1), pw(tn, I(2))})});
  const ExprId u = pool.symbol("$subst_u$", Domain::Real, true);
  {
    const SubstitutedIntegratorScope no_u([&](ExprId h, ExprId v, ExprPool& p) -> IntegrateResult {
      if (v == u) return err(IntegrateError::not_implemented("made to fail"));
      return integrate(h, v, p);
    });
    ASSERT_TRUE(std::holds_alternative<IntegrateError>(rationalizing_substitution(e, x, pool)));
    RouteResult r = algebraic_substitution(e, x, pool);
    ASSERT_TRUE(std::holds_alternative<DerivationLog>(r));
    EXPECT_STREQ(std::get<DerivationLog>(r).steps[0].rule, "generator_substitution");
    expect_antiderivative(std::get<DerivationLog>(r).value, e, {0.2, 0.6, 1.1});
  }
  // sin x·cos x·√(sin¹⁰x + 2): u^m = g declines (sin is not among its
  // radicands), t = g(x) refuses: the entry gives that refusal.
  const ExprId s = f("sin", x);
  const ExprId refusal = mul({s, f("cos", x), f("sqrt", add({pw(s, I(10)), I(2)}))});
  ASSERT_TRUE(std::holds_alternative<RouteDeclined>(rationalizing_substitution(refusal, x, pool)));
  RouteResult r = algebraic_substitution(refusal, x, pool);
  ASSERT_TRUE(std::holds_alternative<IntegrateError>(r));
  EXPECT_EQ(std::get<IntegrateError>(r).text.rfind("generator substitution t = g(x) reduced the integrand, but", 0),
            0u);
}

TEST_F(GeneratorSubst, DriverAnswersThroughTheRoute) {
  const ExprId e = f("sqrt", add({I(1), f("exp", x)}));
  IntegrateResult r = integrate(e, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  expect_antiderivative(r.value().value, e, {-1.0, 0.5, 2.0});
}

}  // namespace
}  // namespace veltrane
