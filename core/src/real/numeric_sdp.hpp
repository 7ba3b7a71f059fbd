#pragma once
// Numeric semidefinite programming: the floating-point engine that proposes
// parameter vectors y for which a member X(y) = C0 + Σ yᵢ·Aᵢ of an affine
// family of symmetric matrices is positive semidefinite, preferably with room
// to spare. It proves nothing: the caller rounds y to rationals and proves
// the result exactly (exact_ldl and re-expansion). Every numerical failure is
// an absent proposal, never an error.
//
// The method is projection-based: alternating projections between the
// family and the cone of matrices whose eigenvalues are at least a floor,
// under a continuation of decreasing floors; Douglas–Rachford splitting
// between the same two sets to polish the best proposals; a cyclic Jacobi
// method for the symmetric eigenproblems. All arithmetic is IEEE double.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "real/exact_linear.hpp"

namespace veltrane {

// A square n × n matrix of doubles, row-major. Every matrix handled here is
// symmetric by construction; nothing checks it.
struct DenseMatrix {
  std::size_t n = 0;
  std::vector<double> data;

  static DenseMatrix zero(std::size_t n) { return DenseMatrix{n, std::vector<double>(n * n, 0.0)}; }
  double& operator()(std::size_t r, std::size_t c) { return data[r * n + c]; }
  double operator()(std::size_t r, std::size_t c) const { return data[r * n + c]; }
};

// The doubles of a square rational matrix, each by GMP's rational-to-double
// conversion (truncation toward zero).
DenseMatrix dense_matrix_from_rationals(const RatMatrix& m);

// The family X(y) = C0 + Σ yᵢ·Aᵢ with its Gram matrix Gᵢⱼ = ⟨Aᵢ, Aⱼ⟩
// (Frobenius) and that matrix's Cholesky factor, computed once: every
// projection onto the family solves with it.
struct NumericGramFamily {
  DenseMatrix base;
  std::vector<DenseMatrix> directions;
  std::vector<double> gram;      // k × k, row-major
  std::vector<double> cholesky;  // k × k lower factor L with G = L·Lᵀ
  // L is the identity (orthonormal directions of disjoint supports): each
  // row of both solves is then (g − 0)/1 = g, and the solves change nothing.
  bool unit_factor = false;
  // The directions entry-major (entry e of direction i at e·k + i) when all
  // are n × n like the base: the k inner products of a projection then run
  // side by side, each still summed in entry order.
  std::vector<double> directions_by_entry;
  // The non-zero entries of each direction (direction i at
  // support_start[i] … support_start[i + 1] − 1, ascending entry index),
  // when all are n × n and no base entry is −0. A zero entry adds only ±0 to
  // a sum that is never −0, so for finite parameters (or a finite X − C0)
  // the sums over these entries alone, in the same order, are bit for bit
  // the full sums.
  std::vector<std::size_t> support_start;
  std::vector<std::size_t> support_entry;
  std::vector<double> support_value;
  // False when a Cholesky pivot was ≤ 1e-12 (numerically dependent
  // directions): every projection onto the family is then absent.
  bool factored = true;
};

NumericGramFamily numeric_gram_family(DenseMatrix base, std::vector<DenseMatrix> directions);
// C0 + Σ yᵢ·Aᵢ over the common length of y and the directions; a zero
// parameter skips its matrix.
DenseMatrix family_matrix(const NumericGramFamily& family, const std::vector<double>& y);
// The least-squares parameters of X: G·y = (⟨Aᵢ, X − C0⟩)ᵢ.
std::optional<std::vector<double>> project_onto_family(const NumericGramFamily& family, const DenseMatrix& x);
// Σ max(λᵢ, f)·vᵢ·vᵢᵀ over the Jacobi eigenpairs of X (a NaN eigenvalue
// counts as f).
DenseMatrix project_onto_psd_cone(const DenseMatrix& x, double floor);

// The blocks of a matrix whose entries outside them are all exactly zero
// (after a permutation it is block diagonal): the Jacobi method then never
// touches those entries except to keep them zero, and runs on each block
// held packed, as a small dense matrix of its own. Kept with the pattern
// of zeros it was found for, so that the next matrix with the same pattern
// reuses it.
struct JacobiBlocks {
  // One visit of a sweep: the pair (p, q), p < q, of the block packed at
  // `at` with `size` rows, in the block's own indices.
  struct Visit {
    std::uint32_t at;
    std::uint32_t size;
    std::uint32_t p;
    std::uint32_t q;
  };
  std::vector<std::uint64_t> pattern;  // bit r·n + c: whether entry (r, c) is non-zero
  std::size_t n = 0;
  bool blocked = false;                // the pattern has more than one block
  std::vector<std::uint32_t> members;  // the indices block by block, ascending within each
  std::vector<std::uint32_t> member_start;
  std::vector<std::uint32_t> packed_at;  // where each block's matrix starts in the packed storage
  // Each block's visits in the order of the whole method, the blocks'
  // sequences interleaved (rotations of different blocks commute exactly).
  std::vector<Visit> schedule;
  // The packed positions of the entries above the diagonal within the
  // blocks, in the row order of the whole matrix.
  std::vector<std::uint32_t> upper;
  std::vector<std::uint32_t> diagonal;  // the packed position of each index's diagonal entry
  std::vector<std::uint64_t> bits;      // the pattern being read
  std::vector<double> a;                // the blocks' matrices, packed
  std::vector<double> vt;               // their Vᵀ, packed the same way
};

// The working storage of project_onto_psd_cone_into, reused across calls.
struct PsdScratch {
  std::vector<double> a;
  std::vector<double> vt;
  JacobiBlocks blocks;
};
// project_onto_psd_cone into r (resized to x's size), every operation as
// there, with the Jacobi buffers of `scratch`.
void project_onto_psd_cone_into(const DenseMatrix& x, double floor, DenseMatrix& r, PsdScratch& scratch);
// Up to kPsdMaxLanes such projections at once (x[l] into r[l] with
// scratch[l]), each with exactly its own operations: their Jacobi methods
// run interleaved.
inline constexpr std::size_t kPsdMaxLanes = 4;
void project_onto_psd_cone_lanes(const DenseMatrix* const* x, double floor, DenseMatrix* const* r,
                                 PsdScratch* const* scratch, std::size_t count);
// Two of them.
void project_onto_psd_cone_pair(const DenseMatrix& x0, const DenseMatrix& x1, double floor, DenseMatrix& r0,
                                DenseMatrix& r1, PsdScratch& s0, PsdScratch& s1);

// Eigenvalue i belongs to eigenvector i, in the Jacobi method's diagonal
// order (not sorted).
struct EigenDecomposition {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
};
// The cyclic Jacobi method: at most 60 sweeps, stopping when the squared
// upper triangle is ≤ 1e-24, skipping pairs whose entry is below 1e-18.
EigenDecomposition jacobi_eigen(const DenseMatrix& a, std::size_t n);
// The smallest eigenvalue, NaN ignored; +∞ for an empty matrix.
double min_eigenvalue(const DenseMatrix& a, std::size_t n);
// The eigenvectors of the m eigenvalues of smallest absolute value (stable
// for ties; fewer when n < m).
std::vector<std::vector<double>> near_kernel_vectors(const DenseMatrix& a, std::size_t n, std::size_t m);

// At most `iterations` rounds of PSD projection (floor f) and projection
// back onto the family from y0, stopping when no parameter moves by 1e-13 or
// more. Absent when a projection fails or the result is not finite.
std::optional<std::vector<double>> sdp_alternating_projections(const NumericGramFamily& family,
                                                               const std::vector<double>& y0, std::size_t iterations,
                                                               double floor);
// Douglas–Rachford splitting from X(y0) with relaxation λ, stopping when no
// entry moves by 1e-13 or more; the parameters of the final iterate. The
// budget is checked every 100 iterations: a stop is recorded in the
// positivity budget slot (sos_budget.hpp) and ends the iteration early with
// the parameters reached so far.
std::optional<std::vector<double>> sdp_douglas_rachford(const NumericGramFamily& family, const std::vector<double>& y0,
                                                        std::size_t iterations, double floor, double relaxation);
// Two such runs, from y0 and from y1, side by side, with the results and the
// sequence of budget checks of: the run from y0, then `second_allowed()`
// (a check of the caller's), then, only when it gives true, the run from y1.
// The steps of the two interleave so that the processor overlaps them; the
// second's checks wait until the first has ended, and a spent budget stops
// both.
struct SdpPolishPair {
  std::optional<std::vector<double>> first;
  bool second_ran = false;
  std::optional<std::vector<double>> second;
};
SdpPolishPair sdp_douglas_rachford_pair(const NumericGramFamily& family, const std::vector<double>& y0,
                                        const std::vector<double>& y1, std::size_t iterations, double floor,
                                        double relaxation, const std::function<bool()>& second_allowed);
// Alternating projections (150 rounds each) under the floors 1, 0.3, 0.1,
// …, 1e-5, 0, each floor starting from the last vector found. The budget is
// checked before each floor; a stop is recorded in the slot and returns the
// vector reached so far. Never absent.
std::vector<double> sdp_floor_continuation(const NumericGramFamily& family, const std::vector<double>& y0);
// (min eigenvalue of X(y), y) for y = the continuation of each start, in
// start order. Starts run in groups of up to kPsdMaxLanes side by side (as
// even as possible: nine as three groups of three); each result, and the
// sequence of budget checks, is that of the runs one after the other.
std::vector<std::pair<double, std::vector<double>>> sdp_multi_start(const NumericGramFamily& family,
                                                                    const std::vector<std::vector<double>>& starts);

}  // namespace veltrane
