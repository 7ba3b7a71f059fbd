// Inverse, LU, QR and Cholesky: exact and symbolic paths, the pivot rule of
// each, the product identities, and the refusals with their reports.
#include "matrix/decompositions.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "assume/assume.hpp"
#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

// Drives inverse, LU, QR and Cholesky on small matrices, checking results entry by entry where the
// expected form is known and through the product identity elsewhere. Each test builds its input
// with the fixture's short constructors, calls one matrix function, then inspects either the value
// or the error's kind and attached report. GoogleTest makes a new fixture per test, so expressions
// are shared within a test but not between tests. Symbolic results go through the zero test,
// because equal values may be built as different expressions.
class Decompositions : public ::testing::Test {
 protected:
  // Must stay the first member: the symbols below are created from it, and members are initialised
  // in declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId unit = pool.symbol("I", Domain::Complex);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId r(long p, long q = 1) { return pool.rational_i64(p, q); }
  Matrix rows(std::vector<std::vector<ExprId>> rr) { return Matrix::from_rows(std::move(rr)).value(); }
  ExprId s(ExprId e) { return simplify(e, pool).value; }
  // a − b is zero entry by entry by the zero test.
  void expect_equal(const Matrix& lhs, const Matrix& rhs) {
    // A failed ASSERT returns from this helper only, so the calling test carries on; here it keeps
    // matrices of different shape away from the subtraction.
    ASSERT_EQ(lhs.rows, rhs.rows);
    ASSERT_EQ(lhs.cols, rhs.cols);
    const Matrix d = Matrix::sub(lhs, rhs, pool).value();
    // An undecided entry fails as well, since only a proved Zero is accepted.
    for (ExprId e : d.entries) EXPECT_EQ(is_zero_simplified(pool, e), ZeroAnswer::Zero) << d.fmt(pool);
  }
  Matrix product(const Matrix& p, const Matrix& q) { return Matrix::multiply(p, q, pool).value(); }
  // Row k of the result is row perm[k] of m, so {2, 0, 1} puts the last row first. Rows are read
  // as columns of the transpose, each with m.cols entries. This is the left side of P·A = L·U.
  Matrix permuted(const Matrix& m, const std::vector<std::size_t>& perm) {
    std::vector<std::vector<ExprId>> out;
    for (std::size_t i : perm) out.push_back(matrix_column(m.transpose(), i, 0, m.cols));
    return rows(std::move(out));
  }
};

TEST_F(Decompositions, InverseExactAndSymbolic) {
  // The determinant is 1·4 − 2·3 = −2, and [[4, −2], [−3, 1]] divided by −2 gives the expected
  // entries.
  EXPECT_EQ(matrix_inverse(rows({{n(1), n(2)}, {n(3), n(4)}}), pool).value(),
            rows({{r(-2), r(1)}, {r(3, 2), r(-1, 2)}}));
  EXPECT_EQ(matrix_inverse(Matrix{}, pool).value(), Matrix{});
  // The determinant is the bare symbol x, which could take the value 0; the inverse is still
  // given, as x is not identically zero.
  EXPECT_EQ(matrix_inverse(rows({{x, n(0)}, {n(0), n(1)}}), pool).value(),
            rows({{s(pool.pow(x, n(-1))), n(0)}, {n(0), n(1)}}));
  // A 3×3 tridiagonal of symbols: A·A⁻¹ = I.
  const Matrix t = rows({{x, y, n(0)}, {n(1), x, y}, {n(0), n(1), x}});
  // The determinant is x³ − 2·x·y, not identically zero, so an inverse exists as a matrix of
  // rational functions.
  expect_equal(product(t, matrix_inverse(t, pool).value()), Matrix::identity(3, pool));
}

TEST_F(Decompositions, InverseRefusals) {
  struct Case {
    Matrix m;
    MatrixError::Kind kind;
    bool report;  // the undecided determinant's report (E-MAT-004)
  };
  // The determinants are 4 − 4 = 0, x − x = 0, none for the 2×3 matrix, and i·x, which stays
  // undecided. The last is refused with the same kind as a proved zero, so only the report tells
  // them apart.
  const Case cases[] = {
      {rows({{n(1), n(2)}, {n(2), n(4)}}), MatrixError::Kind::SingularMatrix, false},
      {rows({{x, x}, {n(1), n(1)}}), MatrixError::Kind::SingularMatrix, false},
      {rows({{n(1), n(2), n(3)}, {n(4), n(5), n(6)}}), MatrixError::Kind::NotSquare, false},
      {rows({{pool.mul({unit, x}), n(0)}, {n(0), n(1)}}), MatrixError::Kind::SingularMatrix, true},
  };
  for (const Case& c : cases) {
    const Result<Matrix, MatrixError> got = matrix_inverse(c.m, pool);
    ASSERT_FALSE(got.ok()) << c.m.fmt(pool);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().zero_test.has_value(), c.report) << c.m.fmt(pool);
    if (c.report) {
      EXPECT_TRUE(got.error().zero_test->is_determinant);
      EXPECT_EQ(got.error().zero_test->code(), "E-MAT-004");
    }
  }
}

TEST_F(Decompositions, ExactLuPivotsOnTheLargestValue) {
  const Matrix m = rows({{n(1), n(2), n(3)}, {n(2), n(1), n(1)}, {n(4), n(1), n(2)}});
  const LuResult lu = matrix_lu(m, pool).value();
  // Column 0 offers 1, 2, 4, so row 2 comes up. Elimination leaves 1/2 from row 1 and 7/4 from row
  // 0 in column 1; 7/4 is larger, so row 0 goes second.
  EXPECT_EQ(lu.perm, (std::vector<std::size_t>{2, 0, 1}));
  // Multipliers must move with their rows when a later pivot swaps them: 1/4 belongs to row 0 and
  // 1/2 to row 1. The last multiplier is (1/2) / (7/4) = 2/7.
  EXPECT_EQ(lu.l, rows({{r(1), r(0), r(0)}, {r(1, 4), r(1), r(0)}, {r(1, 2), r(2, 7), r(1)}}));
  // The last pivot is 0 − 2/7 · 5/2 = −5/7.
  EXPECT_EQ(lu.u, rows({{r(4), r(1), r(2)}, {r(0), r(7, 4), r(5, 2)}, {r(0), r(0), r(-5, 7)}}));
  expect_equal(product(lu.l, lu.u), permuted(m, lu.perm));
  // A zero column copies its row into U and eliminates nothing.
  const LuResult z = matrix_lu(rows({{n(0), n(1)}, {n(0), n(2)}}), pool).value();
  EXPECT_EQ(z.perm, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(z.u, rows({{r(0), r(1)}, {r(0), r(2)}}));
  EXPECT_EQ(z.l, rows({{r(1), r(0)}, {r(0), r(1)}}));
  // Rectangular, and without rows.
  const Matrix wide = rows({{n(1), n(2), n(3)}, {n(3), n(2), n(1)}});
  // The 3 in the second row wins the first pivot, so the product matches only after the rows are
  // permuted.
  const LuResult w = matrix_lu(wide, pool).value();
  expect_equal(product(w.l, w.u), permuted(wide, w.perm));
  // With no rows L is 0×0, while U still keeps the column count of the input.
  const LuResult none = matrix_lu(Matrix{{}, 0, 3}, pool).value();
  EXPECT_EQ(none.l, Matrix{});
  EXPECT_EQ(none.u.cols, 3u);
  EXPECT_TRUE(none.perm.empty());
}

TEST_F(Decompositions, SymbolicLuPivotsOnTheFirstProvableEntry) {
  // The exact path would take the 5; the symbolic one keeps the 1.
  const Matrix m = rows({{n(1), x}, {n(5), n(1)}});
  const LuResult lu = matrix_lu(m, pool).value();
  EXPECT_EQ(lu.perm, (std::vector<std::size_t>{0, 1}));
  // The multiplier is 5 / 1, leaving 1 − 5·x in the lower right corner of U.
  EXPECT_EQ(lu.l.at(1, 0), n(5));
  expect_equal(product(lu.l, lu.u), permuted(m, lu.perm));
  // A zero first entry is skipped for the provable one below it.
  const Matrix skip = rows({{pool.add({x, pool.mul({n(-1), x})}), y}, {x, n(1)}});
  const LuResult sk = matrix_lu(skip, pool).value();
  // The entry x + (−1)·x is zero in value, so x from row 1 becomes the pivot and the rows swap.
  EXPECT_EQ(sk.perm, (std::vector<std::size_t>{1, 0}));
  expect_equal(product(sk.l, sk.u), permuted(skip, sk.perm));
  // Only undecided candidates: refused with the first one's report.
  const LinearAlgebraError e =
      matrix_lu(rows({{pool.mul({unit, x}), n(1)}, {pool.mul({unit, y}), n(2)}}), pool).error();
  // Neither i·x nor i·y is proved nonzero, so neither may serve as pivot, and the column cannot be
  // passed over as zero either.
  EXPECT_EQ(e.kind, LinearAlgebraError::Kind::UnsupportedField);
  ASSERT_TRUE(e.zero_test.has_value());
  EXPECT_EQ(e.zero_test->code(), "E-LINALG-010");
}

TEST_F(Decompositions, QrByGramSchmidt) {
  const QrResult one = matrix_qr(rows({{n(3)}, {n(4)}}), pool).value();
  // The column's squares sum to 9 + 16 = 25, so R holds √25 = 5 and Q is the column scaled by 1/5.
  EXPECT_EQ(one.r, rows({{n(5)}}));
  EXPECT_EQ(one.q, rows({{pool.mul({r(1, 5), n(3)})}, {pool.mul({r(1, 5), n(4)})}}));  // left unsimplified
  // Q·R = A over symbols.
  const Matrix m = rows({{x, n(1)}, {n(1), n(2)}, {n(0), y}});
  const QrResult qr = matrix_qr(m, pool).value();
  expect_equal(product(qr.q, qr.r), m);
  // No columns.
  const QrResult empty = matrix_qr(Matrix{{}, 2, 0}, pool).value();
  // Q keeps the two rows though it has no columns, and R is 0×0.
  EXPECT_EQ(empty.q.rows, 2u);
  EXPECT_EQ(empty.r, Matrix{});
}

TEST_F(Decompositions, QrRefusesADependentColumn) {
  struct Case {
    Matrix m;
    // Index of the first column that adds nothing to those before it. In the first case column 0
    // is reported although column 1 is nonzero.
    std::uint64_t column;
  };
  const Case cases[] = {
      {rows({{n(0), n(-3)}, {n(0), n(-1)}}), 0},  // a zero first column
      {rows({{n(0), n(0)}, {n(0), n(0)}}), 0},
      {rows({{n(1), n(2)}, {n(0), n(0)}}), 1},
      {rows({{n(1), n(0), n(1)}, {n(0), n(1), n(1)}, {n(1), n(1), n(2)}}), 2},  // column 2 = column 0 + column 1
      {rows({{n(0), n(1)}, {n(0), pool.func("sqrt", {n(2)})}}), 0},             // not rational: the zero test decides
  };
  for (const Case& c : cases) {
    const Result<QrResult, LinearAlgebraError> got = matrix_qr(c.m, pool);
    ASSERT_FALSE(got.ok()) << c.m.fmt(pool);
    EXPECT_EQ(got.error().kind, LinearAlgebraError::Kind::DependentColumn);
    EXPECT_EQ(got.error().column, c.column) << c.m.fmt(pool);
    EXPECT_EQ(got.error().code(), "E-LINALG-011");
  }
}

TEST_F(Decompositions, QrRefusesAnIsotropicColumn) {
  // (1, i) has σ = 1 + i² = 0 but is not the zero column: Q·R could not be A.
  const LinearAlgebraError e = matrix_qr(rows({{n(1)}, {unit}}), pool).error();
  // The kind differs from DependentColumn because the column is nonzero; it merely has no usable
  // length, as normalising would divide by √0.
  EXPECT_EQ(e.kind, LinearAlgebraError::Kind::UnsupportedField);
  ASSERT_TRUE(e.zero_test.has_value());
  EXPECT_EQ(e.zero_test->text, "1");
}

TEST_F(Decompositions, CholeskyExact) {
  // L(0, 0) = √4 = 2, L(1, 0) = 2 / 2 = 1 and L(1, 1) = √(5 − 1²) = 2.
  EXPECT_EQ(matrix_cholesky(rows({{n(4), n(2)}, {n(2), n(5)}}), pool).value(), rows({{r(2), r(0)}, {r(1), r(2)}}));
  EXPECT_EQ(matrix_cholesky(rows({{r(1, 4)}}), pool).value(), rows({{r(1, 2)}}));
  EXPECT_EQ(matrix_cholesky(Matrix{}, pool).value(), Matrix{});
  struct Case {
    Matrix m;
    LinearAlgebraError::Kind kind;
  };
  // The deciding pivots are 1 − 4 = −3, 2 − 2 = 0, −5/3 after 2 and 3/2, and 0. The [[1, 99], [0,
  // 1]] case needs a symmetry check of its own: its lower triangle alone looks like the identity
  // and would factor.
  const Case cases[] = {
      {rows({{n(1), n(2)}, {n(2), n(1)}}), LinearAlgebraError::Kind::NotPositiveDefinite},  // negative pivot
      {rows({{n(2), n(2)}, {n(2), n(2)}}), LinearAlgebraError::Kind::NotPositiveDefinite},  // semidefinite
      {rows({{n(2), n(1), n(1)}, {n(1), n(2), n(1)}, {n(1), n(1), n(-1)}}),
       LinearAlgebraError::Kind::NotPositiveDefinite},  // the last pivot is negative
      {rows({{n(0), n(0)}, {n(0), n(1)}}), LinearAlgebraError::Kind::NotPositiveDefinite},   // zero pivot
      {rows({{n(1), n(99)}, {n(0), n(1)}}), LinearAlgebraError::Kind::NotPositiveDefinite},  // not symmetric
      {rows({{n(1), n(2), n(3)}, {n(2), n(3), n(4)}}), LinearAlgebraError::Kind::SquareRequired},
  };
  for (const Case& c : cases) EXPECT_EQ(matrix_cholesky(c.m, pool).error().kind, c.kind) << c.m.fmt(pool);
}

// Positive definite matrices whose factor is irrational: L is lower
// triangular with a positive diagonal and L·Lᵀ = A.
TEST_F(Decompositions, CholeskyWithSquareRoots) {
  std::vector<std::vector<ExprId>> hilbert(4, std::vector<ExprId>(4));
  for (long i = 0; i < 4; ++i) {
    // With indices from 0 the entry is 1/(i + j + 1). The squared diagonal of L is 1, 1/12, 1/180,
    // 1/2800, so rational and irrational roots mix.
    for (long j = 0; j < 4; ++j) hilbert[i][j] = r(1, i + j + 1);
  }
  const Matrix cases[] = {
      rows({{n(2)}}),
      rows({{n(3), n(1)}, {n(1), n(3)}}),
      rows({{n(4), n(2), n(2)}, {n(2), n(5), n(1)}, {n(2), n(1), n(6)}}),
      rows(hilbert),
  };
  // Inside this loop a is the matrix and hides the fixture's symbol of that name.
  for (const Matrix& a : cases) {
    const Result<Matrix, LinearAlgebraError> got = matrix_cholesky(a, pool);
    ASSERT_TRUE(got.ok()) << a.fmt(pool) << " " << got.error().display();
    const Matrix& l = got.value();
    for (std::size_t i = 0; i < a.rows; ++i) {
      for (std::size_t j = i + 1; j < a.rows; ++j) EXPECT_EQ(is_zero_simplified(pool, l.at(i, j)), ZeroAnswer::Zero);
      // A positive diagonal singles out one factor; flipping the sign of a column of L would leave
      // L·Lᵀ unchanged.
      EXPECT_EQ(sign_under_assumptions(l.at(i, i), pool), Sign::Positive) << l.fmt(pool);
    }
    // L·Lᵀ − A vanishes numerically (the simplifier does not fold √d·√d).
    const Matrix d = Matrix::sub(product(l, l.transpose()), a, pool).value();
    for (ExprId e : d.entries) {
      // No bindings are needed, since these matrices hold numbers only.
      const Result<double, EvalError> v = evaluate_f64(e, pool, F64Bindings{});
      ASSERT_TRUE(v.ok()) << display_plain(pool, e);
      EXPECT_LT(std::abs(v.value()), 1e-12) << display_plain(pool, e);
    }
  }
  // [[3, 1], [1, 3]]: L = [[√3, 0], [√3/3, √(8/3)]].
  const Matrix l = matrix_cholesky(cases[1], pool).value();
  EXPECT_EQ(l.at(0, 0), s(pool.func("sqrt", {n(3)})));
  // L(1, 1)² = 3 − (1/√3)² = 3 − 1/3 = 8/3.
  EXPECT_EQ(l.at(1, 1), s(pool.func("sqrt", {r(8, 3)})));
}

TEST_F(Decompositions, CholeskySymbolic) {
  // Nothing states that a is positive, yet the factor is given as √a: a symbolic pivot is refused
  // when it fails provably, not for an unknown sign.
  EXPECT_EQ(matrix_cholesky(rows({{a}}), pool).value(), rows({{s(pool.func("sqrt", {a}))}}));
  // L(0, 0) = 2, L(1, 0) = 2·x / 2 = x and L(1, 1) = √(x² + 1 − x²) = 1, so no root of a symbol is
  // left and the zero test can settle the product.
  const Matrix m = rows({{n(4), pool.mul({n(2), x})}, {pool.mul({n(2), x}), pool.add({pool.pow(x, n(2)), n(1)})}});
  const Matrix l = matrix_cholesky(m, pool).value();
  expect_equal(product(l, l.transpose()), m);
  EXPECT_EQ(l.at(0, 1), n(0));
  struct Case {
    Matrix m;
    LinearAlgebraError::Kind kind;
    bool report;
  };
  // A report comes only with the undecided case; the proved failures carry their kind alone.
  const Case cases[] = {
      // L(0, 0) = 0 would divide.
      {rows({{n(0), n(1)}, {n(1), y}}), LinearAlgebraError::Kind::NotPositiveDefinite, false},
      // x − 2 ≠ 0 off the diagonal: not symmetric.
      {rows({{x, n(2)}, {x, x}}), LinearAlgebraError::Kind::NotPositiveDefinite, false},
      // The symmetry of i·y and 0 is undecided.
      {rows({{x, pool.mul({unit, y})}, {n(0), x}}), LinearAlgebraError::Kind::UnsupportedField, true},
  };
  for (const Case& c : cases) {
    const Result<Matrix, LinearAlgebraError> got = matrix_cholesky(c.m, pool);
    ASSERT_FALSE(got.ok()) << c.m.fmt(pool);
    const LinearAlgebraError& e = got.error();
    EXPECT_EQ(e.kind, c.kind) << c.m.fmt(pool);
    EXPECT_EQ(e.zero_test.has_value(), c.report) << c.m.fmt(pool);
  }
}

TEST_F(Decompositions, ExactIsqrt) {
  struct Case {
    long n;
    std::optional<long> root;
  };
  // A root is returned only for perfect squares: 15 lies between 3² and 4² and has none, while 0
  // has the root 0, which differs from no answer.
  const Case cases[] = {{-4, std::nullopt}, {0, 0}, {1, 1}, {16, 4}, {15, std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<BigInt> got = exact_isqrt(BigInt(c.n));
    EXPECT_EQ(got.has_value(), c.root.has_value()) << c.n;
    // Guards the dereferences, as the EXPECT above does not stop the loop on a mismatch.
    if (got && c.root) {
      EXPECT_EQ(*got, BigInt(*c.root));
    }
  }
}

TEST_F(Decompositions, CancellationStopsTheExactLu) {
  request_cancel();
  const Result<LuResult, LinearAlgebraError> got = matrix_lu(rows({{n(1), n(2)}, {n(3), n(4)}}), pool);
  // Cleared before any ASSERT, because a failing one returns at once and the pending request would
  // then reach later tests.
  clear_cancel();
  ASSERT_FALSE(got.ok());
  // Cancellation arrives through the budget field of the linear algebra error, which must be
  // present before it is read.
  ASSERT_TRUE(got.error().budget.has_value());
  EXPECT_EQ(got.error().budget->kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
