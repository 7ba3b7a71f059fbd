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

bool sdp_finite_prefix(const std::vector<double>& y, std::size_t count) {
  return sdp_lanes::all_finite(y.data(), count);
}

// family_matrix into x (y's first `count` entries), with no allocation
// once x has its size. Finite parameters add only the directions' non-zero
// entries (the same sums, see NumericGramFamily::support_entry).
void sdp_family_matrix_into(const NumericGramFamily& family, const std::vector<double>& y, DenseMatrix& x) {
  x.n = family.base.n;
  x.data.assign(family.base.data.begin(), family.base.data.end());
  const std::size_t count = std::min(family.directions.size(), y.size());
  const std::size_t size = x.data.size();
  if (!family.support_start.empty() && sdp_finite_prefix(y, count)) {
    double* out = x.data.data();
    for (std::size_t i = 0; i < count; ++i) {
      const double yi = y[i];
      if (yi == 0.0) continue;
      for (std::size_t t = family.support_start[i]; t < family.support_start[i + 1]; ++t) {
        out[family.support_entry[t]] += family.support_value[t] * yi;
      }
    }
    return;
  }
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
  diff.resize(x.data.size());
  const std::size_t size = std::min(diff.size(), family.base.data.size());
  bool finite = sdp_lanes::subtract(diff.data(), x.data.data(), family.base.data.data(), size);
  std::copy(x.data.begin() + static_cast<std::ptrdiff_t>(size), x.data.end(),
            diff.begin() + static_cast<std::ptrdiff_t>(size));
  finite = finite && sdp_lanes::all_finite(diff.data() + size, diff.size() - size);
  g.assign(k, 0.0);
  const bool square = x.n == family.base.n && diff.size() == x.n * x.n;
  if (!family.support_start.empty() && square && finite) {
    for (std::size_t i = 0; i < k; ++i) {
      double sum = 0.0;
      for (std::size_t t = family.support_start[i]; t < family.support_start[i + 1]; ++t) {
        sum += family.support_value[t] * diff[family.support_entry[t]];
      }
      g[i] = sum;
    }
  } else if (!family.directions_by_entry.empty() && square) {
    const double* a = family.directions_by_entry.data();
    double* gi = g.data();
    for (std::size_t e = 0; e < diff.size(); ++e) sdp_lanes::add_scaled(gi, a + e * k, diff[e], k);
  } else {
    const DenseMatrix y{x.n, diff};
    for (std::size_t i = 0; i < k; ++i) g[i] = sdp_frobenius(family.directions[i], y);
  }
  return true;
}

// Row i of the forward solve L·g = b, and row i of the backward solve
// Lᵀ·y = g. With `sparse` the zero entries of L are passed over: a zero
// entry adds 0·g = ±0 to a sum that starts at +0 and so is never −0, which
// changes nothing while g is finite, and the rows of different groups of
// directions then no longer wait for each other's divisions.
inline void sdp_forward_row(const double* L, std::size_t k, std::size_t i, double* g, bool sparse) {
  double sum = 0.0;
  for (std::size_t j = 0; j < i; ++j) {
    if (!sparse || L[i * k + j] != 0.0) sum += L[i * k + j] * g[j];
  }
  g[i] = (g[i] - sum) / L[i * k + i];
}
inline void sdp_backward_row(const double* L, std::size_t k, std::size_t i, double* g, bool sparse) {
  double sum = 0.0;
  for (std::size_t j = i + 1; j < k; ++j) {
    if (!sparse || L[j * k + i] != 0.0) sum += L[j * k + i] * g[j];
  }
  g[i] = (g[i] - sum) / L[i * k + i];
}

void sdp_solve_dense(const NumericGramFamily& family, std::vector<double>& g) {
  const std::size_t k = family.directions.size();
  const double* L = family.cholesky.data();
  for (std::size_t i = 0; i < k; ++i) sdp_forward_row(L, k, i, g.data(), false);
  for (std::size_t i = k; i-- > 0;) sdp_backward_row(L, k, i, g.data(), false);
}

// The sparse solve; false when a value is not finite (a non-finite value
// of the forward pass stays non-finite through the backward one), and the
// caller then solves densely from the right-hand side again.
bool sdp_solve_sparse(const NumericGramFamily& family, std::vector<double>& g) {
  const std::size_t k = family.directions.size();
  if (!family.unit_factor) {
    const double* L = family.cholesky.data();
    for (std::size_t i = 0; i < k; ++i) sdp_forward_row(L, k, i, g.data(), true);
    for (std::size_t i = k; i-- > 0;) sdp_backward_row(L, k, i, g.data(), true);
  }
  return sdp_finite_prefix(g, k);
}

// project_onto_family of x into g (false when absent).
bool sdp_project_full(const NumericGramFamily& family, const DenseMatrix& x, std::vector<double>& diff,
                      std::vector<double>& g) {
  if (!sdp_project_into(family, x, diff, g)) return false;
  if (!sdp_solve_sparse(family, g)) {
    sdp_project_into(family, x, diff, g);
    sdp_solve_dense(family, g);
  }
  return true;
}

std::optional<std::vector<double>> sdp_final_parameters(const NumericGramFamily& family, const DenseMatrix& x) {
  std::vector<double> diff;
  std::vector<double> g;
  if (!sdp_project_full(family, x, diff, g) || !sdp_all_finite(g)) return std::nullopt;
  return g;
}

// One start's state in the side-by-side runs below.
struct SdpLane {
  std::vector<double> y;
  std::vector<double> before;
  DenseMatrix x;
  DenseMatrix p;
  DenseMatrix r;
  DenseMatrix z;
  PsdScratch scratch;
  std::vector<double> diff;
  std::vector<double> next;
  bool running = false;
  bool failed = false;
};

// The PSD projections of the running lanes among lanes[0 … count − 1]
// (from `SdpLane::*from` into z), interleaved.
void sdp_psd_lanes(SdpLane* lanes, std::size_t count, DenseMatrix SdpLane::*from, double floor) {
  std::array<const DenseMatrix*, kPsdMaxLanes> x{};
  std::array<DenseMatrix*, kPsdMaxLanes> r{};
  std::array<PsdScratch*, kPsdMaxLanes> scratch{};
  std::size_t running = 0;
  for (std::size_t l = 0; l < count; ++l) {
    if (!lanes[l].running) continue;
    x[running] = &(lanes[l].*from);
    r[running] = &lanes[l].z;
    scratch[running] = &lanes[l].scratch;
    ++running;
  }
  if (running > 0) project_onto_psd_cone_lanes(x.data(), floor, r.data(), scratch.data(), running);
}

// The family projections of the running lanes (from `from` into `next`);
// a lane whose projection is absent stops as failed.
void sdp_project_lanes(const NumericGramFamily& family, SdpLane* lanes, std::size_t count, DenseMatrix SdpLane::*from) {
  for (std::size_t l = 0; l < count; ++l) {
    if (!lanes[l].running) continue;
    if (!sdp_project_into(family, lanes[l].*from, lanes[l].diff, lanes[l].next)) {
      lanes[l].running = false;
      lanes[l].failed = true;
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    SdpLane& lane = lanes[l];
    if (lane.running && !sdp_solve_sparse(family, lane.next)) {
      sdp_project_into(family, lane.*from, lane.diff, lane.next);
      sdp_solve_dense(family, lane.next);
    }
  }
}

// sdp_alternating_projections of the running lanes side by side, each
// exactly as alone; a lane's y is left as before the call when its result
// would be absent.
void sdp_alternating_projections_lanes(const NumericGramFamily& family, SdpLane* lanes, std::size_t count,
                                       std::size_t iterations, double floor) {
  std::array<bool, kPsdMaxLanes> started{};
  bool any = false;
  for (std::size_t l = 0; l < count; ++l) {
    started[l] = lanes[l].running;
    any = any || started[l];
    if (!lanes[l].running) continue;
    lanes[l].before = lanes[l].y;
    lanes[l].failed = false;
    sdp_family_matrix_into(family, lanes[l].y, lanes[l].x);
  }
  for (std::size_t it = 0; it < iterations && any; ++it) {
    sdp_psd_lanes(lanes, count, &SdpLane::x, floor);
    sdp_project_lanes(family, lanes, count, &SdpLane::z);
    any = false;
    for (std::size_t l = 0; l < count; ++l) {
      SdpLane& lane = lanes[l];
      if (!lane.running) continue;
      double d = 0.0;
      for (std::size_t i = 0; i < std::min(lane.next.size(), lane.y.size()); ++i)
        d = std::max(d, std::fabs(lane.next[i] - lane.y[i]));
      sdp_family_matrix_into(family, lane.next, lane.x);
      std::swap(lane.y, lane.next);
      if (d < kSdpStepTolerance) lane.running = false;
      any = any || lane.running;
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    if (!started[l]) continue;
    lanes[l].running = false;
    if (lanes[l].failed || !sdp_all_finite(lanes[l].y)) lanes[l].y = lanes[l].before;
  }
}

// sdp_floor_continuation of up to kPsdMaxLanes starts side by side. In the
// runs one after the other all of a start's budget checks come before the
// next start's: so the checks of the first start still running are made as
// they come, and those of the starts after it are held back (with the
// vector each had reached at each check) until every start before has
// stopped, then made in their order. A failed check stops its start at the
// vector it had reached there. Every result, and the sequence of budget
// checks, is that of the runs in turn; and once the budget is spent, no
// start runs on.
std::vector<std::vector<double>> sdp_floor_continuation_lanes(const NumericGramFamily& family,
                                                              const std::vector<double>* starts, std::size_t count) {
  std::array<SdpLane, kPsdMaxLanes> lanes;
  std::array<std::vector<std::vector<double>>, kPsdMaxLanes> held;
  std::array<bool, kPsdMaxLanes> live{};
  for (std::size_t l = 0; l < count; ++l) {
    lanes[l].y = starts[l];
    live[l] = true;
  }
  std::size_t checking = 0;  // the first start still running: its checks are made as they come
  // Start l's check with `reached` its vector there; false when it stops it.
  auto check = [&](std::size_t l, const std::vector<double>& reached) {
    if (sos_budget_ok()) return true;
    lanes[l].y = reached;
    live[l] = false;
    return false;
  };
  // The starts from `checking` on that are now first: their held checks.
  auto advance = [&] {
    while (checking < count && !live[checking]) {
      ++checking;
      if (checking == count) break;
      for (const std::vector<double>& y : held[checking]) {
        if (!check(checking, y)) break;
      }
      held[checking].clear();
    }
  };
  for (double floor : kSdpFloors) {
    bool any = false;
    for (std::size_t l = 0; l < count; ++l) {
      if (!live[l]) continue;
      if (l == checking) {
        if (!check(l, lanes[l].y)) advance();
      } else {
        held[l].push_back(lanes[l].y);
      }
    }
    for (std::size_t l = 0; l < count; ++l) {
      lanes[l].running = live[l];
      any = any || live[l];
    }
    if (!any) break;
    sdp_alternating_projections_lanes(family, lanes.data(), count, kSdpFloorIterations, floor);
  }
  // The runs that went through every floor end in turn.
  for (std::size_t l = checking; l < count; ++l) live[l] = false;
  for (std::size_t l = checking + 1; l < count; ++l) {
    for (const std::vector<double>& y : held[l]) {
      if (!check(l, y)) break;
    }
  }
  std::vector<std::vector<double>> out;
  for (std::size_t l = 0; l < count; ++l) out.push_back(std::move(lanes[l].y));
  return out;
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
    const bool negative_zero =
        std::any_of(f.base.data.begin(), f.base.data.end(), [](double v) { return v == 0.0 && std::signbit(v); });
    if (!negative_zero && f.base.data.size() == n * n) {
      f.support_start.push_back(0);
      for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t e = 0; e < n * n; ++e) {
          if (f.directions[i].data[e] == 0.0) continue;
          f.support_entry.push_back(e);
          f.support_value.push_back(f.directions[i].data[e]);
        }
        f.support_start.push_back(f.support_entry.size());
      }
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
  f.unit_factor = f.factored;
  for (std::size_t i = 0; i < k && f.unit_factor; ++i) {
    for (std::size_t j = 0; j < i; ++j) f.unit_factor = f.unit_factor && L[i * k + j] == 0.0;
    f.unit_factor = f.unit_factor && L[i * k + i] == 1.0;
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
  if (!sdp_project_full(family, x, diff, g)) return std::nullopt;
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
    if (!sdp_project_full(family, z, diff, next)) return std::nullopt;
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
    if (!sdp_project_full(family, x, diff, py)) return std::nullopt;
    sdp_family_matrix_into(family, py, p);
    sdp_lanes::reflect(r.data.data(), p.data.data(), x.data.data(), size);
    project_onto_psd_cone_into(r, floor, z, scratch);
    const double d = sdp_lanes::relax(x.data.data(), z.data.data(), p.data.data(), relaxation, size);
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
  // The starts in groups of at most kPsdMaxLanes, as even as possible, each
  // group side by side (each start with exactly its own result).
  const std::size_t groups = (starts.size() + kPsdMaxLanes - 1) / kPsdMaxLanes;
  for (std::size_t g = 0, first = 0; g < groups; ++g) {
    const std::size_t count = (starts.size() - first) / (groups - g);
    std::vector<std::vector<double>> ys = sdp_floor_continuation_lanes(family, starts.data() + first, count);
    for (std::vector<double>& y : ys) {
      const double score = min_eigenvalue(family_matrix(family, y), family.base.n);
      out.emplace_back(score, std::move(y));
    }
    first += count;
  }
  return out;
}

SdpPolishPair sdp_douglas_rachford_pair(const NumericGramFamily& family, const std::vector<double>& y0,
                                        const std::vector<double>& y1, std::size_t iterations, double floor,
                                        double relaxation, const std::function<bool()>& second_allowed) {
  std::array<SdpLane, 2> lanes;
  sdp_family_matrix_into(family, y0, lanes[0].x);
  sdp_family_matrix_into(family, y1, lanes[1].x);
  lanes[0].running = true;
  lanes[1].running = true;
  bool decided = false;
  bool allowed = false;
  // The second's budget checks: held back with its X at each while the
  // first runs, made in order when it ends, then as they come; `stop1` is
  // the X at the one that failed.
  std::vector<std::vector<double>> held1;
  std::optional<std::vector<double>> stop1;
  auto second_check = [&](const std::vector<double>& x) {
    if (sos_budget_ok()) return true;
    stop1 = x;
    lanes[1].running = false;
    return false;
  };
  // The check that sits between the two runs, made when the first ends.
  auto first_ended = [&] {
    if (decided) return;
    decided = true;
    allowed = second_allowed();
    if (!allowed) {
      lanes[1].running = false;
      return;
    }
    for (const std::vector<double>& x : held1) {
      if (!second_check(x)) break;
    }
    held1.clear();
  };
  for (std::size_t it = 0; it < iterations; ++it) {
    if (it % kSdpBudgetInterval == 0) {
      if (lanes[0].running && !sos_budget_ok()) {
        lanes[0].running = false;
        first_ended();
      }
      if (lanes[1].running) {
        if (decided) {
          second_check(lanes[1].x.data);
        } else {
          held1.push_back(lanes[1].x.data);
        }
      }
    }
    if (!lanes[0].running && !lanes[1].running) break;
    const bool was0 = lanes[0].running;
    sdp_project_lanes(family, lanes.data(), lanes.size(), &SdpLane::x);
    for (SdpLane& l : lanes) {
      if (!l.running) continue;
      sdp_family_matrix_into(family, l.next, l.p);
      l.r.n = l.x.n;
      l.r.data.resize(l.x.data.size());
      sdp_lanes::reflect(l.r.data.data(), l.p.data.data(), l.x.data.data(), l.x.data.size());
    }
    sdp_psd_lanes(lanes.data(), lanes.size(), &SdpLane::r, floor);
    for (SdpLane& l : lanes) {
      if (!l.running) continue;
      const double d = sdp_lanes::relax(l.x.data.data(), l.z.data.data(), l.p.data.data(), relaxation, l.x.data.size());
      if (d < kSdpStepTolerance) l.running = false;
    }
    if (was0 && !lanes[0].running) first_ended();
  }
  first_ended();
  SdpPolishPair out;
  if (!lanes[0].failed) out.first = sdp_final_parameters(family, lanes[0].x);
  if (!allowed) return out;
  out.second_ran = true;
  if (stop1) {
    out.second = sdp_final_parameters(family, DenseMatrix{lanes[1].x.n, std::move(*stop1)});
  } else if (!lanes[1].failed) {
    out.second = sdp_final_parameters(family, lanes[1].x);
  }
  return out;
}

}  // namespace veltrane
