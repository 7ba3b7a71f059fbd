/*
 * Drives integrate_exp_tower directly with hand-picked exponential generators and checks both its
 * answers and its refusals. Integrand and generator are node ids from one pool; the solver returns
 * either an antiderivative or an IntegrateError, and appends its derivation steps to a log.
 * Answers are confirmed by differentiating them back, and the log shows which solver branch
 * produced them. Refusals are judged by error kind and text, because NonElementary is a proof
 * while NotImplemented only means undecided. The last test goes through integrate instead, where
 * the choice of generator is left to the driver.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/risch_route.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Member order matters: x is created from pool, and E from x through ex(), so pool has to be
// declared first and E after x. GoogleTest builds a new fixture for each TEST_F, so node ids are
// not carried from one test to another.
class RischExpCase : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId ex(ExprId u) { return pool.func("exp", {u}); }
  ExprId E = ex(x);
  // Builds the tower level from an existing exp node: its first argument becomes η and the node
  // itself the generator. The argument must be a function node, since std::get throws
  // std::bad_variant_access for any other alternative. Only the node type is checked, so a sqrt or
  // log node would be labelled Exp without complaint.
  TowerGenerator gen(ExprId t) {
    const auto& f = std::get<node::Func>(pool.get(t));
    return TowerGenerator{TowerGenerator::Exp, f.args[0], t};
  }
  // The sampled check loses every digit on x^100·exp(x); the expanded
  // derivative is exact.
  bool checks(ExprId F, ExprId f, ExprId var, ExprPool& p) {
    // Any status other than NotVerified is accepted here, so the exact comparison below runs only
    // when this check could not confirm F.
    if (antiderivative_verification(F, f, var, p) != VerificationStatus::NotVerified) return true;
    DiffResult d = diff(F, var, p);
    if (!d.ok()) return false;
    // Forms F′ − f, expands it and expects the node of the integer 0. The test is on ids, so an
    // expression that equals zero but does not simplify to that node counts as a failure.
    const ExprId z = simplify_expanded(p.add({d.value().value, p.mul({p.integer(-1), f})}), p).value;
    return z == p.integer(0);
  }
  // Keeps the rules that start with "risch_exp", in log order. Steps logged under other rule names
  // are dropped, so the expected lists need not mention them.
  std::vector<std::string> risch_steps(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.steps) {
      const std::string_view r = s.rule;
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (r.rfind("risch_exp", 0) == 0) out.emplace_back(r);
    }
    return out;
  }
};

// Answers of the case, checked by differentiation, with the solver's tag
// and the closing step of the dispatch.
TEST_F(RischExpCase, Answers) {
  const ExprId s2 = pool.func("sqrt", {I(2)}), s3 = pool.func("sqrt", {I(3)});
  const ExprId Ex2 = ex(pw(x, 2)), EE = ex(E), Einv = ex(pw(x, -1));
  struct Case {
    const char* what;
    ExprId f;
    ExprId t;
    std::vector<std::string> steps;
  };
  // The tags name the solver branch, and the last one is the closing step. x·exp(x)^-1 + exp(x)
  // holds the powers −1 and 1 of the generator, and its list has risch_exp_rde twice, whereas x +
  // exp(x) has it once: the part x, free of the generator, adds no such step. For the rational
  // case over ℚ(√2) the solution is v = √2/x + 1, since v′ + v = √2/x − √2/x² + 1.
  const std::vector<Case> cases = {
      {"exp(x)", E, E, {"risch_exp_rde", "risch_exp"}},
      {"x*exp(x)", pool.mul({x, E}), E, {"risch_exp_rde", "risch_exp"}},
      {"x^100*exp(x)", pool.mul({pw(x, 100), E}), E, {"risch_exp_rde", "risch_exp"}},
      {"3x*exp(x)^2", pool.mul({I(3), x, pw(E, 2)}), E, {"risch_exp_rde", "risch_exp"}},
      {"x*exp(x)^-1 + exp(x)",
       pool.add({pool.mul({x, pw(E, -1)}), E}),
       E,
       {"risch_exp_rde", "risch_exp_rde", "risch_exp"}},
      {"(1+2x^2)exp(x^2)",
       pool.mul({pool.add({I(1), pool.mul({I(2), pw(x, 2)})}), Ex2}),
       Ex2,
       {"risch_exp_rde", "risch_exp"}},
      // Polynomial right-hand sides written as products of sums.
      {"(1 + 2x(x+1))exp(x^2)",
       pool.mul({pool.add({I(1), pool.mul({I(2), x, pool.add({x, I(1)})})}), Ex2}),
       Ex2,
       {"risch_exp_rde", "risch_exp"}},
      {"(x+1)^2 (x+2)/3 exp(x)",
       pool.mul({pw(pool.add({x, I(1)}), 2), pool.add({x, I(2)}), pool.rational_i32(1, 3), E}),
       E,
       {"risch_exp_rde", "risch_exp"}},
      {"(1/x - 1/x^2)exp(x)",
       pool.mul({pool.add({pw(x, -1), pool.mul({I(-1), pw(x, -2)})}), E}),
       E,
       {"risch_exp_rde_rational", "risch_exp"}},
      {"(sqrt(2)x+1)exp(x)",
       pool.mul({pool.add({pool.mul({s2, x}), I(1)}), E}),
       E,
       {"risch_exp_rde_algebraic", "risch_exp"}},
      {"(sqrt(2)+1)/x^2... rational over Q(sqrt2)",
       pool.mul({pool.add({pool.mul({s2, pw(x, -1)}), pool.mul({I(-1), s2, pw(x, -2)}), I(1)}), E}),
       E,
       {"risch_exp_rde_algebraic_rational", "risch_exp"}},
      {"(sqrt(2)+sqrt(3)x)exp(x)",
       pool.mul({pool.add({s2, pool.mul({s3, x})}), E}),
       E,
       {"risch_exp_rde_algebraic_ext", "risch_exp"}},
      {"-exp(1/x)/x^2",
       pool.mul({I(-1), pw(x, -2), Einv}),
       Einv,
       {"risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"}},
      {"exp(x)*exp(exp(x))", pool.mul({E, EE}), EE, {"risch_exp_nested_v1", "risch_exp_transcendental_eta"}},
      {"exp(x)^2*exp(exp(x))", pool.mul({pw(E, 2), EE}), EE, {"risch_exp_lower_tower", "risch_exp_transcendental_eta"}},
      {"x + exp(x)", pool.add({x, E}), E, {"risch_exp_rde", "risch_exp"}},
  };
  for (const auto& c : cases) {
    // The log is created anew for each case because steps are appended to it; a shared one would
    // mix the tags of earlier cases into the comparison.
    DerivationLog log{0, {}};
    auto r = integrate_exp_tower(c.f, gen(c.t), x, pool, log);
    // r.value() is read below, so a failed case has to stop the test here. This also skips the
    // remaining cases of the table.
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    EXPECT_EQ(risch_steps(log), c.steps) << c.what;
    const ExprId F = simplify(r.value(), pool).value;
    EXPECT_TRUE(checks(F, c.f, x, pool)) << c.what << ": " << display_plain(pool, F);
  }
}

// Proofs and refusals, with their texts.
TEST_F(RischExpCase, ProofsAndRefusals) {
  const ExprId Ex2 = ex(pw(x, 2)), EE = ex(E), Einv = ex(pw(x, -1));
  // exp(log(x)/2) equals √x for x > 0, so this generator has the form of an exponential but is
  // algebraic over ℚ(x).
  const ExprId Esq = ex(pool.mul({pool.rational_i32(1, 2), pool.func("log", {x})}));
  using K = IntegrateError::Kind;
  struct Case {
    const char* what;
    ExprId f;
    ExprId t;
    K kind;
    std::string prefix;
  };
  // Each row pairs the error kind with the start of its text. For exp(exp(x)) with θ = exp(x), the
  // equation D(v) + θ·v = 1 forces v = θ^-1; as D(θ^-1) = −θ^-1, a residual 1 is left at degree
  // −1. The two pole rows differ for a reason: differentiating a pole of order m at θ = 1 gives
  // order m + 1, so a simple pole cannot come from any v and is a proof, while a double pole
  // could, and stays undecided.
  const std::vector<Case> cases = {
      {"exp(x^2)", Ex2, Ex2, K::NonElementary,
       "the Risch DE v'(x) + 1\u00B7(" + display_plain(pool, pool.mul({x, I(2)})).substr(0, 0)},
      {"exp(x)/x", pool.mul({E, pw(x, -1)}), E, K::NonElementary, "the Risch DE v'(x) + 1\u00B7(1(x))"},
      {"exp(x)(x^3+x+1)/x", pool.mul({E, pool.add({pw(x, 3), x, I(1)}), pw(x, -1)}), E, K::NonElementary,
       "the Risch DE v'(x) + 1\u00B7(1(x))"},
      {"exp(1/x)", Einv, Einv, K::NonElementary, "the Risch DE v'(x) + 1\u00B7\u03B7'(x)\u00B7v(x) = 1(x)"},
      {"exp(exp(x))", EE, EE, K::NonElementary,
       "\u222B 1 \u00B7 exp(k\u03B7) dx: the Risch DE D(v) + 1\u00B7\u03B8\u00B7v = c over \u211A(x)(\u03B8), \u03B8 = "
       "exp(x), has no Laurent solution \u2014 the forced coefficient recursion leaves the non-zero residual 1 at "
       "degree -1"},
      {"exp(x)^-2*exp(exp(x))", pool.mul({pw(E, -2), EE}), EE, K::NonElementary,
       "\u222B " + display_plain(pool, pw(E, -2))},
      {"sqrt(x)/(x+1) as exp(log(x)/2)", pool.mul({Esq, pw(pool.add({x, I(1)}), -1)}), Esq, K::NotImplemented,
       "the Risch differential equation for "},
      {"sin(x)exp(x)", pool.mul({pool.func("sin", {x}), E}), E, K::NotImplemented,
       "coefficient sin(x) of exp(\u03B7)^1 is not a polynomial or rational function"},
      {"exp(x)/(1+exp(x))", pool.mul({E, pw(pool.add({I(1), E}), -1)}), E, K::NotImplemented,
       "\u222B " + display_plain(pool, pool.mul({E, pw(pool.add({I(1), E}), -1)})) +
           " dx is a rational function of the generator exp(x) (not a Laurent polynomial in it)"},
      {"exp(exp(x))*exp(x)^70 (span over 64)", pool.mul({EE, pw(E, 70)}), EE, K::NotImplemented,
       "exponent derivative \u03B7'(x) = exp(x) is transcendental"},
      {"exp(exp(x))/(exp(x)-1)", pool.mul({EE, pw(pool.add({E, I(-1)}), -1)}), EE, K::NonElementary,
       "\u222B " + display_plain(pool, pw(pool.add({E, I(-1)}), -1)) +
           " \u00B7 exp(k\u03B7) dx: the coefficient has a simple pole in the inner exp generator exp(x)"},
      {"exp(exp(x))/(exp(x)-1)^2 (a double pole)", pool.mul({EE, pw(pool.add({E, I(-1)}), -2)}), EE, K::NotImplemented,
       "exponent derivative \u03B7'(x) = exp(x) is transcendental"},
      {"x^3000*exp(x) (degree cap)", pool.mul({pw(x, 3000), E}), E, K::NotImplemented,
       "the Risch differential equation for \u222B x^3000 \u00B7 exp(\u03B7)^1 dx could not be decided"},
      {"exp(exp(x))*sin(x)", pool.mul({EE, pool.func("sin", {x})}), EE, K::NotImplemented,
       "exponent derivative \u03B7'(x) = exp(x) is transcendental"},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    auto r = integrate_exp_tower(c.f, gen(c.t), x, pool, log);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().text;
    // Only the beginning of the text is compared, so wording after the prefix may change without
    // breaking the row; the full text is printed on failure.
    EXPECT_EQ(r.error().text.rfind(c.prefix, 0), 0u) << c.what << ": " << r.error().text;
  }
  // The algebraic exp(η) is not called non-elementary.
  DerivationLog log{0, {}};
  // ∫ √x/(x+1) dx = 2√x − 2·arctan(√x) is elementary, so a NonElementary verdict would be false
  // here. The usual argument from a missing rational solution needs exp(η) to be transcendental,
  // and the error has to say that this is in doubt.
  auto r = integrate_exp_tower(pool.mul({Esq, pw(pool.add({x, I(1)}), -1)}), gen(Esq), x, pool, log);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find("could not be decided: exp(\u03B7) may be algebraic over \u211A(x)"),
            std::string::npos);
  // The proof text spells out the equation over three lines.
  auto p = integrate_exp_tower(Ex2, gen(Ex2), x, pool, log);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().text.find("has no rational solution;\nthe integrand \u222B 1 \u00B7 exp(\u03B7)^1 dx is not an "
                                "elementary function\n(\u03B7 = x^2)"),
            std::string::npos)
      << p.error().text;
  // A logarithmic generator is refused before anything else.
  auto lg = integrate_exp_tower(x, TowerGenerator{TowerGenerator::Log, x, pool.func("log", {x})}, x, pool, log);
  ASSERT_FALSE(lg.ok());
  EXPECT_EQ(lg.error().text, "integrate_exp_tower called with non-Exp level");
}

// A coefficient polynomial in one logarithm: the cascade over ℚ(x) from the
// top power of log down.
TEST_F(RischExpCase, PolynomialInALogarithm) {
  const ExprId L = pool.func("log", {x});
  const ExprId f1 = pool.mul({pool.add({L, pw(x, -1)}), E});  // (log x + 1/x)·eˣ = (log x·eˣ)′
  DerivationLog log{0, {}};
  // With θ = log x and v = v₁·θ + v₀, degree 1 gives v₁′ + v₁ = 1, so v₁ = 1. Its derivative
  // passes v₁/x down, leaving v₀′ + v₀ = 1/x − 1/x = 0 and v₀ = 0. The whole cascade is logged as
  // a single step before the closing one.
  auto r = integrate_exp_tower(f1, gen(E), x, pool, log);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(risch_steps(log), (std::vector<std::string>{"risch_exp_poly_in_log", "risch_exp"}));
  EXPECT_TRUE(checks(r.value(), f1, x, pool)) << display_plain(pool, r.value());
  // (log² x + 2·log x/x)·eˣ = (log² x·eˣ)′: three degrees.
  const ExprId f2 = pool.mul({pool.add({pw(L, 2), pool.mul({I(2), L, pw(x, -1)})}), E});
  // Here v₂ = 1, then v₁′ + v₁ = 2/x − 2·v₂/x = 0, and nothing is left at degree 0. The log
  // already holds the steps of the first call, so only the answer is checked from here on.
  auto r2 = integrate_exp_tower(f2, gen(E), x, pool, log);
  ASSERT_TRUE(r2.ok()) << r2.error().text;
  EXPECT_TRUE(checks(r2.value(), f2, x, pool)) << display_plain(pool, r2.value());
  // log(x)·eˣ: degree 0 is left with v′ + v = −1/x, which has no rational
  // solution (the answer needs Ei).
  auto p = integrate_exp_tower(pool.mul({L, E}), gen(E), x, pool, log);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, IntegrateError::Kind::NonElementary);
  EXPECT_EQ(p.error().text,
            "poly-in-log RDE: no rational solution at degree 0 for \u222B log(x) \u00B7 exp(\u03B7)^1 dx");
  // √x·log(x): one logarithm, but its coefficient is not rational.
  auto q = integrate_exp_tower(pool.mul({L, pool.func("sqrt", {x}), E}), gen(E), x, pool, log);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().text, "poly-in-log RDE: coefficient of \u03B8^1 is not rational in x");
  // Two logarithms: the variant does not apply.
  auto two = integrate_exp_tower(pool.mul({L, pool.func("log", {pool.add({x, I(1)})}), E}), gen(E), x, pool, log);
  ASSERT_FALSE(two.ok());
  // With two logarithms the error comes from the general coefficient check, whose text starts with
  // "coefficient ", and not from the cascade with its "poly-in-log RDE" prefix.
  EXPECT_EQ(two.error().text.rfind("coefficient ", 0), 0u) << two.error().text;
}

// The closing steps record the integer 0 as "before"; the polynomial case
// records the integrand.
TEST_F(RischExpCase, ClosingSteps) {
  const ExprId EE = ex(E), Einv = ex(pw(x, -1));
  DerivationLog a{0, {}};
  const ExprId f = pool.mul({E, EE});
  // The ASSERT also protects the back() calls below, which need a non-empty log.
  ASSERT_TRUE(integrate_exp_tower(f, gen(EE), x, pool, a).ok());
  // The rule is a C string, so it is compared by content; EXPECT_EQ on two char pointers would
  // compare addresses.
  EXPECT_STREQ(a.steps.back().rule, "risch_exp_transcendental_eta");
  EXPECT_EQ(a.steps.back().before, I(0));
  DerivationLog b{0, {}};
  ASSERT_TRUE(integrate_exp_tower(pool.mul({I(-1), pw(x, -2), Einv}), gen(Einv), x, pool, b).ok());
  EXPECT_STREQ(b.steps.back().rule, "risch_exp_rational_eta");
  EXPECT_EQ(b.steps.back().before, I(0));
  DerivationLog c{0, {}};
  ASSERT_TRUE(integrate_exp_tower(E, gen(E), x, pool, c).ok());
  EXPECT_STREQ(c.steps.back().rule, "risch_exp");
  // The integrand is passed as the bare node E, so "before" must carry that same id and not a
  // rebuilt expression.
  EXPECT_EQ(c.steps.back().before, E);
}

// Through integrate: the top generator depends on node ids, so the same
// products are built with either exponential first; every elementary one is
// answered and checked.
TEST_F(RischExpCase, ThroughIntegrateBothOrders) {
  for (int order = 0; order < 2; ++order) {
    // Ids have meaning only inside their own pool. A new pool for each order makes creation order
    // decide them, and it needs its own symbol, because the fixture's x belongs to another pool.
    ExprPool p;
    const ExprId y = p.symbol("x", Domain::Real);
    ExprId e2x = 0, eex = 0, ex1 = 0;
    // Order 0 creates exp(x) and exp(exp(x)) before exp(2x); order 1 creates exp(2x) first. The
    // products below are mathematically the same in both rounds.
    if (order == 0) {
      eex = p.func("exp", {p.func("exp", {y})});
      e2x = p.func("exp", {p.mul({p.integer(2), y})});
    } else {
      e2x = p.func("exp", {p.mul({p.integer(2), y})});
      eex = p.func("exp", {p.func("exp", {y})});
    }
    ex1 = p.func("exp", {p.add({y, p.integer(1)})});
    // With u = exp(x) the first product integrates to (u − 1)·exp(u), and the second to e·exp(u).
    // The third has no nested exponential; its high power exercises the exact fallback in
    // checks().
    for (ExprId f : {p.mul({e2x, eex}), p.mul({ex1, eex}), p.mul({p.pow(y, p.integer(100)), p.func("exp", {y})})}) {
      IntegrateResult r = integrate(f, y, p);
      ASSERT_TRUE(r.ok()) << display_plain(p, f) << ": " << r.error().text;
      EXPECT_TRUE(checks(r->value, f, y, p)) << display_plain(p, f);
    }
  }
}

}  // namespace
}  // namespace veltrane
