#include "holonomic/zeilberger.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "holonomic/holonomic_term.hpp"
#include "holonomic/int_poly_kernels.hpp"
#include "kernel/display.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::ExactEval;
using testing_qfield::qp;

class ZeilbergerTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);

  ExprId i(int v) { return pool.integer(v); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }
  ExprId binom_nk() { return binom(n, k); }

  Result<ZeilbergerRelation, HolonomicError> run(ExprId f, ZeilbergerOpts opts = {}, bool minimal = false) {
    return zeilberger(f, n, k, pool, opts, minimal);
  }

  std::optional<BigRat> at(ExprId e, long nv, long kv) { return ExactEval(pool, {{n, nv}, {k, kv}})(e); }

  // Σ a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k) with G = R·F, checked with
  // exact values of the summand, the coefficients and the certificate at
  // integer points (those where every value is defined).
  void expect_telescopes(ExprId f, const ZeilbergerRelation& rel) {
    ASSERT_EQ(rel.coeffs.size(), rel.order + 1);
    int checked = 0;
    for (long nv = 2; nv <= 9; ++nv) {
      for (long kv = 0; kv < nv; ++kv) {
        BigRat lhs = 0;
        bool defined = true;
        for (std::size_t j = 0; j <= rel.order && defined; ++j) {
          std::optional<BigRat> a = at(rel.coeffs[j], nv, kv);
          std::optional<BigRat> v = at(f, nv + static_cast<long>(j), kv);
          defined = a && v;
          if (defined) lhs += *a * *v;
        }
        std::optional<BigRat> r0 = at(rel.certificate, nv, kv);
        std::optional<BigRat> r1 = at(rel.certificate, nv, kv + 1);
        std::optional<BigRat> f0 = at(f, nv, kv);
        std::optional<BigRat> f1 = at(f, nv, kv + 1);
        if (!defined || !r0 || !r1 || !f0 || !f1) continue;
        EXPECT_EQ(lhs, *r1 * *f1 - *r0 * *f0) << "n = " << nv << ", k = " << kv;
        ++checked;
      }
    }
    EXPECT_GT(checked, 15);
  }

  // The polynomial a(n) of a coefficient, read back exactly.
  QFieldElem coeff_elem(ExprId e) { return expr_to_qfield_frac(e, n, k, pool).value().num.coeffs.at(0); }
};

TEST_F(ZeilbergerTest, BinomialAtTheFirstCandidate) {
  const ExprId f = binom_nk();
  Result<ZeilbergerRelation, HolonomicError> rel = run(f);
  ASSERT_TRUE(rel.ok()) << rel.error().display();
  EXPECT_EQ(rel->order, 1u);
  EXPECT_EQ(rel->coeffs, (std::vector<ExprId>{i(-2), i(1)}));
  // R = k/(k − n − 1).
  EXPECT_EQ(expr_to_qfield_frac(rel->certificate, n, k, pool),
            (QFieldFrac{qfield_poly_var(), qp({el({-1, -1}), el({1})})}));
  EXPECT_TRUE(rel->order_is_minimal);
  EXPECT_EQ(rel->probes, std::vector<std::uint64_t>{1});
  ASSERT_EQ(rel->steps.steps.size(), 1u);
  EXPECT_STREQ(rel->steps.steps[0].rule, "zeilberger_certificate");
  EXPECT_EQ(rel->steps.steps[0].before, f);
  EXPECT_EQ(rel->steps.steps[0].after, rel->certificate);
  EXPECT_TRUE(rel->steps.steps[0].side_conditions.empty());
  expect_telescopes(f, *rel);
  // G = R·F simplified keeps its values.
  const ExprId g = zeilberger_mul_simplify(*rel, f, pool);
  for (long kv = 0; kv < 4; ++kv) EXPECT_EQ(at(g, 6, kv), *at(rel->certificate, 6, kv) * *at(f, 6, kv));
}

TEST_F(ZeilbergerTest, SquaresCubesAndApery) {
  const ExprId b2 = pool.pow(binom_nk(), i(2));
  Result<ZeilbergerRelation, HolonomicError> sq = run(b2);
  ASSERT_TRUE(sq.ok()) << sq.error().display();
  EXPECT_EQ(sq->order, 1u);
  EXPECT_EQ(sq->probes, std::vector<std::uint64_t>{2});  // answered at (1, 1)
  EXPECT_EQ(coeff_elem(sq->coeffs[0]), el({-2, -4}));
  EXPECT_EQ(coeff_elem(sq->coeffs[1]), el({1, 1}));
  expect_telescopes(b2, *sq);

  const ExprId b3 = pool.pow(binom_nk(), i(3));
  Result<ZeilbergerRelation, HolonomicError> cube = run(b3);
  ASSERT_TRUE(cube.ok()) << cube.error().display();
  EXPECT_EQ(cube->order, 2u);
  expect_telescopes(b3, *cube);

  // Σ binomial(n,k)²·binomial(n+k,k)²: the Apéry recurrence
  // (n+2)³·A(n+2) − (2n+3)(17n² + 51n + 39)·A(n+1) + (n+1)³·A(n) = 0.
  const ExprId apery = pool.mul({b2, pool.pow(binom(pool.add({n, k}), k), i(2))});
  Result<ZeilbergerRelation, HolonomicError> ap = run(apery);
  ASSERT_TRUE(ap.ok()) << ap.error().display();
  EXPECT_EQ(ap->order, 2u);
  EXPECT_EQ(coeff_elem(ap->coeffs[0]), el({1, 3, 3, 1}));
  EXPECT_EQ(coeff_elem(ap->coeffs[1]), el({-117, -231, -153, -34}));
  EXPECT_EQ(coeff_elem(ap->coeffs[2]), el({8, 12, 6, 1}));
  expect_telescopes(apery, *ap);
}

TEST_F(ZeilbergerTest, MinimalityFollowsTheProbeCounters) {
  // Σ binomial(n−k, k) (Fibonacci) has no order-1 relation and is answered
  // at (2, 0), after (1, 0) … (1, 3) only: not known to be minimal.
  const ExprId fib = binom(pool.add({n, pool.mul({i(-1), k})}), k);
  Result<ZeilbergerRelation, HolonomicError> f = run(fib, {2, 4});
  ASSERT_TRUE(f.ok()) << f.error().display();
  EXPECT_EQ(f->order, 2u);
  EXPECT_EQ(f->probes, (std::vector<std::uint64_t>{4, 1}));
  EXPECT_FALSE(f->order_is_minimal);
  expect_telescopes(fib, *f);
  Result<ZeilbergerRelation, HolonomicError> fm = run(fib, {2, 4}, true);
  ASSERT_TRUE(fm.ok());
  EXPECT_TRUE(fm->order_is_minimal);
  EXPECT_EQ(fm->probes, (std::vector<std::uint64_t>{5, 1}));
  EXPECT_EQ(fm->coeffs, f->coeffs);
  // binomial(n,k)³ is answered at (2, 3): after every order-1 degree when
  // max_degree is 4, after seven of ten when it is 9.
  const ExprId b3 = pool.pow(binom_nk(), i(3));
  Result<ZeilbergerRelation, HolonomicError> c4 = run(b3, {2, 4});
  ASSERT_TRUE(c4.ok()) << c4.error().display();
  EXPECT_EQ(c4->probes, (std::vector<std::uint64_t>{5, 4}));
  EXPECT_TRUE(c4->order_is_minimal);
  Result<ZeilbergerRelation, HolonomicError> c9 = run(b3, {2, 9});
  ASSERT_TRUE(c9.ok());
  EXPECT_EQ(c9->probes, (std::vector<std::uint64_t>{7, 4}));
  EXPECT_FALSE(c9->order_is_minimal);
  // An answer of cost 3·(J − 1) + d ≤ max_degree stays when the bounds grow.
  Result<ZeilbergerRelation, HolonomicError> wide = run(b3, {4, 16});
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->coeffs, c9->coeffs);
  EXPECT_EQ(wide->certificate, c9->certificate);
  EXPECT_EQ(wide->probes, c9->probes);
}

TEST_F(ZeilbergerTest, AShiftRatioErrorEndsTheSearch) {
  // Γ(200n + k)^0 changes no value, but the order-3 setup needs its shift
  // by 600: the search ends there although (3, 1) and (3, 2) remain.
  const ExprId f = pool.mul(
      {pool.pow(binom_nk(), i(3)), pool.pow(pool.func("gamma", {pool.add({pool.mul({i(200), n}), k})}), i(0))});
  Result<ZeilbergerRelation, HolonomicError> r = run(f, {3, 2});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HolonomicError::Kind::SearchExhausted);
  EXPECT_EQ(r.error().detail, "gamma argument shift 600 exceeds the supported limit of 512");
  // With room for degree 3 the order-2 answer comes first.
  EXPECT_TRUE(run(f, {3, 3}).ok());
}

TEST_F(ZeilbergerTest, MeteredSearchFindsTheSameRelation) {
  // With the kernel work counter armed the setups take every gcd the long
  // way (no screening at a point): the relation found is the same.
  const ExprId apery = pool.mul({pool.pow(binom_nk(), i(2)), pool.pow(binom(pool.add({n, k}), k), i(2))});
  const ZeilbergerRelation fast = run(apery).value();
  ArmedKernelWork armed;
  const ZeilbergerRelation metered = run(apery).value();
  EXPECT_FALSE(kernel_abort_slot().has_value());
  EXPECT_EQ(metered.coeffs, fast.coeffs);
  EXPECT_EQ(metered.certificate, fast.certificate);
  EXPECT_EQ(metered.probes, fast.probes);
}

TEST_F(ZeilbergerTest, TheIdentityCheckRejectsAWrongCertificate) {
  // binomial(n, k): F(n+1, k) − 2F(n, k) = G(n, k+1) − G(n, k), R = k/(k − n − 1).
  const HolonomicTerm t = parse_holonomic_term(binom_nk(), n, k, pool).value();
  const std::vector<QFieldFrac> ratios = {qfield_frac_one(), n_shift_ratio(t, 1).value()};
  const QFieldFrac rho = k_shift_ratio(t).value();
  const std::vector<RatUniPoly> coeffs = {testing_qfield::rp({-2}), ratunipoly_one()};
  const QFieldFrac r{qfield_poly_var(), qp({el({-1, -1}), el({1})})};
  EXPECT_TRUE(zeilberger_identity_holds(coeffs, ratios, rho, r).value());
  // The same check through the fraction arithmetic: lhs − rhs reduces to 0.
  const QFieldFrac lhs =
      qfield_frac_add(qfield_frac_mul(qfield_frac_from_elem(qfield_elem_from_int(-2)), ratios[0]), ratios[1]);
  EXPECT_EQ(qfield_frac_sub(lhs, qfield_frac_sub(qfield_frac_mul(qfield_frac_shift(r, 1), rho), r)),
            qfield_frac_zero());
  EXPECT_FALSE(zeilberger_identity_holds(coeffs, ratios, rho, qfield_frac_from_poly(qfield_poly_var())).value());
  EXPECT_FALSE(zeilberger_identity_holds({testing_qfield::rp({-1}), ratunipoly_one()}, ratios, rho, r).value());
  EXPECT_FALSE(zeilberger_identity_holds(coeffs, ratios, rho, qfield_frac_zero()).value());
}

TEST_F(ZeilbergerTest, InvalidInputAndExhaustion) {
  Result<ZeilbergerRelation, HolonomicError> same = zeilberger(binom_nk(), n, n, pool, {0, 0}, false);
  EXPECT_EQ(same.error().kind, HolonomicError::Kind::InvalidInput);
  EXPECT_EQ(same.error().code(), "E-HOLO-004");
  EXPECT_EQ(same.error().detail, "the outer index n and the summation index k must be distinct symbols");
  // The bounds are refused before the summand is looked at.
  const ExprId bad = pool.func("sin", {k});
  for (ZeilbergerOpts o : {ZeilbergerOpts{0, 3}, ZeilbergerOpts{3, 0}}) {
    Result<ZeilbergerRelation, HolonomicError> r = run(bad, o);
    EXPECT_EQ(r.error().kind, HolonomicError::Kind::InvalidInput);
    EXPECT_EQ(r.error().detail, "max_order and max_degree must both be at least 1");
  }
  EXPECT_EQ(run(bad).error().code(), "E-HOLO-001");
  // A zero summand has no k-quotient.
  EXPECT_EQ(run(i(0)).error().detail, "term vanishes identically");
  const ExprId b3 = pool.pow(binom_nk(), i(3));
  Result<ZeilbergerRelation, HolonomicError> none = run(b3, {1, 2});
  EXPECT_EQ(none.error().kind, HolonomicError::Kind::SearchExhausted);
  EXPECT_EQ(none.error().code(), "E-HOLO-002");
  EXPECT_EQ(none.error().detail,
            "no verified P-recursive relation of order <= 1 with certificate degree <= 2 in k "
            "was found for " +
                display_plain(pool, b3));
  EXPECT_FALSE(none.error().budget.has_value());
}

TEST_F(ZeilbergerTest, TheBudgetStopsTheSearch) {
  const ExprId b3 = pool.pow(binom_nk(), i(3));
  push_budget({std::nullopt, 3, std::nullopt, std::nullopt});
  Result<ZeilbergerRelation, HolonomicError> r = run(b3);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HolonomicError::Kind::SearchExhausted);
  ASSERT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::Steps);
  EXPECT_EQ(r.error().detail,
            "the Zeilberger search was stopped before it finished, and no certificate was found up to that point "
            "\u2014 this is NOT a statement that none exists: " +
                r.error().budget->display() + " [E-BUDGET-002]");
  request_cancel();
  Result<ZeilbergerRelation, HolonomicError> c = run(binom_nk());
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().budget, BudgetExceeded::cancelled());
}

TEST_F(ZeilbergerTest, BoundsOfSixtyFourBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Result<ZeilbergerRelation, HolonomicError> rel = run(binom_nk(), {kMax, kMax});
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->order, 1u);
  // Without a relation the search runs until something stops it: here a
  // step budget, long before any grid could have been allocated.
  const ExprId f = pool.pow(pool.add({pool.pow(n, i(2)), pool.pow(k, i(2))}), i(-1));
  push_budget({std::nullopt, 40, std::nullopt, std::nullopt});
  Result<ZeilbergerRelation, HolonomicError> r = run(f, {kMax, kMax});
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().budget.has_value());
  Result<ZeilbergerRelation, HolonomicError> ordered = run(binom_nk(), {kMax, kMax}, true);
  ASSERT_TRUE(ordered.ok());
  EXPECT_TRUE(ordered->order_is_minimal);
}

// Gauss–Jordan over ℚ(n) entry by entry, with the field operations: the
// elimination the solver's answers are defined by.
std::optional<std::vector<QFieldElem>> reference_solve(std::vector<std::vector<QFieldElem>> rows,
                                                       std::vector<QFieldElem> rhs) {
  const std::size_t nr = rows.size();
  const std::size_t nc = rows[0].size();
  std::vector<std::size_t> pivot_col;
  std::size_t p = 0;
  for (std::size_t j = 0; j < nc && p < nr; ++j) {
    std::size_t r = p;
    while (r < nr && rows[r][j].is_zero()) ++r;
    if (r == nr) continue;
    std::swap(rows[r], rows[p]);
    std::swap(rhs[r], rhs[p]);
    const QFieldElem inv = *qfield_elem_inv(rows[p][j]);
    for (QFieldElem& e : rows[p]) e = qfield_elem_mul(e, inv);
    rhs[p] = qfield_elem_mul(rhs[p], inv);
    for (std::size_t q = 0; q < nr; ++q) {
      if (q == p || rows[q][j].is_zero()) continue;
      const QFieldElem f = rows[q][j];
      for (std::size_t c = 0; c < nc; ++c) rows[q][c] = qfield_elem_sub(rows[q][c], qfield_elem_mul(f, rows[p][c]));
      rhs[q] = qfield_elem_sub(rhs[q], qfield_elem_mul(f, rhs[p]));
    }
    pivot_col.push_back(j);
    ++p;
  }
  for (std::size_t r = p; r < nr; ++r) {
    if (!rhs[r].is_zero()) return std::nullopt;
  }
  std::vector<QFieldElem> x(nc);
  for (std::size_t r = 0; r < p; ++r) x[pivot_col[r]] = rhs[r];
  return x;
}

TEST_F(ZeilbergerTest, LinearSolve) {
  // x + n·y = 1, n·x + y = n: x = 1, y = 0 when n² ≠ 1.
  const QFieldElem nn = qfield_elem_var();
  auto sol = qfield_linear_solve({{qfield_elem_one(), nn}, {nn, qfield_elem_one()}}, {qfield_elem_one(), nn});
  ASSERT_TRUE(sol.ok() && sol.value().has_value());
  EXPECT_EQ(*sol.value(), (std::vector<QFieldElem>{qfield_elem_one(), qfield_elem_zero()}));
  // Inconsistent, underdetermined, and empty systems.
  auto bad = qfield_linear_solve({{nn, nn}, {nn, nn}}, {qfield_elem_one(), qfield_elem_zero()});
  EXPECT_FALSE(bad.value().has_value());
  auto free = qfield_linear_solve({{qfield_elem_zero(), nn, qfield_elem_one()}}, {nn});
  EXPECT_EQ(*free.value(), (std::vector<QFieldElem>{qfield_elem_zero(), qfield_elem_one(), qfield_elem_zero()}));
  EXPECT_TRUE(qfield_linear_solve({}, {}).value()->empty());
  // Random systems with rational-function entries, square, tall, wide and
  // of deficient rank, against the elimination over the field.
  std::mt19937 rng(29);
  auto entry = [&] {
    if (rng() % 3 == 0) return qfield_elem_zero();
    return qfield_elem_div(qfield_elem_from_poly(testing_qfield::random_ratpoly(rng, static_cast<int>(rng() % 3))),
                           qfield_elem_from_poly(testing_qfield::random_ratpoly(rng, static_cast<int>(rng() % 2))))
        .value();
  };
  for (int trial = 0; trial < 24; ++trial) {
    const std::size_t nr = 1 + trial % 4;
    const std::size_t nc = 1 + (trial / 4) % 4;
    std::vector<std::vector<QFieldElem>> rows(nr, std::vector<QFieldElem>(nc));
    for (auto& row : rows) {
      for (QFieldElem& e : row) e = entry();
    }
    // A repeated row or column, and a consistent right-hand side half the time.
    if (trial % 5 == 1 && nr > 1) rows[nr - 1] = rows[0];
    if (trial % 5 == 2 && nc > 1) {
      for (auto& row : rows) row[nc - 1] = qfield_elem_mul(row[0], el({1, 1}));
    }
    std::vector<QFieldElem> rhs(nr);
    for (std::size_t r = 0; r < nr; ++r) {
      rhs[r] = trial % 2 == 0 ? entry() : qfield_elem_add(rows[r][0], qfield_elem_mul(nn, rows[r][nc - 1]));
    }
    auto got = qfield_linear_solve(rows, rhs);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), reference_solve(rows, rhs)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace veltrane
