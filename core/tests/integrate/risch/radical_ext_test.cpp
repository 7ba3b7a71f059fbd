#include "integrate/risch/radical_ext.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "budget/budget.hpp"
#include "flint/rational_rref_solve.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower_rde.hpp"
#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;
using TP = FieldPoly<RatFnField>;

TExpr cst(const RatFn& r) { return TExpr::from_ratfn(r); }
const TExpr kZero = TowerField::zero();
const TExpr kRxOne = TowerField::one();
const TExpr kT = TExpr::generator();
const TExpr kXe = cst(rf({0, 1}));  // x

// Both level kinds; the radical-only answers below do not depend on the kind.
const TowerLevel kExpLevel{TowerLevel::Kind::Exp, RatFn::from_i64(1)};  // t = exp(x)
const TowerLevel kLogLevel{TowerLevel::Kind::Log, rf({1}, {0, 1})};     // t = log(x)

bool coords_eq(const RadCoords& a, const RadCoords& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!TExpr::eq(a[i], b[i])) return false;
  return true;
}

TEST(RischRadicalCoords, PadMulAndDerivative) {
  EXPECT_TRUE(coords_eq(pad_coords(2, {kRxOne, kT, kXe}), {kRxOne, kT}));
  EXPECT_TRUE(coords_eq(pad_coords(2, {}), {kZero, kZero}));
  EXPECT_TRUE(coords_eq(radical_coords_mul(kXe, 2, {kZero, kRxOne}, {kZero, kRxOne}), {kXe, kZero}));
  EXPECT_TRUE(coords_eq(radical_coords_mul(kXe, 2, {}, {kZero, kRxOne}), {kZero, kZero}));
  EXPECT_TRUE(
      coords_eq(radical_coords_mul(kXe, 3, {kZero, kZero, kRxOne}, {kZero, kZero, kRxOne}), {kZero, kXe, kZero}));
  for (const TowerLevel& lv : {kExpLevel, kLogLevel}) {
    const auto d = radical_coords_derivative(lv, kXe, 2, {kZero, kRxOne});
    ASSERT_TRUE(d);
    EXPECT_TRUE(coords_eq(*d, {kZero, cst(rf({1}, {0, 2}))}));
    EXPECT_FALSE(radical_coords_derivative(lv, kZero, 2, {kRxOne}));
    EXPECT_FALSE(texpr_log_derivative(lv, kZero));
  }
  const auto lt = texpr_log_derivative(kExpLevel, kT);
  ASSERT_TRUE(lt);
  EXPECT_TRUE(TExpr::eq(*lt, kRxOne));
  // On the logarithmic level D(t)/t = 1/(x·t).
  const auto ll = texpr_log_derivative(kLogLevel, kT);
  ASSERT_TRUE(ll);
  EXPECT_TRUE(TExpr::eq(*ll, TExpr::make({rf({1}, {0, 1})}, {RatFnField::zero(), RatFnField::one()})));
}

// Long factors with constant coefficients are multiplied over Q; the product
// must be the schoolbook one, also when one factor has an x in it.
TEST(RischRadicalCoords, LongProductsAgreeWithTheSchoolbookOne) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> coeff(-9, 9);
  auto constant_poly = [&](std::size_t n) {
    TP p;
    for (std::size_t i = 0; i < n; ++i) {
      BigRat c(coeff(gen), static_cast<long>(1 + (i % 3)));
      c.canonicalize();
      p.push_back(RatFn::from_rational(c));
    }
    p.back() = RatFnField::one();
    return p;
  };
  const TP a = constant_poly(40);
  const TP b = constant_poly(25);
  TP bx = b;
  bx[3] = rf({1, 2}, {0, 1});  // (1 + 2x)/x
  for (const TP& rhs : {b, bx}) {
    const TExpr got = texpr_product(TExpr::make(a, {RatFnField::one()}), TExpr::make(rhs, {RatFnField::one()}));
    const TExpr want = TExpr::make(poly_mul<RatFnField>(a, rhs), {RatFnField::one()});
    EXPECT_TRUE(TExpr::eq(got, want));
  }
}

TEST(RischRadicalCoords, LcmsAndEquations) {
  EXPECT_EQ(level_qpoly_lcm(qp({0, 1}), qp({0, 0, 1})), qp({0, 0, 1}));
  EXPECT_EQ(level_qpoly_lcm(QPoly{}, qp({1, 1})), qp({1, 1}));
  EXPECT_EQ(level_qpoly_lcm(qp({0, 2}), qp({0, 3})), qp({0, 6}));
  // Σ c·(1/x) = 1/x: the single equation c₀ = 1.
  RationalSystem s = coefficient_equations({cst(rf({1}, {0, 1}))}, cst(rf({1}, {0, 1})));
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0], std::vector<BigRat>{BigRat(1)});
  EXPECT_EQ(s.rhs[0], 1);
  // c₀·x + c₁·t = 0: rows by power of t, then of x.
  s = coefficient_equations({kXe, kT}, kZero);
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0], (std::vector<BigRat>{0, 0}));
  EXPECT_EQ(s.rows[1], (std::vector<BigRat>{1, 0}));
  EXPECT_EQ(s.rows[2], (std::vector<BigRat>{0, 1}));
  for (const BigRat& r : s.rhs) EXPECT_EQ(r, 0);
}

TEST(RischRadicalCoords, RationalLinearSolve) {
  using Rows = std::vector<std::vector<BigRat>>;
  using Vec = std::vector<BigRat>;
  struct Case {
    Rows rows;
    Vec rhs;
    std::size_t n;
    std::optional<Vec> want;
  };
  const std::vector<Case> cases = {
      {{{0}}, {1}, 1, std::nullopt},
      {{{0, 2}}, {4}, 2, Vec{0, 2}},
      {{{1, 1}, {1, 1}}, {2, 2}, 2, Vec{2, 0}},
      {{{2, 4}, {1, 3}}, {2, 2}, 2, Vec{-1, 1}},
      {{{0, 0}, {0, 0}}, {0, 0}, 2, Vec{0, 0}},
  };
  for (const Case& c : cases) {
    RationalSolve r = rational_linear_solve(c.rows, c.rhs, c.n);
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.solution, c.want);
    // The same system by its non-zero entries.
    SparseRationalSystem sparse{{}, c.rhs};
    for (const auto& row : c.rows) {
      SparseRationalRow sr;
      for (std::size_t j = 0; j < c.n; ++j)
        if (row[j] != 0) sr.emplace_back(j, row[j]);
      sparse.rows.push_back(std::move(sr));
    }
    r = rational_linear_solve_sparse(std::move(sparse), c.n);
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.solution, c.want);
  }
}

// The modular solver (dense and sparse entries, and the sparse solve with
// its cascade) against elimination over ℚ: the same verdict and the same
// solution, free unknowns 0.
struct SolveTally {
  int solved = 0;
  int inconsistent = 0;
};

void expect_matches_elimination(const std::vector<std::vector<BigRat>>& rows, const std::vector<BigRat>& rhs,
                                std::size_t n, int trial, SolveTally& tally) {
  const std::size_t m = rows.size();
  const RrefSolveOutcome fast = rational_rref_solve(rows, rhs, n);
  std::vector<SparseRationalRow> sparse(m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      if (rows[i][j] != 0) sparse[i].emplace_back(j, rows[i][j]);
  }
  const RrefSolveOutcome fast_sparse = rational_rref_solve_sparse(sparse, rhs, n);
  EXPECT_EQ(fast_sparse.kind, fast.kind) << trial;
  EXPECT_EQ(fast_sparse.solution, fast.solution) << trial;
  const RationalSolve chosen = rational_linear_solve_sparse(SparseRationalSystem{sparse, rhs}, n);
  EXPECT_FALSE(chosen.stop);
  auto slow = solve_linear_system_q(rows, rhs, n);
  ASSERT_TRUE(slow.ok());
  ASSERT_NE(fast.kind, RrefSolveOutcome::Kind::Stopped);
  ASSERT_NE(fast.kind, RrefSolveOutcome::Kind::Undecided) << trial;
  EXPECT_EQ(chosen.solution, slow.value()) << trial;
  if (slow.value()) {
    ++tally.solved;
    ASSERT_EQ(fast.kind, RrefSolveOutcome::Kind::Solved) << trial;
    EXPECT_EQ(fast.solution, *slow.value()) << trial;
  } else {
    ++tally.inconsistent;
    EXPECT_EQ(fast.kind, RrefSolveOutcome::Kind::Inconsistent) << trial;
  }
}

// A random system of low rank: columns (the right-hand side last) that are
// combinations of earlier columns, zero columns, sparse random columns.
void random_low_rank_system(std::mt19937_64& rng, std::size_t n, std::size_t m, std::vector<std::vector<BigRat>>& rows,
                            std::vector<BigRat>& rhs) {
  std::vector<std::vector<BigRat>> cols(n + 1, std::vector<BigRat>(m));
  for (std::size_t j = 0; j <= n; ++j) {
    const std::uint64_t kind = rng() % 4;
    if (kind == 0 && j > 0) {
      const std::size_t a = rng() % j, b = rng() % j;
      const BigRat ca = risch_test::random_rat(rng), cb = risch_test::random_rat(rng);
      for (std::size_t i = 0; i < m; ++i) cols[j][i] = ca * cols[a][i] + cb * cols[b][i];
    } else if (kind == 1 && j < n) {
      continue;
    } else {
      for (std::size_t i = 0; i < m; ++i) cols[j][i] = rng() % 3 == 0 ? risch_test::random_rat(rng) : BigRat(0);
    }
  }
  rows.assign(m, std::vector<BigRat>(n));
  rhs.assign(m, BigRat(0));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = cols[j][i];
    rhs[i] = cols[n][i];
  }
}

TEST(RischRadicalCoords, ModularSolveMatchesElimination) {
  std::mt19937_64 rng(7012);
  SolveTally small, large;
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + rng() % 24;
    random_low_rank_system(rng, n, 1 + rng() % 30, rows, rhs);
    expect_matches_elimination(rows, rhs, n, trial, small);
  }
  // Both verdicts were exercised.
  EXPECT_GT(small.solved, 50);
  EXPECT_GT(small.inconsistent, 50);
  // Sizes that the ansatz hands to the modular solver after its cascade,
  // with entries of up to 120 bits (several lifting steps and
  // reconstructions).
  for (int trial = 0; trial < 16; ++trial) {
    const std::size_t n = 30 + rng() % 24;
    random_low_rank_system(rng, n, n / 2 + rng() % (2 * n), rows, rhs);
    expect_matches_elimination(rows, rhs, n, 1000 + trial, large);
  }
  EXPECT_GT(large.solved, 3);
  EXPECT_GT(large.inconsistent, 3);
}

// A row reduced by more pivots than the echelon form adds up before it
// reduces modulo p: x_i + 2·x_{i+1} = 1 for i < 299, x_299 = 1, and a last
// row of every unknown, consistent or not.
TEST(RischRadicalCoords, ModularSolveLongReductions) {
  const std::size_t n = 300;
  std::vector<std::vector<BigRat>> rows(n + 1, std::vector<BigRat>(n));
  std::vector<BigRat> rhs(n + 1, BigRat(1));
  for (std::size_t i = 0; i < n; ++i) {
    rows[i][i] = 1;
    if (i + 1 < n) rows[i][i + 1] = 2;
  }
  for (std::size_t j = 0; j < n; ++j) rows[n][j] = BigRat(static_cast<long>(j % 7) - 3);
  auto exact = solve_linear_system_q(std::vector<std::vector<BigRat>>(rows.begin(), rows.end() - 1),
                                     std::vector<BigRat>(rhs.begin(), rhs.end() - 1), n);
  ASSERT_TRUE(exact.ok() && exact.value());
  BigRat value = 0;
  for (std::size_t j = 0; j < n; ++j) value += rows[n][j] * (*exact.value())[j];
  SolveTally tally;
  for (const BigRat& last : {value, BigRat(value + 1)}) {
    rhs[n] = last;
    expect_matches_elimination(rows, rhs, n, static_cast<int>(tally.solved + tally.inconsistent), tally);
  }
  EXPECT_EQ(tally.solved, 1);
  EXPECT_EQ(tally.inconsistent, 1);
}

// A wall-clock budget stops a long modular solve inside it (a dense system
// of 120 unknowns with 60-bit entries and 40 free columns), and the stop
// comes back as a stop, never as inconsistency.
TEST(RischRadicalCoords, BudgetStopsTheModularSolve) {
  std::mt19937_64 rng(70113);
  const std::size_t n = 120, m = 180, rank = 80;
  const auto big = [&]() {
    BigInt v = 0;
    for (int w = 0; w < 2; ++w) {
      v <<= 30;
      v += static_cast<unsigned long>(rng() & ((1u << 30) - 1));
    }
    return BigRat(v - (BigInt(1) << 59));
  };
  std::vector<std::vector<BigRat>> base(rank, std::vector<BigRat>(n));
  for (auto& r : base) {
    for (auto& c : r) c = rng() % 10 == 0 ? big() : BigRat(0);
  }
  std::vector<std::vector<BigRat>> rows(m, std::vector<BigRat>(n));
  for (std::size_t i = 0; i < m; ++i) {
    if (i < rank) {
      rows[i] = base[i];
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const auto& b = base[rng() % rank];
      const BigRat c(static_cast<long>(rng() % 7) - 3);
      for (std::size_t j = 0; j < n; ++j) rows[i][j] += c * b[j];
    }
  }
  std::vector<BigRat> rhs(m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n; ++j) rhs[i] += rows[i][j] * BigRat(static_cast<long>(j % 5));
  }
  push_budget(BudgetLimits{std::chrono::milliseconds(20), std::nullopt, std::nullopt, std::nullopt});
  const RrefSolveOutcome fast = rational_rref_solve(rows, rhs, n);
  const RationalSolve chosen = rational_linear_solve(rows, rhs, n);
  pop_budget();
  EXPECT_EQ(fast.kind, RrefSolveOutcome::Kind::Stopped);
  ASSERT_TRUE(fast.stop);
  EXPECT_FALSE(chosen.solution);
  EXPECT_TRUE(chosen.stop);
}

TEST(RischRadicalExt, Arithmetic) {
  const RadicalExt e2 = RadicalExt::make(kExpLevel, TExpr::add(kT, kRxOne), 2);  // θ² = t + 1
  const RadElem theta = radical_elem_generator();
  EXPECT_TRUE(radical_ext_eq(radical_ext_mul(e2, theta, theta), {e2.a}));
  const RadicalExt e3 = RadicalExt::make(kLogLevel, kXe, 3);
  EXPECT_TRUE(radical_ext_eq(radical_ext_mul(e3, {kZero, kZero, kRxOne}, theta), {kXe}));
  // (c₀ + c₁θ)² = c₀² + c₁²a + 2c₀c₁θ.
  const TExpr c0 = kXe, c1 = kT;
  const RadElem sq = radical_ext_mul(e2, {c0, c1}, {c0, c1});
  const TExpr want0 = TExpr::add(TExpr::mul(c0, c0), TExpr::mul(TExpr::mul(c1, c1), e2.a));
  EXPECT_TRUE(radical_ext_eq(sq, {want0, TExpr::mul(texpr_from_int(2), TExpr::mul(c0, c1))}));
  // n = 1: θ = a.
  const RadicalExt e1 = RadicalExt::make(kExpLevel, kT, 1);
  EXPECT_TRUE(radical_ext_eq(radical_ext_mul(e1, {kXe}, {kT}), {TExpr::mul(kXe, kT)}));
  // The sum with the negation is empty; trailing zeros do not matter.
  EXPECT_TRUE(radical_ext_add({c0, c1}, {TExpr::neg(c0), TExpr::neg(c1)}).empty());
  EXPECT_TRUE(radical_ext_eq({c0, kZero}, {c0}));
  EXPECT_TRUE(radical_ext_mul(e2, {}, {c0}).empty());
  // D θ = (1/n)(a′/a)θ on both kinds; D of a constant.
  for (const TowerLevel& lv : {kExpLevel, kLogLevel}) {
    const RadicalExt e = RadicalExt::make(lv, kXe, 2);
    EXPECT_TRUE(radical_ext_eq(radical_ext_derivative(e, theta), {kZero, cst(rf({1}, {0, 2}))}));
    EXPECT_TRUE(radical_ext_derivative(e, {cst(rf({5}))}).empty());
  }
  EXPECT_TRUE(radical_ext_eq(radical_ext_derivative(e2, {kT}), {kT}));
  EXPECT_TRUE(TExpr::eq(radical_ext_ratio(3, 2), cst(RatFn::from_rational(BigRat(2, 3)))));
  EXPECT_NE(risch_test::panic_message([] { (void)RadicalExt::make(kExpLevel, kRxOne, 0); }).find("degree n must be"),
            std::string::npos);
}

class RischRadicalExpr : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.func("exp", {x});
  ExprId u = pool.add({t, pool.integer(1)});  // the radicand exp(x) + 1
  TExpr ut = TExpr::add(kT, kRxOne);
  ExprId q(std::int64_t p, std::int64_t r) { return pool.rational_i64(p, r); }
  std::optional<RadElem> conv(ExprId e, std::uint64_t n) {
    return expr_to_radical_ext(e, u, RadicalExt::make(kExpLevel, ut, n), x, t, pool);
  }
};

TEST_F(RischRadicalExpr, Conversions) {
  const ExprId s = pool.func("sqrt", {u});
  const TExpr inv_u = TExpr::make({RatFnField::one()}, ut.num);
  struct Case {
    ExprId e;
    std::uint64_t n;
    std::optional<RadElem> want;
  };
  const std::vector<Case> cases = {
      {s, 2, RadElem{kZero, kRxOne}},
      {pool.pow(u, q(3, 2)), 2, RadElem{kZero, ut}},
      {pool.pow(u, q(-1, 2)), 2, RadElem{kZero, inv_u}},
      {pool.mul({s, s}), 2, RadElem{ut}},
      {pool.add({s, pool.integer(1)}), 2, RadElem{kRxOne, kRxOne}},
      {pool.mul({x, s}), 2, RadElem{kZero, kXe}},
      {pool.func("cbrt", {u}), 2, std::nullopt},
      {pool.pow(u, q(1, 3)), 2, std::nullopt},
      {pool.func("cbrt", {u}), 6, RadElem{kZero, kZero, kRxOne}},
      {s, 6, RadElem{kZero, kZero, kZero, kRxOne}},
      {pool.func("sqrt", {pool.mul({pool.integer(2), u})}), 2, std::nullopt},
      {pool.add({pool.pow(x, pool.integer(2)), t}), 2, RadElem{TExpr::add(TExpr::mul(kXe, kXe), kT)}},
      {pool.pow(s, pool.rational(BigInt("100000000000000000000"), BigInt(1))), 2, std::nullopt},
      {pool.pow(pool.add({pool.pow(s, pool.integer(2)), pool.mul({pool.integer(-1), u})}), pool.integer(-1)), 2,
       std::nullopt},
      {pool.mul({pool.float_(53, 1.5), s}), 2, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::optional<RadElem> got = conv(cases[i].e, cases[i].n);
    ASSERT_EQ(got.has_value(), cases[i].want.has_value()) << i;
    if (got) {
      EXPECT_TRUE(radical_ext_eq(*got, *cases[i].want)) << i;
    }
  }
}

TEST(RischTowerRde, OverLevel) {
  // D v = 1 on t = exp(x): v = x.
  auto r = solve_rde_over_level(kExpLevel, kZero, kRxOne, false, 0);
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(TExpr::eq(*r.value, kXe));
  // D v = 1/x on t = log(x): v = t.
  r = solve_rde_over_level(kLogLevel, kZero, cst(rf({1}, {0, 1})), false, 0);
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(TExpr::eq(*r.value, kT));
  // t⁴/4 lies outside the ansatz: a decline.
  const TExpr t4 = *texpr_pow(kT, 4);
  EXPECT_FALSE(solve_rde_over_level(kExpLevel, kZero, t4, false, 0).value);
  // D v + (1/2)·t/(t+1)·v = t: v = (2/3)(t + 1), the √(eˣ+1) component.
  const TExpr f =
      TExpr::make({RatFnField::zero(), RatFn::from_rational(BigRat(1, 2))}, {RatFnField::one(), RatFnField::one()});
  r = solve_rde_over_level(kExpLevel, f, kT, false, 0);
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(TExpr::eq(*r.value, TExpr::make({RatFn::from_rational(BigRat(2, 3)), RatFn::from_rational(BigRat(2, 3))},
                                              {RatFnField::one()})));
}

TEST(RischTowerRde, DegreeBound) {
  // D v = k·xᵏ⁻¹ needs x-degree k: B = min(max(bound, 5), 48) with the switch
  // set, 5 without it.
  const auto xk1 = [](long k) {
    QPoly p(static_cast<std::size_t>(k), BigRat(0));
    p.back() = k;
    return cst(RatFn::make(std::move(p), QPoly{BigRat(1)}));
  };
  struct Case {
    long k;
    bool use_bound;
    std::uint64_t bound;
    bool found;
  };
  for (const Case& c : std::vector<Case>{{5, true, 0, true},
                                         {6, true, 5, false},
                                         {30, true, 30, true},
                                         {31, true, 30, false},
                                         {48, true, 100, true},
                                         {49, true, 100, false},
                                         {30, false, 30, false}}) {
    EXPECT_EQ(solve_rde_over_level(kExpLevel, kZero, xk1(c.k), c.use_bound, c.bound).value.has_value(), c.found)
        << c.k << " " << c.bound;
  }
}

TEST(RischTowerRde, CancellationStopsTheAnsatz) {
  // A stop is returned as a stop, never as "no solution".
  request_cancel();
  const auto r = solve_rde_over_level(kExpLevel, kZero, kRxOne, false, 0);
  const auto s = solve_rde_over_tower(kExpLevel, 2, kXe, {}, {kZero, cst(rf({1}, {0, 2}))});
  clear_cancel();
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(r.stop);
  EXPECT_FALSE(s.value);
  EXPECT_TRUE(s.stop);
}

TEST(RischTowerRde, Helpers) {
  EXPECT_TRUE(TExpr::eq(texpr_monomial(2, 1, BigRat(3)), TExpr::mul(cst(rf({0, 3})), TExpr::mul(kT, kT))));
  const TExpr xt = TExpr::mul(kXe, kT);
  EXPECT_TRUE(TExpr::eq(texpr_denominator_poly(TExpr::make({RatFnField::one()}, xt.num)), xt));
  const TExpr tp1 = TExpr::add(kT, kRxOne);
  EXPECT_TRUE(TExpr::eq(texpr_denominator_poly(TExpr::make({RatFnField::one()}, tp1.num)), tp1));
  EXPECT_EQ(denominator_candidates(kT, kXe).size(), 1u);
  const std::vector<TExpr> c = denominator_candidates(kZero, cst(rf({1}, {0, 1})));
  const TExpr xx = TExpr::mul(kXe, kXe);
  const std::vector<TExpr> want{kRxOne, kXe, kRxOne, kXe, xx, kXe};
  ASSERT_EQ(c.size(), want.size());
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_TRUE(TExpr::eq(c[i], want[i])) << i;
}

// The ansatz as written out: every basis element's image L(e) formed in F
// (canonical elements), the equations of coefficient_equations per
// θ-coordinate, solved by rational_linear_solve on the dense rows (checked
// against exact elimination above); the first candidate whose solution
// passes the check. The solvers build an equivalent system over ℤ[t, x]
// instead and must return the same v.
std::optional<RadCoords> literal_tower_ansatz(const TowerLevel& level, std::size_t n, const TExpr& a,
                                              const RadCoords& f, const RadCoords& g, const std::vector<TExpr>& zs,
                                              std::uint64_t b) {
  const RadCoords fp = pad_coords(n, f), gp = pad_coords(n, g);
  for (const TExpr& z : zs) {
    const TExpr w = TExpr::make(z.den, z.num);
    std::vector<RadCoords> basis, images;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint64_t k = 0; k < 4; ++k) {
        for (std::uint64_t j = 0; j <= b; ++j) {
          RadCoords e(n, kZero);
          e[i] = TExpr::mul(texpr_monomial(k, j, BigRat(1)), w);
          const RadCoords d = *radical_coords_derivative(level, a, n, e);
          const RadCoords p = radical_coords_mul(a, n, fp, e);
          RadCoords l(n, kZero);
          for (std::size_t r = 0; r < n; ++r) l[r] = TExpr::add(d[r], p[r]);
          basis.push_back(std::move(e));
          images.push_back(std::move(l));
        }
      }
    }
    RationalSystem sys = radical_rde_system(images, gp, n);
    const RationalSolve c = rational_linear_solve(std::move(sys.rows), std::move(sys.rhs), basis.size());
    if (!c.solution) continue;
    RadCoords v(n, kZero);
    for (std::size_t m = 0; m < basis.size(); ++m) {
      if ((*c.solution)[m] == 0) continue;
      for (std::size_t i = 0; i < n; ++i)
        v[i] = TExpr::add(v[i], TExpr::mul(cst(RatFn::from_rational((*c.solution)[m])), basis[m][i]));
    }
    const RadCoords d = *radical_coords_derivative(level, a, n, v);
    const RadCoords p = radical_coords_mul(a, n, fp, v);
    bool ok = true;
    for (std::size_t r = 0; r < n && ok; ++r) ok = TExpr::eq(TExpr::add(d[r], p[r]), gp[r]);
    if (ok) return v;
  }
  return std::nullopt;
}

// A small random element of F: c₀ + c₁·t (cᵢ of x-degree ≤ 1) over 1, or
// with poles also over t + c or x + c.
TExpr small_random_texpr(std::mt19937_64& rng, bool poles) {
  const auto small = [&]() {
    BigRat q(static_cast<long>(rng() % 7) - 3, static_cast<long>(rng() % 3 + 1));
    q.canonicalize();
    return q;
  };
  const auto coeff = [&]() { return RatFn::make(QPoly{small(), rng() % 2 ? small() : BigRat(0)}, qpoly_one()); };
  TP num{coeff()};
  if (rng() % 2) num.push_back(coeff());
  TP den{RatFnField::one()};
  switch (poles ? rng() % 3 : 0) {
    case 0: break;
    case 1: den = {RatFn::from_rational(BigRat(static_cast<long>(rng() % 4) + 1)), RatFnField::one()}; break;
    default: den = {RatFn::make(QPoly{BigRat(static_cast<long>(rng() % 3) + 1), BigRat(1)}, qpoly_one())}; break;
  }
  return TExpr::make(std::move(num), std::move(den));
}

TEST(RischTowerRde, SolutionsAgreeWithTheLiteralAnsatz) {
  std::mt19937_64 rng(70112);
  int found = 0, none = 0;
  // Both level kinds; f in F or coupling the coordinates; g = L(v) for a
  // random v with or without poles, or a random g (n = 2 only: the literal
  // ansatz is slow where every candidate fails).
  for (int trial = 0; trial < 24; ++trial) {
    const TowerLevel& level = trial % 2 ? kLogLevel : kExpLevel;
    const bool coupled = trial / 2 % 2 == 1;
    const std::size_t n = trial % 4 == 2 || trial % 8 == 5 ? 3 : 2;
    const TExpr a = TExpr::add(trial % 3 ? kT : kXe, cst(RatFn::from_i64(static_cast<long>(rng() % 3) + 1)));
    RadCoords f;
    if (rng() % 2 || coupled) f.push_back(small_random_texpr(rng, false));
    if (coupled) f.push_back(small_random_texpr(rng, false));
    RadCoords g(n, kZero);
    if ((trial % 4 == 3 || trial % 8 == 0) && n == 2) {
      for (TExpr& c : g) c = small_random_texpr(rng, true);
    } else {
      RadCoords v(n, kZero);
      for (TExpr& c : v) c = rng() % 3 ? small_random_texpr(rng, true) : kZero;
      const RadCoords d = *radical_coords_derivative(level, a, n, v);
      const RadCoords p = radical_coords_mul(a, n, pad_coords(n, f), v);
      for (std::size_t r = 0; r < n; ++r) g[r] = TExpr::add(d[r], p[r]);
    }
    // The candidates and the x-degree bound of the solver.
    std::int64_t b0 = texpr_x_degree(a);
    for (const TExpr& c : f) b0 = std::max(b0, texpr_x_degree(c));
    for (const TExpr& c : g) b0 = std::max(b0, texpr_x_degree(c));
    const std::int64_t deg_eta = std::max<std::int64_t>(qpoly_degree(level.eta.num), qpoly_degree(level.eta.den));
    const auto b =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(b0 + std::max<std::int64_t>(deg_eta, 0) + 2, 5, 48));
    TExpr s = TExpr::add(a, *texpr_log_derivative(level, a)), t = kZero;
    for (const TExpr& c : pad_coords(n, f)) s = TExpr::add(s, c);
    for (const TExpr& c : g) {
      s = TExpr::add(s, c);
      t = TExpr::add(t, c);
    }
    std::vector<TExpr> zs;
    for (const TExpr& z : denominator_candidates(s, t)) {
      bool seen = false;
      for (const TExpr& y : zs) seen = seen || TExpr::eq(y, z);
      if (!seen) zs.push_back(z);
    }
    const auto got = solve_rde_over_tower(level, n, a, f, g);
    ASSERT_FALSE(got.stop);
    const std::optional<RadCoords> want = literal_tower_ansatz(level, n, a, f, g, zs, b);
    ASSERT_EQ(got.value.has_value(), want.has_value()) << trial;
    if (want) {
      EXPECT_TRUE(coords_eq(*got.value, *want)) << trial;
      ++found;
    } else {
      ++none;
    }
    // Over the level itself (n = 1 in the literal ansatz, f and g its first
    // coordinates).
    const TExpr f0 = f.empty() ? kZero : f[0];
    const auto lv = solve_rde_over_level(level, f0, g[0], false, 0);
    std::vector<TExpr> lzs;
    for (const TExpr& z : denominator_candidates(f0, g[0])) {
      bool seen = false;
      for (const TExpr& y : lzs) seen = seen || TExpr::eq(y, z);
      if (!seen) lzs.push_back(z);
    }
    const std::optional<RadCoords> lwant = literal_tower_ansatz(level, 1, kRxOne, {f0}, {g[0]}, lzs, 5);
    ASSERT_EQ(lv.value.has_value(), lwant.has_value()) << trial;
    if (lwant) {
      EXPECT_TRUE(TExpr::eq(*lv.value, (*lwant)[0])) << trial;
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(found, 4);
  EXPECT_GT(none, 2);
}

TEST(RischTowerRde, OverTower) {
  // D v = (1/(2x))·θ with θ² = x: v = θ.
  const auto r = solve_rde_over_tower(kExpLevel, 2, kXe, {}, {kZero, cst(rf({1}, {0, 2}))});
  ASSERT_TRUE(r.value);
  EXPECT_TRUE(coords_eq(*r.value, {kZero, kRxOne}));
  for (std::uint64_t n : {0u, 1u}) EXPECT_FALSE(solve_rde_over_tower(kExpLevel, n, kXe, {}, {kRxOne}).value);
  EXPECT_FALSE(solve_rde_over_tower(kExpLevel, 2, kZero, {}, {kRxOne}).value);
  // On a logarithmic level: D(t·θ) with θ² = x is (1/x + t/(2x))·θ.
  const TExpr g1 = TExpr::add(cst(rf({1}, {0, 1})), TExpr::mul(cst(rf({1}, {0, 2})), kT));
  const auto l = solve_rde_over_tower(kLogLevel, 2, kXe, {}, {kZero, g1});
  ASSERT_TRUE(l.value);
  EXPECT_TRUE(coords_eq(*l.value, {kZero, kT}));
  // f = θ couples the coordinates: D v + θ·v = x + θ/(2x) with θ² = x gives
  // v = θ, whose product θ·θ = x lands in coordinate 0.
  const auto c = solve_rde_over_tower(kExpLevel, 2, kXe, {kZero, kRxOne}, {kXe, cst(rf({1}, {0, 2}))});
  ASSERT_TRUE(c.value);
  EXPECT_TRUE(coords_eq(*c.value, {kZero, kRxOne}));
}

}  // namespace
}  // namespace veltrane
