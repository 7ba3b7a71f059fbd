// homotopy_solve: set-up (conversion, degrees, the path budget, γ), the
// start systems (polyhedral for suitable pairs of equations, total degree
// otherwise), tracking, and the end-point phase (real points, refinement,
// de-duplication, certification, sorting).

#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "poly/groebner/gbpoly_expr.hpp"
#include "solver/homotopy_tracker.hpp"
#include "solver/polyhedral_start.hpp"

namespace veltrane {

namespace {

// t·F(z) + (1 − t)·γ·(zᵢ^dᵢ − 1).
class TotalDegreeHomotopy final : public PathHomotopy {
 public:
  TotalDegreeHomotopy(const DoubleSystem& f, std::vector<std::uint32_t> degrees, Complex gamma)
      : f_(f), degrees_(std::move(degrees)), gamma_(gamma) {}
  std::size_t n() const override { return degrees_.size(); }
  void value(std::span<const Complex> z, double t, ComplexVec& out) const override {
    f_.value(z, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = t * out[i] + (1 - t) * gamma_ * (std::pow(z[i], static_cast<int>(degrees_[i])) - 1.0);
    }
  }
  void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const override {
    f_.jacobian(z, out);
    const std::size_t n = degrees_.size();
    for (Complex& c : out) c *= t;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = degrees_[i];
      out[i * n + i] += (1 - t) * gamma_ * d * std::pow(z[i], static_cast<int>(degrees_[i]) - 1);
    }
  }
  void t_derivative(std::span<const Complex> z, double /*t*/, ComplexVec& out) const override {
    f_.value(z, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] -= gamma_ * (std::pow(z[i], static_cast<int>(degrees_[i])) - 1.0);
    }
  }

 private:
  const DoubleSystem& f_;
  std::vector<std::uint32_t> degrees_;
  Complex gamma_;
};

// (1 − t)·γ·Q(z) + t·F(z).
class StartSystemHomotopy final : public PathHomotopy {
 public:
  StartSystemHomotopy(const DoubleSystem& f, const DoubleSystem& q, Complex gamma) : f_(f), q_(q), gamma_(gamma) {}
  std::size_t n() const override { return f_.size(); }
  void value(std::span<const Complex> z, double t, ComplexVec& out) const override {
    f_.value(z, out);
    q_.value(z, scratch_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = t * out[i] + (1 - t) * gamma_ * scratch_[i];
  }
  void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const override {
    f_.jacobian(z, out);
    q_.jacobian(z, scratch_m_);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = t * out[k] + (1 - t) * gamma_ * scratch_m_[k];
  }
  void t_derivative(std::span<const Complex> z, double /*t*/, ComplexVec& out) const override {
    f_.value(z, out);
    q_.value(z, scratch_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] -= gamma_ * scratch_[i];
  }

 private:
  const DoubleSystem& f_;
  const DoubleSystem& q_;
  Complex gamma_;
  mutable ComplexVec scratch_;
  mutable ComplexMat scratch_m_;
};

TrackerSettings homotopy_tracker_settings(const HomotopyOpts& o) {
  return TrackerSettings{o.max_tracker_steps, o.dt_initial, o.dt_min, o.corrector_tol, o.max_newton_iters};
}

HomotopyError homotopy_path_budget(std::uint64_t paths) {
  HomotopyError e;
  e.kind = HomotopyError::Kind::PathBudget;
  e.paths = paths;
  return e;
}

HomotopyError homotopy_budget_stop(const BudgetExceeded& b) {
  HomotopyError e;
  e.kind = HomotopyError::Kind::Budget;
  e.budget = b;
  return e;
}

// Tracks every start point; the end points reached, in start order, with
// the index of their start point.
struct HomotopyTrackRun {
  std::size_t started = 0;
  std::vector<std::size_t> from;
  std::vector<ComplexVec> ends;
};

Status<BudgetExceeded> homotopy_track_all(const PathHomotopy& h, const std::vector<ComplexVec>& starts,
                                          const TrackerSettings& s, HomotopyTrackRun& run) {
  for (std::size_t k = 0; k < starts.size(); ++k) {
    ++run.started;
    Result<PathOutcome, BudgetExceeded> r = track_path(h, starts[k], s);
    if (!r.ok()) return err(r.error());
    if (r.value().reached) {
      run.from.push_back(k);
      run.ends.push_back(std::move(r.value().end));
    }
  }
  return Unit{};
}

// z is a simple root of F: its Jacobian is invertible with a moderate
// inverse (1-norm below 1e8).
bool homotopy_simple_root(const DoubleSystem& f, const ComplexVec& z) {
  const std::size_t n = z.size();
  ComplexMat j;
  f.jacobian(z, j);
  for (std::size_t k = 0; k < n; ++k) {
    ComplexVec e(n, Complex(0, 0));
    e[k] = Complex(1, 0);
    std::optional<ComplexVec> col = solve_complex_linear(j, std::move(e));
    if (!col) return false;
    double s = 0;
    for (const Complex& c : *col) s += std::abs(c);
    if (!(s < 1e8)) return false;
  }
  return true;
}

// Two paths of a γ-randomised homotopy never meet before t = 1 and end at
// distinct points when their end is a simple root; two ends at the same
// simple root mean that a step jumped from one path to another, which
// loses a root. Such paths are tracked again with smaller steps (up to
// five rounds, each halving the largest step); a path that still agrees
// with another keeps its last end.
Status<BudgetExceeded> retrack_jumped_paths(const PathHomotopy& h, const DoubleSystem& f,
                                            const std::vector<ComplexVec>& starts, TrackerSettings s,
                                            HomotopyTrackRun& run) {
  for (int round = 0; round < 5; ++round) {
    std::vector<bool> again(run.ends.size(), false);
    bool any = false;
    for (std::size_t a = 0; a < run.ends.size(); ++a) {
      for (std::size_t b = a + 1; b < run.ends.size(); ++b) {
        double d = 0, m = 1;
        for (std::size_t k = 0; k < run.ends[a].size(); ++k) {
          d = std::max(d, std::abs(run.ends[a][k] - run.ends[b][k]));
          m = std::max(m, std::abs(run.ends[a][k]));
        }
        if (d < 1e-6 * m && homotopy_simple_root(f, run.ends[a])) {
          again[a] = again[b] = true;
          any = true;
        }
      }
    }
    if (!any) break;
    s.dt_initial /= 2;
    HomotopyTrackRun next;
    next.started = run.started;
    for (std::size_t a = 0; a < run.ends.size(); ++a) {
      if (!again[a]) {
        next.from.push_back(run.from[a]);
        next.ends.push_back(std::move(run.ends[a]));
        continue;
      }
      Result<PathOutcome, BudgetExceeded> r = track_path(h, starts[run.from[a]], s);
      if (!r.ok()) return err(r.error());
      if (r.value().reached) {
        next.from.push_back(run.from[a]);
        next.ends.push_back(std::move(r.value().end));
      }
    }
    run = std::move(next);
  }
  return Unit{};
}

// Lexicographic: a shorter vector with an equal prefix comes first.
bool homotopy_coordinates_less(const CertifiedSolution& a, const CertifiedSolution& b) {
  const std::size_t w = std::min(a.coordinates.size(), b.coordinates.size());
  for (std::size_t k = 0; k < w; ++k) {
    if (a.coordinates[k] < b.coordinates[k]) return true;
    if (!(a.coordinates[k] == b.coordinates[k])) return false;
  }
  return a.coordinates.size() < b.coordinates.size();
}

// Each polynomial divided by the largest absolute value of its
// coefficients (the zero polynomial unchanged).
std::vector<GbPoly> homotopy_scaled(const std::vector<GbPoly>& polys) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) {
    GbPoly q = p;
    if (!q.is_zero()) {
      BigRat largest = abs(q.coeffs.front());
      for (const BigRat& c : q.coeffs) {
        if (abs(c) > largest) largest = abs(c);
      }
      for (BigRat& c : q.coeffs) c /= largest;
    }
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace

Complex homotopy_gamma(std::optional<std::uint64_t> seed) {
  std::uint64_t s = seed ? *seed + 1469580727ULL : 31417396116624ULL;
  s ^= s >> 12;
  s ^= s << 25;
  const double u = static_cast<double>((s ^ (s >> 27)) >> 11) / 9007199254740992.0;
  const double theta = 2 * std::numbers::pi * u;
  return {std::cos(theta), std::sin(theta)};
}

std::optional<RealVec> refine_real_newton(const DoubleSystem& f, RealVec x, double tol, std::uint64_t max_iters) {
  const std::size_t n = x.size();
  std::vector<Complex> z(n);
  ComplexVec fz;
  ComplexMat jc;
  auto residual_norm = [&](const RealVec& p, RealVec* r) {
    for (std::size_t k = 0; k < n; ++k) z[k] = Complex(p[k], 0.0);
    f.value(z, fz);
    double m = 0;
    if (r != nullptr) r->resize(fz.size());
    for (std::size_t i = 0; i < fz.size(); ++i) {
      m = std::max(m, std::abs(fz[i].real()));
      if (r != nullptr) (*r)[i] = fz[i].real();
    }
    return m;
  };
  RealVec r;
  for (std::uint64_t it = 0; it < max_iters; ++it) {
    const double rn = residual_norm(x, &r);
    if (rn < tol) return x;
    for (std::size_t k = 0; k < n; ++k) z[k] = Complex(x[k], 0.0);
    f.jacobian(z, jc);
    RealMat j(jc.size());
    for (std::size_t k = 0; k < jc.size(); ++k) j[k] = jc[k].real();
    for (double& v : r) v = -v;
    std::optional<RealVec> delta = solve_real_linear(std::move(j), r);
    if (!delta) return std::nullopt;
    double lambda = 1.0;
    RealVec trial(n);
    while (true) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = x[k] + lambda * (*delta)[k];
      if (residual_norm(trial, nullptr) < rn) break;
      lambda /= 2;
      if (lambda < 1e-14) return std::nullopt;
    }
    x = std::move(trial);
  }
  return x;
}

bool homotopy_solution_trusted(const CertifiedSolution& s) {
  if (s.smale_certified) return true;
  double norm = 0;
  for (double v : s.coordinates) norm = std::max(norm, std::abs(v));
  return s.max_residual <= 1e-8 * (1 + norm);
}

Result<std::vector<CertifiedSolution>, HomotopyError> homotopy_solve(std::span<const ExprId> equations,
                                                                     std::span<const ExprId> vars, const ExprPool& pool,
                                                                     const HomotopyOpts& opts) {
  if (opts.certify_prec_bits == 0) panic("homotopy_solve: certify_prec_bits must be at least 1");
  if (equations.size() != vars.size()) {
    HomotopyError e;
    e.solver.kind = SolverError::Kind::CountMismatch;
    return err(std::move(e));
  }
  std::vector<GbPoly> polys;
  polys.reserve(equations.size());
  for (ExprId eq : equations) {
    Result<GbPoly, SolverError> p = expr_to_gbpoly(eq, vars, pool);
    if (!p.ok()) {
      HomotopyError e;
      if (std::optional<BudgetExceeded> stop = p.error().budget_stop()) {
        e.kind = HomotopyError::Kind::Budget;
        e.budget = *stop;
      } else {
        e.solver = p.error();
      }
      return err(std::move(e));
    }
    polys.push_back(std::move(p.value()));
  }
  const std::size_t n = vars.size();
  std::vector<std::uint32_t> degrees;
  degrees.reserve(n);
  std::uint64_t bezout = 1;
  bool overflow = false;
  for (const GbPoly& p : polys) {
    const std::uint32_t d = std::max<std::uint32_t>(gbpoly_total_degree(p), 1);
    degrees.push_back(d);
    if (!overflow && __builtin_mul_overflow(bezout, static_cast<std::uint64_t>(d), &bezout)) overflow = true;
  }
  if (overflow) return err(homotopy_path_budget(~std::uint64_t{0}));

  const TrackerSettings settings = homotopy_tracker_settings(opts);
  const Complex gamma = homotopy_gamma(opts.gamma_angle_seed);
  const bool polyhedral = use_polyhedral_start(polys);
  const std::uint64_t bound = polyhedral ? mixed_area_bound(polys).value_or(bezout) : bezout;
  if (polyhedral && bound > opts.max_bezout_paths) return err(homotopy_path_budget(bound));
  if (!polyhedral && bezout > opts.max_bezout_paths) return err(homotopy_path_budget(bezout));
  // Tracking and refinement see every equation divided by its largest
  // coefficient, so that the absolute tolerances mean the same for
  // x² − 10¹⁰ as for x² − 1; residuals and certificates are those of the
  // equations as given.
  const std::vector<GbPoly> scaled = homotopy_scaled(polys);
  const DoubleSystem f(scaled);
  const DoubleSystem given(polys);
  HomotopyTrackRun run;
  bool tracked = false;
  if (polyhedral) {
    Result<PolyhedralStart, BudgetExceeded> start = polyhedral_start_system(
        polys[0], polys[1], opts.gamma_angle_seed.value_or(31415926535897ULL), settings, opts.max_bezout_paths);
    if (!start.ok()) return err(homotopy_budget_stop(start.error()));
    std::uint64_t points = 0;
    for (const PolyhedralCell& c : start.value().cells) points += c.start_points.size();
    if (!start.value().cells.empty() && points >= bound) {
      const DoubleSystem q(2, start.value().start_system);
      const StartSystemHomotopy h(f, q, gamma);
      std::vector<ComplexVec> starts;
      starts.reserve(static_cast<std::size_t>(points));
      for (PolyhedralCell& c : start.value().cells) {
        for (ComplexVec& z : c.start_points) starts.push_back(std::move(z));
      }
      Status<BudgetExceeded> st = homotopy_track_all(h, starts, settings, run);
      if (st.ok()) st = retrack_jumped_paths(h, f, starts, settings, run);
      if (!st.ok()) return err(homotopy_budget_stop(st.error()));
      tracked = true;
    }
  }
  if (!tracked) {
    if (bezout > opts.max_bezout_paths) return err(homotopy_path_budget(bezout));
    std::vector<ComplexVec> starts;
    if (n > 0) {
      starts.reserve(static_cast<std::size_t>(bezout));
      std::vector<std::uint32_t> index(n, 0);
      while (true) {
        ComplexVec z(n);
        for (std::size_t i = 0; i < n; ++i) {
          const double a = 2 * std::numbers::pi * index[i] / degrees[i];
          z[i] = Complex(std::cos(a), std::sin(a));
        }
        starts.push_back(std::move(z));
        std::size_t pos = n;
        while (pos > 0) {
          --pos;
          if (++index[pos] < degrees[pos]) break;
          index[pos] = 0;
          if (pos == 0) {
            pos = n + 1;
            break;
          }
        }
        if (pos == n + 1) break;
      }
    }
    const TotalDegreeHomotopy h(f, degrees, gamma);
    Status<BudgetExceeded> st = homotopy_track_all(h, starts, settings, run);
    if (st.ok()) st = retrack_jumped_paths(h, f, starts, settings, run);
    if (!st.ok()) return err(homotopy_budget_stop(st.error()));
  }

  // End points.
  std::vector<RealVec> reals;
  for (const ComplexVec& z : run.ends) {
    bool real = true;
    for (const Complex& c : z) real = real && std::abs(c.imag()) < 1e-6;
    if (!real) continue;
    RealVec x(z.size());
    for (std::size_t k = 0; k < z.size(); ++k) x[k] = z[k].real();
    if (std::optional<RealVec> refined = refine_real_newton(f, std::move(x), opts.refine_tol, opts.max_newton_iters)) {
      reals.push_back(std::move(*refined));
    }
  }
  if (run.started > 0 && run.ends.empty()) {
    HomotopyError e;
    e.kind = HomotopyError::Kind::TrackerFailed;
    e.message = "no continuation path reached t = 1";
    return err(std::move(e));
  }
  std::vector<RealVec> kept;
  for (RealVec& x : reals) {
    bool duplicate = false;
    for (const RealVec& y : kept) {
      const std::size_t w = std::min(x.size(), y.size());
      double s = 0;
      for (std::size_t k = 0; k < w; ++k) s += (x[k] - y[k]) * (x[k] - y[k]);
      if (std::sqrt(s) < opts.dedup_tol) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) kept.push_back(std::move(x));
  }
  std::vector<CertifiedSolution> out;
  if (!kept.empty()) {
    const CertifyContext certify(polys, opts.certify_prec_bits);
    out.reserve(kept.size());
    for (RealVec& x : kept) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(homotopy_budget_stop(*stop));
      out.push_back(certify.certify(given, std::move(x)));
    }
  }
  std::stable_sort(out.begin(), out.end(), homotopy_coordinates_less);
  return out;
}

}  // namespace veltrane
