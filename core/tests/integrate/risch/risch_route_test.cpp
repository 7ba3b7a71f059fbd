/*
 * Follows integrands through the Risch route: shape tests decide whether it applies, the
 * integrator and the radical substitution are called on their own, and the driver is run with its
 * other stages around them. Three ends are kept apart: an answer, a proof that no elementary
 * antiderivative exists, and a refusal that proves nothing. Answers are checked against the
 * integrand, not by their form, and rule names in the log tell which path produced them.
 * Expression ids belong to the fixture's pool, which is passed along with them.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/risch_route.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

// Members are initialised in the order of declaration, so pool must stay ahead of x, and x ahead
// of L and E. GoogleTest builds a new fixture for each test, so no expressions carry over.
class RischRoute : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId L = pool.func("log", {x});
  ExprId E = pool.func("exp", {x});
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  // Going through string_view compares the text of the rule names, not their pointers.
  static bool has_rule(const DerivationLog& log, std::string_view rule) {
    for (const auto& s : log.steps)
      if (rule == s.rule) return true;
    return false;
  }
};

// The pair holds whether the form is accepted, then the degree. A product adds degrees and a sum
// takes the largest, so (x + 1)·x³ gives 1 + 3 = 4. An x in the exponent adds nothing, and (x +
// 1)² is turned down although it is a polynomial.
TEST_F(RischRoute, DegreeInVar) {
  EXPECT_EQ(degree_in_var(pool.pow(I(2), x), x, pool), std::make_pair(true, 0u));
  EXPECT_EQ(degree_in_var(pool.mul({pool.add({x, I(1)}), pw(x, 3)}), x, pool), std::make_pair(true, 4u));
  EXPECT_FALSE(degree_in_var(pw(x, -1), x, pool).first);
  EXPECT_FALSE(degree_in_var(pw(pool.add({x, I(1)}), 2), x, pool).first);
}

TEST_F(RischRoute, Applicability) {
  struct Case {
    const char* what;
    ExprId e;
    bool exp_shape;
    bool applicable;
  };
  // In these rows exp(x), alone or times x and a constant, stays outside the route; a factor x + 1
  // or x², or the argument 2x, brings it in. The exponential shape is not the sole way in: log(x)²
  // and √(1 + exp(x)) are applicable without it.
  const std::vector<Case> cases = {
      {"exp(x)", E, false, false},
      {"x*exp(x)", pool.mul({x, E}), false, false},
      {"3*x*exp(x)", pool.mul({I(3), x, E}), false, false},
      {"(x+1)*exp(x)", pool.mul({pool.add({x, I(1)}), E}), true, true},
      {"x*exp(2x)", pool.mul({x, ex(pool.mul({I(2), x}))}), true, true},
      {"x^2*exp(x)", pool.mul({pw(x, 2), E}), true, true},
      {"exp(x)/x", pool.mul({pw(x, -1), E}), true, true},
      {"exp(x)*sqrt(x)", pool.mul({E, sq(x)}), true, true},
      {"exp(x^2)", ex(pw(x, 2)), true, true},
      {"exp(1/x)", ex(pw(x, -1)), true, true},
      {"log(x)", L, false, false},
      {"log(x)^2", pw(L, 2), false, true},
      {"1/(x*log(x))", pool.mul({pw(x, -1), pw(L, -1)}), false, false},
      {"exp(x)*log(x)", pool.mul({E, L}), false, true},
      {"sqrt(1+exp(x))", sq(pool.add({I(1), E})), false, true},
      {"sqrt(1+x)", sq(pool.add({I(1), x})), false, false},
      {"x/(1+x^2)", pool.mul({x, pw(pool.add({I(1), pw(x, 2)}), -1)}), false, false},
      {"(2*x)^3/(x+1)^2", pool.mul({pw(pool.mul({I(2), x}), 3), pw(pool.add({x, I(1)}), -2)}), false, false},
      {"(x*exp(x^2))^2", pw(pool.mul({x, ex(pw(x, 2))}), 2), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exp_shape_needs_risch(c.e, x, pool), c.exp_shape) << c.what;
    EXPECT_EQ(risch_applicable(c.e, x, pool), c.applicable) << c.what;
  }
  EXPECT_TRUE(find_unique_tower_radical(sq(pool.add({I(1), E})), x, pool));
  EXPECT_FALSE(find_unique_tower_radical(pool.add({sq(pool.add({I(1), E})), sq(L)}), x, pool));
}

TEST_F(RischRoute, Refusals) {
  auto none = risch_integrate(pw(x, 2), x, pool);
  ASSERT_FALSE(none.ok());
  // rfind from position 0 with the result 0 is a test for a prefix. x² has neither an exponential
  // nor a logarithm, so the generator list is empty.
  EXPECT_EQ(none.error().text.rfind("Risch: generators [] involve interactions not yet supported (", 0), 0u);

  // log(x)·eˣ is the exponential case's proof; with sin(x) beside them the
  // mixed tower is refused.
  auto proved = risch_integrate(pool.mul({E, L}), x, pool);
  ASSERT_FALSE(proved.ok());
  EXPECT_EQ(proved.error().kind, IntegrateError::Kind::NonElementary);
  auto both = risch_integrate(pool.mul({E, L, pool.func("sin", {x})}), x, pool);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().kind, IntegrateError::Kind::NotImplemented);
  EXPECT_NE(both.error().text.find("\"exp(x)\""), std::string::npos) << both.error().text;
  EXPECT_NE(both.error().text.find("\"log(x)\""), std::string::npos) << both.error().text;

  // One exponential only: the exponential case proves exp(x^2).
  auto exps = risch_integrate(ex(pw(x, 2)), x, pool);
  ASSERT_FALSE(exps.ok());
  EXPECT_EQ(exps.error().kind, IntegrateError::Kind::NonElementary);

  // A failing term refuses the whole sum.
  auto sum = risch_integrate(pool.add({pool.mul({E, L}), pw(L, 2)}), x, pool);
  ASSERT_FALSE(sum.ok());
  // log(x)² has an answer on its own, so the other term is what makes the sum fail.
  EXPECT_EQ(sum.error().text.rfind("Risch: generators [", 0), 0u);
}

// A sum with both kinds whose exponential case refuses is split: log(x)²
// by the logarithmic case, exp(x) by the rules. Under a step budget every
// outcome is an answer or a refusal, never a false proof.
TEST_F(RischRoute, TermSplit) {
  const ExprId f = pool.add({pw(L, 2), E});
  auto r = risch_integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_NE(antiderivative_verification(r.value().value, f, x, pool), VerificationStatus::NotVerified);
  EXPECT_TRUE(has_rule(r.value(), "risch_log_ibp"));
  // The budgets run 1, 6, … 116, so the work can be cut off at different depths. A failure must
  // come back as NotImplemented, since NonElementary would present running out of steps as a
  // proof.
  for (std::uint64_t steps = 1; steps <= 120; steps += 5) {
    BudgetLimits limits;
    limits.max_steps = steps;
    push_budget(limits);
    auto b = integrate(f, x, pool);
    pop_budget();
    if (!b.ok()) {
      EXPECT_EQ(b.error().kind, IntegrateError::Kind::NotImplemented) << steps;
    }
  }
}

TEST_F(RischRoute, RadicalOverExponential) {
  const ExprId w = pool.add({I(1), E});
  // With u = √(1 + eˣ), eˣ = u² − 1 and dx = 2u/(u² − 1) du, so the first integrand becomes the
  // rational function 2u²/(u² − 1). The last integrand adds a fractional rate, −1/2, and a
  // negative coefficient.
  for (ExprId f : {sq(w), pool.mul({E, sq(w)}), sq(pool.add({I(1), ex(pool.mul({I(2), x}))})),
                   sq(pool.add({I(3), pool.mul({I(-2), ex(pool.mul({pool.rational_i32(-1, 2), x}))})}))}) {
    RouteOutcome r = risch_radical_over_exp_subst(f, x, pool);
    ASSERT_EQ(r.kind, RouteOutcome::Kind::Found) << display_plain(pool, f);
    ASSERT_EQ(r.found.steps.size(), 1u);
    EXPECT_STREQ(r.found.steps[0].rule, "risch_radical_over_exp_subst");
    EXPECT_NE(antiderivative_verification(r.found.value, f, x, pool), VerificationStatus::NotVerified)
        << display_plain(pool, r.found.value);
  }
  const ExprId a = pool.symbol("a", Domain::Real);
  struct Case {
    const char* what;
    ExprId f;
  };
  // Declined is neither an error nor a proof. √w and w^(1/3) share a radicand but count as two
  // radicals, and exp(x) and exp(2x) count as two exponentials, although one is the square of the
  // other.
  const std::vector<Case> declines = {
      {"two radicals", pool.add({sq(w), pool.pow(w, pool.rational_i32(1, 3))})},
      {"two exponentials", sq(pool.add({I(1), E, ex(pool.mul({I(2), x}))}))},
      {"radicand with x", sq(pool.add({I(1), pool.mul({x, E})}))},
      {"x*sqrt(1+exp(x))", pool.mul({x, sq(w)})},
      {"sqrt(1+exp(x^2))", sq(pool.add({I(1), ex(pw(x, 2))}))},
      {"sqrt(1+log(x))", sq(pool.add({I(1), L}))},
      {"a*sqrt(1+exp(x))", pool.mul({a, sq(w)})},
      {"sqrt(a+exp(x))", sq(pool.add({a, E}))},
      // Powers past the cap of 10⁴: u¹⁰⁰⁰⁰⁰¹ and u²⁰⁰⁰¹ would follow.
      {"(1+exp(x))^(1000001/2)", pool.pow(w, pool.rational_i32(1000001, 2))},
      {"exp(x)*(1+exp(x))^(20001/2)", pool.mul({E, pool.pow(w, pool.rational_i32(20001, 2))})},
  };
  for (const auto& c : declines) {
    EXPECT_EQ(risch_radical_over_exp_subst(c.f, x, pool).kind, RouteOutcome::Kind::Declined) << c.what;
  }
  // Non-finite points are skipped; two of four finite ones still count.
  EXPECT_TRUE(radical_subst_derivative_check(
      pool.mul({x, pool.func("log", {pool.add({x, I(-1)})})}),
      pool.add({pool.func("log", {pool.add({x, I(-1)})}), pool.mul({x, pw(pool.add({x, I(-1)}), -1)})}), x, pool));
}

// The driver's Risch stage: proofs end in E-INT-004 or the special-function
// answer, refusals let the later stages run, answers are verified.
TEST_F(RischRoute, DriverStage) {
  const ExprId s2 = sq(I(2));
  // (x + 1)/(x + √2) = 1 + (1 − √2)/(x + √2), so the integrand is log(x), which is elementary to
  // integrate, plus a multiple of log(x)/(x + √2). The latter alone gets a special-function answer
  // below; the mix ends as a proof.
  auto proof = integrate(pool.mul({pool.add({x, I(1)}), L, pw(pool.add({x, s2}), -1)}), x, pool);
  ASSERT_FALSE(proof.ok());
  EXPECT_EQ(proof.error().code(), "E-INT-004");
  auto proof2 = integrate(pool.mul({L, pw(pool.add({pw(x, 2), s2}), -1)}), x, pool);
  ASSERT_FALSE(proof2.ok());
  EXPECT_EQ(proof2.error().code(), "E-INT-004");

  const ExprId dilog_case = pool.mul({L, pw(pool.add({x, s2}), -1)});
  auto li2 = integrate(dilog_case, x, pool);
  ASSERT_TRUE(li2.ok()) << li2.error().display();
  EXPECT_TRUE(has_rule(li2.value(), "special_function_integral"));

  auto q_field = integrate(pool.mul({L, pw(pool.add({pw(x, 2), I(1)}), -1)}), x, pool);
  ASSERT_FALSE(q_field.ok());
  EXPECT_EQ(q_field.error().code(), "E-INT-001");
  // The nested driver meets the active coefficient again; the outer call
  // reports the coefficient it could not integrate.
  const std::string& why = q_field.error().text;
  EXPECT_EQ(why.rfind("integrate_base: ", 0), 0u) << why;
  // The coefficient is named between the two checked parts of the text, and its printed form is
  // left open.
  EXPECT_NE(why.find(" is not integrable in the base field"), std::string::npos) << why;

  struct Case {
    const char* what;
    ExprId f;
    // Null where the row does not fix the path; the answer is still verified.
    const char* rule;
  };
  // log(x) and 1/(x·log(x)), which the applicability test keeps out of the route, are expected
  // from int_log and log_derivative_rule instead.
  const std::vector<Case> cases = {
      {"log(x)^2", pw(L, 2), "risch_log_ibp"},
      {"log(x)/x", pool.mul({L, pw(x, -1)}), "risch_log_deriv_poly"},
      {"x^10 log(x)^10", pool.mul({pw(x, 10), pw(L, 10)}), "risch_log_ibp"},
      {"x^3 log(x)^2", pool.mul({pw(x, 3), pw(L, 2)}), "risch_log_ibp"},
      {"log(x)", L, "int_log"},
      {"1/(x log x)", pool.mul({pw(x, -1), pw(L, -1)}), "log_derivative_rule"},
      {"(x+1) exp(x)", pool.mul({pool.add({x, I(1)}), E}), "risch_exp_rde"},
      {"sqrt(1+exp(x))", sq(pool.add({I(1), E})), "risch_radical_over_exp_subst"},
      {"log(x)/(x+1)", pool.mul({L, pw(pool.add({x, I(1)}), -1)}), nullptr},
  };
  for (const auto& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().display();
    EXPECT_NE(antiderivative_verification(r.value().value, c.f, x, pool), VerificationStatus::NotVerified) << c.what;
    if (c.rule) {
      EXPECT_TRUE(has_rule(r.value(), c.rule)) << c.what;
    }
  }
}

}  // namespace
}  // namespace veltrane
