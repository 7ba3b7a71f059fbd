#pragma once
// Exact determinants, inverses and reduced row echelon forms of rational
// matrices through FLINT's fmpq_mat (which clears the denominators row by row and works over
// the integers: multimodular determinants, fraction-free solving). Entries
// are row-major; they cross into FLINT and back by the integer bridge of
// flint.hpp.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <flint/fmpq_mat.h>

#include "kernel/numbers.hpp"

namespace veltrane {

// One fmpq_mat (zero when made), cleared exactly once.
class FlintRationalMatrix {
 public:
  FlintRationalMatrix(std::size_t rows, std::size_t cols) {
    fmpq_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
  }
  ~FlintRationalMatrix() { fmpq_mat_clear(m_); }
  FlintRationalMatrix(const FlintRationalMatrix&) = delete;
  FlintRationalMatrix& operator=(const FlintRationalMatrix&) = delete;
  FlintRationalMatrix(FlintRationalMatrix&& o) noexcept {
    fmpq_mat_init(m_, 0, 0);
    fmpq_mat_swap(m_, o.m_);
  }
  FlintRationalMatrix& operator=(FlintRationalMatrix&&) = delete;

  fmpq_mat_struct* get() { return m_; }
  const fmpq_mat_struct* get() const { return m_; }
  std::size_t rows() const { return static_cast<std::size_t>(fmpq_mat_nrows(m_)); }
  std::size_t cols() const { return static_cast<std::size_t>(fmpq_mat_ncols(m_)); }
  fmpq* at(std::size_t i, std::size_t j) { return fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)); }
  const fmpq* at(std::size_t i, std::size_t j) const {
    return fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
  }

 private:
  fmpq_mat_t m_;
};

// The canonical rational of an fmpq (FLINT keeps every fmpq in lowest terms
// with a positive denominator).
BigRat flint_rational_value(const fmpq* q);
// det of a square matrix; 1 for 0×0.
BigRat flint_rational_det(FlintRationalMatrix& m);
// The inverse of a square matrix; none when it is singular.
std::optional<FlintRationalMatrix> flint_rational_inverse(const FlintRationalMatrix& m);

// det of the n×n matrix `entries` (n² canonical rationals, row-major); 1 for
// n = 0. Panics when the entry count is not n².
BigRat flint_rational_det(std::span<const BigRat> entries, std::size_t n);
// The inverse, row-major; none when the matrix is singular. The 0×0 matrix
// is its own inverse.
std::optional<std::vector<BigRat>> flint_rational_inverse(std::span<const BigRat> entries, std::size_t n);
// The X with A·X = B for the nonsingular n×n matrix a and the n×k matrix b
// (row-major) by p-adic lifting; none when A is singular.
std::optional<std::vector<BigRat>> flint_rational_solve(std::span<const BigRat> a, std::span<const BigRat> b,
                                                        std::size_t n, std::size_t k);
// The reduced row echelon form of the rows×cols matrix `entries`
// (row-major, rewritten in place); the rank. Panics when the entry count is
// not rows·cols.
std::size_t flint_rational_rref(std::vector<BigRat>& entries, std::size_t rows, std::size_t cols);
// The rank of the rows×cols matrix `entries` (row-major), without forming
// its echelon form: rows cleared of denominators, a full rank modulo a
// 63-bit prime taken as it is, any other case settled by FLINT's exact
// integer rank. Panics when the entry count is not rows·cols.
std::size_t flint_rational_rank(std::span<const BigRat> entries, std::size_t rows, std::size_t cols);

// The characteristic polynomial det(xI − A) of the n×n matrix `entries`
// (row-major): its n + 1 coefficients, lowest degree first (monic; [1] for
// n = 0). Panics when the entry count is not n².
std::vector<BigRat> flint_rational_charpoly(std::span<const BigRat> entries, std::size_t n);

}  // namespace veltrane
