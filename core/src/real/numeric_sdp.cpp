// The affine Gram family in doubles, the two projections and the drivers
// built on them: alternating projections, Douglas–Rachford splitting, the
// floor continuation and the multi-start.
//
// The Gram matrix of the directions is factored once, when the family is
// built: the factor is the same on every call, and the projection onto the
// family runs once per step of every driver.
#include <algorithm>
#include <array>
#include <cmath>

#include "real/numeric_sdp.hpp"
#include "real/sdp_lanes.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {
namespace {

constexpr double kSdpCholeskyFloor = 1e-12;
constexpr double kSdpStepTolerance = 1e-13;
constexpr std::size_t kSdpFloorIterations = 150;
constexpr std::size_t kSdpBudgetInterval = 100;
constexpr std::array<double, 12> kSdpFloors{1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 1e-3, 0.0003, 1e-4, 3e-5, 1e-5, 0.0};

// ⟨P, Q⟩ = Σ_r Σ_c P[r][c]·Q[r][c], row by row over the common size.
double sdp_frobenius(const DenseMatrix& p, const DenseMatrix& q) {
  const std::size_t n = std::min(p.n, q.n);
  double sum = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    const double* a = p.data.data() + r * p.n;
    const double* b = q.data.data() + r * q.n;
    for (std::size_t c = 0; c < n; ++c) sum += a[c] * b[c];
  }
  return sum;
}

bool sdp_all_finite(const std::vector<double>& y) {
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

// family_matrix into x (y's first `count` entries), with no allocation
// once x has its size.
void sdp_family_matrix_into(const NumericGramFamily& family, const std::vector<double>& y, DenseMatrix& x) {
  x.n = family.base.n;
  x.data.assign(family.base.data.begin(), family.base.data.end());
  const std::size_t count = std::min(family.directions.size(), y.size());
  const std::size_t size = x.data.size();
  for (std::size_t i = 0; i < count; ++i) {
    const double yi = y[i];
    if (yi == 0.0) continue;
    sdp_lanes::add_scaled(x.data.data(), family.directions[i].data.data(), yi, size);
  }
}

// project_onto_family into g, with `diff` as the storage of X − C0; false
// when the projection is absent.
bool sdp_project_into(const NumericGramFamily& family, const DenseMatrix& x, std::vector<double>& diff,
                      std::vector<double>& g) {
  if (!family.factored) return false;
  const std::size_t k = family.directions.size();
  diff.assign(x.data.begin(), x.data.end());
  const std::size_t size = std::min(diff.size(), family.base.data.size());
  for (std::size_t e = 0; e < size; ++e) diff[e] -= family.base.data[e];
  g.assign(k, 0.0);
  if (!family.directions_by_entry.empty() && x.n == family.base.n && diff.size() == x.n * x.n) {
    const double* a = family.directions_by_entry.data();
    double* gi = g.data();
    for (std::size_t e = 0; e < diff.size(); ++e) sdp_lanes::add_scaled(gi, a + e * k, diff[e], k);
  } else {
    const DenseMatrix y{x.n, diff};
    for (std::size_t i = 0; i < k; ++i) g[i] = sdp_frobenius(family.directions[i], y);
  }
  const double* L = family.cholesky.data();
  for (std::size_t i = 0; i < k; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < i; ++j) sum += L[i * k + j] * g[j];
    g[i] = (g[i] - sum) / L[i * k + i];
  }
  for (std::size_t ii = k; ii-- > 0;) {
    double sum = 0.0;
    for (std::size_t j = ii + 1; j < k; ++j) sum += L[j * k + ii] * g[j];
    g[ii] = (g[ii] - sum) / L[ii * k + ii];
  }
  return true;
}

}  // namespace

DenseMatrix dense_matrix_from_rationals(const RatMatrix& m) {
  DenseMatrix out = DenseMatrix::zero(m.size());
  for (std::size_t r = 0; r < m.size(); ++r) {
    for (std::size_t c = 0; c < m.size() && c < m[r].size(); ++c) out(r, c) = mpq_get_d(m[r][c].get_mpq_t());
  }
  return out;
}

NumericGramFamily numeric_gram_family(DenseMatrix base, std::vector<DenseMatrix> directions) {
  NumericGramFamily f;
  f.base = std::move(base);
  f.directions = std::move(directions);
  const std::size_t k = f.directions.size();
  f.gram.assign(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      const double g = sdp_frobenius(f.directions[i], f.directions[j]);
      f.gram[i * k + j] = g;
      f.gram[j * k + i] = g;
    }
  }
  const std::size_t n = f.base.n;
  if (std::all_of(f.directions.begin(), f.directions.end(),
                  [&](const DenseMatrix& d) { return d.n == n && d.data.size() == n * n; })) {
    f.directions_by_entry.assign(n * n * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t e = 0; e < n * n; ++e) f.directions_by_entry[e * k + i] = f.directions[i].data[e];
    }
  }
  // G = L·Lᵀ row by row: the entries left of the diagonal, then the pivot.
  f.cholesky.assign(k * k, 0.0);
  double* L = f.cholesky.data();
  for (std::size_t i = 0; i < k && f.factored; ++i) {
    for (std::size_t c = 0; c < i; ++c) {
      double sum = 0.0;
      for (std::size_t j = 0; j < c; ++j) sum += L[i * k + j] * L[c * k + j];
      L[i * k + c] = (f.gram[i * k + c] - sum) / L[c * k + c];
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < i; ++j) sum += L[i * k + j] * L[i * k + j];
    const double s = f.gram[i * k + i] - sum;
    if (!(s > kSdpCholeskyFloor)) {
      f.factored = false;
      break;
    }
    L[i * k + i] = std::sqrt(s);
  }
  return f;
}

DenseMatrix family_matrix(const NumericGramFamily& family, const std::vector<double>& y) {
  DenseMatrix x;
  sdp_family_matrix_into(family, y, x);
  return x;
}

std::optional<std::vector<double>> project_onto_family(const NumericGramFamily& family, const DenseMatrix& x) {
  std::vector<double> diff;
  std::vector<double> g;
  if (!sdp_project_into(family, x, diff, g)) return std::nullopt;
  return g;
}

std::optional<std::vector<double>> sdp_alternating_projections(const NumericGramFamily& family,
                                                               const std::vector<double>& y0, std::size_t iterations,
                                                               double floor) {
  std::vector<double> y = y0;
  DenseMatrix x = family_matrix(family, y);
  DenseMatrix z;
  PsdScratch scratch;
  std::vector<double> diff;
  std::vector<double> next;
  for (std::size_t it = 0; it < iterations; ++it) {
    project_onto_psd_cone_into(x, floor, z, scratch);
    if (!sdp_project_into(family, z, diff, next)) return std::nullopt;
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(next.size(), y.size()); ++i) d = std::max(d, std::fabs(next[i] - y[i]));
    sdp_family_matrix_into(family, next, x);
    std::swap(y, next);
    if (d < kSdpStepTolerance) break;
  }
  if (!sdp_all_finite(y)) return std::nullopt;
  return y;
}

std::optional<std::vector<double>> sdp_douglas_rachford(const NumericGramFamily& family, const std::vector<double>& y0,
                                                        std::size_t iterations, double floor, double relaxation) {
  DenseMatrix x = family_matrix(family, y0);
  const std::size_t size = x.data.size();
  DenseMatrix p;
  DenseMatrix r = DenseMatrix::zero(x.n);
  DenseMatrix z;
  PsdScratch scratch;
  std::vector<double> diff;
  std::vector<double> py;
  for (std::size_t it = 0; it < iterations; ++it) {
    if (it % kSdpBudgetInterval == 0 && !sos_budget_ok()) break;
    if (!sdp_project_into(family, x, diff, py)) return std::nullopt;
    sdp_family_matrix_into(family, py, p);
    for (std::size_t e = 0; e < size; ++e) r.data[e] = 2.0 * p.data[e] - x.data[e];
    project_onto_psd_cone_into(r, floor, z, scratch);
    double d = 0.0;
    for (std::size_t e = 0; e < size; ++e) {
      const double next = x.data[e] + relaxation * (z.data[e] - p.data[e]);
      d = std::max(d, std::fabs(next - x.data[e]));
      x.data[e] = next;
    }
    if (d < kSdpStepTolerance) break;
  }
  std::optional<std::vector<double>> y = project_onto_family(family, x);
  if (!y || !sdp_all_finite(*y)) return std::nullopt;
  return y;
}

std::vector<double> sdp_floor_continuation(const NumericGramFamily& family, const std::vector<double>& y0) {
  std::vector<double> y = y0;
  for (double floor : kSdpFloors) {
    if (!sos_budget_ok()) return y;
    std::optional<std::vector<double>> next = sdp_alternating_projections(family, y, kSdpFloorIterations, floor);
    if (next) y = std::move(*next);
  }
  return y;
}

std::vector<std::pair<double, std::vector<double>>> sdp_multi_start(const NumericGramFamily& family,
                                                                    const std::vector<std::vector<double>>& starts) {
  std::vector<std::pair<double, std::vector<double>>> out;
  out.reserve(starts.size());
  for (const std::vector<double>& start : starts) {
    std::vector<double> y = sdp_floor_continuation(family, start);
    const double score = min_eigenvalue(family_matrix(family, y), family.base.n);
    out.emplace_back(score, std::move(y));
  }
  return out;
}

}  // namespace veltrane
