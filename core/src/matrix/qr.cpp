// QR factorisation by modified Gram–Schmidt over expressions: each column is
// projected off the earlier unit columns in turn, its norm is the simplified
// square root of the simplified sum of squares, and the unit column is the
// projection over that norm (Q's entries are left unsimplified). A column
// whose projection is zero depends on the earlier ones and is refused: Q
// would otherwise have a zero column and QᵀQ would not be the identity. For
// a rational matrix the dependency is decided exactly first.
#include "base/panic.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/rational_grid.hpp"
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

// The first column of a rational grid that is a combination of the columns
// before it (a zero column included), by Gram–Schmidt over ℚ without
// normalisation; none when the columns are independent. Exact, so the
// refusal does not wait on the zero test of square-root expressions.
std::optional<std::size_t> qr_first_dependent_column(const RationalGrid& a, std::size_t cols) {
  std::vector<std::vector<BigRat>> basis;  // the orthogonal u_j
  std::vector<BigRat> norms;               // ⟨u_j, u_j⟩
  for (std::size_t l = 0; l < cols; ++l) {
    std::vector<BigRat> u(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) u[i] = a[i][l];
    for (std::size_t j = 0; j < basis.size(); ++j) {
      BigRat dot;
      for (std::size_t i = 0; i < u.size(); ++i) dot += basis[j][i] * u[i];
      if (dot == 0) continue;
      const BigRat mu = dot / norms[j];
      for (std::size_t i = 0; i < u.size(); ++i) u[i] -= mu * basis[j][i];
    }
    BigRat norm;
    for (const BigRat& e : u) norm += e * e;
    if (norm == 0) return l;
    basis.push_back(std::move(u));
    norms.push_back(std::move(norm));
  }
  return std::nullopt;
}

Matrix qr_unwrap(Result<Matrix, MatrixError> m, const char* what) {
  if (!m.ok()) panic(what);
  return std::move(m).value();
}

}  // namespace

Result<QrResult, LinearAlgebraError> matrix_qr(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows, c = m.cols;
  if (c == 0) return QrResult{Matrix{{}, r, 0}, Matrix{}};
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) {
    if (std::optional<std::size_t> l = qr_first_dependent_column(*g, c)) {
      return err(LinearAlgebraError::dependent_column(*l));
    }
  }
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
    if (z == ZeroAnswer::Undecided) return err(undecided_entry_error(pool, rho));
    if (z == ZeroAnswer::Zero) {
      // A zero norm is a zero projection only if every entry is zero: over
      // the complex numbers a column such as (1, i) has norm zero. A zero
      // projection is a dependent column, for which no unit column exists.
      for (ExprId e : v.entries) {
        const ExprId s = matrix_simplified(e, pool);
        if (is_zero_simplified(pool, s) != ZeroAnswer::Zero) {
          return err(undecided_entry_error(pool, s));
        }
      }
      return err(LinearAlgebraError::dependent_column(l));
    }
    big_r.entries[l * c + l] = rho;
    q.push_back(Matrix::scalar_mul(v, matrix_reciprocal(rho, pool), pool));
  }
  std::optional<Matrix> big_q = Matrix::from_columns(q);
  if (!big_q) panic("QR columns");
  return QrResult{std::move(*big_q), std::move(big_r)};
}

}  // namespace veltrane
