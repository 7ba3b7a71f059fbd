// The cyclic Jacobi eigenvalue method and what is built on it: the smallest
// eigenvalue, the near-kernel eigenvectors and the projection onto the cone
// of matrices whose eigenvalues are at least a floor.
//
// Each rotation is applied to the columns of the working matrix, then to its
// rows, then to the columns of V, exactly in that order; V is kept
// transposed (row i is eigenvector i) so that its rotation runs over
// contiguous memory, which changes no operation.
//
// The Gram matrices of a symmetric target are often block diagonal up to a
// permutation, with exact zeros outside the blocks (the parameters that
// would fill them stay exactly zero). A rotation in one block then turns
// those zeros only into c·0 − s·0 = ±0: they stay zero, count +0 in the
// off-diagonal sum and are skipped at every visit, and no rotation ever
// mixes two blocks. The projections and the smallest eigenvalue therefore
// run such a matrix on its blocks, each packed as a small dense matrix with
// its own Vᵀ — the visits of the pairs inside the blocks, in the same order
// within each block, rotations of different blocks (which touch disjoint
// entries) taken in turns — with every value they return bit for bit as the
// whole method's (a zero entry of Vᵀ adds ±0 to a rebuilt entry's sum,
// which starts at +0 and is never −0). They do so only for finite entries
// well inside the range of doubles and a finite floor, where c, s and every
// term are finite and no rotation overflows.
//
// Some angles need fewer operations than the formula spells out, with the
// same rounded values (see jacobi_angle_of); and several independent
// projections may run interleaved, so that the processor overlaps their
// chains of dependent divisions and square roots.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/panic.hpp"
#include "real/numeric_sdp.hpp"
#include "real/sdp_lanes.hpp"

namespace veltrane {
namespace {

constexpr int kJacobiMaxSweeps = 60;
constexpr double kJacobiOffTolerance = 1e-24;
constexpr double kJacobiSkipTolerance = 1e-18;

void jacobi_check_size(const DenseMatrix& a, std::size_t n) {
  if (a.n < n || a.data.size() < n * n) panic("jacobi_eigen: matrix smaller than its size");
}

// The correctly rounded square root, as the library's, without its call
// and error-number path (the arguments here are never negative).
inline double jacobi_sqrt(double x) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x))); }

// The rotation (c, s) applied to the pair of strided sequences x, z.
inline void jacobi_rotate(double* x, double* z, std::size_t count, std::size_t stride, double c, double s) {
  for (std::size_t k = 0; k < count; ++k) {
    const double xv = x[k * stride];
    const double zv = z[k * stride];
    x[k * stride] = c * xv - s * zv;
    z[k * stride] = s * xv + c * zv;
  }
}

// The start of a sweep: whether the squared upper triangle is small enough
// to stop. A rounded sum of non-negative terms is at least each term, so
// one square above the tolerance decides "no" without the sum's chain of
// dependent additions; otherwise the sum decides, formed in its order.
inline bool jacobi_converged(const double* A, std::size_t n) {
  bool large = false;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r + 1; c < n; ++c) large |= A[r * n + c] * A[r * n + c] > kJacobiOffTolerance;
  }
  if (large) return false;
  double off = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r + 1; c < n; ++c) off += A[r * n + c] * A[r * n + c];
  }
  return off <= kJacobiOffTolerance;
}

// The rotation (c, s) that zeroes the entry apq between the diagonal
// entries app and aqq; false when apq is below the skip tolerance and the
// pair is skipped.
__attribute__((always_inline)) inline bool jacobi_angle_of(double app, double aqq, double apq, double& c, double& s) {
  if (std::fabs(apq) < kJacobiSkipTolerance) return false;
  const double theta = (aqq - app) / (2.0 * apq);
  const double u = theta * theta;
  if (u >= 0x1p54 && u <= std::numeric_limits<double>::max()) {
    // θ² + 1 rounds to θ², whose root is |θ| exactly, so t = ±1/(2|θ|);
    // then t² + 1 rounds to 1: c = 1 and s = t, the same values.
    c = 1.0;
    s = std::copysign(1.0, theta) / (std::fabs(theta) + std::fabs(theta));
    return true;
  }
  const double t = std::copysign(1.0, theta) / (std::fabs(theta) + jacobi_sqrt(u + 1.0));
  const double tt = t * t;
  if (tt <= 0x1p-53) {
    // 1 + t² rounds to 1 (a tie goes to the even 1), so c = 1 and s = t.
    c = 1.0;
    s = t;
    return true;
  }
  c = 1.0 / jacobi_sqrt(tt + 1.0);
  s = t * c;
  return true;
}

// The rotation (c, s) that zeroes A[p][q], as above.
__attribute__((always_inline)) inline bool jacobi_angle(const double* A, std::size_t n, std::size_t p, std::size_t q,
                                                        double& c, double& s) {
  return jacobi_angle_of(A[p * n + p], A[q * n + q], A[p * n + q], c, s);
}

// The rotation applied to the columns of A, then its rows, then the rows of
// Vᵀ.
inline void jacobi_apply(double* A, double* VT, std::size_t n, std::size_t p, std::size_t q, double c, double s) {
  jacobi_rotate(A + p, A + q, n, n, c, s);
  sdp_lanes::rotate(A + p * n, A + q * n, n, c, s);
  sdp_lanes::rotate(VT + p * n, VT + q * n, n, c, s);
}

// The visit of the pair (p, q) in a sweep.
inline void jacobi_visit(double* A, double* VT, std::size_t n, std::size_t p, std::size_t q) {
  double c = 0.0;
  double s = 0.0;
  if (jacobi_angle(A, n, p, q, c, s)) jacobi_apply(A, VT, n, p, q, c, s);
}

void jacobi_identity(std::vector<double>& vt, std::size_t n) {
  vt.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) vt[i * n + i] = 1.0;
}

// Diagonalises `a` (n × n, row-major) in place; `vt` receives Vᵀ.
void jacobi_in_place(std::vector<double>& a, std::vector<double>& vt, std::size_t n) {
  jacobi_identity(vt, n);
  double* A = a.data();
  double* VT = vt.data();
  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    if (jacobi_converged(A, n)) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) jacobi_visit(A, VT, n, p, q);
    }
  }
}

// Two independent diagonalisations side by side, each exactly as
// jacobi_in_place does it: the same sweeps, visits and stops per matrix,
// only interleaved pair by pair, so that the processor overlaps the two
// chains of dependent divisions and square roots.
void jacobi_in_place_pair(std::vector<double>& a0, std::vector<double>& vt0, std::vector<double>& a1,
                          std::vector<double>& vt1, std::size_t n) {
  jacobi_identity(vt0, n);
  jacobi_identity(vt1, n);
  double* A0 = a0.data();
  double* V0 = vt0.data();
  double* A1 = a1.data();
  double* V1 = vt1.data();
  bool done0 = false;
  bool done1 = false;
  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    done0 = done0 || jacobi_converged(A0, n);
    done1 = done1 || jacobi_converged(A1, n);
    if (done0 && done1) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        // Both angles first: their divisions and roots then overlap.
        double c0 = 0.0, s0 = 0.0, c1 = 0.0, s1 = 0.0;
        const bool turn0 = !done0 && jacobi_angle(A0, n, p, q, c0, s0);
        const bool turn1 = !done1 && jacobi_angle(A1, n, p, q, c1, s1);
        if (turn0) jacobi_apply(A0, V0, n, p, q, c0, s0);
        if (turn1) jacobi_apply(A1, V1, n, p, q, c1, s1);
      }
    }
  }
}

// Entries at most this large in magnitude keep every rotation finite.
constexpr double kJacobiBlockRange = 1e150;

// Whether the n × n matrix A splits into blocks (more than one), with
// `blocks` describing them; their structure is recomputed only when the
// pattern of zeros differs from the last one's.
bool jacobi_find_blocks(const double* A, std::size_t n, JacobiBlocks& blocks) {
  if (n < 2) return false;
  const std::size_t words = (n * n + 63) / 64;
  std::vector<std::uint64_t>& bits = blocks.bits;
  bits.resize(words);
  // Two entries at a time: their non-zero bits and whether both are in
  // range (a NaN is non-zero and out of range).
  const __m128d zero = _mm_setzero_pd();
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d range = _mm_set1_pd(kJacobiBlockRange);
  int in_range = 3;
  for (std::size_t w = 0; w < words; ++w) {
    // Each word's bits gathered in a register, stored once.
    const std::size_t end = std::min(n * n, 64 * (w + 1));
    std::uint64_t word = 0;
    std::size_t e = 64 * w;
    for (; e + 2 <= end; e += 2) {
      const __m128d v = _mm_loadu_pd(A + e);
      const auto nonzero = static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmpneq_pd(v, zero)));
      in_range &= _mm_movemask_pd(_mm_cmple_pd(_mm_and_pd(v, magnitude), range));
      word |= nonzero << (e % 64);  // e is even: both bits in this word
    }
    for (; e < end; ++e) {
      in_range &= std::fabs(A[e]) <= kJacobiBlockRange ? 3 : 0;
      word |= static_cast<std::uint64_t>(A[e] != 0.0) << (e % 64);
    }
    bits[w] = word;
  }
  if (in_range != 3) return false;
  if (blocks.n == n && bits == blocks.pattern) return blocks.blocked;
  blocks.n = n;
  blocks.pattern = bits;
  auto nonzero = [&](std::size_t r, std::size_t c) { return (bits[(r * n + c) / 64] >> ((r * n + c) % 64) & 1) != 0; };
  // Components of the graph of non-zero off-diagonal entries (either
  // triangle), by union–find.
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r + 1; c < n; ++c) {
      if (!nonzero(r, c) && !nonzero(c, r)) continue;
      const std::size_t x = root(r);
      const std::size_t y = root(c);
      if (x != y) parent[std::max(x, y)] = std::min(x, y);
    }
  }
  // Blocks numbered by their smallest index; members ascending.
  std::vector<std::size_t> block(n, n);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = root(i);
    if (block[r] == n) block[r] = count++;
    block[i] = block[r];
  }
  blocks.blocked = count > 1;
  if (!blocks.blocked) return false;
  blocks.member_start.assign(count + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++blocks.member_start[block[i] + 1];
  for (std::size_t b = 0; b < count; ++b) blocks.member_start[b + 1] += blocks.member_start[b];
  blocks.members.resize(n);
  std::vector<std::size_t> local(n);
  std::vector<std::uint32_t> fill(blocks.member_start.begin(), blocks.member_start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    local[i] = fill[block[i]] - blocks.member_start[block[i]];
    blocks.members[fill[block[i]]++] = static_cast<std::uint32_t>(i);
  }
  blocks.packed_at.assign(count + 1, 0);
  for (std::size_t b = 0; b < count; ++b) {
    const std::uint32_t size = blocks.member_start[b + 1] - blocks.member_start[b];
    blocks.packed_at[b + 1] = blocks.packed_at[b] + size * size;
  }
  auto size_of = [&](std::size_t b) { return blocks.member_start[b + 1] - blocks.member_start[b]; };
  auto packed = [&](std::size_t r, std::size_t c) {
    return static_cast<std::uint32_t>(blocks.packed_at[block[r]] + local[r] * size_of(block[r]) + local[c]);
  };
  blocks.diagonal.resize(n);
  for (std::size_t i = 0; i < n; ++i) blocks.diagonal[i] = packed(i, i);
  // Each block's pairs in row order; the blocks' sequences taken in turns.
  std::vector<std::vector<JacobiBlocks::Visit>> own(count);
  blocks.upper.clear();
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      if (block[p] != block[q]) continue;
      const std::size_t b = block[p];
      own[b].push_back({blocks.packed_at[b], size_of(b), static_cast<std::uint32_t>(local[p]),
                        static_cast<std::uint32_t>(local[q])});
      blocks.upper.push_back(packed(p, q));
    }
  }
  blocks.schedule.clear();
  for (std::size_t turn = 0; blocks.schedule.size() < blocks.upper.size(); ++turn) {
    for (const auto& visits : own) {
      if (turn < visits.size()) blocks.schedule.push_back(visits[turn]);
    }
  }
  blocks.a.resize(blocks.packed_at[count]);
  blocks.vt.resize(blocks.packed_at[count]);
  return true;
}

// Loads A's blocks into the packed storage, and Vᵀ = I there.
void jacobi_pack(const double* A, std::size_t n, JacobiBlocks& blocks) {
  for (std::size_t b = 0; b + 1 < blocks.member_start.size(); ++b) {
    const std::uint32_t* mem = blocks.members.data() + blocks.member_start[b];
    const std::size_t size = blocks.member_start[b + 1] - blocks.member_start[b];
    double* out = blocks.a.data() + blocks.packed_at[b];
    double* v = blocks.vt.data() + blocks.packed_at[b];
    for (std::size_t r = 0; r < size; ++r) {
      for (std::size_t c = 0; c < size; ++c) {
        out[r * size + c] = A[mem[r] * n + mem[c]];
        v[r * size + c] = r == c ? 1.0 : 0.0;
      }
    }
  }
}

// jacobi_converged over the packed blocks: the entries outside them are
// zero, and a zero square adds nothing to the sum.
inline bool jacobi_packed_converged(const JacobiBlocks& blocks) {
  const double* a = blocks.a.data();
  bool large = false;
  for (const std::uint32_t e : blocks.upper) large |= a[e] * a[e] > kJacobiOffTolerance;
  if (large) return false;
  double off = 0.0;
  for (const std::uint32_t e : blocks.upper) off += a[e] * a[e];
  return off <= kJacobiOffTolerance;
}

// The visit of one pair in the packed storage: the rotation applied to the
// block's columns, then its rows, then the rows of its Vᵀ.
inline void jacobi_packed_visit(JacobiBlocks& blocks, const JacobiBlocks::Visit& v) {
  double* B = blocks.a.data() + v.at;
  const std::size_t m = v.size;
  const std::size_t p = v.p;
  const std::size_t q = v.q;
  double c = 0.0;
  double s = 0.0;
  if (!jacobi_angle_of(B[p * m + p], B[q * m + q], B[p * m + q], c, s)) return;
  jacobi_rotate(B + p, B + q, m, m, c, s);
  jacobi_rotate(B + p * m, B + q * m, m, 1, c, s);
  double* V = blocks.vt.data() + v.at;
  jacobi_rotate(V + p * m, V + q * m, m, 1, c, s);
}

// The sweeps of jacobi_in_place over the packed blocks of `count` (at most
// kPsdMaxLanes) independent matrices, each with exactly its own sweeps,
// visits and stop; they are interleaved visit by visit, so that the
// processor overlaps their chains of divisions and square roots.
void jacobi_packed_sweeps(JacobiBlocks* const* lanes, std::size_t count) {
  std::array<bool, kPsdMaxLanes> done{};
  std::array<std::size_t, kPsdMaxLanes> length{};
  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    bool all = true;
    std::size_t longest = 0;
    for (std::size_t l = 0; l < count; ++l) {
      done[l] = done[l] || jacobi_packed_converged(*lanes[l]);
      all = all && done[l];
      length[l] = done[l] ? 0 : lanes[l]->schedule.size();
      longest = std::max(longest, length[l]);
    }
    if (all) break;
    for (std::size_t i = 0; i < longest; ++i) {
      for (std::size_t l = 0; l < count; ++l) {
        if (i < length[l]) jacobi_packed_visit(*lanes[l], lanes[l]->schedule[i]);
      }
    }
  }
}

std::vector<double> jacobi_copy(const DenseMatrix& m, std::size_t n) {
  jacobi_check_size(m, n);
  std::vector<double> a(n * n);
  for (std::size_t r = 0; r < n; ++r) {
    std::copy_n(m.data.begin() + static_cast<std::ptrdiff_t>(r * m.n), n,
                a.begin() + static_cast<std::ptrdiff_t>(r * n));
  }
  return a;
}

}  // namespace

EigenDecomposition jacobi_eigen(const DenseMatrix& m, std::size_t n) {
  std::vector<double> a = jacobi_copy(m, n);
  std::vector<double> vt;
  jacobi_in_place(a, vt, n);
  EigenDecomposition out;
  out.values.resize(n);
  out.vectors.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.values[i] = a[i * n + i];
    out.vectors[i].assign(vt.begin() + static_cast<std::ptrdiff_t>(i * n),
                          vt.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
  }
  return out;
}

double min_eigenvalue(const DenseMatrix& m, std::size_t n) {
  std::vector<double> a = jacobi_copy(m, n);
  double best = std::numeric_limits<double>::infinity();
  JacobiBlocks blocks;
  if (jacobi_find_blocks(a.data(), n, blocks)) {
    jacobi_pack(a.data(), n, blocks);
    JacobiBlocks* lane = &blocks;
    jacobi_packed_sweeps(&lane, 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (blocks.a[blocks.diagonal[i]] < best) best = blocks.a[blocks.diagonal[i]];
    }
    return best;
  }
  std::vector<double> vt;
  jacobi_in_place(a, vt, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i * n + i] < best) best = a[i * n + i];
  }
  return best;
}

std::vector<std::vector<double>> near_kernel_vectors(const DenseMatrix& m, std::size_t n, std::size_t count) {
  EigenDecomposition e = jacobi_eigen(m, n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return std::fabs(e.values[i]) < std::fabs(e.values[j]); });
  std::vector<std::vector<double>> out;
  for (std::size_t k = 0; k < count && k < n; ++k) out.push_back(e.vectors[order[k]]);
  return out;
}

DenseMatrix project_onto_psd_cone(const DenseMatrix& x, double floor) {
  DenseMatrix r = DenseMatrix::zero(x.n);
  PsdScratch scratch;
  project_onto_psd_cone_into(x, floor, r, scratch);
  return r;
}

namespace {

// Σ max(λᵢ, f)·vᵢ·vᵢᵀ from the diagonalised a and its Vᵀ.
void psd_rebuild(const std::vector<double>& a, const std::vector<double>& vt, std::size_t n, double floor,
                 DenseMatrix& r) {
  r.n = n;
  r.data.assign(n * n, 0.0);
  double* R = r.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    const double lambda = a[i * n + i];
    const double g = lambda > floor ? lambda : floor;
    if (g == 0.0) continue;
    const double* v = vt.data() + i * n;
    for (std::size_t row = 0; row < n; ++row) sdp_lanes::add_scaled(R + row * n, v, g * v[row], n);
  }
}

// psd_rebuild from the packed blocks: within each block the same sums over
// the block's eigenvectors, in ascending order (the other eigenvectors are
// zero there and add ±0 to sums that start at +0); zero outside the blocks.
void psd_rebuild_packed(const JacobiBlocks& blocks, std::size_t n, double floor, DenseMatrix& r) {
  r.n = n;
  r.data.assign(n * n, 0.0);
  double* R = r.data.data();
  for (std::size_t b = 0; b + 1 < blocks.member_start.size(); ++b) {
    const std::uint32_t* mem = blocks.members.data() + blocks.member_start[b];
    const std::size_t size = blocks.member_start[b + 1] - blocks.member_start[b];
    const double* a = blocks.a.data() + blocks.packed_at[b];
    const double* vt = blocks.vt.data() + blocks.packed_at[b];
    for (std::size_t i = 0; i < size; ++i) {
      const double lambda = a[i * size + i];
      const double g = lambda > floor ? lambda : floor;
      if (g == 0.0) continue;
      const double* v = vt + i * size;
      for (std::size_t row = 0; row < size; ++row) {
        const double f = g * v[row];
        double* out = R + mem[row] * n;
        for (std::size_t c = 0; c < size; ++c) out[mem[c]] += v[c] * f;
      }
    }
  }
}

// Whether the projection of the matrix loaded into `scratch.a` can run on
// its packed blocks: a finite floor keeps every term outside them zero.
bool psd_blocked(std::size_t n, double floor, PsdScratch& scratch) {
  return std::isfinite(floor) && jacobi_find_blocks(scratch.a.data(), n, scratch.blocks);
}

void psd_load(const DenseMatrix& x, std::vector<double>& a) {
  jacobi_check_size(x, x.n);
  a.assign(x.data.begin(), x.data.begin() + static_cast<std::ptrdiff_t>(x.n * x.n));
}

}  // namespace

void project_onto_psd_cone_into(const DenseMatrix& x, double floor, DenseMatrix& r, PsdScratch& scratch) {
  psd_load(x, scratch.a);
  if (psd_blocked(x.n, floor, scratch)) {
    jacobi_pack(scratch.a.data(), x.n, scratch.blocks);
    JacobiBlocks* lane = &scratch.blocks;
    jacobi_packed_sweeps(&lane, 1);
    psd_rebuild_packed(scratch.blocks, x.n, floor, r);
    return;
  }
  jacobi_in_place(scratch.a, scratch.vt, x.n);
  psd_rebuild(scratch.a, scratch.vt, x.n, floor, r);
}

void project_onto_psd_cone_lanes(const DenseMatrix* const* x, double floor, DenseMatrix* const* r,
                                 PsdScratch* const* scratch, std::size_t count) {
  if (count > kPsdMaxLanes) panic("project_onto_psd_cone_lanes: too many lanes");
  std::array<JacobiBlocks*, kPsdMaxLanes> packed{};
  std::array<std::size_t, kPsdMaxLanes> full{};
  std::size_t packed_count = 0;
  std::size_t full_count = 0;
  for (std::size_t l = 0; l < count; ++l) {
    psd_load(*x[l], scratch[l]->a);
    if (psd_blocked(x[l]->n, floor, *scratch[l])) {
      jacobi_pack(scratch[l]->a.data(), x[l]->n, scratch[l]->blocks);
      packed[packed_count++] = &scratch[l]->blocks;
    } else {
      full[full_count++] = l;
    }
  }
  if (packed_count > 0) jacobi_packed_sweeps(packed.data(), packed_count);
  std::size_t f = 0;
  for (; f + 2 <= full_count && x[full[f]]->n == x[full[f + 1]]->n; f += 2) {
    PsdScratch& s0 = *scratch[full[f]];
    PsdScratch& s1 = *scratch[full[f + 1]];
    jacobi_in_place_pair(s0.a, s0.vt, s1.a, s1.vt, x[full[f]]->n);
  }
  for (; f < full_count; ++f) jacobi_in_place(scratch[full[f]]->a, scratch[full[f]]->vt, x[full[f]]->n);
  std::size_t next_full = 0;
  for (std::size_t l = 0; l < count; ++l) {
    if (next_full < full_count && full[next_full] == l) {
      psd_rebuild(scratch[l]->a, scratch[l]->vt, x[l]->n, floor, *r[l]);
      ++next_full;
    } else {
      psd_rebuild_packed(scratch[l]->blocks, x[l]->n, floor, *r[l]);
    }
  }
}

void project_onto_psd_cone_pair(const DenseMatrix& x0, const DenseMatrix& x1, double floor, DenseMatrix& r0,
                                DenseMatrix& r1, PsdScratch& s0, PsdScratch& s1) {
  const DenseMatrix* x[2] = {&x0, &x1};
  DenseMatrix* r[2] = {&r0, &r1};
  PsdScratch* s[2] = {&s0, &s1};
  project_onto_psd_cone_lanes(x, floor, r, s, 2);
}

}  // namespace veltrane
