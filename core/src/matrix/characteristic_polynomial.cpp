// The characteristic polynomial det(λI − M) in a fresh symbol λ.
//
// A matrix whose entries all read as exact rationals gets it from FLINT's
// charpoly over ℚ (no cofactor expansion, whose n!/2 leaves make 10×10 and
// larger matrices unaffordable), as the canonical sum of its terms in λ and
// as the integer polynomial with the denominators cleared, which the
// spectrum and the minimal polynomial factor directly. Any other matrix goes
// by the determinant of λI − M, simplified.
#include <atomic>
#include <string>

#include "flint/rational_matrix.hpp"
#include "matrix/eigen.hpp"
#include "matrix/rational_grid.hpp"

namespace veltrane {
namespace {

std::atomic<std::uint64_t> charpoly_lambda_counter{0};

// The sum of c_k·λ^k over the non-zero coefficients, simplified.
ExprId charpoly_rational_expr(const std::vector<BigRat>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const BigRat& c = coeffs[k];
    if (c == 0) continue;
    if (k == 0) {
      terms.push_back(rational_to_expr(pool, c));
      continue;
    }
    const ExprId power = k == 1 ? lambda : pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)));
    terms.push_back(c == 1 ? power : pool.mul({rational_to_expr(pool, c), power}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return matrix_simplified(terms.front(), pool);
  return matrix_simplified(pool.add(std::move(terms)), pool);
}

// The coefficients times the least common multiple of their denominators.
FlintPoly charpoly_cleared(const std::vector<BigRat>& coeffs) {
  BigInt l = 1;
  for (const BigRat& c : coeffs) {
    if (c != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  }
  std::vector<BigInt> ints;
  ints.reserve(coeffs.size());
  for (const BigRat& c : coeffs) ints.push_back(BigInt(c.get_num() * (l / c.get_den())));
  return fmpz_poly_from_fmpz_coeffs(ints);
}

}  // namespace

ExprId eigen_fresh_lambda(ExprPool& pool) {
  const std::uint64_t n = charpoly_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  return pool.symbol("__eigen_lambda_" + std::to_string(n), Domain::Complex);
}

Result<CharPoly, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool) {
  if (m.rows != m.cols) return err(EigenError::of(EigenError::Kind::NotSquare));
  const ExprId lambda = eigen_fresh_lambda(pool);
  const std::size_t n = m.rows;
  if (std::optional<RationalGrid> grid = rational_grid(m, pool)) {
    std::vector<BigRat> flat;
    flat.reserve(n * n);
    for (std::vector<BigRat>& row : *grid) {
      for (BigRat& q : row) flat.push_back(std::move(q));
    }
    const std::vector<BigRat> coeffs = flint_rational_charpoly(flat, n);
    return CharPoly{charpoly_rational_expr(coeffs, lambda, pool), lambda, charpoly_cleared(coeffs)};
  }
  const ExprId minus_one = pool.integer(-1);
  Matrix shifted{{}, n, n};
  shifted.entries.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const ExprId neg = pool.mul({minus_one, m.at(i, j)});
      shifted.entries.push_back(i == j ? pool.add({lambda, neg}) : neg);
    }
  }
  Result<ExprId, MatrixError> d = shifted.det(pool);
  if (!d.ok()) {
    if (d.error().budget) return err(EigenError::budget_stop(*d.error().budget));
    return err(EigenError::of(EigenError::Kind::NotSquare));
  }
  return CharPoly{matrix_simplified(d.value(), pool), lambda, std::nullopt};
}

Result<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial_lambda_minus_m(const Matrix& m,
                                                                                       ExprPool& pool) {
  Result<CharPoly, EigenError> c = characteristic_polynomial(m, pool);
  if (!c.ok()) return err(c.error());
  return std::pair{c.value().poly, c.value().lambda};
}

}  // namespace veltrane
