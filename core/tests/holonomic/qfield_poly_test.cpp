/*
 * Checks polynomials in k with coefficients in ℚ(n), listed from the constant term up, and
 * fractions of such polynomials. The polynomial tests cover division, gcd, lcm, shifts in k and in
 * n, and the split into a rational scale, a denominator in n and integer coefficients. The
 * fraction tests build on these: reduction cancels the gcd and makes the denominator monic, so
 * reduced results can be compared as stored. Random operands are given a common factor on purpose,
 * so that cancellation is really exercised.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "holonomic/qfield.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::frac_at;
using testing_qfield::poly_at;
using testing_qfield::qp;
using testing_qfield::random_ratpoly;
using testing_qfield::zn;

// The monic linear polynomial k − c, with root c.
QFieldPoly k_minus(const QFieldElem& c) { return qp({qfield_elem_neg(c), qfield_elem_one()}); }

// Builds a polynomial in k of exact degree whose coefficients are quotients of polynomials in n of
// degree 0 or 1. random_ratpoly never returns zero, so each division has a value.
QFieldPoly random_qpoly(std::mt19937& rng, int degree) {
  QFieldPoly p;
  for (int i = 0; i <= degree; ++i) {
    QFieldElem num = qfield_elem_from_poly(random_ratpoly(rng, static_cast<int>(rng() % 2)));
    QFieldElem den = qfield_elem_from_poly(random_ratpoly(rng, static_cast<int>(rng() % 2)));
    p.coeffs.push_back(qfield_elem_div(num, den).value());
  }
  if (p.coeffs.back().is_zero()) p.coeffs.back() = qfield_elem_one();
  return p;
}

// f equals g as functions at a few integer points where both are defined.
void expect_same_values(const QFieldFrac& f, const QFieldFrac& g) {
  // Counts the points really compared. Of the 35 grid points more than 10 must be defined on both
  // sides, or the check would pass while comparing next to nothing.
  int checked = 0;
  for (int n = 2; n <= 6; ++n) {
    for (int k = -3; k <= 3; ++k) {
      std::optional<BigRat> a = frac_at(f, n, k);
      std::optional<BigRat> b = frac_at(g, n, k);
      if (!a || !b) continue;
      EXPECT_EQ(*a, *b) << "at n = " << n << ", k = " << k;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

TEST(QFieldPoly, DivisionGcdLcmAndShifts) {
  const QFieldPoly k2p1 = qp({el({1}), {}, el({1})});
  std::optional<QFieldDivRem> qr = qfield_poly_divrem(k2p1, k_minus(qfield_elem_one()));
  ASSERT_TRUE(qr.has_value());
  // k² + 1 = (k + 1)(k − 1) + 2.
  EXPECT_EQ(qr->quotient, qp({el({1}), el({1})}));
  EXPECT_EQ(qr->remainder, qp({el({2})}));
  // A divisor made only of zero coefficients counts as zero, so there is no quotient.
  EXPECT_FALSE(qfield_poly_divrem(k2p1, qp({qfield_elem_zero(), qfield_elem_zero()})).has_value());
  const QFieldPoly k2m1 = qp({el({-1}), {}, el({1})});
  EXPECT_EQ(qfield_poly_exact_div(k2m1, k_minus(qfield_elem_one())), qp({el({1}), el({1})}));
  // k² leaves remainder 1 on division by k − 1, so no exact quotient exists.
  EXPECT_FALSE(qfield_poly_exact_div(qp({{}, {}, el({1})}), k_minus(qfield_elem_one())).has_value());

  const QFieldPoly a = qp({el({3}), el({0, 2})});  // 2n·k + 3
  // The gcd with zero is the other operand made monic, here k + 3/(2n).
  EXPECT_EQ(qfield_poly_gcd(a, {}), qfield_poly_monic(a));
  EXPECT_EQ(qfield_poly_gcd({}, {}), QFieldPoly{});
  // A nonzero constant is a unit, so the gcd is 1 and not 5.
  EXPECT_EQ(qfield_poly_gcd(a, qp({el({5})})), qfield_poly_one());
  EXPECT_EQ(qfield_poly_lcm(a, {}), QFieldPoly{});
  EXPECT_EQ(qfield_poly_lcm(qfield_poly_var(), qfield_poly_var()), qfield_poly_var());
  // A list of zero coefficients is the zero polynomial everywhere.
  const QFieldPoly zeros = qp({qfield_elem_zero(), qfield_elem_zero(), qfield_elem_zero()});
  EXPECT_TRUE(zeros.is_zero());
  EXPECT_EQ(qfield_poly_gcd(zeros, a), qfield_poly_monic(a));
  EXPECT_EQ(qfield_poly_add(zeros, a), a);
  EXPECT_EQ(qfield_poly_mul(zeros, a), QFieldPoly{});
  EXPECT_EQ(qfield_poly_leading_coeff(qp({el({4}), qfield_elem_zero()})), el({4}));

  // The shift puts k + 1 in place of k, turning k² into k² + 2k + 1.
  EXPECT_EQ(qfield_poly_shift(qp({{}, {}, el({1})}), 1), qp({el({1}), el({2}), el({1})}));
  // A shift by 0 still trims the trailing zero coefficient.
  EXPECT_EQ(qfield_poly_shift(qp({el({1}), qfield_elem_zero()}), 0), qp({el({1})}));
  // This shift acts on n inside the coefficients and leaves k alone: 2n becomes 2n + 2.
  EXPECT_EQ(qfield_poly_shift_n(a, 1), qp({el({3}), el({2, 2})}));
}

TEST(QFieldPoly, GcdOfRandomProductsOverQn) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 10; ++trial) {
    const QFieldPoly g = qfield_poly_monic(random_qpoly(rng, 1 + trial % 2));
    const QFieldPoly a = qfield_poly_mul(g, random_qpoly(rng, trial % 3));
    const QFieldPoly b = qfield_poly_mul(g, random_qpoly(rng, 1 + trial % 2));
    const QFieldPoly got = qfield_poly_gcd(a, b);
    // The random cofactors may share a factor by chance, so the gcd can be larger than g. Only
    // divisibility by g is required here.
    ASSERT_TRUE(qfield_poly_exact_div(got, g).has_value()) << trial;
    const QFieldPoly ca = qfield_poly_exact_div(a, got).value();
    const QFieldPoly cb = qfield_poly_exact_div(b, got).value();
    // The cofactors are coprime: their remainder sequence ends in a unit.
    QFieldPoly x = ca;
    QFieldPoly y = cb;
    // If x has the lower degree, the first remainder is x itself and the pair just swaps. After
    // that the degree of y falls at each step, so the loop ends with the gcd in x.
    while (!y.is_zero()) {
      QFieldPoly r = qfield_poly_divrem(x, y)->remainder;
      x = std::move(y);
      y = std::move(r);
    }
    EXPECT_LE(x.degree(), 0) << trial;
    EXPECT_TRUE(qfield_poly_leading_coeff(got).is_one());
    const QFieldPoly l = qfield_poly_lcm(a, b);
    EXPECT_TRUE(qfield_poly_exact_div(l, a).has_value());
    EXPECT_TRUE(qfield_poly_exact_div(l, b).has_value());
  }
}

TEST(QFieldPoly, IntegerForm) {
  // (1/2)·k + n/(n + 1).
  const QFieldIntForm f = qfield_poly_int_form(qp({el({0, 1}, {1, 1}), el({BigRat(1, 2)})}));
  // Multiplying by n + 1 gives (1/2)(n + 1)·k + n, which is 1/2 · ((n + 1)·k + 2n). The factor 1/2
  // goes into scale, leaving integer coefficients 2n and n + 1.
  EXPECT_EQ(f.den_lcm, testing_qfield::rp({1, 1}));
  EXPECT_EQ(f.coeffs, (ZnkPoly{zn({0, 2}), zn({1, 1})}));
  EXPECT_EQ(f.scale, BigRat(1, 2));
  const QFieldIntForm three_quarters = qfield_poly_int_form(qp({el({BigRat(3, 4)})}));
  EXPECT_EQ(three_quarters.den_lcm, ratunipoly_one());
  EXPECT_EQ(three_quarters.coeffs, ZnkPoly{zn({1})});
  EXPECT_EQ(three_quarters.scale, BigRat(3, 4));
  const QFieldIntForm z = qfield_poly_int_form(qp({qfield_elem_zero(), qfield_elem_zero()}));
  // The zero polynomial keeps one empty entry per input coefficient, and its scale is 1 rather
  // than 0.
  EXPECT_EQ(z.coeffs, (ZnkPoly{{}, {}}));
  EXPECT_EQ(z.scale, 1);
  // Constant denominators stay out of L: 1/(2n) + k/3 has L = n.
  const QFieldIntForm d = qfield_poly_int_form(qp({el({BigRat(1, 2)}, {0, 1}), el({BigRat(1, 3)})}));
  EXPECT_EQ(d.den_lcm, testing_qfield::rp({0, 1}));
  // The invariant P = scale / L · Σ coeffs[j]·kʲ, at random.
  std::mt19937 rng(2);
  for (int trial = 0; trial < 10; ++trial) {
    const QFieldPoly p = random_qpoly(rng, trial % 4);
    const QFieldIntForm form = qfield_poly_int_form(p);
    for (int n = 3; n <= 5; ++n) {
      std::optional<BigRat> want = poly_at(p, n, 2);
      // Where every coefficient of p has a value at n, their common denominator is nonzero there
      // too, so the division below is defined.
      if (!want) continue;
      BigRat sum = 0;
      // Nested Horner evaluation: the inner loop runs over powers of n, the outer one over powers
      // of k at k = 2.
      for (std::size_t j = form.coeffs.size(); j-- > 0;) {
        BigRat c = 0;
        for (std::size_t i = form.coeffs[j].size(); i-- > 0;) c = c * n + form.coeffs[j][i];
        sum = sum * 2 + c;
      }
      EXPECT_EQ(form.scale / poly_at(form.den_lcm, n) * sum, *want);
    }
  }
}

TEST(QFieldFrac, ReductionCases) {
  // 0/0 reduces to the zero fraction, while a nonzero numerator over zero comes back unchanged.
  EXPECT_EQ(qfield_frac_reduce({{}, {}}), qfield_frac_zero());
  const QFieldFrac k_over_zero{qfield_poly_var(), {}};
  EXPECT_EQ(qfield_frac_reduce(k_over_zero), k_over_zero);
  // The denominator must end up monic, so the constant of (2k + 2)/(4k + 4) moves into the
  // numerator as 1/2 over 1.
  EXPECT_EQ(qfield_frac_reduce({qp({el({2}), el({2})}), qp({el({4}), el({4})})}),
            (QFieldFrac{qp({el({BigRat(1, 2)})}), qfield_poly_one()}));
  // (k² − 1)/(n·k − n) = (k + 1)/n.
  EXPECT_EQ(qfield_frac_reduce({qp({el({-1}), {}, el({1})}), qp({el({0, -1}), el({0, 1})})}),
            (QFieldFrac{qp({el({1}, {0, 1}), el({1}, {0, 1})}), qfield_poly_one()}));
  // n/(n·k) = 1/k by the monic step alone.
  EXPECT_EQ(qfield_frac_reduce({qp({el({0, 1})}), qp({{}, el({0, 1})})}),
            (QFieldFrac{qfield_poly_one(), qfield_poly_var()}));
}

TEST(QFieldFrac, FieldOperations) {
  const QFieldFrac k{qfield_poly_var(), qfield_poly_one()};
  // The zeroth power is 1 even for zero, but a negative power of zero has no value.
  EXPECT_EQ(qfield_frac_pow(qfield_frac_zero(), 0), qfield_frac_one());
  EXPECT_FALSE(qfield_frac_pow(qfield_frac_zero(), -1).has_value());
  EXPECT_EQ(qfield_frac_pow(k, -2), (QFieldFrac{qfield_poly_one(), qp({{}, {}, el({1})})}));
  EXPECT_FALSE(qfield_frac_inv(qfield_frac_zero()).has_value());
  EXPECT_FALSE(qfield_frac_div(k, qfield_frac_zero()).has_value());
  // a = (n·k + 1)/(k² + k + n + 2), already in lowest terms.
  const QFieldFrac a = qfield_frac_reduce({qp({el({1}), el({0, 1})}), qp({el({2, 1}), el({1}), el({1})})});
  EXPECT_EQ(qfield_frac_add(a, qfield_frac_neg(a)), qfield_frac_zero());
  EXPECT_EQ(qfield_frac_from_elem(el({0, 2})), (QFieldFrac{qp({el({0, 2})}), qfield_poly_one()}));
  // a·(1/a) = 1 and a/a = 1 through the cancellation.
  EXPECT_EQ(qfield_frac_mul(a, qfield_frac_inv(a).value()), qfield_frac_one());
  EXPECT_EQ(qfield_frac_div(a, a), qfield_frac_one());
  // The common denominator turns fractions into their numerators over it.
  const QFieldFrac b{qfield_poly_one(), qp({el({0, 1}), el({1})})};  // 1/(k + n)
  const QFieldPoly l = qfield_poly_lcm(a.den, b.den);
  // The scale is l as a fraction over 1. Both denominators divide l, so each product is a
  // polynomial; a's numerator gets multiplied by k + n.
  const std::vector<QFieldPoly> nums = qfield_frac_scale_to_poly({a, b}, qfield_frac_reduce({l, qfield_poly_one()}));
  expect_same_values(qfield_frac_reduce({nums[0], l}), a);
  expect_same_values(qfield_frac_reduce({nums[1], l}), b);
}

TEST(QFieldFrac, OperationsAgreeWithValuesAndStayReduced) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 8; ++trial) {
    const QFieldPoly g = random_qpoly(rng, 1);
    // g sits in the numerator of a and in the denominator of b, so the product has to cancel it.
    const QFieldFrac a = qfield_frac_reduce({qfield_poly_mul(g, random_qpoly(rng, 1)), random_qpoly(rng, 2)});
    const QFieldFrac b = qfield_frac_reduce({random_qpoly(rng, 1), qfield_poly_mul(g, random_qpoly(rng, 1))});
    const QFieldFrac sum = qfield_frac_add(a, b);
    const QFieldFrac prod = qfield_frac_mul(a, b);
    const QFieldFrac shifted = qfield_frac_shift(a, 2);
    for (const QFieldFrac* f : {&a, &b, &sum, &prod, &shifted}) {
      // A gcd of 1 and a monic denominator together make the stored form unique, which the direct
      // comparisons in the other tests depend on.
      EXPECT_EQ(qfield_poly_gcd(f->num, f->den), qfield_poly_one()) << trial;
      EXPECT_TRUE(qfield_poly_leading_coeff(f->den).is_one());
    }
    for (int n = 2; n <= 4; ++n) {
      for (int kv = -2; kv <= 2; ++kv) {
        std::optional<BigRat> va = frac_at(a, n, kv);
        std::optional<BigRat> vb = frac_at(b, n, kv);
        if (!va || !vb) continue;
        // Where the result itself cannot be evaluated, value_or puts in the expected value, so
        // only defined points are compared.
        EXPECT_EQ(frac_at(sum, n, kv).value_or(*va + *vb), *va + *vb);
        EXPECT_EQ(frac_at(prod, n, kv).value_or(*va * *vb), *va * *vb);
        // shifted is a with k + 2 in place of k, so its value at kv − 2 must be that of a at kv.
        EXPECT_EQ(frac_at(shifted, n, kv - 2).value_or(*va), *va);
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
