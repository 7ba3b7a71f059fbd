// The minimal polynomial: the product of powers of the characteristic
// polynomial's irreducible factors of least degree that annihilates M.
//
// Every product f₁^k₁ ⋯ f_r^k_r (0 ≤ kᵢ ≤ eᵢ) is a candidate; they are tried
// in order of degree (stable), and the first with q(M) = 0 is the answer, as
// a primitive integer polynomial in λ. A matrix of rational constants
// evaluates q(M) exactly; any other builds q(M) from expressions and
// decides every entry with the zero test, refusing on an undecided one.
#include <algorithm>

#include "matrix/eigen.hpp"
#include "matrix/rational_grid.hpp"
#include "poly/factor_z.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

using MinpolyGrid = std::vector<std::vector<BigRat>>;

// Both grids must be square and of one size, since n is read from a alone. The product goes into a
// fresh grid, so the caller can assign it back to one of its own arguments.
MinpolyGrid minpoly_mul(const MinpolyGrid& a, const MinpolyGrid& b) {
  const std::size_t n = a.size();
  MinpolyGrid out(n, std::vector<BigRat>(n, BigRat(0)));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      if (a[i][k] == 0) continue;
      for (std::size_t j = 0; j < n; ++j) out[i][j] += a[i][k] * b[k][j];
    }
  }
  return out;
}

// q(M) = 0 over ℚ, by Horner's rule.
Result<bool, LinearAlgebraError> minpoly_annihilates_exact(const std::vector<BigInt>& q, const MinpolyGrid& m) {
  const std::size_t n = m.size();
  MinpolyGrid s(n, std::vector<BigRat>(n, BigRat(0)));
  for (std::size_t k = q.size(); k-- > 0;) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    // Coefficients run from the constant term up, so the loop starts at the leading one, where s
    // is still zero and needs no product. For q = λ² − 3λ + 2 and M = diag(1, 2), s goes I,
    // diag(−2, −1), then diag(−2, −2) + 2I = 0.
    if (k + 1 < q.size()) s = minpoly_mul(s, m);
    for (std::size_t i = 0; i < n; ++i) s[i][i] += BigRat(q[k]);
  }
  for (const auto& row : s) {
    for (const BigRat& x : row) {
      if (x != 0) return false;
    }
  }
  return true;
}

// q(M) = 0 over expressions, entry by entry with the zero test.
Result<bool, LinearAlgebraError> minpoly_annihilates_symbolic(const std::vector<BigInt>& q, const Matrix& m,
                                                              ExprPool& pool) {
  const std::size_t n = m.rows;
  Matrix s{std::vector<ExprId>(n * n, pool.integer(0)), n, n};
  Matrix power = Matrix::identity(n, pool);
  // On entry to step k, power holds Mᵏ, and s holds the sum of the terms below k. Zero
  // coefficients skip the sum but must still advance power, and the last step skips the product
  // because no later term would use it.
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (q[k] != 0) {
      Result<Matrix, MatrixError> sum =
          Matrix::add(s, Matrix::scalar_mul(power, pool.rational(q[k], BigInt(1)), pool), pool);
      if (!sum.ok()) return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
      s = std::move(sum).value();
    }
    if (k + 1 < q.size()) {
      Result<Matrix, MatrixError> next = Matrix::multiply(power, m, pool);
      if (!next.ok()) {
        if (next.error().budget) return err(LinearAlgebraError::budget_stop(*next.error().budget));
        return err(LinearAlgebraError{LinearAlgebraError::Kind::NullspaceFailed});
      }
      Result<Matrix, BudgetExceeded> reduced = Matrix::simplify(next.value(), pool);
      if (!reduced.ok()) return err(LinearAlgebraError::budget_stop(reduced.error()));
      power = std::move(reduced).value();
    }
  }
  for (ExprId e : s.entries) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    const ExprId v = matrix_simplified(e, pool);
    const ZeroAnswer z = is_zero_simplified(pool, v);
    if (z == ZeroAnswer::NonZero) return false;
    // An undecided entry can count neither as zero nor as non-zero: the first could accept a
    // polynomial that does not annihilate M, the second could pass over the minimal one and return
    // a larger multiple.
    if (z == ZeroAnswer::Undecided) return err(undecided_entry_error(pool, v));
  }
  return true;
}

}  // namespace

Result<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m, ExprPool& pool) {
  using LK = LinearAlgebraError::Kind;
  if (m.rows != m.cols) return err(LinearAlgebraError{LK::SquareRequired});
  Result<CharPoly, EigenError> c = characteristic_polynomial(m, pool);
  if (!c.ok()) return err(eigen_to_linear_algebra_error(c.error()));
  CharPoly& cp = c.value();
  UniPoly p{FlintPoly{}, cp.lambda};
  // The exact polynomial is moved out of cp, so later steps may use only cp.lambda from it.
  // Without one, the expression has to convert to integer coefficients in λ, and a failed
  // conversion ends the call.
  if (cp.exact) {
    p.poly = std::move(*cp.exact);
  } else {
    Result<UniPoly, ConversionError> conv = int_poly_from_expr(cp.poly, cp.lambda, pool);
    if (!conv.ok()) {
      if (conv.error().budget) return err(LinearAlgebraError::budget_stop(*conv.error().budget));
      LinearAlgebraError e{LK::CharPoly};
      e.conversion = conv.error();
      return err(std::move(e));
    }
    p = std::move(conv).value();
  }
  Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p);
  if (!f.ok()) {
    LinearAlgebraError e{LK::FactorizationFailed};
    e.factor = f.error();
    return err(std::move(e));
  }
  std::vector<FlintPoly> candidates;
  // Starting from the constant 1, each factor multiplies the list by its mult + 1 possible powers.
  // For (λ − 1)²(λ − 2) this gives 3 · 2 = 6 candidates, from 1 up to the full product.
  candidates.push_back(fmpz_poly_from_i64s(std::vector<std::int64_t>{1}));
  for (const auto& [factor, mult] : f.value().factors) {
    std::vector<FlintPoly> next;
    for (const FlintPoly& c0 : candidates) {
      FlintPoly acc = fmpz_poly_clone(c0);
      for (std::uint32_t k = 0; k <= mult; ++k) {
        if (k > 0) {
          FlintPoly prod;
          fmpz_poly_mul(prod.get(), acc.get(), factor.poly.get());
          acc = std::move(prod);
        }
        // A copy is stored because acc goes on to be multiplied into the next power.
        next.push_back(fmpz_poly_clone(acc));
      }
    }
    candidates = std::move(next);
  }
  // The minimal polynomial divides every polynomial that annihilates M, so the first hit in degree
  // order is the minimal one, and the order among equal degrees cannot change the answer. For
  // diag(1, 1, 2), (λ − 1)(λ − 2) is reached before (λ − 1)²(λ − 2).
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FlintPoly& a, const FlintPoly& b) { return a.degree() < b.degree(); });
  const std::optional<RationalGrid> grid = rational_grid(m, pool);
  for (const FlintPoly& q : candidates) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    const std::vector<BigInt> coeffs = fmpz_poly_coeffs_to_vec(q);
    Result<bool, LinearAlgebraError> zero =
        grid ? minpoly_annihilates_exact(coeffs, *grid) : minpoly_annihilates_symbolic(coeffs, m, pool);
    if (!zero.ok()) return err(zero.error());
    if (zero.value()) return std::pair{unipoly_to_expr(q, cp.lambda, pool), cp.lambda};
  }
  // The last candidate is the characteristic polynomial up to a constant, which annihilates M by
  // the Cayley–Hamilton theorem, so this return only guards against inconsistent results from the
  // steps above.
  return err(LinearAlgebraError{LK::NullspaceFailed});
}

}  // namespace veltrane
