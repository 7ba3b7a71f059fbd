// The matrix exponential exp(M), exact and symbolic.
//
// A matrix whose off-diagonal entries are all proven zero is exponentiated
// entry by entry. Otherwise a diagonalisation (P, D) gives P·exp(D)·P⁻¹,
// and a matrix that does not diagonalise goes through its Jordan form
// (P, J): on a block Jₛ(λ), exp is e^λ·Σ Nᵈ/d!, so entry (r, c) of the
// block is e^λ/(c − r)! on and above the diagonal. The products P·E·P⁻¹ are
// left as the sums of products the matrix product builds.
#include "matrix/decompositions.hpp"
#include "matrix/eigen.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

Result<Matrix, LinearAlgebraError> exp_conjugate(const Matrix& p, const Matrix& e, ExprPool& pool) {
  Result<Matrix, MatrixError> q = matrix_inverse(p, pool);
  if (!q.ok()) {
    if (q.error().budget) return err(LinearAlgebraError::budget_stop(*q.error().budget));
    return err(LinearAlgebraError{LinearAlgebraError::Kind::SingularSimilarity});
  }
  Result<Matrix, MatrixError> pe = Matrix::multiply(p, e, pool);
  if (!pe.ok()) return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
  Result<Matrix, MatrixError> out = Matrix::multiply(pe.value(), q.value(), pool);
  if (!out.ok()) {
    if (out.error().budget) return err(LinearAlgebraError::budget_stop(*out.error().budget));
    return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
  }
  return std::move(out).value();
}

}  // namespace

Result<Matrix, LinearAlgebraError> matrix_exp(const Matrix& m, ExprPool& pool) {
  if (m.rows != m.cols) return err(LinearAlgebraError{LinearAlgebraError::Kind::SquareRequired});
  const std::size_t n = m.rows;
  if (n == 0) return Matrix{};
  bool diagonal = true;
  for (std::size_t i = 0; i < n && diagonal; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      const ExprId e = matrix_simplified(m.at(i, j), pool);
      if (i != j && is_zero_simplified(pool, e) != ZeroAnswer::Zero) {
        diagonal = false;
        break;
      }
    }
  }
  if (diagonal) return Matrix::exp_of_diagonal(m, pool);
  Result<Similarity, EigenError> d = diagonalize(m, pool);
  if (d.ok()) return exp_conjugate(d.value().p, Matrix::exp_of_diagonal(d.value().form, pool), pool);
  if (d.error().budget) return err(LinearAlgebraError::budget_stop(*d.error().budget));
  Result<Similarity, LinearAlgebraError> jf = jordan_form(m, pool);
  if (!jf.ok()) return err(jf.error());
  const Matrix& j = jf.value().form;
  const ExprId one = pool.integer(1);
  const ExprId minus_one = pool.integer(-1);
  Matrix e{std::vector<ExprId>(n * n, pool.integer(0)), n, n};
  std::size_t h = 0;
  while (h < n) {
    const ExprId lambda = j.at(h, h);
    std::size_t s = 1;
    while (h + s < n && j.at(h + s - 1, h + s) == one && j.at(h + s, h + s) == lambda) ++s;
    const ExprId ex = matrix_simplified(pool.func("exp", {lambda}), pool);
    BigInt factorial = 1;
    for (std::size_t d_off = 0; d_off < s; ++d_off) {
      if (d_off > 0) factorial *= static_cast<unsigned long>(d_off);
      const ExprId entry =
          matrix_simplified(pool.mul({ex, pool.pow(pool.from_number(ExactNumber(factorial)), minus_one)}), pool);
      for (std::size_t r = 0; r + d_off < s; ++r) e.entries[(h + r) * n + h + r + d_off] = entry;
    }
    h += s;
  }
  return exp_conjugate(jf.value().p, e, pool);
}

}  // namespace veltrane
