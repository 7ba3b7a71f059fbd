// The cyclic Jacobi eigenvalue method and what is built on it: the smallest
// eigenvalue, the near-kernel eigenvectors and the projection onto the cone
// of matrices whose eigenvalues are at least a floor.
//
// Each rotation is applied to the columns of the working matrix, then to its
// rows, then to the columns of V, exactly in that order; V is kept
// transposed (row i is eigenvector i) so that its rotation runs over
// contiguous memory, which changes no operation.
#include <emmintrin.h>

#include <algorithm>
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
// to stop.
inline bool jacobi_converged(const double* A, std::size_t n) {
  double off = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r + 1; c < n; ++c) off += A[r * n + c] * A[r * n + c];
  }
  return off <= kJacobiOffTolerance;
}

// The rotation (c, s) that zeroes A[p][q]; false when that entry is below
// the skip tolerance and the pair is skipped.
__attribute__((always_inline)) inline bool jacobi_angle(const double* A, std::size_t n, std::size_t p, std::size_t q,
                                                        double& c, double& s) {
  const double apq = A[p * n + q];
  if (std::fabs(apq) < kJacobiSkipTolerance) return false;
  const double theta = (A[q * n + q] - A[p * n + p]) / (2.0 * apq);
  const double t = std::copysign(1.0, theta) / (std::fabs(theta) + jacobi_sqrt(theta * theta + 1.0));
  c = 1.0 / jacobi_sqrt(t * t + 1.0);
  s = t * c;
  return true;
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
  std::vector<double> vt;
  jacobi_in_place(a, vt, n);
  double best = std::numeric_limits<double>::infinity();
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

void psd_load(const DenseMatrix& x, std::vector<double>& a) {
  jacobi_check_size(x, x.n);
  a.assign(x.data.begin(), x.data.begin() + static_cast<std::ptrdiff_t>(x.n * x.n));
}

}  // namespace

void project_onto_psd_cone_into(const DenseMatrix& x, double floor, DenseMatrix& r, PsdScratch& scratch) {
  psd_load(x, scratch.a);
  jacobi_in_place(scratch.a, scratch.vt, x.n);
  psd_rebuild(scratch.a, scratch.vt, x.n, floor, r);
}

void project_onto_psd_cone_pair(const DenseMatrix& x0, const DenseMatrix& x1, double floor, DenseMatrix& r0,
                                DenseMatrix& r1, PsdScratch& s0, PsdScratch& s1) {
  if (x0.n != x1.n) {
    project_onto_psd_cone_into(x0, floor, r0, s0);
    project_onto_psd_cone_into(x1, floor, r1, s1);
    return;
  }
  psd_load(x0, s0.a);
  psd_load(x1, s1.a);
  jacobi_in_place_pair(s0.a, s0.vt, s1.a, s1.vt, x0.n);
  psd_rebuild(s0.a, s0.vt, x0.n, floor, r0);
  psd_rebuild(s1.a, s1.vt, x1.n, floor, r1);
}

}  // namespace veltrane
