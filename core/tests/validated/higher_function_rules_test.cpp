// The Taylor rules of the special functions: enclosure of mpmath values at
// points of each box through the walker (higher_function_rule_cases.inc, written by
// make_higher_function_rule_cases.py), the Bernoulli table and the Hurwitz zeta
// values, coefficients the rules must produce, and their refusals.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/panic.hpp"
#include "validated/taylor_expr.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {
namespace higher_function_rules_test {

using VE = ValidatedError;

struct RuleCase {
  const char* name;
  double lo, hi;
  std::vector<const char*> values;  // at t = −1, −3/4, …, 1
};

const std::vector<RuleCase>& rule_cases() {
  static const std::vector<RuleCase> cases{
#include "higher_function_rule_cases.inc"
  };
  return cases;
}

BigFloat decimal(const char* v) {
  BigFloat out(400);
  mpfr_set_str(out.inner_mut(), v, 10, MPFR_RNDN);
  return out;
}

::testing::AssertionResult ball_holds(const ArbBall& b, const BigFloat& v) {
  const ArbBall w = b.add_rounding_error();
  const BigFloat lo = w.lo(), hi = w.hi();
  if (mpfr_lessequal_p(lo.inner(), v.inner()) != 0 && mpfr_lessequal_p(v.inner(), hi.inner()) != 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "value " << v.to_f64() << " outside [" << b.lo_f64() << ", " << b.hi_f64()
                                       << "]";
}

// The model at the normalised coordinate t: Σ a_k t^k + remainder.
ArbBall model_at(const TaylorModel& m, double t, std::uint32_t p) {
  const ArbBall tb = ArbBall::from_f64(t, p);
  ArbBall v = m.remainder;
  for (const auto& [e, a] : m.terms) v = ArbBall::add(v, ArbBall::mul(a, ArbBall::powi(tb, e[0])));
  return v;
}

TaylorModel x_model(double lo, double hi, std::size_t order, std::uint32_t p = 128) {
  BigFloat l = BigFloat::from_f64(p, lo), h = BigFloat::from_f64(p, hi);
  ArbBall b = ArbBall::from_endpoints_at_prec(l.inner(), h.inner(), p);
  return TaylorModel::variable(0, b.mid.inner(), b.rad.inner(), 1, order, p);
}

double coef(const TaylorModel& m, std::uint32_t k) {
  auto it = m.terms.find(Exponents{k});
  return it == m.terms.end() ? 0.0 : it->second.mid_f64();
}

// Every rule, reached through the walker on the one-variable box, encloses
// the function at the nine points for every order and both precisions.
TEST(SpecialRules, ModelsEncloseTheFunctionOnTheBox) {
  for (const RuleCase& c : rule_cases()) {
    for (std::uint32_t prec : {64U, 128U}) {
      for (std::size_t order : {1, 2, 5, 9, 16, 24}) {
        ExprPool pool;
        ExprId x = pool.symbol("x", Domain::Real);
        std::vector<BoxEntry> box{BoxEntry{BigFloat::from_f64(prec, c.lo), x, BigFloat::from_f64(prec, c.hi)}};
        auto ctx = TaylorContext::new_(pool, box, order, prec);
        ASSERT_TRUE(ctx);
        auto m = taylor_model_of_expr(*ctx, pool.func(c.name, {x}));
        ASSERT_TRUE(m) << c.name << " [" << c.lo << ", " << c.hi << "] order " << order << " prec " << prec << ": "
                       << m.error().display();
        for (int k = 0; k <= 8; ++k) {
          EXPECT_TRUE(ball_holds(model_at(*m, (k - 4) / 4.0, prec), decimal(c.values[k])))
              << c.name << " [" << c.lo << ", " << c.hi << "] order " << order << " prec " << prec << " t "
              << (k - 4) / 4.0;
        }
      }
    }
  }
}

// On boxes of width 1/16 an order-12 model is tight: a remainder that is
// sound but useless (an infinite or huge candidate kept) shows here. Near a
// pole, a branch point or the cut the bounds are weaker, as the bound column
// says.
TEST(SpecialRules, NarrowBoxesGiveSmallRemainders) {
  struct Case {
    const char* name;
    double lo;
    double bound;
  };
  const Case cases[] = {
      {"gamma", 0.5, 1e-12},    {"gamma", 4.0, 1e-12},      {"digamma", 1.0, 1e-12},    {"trigamma", 0.25, 1e-9},
      {"dilog", -0.75, 1e-12},  {"dilog", 0.375, 1e-12},    {"dilog", 0.875, 1e-5},     {"Ei", 1.0, 1e-12},
      {"Ei", -2.0, 1e-12},      {"li", 2.0, 1e-12},         {"Si", 1.0, 1e-12},         {"Ci", 2.0, 1e-12},
      {"Shi", -1.0, 1e-12},     {"Chi", 0.5, 1e-12},        {"lambert_w", 0.25, 1e-12}, {"lambert_w", -0.3125, 1e-5},
      {"fresnels", 1.5, 1e-12}, {"fresnelc", -0.25, 1e-12}, {"bessel_j0", 3.0, 1e-12},  {"bessel_j1", -7.0, 1e-12}};
  for (const Case& c : cases) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    std::vector<BoxEntry> box{BoxEntry{BigFloat::from_f64(128, c.lo), x, BigFloat::from_f64(128, c.lo + 0.0625)}};
    auto ctx = TaylorContext::new_(pool, box, 12, 128);
    ASSERT_TRUE(ctx);
    auto m = taylor_model_of_expr(*ctx, pool.func(c.name, {x}));
    ASSERT_TRUE(m) << c.name << " " << c.lo << ": " << m.error().display();
    EXPECT_LT(m->remainder.hi_f64(), c.bound) << c.name << " " << c.lo;
    EXPECT_TRUE(taylor_rule_exists(c.name, 1)) << c.name;
  }
}

TEST(BernoulliTable, EntriesAndBounds) {
  const BernoulliTable& b = bernoulli_table();
  EXPECT_EQ(&b, &bernoulli_table());
  ASSERT_EQ(b.size(), 97u);
  EXPECT_EQ(b[0], BigRat(1));
  EXPECT_EQ(b[1], BigRat(-1, 2));
  EXPECT_EQ(b[2], BigRat(1, 6));
  EXPECT_EQ(b[3], BigRat(0));
  EXPECT_EQ(b[4], BigRat(-1, 30));
  EXPECT_EQ(b[12], BigRat(-691, 2730));
  for (std::size_t m = 3; m < 97; m += 2) EXPECT_EQ(b[m], BigRat(0)) << m;
  // B_96 is the last entry: its denominator is 2·3·5·7·13·17·97 (von Staudt–Clausen).
  EXPECT_EQ(b[96].get_den(), mpz_class(2 * 3 * 5 * 7 * 13 * 17 * 97));
  EXPECT_TRUE(b[96] < 0);
  EXPECT_THROW((void)b[97], Panic);
  try {
    (void)b[120];
  } catch (const Panic& e) {
    EXPECT_NE(std::string(e.what()).find("120"), std::string::npos) << e.what();
  }
}

TEST(HurwitzZeta, ValuesEdgesAndRefusals) {
  struct Case {
    double a;
    std::size_t s;
    const char* value;
  };
  // ζ(2, 1) = π²/6, ζ(4, 1) = π⁴/90, ζ(2, 1/2) = π²/2, ζ(3, 1), ζ(12, 1).
  const Case cases[] = {{1.0, 2, "1.6449340668482264364724151666460251892189499012067984377355582293700074704032009"},
                        {1.0, 4, "1.0823232337111381915160036965411679027747509519187269076829762154441206161869688"},
                        {0.5, 2, "4.9348022005446793094172454999380755676568497036203953132066746881100224112096026"},
                        {1.0, 3, "1.2020569031595942853997381615114499907649862923404988817922715553418382057863131"},
                        {1.0, 12, "1.0002460865533080482986379980477396709604160884580034045330409521332520196819409"}};
  for (std::uint32_t p : {3U, 24U, 64U, 200U}) {
    for (const Case& c : cases) {
      auto z = hurwitz_zeta_values(ArbBall::from_f64(c.a, p), c.s, p);
      ASSERT_TRUE(z);
      ASSERT_EQ(z->size(), c.s - 1);
      EXPECT_TRUE(ball_holds(z->back(), decimal(c.value))) << "s " << c.s << " a " << c.a << " p " << p;
      if (p == 200) {
        EXPECT_LT(z->back().rad_f64(), 1e-50);
      }
    }
  }
  EXPECT_TRUE(hurwitz_zeta_values(ArbBall::from_f64(1.0, 64), 0, 64)->empty());
  EXPECT_TRUE(hurwitz_zeta_values(ArbBall::from_f64(1.0, 64), 1, 64)->empty());
  const VE domain = VE::domain_violation("Hurwitz zeta needs a strictly positive second argument");
  EXPECT_EQ(hurwitz_zeta_values(ArbBall::from_f64(0.0, 64), 3, 64).error(), domain);
  EXPECT_EQ(hurwitz_zeta_values(ArbBall::new_(0.5, 0.5, 64), 3, 64).error(), domain);
  EXPECT_EQ(hurwitz_zeta_values(ArbBall::from_f64(-2.0, 64), 0, 64).error(), domain);
}

TEST(GammaRules, CoefficientsAndHelpers) {
  // Γ about 2 at order 1: Γ(2) = 1, Γ′(2) = Γ(2)ψ(2) = 1 − γ; box [1.5, 2.5],
  // so the t-coefficient is (1 − γ)/2.
  const double euler = 0.5772156649015329;
  auto g = taylor_gamma(x_model(1.5, 2.5, 1));
  ASSERT_TRUE(g);
  EXPECT_NEAR(coef(*g, 0), 1.0, 1e-16);
  EXPECT_NEAR(coef(*g, 1), (1 - euler) / 2, 1e-16);
  // ψ′ about 2: ζ(2, 2), −2ζ(3, 2), 3ζ(4, 2), times r^k with r = 1/2.
  auto t = taylor_trigamma(x_model(1.5, 2.5, 2));
  ASSERT_TRUE(t);
  EXPECT_NEAR(coef(*t, 0), M_PI * M_PI / 6 - 1, 1e-15);
  EXPECT_NEAR(coef(*t, 1), -2 * (1.2020569031595943 - 1) / 2, 1e-15);
  EXPECT_NEAR(coef(*t, 2), 3 * (std::pow(M_PI, 4) / 90 - 1) / 4, 1e-15);
  // ψ about 2: ψ(2) = 1 − γ, then ζ(2, 2)·r.
  auto d = taylor_digamma(x_model(1.5, 2.5, 1));
  ASSERT_TRUE(d);
  EXPECT_NEAR(coef(*d, 0), 1 - euler, 1e-16);
  EXPECT_NEAR(coef(*d, 1), (M_PI * M_PI / 6 - 1) / 2, 1e-15);

  const std::uint32_t p = 128;
  auto bf = [](double v) { return BigFloat::from_f64(128, v); };
  // max Γ over [1 − 1/2, 2 + 1/2] is Γ(1/2) = √π.
  auto mx = gamma_max_on_interval(bf(1.0), bf(2.0), bf(0.5), p);
  ASSERT_TRUE(mx);
  EXPECT_TRUE(ball_holds(*mx, decimal("1.772453850905516027298167483341145182798")));
  EXPECT_FALSE(gamma_max_on_interval(bf(1.0), bf(2.0), bf(1.0), p));
  // M·q^m/(1 − q) with q = 1/4, m = 3: 4/48·M.
  auto tb = cauchy_tail_bound(ArbBall::from_f64(3.0, p), bf(0.5), bf(2.0), 3, p);
  ASSERT_TRUE(tb);
  EXPECT_GE(tb->to_f64(), 3.0 / 48);
  EXPECT_NEAR(tb->to_f64(), 3.0 / 48, 1e-30);
  EXPECT_FALSE(cauchy_tail_bound(ArbBall::from_f64(3.0, p), bf(2.0), bf(2.0), 3, p));
  EXPECT_FALSE(cauchy_tail_bound(ArbBall::from_f64(3.0, p), bf(0.5), bf(0.0), 3, p));
  EXPECT_FALSE(cauchy_tail_bound(ArbBall::from_f64(3.0, p), bf(INFINITY), bf(2.0), 3, p));
}

TEST(DilogRule, BothRecurrencesGiveTheCoefficients) {
  // The Taylor coefficients of −log(1 − x)/x about 0.39 (backward
  // recurrence) and 0.41 (forward), from mpmath.
  const char* at39[] = {"1.267426466191743895601523", "0.9536353746239437733630569", "1.000229309066562765258902",
                        "1.200826642466017434782495", "1.550691562912826979406195",  "2.095650391865454005729088",
                        "2.921322435529079828523354"};
  const char* at41[] = {"1.286909127030175408341299", "0.9951368956271042128095646", "1.076175521697612989826238",
                        "1.333756436049987715700982", "1.779022108677503979678179",  "2.484089939505928606387362",
                        "3.57848734568257287782398"};
  for (std::uint32_t p : {64U, 128U}) {
    auto a = dilog_derivative_coefficients(ArbBall::from_f64(0.39, p), 7, p);
    auto b = dilog_derivative_coefficients(ArbBall::from_f64(0.41, p), 7, p);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
      EXPECT_NEAR((*a)[k].mid_f64(), decimal(at39[k]).to_f64(), 1e-15) << k;
      EXPECT_NEAR((*b)[k].mid_f64(), decimal(at41[k]).to_f64(), 1e-15) << k;
      EXPECT_LT((*a)[k].rad_f64(), 1e-13);
    }
  }
  // x0 = 0: the backward recurrence gives 1/(k + 1).
  auto z = dilog_derivative_coefficients(ArbBall::from_f64(0.0, 128), 4, 128);
  ASSERT_TRUE(z);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*z)[k].mid_f64(), 1.0 / static_cast<double>(k + 1), 1e-30);
  EXPECT_TRUE(dilog_derivative_coefficients(ArbBall::from_f64(0.5, 128), 0, 128)->empty());
  EXPECT_EQ(dilog_derivative_coefficients(ArbBall::from_f64(1.0, 128), 3, 128).error(),
            VE::domain_violation("dilog expansion point at or past the branch point 1"));
  // |log(1 − z)/z| near 0 is at most 2 ln 2 (and a bit); the bound refuses a
  // neighbourhood that reaches 1.
  auto bf = [](double v) { return BigFloat::from_f64(128, v); };
  auto small = dilog_derivative_bound(bf(0.0), bf(0.0), bf(0.25), 128);
  ASSERT_TRUE(small);
  EXPECT_GE(small->mag_upper().to_f64(), 2 * std::log(2.0));
  EXPECT_FALSE(dilog_derivative_bound(bf(0.25), bf(0.5), bf(0.5), 128));
}

TEST(ExpIntRules, SeriesCoefficientsAndEulerConstant) {
  // Si over [−1, 1] is the series in t itself: 1, 0, −1/18, 0, 1/600; the
  // tail sits in the constant term, centred at 0.
  auto si = expint_series(x_model(-1, 1, 6), ExpIntSeriesKind::Si);
  ASSERT_TRUE(si);
  const double want[] = {0, 1, 0, -1.0 / 18, 0, 1.0 / 600, 0};
  for (std::uint32_t k = 0; k <= 6; ++k) EXPECT_NEAR(coef(*si, k), want[k], 1e-16) << k;
  auto c0 = si->terms.find(Exponents{0});
  ASSERT_NE(c0, si->terms.end());
  EXPECT_TRUE(c0->second.mid.is_zero());
  EXPECT_GT(c0->second.rad_f64(), 0.0);
  for (std::uint32_t p : {2U, 8U, 53U, 64U, 300U}) {
    const ArbBall g = euler_gamma_ball(p);
    EXPECT_TRUE(ball_holds(
        g,
        decimal(
            "0.5772156649015328606065120900824024310421593359399235988057672348848677267776646709369470632917467495")))
        << p;
    EXPECT_LE(g.rad_f64(), std::ldexp(1.0, -static_cast<int>(p) + 1)) << p;
  }
}

TEST(LambertWRule, OrderOneAndTheGrid) {
  // W about 1 at order 1: c_1 = e^(−W0)/(1 + W0) = W0/(1 + W0) at x0 = 1;
  // box [0.5, 1.5], so the t-coefficient is that times 1/2.
  const double w0 = 0.5671432904097838;
  auto m = taylor_lambert_w(x_model(0.5, 1.5, 1));
  ASSERT_TRUE(m);
  EXPECT_NEAR(coef(*m, 0), w0, 1e-16);
  EXPECT_NEAR(coef(*m, 1), std::exp(-w0) / (1 + w0) / 2, 1e-16);
  auto bf = [](double v) { return BigFloat::from_f64(64, v); };
  // Node 0 is lw and node 48 hw exactly, whatever the step; the step may
  // overshoot, putting the last interior node past hw.
  const BigFloat lw = bf(0.1), hw = bf(0.7);
  EXPECT_TRUE(lambert_grid_node(lw, hw, bf(5.0), 64, 0).identical(lw));
  EXPECT_TRUE(lambert_grid_node(lw, hw, bf(5.0), 64, 48).identical(hw));
  EXPECT_GT(lambert_grid_node(lw, hw, bf(5.0), 64, 47).to_f64(), hw.to_f64());
  EXPECT_NEAR(lambert_grid_node(lw, hw, bf(0.6), 64, 24).to_f64(), 0.4, 1e-15);
}

TEST(FresnelBesselRules, OrderOneCoefficients) {
  // Box [0.5, 1.5] about 1, r = 1/2: S′(1) = sin(π/2) = 1, C′(1) = cos(π/2) = 0.
  auto s = taylor_fresnel(x_model(0.5, 1.5, 1), FresnelKind::S);
  auto c = taylor_fresnel(x_model(0.5, 1.5, 1), FresnelKind::C);
  ASSERT_TRUE(s && c);
  EXPECT_NEAR(coef(*s, 0), 0.4382591473903548, 1e-15);
  EXPECT_NEAR(coef(*c, 0), 0.7798934003768228, 1e-15);
  EXPECT_NEAR(coef(*s, 1), 0.5, 1e-16);
  EXPECT_NEAR(coef(*c, 1), 0.0, 1e-16);
  // J0′ = −J1 and J1′ = (J0 − J2)/2 at 2, times r = 1/2.
  auto j0 = taylor_bessel_j(x_model(1.5, 2.5, 1), false);
  auto j1 = taylor_bessel_j(x_model(1.5, 2.5, 1), true);
  ASSERT_TRUE(j0 && j1);
  EXPECT_NEAR(coef(*j0, 0), 0.22389077914123567, 1e-16);
  EXPECT_NEAR(coef(*j0, 1), -0.5767248077568734 / 2, 1e-16);
  EXPECT_NEAR(coef(*j1, 1), (0.22389077914123567 - 0.35283402861563773) / 4, 1e-16);
  // The Bessel remainder depends only on the box radius: r^(n+1)/(n + 1)!.
  auto far = taylor_bessel_j(x_model(1000.5, 1001.5, 3), false);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->remainder.hi_f64(), std::pow(0.5, 4) / 24, 1e-15);
  // Far out the lower orders J_(−k) = (−1)^k·J_k come by reflection: MPFR's
  // own negative orders asked for hundreds of gigabytes at 10^12. J0′ = −J1.
  auto huge = taylor_bessel_j(x_model(999999999999.5, 1000000000000.0, 2), false);
  ASSERT_TRUE(huge) << huge.error().display();
  const double j1_there = -7.9193204225132901511e-07;  // J1(999999999999.75)
  EXPECT_NEAR(coef(*huge, 1), -j1_there * 0.25, 1e-20);
  // The point box {0}: no fitted radius (m = 0), the six fixed ones serve;
  // the model is S(0) = 0 with a zero remainder bound's worth of width.
  auto pt = taylor_fresnel(x_model(0, 0, 3), FresnelKind::S);
  ASSERT_TRUE(pt) << pt.error().display();
  EXPECT_TRUE(ball_holds(model_at(*pt, 0.0, 128), decimal("0")));
  EXPECT_LT(pt->remainder.hi_f64(), 1e-30);
  // The disc bound at m = 0: cosh(πρ²).
  const ArbBall db = fresnel_disc_bound(BigFloat::from_f64(64, 0.0), BigFloat::from_f64(64, 1.0), 64);
  EXPECT_TRUE(ball_holds(db, decimal("11.5919532755215206")));
}

TEST(SpecialRules, DomainRefusalsWithTheirTexts) {
  using Rule = TaylorResult (*)(const TaylorModel&);
  struct Case {
    Rule rule;
    double lo, hi;
    VE want;
  };
  const VE gamma_text = VE::domain_violation(
      "gamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)");
  const VE digamma_text = VE::domain_violation(
      "digamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)");
  const VE trigamma_text = VE::domain_violation(
      "trigamma of an argument whose enclosure reaches 0 or below (double poles sit at every non-positive integer)");
  const VE lambert_text = VE::domain_violation(
      "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
      "there, where every derivative is unbounded)");
  const Case cases[] = {
      {taylor_gamma, 0, 1, gamma_text},
      {taylor_gamma, -1, 0.5, gamma_text},
      {taylor_digamma, 0, 1, digamma_text},
      {taylor_trigamma, -3, -2.5, trigamma_text},
      {taylor_dilog, 0.5, 1,
       VE::domain_violation(
           "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, \u221E))")},
      {taylor_dilog, 2, 3,
       VE::domain_violation(
           "dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, \u221E))")},
      {taylor_ei, -1, 1, VE::domain_violation("Ei has a logarithmic singularity the box straddles")},
      {taylor_li, 0.5, 1, VE::domain_violation("li has a logarithmic singularity at x = 1 that the box straddles")},
      {taylor_li, 0, 0.5, VE::domain_violation("li(x) is complex for x < 0")},
      {taylor_ci, 0, 1, VE::domain_violation("Ci(x) is complex for x \u2264 0")},
      {taylor_chi, -1, 2, VE::domain_violation("Chi(x) is complex for x \u2264 0")},
      {taylor_lambert_w, -0.5, 0, lambert_text},
      {taylor_lambert_w, -0.375, -0.25, lambert_text},
  };
  for (const Case& c : cases) {
    auto r = c.rule(x_model(c.lo, c.hi, 4));
    ASSERT_FALSE(r) << c.want.detail;
    EXPECT_EQ(r.error(), c.want) << c.lo << " " << c.hi << ": " << r.error().display();
  }
  // The range of |x| decides the series length: 200 needs more than 256
  // terms however the box is split.
  auto big = expint_series(x_model(199, 200, 3), ExpIntSeriesKind::Shi);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), VE::not_finite("exponential-integral series over an argument enclosure of magnitude 2.000e2: "
                                        "the origin-centred expansion would need more than 256 terms, and "
                                        "subdividing the box does not reduce |x|"));
  // A non-finite argument is refused first, with the rule's own label.
  TaylorModel bad = x_model(1, 2, 3);
  bad.remainder = ArbBall::whole_line(128);
  const std::pair<Rule, const char*> labels[] = {{taylor_gamma, "gamma argument"},
                                                 {taylor_digamma, "digamma argument"},
                                                 {taylor_trigamma, "trigamma argument"},
                                                 {taylor_dilog, "dilog argument"},
                                                 {taylor_lambert_w, "lambert_w argument"}};
  for (auto [rule, label] : labels) EXPECT_EQ(rule(bad).error(), VE::not_finite(label)) << label;
  EXPECT_EQ(taylor_fresnel(bad, FresnelKind::C).error(), VE::not_finite("Fresnel argument"));
  EXPECT_EQ(taylor_bessel_j(bad, true).error(), VE::not_finite("bessel argument"));
  EXPECT_EQ(expint_series(bad, ExpIntSeriesKind::Si).error(), VE::not_finite("exponential-integral argument"));
}

}  // namespace higher_function_rules_test
}  // namespace veltrane
