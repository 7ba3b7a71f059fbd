#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/risch/exp_case.hpp"
#include "integrate/risch/exp_radical.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class RischExpRadical : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId R(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId sq(ExprId u) { return pool.func("sqrt", {u}); }
  ExprId E = pool.func("exp", {x});
  ExprId xp1 = pool.add({x, I(1)});
  TowerGenerator gen() { return TowerGenerator{TowerGenerator::Exp, x, E}; }
  std::vector<std::string> risch_steps(const DerivationLog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.steps) {
      const std::string_view r = s.rule;
      if (r.rfind("risch_exp", 0) == 0) out.emplace_back(r);
    }
    return out;
  }
};

// Elementary terms over each radical field, checked by differentiation.
TEST_F(RischExpRadical, Answers) {
  const ExprId sx = sq(x), sx1 = sq(xp1), cx = pool.pow(x, R(1, 3));
  const ExprId nest = sq(pool.add({I(1), sx}));
  struct Case {
    const char* what;
    ExprId f;
    const char* tag;
  };
  const std::vector<Case> cases = {
      // (√x·eˣ)′ = √x·eˣ·(1 + 1/(2x))
      {"sqrt(x)(1+1/(2x))e^x", pool.mul({sx, pool.add({I(1), pool.mul({R(1, 2), pw(x, -1)})}), E}),
       "risch_exp_sqrt_poly"},
      // ((x + √x)·eˣ)′: both halves of the pair
      {"(x+1+sqrt(x)+1/(2sqrt(x)))e^x", pool.mul({pool.add({x, I(1), sx, pool.mul({R(1, 2), pw(sx, -1)})}), E}),
       "risch_exp_sqrt_poly"},
      // ((x+1)·√(x+1)·eˣ)′
      {"((x+1) + 3/2)sqrt(x+1)e^x", pool.mul({pool.add({pool.mul({xp1, sx1}), pool.mul({R(3, 2), sx1})}), E}),
       "risch_exp_sqrt_poly"},
      // (x^(1/3)·eˣ)′
      {"(1+1/(3x))x^(1/3)e^x", pool.mul({pool.add({I(1), pool.mul({R(1, 3), pw(x, -1)})}), cx, E}),
       "risch_exp_radical_poly"},
      // ((x^(2/3) + cbrt(x))·e^(2x))′ over α³ = x
      {"x^(1/3) and x^(2/3) with k = 2",
       pool.mul({pool.add({pool.mul({I(2), pool.pow(x, R(2, 3))}), pool.mul({R(2, 3), pool.pow(x, R(-1, 3))}),
                           pool.mul({I(2), cx}), pool.mul({R(1, 3), pool.pow(x, R(-2, 3))})}),
                 pw(E, 2)}),
       "risch_exp_radical_poly"},
      // ((√x + √(x+1))·eˣ)′
      {"compositum",
       pool.mul({pool.add({sx, sx1, pool.mul({R(1, 2), pw(sx, -1)}), pool.mul({R(1, 2), pw(sx1, -1)})}), E}),
       "risch_exp_compositum_poly"},
      // (√(1+√x)·eˣ)′ = eˣ·(√(1+√x) + 1/(4·√x·√(1+√x)))
      {"nested", pool.mul({pool.add({nest, pool.mul({R(1, 4), pw(sx, -1), pw(nest, -1)})}), E}),
       "risch_exp_nested_radical_poly"},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    auto r = integrate_exp_tower(c.f, gen(), x, pool, log);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    EXPECT_EQ(risch_steps(log), (std::vector<std::string>{c.tag, "risch_exp"})) << c.what;
    const ExprId F = simplify(r.value(), pool).value;
    EXPECT_NE(antiderivative_verification(F, c.f, x, pool), VerificationStatus::NotVerified)
        << c.what << ": " << display_plain(pool, F);
  }
  // The pair route's step records the coefficient as before.
  DerivationLog log{0, {}};
  const ExprId c0 = pool.mul({sx, pool.add({I(1), pool.mul({R(1, 2), pw(x, -1)})})});
  ASSERT_TRUE(integrate_exp_tower(pool.mul({c0, E}), gen(), x, pool, log).ok());
  for (const auto& s : log.steps) {
    if (std::string_view(s.rule) == "risch_exp_sqrt_poly") {
      EXPECT_EQ(s.before, c0);
    }
  }
}

// Proofs (NonElementary), refusals and undecided terms, with their texts.
TEST_F(RischExpRadical, ProofsAndRefusals) {
  using K = IntegrateError::Kind;
  const ExprId sx = sq(x), cx = pool.pow(x, R(1, 3));
  struct Case {
    const char* what;
    ExprId c;  // the coefficient of exp(x)
    K kind;
    std::string text;  // a prefix of the error text
  };
  const std::string refuse = "coefficient ";
  const std::vector<Case> cases = {
      {"sqrt(x)", sx, K::NonElementary,
       "the Risch DE over \u211A(x)(\u221A(x)) for \u222B sqrt(x) \u00B7 exp(\u03B7)^1 dx has no rational solution"},
      // the A half 1/x has no solution (the B half would)
      {"1/x + sqrt(x)(1+1/(2x))",
       pool.add({pw(x, -1), pool.mul({sx, pool.add({I(1), pool.mul({R(1, 2), pw(x, -1)})})})}), K::NonElementary,
       "the Risch DE over \u211A(x)(\u221A(x)) for "},
      {"x^(1/3)", cx, K::NonElementary,
       "the Risch DE over \u211A(x)(x^(1/3)) for \u222B x^(1/3) \u00B7 exp(\u03B7)^1 dx has no rational solution"},
      {"sqrt(x)sqrt(x+1)", pool.mul({sx, sq(xp1)}), K::NonElementary,
       "the coupled Risch DE over \u211A(x)(\u221Ap+\u221Aq) for "},
      {"sqrt(1+sqrt(x))", sq(pool.add({I(1), sx})), K::NonElementary,
       "the coupled Risch DE over \u211A(x)(\u221A(a+\u221Ab)) for "},
      // a square radicand: √(x²) is not a new generator, every route declines
      {"sqrt(x^2)", sq(pw(x, 2)), K::NotImplemented, refuse},
      // the root of x+1 met is not a plain square root
      {"(x+1)^(3/2)", pool.pow(xp1, R(3, 2)), K::NotImplemented, refuse},
      // a cube root of a radicand that is not squarefree
      {"(x^2(x+1))^(1/3)", pool.pow(pool.mul({pw(x, 2), xp1}), R(1, 3)), K::NotImplemented, refuse},
      // x^(1/6) and x^(1/3): two radicals
      {"x^(1/6)+x^(1/3)", pool.add({pool.pow(x, R(1, 6)), cx}), K::NotImplemented, refuse},
      // three square roots, two nested roots, a square root with a cube root
      {"three roots", pool.add({sx, sq(xp1), sq(pool.add({x, I(2)}))}), K::NotImplemented, refuse},
      {"two nested roots", pool.add({sq(pool.add({I(1), sx})), sq(pool.add({I(2), sx}))}), K::NotImplemented, refuse},
      {"sqrt(x)*cbrt(x+1)", pool.mul({sx, pool.pow(xp1, R(1, 3))}), K::NotImplemented, refuse},
      // a huge power inside the coefficient
      {"(x+sqrt(x))^100000", pool.pow(pool.add({x, sx}), I(100000)), K::NotImplemented, refuse},
      // √x and √(4x): the quartic is reducible, nothing is proved
      {"sqrt(x)+sqrt(4x)", pool.add({sx, sq(pool.mul({I(4), x}))}), K::NotImplemented,
       "the Risch differential equation for the coupled Risch DE over \u211A(x)(\u221Ap+\u221Aq) for "},
  };
  for (const auto& c : cases) {
    DerivationLog log{0, {}};
    const std::size_t before = log.steps.size();
    auto r = integrate_exp_tower(pool.mul({c.c, E}), gen(), x, pool, log);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().text;
    EXPECT_EQ(r.error().text.rfind(c.text, 0), 0u) << c.what << ": " << r.error().text;
    EXPECT_EQ(log.steps.size(), before) << c.what;
  }
}

// The conversions into the radical fields.
TEST_F(RischExpRadical, Conversions) {
  const QPoly xq{BigRat(0), BigRat(1)};
  const AlgField f6 = AlgField::radical(6, xq);
  auto alpha_power = [&](ExprId e) -> std::int64_t {
    auto v = expr_to_radical_element(e, 6, xq, f6, x, pool);
    if (!v) return -1;
    for (std::size_t j = 0; j < v->size(); ++j) {
      if (!(*v)[j].is_zero()) return (*v)[j] == RatFn::from_i64(1) ? static_cast<std::int64_t>(j) : -2;
    }
    return -3;
  };
  EXPECT_EQ(alpha_power(sq(x)), 3);
  EXPECT_EQ(alpha_power(pool.pow(x, R(2, 3))), 4);
  EXPECT_EQ(alpha_power(pool.pow(x, R(1, 6))), 1);
  EXPECT_EQ(alpha_power(pool.func("cbrt", {x})), 2);
  EXPECT_EQ(alpha_power(pool.func("cbrt", {xp1})), -1);
  EXPECT_EQ(alpha_power(pool.pow(x, R(1, 4))), -1);
  // unique_radical: one index and radicand per record
  EXPECT_FALSE(unique_radical(pool.mul({sq(x), pool.func("cbrt", {x})}), x, pool));
  auto one = unique_radical(pool.add({pool.pow(x, R(1, 3)), pool.pow(x, R(2, 3))}), x, pool);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->n, 3u);
  // parse_nested_radicand: a + √b with b not a square
  struct Nested {
    const char* what;
    ExprId h;
    bool parses;
  };
  const std::vector<Nested> nested = {
      {"x + sqrt(x^2+1)", pool.add({x, sq(pool.add({pw(x, 2), I(1)}))}), true},
      {"1 + sqrt(x)", pool.add({I(1), sq(x)}), true},
      {"x + sqrt(x^2)", pool.add({x, sq(pw(x, 2))}), false},
      {"1 + 2 sqrt(x)", pool.add({I(1), pool.mul({I(2), sq(x)})}), false},
      {"sqrt(x) + sqrt(x+1)", pool.add({sq(x), sq(xp1)}), false},
      {"sqrt(x) alone", sq(x), false},
  };
  for (const auto& c : nested) EXPECT_EQ(parse_nested_radicand(c.h, x, pool).has_value(), c.parses) << c.what;
  // √p in θ = √p + √q squares to p in the quartic field.
  const QPoly p = xq, q{BigRat(1), BigRat(1)};
  const QPoly pmq = qpoly_sub(p, q);
  const AlgField f4 =
      AlgField::make({qpoly_mul(pmq, pmq), QPoly{}, qpoly_scale(qpoly_add(p, q), BigRat(-2)), QPoly{}, qpoly_one()});
  const AlgElem rp = f4.reduce(compositum_sqrt_rep(p, q)), rq = f4.reduce(compositum_sqrt_rep(q, p));
  EXPECT_TRUE(alg_poly_eq(f4.mul(rp, rp), f4.reduce(RatFn::from_poly(p))));
  EXPECT_TRUE(alg_poly_eq(f4.add(rp, rq), f4.reduce(AlgField::generator())));
}

// Through integrate: the examples answer, and x^(1/3)·eˣ is proved.
TEST_F(RischExpRadical, ThroughIntegrate) {
  const ExprId f = pool.mul({sq(x), E, pool.add({I(1), pool.mul({R(1, 2), pw(x, -1)})})});
  IntegrateResult r = integrate(f, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(simplify(pool.add({r->value, pool.mul({I(-1), sq(x), E})}), pool).value, I(0))
      << display_plain(pool, r->value);
  IntegrateResult p = integrate(pool.mul({pool.pow(x, R(1, 3)), E}), x, pool);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, IntegrateError::Kind::NonElementary) << p.error().text;
}

}  // namespace
}  // namespace veltrane
