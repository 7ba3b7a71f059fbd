// QR factorisation by modified Gram–Schmidt over expressions: each column is
// projected off the earlier unit columns in turn, its norm is the simplified
// square root of the simplified sum of squares, and the unit column is the
// projection over that norm (Q's entries are left unsimplified).
#include "base/panic.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/row_reduction.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

// The simplified Σ a(i)·b(i) over two columns.
ExprId qr_dot(const Matrix& a, const Matrix& b, ExprPool& pool) {
  std::vector<ExprId> terms;
  terms.reserve(a.rows);
  for (std::size_t i = 0; i < a.rows; ++i)
    terms.push_back(matrix_simplified(pool.mul({a.entries[i], b.entries[i]}), pool));
  return matrix_simplified(pool.add(std::move(terms)), pool);
}

Matrix qr_unwrap(Result<Matrix, MatrixError> m, const char* what) {
  if (!m.ok()) panic(what);
  return std::move(m).value();
}

}  // namespace

Result<QrResult, LinearAlgebraError> matrix_qr(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows, c = m.cols;
  if (c == 0) return QrResult{Matrix{{}, r, 0}, Matrix{}};
  const ExprId zero = pool.integer(0);
  Matrix big_r{std::vector<ExprId>(c * c, zero), c, c};
  std::vector<Matrix> q;
  for (std::size_t l = 0; l < c; ++l) {
    ExprRows column;
    for (ExprId e : matrix_column(m, l, 0, r)) column.push_back({e});
    Matrix v = qr_unwrap(Matrix::from_rows(std::move(column)), "QR column");
    for (std::size_t j = 0; j < l; ++j) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      const ExprId s = qr_dot(q[j], v, pool);
      big_r.entries[j * c + l] = s;
      v = qr_unwrap(Matrix::sub(v, Matrix::scalar_mul(q[j], s, pool), pool), "QR projection");
    }
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    const ExprId rho = matrix_simplified(pool.func("sqrt", {qr_dot(v, v, pool)}), pool);
    const ZeroAnswer z = is_zero_simplified(pool, rho);
    if (z == ZeroAnswer::Undecided)
      return err(LinearAlgebraError::unsupported_field(zero_test_report(pool, rho, false)));
    if (z == ZeroAnswer::Zero) {
      // A zero norm is a zero column only if every entry is zero: over the
      // complex numbers a column such as (1, i) has norm zero.
      for (ExprId e : v.entries) {
        const ExprId s = matrix_simplified(e, pool);
        if (is_zero_simplified(pool, s) != ZeroAnswer::Zero) {
          return err(LinearAlgebraError::unsupported_field(zero_test_report(pool, s, false)));
        }
      }
      q.push_back(Matrix{std::vector<ExprId>(r, zero), r, 1});
      continue;
    }
    big_r.entries[l * c + l] = rho;
    q.push_back(Matrix::scalar_mul(v, matrix_reciprocal(rho, pool), pool));
  }
  std::optional<Matrix> big_q = Matrix::from_columns(q);
  if (!big_q) panic("QR columns");
  return QrResult{std::move(*big_q), std::move(big_r)};
}

}  // namespace veltrane
