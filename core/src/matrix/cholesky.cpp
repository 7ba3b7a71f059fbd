// Cholesky factorisation A = L·Lᵀ of a symmetric matrix. Symmetry is
// checked first on both paths: the factorisation reads only the lower
// triangle, and L·Lᵀ of a non-symmetric matrix would not be the matrix.
//
// The exact path works in ℚ without square roots: A = M·D·Mᵀ with M unit
// lower triangular and D diagonal (the pivots), so A is positive definite
// exactly when every pivot is positive, a question ℚ decides. Then
// L = M·√D: column j of M times √dⱼ. Pivots that are squares of rationals
// give Rational entries; the others give entries with square roots, so a
// positive definite matrix is never refused for an irrational factor. The
// symbolic path takes simplified square roots, refuses a pivot proven zero
// or negative, and zero-tests every diagonal entry of L before dividing by
// it.
#include "assume/assume.hpp"
#include "base/panic.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/rational_grid.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

LinearAlgebraError cholesky_not_positive_definite() { return {LinearAlgebraError::Kind::NotPositiveDefinite}; }

// √d for a positive rational d: a Rational node when d is the square of a
// rational, otherwise the simplified square root.
ExprId cholesky_root(const BigRat& d, ExprPool& pool) {
  std::optional<BigInt> num = exact_isqrt(d.get_num());
  std::optional<BigInt> den = exact_isqrt(d.get_den());
  if (num && den) return exact_rational_entry(pool, BigRat(*num, *den));
  return matrix_simplified(pool.func("sqrt", {rational_to_expr(pool, d)}), pool);
}

Result<Matrix, LinearAlgebraError> cholesky_exact(const RationalGrid& a, ExprPool& pool) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (a[i][j] != a[j][i]) return err(cholesky_not_positive_definite());
    }
  }
  // m(i, j) for j < i and the pivots d; m(i, i) = 1.
  RationalGrid m(n, std::vector<BigRat>(n, BigRat(0)));
  std::vector<BigRat> d(n);
  BigRat t;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    for (std::size_t j = 0; j <= i; ++j) {
      // a(i, j) − Σ_(k<j) m(i, k)·d(k)·m(j, k)
      BigRat s = a[i][j];
      for (std::size_t k = 0; k < j; ++k) {
        if (m[i][k] == 0 || m[j][k] == 0) continue;
        mpq_mul(t.get_mpq_t(), m[i][k].get_mpq_t(), m[j][k].get_mpq_t());
        mpq_mul(t.get_mpq_t(), t.get_mpq_t(), d[k].get_mpq_t());
        s -= t;
      }
      if (j < i) {
        m[i][j] = s / d[j];
        continue;
      }
      if (s <= 0) return err(cholesky_not_positive_definite());
      d[i] = std::move(s);
      m[i][i] = 1;
    }
  }
  std::vector<ExprId> roots;
  roots.reserve(n);
  for (const BigRat& dj : d) roots.push_back(cholesky_root(dj, pool));
  const ExprId zero = exact_rational_entry(pool, BigRat(0));
  Matrix l{std::vector<ExprId>(n * n, zero), n, n};
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    for (std::size_t j = 0; j <= i; ++j) {
      const ExprId root = roots[j];
      if (const auto* q = std::get_if<node::Rational>(&pool.get(root))) {
        l.entries[i * n + j] = exact_rational_entry(pool, BigRat(m[i][j] * q->value));
      } else if (m[i][j] == 0) {
        continue;
      } else if (m[i][j] == 1) {
        l.entries[i * n + j] = root;
      } else {
        l.entries[i * n + j] = matrix_simplified(pool.mul({rational_to_expr(pool, m[i][j]), root}), pool);
      }
    }
  }
  return l;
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
        return err(undecided_entry_error(pool, diff));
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
        // A pivot proven negative or zero: not positive definite.
        const Sign sign = sign_under_assumptions(d, pool);
        if (sign == Sign::Negative || sign == Sign::Zero || is_zero_simplified(pool, d) == ZeroAnswer::Zero) {
          return err(cholesky_not_positive_definite());
        }
        l.entries[i * n + i] = matrix_simplified(pool.func("sqrt", {d}), pool);
        continue;
      }
      const ExprId pivot = l.at(j, j);
      if (!divisor_checked[j]) {
        const ZeroAnswer z = is_zero_simplified(pool, pivot);
        if (z == ZeroAnswer::Zero) return err(cholesky_not_positive_definite());
        if (z == ZeroAnswer::Undecided) {
          return err(undecided_entry_error(pool, pivot));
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
