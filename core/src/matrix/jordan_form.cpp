// The Jordan form (P, J) of a square matrix.
//
// For each eigenvalue λ of multiplicity m, with A = M − λI, the kernel
// dimensions of A, A², …, Aᵐ give the number of Jordan blocks of each size.
// Blocks are filled largest first, each by a chain [Aˢ⁻¹v, …, Av, v] with v
// in ker(Aˢ). A start v is valid when its chain keeps the columns already
// taken for λ linearly independent (which also makes Aˢ⁻¹v non-zero). The
// last kernel basis vector is tried first; when it is not valid, the other
// basis vectors, then their pairwise sums, then a deterministic sequence of
// combinations Σ tⁱ·bᵢ (t = 2, 3, …), one of which is valid whenever a
// valid start exists in the span, since an invalid one is a root of a
// non-zero polynomial in t of bounded degree. P is returned only at full
// rank; no valid start, or a P of lower rank, is NullspaceFailed.
//
// Powers and chain vectors are kept reduced: exact Rational entries when
// they are rational, simplified expressions otherwise.
#include <algorithm>
#include <functional>

#include "matrix/eigen.hpp"
#include "matrix/nullspace.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"

namespace veltrane {
namespace {

Result<Matrix, LinearAlgebraError> jordan_reduced(Matrix m, ExprPool& pool) {
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) return rational_grid_matrix(*g, pool);
  Result<Matrix, BudgetExceeded> s = Matrix::simplify(m, pool);
  if (!s.ok()) return err(LinearAlgebraError::budget_stop(s.error()));
  return std::move(s).value();
}

Result<Matrix, LinearAlgebraError> jordan_product(const Matrix& a, const Matrix& b, ExprPool& pool) {
  Result<Matrix, MatrixError> p = Matrix::multiply(a, b, pool);
  if (!p.ok()) {
    if (p.error().budget) return err(LinearAlgebraError::budget_stop(*p.error().budget));
    return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
  }
  return jordan_reduced(std::move(p).value(), pool);
}

Result<std::vector<Matrix>, LinearAlgebraError> jordan_kernel(const Matrix& m, ExprPool& pool) {
  Result<std::vector<Matrix>, NullspaceFailure> k = eigen_nullspace_core(m, pool, false);
  if (!k.ok()) return err(elimination_error(pool, k.error()));
  return std::move(k).value();
}

Result<std::size_t, LinearAlgebraError> jordan_column_rank(const std::vector<Matrix>& columns, ExprPool& pool) {
  if (columns.empty()) return std::size_t{0};
  std::optional<Matrix> m = Matrix::from_columns(columns);
  if (!m) return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
  return matrix_rank(*m, pool);
}

using JordanAccept = std::function<Result<bool, LinearAlgebraError>(const Matrix&)>;

// The first candidate start that `accept` takes: the last basis vector, the
// others in order, the pairwise sums, then Σ tⁱ·bᵢ for t = 2 … last_t.
Result<std::optional<Matrix>, LinearAlgebraError> jordan_search_start(const std::vector<Matrix>& basis,
                                                                      std::size_t last_t, const JordanAccept& accept,
                                                                      ExprPool& pool) {
  using Found = Result<std::optional<Matrix>, LinearAlgebraError>;
  auto try_one = [&](Matrix v) -> Found {
    Result<Matrix, LinearAlgebraError> r = jordan_reduced(std::move(v), pool);
    if (!r.ok()) return err(r.error());
    Result<bool, LinearAlgebraError> ok = accept(r.value());
    if (!ok.ok()) return err(ok.error());
    if (ok.value()) return std::optional<Matrix>(std::move(r).value());
    return std::optional<Matrix>{};
  };
  const std::size_t count = basis.size();
  for (std::size_t k = 0; k < count; ++k) {
    Found got = try_one(basis[(count - 1 + k) % count]);
    if (!got.ok() || got.value()) return got;
  }
  for (std::size_t a = 0; a < count; ++a) {
    for (std::size_t b = a + 1; b < count; ++b) {
      Result<Matrix, MatrixError> sum = Matrix::add(basis[a], basis[b], pool);
      if (!sum.ok()) return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
      Found got = try_one(std::move(sum).value());
      if (!got.ok() || got.value()) return got;
    }
  }
  for (std::size_t t = 2; t <= last_t; ++t) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    Matrix v{std::vector<ExprId>(basis.front().rows, pool.integer(0)), basis.front().rows, 1};
    BigInt weight = 1;
    for (const Matrix& b : basis) {
      Result<Matrix, MatrixError> next =
          Matrix::add(v, Matrix::scalar_mul(b, pool.from_number(ExactNumber(weight)), pool), pool);
      if (!next.ok()) return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
      v = std::move(next).value();
      weight *= static_cast<unsigned long>(t);
    }
    Found got = try_one(std::move(v));
    if (!got.ok() || got.value()) return got;
  }
  return std::optional<Matrix>{};
}

}  // namespace

Result<Similarity, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool) {
  using LK = LinearAlgebraError::Kind;
  if (m.rows != m.cols) return err(LinearAlgebraError{LK::SquareRequired});
  const std::size_t n = m.rows;
  Result<Spectrum, EigenError> s = eigenvals(m, pool);
  if (!s.ok()) return err(eigen_to_linear_algebra_error(s.error()));
  const ExprId one = pool.integer(1);
  std::vector<Matrix> columns;
  std::vector<Matrix> blocks;
  for (const auto& [lambda, mult] : s.value()) {
    Result<Matrix, LinearAlgebraError> a_r = jordan_reduced(minus_lambda_identity(m, lambda, pool), pool);
    if (!a_r.ok()) return err(a_r.error());
    const Matrix a = std::move(a_r).value();
    // Powers of A and the dimensions of their kernels; once a dimension
    // repeats, all later ones equal it.
    std::vector<Matrix> powers{Matrix::identity(n, pool)};
    std::vector<std::size_t> dims{0};
    for (std::size_t k = 1; k <= mult; ++k) {
      if (k >= 2 && dims[k - 1] == dims[k - 2]) {
        powers.push_back(powers.back());
        dims.push_back(dims.back());
        continue;
      }
      Result<Matrix, LinearAlgebraError> pk = jordan_product(powers.back(), a, pool);
      if (!pk.ok()) return err(pk.error());
      Result<std::vector<Matrix>, LinearAlgebraError> ker = jordan_kernel(pk.value(), pool);
      if (!ker.ok()) return err(ker.error());
      dims.push_back(ker.value().size());
      powers.push_back(std::move(pk).value());
    }
    std::vector<std::size_t> sizes;
    for (std::size_t k = 1; k <= mult; ++k) {
      const std::size_t dk = dims[k] - dims[k - 1];
      const std::size_t dnext = k < mult ? dims[k + 1] - dims[k] : 0;
      for (std::size_t c = dnext; c < dk; ++c) sizes.push_back(k);
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](std::size_t x, std::size_t y) { return x > y; });
    std::vector<Matrix> taken;  // the columns of this eigenvalue so far
    for (std::size_t size : sizes) {
      Result<std::vector<Matrix>, LinearAlgebraError> ker = jordan_kernel(powers[size], pool);
      if (!ker.ok()) return err(ker.error());
      if (ker.value().empty()) return err(LinearAlgebraError{LK::NullspaceFailed});
      std::vector<Matrix> chain;
      auto accept = [&](const Matrix& v) -> Result<bool, LinearAlgebraError> {
        chain.assign(1, v);
        for (std::size_t k = 1; k < size; ++k) {
          Result<Matrix, LinearAlgebraError> next = jordan_product(a, chain.back(), pool);
          if (!next.ok()) return err(next.error());
          chain.push_back(std::move(next).value());
        }
        std::reverse(chain.begin(), chain.end());
        std::vector<Matrix> all = taken;
        all.insert(all.end(), chain.begin(), chain.end());
        Result<std::size_t, LinearAlgebraError> rank = jordan_column_rank(all, pool);
        if (!rank.ok()) return err(rank.error());
        return rank.value() == all.size();
      };
      const std::size_t count = ker.value().size();
      Result<std::optional<Matrix>, LinearAlgebraError> start =
          jordan_search_start(ker.value(), count * size + 2, accept, pool);
      if (!start.ok()) return err(start.error());
      if (!start.value()) return err(LinearAlgebraError{LK::NullspaceFailed});
      taken.insert(taken.end(), chain.begin(), chain.end());
      Matrix block{std::vector<ExprId>(size * size, pool.integer(0)), size, size};
      for (std::size_t k = 0; k < size; ++k) {
        block.entries[k * size + k] = lambda;
        if (k + 1 < size) block.entries[k * size + k + 1] = one;
      }
      blocks.push_back(std::move(block));
    }
    columns.insert(columns.end(), taken.begin(), taken.end());
  }
  if (columns.size() != n) return err(LinearAlgebraError{LK::NullspaceFailed});
  if (n == 0) return Similarity{Matrix{}, Matrix{}};
  std::optional<Matrix> p = Matrix::from_columns(columns);
  if (!p) return err(LinearAlgebraError{LK::NullspaceFailed});
  Result<std::size_t, LinearAlgebraError> rank = matrix_rank(*p, pool);
  if (!rank.ok()) return err(rank.error());
  if (rank.value() != n) return err(LinearAlgebraError{LK::NullspaceFailed});
  return Similarity{std::move(*p), Matrix::block_diagonal(blocks, pool)};
}

}  // namespace veltrane
