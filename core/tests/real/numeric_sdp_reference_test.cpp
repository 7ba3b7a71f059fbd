// The numeric SDP engine against a plain transcription of its algorithms:
// the Jacobi method with every pair visited and every angle from the full
// formula, the projections summed over every entry, the Cholesky factor
// recomputed on each call. The engine takes shortcuts (blocks of exact
// zeros run on their own, angles whose rounding is known in advance, the
// solves of a diagonal factor, two-lane loops, several projections
// interleaved); every value it returns must be bit for bit the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "real/numeric_sdp.hpp"

namespace veltrane {
namespace {

constexpr double kSdpNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSdpInf = std::numeric_limits<double>::infinity();

// The same bits, or both NaN (a NaN's payload is not part of the result).
bool same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

bool same(const std::optional<std::vector<double>>& a, const std::optional<std::vector<double>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

// The cyclic Jacobi method as written: A and V (eigenvector i is column i)
// rotated in full for every pair above the skip tolerance.
struct RefEigen {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
};

RefEigen ref_jacobi(const DenseMatrix& m) {
  const std::size_t n = m.n;
  std::vector<double> A(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(n * n));
  std::vector<double> V(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) V[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = r + 1; c < n; ++c) off += A[r * n + c] * A[r * n + c];
    }
    if (off <= 1e-24) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const double a = A[p * n + q];
        if (std::fabs(a) < 1e-18) continue;
        const double theta = (A[q * n + q] - A[p * n + p]) / (2.0 * a);
        const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t r = 0; r < n; ++r) {
          const double x = A[r * n + p];
          const double z = A[r * n + q];
          A[r * n + p] = c * x - s * z;
          A[r * n + q] = s * x + c * z;
        }
        for (std::size_t r = 0; r < n; ++r) {
          const double x = A[p * n + r];
          const double z = A[q * n + r];
          A[p * n + r] = c * x - s * z;
          A[q * n + r] = s * x + c * z;
        }
        for (std::size_t r = 0; r < n; ++r) {
          const double x = V[r * n + p];
          const double z = V[r * n + q];
          V[r * n + p] = c * x - s * z;
          V[r * n + q] = s * x + c * z;
        }
      }
    }
  }
  RefEigen out;
  for (std::size_t i = 0; i < n; ++i) {
    out.values.push_back(A[i * n + i]);
    std::vector<double> v(n);
    for (std::size_t r = 0; r < n; ++r) v[r] = V[r * n + i];
    out.vectors.push_back(v);
  }
  return out;
}

DenseMatrix ref_project_psd(const DenseMatrix& x, double floor) {
  const RefEigen e = ref_jacobi(x);
  DenseMatrix r = DenseMatrix::zero(x.n);
  for (std::size_t i = 0; i < x.n; ++i) {
    const double g = e.values[i] > floor ? e.values[i] : floor;
    if (g == 0.0) continue;
    for (std::size_t row = 0; row < x.n; ++row) {
      for (std::size_t col = 0; col < x.n; ++col) r(row, col) += g * e.vectors[i][row] * e.vectors[i][col];
    }
  }
  return r;
}

double ref_min_eigenvalue(const DenseMatrix& x) {
  double best = kSdpInf;
  for (double v : ref_jacobi(x).values) {
    if (v < best) best = v;
  }
  return best;
}

struct RefFamily {
  DenseMatrix base;
  std::vector<DenseMatrix> directions;
};

DenseMatrix ref_family_matrix(const RefFamily& f, const std::vector<double>& y) {
  DenseMatrix x = f.base;
  for (std::size_t i = 0; i < f.directions.size() && i < y.size(); ++i) {
    if (y[i] == 0.0) continue;
    for (std::size_t e = 0; e < x.data.size(); ++e) x.data[e] += y[i] * f.directions[i].data[e];
  }
  return x;
}

std::optional<std::vector<double>> ref_project_family(const RefFamily& f, const DenseMatrix& x) {
  const std::size_t k = f.directions.size();
  std::vector<double> y(x.data.size());
  for (std::size_t e = 0; e < y.size(); ++e) y[e] = x.data[e] - f.base.data[e];
  std::vector<double> b(k, 0.0);
  for (std::size_t i = 0; i < k; ++i) {
    double sum = 0.0;
    for (std::size_t e = 0; e < y.size(); ++e) sum += f.directions[i].data[e] * y[e];
    b[i] = sum;
  }
  std::vector<double> G(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (std::size_t e = 0; e < y.size(); ++e) sum += f.directions[i].data[e] * f.directions[j].data[e];
      G[i * k + j] = G[j * k + i] = sum;
    }
  }
  std::vector<double> L(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t c = 0; c < i; ++c) {
      double sum = 0.0;
      for (std::size_t j = 0; j < c; ++j) sum += L[i * k + j] * L[c * k + j];
      L[i * k + c] = (G[i * k + c] - sum) / L[c * k + c];
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < i; ++j) sum += L[i * k + j] * L[i * k + j];
    const double s = G[i * k + i] - sum;
    if (!(s > 1e-12)) return std::nullopt;
    L[i * k + i] = std::sqrt(s);
  }
  for (std::size_t i = 0; i < k; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < i; ++j) sum += L[i * k + j] * b[j];
    b[i] = (b[i] - sum) / L[i * k + i];
  }
  for (std::size_t i = k; i-- > 0;) {
    double sum = 0.0;
    for (std::size_t j = i + 1; j < k; ++j) sum += L[j * k + i] * b[j];
    b[i] = (b[i] - sum) / L[i * k + i];
  }
  return b;
}

bool ref_finite(const std::vector<double>& y) {
  for (double v : y) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

std::optional<std::vector<double>> ref_alternating(const RefFamily& f, std::vector<double> y, std::size_t iterations,
                                                   double floor) {
  DenseMatrix x = ref_family_matrix(f, y);
  for (std::size_t it = 0; it < iterations; ++it) {
    const std::optional<std::vector<double>> next = ref_project_family(f, ref_project_psd(x, floor));
    if (!next) return std::nullopt;
    double d = 0.0;
    for (std::size_t i = 0; i < next->size(); ++i) d = std::max(d, std::fabs((*next)[i] - y[i]));
    x = ref_family_matrix(f, *next);
    y = *next;
    if (d < 1e-13) break;
  }
  if (!ref_finite(y)) return std::nullopt;
  return y;
}

std::optional<std::vector<double>> ref_douglas_rachford(const RefFamily& f, const std::vector<double>& y0,
                                                        std::size_t iterations, double floor) {
  DenseMatrix x = ref_family_matrix(f, y0);
  for (std::size_t it = 0; it < iterations; ++it) {
    const std::optional<std::vector<double>> py = ref_project_family(f, x);
    if (!py) return std::nullopt;
    const DenseMatrix p = ref_family_matrix(f, *py);
    DenseMatrix r = p;
    for (std::size_t e = 0; e < r.data.size(); ++e) r.data[e] = 2.0 * p.data[e] - x.data[e];
    const DenseMatrix z = ref_project_psd(r, floor);
    double d = 0.0;
    for (std::size_t e = 0; e < x.data.size(); ++e) {
      const double next = x.data[e] + 1.0 * (z.data[e] - p.data[e]);
      d = std::max(d, std::fabs(next - x.data[e]));
      x.data[e] = next;
    }
    if (d < 1e-13) break;
  }
  std::optional<std::vector<double>> y = ref_project_family(f, x);
  if (!y || !ref_finite(*y)) return std::nullopt;
  return y;
}

DenseMatrix symmetric(std::size_t n, std::mt19937_64& rng, double scale) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseMatrix m = DenseMatrix::zero(n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r; c < n; ++c) m(r, c) = m(c, r) = scale * u(rng);
  }
  return m;
}

// Zero every entry joining two different blocks (block[i] per index);
// `negative` writes those zeros as −0.
DenseMatrix keep_blocks(DenseMatrix m, const std::vector<int>& block, bool negative = false) {
  for (std::size_t r = 0; r < m.n; ++r) {
    for (std::size_t c = 0; c < m.n; ++c) {
      if (block[r] != block[c]) m(r, c) = negative ? -0.0 : 0.0;
    }
  }
  return m;
}

// Matrices for the Jacobi shortcuts: blocks of exact zeros in several
// arrangements, off-diagonal entries so small against their diagonal gap
// that θ² ≥ 2⁵⁴ or t² ≤ 2⁻⁵³, entries past the block range, infinities and
// NaNs, signed zeros, a 1 × 1 and a diagonal matrix.
std::vector<DenseMatrix> jacobi_table() {
  std::mt19937_64 rng(65);
  std::vector<DenseMatrix> out;
  const std::vector<std::vector<int>> arrangements{
      {0, 1, 2, 1, 0, 2, 3, 2}, {0, 1, 0, 1, 0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 2, 3, 4}, {2, 2, 0, 1, 0, 1}};
  for (const auto& block : arrangements) {
    for (double scale : {1.0, 1e-3, 1e6}) {
      out.push_back(keep_blocks(symmetric(block.size(), rng, scale), block));
    }
    out.push_back(keep_blocks(symmetric(block.size(), rng, 1.0), block, true));
  }
  // An off-diagonal entry tiny against its diagonal gap, inside blocks.
  DenseMatrix tiny = keep_blocks(symmetric(8, rng, 1.0), arrangements[0]);
  tiny(0, 4) = tiny(4, 0) = 1e-12;
  tiny(0, 0) = 1.0;
  tiny(4, 4) = 2.0;
  tiny(1, 3) = tiny(3, 1) = 5e-9;  // θ = 1e8: u < 2⁵⁴ but t² ≤ 2⁻⁵³
  tiny(1, 1) = 0.0;
  tiny(3, 3) = 1.0;
  out.push_back(tiny);
  DenseMatrix whole = tiny;
  whole(0, 1) = whole(1, 0) = 1e-12;  // one block
  out.push_back(whole);
  out.push_back(symmetric(8, rng, 1.0));
  out.push_back(symmetric(3, rng, 1.0));
  DenseMatrix big = keep_blocks(symmetric(6, rng, 1.0), arrangements[4]);
  big(0, 0) = 1e200;
  out.push_back(big);
  DenseMatrix inf = keep_blocks(symmetric(6, rng, 1.0), arrangements[4]);
  inf(2, 2) = kSdpInf;
  out.push_back(inf);
  DenseMatrix nan = keep_blocks(symmetric(6, rng, 1.0), arrangements[4]);
  nan(3, 5) = nan(5, 3) = kSdpNaN;
  out.push_back(nan);
  DenseMatrix zeros = keep_blocks(symmetric(4, rng, 1.0), arrangements[2]);
  zeros(0, 0) = -0.0;
  zeros(2, 2) = 0.0;
  zeros(3, 3) = 0.0;
  out.push_back(zeros);
  out.push_back(DenseMatrix{1, {3.5}});
  DenseMatrix diagonal = DenseMatrix::zero(5);
  for (std::size_t i = 0; i < 5; ++i) diagonal(i, i) = 1.0 - static_cast<double>(i);
  out.push_back(diagonal);
  return out;
}

TEST(NumericSdpReference, ProjectionsAndSmallestEigenvalues) {
  const std::vector<DenseMatrix> table = jacobi_table();
  const double floors[] = {0.0, 0.25, -1.0, 1e300, kSdpInf, -kSdpInf, kSdpNaN};
  for (std::size_t t = 0; t < table.size(); ++t) {
    const DenseMatrix& m = table[t];
    EXPECT_TRUE(same(min_eigenvalue(m, m.n), ref_min_eigenvalue(m))) << "matrix " << t;
    const RefEigen want = ref_jacobi(m);
    const EigenDecomposition got = jacobi_eigen(m, m.n);
    EXPECT_TRUE(same(got.values, want.values)) << "matrix " << t;
    for (std::size_t i = 0; i < m.n; ++i) EXPECT_TRUE(same(got.vectors[i], want.vectors[i])) << "matrix " << t;
    for (double floor : floors) {
      EXPECT_TRUE(same(project_onto_psd_cone(m, floor).data, ref_project_psd(m, floor).data))
          << "matrix " << t << " floor " << floor;
    }
  }
}

// The same projections several at once, with scratch storage reused from
// call to call while the patterns of zeros change and repeat.
TEST(NumericSdpReference, InterleavedProjectionsWithReusedScratch) {
  const std::vector<DenseMatrix> table = jacobi_table();
  std::vector<PsdScratch> scratch(kPsdMaxLanes);
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t count = 1 + static_cast<std::size_t>(round % kPsdMaxLanes);
    const double floor = round % 3 == 0 ? 0.0 : 0.125 * (round % 5);
    std::vector<const DenseMatrix*> x(count);
    std::vector<DenseMatrix> r(count);
    std::vector<DenseMatrix*> rp(count);
    std::vector<PsdScratch*> sp(count);
    for (std::size_t l = 0; l < count; ++l) {
      // Mostly the same few matrices per lane, so that a lane's cached
      // pattern is often reused and sometimes replaced.
      const std::size_t pick =
          rng() % 4 == 0 ? rng() % table.size() : (l * 5 + static_cast<std::size_t>(round / 7)) % 6;
      x[l] = &table[pick];
      rp[l] = &r[l];
      sp[l] = &scratch[l];
    }
    project_onto_psd_cone_lanes(x.data(), floor, rp.data(), sp.data(), count);
    for (std::size_t l = 0; l < count; ++l) {
      EXPECT_TRUE(same(r[l].data, ref_project_psd(*x[l], floor).data)) << "round " << round << " lane " << l;
    }
  }
}

DenseMatrix entries(std::size_t n, std::vector<std::pair<std::size_t, std::size_t>> at, double v) {
  DenseMatrix m = DenseMatrix::zero(n);
  for (const auto& [r, c] : at) m(r, c) = m(c, r) = v;
  return m;
}

// Three families: directions of disjoint supports and unit norm (an
// identity factor, and Gram matrices that split into blocks), the same with
// one more direction of a norm just above 1 (a diagonal factor), and
// overlapping directions (a full factor); projections, alternating projections, Douglas–Rachford
// runs and the multi-start, each against the plain transcription.
TEST(NumericSdpReference, FamiliesAndDrivers) {
  std::vector<RefFamily> families;
  {
    RefFamily f;
    f.base = DenseMatrix::zero(6);
    for (std::size_t i = 0; i < 6; ++i) f.base(i, i) = 1.0 + 0.25 * static_cast<double>(i);
    f.base(0, 3) = f.base(3, 0) = -1.5;
    f.base(1, 4) = f.base(4, 1) = 0.75;
    f.directions = {entries(6, {{0, 3}, {1, 4}}, 0.5), entries(6, {{2, 5}, {2, 4}}, 0.5), entries(6, {{0, 0}}, 1.0),
                    entries(6, {{2, 2}, {5, 5}, {1, 1}, {4, 4}}, 0.5), entries(6, {{0, 2}, {3, 5}}, 0.5)};
    families.push_back(f);
    // A direction of norm 1 + 1e-12: a diagonal factor that is not the
    // identity.
    f.directions.push_back(entries(6, {{1, 3}, {3, 4}}, 0.5 * (1 + 1e-12)));
    families.push_back(f);
  }
  {
    RefFamily f;
    f.base = DenseMatrix::zero(4);
    for (std::size_t i = 0; i < 4; ++i) f.base(i, i) = 0.5 - 0.5 * static_cast<double>(i);
    f.directions = {entries(4, {{0, 1}, {2, 3}}, 1.0), entries(4, {{0, 1}, {1, 2}}, 1.0),
                    entries(4, {{3, 3}, {0, 0}}, 1.0)};
    families.push_back(f);
  }
  const std::vector<std::vector<double>> starts{{0, 0, 0, 0, 0, 0},
                                                {0.5, -1, 2, 0, 0.25, 1},
                                                {-3, 0.25, 1, 1, -1, 0},
                                                {1e-3, 0, -0.5, 2, 0, -2},
                                                {kSdpNaN, 0, 0, 0, 0, 0}};
  for (std::size_t fi = 0; fi < families.size(); ++fi) {
    const RefFamily& rf = families[fi];
    const NumericGramFamily f = numeric_gram_family(rf.base, rf.directions);
    std::mt19937_64 rng(fi);
    for (int t = 0; t < 20; ++t) {
      DenseMatrix x = symmetric(rf.base.n, rng, 2.0);
      if (t == 3) x(1, 1) = kSdpInf;
      if (t == 4) x(0, 2) = kSdpNaN;
      EXPECT_TRUE(same(project_onto_family(f, x), ref_project_family(rf, x))) << "family " << fi << " matrix " << t;
    }
    for (std::size_t s = 0; s < starts.size(); ++s) {
      std::vector<double> y0(starts[s].begin(), starts[s].begin() + static_cast<std::ptrdiff_t>(rf.directions.size()));
      EXPECT_TRUE(same(family_matrix(f, y0).data, ref_family_matrix(rf, y0).data));
      for (double floor : {0.0, 0.01, 1.0}) {
        EXPECT_TRUE(same(sdp_alternating_projections(f, y0, 150, floor), ref_alternating(rf, y0, 150, floor)))
            << "family " << fi << " start " << s << " floor " << floor;
      }
      EXPECT_TRUE(same(sdp_douglas_rachford(f, y0, 400, 0.0, 1.0), ref_douglas_rachford(rf, y0, 400, 0.0)))
          << "family " << fi << " start " << s;
    }
    std::vector<std::vector<double>> ys;
    for (const auto& s : starts)
      ys.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(rf.directions.size()));
    const auto multi = sdp_multi_start(f, ys);
    ASSERT_EQ(multi.size(), ys.size());
    for (std::size_t s = 0; s < ys.size(); ++s) {
      std::vector<double> y = ys[s];
      for (double floor : {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 3e-05, 1e-05, 0.0}) {
        if (std::optional<std::vector<double>> next = ref_alternating(rf, y, 150, floor)) y = *next;
      }
      EXPECT_TRUE(same(multi[s].second, y)) << "family " << fi << " start " << s;
      EXPECT_TRUE(same(multi[s].first, ref_min_eigenvalue(ref_family_matrix(rf, y)))) << "family " << fi;
    }
    const SdpPolishPair pair = sdp_douglas_rachford_pair(f, ys[1], ys[2], 400, 0.0, 1.0, [] { return true; });
    EXPECT_TRUE(same(pair.first, ref_douglas_rachford(rf, ys[1], 400, 0.0)));
    EXPECT_TRUE(same(pair.second, ref_douglas_rachford(rf, ys[2], 400, 0.0)));
  }
}

}  // namespace
}  // namespace veltrane
