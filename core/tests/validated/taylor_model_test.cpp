// Taylor model arithmetic and the shared rule machinery: truncation into the
// remainder, the bound of the polynomial part, powers, centring and Horner
// composition, and the small helpers of the rules.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>

#include "validated/taylor_model.hpp"

namespace veltrane {
namespace taylor_model_test {

constexpr std::uint32_t kP = 128;

ArbBall num(double v) { return ArbBall::from_f64(v, kP); }

// A one-variable model Σ c_k t^k with a zero remainder.
TaylorModel poly1(std::initializer_list<double> coefs, std::size_t order) {
  TaylorModel m = TaylorModel::zero(1, order, kP);
  std::uint32_t k = 0;
  for (double c : coefs) {
    if (c != 0.0) TaylorModel::accumulate_term(m.terms, Exponents{k}, num(c));
    ++k;
  }
  return m;
}

const ArbBall* coef(const TaylorModel& m, Exponents e) {
  auto it = m.terms.find(e);
  return it == m.terms.end() ? nullptr : &it->second;
}

// x − v formed at 512 bits and read as f64.
double excess(const BigFloat& x, double v) {
  BigFloat d(512);
  mpfr_sub_d(d.inner_mut(), x.inner(), v, MPFR_RNDN);
  return mpfr_get_d(d.inner(), MPFR_RNDN);
}

// The ball's outward ends contain [a, b] and lie within tol of it.
::testing::AssertionResult encloses(const ArbBall& x, double a, double b, double tol = 1e-30) {
  double dl = excess(x.lo(), a), dh = excess(x.hi(), b);
  if (dl <= 0 && dl >= -tol && dh >= 0 && dh <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "[" << x.lo_f64() << ", " << x.hi_f64() << "] vs [" << a << ", " << b
                                       << "]: excess " << dl << ", " << dh;
}

TEST(TaylorModelArith, ProductTakesSmallerOrderAndLargerPrecision) {
  TaylorModel a = TaylorModel::constant(num(2), 1, 3, 64);
  TaylorModel b = TaylorModel::constant(ArbBall::from_f64(3, 200), 1, 5, 200);
  TaylorModel p = TaylorModel::mul(a, b);
  EXPECT_EQ(p.order, 3u);
  EXPECT_EQ(p.prec, 200u);
  EXPECT_TRUE(encloses(*coef(p, {0}), 6, 6));
}

TEST(TaylorModelArith, ProductTruncatesIntoTheRemainder) {
  // (1 + t)² at order 2: no truncation.
  TaylorModel sq = TaylorModel::mul(poly1({1, 1}, 2), poly1({1, 1}, 2));
  ASSERT_EQ(sq.terms.size(), 3u);
  EXPECT_TRUE(encloses(*coef(sq, {0}), 1, 1));
  EXPECT_TRUE(encloses(*coef(sq, {1}), 2, 2));
  EXPECT_TRUE(encloses(*coef(sq, {2}), 1, 1));
  EXPECT_TRUE(encloses(sq.remainder, 0, 0));
  // t²·t: t³ is odd, so [−1, 1].
  TaylorModel odd = TaylorModel::mul(poly1({0, 0, 1}, 2), poly1({0, 1}, 2));
  EXPECT_TRUE(odd.terms.empty());
  EXPECT_TRUE(encloses(odd.remainder, -1, 1, 1e-30));
  // t²·(−t²): t⁴ is even and positive, so the hull of 0 and −1.
  TaylorModel even = TaylorModel::mul(poly1({0, 0, 1}, 2), poly1({0, 0, -1}, 2));
  EXPECT_TRUE(encloses(even.remainder, -1, 0, 1e-30));
}

TEST(TaylorModelArith, ZeroExponentTruncatesLikeAnOddOne) {
  // x²·y⁰ in a two-variable product of order 1: [−|c|, |c|], not [0, c].
  TaylorModel a = TaylorModel::zero(2, 1, kP);
  TaylorModel::accumulate_term(a.terms, Exponents{1, 0}, num(3));
  TaylorModel p = TaylorModel::mul(a, a);
  EXPECT_TRUE(encloses(p.remainder, -9, 9, 1e-25));
}

TEST(TaylorModelArith, ProductsAgreeWhereverTheirSumsAreFound) {
  // One pair of two-variable polynomials of order 8, held in 2, 9 and 70
  // variables (the extra exponents 0): a product finds its sums in a table
  // indexed by the packed exponents, in a hash table of packed exponents,
  // and in a hash table of the vectors themselves. All three give the very
  // same coefficients, and so do a second product into the storage of the
  // first (the table is left clear) and a product written into one of its
  // own factors. The remainders agree where the truncated monomials do: a
  // zero exponent makes every one of them symmetric beyond 2 variables.
  auto model = [](std::size_t n, double shift) {
    TaylorModel m = TaylorModel::zero(n, 8, kP);
    for (std::uint32_t i = 0; i <= 6; ++i) {
      for (std::uint32_t j = 0; i + j <= 7; j += 1 + i % 2) {
        Exponents e(n, 0);
        e[0] = i;
        e[1] = j;
        TaylorModel::accumulate_term(m.terms, e, num((shift + i - 2.0 * j) / (1.0 + i + j)));
      }
    }
    m.remainder = ArbBall::new_(0.0, 1e-20, kP);
    return m;
  };
  auto same = [](const ArbBall& x, const ArbBall& y) { return x.mid.identical(y.mid) && x.rad.identical(y.rad); };
  const TaylorModel want = TaylorModel::mul(model(2, 1.0), model(2, -0.5));
  const TaylorModel want_wide = TaylorModel::mul(model(9, 1.0), model(9, -0.5));
  ASSERT_GT(want.terms.size(), 30u);
  for (std::size_t n : {2U, 9U, 70U}) {
    const TaylorModel a = model(n, 1.0), b = model(n, -0.5);
    TaylorModel into = TaylorModel::mul(a, a);
    TaylorModel::mul_into(into, a, b);
    TaylorModel self = a;
    TaylorModel::mul_into(self, self, b);
    for (const TaylorModel* got : {&into, &self}) {
      ASSERT_EQ(got->terms.size(), want.terms.size()) << n;
      auto w = want.terms.begin();
      for (const auto& [e, c] : got->terms) {
        EXPECT_EQ(e[0], w->first[0]) << n;
        EXPECT_EQ(e[1], w->first[1]) << n;
        EXPECT_TRUE(same(c, w->second)) << n << " " << e[0] << " " << e[1];
        ++w;
      }
      EXPECT_TRUE(same(got->remainder, n == 2 ? want.remainder : want_wide.remainder)) << n;
    }
  }
  EXPECT_FALSE(same(want.remainder, want_wide.remainder));
}

TEST(TaylorModelArith, PolyBound) {
  EXPECT_TRUE(encloses(TaylorModel::poly_bound(TaylorModel::zero(1, 3, kP)), 0, 0));
  EXPECT_TRUE(encloses(TaylorModel::poly_bound(poly1({3, 2}, 2)), 1, 5, 1e-30));
  EXPECT_TRUE(encloses(TaylorModel::poly_bound(poly1({3, 0, 2}, 2)), 3, 5, 1e-30));
  // The remainder is not part of the bound.
  TaylorModel m = poly1({3}, 2);
  m.remainder = num(100);
  EXPECT_TRUE(encloses(TaylorModel::poly_bound(m), 3, 3));
}

TEST(TaylorModelArith, Powers) {
  TaylorModel a = poly1({1, 1}, 4);
  a.remainder = ArbBall::new_(0, 0.5, kP);
  TaylorModel p0 = TaylorModel::powu(a, 0);
  ASSERT_EQ(p0.terms.size(), 1u);
  EXPECT_TRUE(encloses(*coef(p0, {0}), 1, 1));
  EXPECT_TRUE(encloses(p0.remainder, 0, 0));
  TaylorModel p1 = TaylorModel::powu(a, 1);
  EXPECT_EQ(p1.terms.size(), a.terms.size());
  EXPECT_TRUE(encloses(p1.remainder, -0.5, 0.5));
  // (1 + t)^3 = 1 + 3t + 3t² + t³ by square and multiply.
  TaylorModel p3 = TaylorModel::powu(poly1({1, 1}, 4), 3);
  const double binom[] = {1, 3, 3, 1};
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(encloses(*coef(p3, {k}), binom[k], binom[k])) << k;
}

TEST(TaylorModelArith, SumsKeepEveryTerm) {
  TaylorModel s = TaylorModel::add(poly1({1, 1}, 2), poly1({0, 0, 0, 0, 5}, 4));
  EXPECT_EQ(s.order, 2u);
  EXPECT_EQ(s.terms.size(), 3u);
  // Cancelling terms leave a zero coefficient in place.
  TaylorModel z = TaylorModel::sub(poly1({1, 2}, 2), poly1({1, 2}, 2));
  ASSERT_EQ(z.terms.size(), 2u);
  EXPECT_TRUE(coef(z, {1})->mid.is_zero());
  EXPECT_TRUE(encloses(*coef(z, {1}), 0, 0, 1e-30));
  // add_const inserts a missing constant term.
  TaylorModel c = TaylorModel::add_const(poly1({0, 1}, 2), num(4));
  EXPECT_TRUE(encloses(*coef(c, {0}), 4, 4));
}

TEST(TaylorModelArith, NegationOfAnInfiniteRemainderIsTheWholeLine) {
  TaylorModel m = poly1({1}, 2);
  m.remainder = ArbBall::whole_line(kP);
  mpfr_set_d(m.remainder.mid.inner_mut(), 3.0, MPFR_RNDN);
  TaylorModel n = TaylorModel::neg(m);
  EXPECT_TRUE(n.remainder.mid.is_zero());
  EXPECT_TRUE(n.remainder.rad.is_inf());
  EXPECT_TRUE(encloses(*coef(n, {0}), -1, -1));
}

TEST(TaylorModelArith, ScaleByZeroKeepsTheTerms) {
  TaylorModel m = poly1({1, 2, 3}, 2);
  m.remainder = num(1);
  TaylorModel s = TaylorModel::scale(m, ArbBall::exact_int(0, kP));
  EXPECT_EQ(s.terms.size(), 3u);
  for (const auto& [e, c] : s.terms) EXPECT_TRUE(encloses(c, 0, 0)) << e[0];
  EXPECT_TRUE(encloses(s.remainder, 0, 0));
}

TEST(TaylorModelArith, VariableModel) {
  BigFloat m = BigFloat::from_f64(kP, 0.5), r = BigFloat::from_f64(kP, 0.25);
  TaylorModel v = TaylorModel::variable(1, m.inner(), r.inner(), 2, 3, kP);
  EXPECT_TRUE(encloses(*coef(v, {0, 0}), 0.5, 0.5, 1e-30));
  EXPECT_TRUE(encloses(*coef(v, {0, 1}), 0.25, 0.25, 1e-30));
  EXPECT_TRUE(encloses(v.remainder, 0, 0));
  TaylorModel v0 = TaylorModel::variable(0, m.inner(), r.inner(), 1, 0, kP);
  EXPECT_EQ(v0.terms.size(), 1u);
  EXPECT_TRUE(encloses(v0.remainder, -0.25, 0.25, 1e-30));
}

// ---- rule machinery -----------------------------------------------------------------

TEST(TaylorMachinery, CenterWithoutConstantTerm) {
  auto [c, y] = TaylorModel::center(poly1({0, 2}, 2));
  EXPECT_TRUE(c.is_zero());
  ASSERT_NE(coef(y, {0}), nullptr);
  EXPECT_TRUE(encloses(*coef(y, {0}), 0, 0, 1e-30));
  EXPECT_TRUE(encloses(*coef(y, {1}), 2, 2));
}

TEST(TaylorMachinery, CenterKeepsTheRoundingOfTheExpansionPoint) {
  // A constant coefficient whose midpoint carries more bits than the model:
  // c is copied exactly and Y's constant term covers the old radius.
  TaylorModel x = TaylorModel::zero(1, 2, 53);
  BigFloat third(200);
  mpfr_set_ui(third.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_ui(third.inner_mut(), third.inner(), 3, MPFR_RNDN);
  ArbBall c0(third, BigFloat::from_f64(200, 1e-10), 200);
  TaylorModel::accumulate_term(x.terms, Exponents{0}, c0);
  auto [c, y] = TaylorModel::center(x);
  EXPECT_EQ(c.prec(), 200u);
  const ArbBall& k = *coef(y, {0});
  EXPECT_LE(k.lo_f64(), -1e-10);
  EXPECT_GE(k.hi_f64(), 1e-10);
}

TEST(TaylorMachinery, ComposeUsesCoefficientsUpToTheOrder) {
  TaylorModel y = poly1({0, 1}, 1);
  BigFloat zero(kP);
  TaylorModel out = TaylorModel::compose(y, {num(2), num(3), num(100)}, zero.inner());
  ASSERT_EQ(out.terms.size(), 2u);
  EXPECT_TRUE(encloses(*coef(out, {0}), 2, 2, 1e-30));
  EXPECT_TRUE(encloses(*coef(out, {1}), 3, 3, 1e-30));
  // r = 0 still adds a (zero-width) widened ball; r = 0.5 adds [−0.5, 0.5].
  EXPECT_TRUE(encloses(out.remainder, 0, 0, 1e-30));
  BigFloat half = BigFloat::from_f64(kP, 0.5);
  TaylorModel wide = TaylorModel::compose(y, {num(2), num(3)}, half.inner());
  EXPECT_TRUE(encloses(wide.remainder, -0.5, 0.5, 1e-30));
}

TEST(TaylorMachinery, CheckFinite) {
  TaylorModel m = poly1({1, 2}, 2);
  EXPECT_TRUE(TaylorModel::check_finite(m, "label"));
  m.remainder = ArbBall::whole_line(kP);
  auto s = TaylorModel::check_finite(m, "exp argument");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ValidatedError::not_finite("exp argument"));
  TaylorModel c = poly1({1, 2}, 2);
  mpfr_set_nan(c.terms.find(Exponents{1})->second.mid.inner_mut());
  EXPECT_FALSE(TaylorModel::check_finite(c, "x"));
}

TEST(TaylorMachinery, Helpers) {
  auto bad = div_or_domain_error(num(1), ArbBall::new_(0.5, 1.5, kP));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ValidatedError::domain_violation("division by an interval containing zero"));
  auto good = div_or_domain_error(num(1), ArbBall::new_(1.5, 0.5, kP));
  ASSERT_TRUE(good);
  EXPECT_TRUE(encloses(*good, 0.5, 1, 1e-30));

  BigFloat lo = BigFloat::from_f64(kP, -0.5), hi = BigFloat::from_f64(kP, 0.25);
  BigFloat pb = remainder_power_bound(1, kP, ArbBall::from_endpoints_at_prec(lo.inner(), hi.inner(), kP));
  EXPECT_GE(pb.to_f64(), 0.25);
  EXPECT_LE(pb.to_f64(), 0.25 + 1e-30);

  EXPECT_TRUE(factorial_ball(0, kP).is_exact());
  EXPECT_TRUE(encloses(factorial_ball(1, kP), 1, 1));
  ArbBall f25 = factorial_ball(25, 64);
  EXPECT_TRUE(f25.rad.is_zero());
  mpz_class exact;
  mpz_fac_ui(exact.get_mpz_t(), 25);
  EXPECT_EQ(mpfr_cmp_z(f25.mid.inner(), exact.get_mpz_t()), 0);

  BigFloat two = BigFloat::from_f64(kP, 2), one = BigFloat::from_f64(kP, 1);
  BigFloat nan_v = BigFloat::from_f64(kP, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(min_with_optional(two, std::nullopt).to_f64(), 2);
  EXPECT_EQ(min_with_optional(two, one).to_f64(), 1);
  EXPECT_EQ(min_with_optional(two, BigFloat::from_f64(200, 2)).prec(), kP);  // ties keep the first
  EXPECT_EQ(min_with_optional(two, nan_v).to_f64(), 2);
}

}  // namespace taylor_model_test
}  // namespace veltrane
