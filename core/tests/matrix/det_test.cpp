// Determinants: closed forms, the exact path and the cofactor expansion,
// checked against an exact evaluation of the expansion.
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"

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

}  // namespace
}  // namespace veltrane
