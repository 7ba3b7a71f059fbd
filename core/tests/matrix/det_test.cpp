// Determinants: closed forms, the exact path and the cofactor expansion,
// checked against an exact evaluation of the expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "matrix/eigen.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

class Det : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Complex);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId q(long a, long b) { return pool.rational_i64(a, b); }
  Matrix rows(std::vector<std::vector<ExprId>> r) { return Matrix::from_rows(std::move(r)).value(); }
};

TEST_F(Det, SmallCasesAndExactValues) {
  struct Row {
    const char* label;
    Matrix m;
    ExprId det;
  };
  const Row table[] = {
      {"0×0", Matrix{}, n(1)},
      {"1×1 is the entry itself", rows({{pool.add({x, n(0)})}}), pool.add({x, n(0)})},
      {"row exchange at the first pivot", rows({{n(0), n(1), n(2)}, {n(1), n(0), n(3)}, {n(4), n(-3), n(8)}}), n(-2)},
      {"singular", rows({{n(1), n(2), n(3)}, {n(2), n(4), n(6)}, {n(0), n(1), n(5)}}), n(0)},
      {"denominator 1 is an Integer node", rows({{q(1, 2), n(0), n(0)}, {n(0), q(1, 3), n(0)}, {n(0), n(0), n(6)}}),
       n(1)},
      {"unsimplified rational entries take the exact path",
       rows({{pool.add({q(1, 2), q(1, 2)}), n(0), n(0)}, {n(0), pool.mul({n(2), q(1, 3)}), n(0)}, {n(0), n(0), n(3)}}),
       n(2)},
      {"a fraction", rows({{q(1, 2), n(0), n(0)}, {n(0), n(1), n(0)}, {n(0), n(0), n(1)}}), q(1, 2)},
  };
  for (const Row& r : table) {
    Result<ExprId, MatrixError> d = r.m.det(pool);
    ASSERT_TRUE(d.ok()) << r.label;
    EXPECT_EQ(d.value(), r.det) << r.label;
  }
  Result<ExprId, MatrixError> bad = Matrix{std::vector<ExprId>(6, n(0)), 2, 3}.det(pool);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "matrix is not square");
  EXPECT_EQ(bad.error().code(), "E-MAT-002");
}

TEST_F(Det, TwoByTwoIsSimplified) {
  const ExprId y = pool.symbol("y", Domain::Complex);
  EXPECT_EQ(rows({{x, y}, {y, x}}).det(pool).value(), rows({{x, y}, {y, x}}).det(pool).value());  // deterministic
  EXPECT_EQ(rows({{x, x}, {n(1), n(1)}}).det(pool).value(), n(0));
}

// The symbolic expansion, evaluated exactly at random rationals, equals the
// exact determinant of the evaluated matrix.
TEST_F(Det, CofactorExpansionAgreesWithExactValues) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<long> small(-9, 9);
  for (std::size_t size : {3u, 4u, 5u}) {
    std::vector<ExprId> syms;
    std::vector<std::vector<ExprId>> r(size);
    for (std::size_t i = 0; i < size; ++i) {
      for (std::size_t j = 0; j < size; ++j) {
        if ((i + j) % 2 == 0) {
          syms.push_back(pool.symbol("s" + std::to_string(i) + "_" + std::to_string(j), Domain::Complex));
          r[i].push_back(syms.back());
        } else {
          r[i].push_back(n(small(rng)));
        }
      }
    }
    const Matrix m = rows(r);
    const ExprId d = m.det(pool).value();
    for (int trial = 0; trial < 3; ++trial) {
      RationalBindings b;
      std::vector<std::vector<ExprId>> numeric = r;
      for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = 0; j < size; ++j) {
          if ((i + j) % 2 != 0) continue;
          BigRat v(small(rng), 1 + std::abs(small(rng)));
          v.canonicalize();
          b[r[i][j]] = v;
          numeric[i][j] = exact_rational_entry(pool, v);
        }
      }
      const BigRat expected = rational_grid_det(*rational_grid(rows(numeric), pool));
      EXPECT_EQ(evaluate_exact(d, pool, b).value(), expected) << "size " << size;
    }
  }
}

TEST_F(Det, ExactMinorsInsideTheExpansion) {
  // A 4×4 whose symbolic entry sits in row 0: every first-row minor is
  // numeric and goes the exact path.
  const Matrix m =
      rows({{x, n(1), n(2), n(3)}, {n(1), n(2), n(3), n(5)}, {n(2), n(3), n(5), n(7)}, {n(1), n(1), n(2), n(4)}});
  DetStats stats;
  ASSERT_TRUE(matrix_det_counted(m, pool, stats).ok());
  EXPECT_EQ(stats.exact_minors, 4u);
  EXPECT_EQ(stats.simplify_calls, 1u);
}

TEST_F(Det, ExpansionStopsOnTheBudget) {
  std::vector<std::vector<ExprId>> r(7);
  for (std::size_t i = 0; i < 7; ++i) {
    for (std::size_t j = 0; j < 7; ++j) r[i].push_back(pool.symbol("a" + std::to_string(i * 7 + j), Domain::Complex));
  }
  BudgetLimits limits;
  limits.max_steps = 50;
  push_budget(limits);
  Result<ExprId, MatrixError> d = rows(r).det(pool);
  pop_budget();
  ASSERT_FALSE(d.ok());
  ASSERT_TRUE(d.error().budget.has_value());
  EXPECT_EQ(d.error().budget->kind, BudgetExceeded::Kind::Steps);
}

// From 5×5 on, symbolic matrices go by elimination. Each determinant is
// checked at random integer points of its symbols against the exact
// determinant of the evaluated matrix.
TEST_F(Det, EliminationAgreesWithExactValuesAtRandomPoints) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<long> small(-9, 9);
  const ExprId t = pool.symbol("t", Domain::Complex);
  const ExprId y = pool.symbol("y", Domain::Complex);
  const ExprId z = pool.symbol("z", Domain::Complex);
  auto integers = [&](std::size_t size) {
    std::vector<std::vector<ExprId>> r(size);
    for (auto& row : r) {
      for (std::size_t j = 0; j < size; ++j) row.push_back(n(small(rng)));
    }
    return r;
  };
  auto with_t = integers(12);
  with_t[11][11] = t;
  auto three = integers(20);
  three[0][3] = x;
  three[7][7] = pool.add({y, n(2)});
  three[19][12] = pool.mul({x, z});
  auto fractions = integers(7);
  fractions[0][1] = pool.mul({x, pool.pow(pool.add({y, n(1)}), n(-1))});
  fractions[2][2] = pool.mul({q(1, 3), pool.pow(pool.add({x, n(-30)}), n(-2))});
  fractions[5][0] = pool.add({q(2, 5), pool.pow(y, n(-1))});
  auto fractions_in_t = integers(6);
  fractions_in_t[1][4] = pool.mul({q(3, 2), pool.pow(pool.add({t, n(2)}), n(-1))});
  fractions_in_t[4][4] = pool.add({pool.pow(t, n(3)), q(-1, 7)});
  fractions_in_t[5][0] = pool.mul({t, pool.pow(pool.add({pool.pow(t, n(2)), n(1)}), n(-1))});
  auto zero_pivot = integers(6);
  zero_pivot[0][0] = pool.add({x, pool.mul({n(-1), x})});  // zero, though not as a node
  zero_pivot[3][4] = x;
  std::vector<std::vector<ExprId>> symbols(6);
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = 0; j < 6; ++j)
      symbols[i].push_back(pool.symbol("a" + std::to_string(i * 6 + j), Domain::Complex));
  }
  const std::pair<const char*, std::vector<std::vector<ExprId>>> table[] = {
      {"12×12 integers, t in the last entry", with_t},
      {"20×20 with three symbols", three},
      {"7×7 with fractions", fractions},
      {"6×6 with fractions in t", fractions_in_t},
      {"a zero first pivot", zero_pivot},
      {"6×6 of 36 symbols", symbols},
  };
  std::uniform_int_distribution<long> point(1, 25);  // off the poles x = 30 and y = −1, 0
  for (const auto& [label, r] : table) {
    const ExprId d = rows(r).det(pool).value();
    std::vector<ExprId> vars;
    collect_generators(d, {}, pool, vars);
    for (int trial = 0; trial < 3; ++trial) {
      RationalBindings b;
      for (ExprId v : vars) b[v] = BigRat(point(rng));
      RationalGrid grid;
      for (const auto& row : r) {
        grid.emplace_back();
        for (ExprId e : row) grid.back().push_back(evaluate_exact(e, pool, b).value());
      }
      EXPECT_EQ(evaluate_exact(d, pool, b).value(), rational_grid_det(grid)) << label;
    }
  }
  // The 12×12 determinant is the expanded polynomial c₁·t + c₀.
  const ExprId d = rows(with_t).det(pool).value();
  EXPECT_EQ(poly_normal(d, {t}, pool).value(), d);
  EXPECT_EQ(MultiPoly::from_symbolic(d, {t}, pool).value().degree_in(0), 1u);
}

// A 200×200 matrix with symbols on the diagonal and a cycle of ones above
// it: only the identity and the full cycle contribute, det = s₀⋯s₁₉₉ − 1.
TEST_F(Det, SparseSymbolicMatrix) {
  const std::size_t size = 200;
  Matrix m{std::vector<ExprId>(size * size, n(0)), size, size};
  std::vector<ExprId> diagonal;
  for (std::size_t i = 0; i < size; ++i) {
    diagonal.push_back(pool.symbol("s" + std::to_string(i), Domain::Complex));
    m.entries[i * size + i] = diagonal.back();
    m.entries[i * size + (i + 1) % size] = n(1);
  }
  const ExprId d = m.det(pool).value();
  EXPECT_EQ(d, poly_normal(pool.add({pool.mul(diagonal), n(-1)}), diagonal, pool).value());
}

// Entries with functions go by elimination over expressions. The first
// column's top entry is sin²x + cos²x − 1, zero only for the zero test: it
// must not be taken as a pivot. Checked in floating point at x = 0.7.
TEST_F(Det, ExpressionEliminationSkipsAZeroPivot) {
  const ExprId s = pool.func("sin", {x});
  const ExprId c = pool.func("cos", {x});
  const ExprId vanishing = pool.add({pool.pow(s, n(2)), pool.pow(c, n(2)), n(-1)});
  std::mt19937 rng(5);
  std::uniform_int_distribution<long> small(-4, 4);
  std::vector<std::vector<ExprId>> r(5);
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) {
      const long k = small(rng);
      r[i].push_back((i + 2 * j) % 3 == 0 ? pool.add({pool.mul({n(k), s}), c}) : n(k));
    }
  }
  r[0][0] = vanishing;
  const ExprId d = rows(r).det(pool).value();
  F64Bindings at{{x, 0.7}};
  std::vector<std::vector<double>> a(5, std::vector<double>(5));
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) a[i][j] = evaluate_f64(r[i][j], pool, at).value();
  }
  a[0][0] = 0;
  double expected = 1;  // Gaussian elimination with partial pivoting
  for (std::size_t k = 0; k < 5; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < 5; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    }
    if (p != k) {
      std::swap(a[p], a[k]);
      expected = -expected;
    }
    expected *= a[k][k];
    for (std::size_t i = k + 1; i < 5; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < 5; ++j) a[i][j] -= f * a[k][j];
    }
  }
  EXPECT_NEAR(evaluate_f64(d, pool, at).value(), expected, 1e-9 * (1 + std::fabs(expected)));
}

// The characteristic polynomial of a symbolic matrix is the determinant of
// λI − M and goes the same way: an 8×8 upper triangle of symbols over the
// diagonal 1, …, 8 has det(λI − M) = Π(λ − i), its symbols cancelled, and
// the spectrum 1, …, 8 follows.
TEST_F(Det, CharacteristicPolynomialOfASymbolicMatrix) {
  Matrix m{std::vector<ExprId>(64, n(0)), 8, 8};
  for (std::size_t i = 0; i < 8; ++i) {
    m.entries[i * 8 + i] = n(static_cast<long>(i) + 1);
    for (std::size_t j = i + 1; j < 8; ++j) {
      m.entries[i * 8 + j] = pool.symbol("u" + std::to_string(i * 8 + j), Domain::Complex);
    }
  }
  const CharPoly c = characteristic_polynomial(m, pool).value();
  for (long v : {0L, 10L, -3L}) {
    RationalBindings b{{c.lambda, BigRat(v)}};
    BigRat expected(1);
    for (long i = 1; i <= 8; ++i) expected *= BigRat(v - i);
    EXPECT_EQ(evaluate_exact(c.poly, pool, b).value(), expected) << v;
  }
  const Spectrum s = spectrum(m, pool).value();
  ASSERT_EQ(s.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s[i].second, 1u);
}

// The determinant of a 12×12 matrix of distinct symbols has 12! terms: a
// budget stops it with the budget's error.
TEST_F(Det, LargeSymbolicDeterminantStopsOnTheBudget) {
  std::vector<std::vector<ExprId>> r(12);
  for (std::size_t i = 0; i < 12; ++i) {
    for (std::size_t j = 0; j < 12; ++j) r[i].push_back(pool.symbol("b" + std::to_string(i * 12 + j), Domain::Complex));
  }
  BudgetLimits limits;
  limits.wall_clock = std::chrono::milliseconds(300);
  push_budget(limits);
  Result<ExprId, MatrixError> d = rows(r).det(pool);
  pop_budget();
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(d.error().budget.has_value());
}

}  // namespace
}  // namespace veltrane
