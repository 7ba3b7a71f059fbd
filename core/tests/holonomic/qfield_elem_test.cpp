/*
 * Checks arithmetic on elements of ℚ(n), each held as a numerator and a denominator with
 * coefficients listed from the constant term up. Fixed cases compare the stored pairs directly,
 * which works because the operations return lowest terms with a monic denominator. Random cases
 * then check that reduced form and compare results with rational arithmetic at integer points. The
 * remaining tests turn elements into integer polynomial rows and into pool expressions.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "holonomic/qfield.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::poly_at;
using testing_qfield::random_ratpoly;
using testing_qfield::rp;

// Numerator and denominator share no factor of positive degree (checked by
// Euclid over ℚ, independently of the fraction-free gcds).
bool lowest_terms(const QFieldElem& a) { return ratunipoly_gcd(a.num, a.den).degree() <= 0; }

// el() goes through this normaliser and no gcd, so an expected value written with el() must
// already be in lowest terms.
TEST(QFieldElem, NormalFormCancelsNothing) {
  EXPECT_EQ(qfield_elem_normalise({}, rp({0, 1})), qfield_elem_zero());
  // A zero numerator gives the zero element even when the denominator is zero as well.
  EXPECT_EQ(qfield_elem_normalise(rp({0, 0}), {}), qfield_elem_zero());
  // Both parts are divided by the leading coefficient of the denominator: (2n + 2)/(2n) becomes (n
  // + 1)/n.
  EXPECT_EQ(qfield_elem_normalise(rp({2, 2}), rp({0, 2})), (QFieldElem{rp({1, 1}), rp({0, 1})}));
  // (n² − 1)/(n − 1) keeps its common factor.
  EXPECT_EQ(qfield_elem_normalise(rp({-1, 0, 1}), rp({-1, 1})), (QFieldElem{rp({-1, 0, 1}), rp({-1, 1})}));
  // A zero denominator is kept, trimmed.
  EXPECT_EQ(qfield_elem_normalise(rp({3, 0}), rp({0, 0})), (QFieldElem{rp({3}), {}}));
  EXPECT_EQ(qfield_elem_from_poly(rp({2, 4, 0})), (QFieldElem{rp({2, 4}), rp({1})}));
  EXPECT_EQ(qfield_elem_from_int(-3), (QFieldElem{rp({-3}), rp({1})}));
  EXPECT_EQ(qfield_elem_from_rational(0), qfield_elem_zero());
  EXPECT_EQ(qfield_elem_from_integer_coeffs(testing_qfield::zn({1, 2, 0})), (QFieldElem{rp({1, 2}), rp({1})}));
}

TEST(QFieldElem, OperationsCancelTheFactorsTheyCreate) {
  const QFieldElem n = qfield_elem_var();
  const QFieldElem n_over_n1 = el({0, 1}, {1, 1});
  const QFieldElem n1_over_n = el({1, 1}, {0, 1});
  EXPECT_EQ(qfield_elem_mul(n_over_n1, n1_over_n), qfield_elem_one());
  // 1/(n² + n) + 1/(n + 1) = 1/n.
  EXPECT_EQ(qfield_elem_add(el({1}, {0, 1, 1}), el({1}, {1, 1})), el({1}, {0, 1}));
  EXPECT_EQ(qfield_elem_add(el({1}, {0, 1}), el({1}, {0, 1})), el({2}, {0, 1}));
  EXPECT_EQ(qfield_elem_add(n_over_n1, qfield_elem_neg(n_over_n1)), qfield_elem_zero());
  EXPECT_EQ(qfield_elem_sub(n, n), qfield_elem_zero());
  EXPECT_FALSE(qfield_elem_inv(qfield_elem_zero()).has_value());
  EXPECT_FALSE(qfield_elem_div(n, qfield_elem_zero()).has_value());
  EXPECT_EQ(qfield_elem_inv(el({0, 2})), el({BigRat(1, 2)}, {0, 1}));
  EXPECT_EQ(qfield_elem_div(n, el({0, 3})), qfield_elem_from_rational(BigRat(1, 3)));
}

TEST(QFieldElem, ShiftAndEvaluation) {
  const QFieldElem a = el({1, 1}, {-2, 1});
  EXPECT_FALSE(qfield_elem_eval(a, 2).has_value());
  EXPECT_EQ(qfield_elem_eval(a, 0), BigRat(-1, 2));
  EXPECT_EQ(qfield_elem_shift(a, 0), a);
  // Shifting by s replaces n with n + s, so 1/n becomes 1/(n + 1).
  EXPECT_EQ(qfield_elem_shift(el({1}, {0, 1}), 1), el({1}, {1, 1}));
  // The shift cancels what becomes common: n(n − 1) / (n − 1)(n + 3).
  const QFieldElem u{rp({0, -1, 1}), rp({-3, 2, 1})};
  // At n + 2, u is (n + 2)(n + 1) / (n + 1)(n + 5), which leaves (n + 2)/(n + 5).
  EXPECT_EQ(qfield_elem_shift(u, 2), el({2, 1}, {5, 1}));
}

TEST(QFieldElem, FieldOperationsAgreeWithValuesAndStayReduced) {
  std::mt19937 rng(3);
  // random_ratpoly never returns zero, so the divisor is nonzero and value() has a result to
  // unwrap.
  auto random_elem = [&] {
    return qfield_elem_div(qfield_elem_from_poly(random_ratpoly(rng, static_cast<int>(rng() % 3))),
                           qfield_elem_from_poly(random_ratpoly(rng, static_cast<int>(rng() % 3))))
        .value();
  };
  for (int trial = 0; trial < 40; ++trial) {
    QFieldElem a = random_elem();
    QFieldElem b = random_elem();
    // Products and quotients of random elements share factors often.
    if (trial % 3 == 0) b = qfield_elem_mul(b, qfield_elem_inv(a).value_or(qfield_elem_one()));
    const QFieldElem sum = qfield_elem_add(a, b);
    // On every third trial b was divided by a, so this product has to cancel a again.
    const QFieldElem prod = qfield_elem_mul(a, b);
    const QFieldElem shifted = qfield_elem_shift(a, -3);
    for (const QFieldElem* v : std::initializer_list<const QFieldElem*>{&a, &b, &sum, &prod, &shifted}) {
      EXPECT_TRUE(lowest_terms(*v)) << trial;
      EXPECT_EQ(v->den.lc(), 1);
    }
    for (int x = -4; x <= 4; ++x) {
      std::optional<BigRat> va = qfield_elem_eval(a, x);
      std::optional<BigRat> vb = qfield_elem_eval(b, x);
      // Poles of a or b are skipped; elsewhere the sum and product must have a value, since an
      // empty optional fails the comparison.
      if (!va || !vb) continue;
      EXPECT_EQ(qfield_elem_eval(sum, x), *va + *vb);
      EXPECT_EQ(qfield_elem_eval(prod, x), *va * *vb);
      // shifted is a(n − 3), so its value at x + 3 must be a(x).
      if (std::optional<BigRat> vs = qfield_elem_eval(shifted, x + 3)) {
        EXPECT_EQ(*vs, *va);
      }
    }
  }
}

TEST(QFieldElem, ClearingDenominators) {
  const std::vector<RatUniPoly> a =
      qfield_clear_denominators({qfield_elem_from_rational(BigRat(1, 2)), el({0, BigRat(1, 3)})});
  // Multiplying 1/2 and n/3 by 6 gives 3 and 2n.
  EXPECT_EQ(a, (std::vector<RatUniPoly>{rp({3}), rp({0, 2})}));
  EXPECT_EQ(qfield_clear_denominators({el({0, -1})}), std::vector<RatUniPoly>{rp({0, 1})});
  // Rows proportional to the elements, integer and coprime, last one positive.
  const std::vector<QFieldElem> e = {el({1}, {1, 1}), el({-2, 0}), el({0, -3}, {2, 1})};
  const std::vector<RatUniPoly> rows = qfield_clear_denominators(e);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_GT(rows[2].lc(), 0);
  for (int x = 0; x <= 3; ++x) {
    // The common multiplier is read off the first row and must fit the others. The points start at
    // 0 because e has poles at −1 and −2.
    const BigRat ratio = poly_at(rows[0], x) / *qfield_elem_eval(e[0], x);
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(poly_at(rows[i], x), ratio * *qfield_elem_eval(e[i], x));
    }
  }
  EXPECT_EQ(qfield_clear_denominators({qfield_elem_zero()}), std::vector<RatUniPoly>{RatUniPoly{}});
}

TEST(QFieldElem, ToExpression) {
  ExprPool pool;
  const ExprId n = pool.symbol("n", Domain::Integer);
  EXPECT_EQ(qfield_elem_to_expr(pool, n, qfield_elem_zero()), pool.integer(0));
  const ExprId half = pool.rational_i32(1, 2);
  // A coefficient of 1 stays as an explicit factor, while the zero coefficient of n adds no term
  // to the sum.
  const ExprId n2 = pool.mul({pool.integer(1), pool.intern(node::Pow{n, pool.integer(2)})});
  EXPECT_EQ(qfield_elem_to_expr(pool, n, el({BigRat(1, 2), 0, 1})), pool.add({half, n2}));
  const ExprId n_plus_1 = pool.add({pool.integer(1), pool.mul({pool.integer(1), n})});
  EXPECT_EQ(qfield_elem_to_expr(pool, n, el({1}, {1, 1})),
            pool.mul({pool.integer(1), pool.intern(node::Pow{n_plus_1, pool.integer(-1)})}));
}

}  // namespace
}  // namespace veltrane
