/*
 * Tests polynomials and fractions in x = q^k whose coefficients are fractions in y = q^n over
 * Q(q). Division is the base: gcd, reduction, lcm and exact division are checked together with it,
 * and it may stop early because of coefficient size, a kernel abort or a cancel request. The
 * reason for a stop goes into an outcome slot beside the empty result and stays there until taken,
 * which is why the fixture clears the slots before and after each test. Later tests evaluate
 * shifted fractions at integers n and k and clear denominators of a list of coefficients.
 */
#include "holonomic/qzeil/q_field.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "q_fixtures.hpp"

namespace veltrane::qzeil {
namespace {

using testing_q::cst;
using testing_q::frac_at;
using testing_q::xpoly;

// Empties both outcome slots around a test.
class QFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Taking the outcome also empties its slot, so the returned value can be dropped. Without this,
  // a leftover abort or outcome would change what the next test sees.
  static void clear() {
    take_budget_outcome_alt();
    kernel_abort_slot().reset();
  }
};

// A constant of ℚ(q)(y) storing exactly `terms` rationals: a numerator of
// terms − 3 coefficients over 1, over the fraction denominator 1/1.
QFieldFrac big_coeff(std::size_t terms) {
  RatUniPoly num;
  // The condition adds 3 to i because terms − 3 would wrap around for a smaller unsigned value.
  // The coefficients cycle through 1 to 7 and are never zero, so none can be trimmed away and
  // alter the count.
  for (std::size_t i = 0; i + 3 < terms; ++i) num.coeffs.emplace_back(static_cast<long>(i % 7) + 1);
  QFieldFrac f = qfield_frac_from_elem(QFieldElem{num, ratunipoly_one()});
  EXPECT_EQ(qfield_frac_term_count(f), terms);
  return f;
}

QFieldFrac y_frac() { return qn_power(1); }

TEST_F(QFieldTest, ReductionCancelsAndMakesTheDenominatorMonic) {
  const QzFrac a = qz_frac_reduce({xpoly({-1, 0, 1}), xpoly({-1, 1})});
  EXPECT_EQ(a, (QzFrac{xpoly({1, 1}), xpoly({1})}));
  // Nothing cancels in 2x/(4x + 4), but both parts are divided by the leading coefficient 4 to
  // make the denominator monic.
  const QzFrac b = qz_frac_reduce({xpoly({0, 2}), xpoly({4, 4})});
  EXPECT_EQ(b, (QzFrac{xpoly({0, BigRat(1, 2)}), xpoly({1, 1})}));
  EXPECT_EQ(qz_frac_reduce({QzPoly{}, xpoly({3, 1})}), qz_frac_zero());
  // Untrimmed zero coefficients still read as zero.
  EXPECT_EQ(qz_frac_reduce({QzPoly{{qfield_frac_zero(), qfield_frac_zero()}}, xpoly({3, 1})}), qz_frac_zero());
  // A zero denominator cannot be made monic, so the fraction comes back unchanged.
  const QzFrac by_zero{xpoly({1, 1}), QzPoly{}};
  EXPECT_EQ(qz_frac_reduce(by_zero), by_zero);
}

TEST_F(QFieldTest, DivisionByZeroAndByHigherDegreeLeaveTheSlotsAlone) {
  // An abort is set beforehand to show that these two early exits neither react to it nor record
  // an outcome.
  kernel_abort_slot() = KernelAbort::work_limit(1);
  EXPECT_FALSE(qz_poly_divrem(xpoly({1, 1}), QzPoly{}).has_value());
  // The trailing zero makes the dividend look like degree 2, but its real degree is 1, so the
  // quotient is empty and the remainder is returned trimmed.
  std::optional<QzDivRem> d = qz_poly_divrem(QzPoly{{cst(2), cst(3), qfield_frac_zero()}}, xpoly({0, 0, 1}));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->quotient.coeffs.empty());
  EXPECT_EQ(d->remainder, xpoly({2, 3}));
  EXPECT_FALSE(budget_outcome_slot_b().has_value());
}

TEST_F(QFieldTest, DivisionRefusesCoefficientsAboveTheCeiling) {
  // 6000 rationals pass.
  std::optional<QzDivRem> ok = qz_poly_divrem(QzPoly{{qfield_frac_zero(), big_coeff(6000)}}, xpoly({0, 1}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->quotient.coeffs.size(), 1U);
  EXPECT_FALSE(budget_outcome_slot_b().has_value());
  // 6001 in the dividend stop the first step.
  EXPECT_FALSE(qz_poly_divrem(QzPoly{{qfield_frac_zero(), big_coeff(6001)}}, xpoly({0, 1})).has_value());
  EXPECT_EQ(take_budget_outcome_alt(), (QzOutcome{QzOutcome::Kind::TooLarge, std::nullopt, 6001}));
  // A remainder that grows to 6001 in the second step: x² by x + c leaves −c·x.
  EXPECT_FALSE(qz_poly_divrem(xpoly({0, 0, 1}), QzPoly{{big_coeff(6001), cst(1)}}).has_value());
  EXPECT_EQ(take_budget_outcome_alt(), (QzOutcome{QzOutcome::Kind::TooLarge, std::nullopt, 6001}));
}

TEST_F(QFieldTest, KernelAbortAndBudgetStopTheDivision) {
  const QzPoly a = xpoly({1, 2, 3});
  std::uint64_t total = 0;
  // When the kernel abort stops the division before it makes progress, the outcome reports the
  // size of the whole dividend, summed here.
  for (const QFieldFrac& c : a.coeffs) total += qfield_frac_term_count(c);
  kernel_abort_slot() = KernelAbort::work_limit(7);
  EXPECT_FALSE(qz_poly_divrem(a, xpoly({1, 1})).has_value());
  EXPECT_EQ(take_budget_outcome_alt(), (QzOutcome{QzOutcome::Kind::TooLarge, std::nullopt, total}));
  // The gcd then gives up to exactly 1 and the reduction stays valid.
  EXPECT_EQ(qz_poly_gcd(xpoly({-1, 0, 1}), xpoly({-1, 1})), qz_poly_one());
  const QzFrac r = qz_frac_reduce({xpoly({-1, 0, 1}), xpoly({-2, 2})});
  // Only the scaling by 1/2 took place: the denominator is monic, while x² − 1 remains uncancelled
  // above.
  EXPECT_EQ(r, (QzFrac{xpoly({BigRat(-1, 2), 0, BigRat(1, 2)}), xpoly({-1, 1})}));
  kernel_abort_slot().reset();
  // A successful division does not clear the slot.
  ASSERT_TRUE(qz_poly_divrem(a, xpoly({1, 1})).has_value());
  // What is left here comes from the gcd and reduction before. A caller must therefore judge a
  // division by its result and not by a filled slot.
  ASSERT_TRUE(budget_outcome_slot_b().has_value());
  take_budget_outcome_alt();

  request_cancel();
  // The result is kept in a variable so that the cancel request is withdrawn before the checks
  // run.
  const bool refused = !qz_poly_divrem(a, xpoly({1, 1})).has_value();
  clear_cancel();
  EXPECT_TRUE(refused);
  std::optional<QzOutcome> o = take_budget_outcome_alt();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->kind, QzOutcome::Kind::BudgetExceeded);
  EXPECT_EQ(o->budget, BudgetExceeded::cancelled());
}

TEST_F(QFieldTest, GcdLcmAndExactDivision) {
  const QzPoly p = xpoly({-1, 0, 1});  // x² − 1
  const QzPoly r = xpoly({2, 3, 1});   // (x + 1)(x + 2)
  EXPECT_EQ(qz_poly_gcd(p, r), xpoly({1, 1}));
  EXPECT_EQ(qz_poly_lcm(p, r), qz_poly_mul(xpoly({-1, 1}), r));
  EXPECT_EQ(qz_poly_exact_div(p, xpoly({1, 1})), xpoly({-1, 1}));
  // Dividing x² − 1 by x + 2 leaves the remainder 3, so there is no exact quotient.
  EXPECT_FALSE(qz_poly_exact_div(p, xpoly({2, 1})).has_value());
  EXPECT_TRUE(qz_poly_gcd(QzPoly{}, QzPoly{}).is_zero());
  EXPECT_TRUE(qz_poly_equal(qz_poly_monic(xpoly({2, 4})), xpoly({BigRat(1, 2), 1})));
  // Over ℚ(q)(y): gcd((x − y)(x − q), (x − y)(x + 1)) = x − y.
  const QzPoly xy{{qfield_frac_neg(y_frac()), qfield_frac_one()}};
  const QzPoly xq{{qfield_frac_from_elem(qfield_elem_neg(qfield_elem_var())), qfield_frac_one()}};
  EXPECT_EQ(qz_poly_gcd(qz_poly_mul(xy, xq), qz_poly_mul(xy, xpoly({1, 1}))), xy);
  // The coprimality screen never claims coprime polynomials that share a factor.
  EXPECT_TRUE(qz_poly_surely_coprime(qz_poly_mul(xy, xq), xpoly({1, 1})));
  EXPECT_FALSE(qz_poly_surely_coprime(qz_poly_mul(xy, xq), qz_poly_mul(xy, xpoly({1, 1}))));
  EXPECT_EQ(qz_poly_gcd(qz_poly_mul(xy, xq), xpoly({1, 1})), qz_poly_one());
}

TEST_F(QFieldTest, PowersAndMonomials) {
  EXPECT_FALSE(qz_frac_pow(qz_frac_zero(), -1).has_value());
  // The power 0 gives one even for a zero base, while a negative power of zero has no value.
  EXPECT_EQ(qz_frac_pow(qz_frac_zero(), 0), qz_frac_one());
  const QzFrac f{xpoly({1, 1}), xpoly({2, 1})};
  EXPECT_EQ(qz_frac_pow(f, -2), qz_frac_mul(*qz_frac_inv(f), *qz_frac_inv(f)));
  EXPECT_EQ(qz_monomial(0, 0, 0), qz_frac_one());
  // The arguments are the exponents of y, x and q in that order. A negative exponent of x moves
  // that power to the denominator, giving q²·y over x.
  const QzFrac m = qz_monomial(1, -1, 2);
  ASSERT_EQ(m.num.coeffs.size(), 1U);
  EXPECT_EQ(m.num.coeffs[0], qfield_frac_mul(qfield_frac_from_elem(q_power(2)), y_frac()));
  EXPECT_EQ(m.den, xpoly({0, 1}));
  EXPECT_EQ(q_power(-2), qfield_elem_normalise(ratunipoly_one(), RatUniPoly{{0, 0, 1}}));
  EXPECT_EQ(qfield_elem_mul(q_power(3), q_power(-3)), qfield_elem_one());
  EXPECT_EQ(qfield_frac_mul(qn_power(2), qn_power(-2)), qfield_frac_one());
}

TEST_F(QFieldTest, ShiftsAndEvaluation) {
  // Raising k by 1 multiplies x = q^k by q, so 1 + x becomes 1 + q·x.
  EXPECT_EQ(qz_poly_shift_k(xpoly({1, 1}), 1), (QzPoly{{cst(1), qfield_frac_from_elem(qfield_elem_var())}}));
  EXPECT_EQ(qz_poly_shift_n(QzPoly{{y_frac()}}, 3),
            (QzPoly{{qfield_frac_mul(qfield_frac_from_elem(q_power(3)), y_frac())}}));
  // 1/(x − q): a pole at k = 1, the value 1/(1 − q) at k = 0.
  const QzFrac f = qz_frac_reduce(
      {qz_poly_one(), QzPoly{{qfield_frac_from_elem(qfield_elem_neg(qfield_elem_var())), qfield_frac_one()}}});
  EXPECT_FALSE(qz_frac_eval_at(f, 0, 1).has_value());
  EXPECT_EQ(qz_frac_eval_at(f, 0, 0), qfield_elem_normalise(ratunipoly_one(), RatUniPoly{{1, -1}}));
  // (y + x²)/(1 − q·y) at n = 2, k = 3 and q = 2/3 against the direct value.
  const QFieldFrac one_minus_qy = qfield_frac_sub(qfield_frac_one(), qfield_frac_mul(cst(1), qn_power(1)));
  const QzFrac g = qz_frac_reduce({QzPoly{{y_frac(), qfield_frac_zero(), qfield_frac_one()}},
                                   qz_poly_constant(qzeil::qfield_frac_shift_n(one_minus_qy, 1))});
  const BigRat qv(2, 3);
  const BigRat y = qv * qv;
  const BigRat x = qv * qv * qv;
  EXPECT_EQ(frac_at(g, 2, 3, qv), BigRat((y + x * x) / (1 - qv * y)));
  // Shifting n by 1 then evaluating at n = 2 is evaluating at n = 3.
  const QzFrac gs = qz_frac_reduce({qz_poly_shift_n(g.num, 1), qz_poly_shift_n(g.den, 1)});
  EXPECT_EQ(frac_at(gs, 2, 3, qv), frac_at(g, 3, 3, qv));
  // Shifting k by −2 and evaluating at k = 3 must agree with the unshifted fraction at k = 1.
  EXPECT_EQ(frac_at(qz_frac_shift_k(g, -2), 2, 3, qv), frac_at(g, 2, 1, qv));
}

TEST_F(QFieldTest, ClearingDenominators) {
  const QFieldFrac y = y_frac();
  const QFieldFrac a = *qfield_frac_inv(qfield_frac_sub(y, cst(1)));
  const QFieldFrac b = *qfield_frac_div(y, qfield_frac_add(y, cst(1)));
  // The inputs are 1/(y − 1), y/(y + 1) and 0. Their common denominator is y² − 1, and multiplying
  // by it gives y + 1, y² − y and 0.
  auto [rows, mu] = qz_clear_denominators({a, b, qfield_frac_zero()});
  const QFieldElem one = qfield_elem_one();
  const QFieldElem zero = qfield_elem_zero();
  const QFieldElem m1 = qfield_elem_from_int(-1);
  EXPECT_EQ(mu, qfield_frac_from_poly(QFieldPoly{{m1, zero, one}}));
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0], (QFieldPoly{{one, one}}));
  EXPECT_EQ(rows[1], (QFieldPoly{{zero, m1, one}}));
  EXPECT_TRUE(rows[2].is_zero());
}

}  // namespace
}  // namespace veltrane::qzeil
