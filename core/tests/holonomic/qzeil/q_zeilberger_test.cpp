/*
 * Checks the search for a recurrence Σ_i a_i(q^n)·S(n + i) = 0 satisfied by the sum S(n) of a
 * q-hypergeometric term over k. A plan hands out pairs of order and certificate degree, and the
 * search tries them until one yields a recurrence. The tests cover the order of the plan, the
 * recurrences found, the error paths, and the values of a summand at integer points. Recurrences
 * are checked independently by summing the term from the definition at rational q. Cancellation
 * and the work counter are state outside the fixture, so the tests that touch them put them back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "holonomic/qzeil/q_sum.hpp"
#include "holonomic/qzeil/q_zeilberger.hpp"
#include "q_fixtures.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;
using testing_q::QExprEval;

class QZeilbergerSearchTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QParseContext ctx{pool, q, n, k};

  ExprId i(long v) { return pool.integer(v); }
  ExprId qbin(ExprId a, ExprId b) { return pool.func("qbinomial", {a, b}); }
  // q^(k(k−1)/2)·qbinomial(n, k): the sum is Π_{i<n}(1 + qⁱ).
  ExprId rogers() {
    ExprId e = pool.mul({pool.rational_i32(1, 2), k, pool.add({k, i(-1)})});
    return pool.mul({pool.pow(q, e), qbin(n, k)});
  }

  QHypergeometricTerm term(ExprId e) {
    auto t = parse_q_hypergeometric_term(e, ctx, 0);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return t.ok() ? t.value() : q_term_one();
  }

  // S(m) = Σ_{k=0..m} F(m, k) at q = qv, straight from the definitions.
  BigRat sum_at(ExprId summand, std::int64_t m, const BigRat& qv) {
    // The range 0..m is the whole support of qbinomial(m, k). Beyond it the evaluator gives no
    // value instead of 0: at k = m + 1, (q; q)_−1 contains the factor 1 − q^0. A wider range would
    // therefore fail the check in the loop.
    BigRat s = 0;
    for (std::int64_t kv = 0; kv <= m; ++kv) {
      auto v = QExprEval{pool, q, n, k, qv, m, kv}(summand);
      EXPECT_TRUE(v.has_value());
      if (v) s += *v;
    }
    return s;
  }

  // Σ_i a_i(q^m)·S(m + i) = 0 at several m and two values of q.
  void expect_annihilates(ExprId summand, const QZeilbergerSearchResult& r) {
    ASSERT_EQ(r.coeff_exprs.size(), r.order + 1);
    // One value lies inside and one outside the unit interval in size, and no positive power of
    // either is 1, so 1 − q^j vanishes only at j = 0.
    for (const BigRat& qv : {BigRat(2, 3), BigRat(-5, 2)}) {
      for (std::int64_t m = 0; m <= 4; ++m) {
        BigRat total = 0;
        for (std::size_t j = 0; j <= r.order; ++j) {
          // The coefficients belong to the recurrence in n and must be free of k, so the value 0
          // given for k is arbitrary.
          auto a = QExprEval{pool, q, n, k, qv, m, 0}(r.coeff_exprs[j]);
          ASSERT_TRUE(a.has_value());
          total += *a * sum_at(summand, m + static_cast<std::int64_t>(j), qv);
        }
        EXPECT_EQ(total, 0) << "m = " << m;
      }
    }
  }
};

TEST_F(QZeilbergerSearchTest, CheapestFirstPlanOrder) {
  QZeilbergerPlan plan(QZeilbergerOptions{});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  while (auto e = plan.next()) got.emplace_back(e->order, e->degree);
  // Three orders times the seven degrees 0 to 6.
  ASSERT_EQ(got.size(), 21U);
  // Order 2 starts before order 1 has used up its degrees: (2, 0) comes ahead of (1, 4).
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> head = {{1, 0}, {1, 1}, {1, 2}, {1, 3},
                                                                     {2, 0}, {1, 4}, {2, 1}};
  for (std::size_t j = 0; j < head.size(); ++j) EXPECT_EQ(got[j], head[j]) << j;
  EXPECT_EQ(got.back(), (std::pair<std::uint64_t, std::uint64_t>{3, 6}));
  std::set<std::pair<std::uint64_t, std::uint64_t>> distinct(got.begin(), got.end());
  // With 21 pairs drawn and 21 distinct, no pair is tried twice.
  EXPECT_EQ(distinct.size(), 21U);
}

TEST_F(QZeilbergerSearchTest, MinimalPlanTakesOrdersAscending) {
  QZeilbergerPlan plan(QZeilbergerOptions{2, 6, 0, true});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  while (auto e = plan.next()) got.emplace_back(e->order, e->degree);
  // Two orders times seven degrees; with the last option set, order 1 runs through all its degrees
  // before order 2 begins at index 7.
  ASSERT_EQ(got.size(), 14U);
  for (std::uint64_t d = 0; d <= 6; ++d) EXPECT_EQ(got[d], (std::pair<std::uint64_t, std::uint64_t>{1, d}));
  EXPECT_EQ(got[7], (std::pair<std::uint64_t, std::uint64_t>{2, 0}));
}

TEST_F(QZeilbergerSearchTest, HugeBoundsGenerateLazily) {
  // A plan that listed its pairs up front, or computed bound + 1 in 64 bits, would fail at this
  // value.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  QZeilbergerPlan plan(QZeilbergerOptions{top, top, 0, false});
  auto a = plan.next();
  auto b = plan.next();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->degree, 0U);
  EXPECT_EQ(b->degree, 1U);
}

TEST_F(QZeilbergerSearchTest, OrderOneSumOfRogersType) {
  ExprId f = rogers();
  auto r = q_zeilberger_search(term(f), q, n, k, pool, QZeilbergerOptions{});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->order, 1U);
  EXPECT_TRUE(r->order_is_minimal);
  expect_annihilates(f, r.value());
  // −a₀/a₁ = 1 + qⁿ.
  for (std::int64_t m = 0; m <= 3; ++m) {
    const BigRat qv(3, 7);
    auto a0 = QExprEval{pool, q, n, k, qv, m, 0}(r->coeff_exprs[0]);
    auto a1 = QExprEval{pool, q, n, k, qv, m, 0}(r->coeff_exprs[1]);
    ASSERT_TRUE(a0 && a1);
    // a₀·S(m) + a₁·S(m+1) = 0 gives S(m+1)/S(m) = −a₀/a₁, and passing from m to m + 1 adds just
    // the factor 1 + q^m to the product. The ratio does not depend on how the coefficients are
    // scaled.
    EXPECT_EQ(BigRat(-*a0 / *a1), 1 + testing_q::pow_rat(qv, m));
  }
}

TEST_F(QZeilbergerSearchTest, GaloisNumbersNeedOrderTwo) {
  ExprId f = qbin(n, k);
  auto r = q_zeilberger_search(term(f), q, n, k, pool, QZeilbergerOptions{});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->order, 2U);
  EXPECT_EQ(r->coeffs.size(), 3U);
  expect_annihilates(f, r.value());
  // By the plan order above, four pairs of order 1 come before (2, 0), so an order 2 result takes
  // at least five probes.
  EXPECT_GE(r->probes, 5U);
}

TEST_F(QZeilbergerSearchTest, ErrorsAndExhaustion) {
  auto t = term(qbin(n, k));
  auto bad = q_zeilberger_search(t, q, n, k, pool, QZeilbergerOptions{0, 6, 0, false});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, QK::InvalidInput);
  EXPECT_EQ(bad.error().detail, "max_order and max_degree must both be at least 1");
  // A maximum degree of 0 is refused as a bound, although the plan does try degree 0.
  auto bad2 = q_zeilberger_search(t, q, n, k, pool, QZeilbergerOptions{3, 0, 0, false});
  ASSERT_FALSE(bad2.ok());
  EXPECT_EQ(bad2.error().kind, QK::InvalidInput);

  // This sum needs order 2, so a limit of order 1 must run out.
  auto ex = q_zeilberger_search(t, q, n, k, pool, QZeilbergerOptions{1, 2, 0, false});
  ASSERT_FALSE(ex.ok());
  EXPECT_EQ(ex.error().kind, QK::SearchExhausted);
  EXPECT_EQ(ex.error().detail, "no verified q-recurrence of order <= 1 with certificate degree <= 2 in q^k was found");
}

TEST_F(QZeilbergerSearchTest, CancellationStopsAtFirstCheck) {
  request_cancel();
  auto r = q_zeilberger_search(term(qbin(n, k)), q, n, k, pool, QZeilbergerOptions{});
  // Cleared before the assertions: a failing ASSERT leaves the test at once, and the pending
  // request would then stop later searches.
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, QK::SearchExhausted);
  EXPECT_NE(r.error().detail.find("stopped before it finished"), std::string::npos);
  EXPECT_NE(r.error().detail.find("[E-BUDGET-003]"), std::string::npos);
  ASSERT_TRUE(q_last_budget_exceeded().has_value());
  EXPECT_EQ(q_last_budget_exceeded()->kind, BudgetExceeded::Kind::Cancelled);
}

TEST_F(QZeilbergerSearchTest, WorkCounterRestoredAfterSearch) {
  // A nonzero start makes the difference visible between restoring the counter and resetting it to
  // 0.
  set_work_counter({false, 7});
  auto r = q_zeilberger_search(term(rogers()), q, n, k, pool, QZeilbergerOptions{});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(work_counter_slot(), (KernelWorkCounter{false, 7}));
  set_work_counter({false, 0});
}

TEST_F(QZeilbergerSearchTest, SummandValuesFromTheDefinition) {
  // Against the fixture's evaluator at q = 2/3, inside and outside the
  // support of qbinomial(n, k)·q^(k(k−1)/2).
  auto t = term(rogers());
  for (std::int64_t kv = -2; kv <= 5; ++kv) {
    auto v = q_summand_value(t, 3, kv);
    ASSERT_TRUE(v.ok() && v->has_value()) << kv;
    // Outside 0..3 the evaluator meets a pole in a denominator factor and gives none, where the
    // summand's value is 0; hence the fallback to 0 in the comparison.
    auto want = QExprEval{pool, q, n, k, BigRat(2, 3), 3, kv}(rogers());
    auto expanded = q_shifted_expand(**v, QValueSite{3, kv});
    ASSERT_TRUE(expanded.ok());
    auto got = qfield_elem_eval(*expanded, BigRat(2, 3));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want.value_or(BigRat(0))) << kv;
  }
  // A zero factor of power 1 before an infinite one makes the value 0.
  ExprId zero_then_pole = pool.mul(
      {pool.func("qpochhammer", {i(0), i(1), i(2)}), pool.pow(pool.func("qpochhammer", {i(1), i(1), i(-1)}), i(1))});
  // (1; q)_2 contains 1 − q^0 = 0, and (q; q)_−1 = 1/(1 − q^0) is infinite.
  auto z = q_summand_value(term(zero_then_pole), 0, 0);
  ASSERT_TRUE(z.ok() && z->has_value());
  EXPECT_TRUE((*z)->is_zero());
  EXPECT_FALSE(q_value_pow(qfield_elem_zero(), 2).has_value());
  EXPECT_FALSE(q_value_pow(qfield_elem_var(), 4097).has_value());
}

}  // namespace
}  // namespace veltrane::qzeil
