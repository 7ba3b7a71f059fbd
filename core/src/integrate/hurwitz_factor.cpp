// Rational spectral factorisation for the residue route (see the header).
//
// Why the system solves for B: with H(s)·H(−s) = D(i·s)/lc and B of degree
// below m, B(s)/H(s) + B(−s)/H(−s) = (B(s)H(−s) + B(−s)H(s))/(H(s)H(−s)),
// and the numerator is even. Matching it to E(i·s)/lc gives m equations in
// the m coefficients of B. Closing the contour in the left half-plane of s
// (the upper half-plane of x) picks the poles of 1/H only, and the sum of
// their residues of B/H is b_{m−1} for monic H, so ∫ = π·2·b_{m−1}.

#include "integrate/hurwitz_factor.hpp"

#include <string>
#include <utility>

#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

// Reading past the stored length gives 0, so trimmed polynomials of different degrees can fill
// rows of one fixed size.
BigRat sf_coeff(const QPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); }

// Trimming leaves the leading coefficient last, which is what lets callers take size() − 1 as the
// degree.
QPoly sf_from_fmpz(const FlintPoly& p) {
  QPoly q = collect_rationals_from_fmpz(p, 0, p.length());
  qpoly_trim(q);
  return q;
}

// x^k · p.
QPoly sf_shift(const QPoly& p, std::size_t k) {
  // The zero polynomial stays empty; prepending k zeros to it would leave an untrimmed vector.
  if (p.empty()) return p;
  QPoly r(k, BigRat(0));
  r.insert(r.end(), p.begin(), p.end());
  return r;
}

}  // namespace

// With x = i·s, x^{2k} turns into (−1)^k s^{2k}, so the sign follows the parity of i/2. For 1 +
// x^6 the entry i = 6 has k = 3 and the result is 1 − s^6.
QPoly rotate_poly(const QPoly& p) {
  QPoly r(p.size(), BigRat(0));
  for (std::size_t i = 0; i < p.size(); i += 2) r[i] = (i / 2) % 2 == 0 ? p[i] : BigRat(-p[i]);
  qpoly_trim(r);
  return r;
}

// Builds the Routh array two rows at a time and requires a positive first column. For s³ + s² + s
// + 2 the rows start as [1, 1] and [1, 2]; the next pivot is 1 − 1·2 = −1, so the answer is 0
// although all coefficients are positive.
std::uint8_t hurwitz_class(const QPoly& input) {
  QPoly f = input;
  qpoly_trim(f);
  if (f.empty()) return 2;
  if (f.size() == 1) return 1;
  const std::size_t n = f.size() - 1;
  // a[0] is the leading coefficient.
  std::vector<BigRat> a(f.rbegin(), f.rend());
  // Negating every coefficient keeps the roots and lets the tests below look for positive signs
  // only.
  if (a[0] < 0)
    for (BigRat& c : a) c = -c;
  // Positive coefficients are necessary for roots in the open left half-plane, so a missing power
  // already decides: s² + 1 has its roots on the imaginary axis and gives 0.
  for (const BigRat& c : a)
    if (c <= 0) return 0;
  const std::size_t v = n / 2;
  std::vector<BigRat> row0(v + 1, BigRat(0));
  std::vector<BigRat> row1(v + 1, BigRat(0));
  for (std::size_t i = 0; i <= n; ++i) (i % 2 == 0 ? row0 : row1)[i / 2] = a[i];
  // The array has n + 1 rows and two are given, so n − 1 rounds remain. For n = 1 none runs and
  // the test after the loop reads the constant term.
  for (std::size_t round = 0; round + 1 < n; ++round) {
    const BigRat p = row1[0];
    // A zero pivot cannot be divided by, so the class stays undecided; residue_spectral accepts a
    // factor only on 1.
    if (p == 0) return 2;
    if (p < 0) return 0;
    std::vector<BigRat> next(v + 1, BigRat(0));
    const BigRat ratio = row0[0] / p;
    for (std::size_t j = 1; j <= v; ++j) next[j - 1] = row0[j] - ratio * row1[j];
    row0 = std::move(row1);
    row1 = std::move(next);
  }
  if (row1[0] == 0) return 2;
  return row1[0] > 0 ? 1 : 0;
}

std::vector<BigRat> spectral_row(const std::vector<QPoly>& columns, std::int64_t j) {
  std::vector<BigRat> row;
  row.reserve(columns.size());
  for (const QPoly& c : columns) row.push_back(sf_coeff(c, static_cast<std::size_t>(2 * j)));
  return row;
}

ResidueValue residue_spectral(const QPoly& E, const QPoly& D, std::int64_t m, ExprId var, ExprPool& pool) {
  const QPoly Rn = rotate_poly(E);
  const QPoly Rd = rotate_poly(D);
  const BigRat lc = D.size() == static_cast<std::size_t>(2 * m + 1) ? D.back() : BigRat(1);
  // Dividing by lc, not by the leading coefficient of Rd, leaves the leading coefficient (−1)^m,
  // which is that of H(s)·H(−s) for a monic H of degree m.
  const QPoly Rm = qpoly_scale(Rd, BigRat(1) / lc);

  const UniPoly rotated{qpoly_to_fmpz_poly(Rm), var};
  const Result<UniPolyFactorization, FactorError> factored = fmpz_poly_factor_z(rotated);
  if (!factored.ok()) {
    return ResidueValue::declined("the rotated denominator could not be factored over \u211A: " +
                                  factored.error().display());
  }
  // A factor with all roots on the left enters H with its multiplicity. One whose reflection is
  // Hurwitz belongs to H(−s) and is passed over. For 1 − s^6 this keeps 1 + s and 1 + s + s², so H
  // = 1 + 2s + 2s² + s³.
  QPoly H = qpoly_one();
  for (const auto& [factor, multiplicity] : factored.value().factors) {
    const QPoly f = sf_from_fmpz(factor.poly);
    if (qpoly_degree(f) < 1) continue;
    if (hurwitz_class(f) == 1) {
      for (std::uint32_t e = 0; e < multiplicity; ++e) H = qpoly_mul(H, f);
    } else if (hurwitz_class(reflect_poly(f)) != 1) {
      return ResidueValue::declined(
          "the spectral factorisation of the rotated denominator is not rational: the irreducible factor of degree " +
          std::to_string(qpoly_degree(f)) +
          " has roots in both half-planes, so the Hurwitz factor needs an algebraic extension (deg \u2264 4 "
          "denominators are handled in radicals instead; this one is degree " +
          std::to_string(2 * m) + ")");
    }
  }
  if (H.empty() || H.back() == 0) return ResidueValue::declined("internal: degenerate spectral factor");
  H = qpoly_monic(H);
  if (qpoly_degree(H) != m) {
    return ResidueValue::declined("the Hurwitz part has degree " + std::to_string(qpoly_degree(H)) +
                                  " but half the rotated denominator's degree is " + std::to_string(m) +
                                  "; the spectral factorisation is not rational");
  }
  // The exact comparison confirms both the choice of factors and the scale, which the
  // factorisation over ℤ and the monic step do not carry along.
  if (qpoly_mul(H, reflect_poly(H)) != Rm) {
    return ResidueValue::declined("internal: the reconstructed spectral factor does not reproduce the denominator");
  }

  const QPoly He = even_part(H);
  const QPoly Ho = qpoly_add(H, qpoly_scale(He, BigRat(-1)));
  const std::size_t size = static_cast<std::size_t>(m);
  std::vector<QPoly> columns;
  columns.reserve(size);
  for (std::size_t k = 0; k < size; ++k) {
    // For B = s^k the numerator is s^k·(H(−s) + (−1)^k·H(s)), which is 2·s^k·He for even k and
    // −2·s^k·Ho for odd k. Both hold even powers only, so spectral_row loses nothing by reading
    // index 2j. The factor lc moves the denominator's scale over to this side.
    columns.push_back(k % 2 == 0 ? qpoly_scale(sf_shift(He, k), 2 * lc) : qpoly_scale(sf_shift(Ho, k), -2 * lc));
  }
  std::vector<std::vector<BigRat>> A;
  std::vector<BigRat> rhs;
  A.reserve(size);
  for (std::size_t j = 0; j < size; ++j) {
    A.push_back(spectral_row(columns, static_cast<std::int64_t>(j)));
    rhs.push_back(sf_coeff(Rn, 2 * j));
  }
  // Gauss–Jordan over ℚ, the first non-zero entry at or below the diagonal
  // as pivot.
  for (std::size_t col = 0; col < size; ++col) {
    std::size_t pivot = col;
    while (pivot < size && A[pivot][col] == 0) ++pivot;
    // No usable pivot in a column means the matrix is singular, so the route declines instead of
    // dividing by zero.
    if (pivot == size) return ResidueValue::declined("the spectral partial-fraction system has no rational solution");
    std::swap(A[pivot], A[col]);
    std::swap(rhs[pivot], rhs[col]);
    // The pivot is copied because the division below overwrites A[col][col] itself; factor is
    // copied further down for the same reason.
    const BigRat p = A[col][col];
    for (BigRat& c : A[col]) c /= p;
    rhs[col] /= p;
    for (std::size_t r = 0; r < size; ++r) {
      if (r == col || A[r][col] == 0) continue;
      const BigRat factor = A[r][col];
      for (std::size_t c = 0; c < size; ++c) A[r][c] -= factor * A[col][c];
      rhs[r] -= factor * rhs[col];
    }
  }
  // The last unknown is b_{m−1}. For E = 1 and D = 1 + x^6 the solution is b = (1/2, 2/3, 1/3), so
  // the result is 2π/3.
  return ResidueValue::of(times_pi(rational_to_expr(pool, BigRat(2 * rhs[size - 1])), pool));
}

}  // namespace veltrane
