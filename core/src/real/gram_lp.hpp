#pragma once
// Gram-matrix linear programs: the diagonally dominant search for a sum of
// squares, with exact linear programming only.
//
// p is a sum of squares when p = zᵀ·Q·z for a vector z of monomials and a
// positive semidefinite Q. Instead of all such Q, this search fixes a list
// of candidate linear forms over the monomial basis (the generators: each
// monomial, and for every pair of monomials the forms a·mᵢ ± b·mⱼ) and asks
// the exact simplex for weights λ ≥ 0 with p = Σ λ_g·g², minimising Σ λ_g.
// With a = b = 1 alone the reachable Q are the diagonally dominant ones; the
// ratio table widens that cone while the program is small. The weights and
// the generators are the certificate itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "real/exact_simplex.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {

// Every exponent vector of length n with total degree ≤ d, in the graded
// order: ascending total degree, then ascending lexicographic order. For
// n = 0 it is the single empty vector.
std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d);

// A linear form Σ c·m_index over the basis, of one or two entries.
struct GramGenerator {
  std::vector<std::pair<std::size_t, BigRat>> entries;
};

// The program of p over the degree-d basis: one variable per generator (the
// monomials, then per pair i < j in lexicographic order two forms for each
// ratio used: the whole table while N + 18·pairs ≤ 1200, (1, 1) alone
// beyond), one Equal row per monomial in ascending lexicographic order, the
// objective Σ λ_g.
struct GramLp {
  std::vector<Exponents> basis;
  std::vector<GramGenerator> generators;
  LinearProgram program;
};
GramLp gram_lp_program(const SparseRatPoly& p, std::uint32_t d);

// The weighted squares λ_g·g² of the positive weights of an optimal point,
// in generator order.
std::vector<WeightedSquare> gram_lp_squares(const GramLp& lp, const std::vector<BigRat>& point, std::size_t nvars);

// The number of coefficients of the program over the degree-d basis (its
// variables times its rows), saturating. The program is dense, so this is
// what it costs in memory before the simplex starts.
std::uint64_t gram_lp_entries(const SparseRatPoly& p, std::uint32_t d);
// The largest program build_gram_lp builds (about 2·10⁶ coefficients, the
// basis of degree 10 in two variables); a driver that meets a larger one
// reports the search as not run for size.
inline constexpr std::uint64_t kGramLpMaxEntries = 2000000;

// The squares with Σ w·q² = p, or nothing when the program has no optimum
// (infeasible, or the simplex stopped: a budget stop is in the slot of
// sos_budget.hpp) or would be larger than kGramLpMaxEntries (then it is
// not set up at all).
std::optional<std::vector<WeightedSquare>> build_gram_lp(const SparseRatPoly& p, std::uint32_t d);

}  // namespace veltrane
