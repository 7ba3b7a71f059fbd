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

#include "kernel/numbers.hpp"

namespace veltrane {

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
