#include "integrate/risch_norman_ansatz.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

struct RischNormanAnsatz : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }

  ExpLogRing ring_of(ExprId f) { return risch_norman_ring(f, x, pool).value(); }
  RingElement element(const ExpLogRing& r, ExprId e) { return expr_to_ring_element(r, e, pool, 0).value(); }
};

TEST_F(RischNormanAnsatz, ExpBasis) {
  const ExprId t = pool.func("exp", {x});
  const ExpLogRing r = ring_of(t);
  const RingElement g = element(r, t);
  auto basis = ansatz_basis(r, g.numer, g.denom);
  ASSERT_TRUE(basis.ok());
  // Degree bounds 1 in x and 2 in t: six monomials, the monomial 1 first.
  EXPECT_EQ(basis->monomials, (std::vector<ExpVec>{{}, {0, 1}, {0, 2}, {1}, {1, 1}, {1, 2}}));
  ASSERT_EQ(basis->log_candidates.size(), 1u);
  EXPECT_EQ(basis->log_candidates[0], ring_monomial(r.generators, {1}));
  auto columns = ansatz_columns(g.denom, r, *basis);
  ASSERT_TRUE(columns.ok());
  ASSERT_EQ(columns->columns.size(), 7u);
  // The monomial 1 differentiates to 0.
  EXPECT_TRUE(columns->columns[0].numerator.is_zero());
  auto f = risch_norman_ansatz(r, g, pool);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, t);
}

TEST_F(RischNormanAnsatz, RationalIntegrands) {
  // 1/(x² + 1): box of four monomials, candidates x² + 1 and x, no solution.
  const ExprId f = pw(pool.add({pw(x, 2), I(1)}), -1);
  const ExpLogRing r = ring_of(f);
  const RingElement g = element(r, f);
  auto basis = ansatz_basis(r, g.numer, g.denom);
  ASSERT_TRUE(basis.ok());
  EXPECT_EQ(basis->monomials.size(), 4u);
  ASSERT_EQ(basis->log_candidates.size(), 2u);
  EXPECT_EQ(basis->log_candidates[0], g.denom);
  auto answer = risch_norman_ansatz(r, g, pool);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), RischNormanError::ansatz_did_not_close());

  // x divides Q: x is listed once, as a factor of Q.
  const ExprId h = pw(pool.mul({x, pool.add({x, I(1)})}), -1);
  const RingElement gh = element(ring_of(h), h);
  auto bh = ansatz_basis(ring_of(h), gh.numer, gh.denom);
  ASSERT_TRUE(bh.ok());
  EXPECT_EQ(bh->log_candidates.size(), 2u);
}

TEST_F(RischNormanAnsatz, LogCandidates) {
  const std::vector<ExprId> g{x};
  std::vector<MultiPoly> list;
  const MultiPoly p = MultiPoly::from_symbolic(pool.add({x, I(1)}), g, pool).value();
  push_log_candidate(list, p);
  push_log_candidate(list, MultiPoly(p).neg());
  push_log_candidate(list, p);
  push_log_candidate(list, MultiPoly::constant(g, 3));
  EXPECT_EQ(list, std::vector<MultiPoly>{p});
}

// One generator of degree d gives a box of d + 2 monomials: 240 passes the
// box and, with the candidate x, fails the size; 241 fails the box.
TEST_F(RischNormanAnsatz, Ceilings) {
  const ExpLogRing r = ring_of(x);
  struct Case {
    std::uint32_t degree;
    const char* label;
  };
  const Case cases[] = {{238, "ansatz size"}, {239, "ansatz monomial box"}};
  for (const Case& c : cases) {
    MultiPoly g{r.generators, {}};
    g.terms.emplace(ExpVec{c.degree}, BigInt(1));
    auto basis = ansatz_basis(r, g, MultiPoly::constant(r.generators, 1));
    ASSERT_FALSE(basis.ok());
    EXPECT_EQ(basis.error(), RischNormanError::size_cap(c.label));
  }
  MultiPoly g{r.generators, {}};
  g.terms.emplace(ExpVec{237}, BigInt(1));
  auto fits = ansatz_basis(r, g, MultiPoly::constant(r.generators, 1));
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->monomials.size() + fits->log_candidates.size(), 240u);
}

// The lcm loop polls cancellation: x⁵⁰·eˣ needs an lcm (S = 1, the
// candidate x has the denominator x), 1/x none (x divides S = x²), so the
// solve's poll is the one that stops it.
TEST_F(RischNormanAnsatz, CancellationDeclines) {
  const ExprId big = pool.mul({pw(x, 50), pool.func("exp", {x})});
  const ExprId inv = pw(x, -1);
  const ExpLogRing rb = ring_of(big);
  const ExpLogRing ri = ring_of(inv);
  const RingElement gb = element(rb, big);
  const RingElement gi = element(ri, inv);
  request_cancel();
  auto stopped_lcm = risch_norman_ansatz(rb, gb, pool);
  auto stopped_solve = risch_norman_ansatz(ri, gi, pool);
  clear_cancel();
  ASSERT_FALSE(stopped_lcm.ok());
  EXPECT_EQ(stopped_lcm.error(), RischNormanError::size_cap("common denominator"));
  ASSERT_FALSE(stopped_solve.ok());
  EXPECT_EQ(stopped_solve.error(), RischNormanError::solver_gave_up());
  auto log = risch_norman_ansatz(ri, gi, pool);
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(*log, pool.func("log", {x}));
}

TEST_F(RischNormanAnsatz, CoefficientTimes) {
  EXPECT_EQ(coefficient_times(BigRat(1), x, pool), x);
  EXPECT_EQ(coefficient_times(BigRat(-2), x, pool), pool.mul({I(-2), x}));
  EXPECT_EQ(coefficient_times(BigRat(3, 4), x, pool), pool.mul({pool.rational_i32(3, 4), x}));
}

}  // namespace
}  // namespace veltrane
