// The characteristic polynomial det(λI − M) in a fresh symbol λ.
//
// A matrix whose entries all read as exact rationals gets it exactly (no
// cofactor expansion, whose n!/2 leaves make 10×10 and larger matrices
// unaffordable), as the canonical sum of its terms in λ and as the integer
// polynomial with the denominators cleared, which the spectrum and the
// minimal polynomial factor directly. Entries that are word-size integers
// or fractions are scaled to one integer matrix read straight from their
// nodes, whose polynomial comes from one Hessenberg reduction modulo a
// prime when its coefficients are small enough (hessenberg_charpoly.hpp);
// any other rational matrix goes through FLINT's charpoly over ℚ. Any other
// matrix goes by the determinant of λI − M, simplified.
//
// The sum of the terms c·λ^k is built in the form the simplifier gives it
// (Integer or Rational coefficients, each power once, the sum's arguments
// in id order), so it is not run through the simplifier; its one trace on
// the pool, the Integer 1 that it interns when it meets a sum with a
// constant term, is interned after the sum as it would be.
#include <atomic>
#include <cstdint>
#include <numeric>
#include <string>

#include "flint/rational_matrix.hpp"
#include "matrix/eigen.hpp"
#include "matrix/hessenberg_charpoly.hpp"
#include "matrix/rational_grid.hpp"

namespace veltrane {
namespace {

std::atomic<std::uint64_t> charpoly_lambda_counter{0};

// c·λ^k for a non-zero coefficient, whose node make_c() interns: c alone
// at k = 0, the power alone when c is 1, otherwise the product, its
// coefficient interned after the power.
template <class MakeCoefficient>
ExprId charpoly_term(std::size_t k, bool is_one, ExprId lambda, ExprPool& pool, MakeCoefficient make_c) {
  if (k == 0) return make_c();
  const ExprId power = k == 1 ? lambda : pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)));
  return is_one ? power : pool.mul({make_c(), power});
}

// The sum of the terms, in simplified form (see the header comment).
ExprId charpoly_sum(std::vector<ExprId> terms, bool has_constant, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  const ExprId sum = pool.add(std::move(terms));
  if (has_constant) pool.one();
  return sum;
}

// The sum of c_k·λ^k over the non-zero coefficients.
ExprId charpoly_rational_expr(const std::vector<BigRat>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const BigRat& c = coeffs[k];
    if (c == 0) continue;
    terms.push_back(charpoly_term(k, c == 1, lambda, pool, [&] { return rational_to_expr(pool, c); }));
  }
  return charpoly_sum(std::move(terms), coeffs.front() != 0, pool);
}

ExprId charpoly_integer_expr(const std::vector<std::int64_t>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const std::int64_t c = coeffs[k];
    if (c == 0) continue;
    terms.push_back(charpoly_term(k, c == 1, lambda, pool, [&] { return pool.integer_i64(c); }));
  }
  return charpoly_sum(std::move(terms), coeffs.front() != 0, pool);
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

// M scaled to an integer matrix of words: d·M, d the least common multiple
// of the denominators. Only Integer and Rational entries whose parts, d and
// the scaled entries all fit in 64 bits; none for anything else.
struct CharpolyScaled {
  std::vector<std::int64_t> entries;
  std::int64_t d = 1;
};

std::optional<CharpolyScaled> charpoly_scaled_entries(const Matrix& m, const ExprPool& pool) {
  const std::size_t count = m.entries.size();
  std::vector<std::int64_t> num(count);
  std::vector<std::int64_t> den(count, 1);
  std::int64_t d = 1;
  for (std::size_t k = 0; k < count; ++k) {
    const ExprNode& node = pool.get(m.entries[k]);
    if (const auto* i = std::get_if<node::Integer>(&node)) {
      if (!i->value.fits_slong_p()) return std::nullopt;
      num[k] = i->value.get_si();
    } else if (const auto* q = std::get_if<node::Rational>(&node)) {
      if (!q->value.get_num().fits_slong_p() || !q->value.get_den().fits_slong_p()) return std::nullopt;
      num[k] = q->value.get_num().get_si();
      den[k] = q->value.get_den().get_si();
      const std::int64_t g = std::gcd(d, den[k]);
      if (__builtin_mul_overflow(d / g, den[k], &d)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  CharpolyScaled out{std::vector<std::int64_t>(count), d};
  for (std::size_t k = 0; k < count; ++k) {
    if (__builtin_mul_overflow(num[k], d / den[k], &out.entries[k])) return std::nullopt;
  }
  return out;
}

// det(xI − M) = d^−n · det(yI − dM) at y = d·x: the coefficient of x^k is
// that of y^k over d^(n − k).
std::vector<BigRat> charpoly_unscaled(const std::vector<std::int64_t>& scaled, std::int64_t d) {
  const std::size_t n = scaled.size() - 1;
  std::vector<BigRat> out(n + 1);
  BigInt power = 1;  // d^(n − k), from k = n down
  for (std::size_t k = n + 1; k-- > 0;) {
    BigRat c(BigInt(static_cast<long>(scaled[k])), power);
    c.canonicalize();
    out[k] = std::move(c);
    power *= static_cast<long>(d);
  }
  return out;
}

FlintPoly charpoly_integer_poly(const std::vector<std::int64_t>& coeffs) {
  FlintPoly p;
  for (std::size_t k = coeffs.size(); k-- > 0;) {
    fmpz_poly_set_coeff_si(p.get(), static_cast<slong>(k), static_cast<slong>(coeffs[k]));
  }
  return p;
}

// The exact polynomial of a rational matrix: by one prime for small scaled
// entries and coefficients, else FLINT's charpoly over ℚ; none for a matrix
// with any other entry. `exact` asks for the cleared integer polynomial too.
std::optional<Result<CharPoly, EigenError>> charpoly_of_rational_matrix(const Matrix& m, ExprId lambda, ExprPool& pool,
                                                                        bool exact) {
  const std::size_t n = m.rows;
  if (std::optional<CharpolyScaled> scaled = charpoly_scaled_entries(m, pool)) {
    Result<std::optional<std::vector<std::int64_t>>, BudgetExceeded> small =
        hessenberg_charpoly_small(scaled->entries, n);
    if (!small.ok()) return Result<CharPoly, EigenError>(err(EigenError::budget_stop(small.error())));
    if (const std::optional<std::vector<std::int64_t>>& coeffs = small.value()) {
      if (scaled->d == 1) {
        std::optional<FlintPoly> cleared;
        if (exact) cleared = charpoly_integer_poly(*coeffs);
        return Result<CharPoly, EigenError>(
            CharPoly{charpoly_integer_expr(*coeffs, lambda, pool), lambda, std::move(cleared)});
      }
      const std::vector<BigRat> q = charpoly_unscaled(*coeffs, scaled->d);
      std::optional<FlintPoly> cleared;
      if (exact) cleared = charpoly_cleared(q);
      return Result<CharPoly, EigenError>(
          CharPoly{charpoly_rational_expr(q, lambda, pool), lambda, std::move(cleared)});
    }
  }
  std::optional<RationalGrid> grid = rational_grid(m, pool);
  if (!grid) return std::nullopt;
  std::vector<BigRat> flat;
  flat.reserve(n * n);
  for (std::vector<BigRat>& row : *grid) {
    for (BigRat& q : row) flat.push_back(std::move(q));
  }
  const std::vector<BigRat> coeffs = flint_rational_charpoly(flat, n);
  std::optional<FlintPoly> cleared;
  if (exact) cleared = charpoly_cleared(coeffs);
  return Result<CharPoly, EigenError>(
      CharPoly{charpoly_rational_expr(coeffs, lambda, pool), lambda, std::move(cleared)});
}

Result<CharPoly, EigenError> charpoly_with(const Matrix& m, ExprPool& pool, bool exact) {
  if (m.rows != m.cols) return err(EigenError::of(EigenError::Kind::NotSquare));
  const ExprId lambda = eigen_fresh_lambda(pool);
  const std::size_t n = m.rows;
  if (std::optional<Result<CharPoly, EigenError>> r = charpoly_of_rational_matrix(m, lambda, pool, exact)) {
    return std::move(*r);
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

}  // namespace

ExprId eigen_fresh_lambda(ExprPool& pool) {
  const std::uint64_t n = charpoly_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  return pool.symbol("__eigen_lambda_" + std::to_string(n), Domain::Complex);
}

Result<CharPoly, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool) {
  return charpoly_with(m, pool, true);
}

Result<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial_lambda_minus_m(const Matrix& m,
                                                                                       ExprPool& pool) {
  Result<CharPoly, EigenError> c = charpoly_with(m, pool, false);
  if (!c.ok()) return err(c.error());
  return std::pair{c.value().poly, c.value().lambda};
}

}  // namespace veltrane
