/*
 * Pins the user-visible side of matrix failures: the stable codes, the exact wording, and the
 * shapes that building a matrix from rows accepts or rejects. Errors are first filled in by hand,
 * so their text is checked without running any algorithm. The reports that quote an expression
 * take the pool to render it. The last test goes through from_rows itself, whose errors use the
 * same dimension mismatch wording.
 */
#include <gtest/gtest.h>

#include "matrix/matrix.hpp"
#include "matrix/matrix_errors.hpp"

namespace veltrane {
namespace {

TEST(MatrixErrors, CodesAndTexts) {
  const MatrixError not_square{MatrixError::Kind::NotSquare, {}};
  const MatrixError mismatch = MatrixError::dimension_mismatch("2×3 vs 3×2");
  const MatrixError singular{MatrixError::Kind::SingularMatrix, {}};
  EXPECT_EQ(not_square.code(), "E-MAT-002");
  EXPECT_EQ(not_square.display(), "matrix is not square");
  EXPECT_EQ(mismatch.code(), "E-MAT-001");
  EXPECT_EQ(mismatch.display(), "dimension mismatch: 2×3 vs 3×2");
  EXPECT_EQ(singular.code(), "E-MAT-003");

  // The nested factor error supplies the second half of the message, while the code stays that of
  // the outer error.
  LinearAlgebraError factor{LinearAlgebraError::Kind::FactorizationFailed};
  factor.factor = FactorError{FactorError::Kind::ZeroPolynomial};
  EXPECT_EQ(factor.display(), "factorization failed: cannot factor the zero polynomial");
  EXPECT_EQ(factor.code(), "E-LINALG-005");
  EXPECT_FALSE(factor.remediation().has_value());

  EigenError degree{EigenError::Kind::NoClosedForm};
  // The degree is a separate field that display() inserts into the text, so it must be set before
  // the message is read.
  degree.degree = 5;
  EXPECT_EQ(degree.code(), "E-EIGEN-004");
  EXPECT_NE(degree.display().find("characteristic factor of degree 5:"), std::string::npos);
}

TEST(MatrixErrors, Reports) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Complex);
  // The flag selects the wording and the code: true speaks of a determinant and gives the matrix
  // code, false gives the linear algebra code.
  const ZeroTestError det = zero_test_report(pool, x, true);
  EXPECT_EQ(det.code(), "E-MAT-004");
  EXPECT_EQ(det.display(),
            "cannot decide whether the determinant `x` is zero; refusing to report an inverse that assumes it is not");
  EXPECT_EQ(zero_test_report(pool, x, false).code(), "E-LINALG-010");

  // The fields are the eigenvalue texts, then as real and imaginary parts the point z, the product
  // Π(z − λ) and the determinant det(zI − A).
  const SpectrumReport spectrum{{"1", "sqrt(2)"}, {0.5, -1}, {2, 0.1}, {3, 0}};
  EXPECT_EQ(spectrum.code(), "E-EIGEN-008");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // message starts with this text.
  EXPECT_EQ(
      spectrum.display().rfind(
          "the closed-form eigenvalues [1, sqrt(2)] are not roots of the characteristic polynomial when their radicals "
          "are read on principal branches: at z = 0.5 + ",
          0),
      0u);
  // The sign of an imaginary part is not merged with the plus, so −1 prints as "+ -1i", and a zero
  // part is still printed as "0i".
  EXPECT_NE(spectrum.display().find("at z = 0.5 + -1i, Π(z − λ) = 2 + 0.1i but det(zI − A) = 3 + 0i."),
            std::string::npos);
}

TEST(MatrixFromRows, ShapesAndText) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Complex);
  const ExprId y = pool.symbol("y", Domain::Complex);
  const ExprId one = pool.integer(1);
  const ExprId two = pool.integer(2);

  Result<Matrix, MatrixError> m = Matrix::from_rows({{one, x}, {y, two}});
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->rows, 2u);
  EXPECT_EQ(m->cols, 2u);
  EXPECT_EQ(m->at(1, 0), y);
  EXPECT_EQ(m->fmt(pool), "[[1, x], [y, 2]]");

  // The first row sets the expected width, here 2, and the second row with one entry is the one
  // reported.
  Result<Matrix, MatrixError> ragged = Matrix::from_rows({{x, y}, {one}});
  ASSERT_FALSE(ragged.ok());
  EXPECT_EQ(ragged.error().display(), "dimension mismatch: expected 2 columns, got 1");

  Result<Matrix, MatrixError> empty = Matrix::from_rows({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->fmt(pool), "[]");
  // Two empty rows make a 2×0 matrix, which stays distinct from the matrix without rows, in its
  // text too.
  Result<Matrix, MatrixError> two_empty = Matrix::from_rows({{}, {}});
  ASSERT_TRUE(two_empty.ok());
  EXPECT_EQ(two_empty->rows, 2u);
  EXPECT_EQ(two_empty->cols, 0u);
  EXPECT_EQ(two_empty->fmt(pool), "[[], []]");
}

}  // namespace
}  // namespace veltrane
