// Reduced row echelon form on both paths, rank and the spaces, the pivot
// search, and the refusal of a column with only undecided candidates.
#include "matrix/row_reduction.hpp"

#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "flint/rational_matrix.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

class RowReduction : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId unit = pool.symbol("I", Domain::Complex);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId r(long a, long b = 1) { return pool.rational_i64(a, b); }
  Matrix rows(std::vector<std::vector<ExprId>> rr) { return Matrix::from_rows(std::move(rr)).value(); }
  RrefResult rref(const Matrix& m) {
    Result<RrefResult, LinearAlgebraError> out = matrix_rref(m, pool);
    EXPECT_TRUE(out.ok()) << m.fmt(pool);
    return out.ok() ? out.value() : RrefResult{};
  }
};

TEST_F(RowReduction, ExactPathGivesRationalNodes) {
  struct Case {
    Matrix m;
    Matrix want;
    std::vector<std::size_t> pivots;
  };
  const Case cases[] = {
      {rows({{n(1), n(2)}, {n(3), n(4)}}), rows({{r(1), r(0)}, {r(0), r(1)}}), {0, 1}},
      {rows({{n(0), n(0)}, {n(0), n(0)}}), rows({{r(0), r(0)}, {r(0), r(0)}}), {}},
      {rows({{n(2), n(4)}, {n(1), n(2)}}), rows({{r(1), r(2)}, {r(0), r(0)}}), {0}},
      // Unsimplified sums and products of literals are exact too; a zero
      // first column moves the pivots right.
      {rows({{n(0), pool.add({n(1), n(1)}), n(4)}, {n(0), n(1), pool.mul({n(3), r(1, 3)})}}),
       rows({{r(0), r(1), r(0)}, {r(0), r(0), r(1)}}),
       {1, 2}},
  };
  for (const Case& c : cases) {
    const RrefResult got = rref(c.m);
    EXPECT_EQ(got.matrix, c.want) << c.m.fmt(pool);
    EXPECT_EQ(got.pivots, c.pivots);
    for (std::size_t i = 0; i < c.m.rows; ++i) EXPECT_EQ(got.pivot_rows[i], i < c.pivots.size());
    EXPECT_EQ(matrix_rank(c.m, pool).value(), c.pivots.size());
  }
}

// The rank alone agrees with the echelon form on products A·B of seeded
// random rationals (rank at most the inner size), and a matrix that is
// singular modulo the rank's prime still gets its rational rank.
TEST_F(RowReduction, RankAloneAgreesWithTheEchelonForm) {
  std::mt19937 gen(20261216);
  std::uniform_int_distribution<long> num(-9, 9);
  std::uniform_int_distribution<long> den(1, 5);
  const std::size_t shapes[][3] = {{5, 5, 5}, {5, 5, 3}, {4, 7, 2}, {7, 4, 4}, {6, 6, 1}};
  for (const auto& s : shapes) {
    std::vector<std::vector<ExprId>> a(s[0], std::vector<ExprId>(s[2]));
    std::vector<std::vector<ExprId>> b(s[2], std::vector<ExprId>(s[1]));
    for (auto& row : a)
      for (ExprId& e : row) e = r(num(gen), den(gen));
    for (auto& row : b)
      for (ExprId& e : row) e = r(num(gen), den(gen));
    const Matrix prod = Matrix::multiply(rows(a), rows(b), pool).value();
    EXPECT_EQ(matrix_rank(prod, pool).value(), rref(prod).pivots.size()) << prod.fmt(pool);
  }
  const BigInt p(std::to_string(n_nextprime(UWORD(1) << 62, 1)));
  const std::vector<BigRat> modular_zero = {BigRat(p), BigRat(0), BigRat(0), BigRat(1, 3)};
  EXPECT_EQ(flint_rational_rank(modular_zero, 2, 2), 2u);
  const std::vector<BigRat> deficient = {BigRat(p), BigRat(2), BigRat(p * 3), BigRat(6)};
  EXPECT_EQ(flint_rational_rank(deficient, 2, 2), 1u);
}

TEST_F(RowReduction, RowSpaceIsReducedColumnSpaceIsTheInputs) {
  const Matrix m = rows({{n(2), n(4)}, {n(1), n(2)}});
  const std::vector<Matrix> rs = matrix_row_space(m, pool).value();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0], rows({{r(1), r(2)}}));
  const std::vector<Matrix> cs = matrix_column_space(m, pool).value();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0], rows({{n(2)}, {n(1)}}));  // the Integer entries of the input
  const Matrix zero = rows({{n(0), n(0)}, {n(0), n(0)}});
  EXPECT_TRUE(matrix_row_space(zero, pool).value().empty());
  EXPECT_TRUE(matrix_column_space(zero, pool).value().empty());
}

TEST_F(RowReduction, ShapesWithoutRowsOrColumns) {
  const RrefResult no_rows = rref(Matrix{{}, 0, 3});
  EXPECT_EQ(no_rows.matrix, Matrix{});
  EXPECT_TRUE(no_rows.pivots.empty());
  const RrefResult no_cols = rref(Matrix{{}, 2, 0});
  EXPECT_EQ(no_cols.matrix.rows, 2u);
  EXPECT_EQ(no_cols.matrix.cols, 0u);
  EXPECT_EQ(no_cols.pivot_rows, (std::vector<bool>{false, false}));
}

TEST_F(RowReduction, SymbolicPath) {
  // x is non-zero by probing: the first pivot; the result simplifies to the
  // identity.
  const RrefResult got = rref(rows({{x, n(1)}, {n(1), n(0)}}));
  EXPECT_EQ(got.matrix, rows({{n(1), n(0)}, {n(0), n(1)}}));
  EXPECT_EQ(got.pivots, (std::vector<std::size_t>{0, 1}));
  // A Pow or a Float entry leaves the exact path: the result holds the
  // simplifier's Integer nodes, not Rational ones.
  EXPECT_EQ(rref(rows({{pool.pow(n(2), n(2)), n(0)}, {n(0), n(1)}})).matrix, rows({{n(1), n(0)}, {n(0), n(1)}}));
  // A later provable pivot wins over an earlier undecided candidate ...
  const Matrix late = rows({{pool.mul({unit, x}), n(1)}, {n(1), n(0)}});
  EXPECT_EQ(rref(late).pivots, (std::vector<std::size_t>{0, 1}));
  // ... and an undecided elimination factor is eliminated, not refused.
  EXPECT_EQ(rref(rows({{n(1), n(0)}, {pool.mul({unit, x}), n(1)}})).matrix, rows({{n(1), n(0)}, {n(0), n(1)}}));
}

TEST_F(RowReduction, UndecidedPivotColumnRefusesNamingTheFirstEntry) {
  const ExprId ix = pool.mul({unit, x});
  const ExprId iy = pool.mul({unit, y});
  const Matrix m = rows({{ix, n(1)}, {iy, n(0)}});
  const std::string text = zero_test_report(pool, simplify(ix, pool).value, false).text;
  auto expect_refusal = [&](const LinearAlgebraError& e) {
    EXPECT_EQ(e.kind, LinearAlgebraError::Kind::UnsupportedField);
    ASSERT_TRUE(e.zero_test.has_value());
    EXPECT_EQ(e.zero_test->text, text);
    EXPECT_EQ(e.zero_test->code(), "E-LINALG-010");
  };
  expect_refusal(matrix_rref(m, pool).error());
  expect_refusal(matrix_rank(m, pool).error());
  expect_refusal(matrix_row_space(m, pool).error());
  expect_refusal(matrix_column_space(m, pool).error());
}

// The simplifier and the zero test stop on the budget with what they
// reached: an entry left undecided once a stop has been reached (here the
// cancellation flag, raised while the test ran) is refused with the stop.
TEST_F(RowReduction, AnEntryUndecidedAfterAStopReportsTheStop) {
  const ExprId ix = pool.mul({unit, x});
  request_cancel();
  const LinearAlgebraError stopped = elimination_error(pool, EliminationFailure{ix, std::nullopt});
  clear_cancel();
  ASSERT_TRUE(stopped.budget.has_value());
  EXPECT_EQ(stopped.budget->kind, BudgetExceeded::Kind::Cancelled);
  const LinearAlgebraError undecided = elimination_error(pool, EliminationFailure{ix, std::nullopt});
  EXPECT_FALSE(undecided.budget.has_value());
  EXPECT_EQ(undecided.zero_test->code(), "E-LINALG-010");
}

TEST_F(RowReduction, PivotSearchClearsProvenZerosOnTheWay) {
  ExprRows g = {{pool.add({x, pool.mul({n(-1), x})}), n(1)}, {y, n(2)}};
  Result<std::optional<PivotChoice>, EliminationFailure> found = find_pivot_row(g, 0, 0, pool);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->row, 1u);
  EXPECT_EQ(found.value()->value, y);
  EXPECT_EQ(g[0][0], n(0));
  // A column of zeros from `from` down has no pivot.
  ExprRows zeros = {{n(5)}, {n(0)}};
  EXPECT_FALSE(find_pivot_row(zeros, 1, 0, pool).value().has_value());
}

TEST_F(RowReduction, EntryRationalConstant) {
  EXPECT_EQ(entry_rational_constant(pool, pool.add({r(1, 2), pool.mul({n(3), r(1, 4)})})).value(),
            ratunipoly_constant(BigRat(5, 4)));
  EXPECT_TRUE(entry_rational_constant(pool, pool.mul({n(2), n(0)})).value().is_zero());
  EXPECT_EQ(entry_rational_constant(pool, pool.add({n(1), x})).error().kind,
            LinearAlgebraError::Kind::NonRationalEntry);
  EXPECT_EQ(entry_rational_constant(pool, pool.pow(n(2), n(2))).error().code(), "E-LINALG-009");
}

TEST_F(RowReduction, BudgetStopsTheSymbolicPath) {
  BudgetLimits limits;
  limits.max_steps = 1;
  push_budget(limits);
  const Result<RrefResult, LinearAlgebraError> got = matrix_rref(rows({{x, y}, {y, x}}), pool);
  pop_budget();
  ASSERT_FALSE(got.ok());
  ASSERT_TRUE(got.error().budget.has_value());
  EXPECT_EQ(got.error().budget->kind, BudgetExceeded::Kind::Steps);
}

}  // namespace
}  // namespace veltrane
