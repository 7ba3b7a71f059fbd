#include "real/exact_simplex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "budget/budget.hpp"
#include "real/gram_lp.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {
namespace {

using Kind = LpOutcome::Kind;

LpConstraint row(std::vector<int> a, LpRelation rel, const BigRat& b) {
  LpConstraint c;
  for (int v : a) c.coefficients.emplace_back(v);
  c.relation = rel;
  c.rhs = b;
  return c;
}

LinearProgram program(std::size_t n, std::vector<int> objective, std::vector<LpConstraint> rows) {
  LinearProgram p = LinearProgram::with_vars(n);
  for (std::size_t j = 0; j < objective.size(); ++j) p.objective[j] = objective[j];
  p.constraints = std::move(rows);
  return p;
}

// An optimal point satisfies every row and every sign constraint.
void expect_feasible(const LinearProgram& p, const LpOutcome& out) {
  ASSERT_EQ(out.point.size(), p.num_vars);
  for (const BigRat& v : out.point) EXPECT_GE(v, 0);
  for (const LpConstraint& c : p.constraints) {
    BigRat lhs = 0;
    for (std::size_t j = 0; j < c.coefficients.size() && j < p.num_vars; ++j) lhs += c.coefficients[j] * out.point[j];
    switch (c.relation) {
      case LpRelation::Equal: EXPECT_EQ(lhs, c.rhs); break;
      case LpRelation::AtLeast: EXPECT_GE(lhs, c.rhs); break;
      case LpRelation::AtMost: EXPECT_LE(lhs, c.rhs); break;
    }
  }
}

TEST(ExactSimplex, SmallPrograms) {
  const auto eq = LpRelation::Equal;
  struct Case {
    const char* name;
    LinearProgram p;
    Kind kind;
    std::vector<BigRat> point;
  };
  const Case cases[] = {
      {"no rows", program(2, {0, 2}, {}), Kind::Optimal, {0, 0}},
      {"no rows, negative cost", program(2, {1, -1}, {}), Kind::Unbounded, {}},
      {"duplicate row", program(2, {0, 0}, {row({1, 1}, eq, 1), row({1, 1}, eq, 1)}), Kind::Optimal, {1, 0}},
      {"negative rhs", program(2, {0, 0}, {row({1, 1}, eq, -1)}), Kind::Infeasible, {}},
      {"at least", program(1, {1}, {row({1}, LpRelation::AtLeast, 2)}), Kind::Optimal, {2}},
      {"at most", program(1, {-1}, {row({1}, LpRelation::AtMost, 2)}), Kind::Optimal, {2}},
      {"at least, unbounded", program(1, {-1}, {row({1}, LpRelation::AtLeast, 2)}), Kind::Unbounded, {}},
      {"degenerate choice", program(2, {1, 1}, {row({1, 1}, eq, 1)}), Kind::Optimal, {1, 0}},
      {"rational data", program(2, {1, 0}, {row({2, 3}, eq, BigRat(1, 2))}), Kind::Optimal, {0, BigRat(1, 6)}},
      {"short coefficient list", program(3, {0, 0, 1}, {row({1}, eq, 4)}), Kind::Optimal, {4, 0, 0}},
  };
  for (const Case& c : cases) {
    const LpOutcome out = exact_simplex(c.p);
    EXPECT_EQ(out.kind, c.kind) << c.name;
    if (c.kind == Kind::Optimal) {
      EXPECT_EQ(out.point, c.point) << c.name;
      expect_feasible(c.p, out);
    }
  }
}

// The dense two-phase tableau, entry by entry, as the reference for the
// pivot sequence the solver must reproduce.
LpOutcome dense_reference(const LinearProgram& prog) {
  const std::size_t n = prog.num_vars;
  const std::size_t m = prog.constraints.size();
  if (m == 0) {
    for (const BigRat& c : prog.objective) {
      if (c < 0) return {Kind::Unbounded, {}};
    }
    return {Kind::Optimal, std::vector<BigRat>(n, 0)};
  }
  std::size_t t = 0;
  for (const auto& c : prog.constraints) t += c.relation != LpRelation::Equal ? 1 : 0;
  const std::size_t o = n + t;
  std::vector<std::vector<BigRat>> tab(m, std::vector<BigRat>(o + m + 1, 0));
  std::vector<std::size_t> basis(m);
  std::size_t k = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const auto& c = prog.constraints[i];
    for (std::size_t j = 0; j < c.coefficients.size() && j < o; ++j) tab[i][j] = c.coefficients[j];
    if (c.relation != LpRelation::Equal) tab[i][n + k++] = c.relation == LpRelation::AtLeast ? -1 : 1;
    tab[i][o + m] = c.rhs;
    if (c.rhs < 0) {
      for (BigRat& v : tab[i]) v = -v;
    }
    tab[i][o + i] = 1;
    basis[i] = o + i;
  }
  auto pivot = [&](std::size_t r, std::size_t s) {
    const BigRat p = tab[r][s];
    for (BigRat& v : tab[r]) v /= p;
    for (std::size_t i = 0; i < tab.size(); ++i) {
      if (i == r || tab[i][s] == 0) continue;
      const BigRat f = tab[i][s];
      for (std::size_t j = 0; j < tab[i].size(); ++j) tab[i][j] -= f * tab[r][j];
    }
    basis[r] = s;
  };
  // 0 optimal, 1 unbounded; the rhs sits in the last entry of each row.
  auto run = [&](std::vector<BigRat> cost, std::size_t cols, BigRat& value) {
    const std::size_t last = tab[0].size() - 1;
    std::vector<BigRat> r(cols + 1, 0);
    for (std::size_t j = 0; j < cols; ++j) r[j] = cost[j];
    for (std::size_t i = 0; i < tab.size(); ++i) {
      const BigRat cb = cost[basis[i]];
      if (cb == 0) continue;
      for (std::size_t j = 0; j < cols; ++j) r[j] -= cb * tab[i][j];
      r[cols] -= cb * tab[i][last];
    }
    while (true) {
      std::size_t j = 0;
      while (j < cols && r[j] >= 0) ++j;
      if (j == cols) {
        value = -r[cols];
        return 0;
      }
      std::size_t leave = tab.size();
      BigRat best;
      for (std::size_t i = 0; i < tab.size(); ++i) {
        if (tab[i][j] <= 0) continue;
        const BigRat ratio = tab[i][last] / tab[i][j];
        if (leave == tab.size() || ratio < best || (ratio == best && basis[i] < basis[leave])) {
          leave = i;
          best = ratio;
        }
      }
      if (leave == tab.size()) return 1;
      pivot(leave, j);
      const BigRat f = r[j];
      for (std::size_t c = 0; c < cols; ++c) r[c] -= f * tab[leave][c];
      r[cols] -= f * tab[leave][last];
    }
  };
  std::vector<BigRat> c1(o + m, 0);
  for (std::size_t l = 0; l < m; ++l) c1[o + l] = 1;
  BigRat value;
  if (run(c1, o + m, value) == 1) return {Kind::Unbounded, {}};
  if (value > 0) return {Kind::Infeasible, {}};
  std::vector<std::size_t> redundant;
  for (std::size_t j = 0; j < m; ++j) {
    if (basis[j] < o) continue;
    std::size_t l = 0;
    while (l < o && tab[j][l] == 0) ++l;
    if (l < o) {
      pivot(j, l);
    } else {
      redundant.push_back(j);
    }
  }
  for (std::size_t i = redundant.size(); i-- > 0;) {
    tab.erase(tab.begin() + static_cast<std::ptrdiff_t>(redundant[i]));
    basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(redundant[i]));
  }
  if (tab.empty()) {
    // Phase two over no rows: the point is zero unless a cost is negative.
    for (std::size_t j = 0; j < o && j < prog.objective.size(); ++j) {
      if (prog.objective[j] < 0) return {Kind::Unbounded, {}};
    }
    return {Kind::Optimal, std::vector<BigRat>(n, 0)};
  }
  for (auto& rw : tab) {
    rw.erase(rw.begin() + static_cast<std::ptrdiff_t>(o), rw.end() - 1);
  }
  std::vector<BigRat> c2(o, 0);
  for (std::size_t j = 0; j < o && j < prog.objective.size(); ++j) c2[j] = prog.objective[j];
  if (run(c2, o, value) == 1) return {Kind::Unbounded, {}};
  std::vector<BigRat> x(o, 0);
  for (std::size_t i = 0; i < tab.size(); ++i) x[basis[i]] = tab[i].back();
  x.resize(n);
  return {Kind::Optimal, x};
}

// Random small programs, many of them degenerate (zero right-hand sides, so
// many ratio ties; dependent rows; mixed relations; negative data): the
// solver reaches the same vertex as the dense tableau, and its optimum is
// feasible.
TEST(ExactSimplex, MatchesTheDenseTableauOnRandomPrograms) {
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> coef(-2, 3);
  std::uniform_int_distribution<int> small(0, 2);
  int optimal = 0;
  int infeasible = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 2 + static_cast<std::size_t>(trial % 5);
    const std::size_t m = 1 + static_cast<std::size_t>(trial % 4);
    LinearProgram p = LinearProgram::with_vars(n);
    for (std::size_t j = 0; j < n; ++j) p.objective[j] = trial % 3 == 0 ? coef(rng) : small(rng);
    for (std::size_t i = 0; i < m; ++i) {
      LpConstraint c;
      if (i > 0 && trial % 7 == 0) {
        c = p.constraints[0];  // a dependent row
        for (BigRat& v : c.coefficients) v *= 2;
        c.rhs *= 2;
      } else {
        for (std::size_t j = 0; j < n; ++j) {
          BigRat v(coef(rng), 1 + small(rng));
          v.canonicalize();
          c.coefficients.push_back(v);
        }
        c.relation = static_cast<LpRelation>(trial % 5 == 0 ? small(rng) : 0);
        c.rhs = trial % 2 == 0 ? BigRat(0) : BigRat(coef(rng));
      }
      p.constraints.push_back(std::move(c));
    }
    const LpOutcome got = exact_simplex(p);
    const LpOutcome want = dense_reference(p);
    ASSERT_EQ(got.kind, want.kind) << "trial " << trial;
    if (got.kind == Kind::Optimal) {
      EXPECT_EQ(got.point, want.point) << "trial " << trial;
      expect_feasible(p, got);
      ++optimal;
    } else if (got.kind == Kind::Infeasible) {
      ++infeasible;
    }
  }
  // The table must exercise both outcomes to mean anything.
  EXPECT_GT(optimal, 50);
  EXPECT_GT(infeasible, 10);
}

// Wide data: coefficients of 20 bits, whose pivots soon need more than
// machine words, rows scaled past 31 bits or by a wide denominator, and a
// cost past 31 bits: the solver's state leaves machine words at the start,
// in mid-run or between the phases, and the vertex is that of the dense
// tableau all the same.
TEST(ExactSimplex, WideDataReachesTheSameVertex) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-2, 3);
  std::uniform_int_distribution<int> wide(-(1 << 20), 1 << 20);
  std::uniform_int_distribution<int> small(0, 2);
  const BigRat factors[] = {BigRat(1), BigRat((1L << 36) + 31), BigRat(BigInt(1), BigInt((1L << 33) + 5))};
  int optimal = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const std::size_t n = 3 + static_cast<std::size_t>(trial % 4);
    const std::size_t m = 2 + static_cast<std::size_t>(trial % 3);
    const bool wide_rows = trial % 5 < 3;
    LinearProgram p = LinearProgram::with_vars(n);
    for (std::size_t j = 0; j < n; ++j) p.objective[j] = small(rng);
    for (std::size_t i = 0; i < m; ++i) {
      LpConstraint c;
      for (std::size_t j = 0; j < n; ++j) c.coefficients.emplace_back(wide_rows ? wide(rng) : coef(rng));
      c.relation = static_cast<LpRelation>(small(rng));
      c.rhs = BigRat(wide_rows ? wide(rng) : small(rng));
      p.constraints.push_back(std::move(c));
    }
    const BigRat& k = factors[trial % 3];
    for (BigRat& v : p.constraints[0].coefficients) v *= k;
    p.constraints[0].rhs *= k;
    if (trial % 4 == 1) p.objective[0] *= BigRat((1L << 31) + 1);
    const LpOutcome got = exact_simplex(p);
    const LpOutcome want = dense_reference(p);
    ASSERT_EQ(got.kind, want.kind) << "trial " << trial;
    if (got.kind == Kind::Optimal) {
      EXPECT_EQ(got.point, want.point) << "trial " << trial;
      expect_feasible(p, got);
      ++optimal;
    }
  }
  EXPECT_GT(optimal, 30);
}

// Diagonally dominant Gram programs: hundreds of columns of at most three
// entries and rows longer than four, run through hundreds of pivots (the
// machine-word pricing and row updates, four lanes at a time where the
// processor allows): the vertex is that of the dense tableau.
TEST(ExactSimplex, GramProgramsReachTheDenseTableauVertex) {
  struct Case {
    std::vector<std::pair<Exponents, int>> terms;
    Kind kind;
  };
  const std::vector<Case> cases{
      {{{{4, 0}, 1}, {{0, 2}, 1}}, Kind::Optimal},                             // x⁴ + y²
      {{{{4, 0}, 1}, {{2, 1}, -2}, {{0, 2}, 3}, {{0, 0}, 1}}, Kind::Optimal},  // x⁴ − 2x²y + 3y² + 1
      {{{{4, 0}, 1}, {{2, 1}, 3}, {{0, 2}, 1}}, Kind::Infeasible},             // x⁴ + 3x²y + y² < 0 somewhere
  };
  for (const Case& c : cases) {
    SparseRatPoly p;
    p.nvars = 2;
    for (const auto& [e, v] : c.terms) p.add_term(e, BigRat(v));
    const GramLp lp = gram_lp_program(p, 2);
    const LpOutcome got = exact_simplex(lp.program);
    const LpOutcome want = dense_reference(lp.program);
    ASSERT_EQ(got.kind, c.kind);
    ASSERT_EQ(want.kind, c.kind);
    if (got.kind == Kind::Optimal) {
      EXPECT_EQ(got.point, want.point);
      expect_feasible(lp.program, got);
    }
  }
}

// The same program as columns of non-zero integer entries.
SparseEqualityProgram sparse_columns(const LinearProgram& p) {
  SparseEqualityProgram sp;
  sp.num_vars = p.num_vars;
  sp.objective = p.objective;
  sp.columns.resize(p.num_vars);
  for (std::size_t r = 0; r < p.constraints.size(); ++r) {
    const LpConstraint& c = p.constraints[r];
    sp.rhs.push_back(c.rhs);
    for (std::size_t j = 0; j < c.coefficients.size() && j < p.num_vars; ++j) {
      if (c.coefficients[j] == 0) continue;
      EXPECT_EQ(c.coefficients[j].get_den(), 1);
      sp.columns[j].emplace_back(r, c.coefficients[j].get_num().get_si());
    }
  }
  return sp;
}

// The four-lane loops (where the processor has them) and the scalar loops
// that a processor without AVX2 runs reach the same outcome and the same
// vertex: on Gram programs of two and three variables, through hundreds of
// pivots, by either entry point, and on wide programs whose state leaves
// machine words.
TEST(ExactSimplex, ScalarLoopsReachTheSameVertex) {
  const std::vector<std::pair<std::vector<std::pair<Exponents, int>>, std::uint32_t>> polys{
      {{{{4, 0}, 1}, {{0, 2}, 1}}, 2},                             // x⁴ + y²
      {{{{4, 2}, 1}, {{2, 4}, 1}, {{2, 2}, -3}, {{0, 0}, 1}}, 3},  // Motzkin
      {{{{6, 2}, 1}, {{4, 4}, 2}, {{2, 6}, 1}, {{4, 2}, -3}, {{2, 4}, -3}, {{2, 0}, 1}, {{0, 2}, 1}},
       4},  // (x² + y²)·Motzkin
      {{{{4, 0, 0}, 1}, {{0, 4, 0}, 1}, {{0, 0, 4}, 1}, {{2, 2, 0}, 1}, {{1, 1, 1}, 2}, {{0, 0, 0}, 1}}, 2},
      // (x² − yz)² + (y − z)² + x⁴
      {{{{4, 0, 0}, 2}, {{2, 1, 1}, -2}, {{0, 2, 2}, 1}, {{0, 2, 0}, 1}, {{0, 1, 1}, -2}, {{0, 0, 2}, 1}}, 2},
  };
  int optimal = 0;
  for (const auto& [terms, d] : polys) {
    SparseRatPoly p;
    p.nvars = terms[0].first.size();
    for (const auto& [e, v] : terms) p.add_term(e, BigRat(v));
    const GramLp lp = gram_lp_program(p, d);
    const SparseEqualityProgram sp = sparse_columns(lp.program);
    const LpOutcome dense = exact_simplex(lp.program);
    const LpOutcome sparse = exact_simplex(sp);
    ExactSimplexScalarOnly scalar;
    const LpOutcome dense_scalar = exact_simplex(lp.program);
    const LpOutcome sparse_scalar = exact_simplex(sp);
    EXPECT_EQ(dense.kind, dense_scalar.kind);
    EXPECT_EQ(dense.point, dense_scalar.point);
    EXPECT_EQ(sparse.kind, dense.kind);
    EXPECT_EQ(sparse.point, dense.point);
    EXPECT_EQ(sparse_scalar.kind, dense.kind);
    EXPECT_EQ(sparse_scalar.point, dense.point);
    optimal += dense.kind == Kind::Optimal ? 1 : 0;
  }
  EXPECT_GE(optimal, 3);

  // Random programs of columns with at most three entries (as the Gram
  // programs' are), many optimal vertices among them (zero costs), small or
  // wide data.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> wide(-(1 << 20), 1 << 20);
  std::uniform_int_distribution<int> narrow(-3, 3);
  std::uniform_int_distribution<int> small(0, 2);
  int solved = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const bool is_wide = trial % 4 == 3;
    const std::size_t m = 4 + static_cast<std::size_t>(trial % 5);
    const std::size_t n = 2 * m + static_cast<std::size_t>(trial % 7);
    std::uniform_int_distribution<std::size_t> pick(0, m - 1);
    SparseEqualityProgram sp;
    sp.num_vars = n;
    sp.columns.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      sp.objective.emplace_back(small(rng) == 0 ? 1 : 0);
      for (int e = 0; e <= small(rng); ++e) {
        const std::size_t r = pick(rng);
        const int v = is_wide ? wide(rng) : narrow(rng);
        auto& col = sp.columns[j];
        if (v == 0 || std::any_of(col.begin(), col.end(), [&](const auto& x) { return x.first == r; })) continue;
        col.emplace_back(r, v);
      }
      std::sort(sp.columns[j].begin(), sp.columns[j].end());
    }
    for (std::size_t r = 0; r < m; ++r) sp.rhs.emplace_back(is_wide ? wide(rng) : small(rng));
    const LpOutcome fast = exact_simplex(sp);
    ExactSimplexScalarOnly scalar;
    const LpOutcome slow = exact_simplex(sp);
    EXPECT_EQ(fast.kind, slow.kind) << "trial " << trial;
    EXPECT_EQ(fast.point, slow.point) << "trial " << trial;
    solved += fast.kind == Kind::Optimal ? 1 : 0;
  }
  EXPECT_GT(solved, 40);
}

TEST(ExactSimplex, BudgetStopIsAnIterationLimit) {
  clear_budget_exceeded();
  const LinearProgram p = program(2, {1, 1}, {row({1, 2}, LpRelation::Equal, 3)});
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  const LpOutcome out = exact_simplex(p);
  pop_budget();
  EXPECT_EQ(out.kind, Kind::IterationLimit);
  const std::optional<BudgetExceeded> stop = take_budget_exceeded();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->kind, BudgetExceeded::Kind::Steps);
  // Without a budget the same program solves.
  EXPECT_EQ(exact_simplex(p).kind, Kind::Optimal);
  EXPECT_FALSE(last_budget_exceeded().has_value());
}

}  // namespace
}  // namespace veltrane
