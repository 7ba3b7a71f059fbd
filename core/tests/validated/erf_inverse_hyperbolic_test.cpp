// The Taylor rules of erf, erfc, acosh, asinh and atanh: their
// coefficients, their domain refusals, and enclosure of the function at
// points of the box for every order.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "validated/taylor_expr.hpp"
#include "validated/taylor_rules.hpp"

namespace veltrane {
namespace erf_inverse_hyperbolic_test {

// Precision in bits of every model and ball in these tests. The enclosure test computes its
// reference points and values at 256 bits, so that rounding in the reference stays far below the
// last bit of the model's own arithmetic.
constexpr std::uint32_t kP = 128;
using VE = ValidatedError;

// The identity function on [lo, hi] as a one-variable model, x = m + r·t with t in [−1, 1]. A rule
// applied to it returns coefficients in t, so the k-th one is the Taylor coefficient at m times
// r^k. For [1, 3], m = 2 and r = 1.
TaylorModel x_model(double lo, double hi, std::size_t order) {
  BigFloat l = BigFloat::from_f64(kP, lo), h = BigFloat::from_f64(kP, hi);
  ArbBall b = ArbBall::from_endpoints_at_prec(l.inner(), h.inner(), kP);
  return TaylorModel::variable(0, b.mid.inner(), b.rad.inner(), 1, order, kP);
}

// Reads the midpoint only and ignores the coefficient's radius. A term missing from the map counts
// as 0, so a dropped zero term and a stored one look the same here.
double coef(const TaylorModel& m, std::uint32_t k) {
  auto it = m.terms.find(Exponents{k});
  return it == m.terms.end() ? 0.0 : it->second.mid_f64();
}

using Rule = TaylorResult (*)(const TaylorModel&);
using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

TEST(ErfRule, SeriesAtZeroAndOrderOne) {
  // On [−1, 1] the centre is 0 and the radius 1, so t equals x and the coefficients are those of
  // the series at zero, 2/√π·(x − x³/3 + x⁵/10).
  auto m = taylor_erf(x_model(-1, 1, 6));
  ASSERT_TRUE(m);
  const double s = 2.0 / std::sqrt(M_PI);
  const double want[] = {0, s, 0, -s / 3, 0, s / 10, 0};
  for (std::uint32_t k = 0; k <= 6; ++k) EXPECT_NEAR(coef(*m, k), want[k], 1e-15) << k;
  // Order 1 over [1, 3] (c = 2, r = 1): a_1·r = (2/√π)·e^(−4).
  auto one = taylor_erf(x_model(1, 3, 1));
  ASSERT_TRUE(one);
  EXPECT_NEAR(coef(*one, 1), s * std::exp(-4.0), 1e-15);
  EXPECT_NEAR(coef(*one, 0), std::erf(2.0), 1e-15);
  // erfc is 1 minus erf, coefficient by coefficient.
  auto c = taylor_erfc(x_model(1, 3, 4));
  auto e = taylor_erf(x_model(1, 3, 4));
  ASSERT_TRUE(c && e);
  // erfc(2) is about 0.0047. Doubles near 1 are about 1e-16 apart, so subtracting a double-rounded
  // erf(2) from 1 could miss this tolerance; the subtraction has to happen at the higher
  // precision.
  EXPECT_NEAR(coef(*c, 0), std::erfc(2.0), 1e-17);
  // Negation does not round, so the comparison can be exact.
  for (std::uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(coef(*c, k), -coef(*e, k));
}

TEST(InverseHyperbolicRules, DomainRefusalsAndExactTexts) {
  const VE acosh_text = VE::domain_violation(
      "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is unbounded "
      "at 1)");
  const VE atanh_text = VE::domain_violation("atanh of an argument whose enclosure leaves or touches (-1, 1)");
  // Both ways of leaving the domain are tried: an end that only touches the boundary (1 here) and
  // a box that crosses it (from 0.5). The two atanh boxes touch −1 and 1 in turn.
  EXPECT_EQ(taylor_acosh(x_model(1, 2, 4)).error(), acosh_text);
  EXPECT_EQ(taylor_acosh(x_model(0.5, 2, 4)).error(), acosh_text);
  EXPECT_EQ(taylor_atanh(x_model(-1, 0, 4)).error(), atanh_text);
  EXPECT_EQ(taylor_atanh(x_model(0.5, 1, 4)).error(), atanh_text);
  TaylorModel bad = x_model(1, 2, 3);
  // The box [1, 2] also violates the domains of acosh and atanh, so getting the not-finite error
  // from them shows that the finiteness check comes first.
  bad.remainder = ArbBall::whole_line(kP);
  // A non-finite argument is refused before anything else, with the rule's
  // own label.
  for (auto [rule, label] : {std::pair<Rule, const char*>{taylor_asinh, "asinh argument"},
                             {taylor_acosh, "acosh argument"},
                             {taylor_atanh, "atanh argument"},
                             {taylor_erf, "erf argument"},
                             {taylor_erfc, "erf argument"}}) {
    EXPECT_EQ(rule(bad).error(), VE::not_finite(label)) << label;
  }
  // With sign −1 the quadratic is x0² − 1, which at 0.5 is −0.75 and has no real square root.
  EXPECT_EQ(inv_sqrt_quadratic_coeffs(ArbBall::from_f64(0.5, kP), -1, 3, kP).error(),
            VE::domain_violation("inverse-hyperbolic expansion point is outside the real domain"));
  // Order 1: one coefficient of the derivative, g_0 = 1/sqrt(x0² + 1).
  auto g = inv_sqrt_quadratic_coeffs(ArbBall::from_f64(2.0, kP), 1, 1, kP);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->size(), 1u);
  EXPECT_NEAR((*g)[0].mid_f64(), 1 / std::sqrt(5.0), 1e-16);
}

TEST(InverseHyperbolicRules, SeriesTailBound) {
  const BigFloat r = BigFloat::from_f64(kP, 0.5), d = BigFloat::from_f64(kP, 1.0);
  auto t = log_series_tail_bound(r, d, 3, kP);
  ASSERT_TRUE(t);
  // (1/2)^3 / (3·(1 − 1/2)) = 1/12.
  EXPECT_GE(t->to_f64(), 1.0 / 12);
  // Doubles near 1/12 are about 1.4e-17 apart, so this tolerance accepts only the same double: the
  // bound must be tight as well as an upper bound.
  EXPECT_NEAR(t->to_f64(), 1.0 / 12, 1e-30);
  // With r = d the ratio is 1 and the geometric sum behind the bound diverges; with d = 0 the
  // ratio does not exist. Both must give no bound.
  EXPECT_FALSE(log_series_tail_bound(d, d, 3, kP));
  EXPECT_FALSE(log_series_tail_bound(r, BigFloat::from_f64(kP, 0.0), 3, kP));
}

// Every rule's model, evaluated at points of its box, encloses the
// function's value there (MPFR at 256 bits).
TEST(ErfInverseHyperbolicRules, ModelsEncloseTheFunctionOnTheBox) {
  struct Case {
    const char* name;
    Rule rule;
    MpfrFn f;
    double lo, hi;
  };
  // The boxes include hard places: erf where it is almost flat at 1, acosh just above its branch
  // point at 1, and atanh close to its pole at 1.
  const Case cases[] = {
      {"erf", taylor_erf, mpfr_erf, -1, 1},
      {"erf", taylor_erf, mpfr_erf, 10, 12},
      {"erf", taylor_erf, mpfr_erf, -3, -0.5},
      {"erfc", taylor_erfc, mpfr_erfc, 0.5, 4},
      {"acosh", taylor_acosh, mpfr_acosh, 1.001, 1.5},
      {"acosh", taylor_acosh, mpfr_acosh, 2, 40},
      {"asinh", taylor_asinh, mpfr_asinh, -1, 1},
      {"asinh", taylor_asinh, mpfr_asinh, 3, 9},
      {"atanh", taylor_atanh, mpfr_atanh, -0.9, 0.9},
      {"atanh", taylor_atanh, mpfr_atanh, 0.99, 0.999},
  };
  for (const Case& c : cases) {
    for (std::size_t order : {1, 3, 8, 16}) {
      TaylorModel x = x_model(c.lo, c.hi, order);
      auto m = c.rule(x);
      ASSERT_TRUE(m) << c.name << " " << c.lo << " order " << order << ": " << m.error().display();
      // The model in t at t_i = −1 … 1: Σ a_k t^k + remainder.
      for (int i = 0; i <= 8; ++i) {
        // Nine points from −1 to 1 in steps of 1/4, all exact in binary, so converting t to a ball
        // loses nothing.
        const double t = -1.0 + i / 4.0;
        ArbBall tb = ArbBall::from_f64(t, kP);
        // The sum starts from the remainder ball, so v covers the truncation error as well as the
        // polynomial's value.
        ArbBall v = m->remainder;
        for (const auto& [e, a] : m->terms) v = ArbBall::add(v, ArbBall::mul(a, ArbBall::powi(tb, e[0])));
        // The point x = m + r·t at 256 bits.
        auto it0 = x.terms.find(Exponents{0});
        auto it1 = x.terms.find(Exponents{1});
        BigFloat px(256);
        // The point is built from the model's own centre and radius, not from c.lo and c.hi, so it
        // matches t even if converting the endpoints to a ball rounded.
        mpfr_mul_d(px.inner_mut(), it1->second.mid.inner(), t, MPFR_RNDN);
        mpfr_add(px.inner_mut(), px.inner(), it0->second.mid.inner(), MPFR_RNDN);
        BigFloat fx(256);
        c.f(fx.inner_mut(), px.inner(), MPFR_RNDN);
        BigFloat lo = v.add_rounding_error().lo(), hi = v.add_rounding_error().hi();
        EXPECT_LE(mpfr_cmp(lo.inner(), fx.inner()), 0) << c.name << " [" << c.lo << ", " << c.hi << "] t " << t;
        EXPECT_GE(mpfr_cmp(hi.inner(), fx.inner()), 0) << c.name << " [" << c.lo << ", " << c.hi << "] t " << t;
      }
    }
  }
}

// Enclosure alone would also hold for a uselessly wide remainder, so this test limits its size.
// Each box has radius 0.1. For acosh on [1.5, 1.7] the centre 1.6 lies 0.6 from the branch point,
// and (0.1/0.6)^13 is about 7.7e-11, already under the limit.
TEST(ErfInverseHyperbolicRules, RemaindersShrinkWithTheOrderOnNarrowBoxes) {
  struct Case {
    const char* name;
    Rule rule;
    double lo;
  };
  const Case cases[] = {{"erf", taylor_erf, 0.4},     {"erf", taylor_erf, 6.0},      {"erfc", taylor_erfc, -2.0},
                        {"acosh", taylor_acosh, 1.5}, {"asinh", taylor_asinh, -0.1}, {"atanh", taylor_atanh, 0.3}};
  for (const Case& c : cases) {
    auto m = c.rule(x_model(c.lo, c.lo + 0.2, 12));
    ASSERT_TRUE(m) << c.name;
    EXPECT_LT(m->remainder.hi_f64(), 1e-10) << c.name << " " << c.lo;
  }
}

// Reaches the rules by function name through an expression, where the tests above call them
// directly. The box [1/4, 1/2] lies inside the domains of the four functions in the loop.
TEST(ErfInverseHyperbolicRules, WalkerAppliesTheRules) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::vector<BoxEntry> box{BoxEntry{BigFloat::from_f64(kP, 0.25), x, BigFloat::from_f64(kP, 0.5)}};
  for (const char* name : {"erf", "erfc", "asinh", "atanh"}) {
    auto r = taylor_range_ball(pool.func(name, {x}), pool, box, 6, kP);
    ASSERT_TRUE(r) << name;
  }
  // acosh has a rule; the box [1/4, 1/2] is outside its domain.
  auto a = taylor_range_ball(pool.func("acosh", {x}), pool, box, 6, kP);
  ASSERT_FALSE(a);
  // The error kind shows that the box was refused for its domain and not for some other reason.
  EXPECT_EQ(a.error().kind, VE::Kind::DomainViolation);
  EXPECT_TRUE(taylor_rule_exists("erfc", 1));
}

}  // namespace erf_inverse_hyperbolic_test
}  // namespace veltrane
