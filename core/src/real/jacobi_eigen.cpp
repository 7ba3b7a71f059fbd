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

// Diagonalises `a` (n × n, row-major) in place; `vt` receives Vᵀ.
void jacobi_in_place(std::vector<double>& a, std::vector<double>& vt, std::size_t n) {
  vt.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) vt[i * n + i] = 1.0;
  double* A = a.data();
  double* VT = vt.data();
  for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    double off = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = r + 1; c < n; ++c) off += A[r * n + c] * A[r * n + c];
    }
    if (off <= kJacobiOffTolerance) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = A[p * n + q];
        if (std::fabs(apq) < kJacobiSkipTolerance) continue;
        const double theta = (A[q * n + q] - A[p * n + p]) / (2.0 * apq);
        const double t = std::copysign(1.0, theta) / (std::fabs(theta) + jacobi_sqrt(theta * theta + 1.0));
        const double c = 1.0 / jacobi_sqrt(t * t + 1.0);
        const double s = t * c;
        jacobi_rotate(A + p, A + q, n, n, c, s);
        sdp_lanes::rotate(A + p * n, A + q * n, n, c, s);
        sdp_lanes::rotate(VT + p * n, VT + q * n, n, c, s);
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

void project_onto_psd_cone_into(const DenseMatrix& x, double floor, DenseMatrix& r, PsdScratch& scratch) {
  const std::size_t n = x.n;
  jacobi_check_size(x, n);
  std::vector<double>& a = scratch.a;
  std::vector<double>& vt = scratch.vt;
  a.assign(x.data.begin(), x.data.begin() + static_cast<std::ptrdiff_t>(n * n));
  jacobi_in_place(a, vt, n);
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

}  // namespace veltrane
