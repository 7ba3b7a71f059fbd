// Cholesky factorisation A = L·Lᵀ of a symmetric matrix. The exact path
// accepts only pivots that are squares of positive rationals, so a positive
// definite matrix with an irrational factor is refused there; the symbolic
// path takes simplified square roots and zero-tests every diagonal entry of
// L before dividing by it. Symmetry is checked first on both paths: the
// factorisation reads only the lower triangle, and L·Lᵀ of a non-symmetric
// matrix would not be the matrix.
#include "base/panic.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/rational_grid.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

LinearAlgebraError cholesky_not_positive_definite() { return {LinearAlgebraError::Kind::NotPositiveDefinite}; }

Result<Matrix, LinearAlgebraError> cholesky_exact(const RationalGrid& a, ExprPool& pool) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (a[i][j] != a[j][i]) return err(cholesky_not_positive_definite());
    }
  }
  RationalGrid l(n, std::vector<BigRat>(n, BigRat(0)));
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    for (std::size_t j = 0; j <= i; ++j) {
      BigRat d = a[i][j];
      for (std::size_t k = 0; k < j; ++k) d -= l[i][k] * l[j][k];
      if (j < i) {
        if (l[j][j] == 0) return err(cholesky_not_positive_definite());
        l[i][j] = d / l[j][j];
        continue;
      }
      if (d <= 0) return err(cholesky_not_positive_definite());
      std::optional<BigInt> num = exact_isqrt(d.get_num());
      std::optional<BigInt> den = exact_isqrt(d.get_den());
      if (!num || !den) return err(cholesky_not_positive_definite());
      l[i][i] = BigRat(*num, *den);
      l[i][i].canonicalize();
    }
  }
  return rational_grid_matrix(l, pool);
}

Result<Matrix, LinearAlgebraError> cholesky_symbolic(const Matrix& a, ExprPool& pool) {
  const std::size_t n = a.rows;
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      if (a.at(i, j) == a.at(j, i)) continue;
      const ExprId diff = matrix_simplified(pool.add({a.at(i, j), pool.mul({minus_one, a.at(j, i)})}), pool);
      const ZeroAnswer z = is_zero_simplified(pool, diff);
      if (z == ZeroAnswer::NonZero) return err(cholesky_not_positive_definite());
      if (z == ZeroAnswer::Undecided) {
        return err(LinearAlgebraError::unsupported_field(zero_test_report(pool, diff, false)));
      }
    }
  }
  Matrix l{std::vector<ExprId>(n * n, pool.integer(0)), n, n};
  std::vector<bool> divisor_checked(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      ExprId s = pool.integer(0);
      for (std::size_t k = 0; k < j; ++k) {
        s = matrix_simplified(pool.add({s, pool.mul({l.at(i, k), l.at(j, k)})}), pool);
      }
      const ExprId d = matrix_simplified(pool.add({a.at(i, j), pool.mul({minus_one, s})}), pool);
      if (j == i) {
        l.entries[i * n + i] = matrix_simplified(pool.func("sqrt", {d}), pool);
        continue;
      }
      const ExprId pivot = l.at(j, j);
      if (!divisor_checked[j]) {
        const ZeroAnswer z = is_zero_simplified(pool, pivot);
        if (z == ZeroAnswer::Zero) return err(cholesky_not_positive_definite());
        if (z == ZeroAnswer::Undecided) {
          return err(LinearAlgebraError::unsupported_field(zero_test_report(pool, pivot, false)));
        }
        divisor_checked[j] = true;
      }
      l.entries[i * n + j] = matrix_simplified(pool.mul({d, pool.pow(pivot, minus_one)}), pool);
    }
  }
  return l;
}

}  // namespace

std::optional<BigInt> exact_isqrt(const BigInt& n) {
  if (n < 0) return std::nullopt;
  if (n == 0) return BigInt(0);
  BigInt r;
  mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
  if (r * r != n) return std::nullopt;
  return r;
}

Result<Matrix, LinearAlgebraError> matrix_cholesky(const Matrix& m, ExprPool& pool) {
  if (m.rows != m.cols) return err(LinearAlgebraError{LinearAlgebraError::Kind::SquareRequired});
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) return cholesky_exact(*g, pool);
  return cholesky_symbolic(m, pool);
}

}  // namespace veltrane
