// homotopy_solve: set-up (conversion, degrees, the path budget, γ), the
// start systems (polyhedral for suitable pairs of equations, total degree
// otherwise), tracking, and the end-point phase (real points, refinement,
// de-duplication, certification, sorting).

#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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

HomotopyError homotopy_positive_dimensional(std::uint64_t dimension) {
  HomotopyError e;
  e.kind = HomotopyError::Kind::PositiveDimensional;
  e.dimension = dimension;
  return e;
}

// The work limits (term operations) of the finiteness test: before
// tracking, a few per cent of the tracking's time; after it, when the paths
// do not prove finiteness, about as much again.
std::uint64_t homotopy_finiteness_work(std::uint64_t base, std::uint64_t per_path, std::uint64_t paths) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return paths > (most - base) / per_path ? most : base + per_path * paths;
}

HomotopyError homotopy_budget_stop(const BudgetExceeded& b) {
  HomotopyError e;
  e.kind = HomotopyError::Kind::Budget;
  e.budget = b;
  return e;
}

// z is a simple root of F: its Jacobian is invertible with a moderate
// inverse (1-norm below 1e8), and the Newton step at z is below 1e-8
// relative to z (the end of a path that went off towards infinity is no
// root at all).
bool homotopy_simple_root(const DoubleSystem& f, const ComplexVec& z) {
  const std::size_t n = z.size();
  ComplexMat j;
  f.jacobian(z, j);
  ComplexVec fz;
  f.value(z, fz);
  std::optional<ComplexVec> step = solve_complex_linear(j, std::move(fz));
  if (!step || !(complex_inf_norm(*step) <= 1e-8 * (1 + complex_inf_norm(z)))) return false;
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

// The outcome of every start point's path under one γ.
struct HomotopyTrackRun {
  std::vector<PathOutcome> paths;  // one per start point, in start order
};

// A path whose end is not known: abandoned short of t = 1 and not on its
// way to infinity, or (`jumped`) sharing its end with another path.
bool homotopy_path_lost(const PathOutcome& p) { return !p.reached && !p.diverging; }

// Two paths of a γ-randomised homotopy never meet before t = 1 and end at
// distinct points when their end is a simple root; two ends at the same
// simple root mean that a step jumped from one path to another, which
// loses a root. The paths of such pairs.
std::vector<bool> homotopy_jumped_paths(const DoubleSystem& f, const HomotopyTrackRun& run) {
  std::vector<bool> jumped(run.paths.size(), false);
  for (std::size_t a = 0; a < run.paths.size(); ++a) {
    if (!run.paths[a].reached) continue;
    const ComplexVec& za = run.paths[a].end;
    for (std::size_t b = a + 1; b < run.paths.size(); ++b) {
      if (!run.paths[b].reached) continue;
      double d = 0, m = 1;
      for (std::size_t k = 0; k < za.size(); ++k) {
        d = std::max(d, std::abs(za[k] - run.paths[b].end[k]));
        m = std::max(m, std::abs(za[k]));
      }
      if (d < 1e-6 * m && homotopy_simple_root(f, za)) jumped[a] = jumped[b] = true;
    }
  }
  return jumped;
}

// Tracks every start point, then tracks the lost and the jumped paths again
// with smaller steps (up to three rounds, each halving the largest step).
// The number of paths whose end is still not known.
Result<std::uint64_t, BudgetExceeded> homotopy_track_all(const PathHomotopy& h, const DoubleSystem& f,
                                                         const std::vector<ComplexVec>& starts, TrackerSettings s,
                                                         HomotopyTrackRun& run) {
  run.paths.clear();
  run.paths.reserve(starts.size());
  for (const ComplexVec& z0 : starts) {
    Result<PathOutcome, BudgetExceeded> r = track_path(h, z0, s);
    if (!r.ok()) return err(r.error());
    run.paths.push_back(std::move(r).value());
  }
  std::uint64_t unknown = 0;
  for (int round = 0;; ++round) {
    std::vector<bool> again = homotopy_jumped_paths(f, run);
    unknown = 0;
    for (std::size_t k = 0; k < run.paths.size(); ++k) {
      again[k] = again[k] || homotopy_path_lost(run.paths[k]);
      if (again[k]) ++unknown;
    }
    if (unknown == 0 || round == 3) break;
    s.dt_initial /= 2;
    for (std::size_t k = 0; k < run.paths.size(); ++k) {
      if (!again[k]) continue;
      Result<PathOutcome, BudgetExceeded> r = track_path(h, starts[k], s);
      if (!r.ok()) return err(r.error());
      run.paths[k] = std::move(r).value();
    }
  }
  return unknown;
}

// Runs of the whole homotopy, the first with γ and, while some path's end
// is not known, up to two more with other γ (each γ gives other paths
// between the same start and target systems, so a path that a near
// singularity of one γ spoils is a plain path under another). A run in which
// every path's end is known reaches every isolated root; the end points of
// all runs are kept. `given_up`: the fewest paths of unknown end of any run,
// which bounds the roots that may be missing.
struct HomotopyEnds {
  std::size_t started = 0;
  std::vector<ComplexVec> ends;
  std::uint64_t given_up = 0;
  // Every path of the first run reached t = 1, each at its own end.
  bool first_run_complete = false;
};

template <typename MakeHomotopy>
Result<HomotopyEnds, BudgetExceeded> homotopy_track_runs(const MakeHomotopy& make, const DoubleSystem& f,
                                                         const std::vector<ComplexVec>& starts,
                                                         const TrackerSettings& s, std::uint64_t seed) {
  HomotopyEnds out;
  out.started = starts.size();
  for (std::uint64_t attempt = 0; attempt < 3; ++attempt) {
    const auto h = make(homotopy_gamma(seed + attempt));
    HomotopyTrackRun run;
    Result<std::uint64_t, BudgetExceeded> unknown = homotopy_track_all(h, f, starts, s, run);
    if (!unknown.ok()) return err(unknown.error());
    if (attempt == 0) {
      out.first_run_complete = unknown.value() == 0 && std::all_of(run.paths.begin(), run.paths.end(),
                                                                   [](const PathOutcome& p) { return p.reached; });
    }
    for (PathOutcome& p : run.paths) {
      if (p.reached) out.ends.push_back(std::move(p.end));
    }
    out.given_up = attempt == 0 ? unknown.value() : std::min(out.given_up, unknown.value());
    if (out.given_up == 0) break;
  }
  return out;
}

// Every one of the B total-degree paths of the first run ended at a simple
// root of its own: B isolated solutions use up the Bézout bound on the
// degrees of all components of the solution set (those at infinity
// included), so there is no other, and the solution set is finite.
bool homotopy_ends_prove_finite(const DoubleSystem& f, const HomotopyEnds& tracked, std::uint64_t bezout) {
  if (!tracked.first_run_complete || tracked.ends.size() != bezout) return false;
  return std::all_of(tracked.ends.begin(), tracked.ends.end(),
                     [&](const ComplexVec& z) { return homotopy_simple_root(f, z); });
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

namespace {

// ‖Re F(x + 0i)‖∞, and the real parts in *r when r is given.
double homotopy_real_residual(const DoubleSystem& f, std::span<const double> x, RealVec* r) {
  thread_local ComplexVec z, fz;
  z.assign(x.begin(), x.end());
  f.value(z, fz);
  double m = 0;
  if (r != nullptr) r->resize(fz.size());
  for (std::size_t i = 0; i < fz.size(); ++i) {
    m = std::max(m, std::abs(fz[i].real()));
    if (r != nullptr) (*r)[i] = fz[i].real();
  }
  return m;
}

// The real Newton step at x: the solution of J(x)·δ = −r, or nothing when
// J(x) is singular.
std::optional<RealVec> homotopy_real_newton_step(const DoubleSystem& f, std::span<const double> x, RealVec r) {
  thread_local ComplexVec z;
  thread_local ComplexMat jc;
  z.assign(x.begin(), x.end());
  f.jacobian(z, jc);
  RealMat j(jc.size());
  for (std::size_t k = 0; k < jc.size(); ++k) j[k] = jc[k].real();
  for (double& v : r) v = -v;
  return solve_real_linear(std::move(j), std::move(r));
}

}  // namespace

std::optional<RealVec> refine_real_newton(const DoubleSystem& f, RealVec x, double tol, std::uint64_t max_iters) {
  const std::size_t n = x.size();
  RealVec r;
  for (std::uint64_t it = 0; it < max_iters; ++it) {
    const double rn = homotopy_real_residual(f, x, &r);
    if (rn < tol) return x;
    std::optional<RealVec> delta = homotopy_real_newton_step(f, x, r);
    if (!delta) return std::nullopt;
    // Far out, where the terms are large, the residual cannot reach the
    // absolute bound: a Newton step below it relative to the point ends the
    // refinement too, and so does a line search that rounding defeats once
    // the step is below 10⁻⁸ relative to the point.
    double step = 0, size = 1;
    for (std::size_t k = 0; k < n; ++k) {
      step = std::max(step, std::abs((*delta)[k]));
      size = std::max(size, 1 + std::abs(x[k]));
    }
    if (step <= tol * size) {
      for (std::size_t k = 0; k < n; ++k) x[k] += (*delta)[k];
      return x;
    }
    double lambda = 1.0;
    RealVec trial(n);
    while (true) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = x[k] + lambda * (*delta)[k];
      if (homotopy_real_residual(f, trial, nullptr) < rn) break;
      lambda /= 2;
      if (lambda < 1e-14) {
        if (step <= 1e-8 * size) return x;
        return std::nullopt;
      }
    }
    x = std::move(trial);
  }
  return x;
}

namespace {

// How far off the real line (relative to 1 + ‖z‖∞) an end point may lie and
// still be taken for the real root that real Newton from its real part
// finds next to it.
constexpr double kNearReal = 1e-2;
// How far apart (relative to 1 + ‖x‖∞) the points that the paths of one
// multiple root leave may lie.
constexpr double kMultipleRootSpread = 1e-4;

// At a multiple root Newton's steps only shrink by a constant ratio
// q = (m − 1)/m (m the multiplicity along the kernel of the Jacobian), so a
// refinement that stops at a residual bound stops far from the root, and
// the m paths that end there would give m distinct points. Newton is run on
// (the residual is no guide: across the kernel it is of another order than
// along it); once two successive ratios agree on an m ≥ 2 the step is taken
// m times (Schröder's step), which lands on the root to first order. The
// point with the shortest Newton step is kept; Newton may not take the
// point farther than kNearReal from where it started (that would be another
// root). At a simple root the first step is already at rounding level.
RealVec homotopy_polish_multiple(const DoubleSystem& f, RealVec x, std::uint64_t max_iters) {
  const std::size_t n = x.size();
  const RealVec start = x;
  double reach = 1;
  for (double v : start) reach = std::max(reach, 1 + std::abs(v));
  reach *= kNearReal;
  RealVec r, best = x;
  double best_step = std::numeric_limits<double>::infinity();
  double last = best_step, prev_q = -1;
  for (std::uint64_t it = 0; it < max_iters; ++it) {
    const double rn = homotopy_real_residual(f, x, &r);
    if (rn == 0) return x;
    std::optional<RealVec> delta = homotopy_real_newton_step(f, x, std::move(r));
    if (!delta) {
      // Singular to working precision: x is on the root as far as the
      // Jacobian can tell, unless it is off by more than the best point.
      if (rn <= homotopy_real_residual(f, best, nullptr)) return x;
      break;
    }
    double step = 0, size = 1;
    for (std::size_t k = 0; k < n; ++k) {
      step = std::max(step, std::abs((*delta)[k]));
      size = std::max(size, 1 + std::abs(x[k]));
    }
    if (!(step >= 0)) break;
    if (step < best_step) {
      best = x;
      best_step = step;
    }
    // Done at rounding level: a step below it, or one that no longer
    // shrinks while already small.
    if (!(step > 1e-15 * size) || (step >= last && step <= 1e-10 * size)) break;
    double factor = 1;
    if (std::isfinite(last)) {
      const double q = step / last;
      const double m = std::round(1 / (1 - q));
      if (q > 0.3 && q < 0.97 && prev_q > 0 && std::abs(q - prev_q) < 0.05 && std::abs(q - (m - 1) / m) < 0.05) {
        factor = m;
      }
      prev_q = factor > 1 ? -1 : q;
    }
    last = factor > 1 ? std::numeric_limits<double>::infinity() : step;
    double moved = 0;
    for (std::size_t k = 0; k < n; ++k) {
      x[k] += factor * (*delta)[k];
      moved = std::max(moved, std::abs(x[k] - start[k]));
    }
    if (!(moved <= reach)) break;
  }
  return best;
}

// The real root that the end point z of a path stands for, refined, or
// nothing. An end whose imaginary parts are all below 1e-6 is real. An end
// farther off the real line, but within kNearReal, stands for a real root
// when real Newton from its real part converges to one that close: the
// paths of a multiple root end only near it (each at a distance about the
// corrector's tolerance to the power 1/m), and so do those of an
// ill-conditioned simple root. The point found is a root whatever the path
// meant; one already found is removed as a duplicate.
std::optional<RealVec> homotopy_real_end(const DoubleSystem& f, const ComplexVec& z, const HomotopyOpts& opts) {
  const std::size_t n = z.size();
  double imag = 0, norm = 0;
  for (const Complex& c : z) {
    if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) return std::nullopt;
    imag = std::max(imag, std::abs(c.imag()));
    norm = std::max(norm, std::abs(c));
  }
  const bool near = imag >= 1e-6;
  const double reach = kNearReal * (1 + norm);
  if (near && imag > reach) return std::nullopt;
  RealVec x(n);
  for (std::size_t k = 0; k < n; ++k) x[k] = z[k].real();
  std::optional<RealVec> refined = refine_real_newton(f, std::move(x), opts.refine_tol, opts.max_newton_iters);
  if (!refined) return std::nullopt;
  for (double v : *refined) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (near) {
    RealVec r;
    if (!(homotopy_real_residual(f, *refined, &r) < opts.refine_tol)) {
      // Converged all the same when the next Newton step is below 10⁻⁸
      // relative to the point (far out the residual cannot get small).
      std::optional<RealVec> step = homotopy_real_newton_step(f, *refined, std::move(r));
      double size = 1, moved = 0;
      for (std::size_t k = 0; k < n && step; ++k) {
        size = std::max(size, 1 + std::abs((*refined)[k]));
        moved = std::max(moved, std::abs((*step)[k]));
      }
      if (!step || !(moved <= 1e-8 * size)) return std::nullopt;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (!(std::abs(z[k] - (*refined)[k]) <= reach)) return std::nullopt;
    }
  }
  return homotopy_polish_multiple(f, std::move(*refined), opts.max_newton_iters);
}

}  // namespace

bool homotopy_solution_trusted(const CertifiedSolution& s) {
  if (s.smale_certified) return true;
  double norm = 0;
  for (double v : s.coordinates) norm = std::max(norm, std::abs(v));
  return s.max_residual <= 1e-8 * (1 + norm);
}

Result<HomotopySolutions, HomotopyError> homotopy_solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                                        const ExprPool& pool, const HomotopyOpts& opts) {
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
  const std::uint64_t seed = opts.gamma_angle_seed.value_or(31415926535897ULL);
  const bool polyhedral = use_polyhedral_start(polys);
  const std::uint64_t bound = polyhedral ? mixed_area_bound(polys).value_or(bezout) : bezout;
  if (polyhedral && bound > opts.max_bezout_paths) return err(homotopy_path_budget(bound));
  if (!polyhedral && bezout > opts.max_bezout_paths) return err(homotopy_path_budget(bezout));
  // Continuation finds isolated solutions only: a positive-dimensional
  // solution set would come back as a few of its points, or as nothing,
  // as if they were all the solutions. The modular test proves finiteness
  // at a cost limited to a share of the tracking's; when it shows more, the
  // exact basis decides, and when it gives up, the paths may still prove it.
  const std::uint64_t path_count = polyhedral ? bound : bezout;
  FinitenessTest finiteness(polys, n);
  FinitenessCheck check = FinitenessCheck::Finite;
  // The exact dimension where the modular run shows more than finitely
  // many points: a positive dimension is refused.
  auto decide_exactly = [&]() -> std::optional<HomotopyError> {
    if (check != FinitenessCheck::NotShownFinite) return std::nullopt;
    Result<std::optional<std::size_t>, BudgetExceeded> dim = polynomial_system_dimension(polys, n);
    if (!dim.ok()) return homotopy_budget_stop(dim.error());
    if (dim.value() && *dim.value() > 0) return homotopy_positive_dimensional(*dim.value());
    check = FinitenessCheck::Finite;
    return std::nullopt;
  };
  if (n > 0) {
    Result<FinitenessCheck, BudgetExceeded> quick = finiteness.run(homotopy_finiteness_work(256, 16, path_count));
    if (!quick.ok()) return err(homotopy_budget_stop(quick.error()));
    check = quick.value();
    if (std::optional<HomotopyError> e = decide_exactly()) return err(std::move(*e));
  }
  // Tracking and refinement see every equation divided by its largest
  // coefficient, so that the absolute tolerances mean the same for
  // x² − 10¹⁰ as for x² − 1; residuals and certificates are those of the
  // equations as given.
  const std::vector<GbPoly> scaled = homotopy_scaled(polys);
  const DoubleSystem f(scaled);
  const DoubleSystem given(polys);
  std::optional<HomotopyEnds> tracked;
  if (polyhedral) {
    Result<PolyhedralStart, BudgetExceeded> start =
        polyhedral_start_system(polys[0], polys[1], seed, settings, opts.max_bezout_paths);
    if (!start.ok()) return err(homotopy_budget_stop(start.error()));
    std::uint64_t points = 0;
    for (const PolyhedralCell& c : start.value().cells) points += c.start_points.size();
    if (!start.value().cells.empty() && points >= bound) {
      const DoubleSystem q(2, start.value().start_system);
      std::vector<ComplexVec> starts;
      starts.reserve(static_cast<std::size_t>(points));
      for (PolyhedralCell& c : start.value().cells) {
        for (ComplexVec& z : c.start_points) starts.push_back(std::move(z));
      }
      auto make = [&](Complex gamma) { return StartSystemHomotopy(f, q, gamma); };
      Result<HomotopyEnds, BudgetExceeded> r = homotopy_track_runs(make, f, starts, settings, seed);
      if (!r.ok()) return err(homotopy_budget_stop(r.error()));
      tracked = std::move(r).value();
    }
  }
  const bool total_degree = !tracked;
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
    auto make = [&](Complex gamma) { return TotalDegreeHomotopy(f, degrees, gamma); };
    Result<HomotopyEnds, BudgetExceeded> r = homotopy_track_runs(make, f, starts, settings, seed);
    if (!r.ok()) return err(homotopy_budget_stop(r.error()));
    tracked = std::move(r).value();
  }
  bool finiteness_unproven = false;
  if (check == FinitenessCheck::Undecided && !(total_degree && homotopy_ends_prove_finite(f, *tracked, bezout))) {
    Result<FinitenessCheck, BudgetExceeded> full = finiteness.run(homotopy_finiteness_work(65536, 4096, path_count));
    if (!full.ok()) return err(homotopy_budget_stop(full.error()));
    check = full.value();
    if (std::optional<HomotopyError> e = decide_exactly()) return err(std::move(*e));
    finiteness_unproven = check == FinitenessCheck::Undecided;
  }
  if (tracked->started > 0 && tracked->ends.empty()) {
    HomotopyError e;
    e.kind = HomotopyError::Kind::TrackerFailed;
    e.message = "no continuation path reached t = 1";
    return err(std::move(e));
  }

  // End points: the real ones, refined.
  std::vector<RealVec> reals;
  for (const ComplexVec& z : tracked->ends) {
    if (std::optional<RealVec> x = homotopy_real_end(f, z, opts)) reals.push_back(std::move(*x));
  }
  // De-duplication: points closer than dedup_tol are one. Two points of
  // which neither is a simple root are one up to kMultipleRootSpread: a
  // root of multiplicity m is resolved in doubles only to about ε^(1/m)
  // (the expanded polynomials cancel to rounding noise closer to it), so
  // its paths leave points that far apart.
  std::vector<RealVec> kept;
  std::vector<bool> kept_multiple;
  for (RealVec& x : reals) {
    const bool multiple = !homotopy_simple_root(f, ComplexVec(x.begin(), x.end()));
    bool duplicate = false;
    for (std::size_t j = 0; j < kept.size() && !duplicate; ++j) {
      const RealVec& y = kept[j];
      const std::size_t w = std::min(x.size(), y.size());
      double s2 = 0, far = 0, size = 1;
      for (std::size_t k = 0; k < w; ++k) {
        s2 += (x[k] - y[k]) * (x[k] - y[k]);
        far = std::max(far, std::abs(x[k] - y[k]));
        size = std::max(size, 1 + std::abs(x[k]));
      }
      duplicate = std::sqrt(s2) < opts.dedup_tol || (multiple && kept_multiple[j] && far < kMultipleRootSpread * size);
    }
    if (!duplicate) {
      kept.push_back(std::move(x));
      kept_multiple.push_back(multiple);
    }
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
  return HomotopySolutions{std::move(out), tracked->started, tracked->given_up, finiteness_unproven};
}

}  // namespace veltrane
