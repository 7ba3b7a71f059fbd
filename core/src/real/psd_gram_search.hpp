#pragma once
// The full PSD Gram search: p = zᵀ·Q·z over a monomial basis z with Q
// rational and proved positive semidefinite exactly.
//
// The search builds the exact affine family of every symmetric Q that
// reproduces p (one coefficient-matching system, solved over ℚ) and looks
// for a PSD member in three stages: a numeric multi-start search whose best
// parameter vectors are rounded by continued fractions and checked exactly,
// then facial reduction (rational kernel guesses of the numeric candidates
// turned into exact conditions Q·v = 0), then symmetry reduction (the
// group average of the family under the signed variable permutations that
// fix p). A numeric result is only a proposal: every certificate has passed
// an exact LDLᵀ and an exact re-expansion to p. A budget stop is recorded
// in the slot of sos_budget.hpp and ends the stage with no certificate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "real/exact_linear.hpp"
#include "real/numeric_sdp.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {

// Every member is base + Σ tᵢ·directionsᵢ for rational tᵢ; all n × n with
// n the basis size.
struct AffineGramFamily {
  RatMatrix base;
  std::vector<RatMatrix> directions;
  std::size_t nvars = 0;
  std::vector<Exponents> basis;
  SparseRatPoly target;
};

// The numeric search's ceiling on free parameters.
inline constexpr std::size_t kGramSearchCeiling = 200;

// "PSD Gram search: NOT SEARCHED — …" with "at least " before the count
// when `at_least`.
std::string gram_not_searched_line(std::size_t n, bool at_least, std::size_t free_parameters);

// The packed upper triangle (row by row) to the symmetric matrix, and back.
RatMatrix unpack_symmetric(std::size_t n, const RatVector& x);
RatVector pack_upper_triangle(std::size_t n, const RatMatrix& m);

// The last continued-fraction convergent of x with denominator ≤ d (signed
// 64-bit recurrences; stops at overflow, a partial quotient above 1e15 or 40
// convergents); nothing for a non-finite x or when none qualifies.
std::optional<BigRat> rationalize_bounded(std::int64_t d, double x);
// Every entry rounded with one bound; nothing as soon as one fails.
std::optional<RatVector> rationalize_all(std::int64_t d, const std::vector<double>& xs);

// The splitmix64 stream of the searches' starting points.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next();
  // (z ≫ 11)·2⁻⁵³ of the next draw, in [0, 1).
  double unit();
};
inline constexpr std::uint64_t kGramSearchSeed = 0xc0ffeed15ea5e5ULL;

// The squares of the exact LDLᵀ of base + Σ tᵢ·Aᵢ when it is PSD and they
// re-expand to the target exactly.
std::optional<std::vector<WeightedSquare>> verify_gram_candidate(const AffineGramFamily& family, const RatVector& t);

struct GramFamilySearch {
  std::optional<std::vector<WeightedSquare>> squares;
  // The numeric Gram matrices of the candidates, best first; empty when no
  // numeric search ran.
  std::vector<DenseMatrix> matrices;
};
GramFamilySearch affine_gram_family_search(const AffineGramFamily& family, std::vector<std::string>& log);

// Kernel guesses of the first two matrices become exact conditions Q·v = 0;
// at most three re-searches per call.
std::optional<std::vector<WeightedSquare>> facial_reduction_search(const AffineGramFamily& family,
                                                                   const std::vector<DenseMatrix>& matrices,
                                                                   std::vector<std::string>& log);

// A signed permutation of the variables: x_v ↦ signs[v]·x_{perm[v]}.
struct SignedPermutation {
  std::vector<std::size_t> perm;
  std::vector<int> signs;
  bool operator==(const SignedPermutation&) const = default;
};
// Swap position 0 with each position in turn, recurse, swap back: the
// identity first.
std::vector<std::vector<std::size_t>> permutations(std::size_t d);
// (α′, ε) with α′[σ(v)] = α[v] and ε = (−1)^#{v : s_v = −1, α_v odd}.
std::pair<Exponents, int> act_on_monomial(const Exponents& alpha, const std::vector<std::size_t>& perm,
                                          const std::vector<int>& signs);
// The signed permutations that map every term of p onto p, in enumeration
// order (permutations, then sign patterns by their bit mask).
std::vector<SignedPermutation> target_symmetries(const SparseRatPoly& p);
// The image index and sign of each basis monomial under one symmetry.
struct BasisAction {
  std::vector<std::size_t> index;
  std::vector<int> sign;
};
RatMatrix reynolds_average(const RatMatrix& m, const std::vector<BasisAction>& group);
// The invariant part of the family, searched (facial reduction as its own
// fallback); only for 1 ≤ nvars ≤ 6 and at least 100 free parameters.
std::optional<std::vector<WeightedSquare>> symmetry_reduction_search(const AffineGramFamily& family,
                                                                     std::vector<std::string>& log);

// The Gram basis of p at half degree h after the homogeneity and
// half-Newton reductions, and the candidate count before the latter.
std::pair<std::vector<Exponents>, std::size_t> gram_basis(const SparseRatPoly& p, std::uint32_t h);
std::vector<Exponents> half_newton_filter(const std::vector<Exponents>& candidates,
                                          const std::vector<Exponents>& support,
                                          const std::vector<std::uint32_t>& max_exponents);
// True unless the exact simplex proves t is no convex combination of the
// points.
bool in_convex_hull(const std::vector<Exponents>& points, const Exponents& t);

// The weighted squares of p over the degree-h Gram basis, or nothing; the
// steps taken and skipped are appended to `log`.
std::optional<std::vector<WeightedSquare>> psd_gram_search(const SparseRatPoly& p, std::uint32_t h,
                                                           std::vector<std::string>& log);

}  // namespace veltrane
