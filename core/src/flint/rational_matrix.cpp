// fmpq_mat determinants, inverses and row echelon forms behind an owning
// wrapper.
#include "flint/rational_matrix.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <string>

#include "base/panic.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

// fmpq_set_fmpz_frac reduces the fraction and makes the denominator positive, so 2/−4 would be
// stored as −1/2.
void rational_matrix_set_entry(fmpq* dst, const BigRat& q) {
  const Fmpz num = integer_to_fmpz(q.get_num());
  const Fmpz den = integer_to_fmpz(q.get_den());
  fmpq_set_fmpz_frac(dst, num.get(), den.get());
}

// Expects m to have been made with at least rows × cols entries. The count check comes first
// because the span index is not checked: with cols = 3, entry (1, 2) is read from entries[5].
void rational_matrix_load(FlintRationalMatrix& m, std::span<const BigRat> entries, std::size_t rows, std::size_t cols) {
  if (entries.size() != rows * cols) panic("rational matrix: entry count is not rows·cols");
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) rational_matrix_set_entry(m.at(i, j), entries[i * cols + j]);
  }
}

}  // namespace

BigRat flint_rational_value(const fmpq* q) {
  BigRat out;
  // The two parts are copied with no canonicalize() after them. That holds only because q is
  // already in lowest terms, which mpq comparison and arithmetic rely on.
  fmpz_get_mpz(out.get_num_mpz_t(), fmpq_numref(q));
  fmpz_get_mpz(out.get_den_mpz_t(), fmpq_denref(q));
  return out;
}

BigRat flint_rational_det(FlintRationalMatrix& m) {
  if (m.rows() == 0) return BigRat(1);
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m.get());
  BigRat out = flint_rational_value(d);
  fmpq_clear(d);
  return out;
}

std::optional<FlintRationalMatrix> flint_rational_inverse(const FlintRationalMatrix& m) {
  FlintRationalMatrix inv(m.rows(), m.cols());
  // fmpq_mat_inv returns 0 for a singular matrix. An empty matrix skips the call and comes back as
  // the 0×0 inverse, so nullopt means singular and nothing else.
  if (m.rows() > 0 && fmpq_mat_inv(inv.get(), m.get()) == 0) return std::nullopt;
  return inv;
}

BigRat flint_rational_det(std::span<const BigRat> entries, std::size_t n) {
  FlintRationalMatrix m(n, n);
  rational_matrix_load(m, entries, n, n);
  return flint_rational_det(m);
}

std::optional<std::vector<BigRat>> flint_rational_inverse(std::span<const BigRat> entries, std::size_t n) {
  FlintRationalMatrix m(n, n);
  rational_matrix_load(m, entries, n, n);
  std::optional<FlintRationalMatrix> inv = flint_rational_inverse(m);
  if (!inv) return std::nullopt;
  std::vector<BigRat> out;
  out.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) out.push_back(flint_rational_value(inv->at(i, j)));
  }
  return out;
}

std::optional<std::vector<BigRat>> flint_rational_solve(std::span<const BigRat> a, std::span<const BigRat> b,
                                                        std::size_t n, std::size_t k) {
  // With no values to find, the answer is an engaged, empty vector; nullopt is kept for a singular
  // matrix.
  if (n == 0 || k == 0) return std::vector<BigRat>{};
  FlintRationalMatrix m(n, n);
  rational_matrix_load(m, a, n, n);
  FlintRationalMatrix rhs(n, k);
  rational_matrix_load(rhs, b, n, k);
  FlintRationalMatrix x(n, k);
  // A zero return means the matrix is singular, and x is then not read.
  if (fmpq_mat_solve_dixon(x.get(), m.get(), rhs.get()) == 0) return std::nullopt;
  std::vector<BigRat> out;
  out.reserve(n * k);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < k; ++j) out.push_back(flint_rational_value(x.at(i, j)));
  }
  return out;
}

std::size_t flint_rational_rref(std::vector<BigRat>& entries, std::size_t rows, std::size_t cols) {
  // Checked here as well as in the loader, so that a wrong count panics even when a zero dimension
  // returns early.
  if (entries.size() != rows * cols) panic("rational matrix: entry count is not rows·cols");
  if (rows == 0 || cols == 0) return 0;
  FlintRationalMatrix m(rows, cols);
  rational_matrix_load(m, entries, rows, cols);
  // The form is built in a separate matrix, and entries is overwritten only once the reduction is
  // done.
  FlintRationalMatrix reduced(rows, cols);
  const slong rank = fmpq_mat_rref(reduced.get(), m.get());
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) entries[i * cols + j] = flint_rational_value(reduced.at(i, j));
  }
  return static_cast<std::size_t>(rank);
}

std::size_t flint_rational_rank(std::span<const BigRat> entries, std::size_t rows, std::size_t cols) {
  if (entries.size() != rows * cols) panic("rational matrix: entry count is not rows·cols");
  if (rows == 0 || cols == 0) return 0;
  // Scaling a row by the lcm of its denominators keeps the rank: the
  // integer matrix has the rank of the rational one.
  fmpz_mat_t z;
  fmpz_mat_init(z, static_cast<slong>(rows), static_cast<slong>(cols));
  BigInt lcm;
  BigInt scaled;
  for (std::size_t i = 0; i < rows; ++i) {
    // Each row restarts at 1 and gets its own factor, which keeps the integers smaller than one
    // common factor would.
    lcm = 1;
    for (std::size_t j = 0; j < cols; ++j)
      mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), entries[i * cols + j].get_den_mpz_t());
    for (std::size_t j = 0; j < cols; ++j) {
      const BigRat& q = entries[i * cols + j];
      // The division is exact because the lcm is a multiple of every denominator in the row. For
      // the row 1/2, 2/3 the lcm is 6, and the entries become 3·1 = 3 and 2·2 = 4.
      mpz_divexact(scaled.get_mpz_t(), lcm.get_mpz_t(), q.get_den_mpz_t());
      scaled *= q.get_num();
      fmpz_set_mpz(fmpz_mat_entry(z, static_cast<slong>(i), static_cast<slong>(j)), scaled.get_mpz_t());
    }
  }
  // The rank modulo a prime never exceeds the rank over the rationals, so a
  // full rank modulo p is the rank; anything less is settled exactly.
  const std::size_t full = std::min(rows, cols);
  nmod_mat_t r;
  // The modulus must be prime for elimination to have inverses; the argument 1 asks for a proved
  // prime.
  nmod_mat_init(r, static_cast<slong>(rows), static_cast<slong>(cols), n_nextprime(UWORD(1) << 62, 1));
  fmpz_mat_get_nmod_mat(r, z);
  std::size_t rank = static_cast<std::size_t>(nmod_mat_rank(r));
  nmod_mat_clear(r);
  // For a 3×5 matrix, rank 3 modulo p is final. Rank 2 may be the true rank, or p may divide the
  // minors that matter, so z has to live until after this line.
  if (rank != full) rank = static_cast<std::size_t>(fmpz_mat_rank(z));
  fmpz_mat_clear(z);
  return rank;
}

std::vector<BigRat> flint_rational_charpoly(std::span<const BigRat> entries, std::size_t n) {
  if (entries.size() != n * n) panic("rational matrix: entry count is not rows·cols");
  if (n == 0) return {BigRat(1)};
  // det(xI − M) = d^−n · det(yI − dM) at y = d·x, with dM integral: the
  // integer charpoly is FLINT's multimodular one.
  BigInt d = 1;
  // One d serves the whole matrix, unlike the row factors in flint_rational_rank: scaling rows by
  // different factors keeps the rank but changes the characteristic polynomial.
  for (const BigRat& q : entries) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), q.get_den_mpz_t());
  fmpz_mat_t m;
  fmpz_mat_init(m, static_cast<slong>(n), static_cast<slong>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const BigRat& q = entries[i * n + j];
      // d is a multiple of each denominator, so the integer division loses nothing.
      const Fmpz v = integer_to_fmpz(BigInt(q.get_num() * (d / q.get_den())));
      fmpz_set(fmpz_mat_entry(m, static_cast<slong>(i), static_cast<slong>(j)), v.get());
    }
  }
  FlintPoly p;
  fmpz_mat_charpoly(p.get(), m);
  fmpz_mat_clear(m);
  std::vector<BigRat> out;
  out.reserve(n + 1);
  BigInt scale = 1;  // d^(n − k), from k = n down
  std::vector<BigInt> coeffs = fmpz_poly_coefficients(p, 0, static_cast<std::int64_t>(n) + 1);
  out.resize(n + 1);
  // Coefficient k of the integer polynomial is d^(n − k) times the wanted one. For diag(1/2, 1/2),
  // d = 2 and the integer polynomial is y² − 2y + 1; dividing by 1, 2 and 4 from the top gives x²
  // − x + 1/4. The test k-- > 0 lets the unsigned index reach 0 without wrapping.
  for (std::size_t k = n + 1; k-- > 0;) {
    BigRat c(coeffs[k], scale);
    // The quotient can have common factors, such as −2/2 in that example, so it is reduced before
    // it is stored.
    c.canonicalize();
    out[k] = std::move(c);
    scale *= d;
  }
  return out;
}

}  // namespace veltrane
