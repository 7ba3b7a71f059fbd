#pragma once
// LLL reduction of integer lattice bases and the integer-relation search
// built on it.
#include <functional>
#include <optional>
#include <vector>

#include <mpfr.h>

#include "base/result.hpp"
#include "kernel/numbers.hpp"
#include "lattice/lattice_errors.hpp"

namespace veltrane {

using LatticeRows = std::vector<std::vector<BigInt>>;

// Exact Gram–Schmidt data: μ_ij for j < i (zero elsewhere), the orthogonal
// vectors b*_i and their squared norms B_i. A zero b*_j (dependent rows)
// gets μ_ij = 0 for every i.
struct GramSchmidt {
  std::vector<std::vector<BigRat>> mu;
  std::vector<std::vector<BigRat>> ortho;
  std::vector<BigRat> norms;
};
GramSchmidt gram_schmidt_rational(const LatticeRows& basis);

// True when k = 0 or B_{k-1} = 0, else B_k ≥ (δ − μ_{k,k−1}²)·B_{k−1}.
bool lovasz_condition(const std::vector<BigRat>& norms, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k);

// Nothing when 1/4 < δ < 1, else InvalidDelta.
std::optional<LatticeError> check_lll_delta(const BigRat& delta);

// Called between iterations; a true answer stops the reduction (the result
// is then ReductionAborted with the iterations made so far).
using LatticeInterrupt = std::function<bool()>;

// An LLL-reduced basis of the lattice of `rows` with Lovász factor δ:
// every row size-reduced (|μ_kj| ≤ 1/2, halves rounded away from zero) and
// the Lovász condition holding between neighbours. Independent rows are
// reduced with exact integer Gram–Schmidt data updated after each step
// (the same decisions as recomputing the rational data, at a fraction of the
// cost); dependent rows by recomputing the rational data, zero rows kept.
Result<LatticeRows, LatticeError> lll_reduce(const LatticeRows& rows, const BigRat& delta,
                                             const LatticeInterrupt& interrupted = {});
// With δ = 3/4.
Result<LatticeRows, LatticeError> lat_lll_reduce_rows(const LatticeRows& rows,
                                                      const LatticeInterrupt& interrupted = {});
Result<LatticeRows, LatticeError> lat_lll_reduce_rows(const LatticeRows& rows, const BigRat& delta,
                                                      const LatticeInterrupt& interrupted = {});

// Integers a_i, not all zero, with Σ a_i·x_i ≈ 0 at w = min(precision_bits,
// 16384, the smallest precision of the constants) bits, read from the
// LLL-reduced relation lattice: the reduced row of smallest residual among
// those whose residual is within n·2^(−⌊3w/4⌋) and within that fraction of
// the row's largest term |a_i·x_i| (x scaled to a largest |x_i| of 1), and
// whose |a_i| keep to the bound when one is given; nothing when there is
// none. A constant carries only the bits of its own precision (a double
// 53): a relation sought beyond them would be one of its rounding error.
Result<std::optional<std::vector<BigInt>>, PslqError> guess_integer_relation(
    const std::vector<const __mpfr_struct*>& constants, std::uint32_t precision_bits,
    const std::optional<BigInt>& max_abs_coeff, const LatticeInterrupt& interrupted = {});

}  // namespace veltrane
