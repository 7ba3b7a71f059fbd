// homotopy_solve: set-up (conversion, degrees, the path budget, γ), the
// start systems (polyhedral for suitable pairs of equations, total degree
// otherwise), tracking, and the end-point phase (real points, refinement,
// de-duplication, certification, sorting).

#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <mpfr.h>

#include "poly/groebner/gbpoly_expr.hpp"
#include "poly/real_roots.hpp"
#include "solver/homotopy_ends.hpp"
#include "solver/homotopy_tracker.hpp"
#include "solver/polyhedral_start.hpp"

namespace veltrane {

namespace {

// The target with its values from balls: F(z) and its Jacobian at four
// times the certification precision, rounded to doubles. Paths that
// doubles cannot tell apart (a cluster of roots whose expanded polynomials
// cancel to rounding noise among them) are told apart with these values.
class AccurateSystem {
 public:
  AccurateSystem(const DoubleSystem& f, const HomotopyEndResolver& resolver) : f_(f), resolver_(resolver) {}
  std::size_t size() const { return f_.size(); }
  void value(std::span<const Complex> z, ComplexVec& out) const { out = resolver_.fine().accurate_value(z); }
  void jacobian(std::span<const Complex> z, ComplexMat& out) const { out = resolver_.fine().accurate_jacobian(z); }

 private:
  const DoubleSystem& f_;
  const HomotopyEndResolver& resolver_;
};

// t·F(z) + (1 − t)·γ·(zᵢ^dᵢ − 1).
template <typename System>
class TotalDegreeHomotopy final : public PathHomotopy {
 public:
  TotalDegreeHomotopy(const System& f, std::vector<std::uint32_t> degrees, Complex gamma)
      : f_(f), degrees_(std::move(degrees)), gamma_(gamma) {}
  std::size_t n() const override { return degrees_.size(); }
  void value(std::span<const Complex> z, double t, ComplexVec& out) const override { weighted(z, t, 1 - t, out); }
  void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const override {
    weighted_jacobian(z, t, 1 - t, out);
  }
  // a·F(z) + b·γ·(zᵢ^dᵢ − 1), and its Jacobian.
  void weighted(std::span<const Complex> z, double a, double b, ComplexVec& out) const {
    f_.value(z, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = a * out[i] + b * gamma_ * (std::pow(z[i], static_cast<int>(degrees_[i])) - 1.0);
    }
  }
  void weighted_jacobian(std::span<const Complex> z, double a, double b, ComplexMat& out) const {
    f_.jacobian(z, out);
    const std::size_t n = degrees_.size();
    for (Complex& c : out) c *= a;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = degrees_[i];
      out[i * n + i] += b * gamma_ * d * std::pow(z[i], static_cast<int>(degrees_[i]) - 1);
    }
  }
  void t_derivative(std::span<const Complex> z, double /*t*/, ComplexVec& out) const override {
    f_.value(z, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] -= gamma_ * (std::pow(z[i], static_cast<int>(degrees_[i])) - 1.0);
    }
  }

 private:
  const System& f_;
  std::vector<std::uint32_t> degrees_;
  Complex gamma_;
};

// (1 − t)·γ·Q(z) + t·F(z).
template <typename System>
class StartSystemHomotopy final : public PathHomotopy {
 public:
  StartSystemHomotopy(const System& f, const DoubleSystem& q, Complex gamma) : f_(f), q_(q), gamma_(gamma) {}
  std::size_t n() const override { return f_.size(); }
  void value(std::span<const Complex> z, double t, ComplexVec& out) const override { weighted(z, t, 1 - t, out); }
  void jacobian(std::span<const Complex> z, double t, ComplexMat& out) const override {
    weighted_jacobian(z, t, 1 - t, out);
  }
  // a·F(z) + b·γ·Q(z), and its Jacobian.
  void weighted(std::span<const Complex> z, double a, double b, ComplexVec& out) const {
    f_.value(z, out);
    q_.value(z, scratch_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = a * out[i] + b * gamma_ * scratch_[i];
  }
  void weighted_jacobian(std::span<const Complex> z, double a, double b, ComplexMat& out) const {
    f_.jacobian(z, out);
    q_.jacobian(z, scratch_m_);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = a * out[k] + b * gamma_ * scratch_m_[k];
  }
  void t_derivative(std::span<const Complex> z, double /*t*/, ComplexVec& out) const override {
    f_.value(z, out);
    q_.value(z, scratch_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] -= gamma_ * scratch_[i];
  }

 private:
  const System& f_;
  const DoubleSystem& q_;
  Complex gamma_;
  mutable ComplexVec scratch_;
  mutable ComplexMat scratch_m_;
};

// The last stretch of a path in s = 1 − t on a logarithmic scale: τ ∈ [0, 1]
// stands for s = s₀·(s₁/s₀)^τ, so the homotopy (1 − s)·F + s·γ·Q is
// followed down to s₁ far below the spacing of doubles near t = 1, where
// the paths into a tight cluster of roots have not yet separated.
template <typename Homotopy>
class LogEndgameHomotopy final : public PathHomotopy {
 public:
  LogEndgameHomotopy(const Homotopy& h, double s0, double s1) : h_(h), s0_(s0), log_ratio_(std::log(s1 / s0)) {}
  std::size_t n() const override { return h_.n(); }
  void value(std::span<const Complex> z, double tau, ComplexVec& out) const override {
    const double s = at(tau);
    h_.weighted(z, 1 - s, s, out);
  }
  void jacobian(std::span<const Complex> z, double tau, ComplexMat& out) const override {
    const double s = at(tau);
    h_.weighted_jacobian(z, 1 - s, s, out);
  }
  // dH/dτ = (γ·Q − F)·ds/dτ, with ds/dτ = s·log(s₁/s₀).
  void t_derivative(std::span<const Complex> z, double tau, ComplexVec& out) const override {
    h_.t_derivative(z, 0.0, out);
    const double f = -at(tau) * log_ratio_;
    for (Complex& c : out) c *= f;
  }

 private:
  double at(double tau) const { return s0_ * std::exp(tau * log_ratio_); }
  const Homotopy& h_;
  double s0_;
  double log_ratio_;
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

// The leading forms of the equations, each at its tracking degree dᵢ (the
// part of degree dᵢ, none when the equation has a lower degree): a path that
// goes off to infinity tends to a direction where all of them vanish (a
// solution at infinity of the equations made homogeneous). A path whose
// direction keeps one of them away from 0 is no path to infinity: it may be
// on its way to a root far out, which it reaches only very near t = 1.
class HomotopyInfinity {
 public:
  HomotopyInfinity(std::span<const GbPoly> polys, std::span<const std::uint32_t> degrees) {
    for (std::size_t i = 0; i < polys.size(); ++i) {
      Form form;
      for (std::size_t t = 0; t < polys[i].size(); ++t) {
        const auto e = polys[i].exponents(t);
        const double c = mpq_get_d(polys[i].coeff(t).get_mpq_t());
        if (gbmono::exponent_sum(e) != degrees[i]) {
          form.lower += std::abs(c);
          continue;
        }
        form.terms.emplace_back(std::vector<std::uint32_t>(e.begin(), e.end()), c);
        form.size += std::abs(c);
      }
      forms_.push_back(std::move(form));
    }
  }
  // At z with N = ‖z‖∞ ≥ 1, Fᵢ(z)/N^dᵢ is the leading form at z/N plus the
  // lower terms, at most (their Σ |c|)/N. Near t = 1 Fᵢ(z) is tiny, so on a
  // path to infinity every leading form at z/N is at most that bound (plus
  // 10⁻⁶ of its own Σ |c| for rounding and for 1 − t).
  bool at_infinity(std::span<const Complex> z) const {
    if (none_at_infinity_) return false;
    const double norm = complex_inf_norm(z);
    if (!std::isfinite(norm)) return true;
    if (!(norm >= 1)) return false;
    ComplexVec d(z.size());
    for (std::size_t k = 0; k < z.size(); ++k) d[k] = z[k] / norm;
    for (const Form& form : forms_) {
      Complex sum(0, 0);
      for (const auto& [e, c] : form.terms) {
        Complex term(c, 0);
        for (std::size_t k = 0; k < e.size(); ++k) {
          for (std::uint32_t m = 0; m < e[k]; ++m) term *= d[k];
        }
        sum += term;
      }
      if (!(std::abs(sum) <= 1e-6 * form.size + 2 * form.lower / norm)) return false;
    }
    return true;
  }
  // The equations made homogeneous have no solution at infinity: no path
  // goes there, and a path that looks as if it did is on its way to a
  // large root.
  void set_none_at_infinity(std::span<const GbPoly> polys, std::span<const std::uint32_t> degrees) {
    none_at_infinity_ = true;
    std::vector<GbPoly> homogeneous;
    homogeneous.reserve(polys.size());
    for (std::size_t i = 0; i < polys.size(); ++i) {
      const std::size_t n = polys[i].n_vars;
      std::vector<std::pair<ExpVector, BigRat>> terms;
      for (std::size_t t = 0; t < polys[i].size(); ++t) {
        const auto e = polys[i].exponents(t);
        ExpVector w(e.begin(), e.end());
        w.push_back(degrees[i] - gbmono::exponent_sum(e));
        terms.emplace_back(std::move(w), polys[i].coeff(t));
      }
      homogeneous.push_back(GbPoly::from_terms(n + 1, std::move(terms)));
    }
    homogeneous_.emplace(homogeneous);
  }
  bool none_at_infinity() const { return none_at_infinity_; }
  // The end of a path on its way to a large root, from its last point z:
  // the root is reached only very close to t = 1, where doubles no longer
  // tell t from 1, but in projective coordinates it is an ordinary point
  // close to the hyperplane w₀ = 0. Newton's method on the equations made
  // homogeneous, Fᵢʰ(w, w₀) = w₀^dᵢ·Fᵢ(w/w₀), in a chart a·(w, w₀) = 1
  // through the point (z, 1)/max(1, ‖z‖∞), goes there; the affine point
  // w/w₀, for the resolver to certify, or nothing. Only where no solution
  // lies at infinity, which Newton could reach as well.
  std::optional<ComplexVec> projective_end(std::span<const Complex> z) const {
    constexpr std::uint64_t iters = 4096;
    if (!homogeneous_) return std::nullopt;
    const std::size_t n = z.size();
    const double s = std::max(1.0, complex_inf_norm(z));
    if (!std::isfinite(s)) return std::nullopt;
    ComplexVec w(n + 1);
    for (std::size_t k = 0; k < n; ++k) w[k] = z[k] / s;
    w[n] = 1 / s;
    // The chart holds the largest coordinate at its value: a chart with
    // terms in the small coordinates as well would swamp their columns.
    std::size_t largest = 0;
    for (std::size_t k = 0; k <= n; ++k) {
      if (std::abs(w[k]) > std::abs(w[largest])) largest = k;
    }
    ComplexVec a(n + 1, Complex(0, 0));
    a[largest] = 1.0 / w[largest];
    ComplexVec r;
    ComplexMat j;
    bool converged = false, settled = false;
    for (std::uint64_t it = 0; it < iters && !converged; ++it) {
      homogeneous_->value(w, r);
      Complex chart(-1, 0);
      for (std::size_t k = 0; k <= n; ++k) chart += a[k] * w[k];
      r.push_back(chart);
      homogeneous_->jacobian(w, j);
      j.insert(j.end(), a.begin(), a.end());
      for (Complex& c : r) c = -c;
      // The coordinates of the root differ widely in size (w₀ among them):
      // each column is scaled by a power of two to entries near 1 as well
      // as each row, and the step scaled back.
      std::vector<int> column(n + 1, 0);
      for (std::size_t c = 0; c <= n; ++c) {
        double m = 0;
        for (std::size_t row = 0; row <= n; ++row) m = std::max(m, std::abs(j[row * (n + 1) + c]));
        if (m > 0 && std::isfinite(m)) column[c] = std::ilogb(m);
        for (std::size_t row = 0; row <= n; ++row)
          j[row * (n + 1) + c] = std::ldexp(1.0, -column[c]) * j[row * (n + 1) + c];
      }
      if (!solve_complex_equilibrated_in_place(j, r)) return std::nullopt;
      for (std::size_t k = 0; k <= n; ++k) w[k] += std::ldexp(1.0, -column[k]) * r[k];
      // Converged when every step is at rounding level relative to its own
      // coordinate (w₀ among them: the affine point divides by it); a
      // coordinate at 0 leaves the steps at the rounding level of the
      // point, where the iterations run out. (A small coordinate that the
      // path left far from its value, as z of z² − 4 beside a root 10⁸⁰ out,
      // comes down by a factor of about 2 per step.)
      bool relative = true;
      settled = true;
      for (std::size_t k = 0; k <= n; ++k) {
        const double step = std::ldexp(std::abs(r[k]), -column[k]);
        relative = relative && step <= 1e-13 * std::abs(w[k]);
        settled = settled && (step <= 1e-15 * complex_inf_norm(w) || step <= 1e-13 * std::abs(w[k]));
      }
      converged = relative;
      settled = settled && std::ldexp(std::abs(r[n]), -column[n]) <= 1e-12 * std::abs(w[n]);
    }
    converged = converged || settled;
    if (!converged || w[n] == Complex(0, 0)) return std::nullopt;
    ComplexVec x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = w[k] / w[n];
    if (!std::isfinite(complex_inf_norm(x))) return std::nullopt;
    return x;
  }

 private:
  struct Form {
    std::vector<std::pair<std::vector<std::uint32_t>, double>> terms;
    double size = 0;   // Σ |c| over the leading form
    double lower = 0;  // Σ |c| over the terms of lower degree
  };
  std::vector<Form> forms_;
  bool none_at_infinity_ = false;
  std::optional<DoubleSystem> homogeneous_;  // Fʰ over (z, w₀), when none_at_infinity_
};

// True when the leading forms of the equations at their tracking degrees
// are shown to have no common zero but 0, which is to say that the
// equations made homogeneous have no solution at infinity. The proof works
// mod 2³¹ − 1 (FinitenessTest on the forms, which are homogeneous
// already): a common zero over the algebraic numbers reduces to one mod
// any prime, and the forms cut out finitely many projective points with
// one more variable exactly when they cut out only 0. False when not shown
// (an equation without a term of its tracking degree, a constant, always
// leaves a common zero).
Result<bool, BudgetExceeded> homotopy_none_at_infinity(std::span<const GbPoly> polys,
                                                       std::span<const std::uint32_t> degrees, std::size_t n,
                                                       std::uint64_t work) {
  std::vector<GbPoly> forms;
  forms.reserve(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) {
    GbPoly form(n);
    for (std::size_t t = 0; t < polys[i].size(); ++t) {
      const auto e = polys[i].exponents(t);
      if (gbmono::exponent_sum(e) == degrees[i]) form.push_term(e, polys[i].coeff(t));
    }
    if (form.is_zero()) return false;
    forms.push_back(std::move(form));
  }
  FinitenessTest test(forms, n);
  Result<FinitenessCheck, BudgetExceeded> r = test.run(work);
  if (!r.ok()) return err(r.error());
  return r.value() == FinitenessCheck::Finite;
}

// A path whose end is not known: abandoned short of t = 1 and not on its
// way to infinity (its direction is no solution at infinity).
bool homotopy_path_lost(const PathOutcome& p, const HomotopyInfinity& infinity) {
  return !p.reached && !(p.diverging && infinity.at_infinity(p.end));
}

// A path that seems to go off to infinity where nothing lies at infinity
// reaches its end in projective coordinates, when Newton converges there.
void homotopy_projective_reach(PathOutcome& p, const HomotopyInfinity& infinity) {
  if (p.reached || !p.diverging) return;
  if (std::optional<ComplexVec> x = infinity.projective_end(p.end)) {
    p.reached = true;
    p.t = 1;
    p.end = std::move(*x);
  }
}

// The paths of one run under one γ and what their ends stand for.
struct HomotopyTrackRun {
  std::vector<PathOutcome> paths;                // one per start point, in start order
  std::vector<std::optional<HomotopyEnd>> ends;  // of the paths that reached t = 1
};

// Tracks the start points of the marked paths (all when `which` is empty)
// and reads their ends as roots.
Result<bool, BudgetExceeded> homotopy_track_paths(const PathHomotopy& h, const std::vector<ComplexVec>& starts,
                                                  const TrackerSettings& s, const std::vector<bool>& which,
                                                  HomotopyEndResolver& resolver, const HomotopyInfinity& infinity,
                                                  HomotopyTrackRun& run, bool accurate = false) {
  run.paths.resize(starts.size());
  run.ends.resize(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (!which.empty() && !which[k]) continue;
    Result<PathOutcome, BudgetExceeded> r = track_path(h, starts[k], s);
    if (!r.ok()) return err(r.error());
    run.paths[k] = std::move(r).value();
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (!which.empty() && !which[k]) continue;
    run.ends[k].reset();
    homotopy_projective_reach(run.paths[k], infinity);
    if (!run.paths[k].reached) continue;
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    run.ends[k] = resolver.resolve(run.paths[k].end, accurate);
  }
  return true;
}

// The account of a run, paths whose end is not known among those to track
// again.
HomotopyAccount homotopy_account(const HomotopyEndResolver& resolver, const HomotopyInfinity& infinity,
                                 const HomotopyTrackRun& run) {
  HomotopyAccount a = resolver.account(run.ends);
  for (std::size_t k = 0; k < run.paths.size(); ++k) {
    if (homotopy_path_lost(run.paths[k], infinity)) {
      a.again[k] = true;
      ++a.missing;
      ++a.jumped;
    }
  }
  return a;
}

// Tracks every start point and reads the ends as roots; then the paths the
// run does not account for in a way doubles can mend are tracked again with
// half the largest step and a corrector tolerance a hundred times smaller,
// up to three rounds (not for `seeds_only`). The run's account.
Result<HomotopyAccount, BudgetExceeded> homotopy_track_all(const PathHomotopy& h, const std::vector<ComplexVec>& starts,
                                                           TrackerSettings s, HomotopyEndResolver& resolver,
                                                           const HomotopyInfinity& infinity, HomotopyTrackRun& run,
                                                           bool seeds_only) {
  Result<bool, BudgetExceeded> first = homotopy_track_paths(h, starts, s, {}, resolver, infinity, run);
  if (!first.ok()) return err(first.error());
  for (int round = 0;; ++round) {
    HomotopyAccount a = homotopy_account(resolver, infinity, run);
    if (a.jumped == 0 || round == 3 || seeds_only) return a;
    s.dt_initial /= 2;
    s.corrector_tol /= 100;
    Result<bool, BudgetExceeded> more = homotopy_track_paths(h, starts, s, a.again, resolver, infinity, run);
    if (!more.ok()) return err(more.error());
  }
}

// Runs of the whole homotopy, the first with γ and, while a run may miss a
// root, up to two more with other γ (each γ gives other paths between the
// same start and target systems, so a path that a near singularity of one γ
// spoils is a plain path under another). When every run may still miss a
// root, the paths the best run does not account for are tracked once more
// under its γ with the values of F from balls (`make_accurate`), a smaller
// step, and a corrector that stops on its Newton step alone. A run that
// misses nothing reaches every isolated root; the roots of all runs are
// kept by the resolver. `given_up`: the fewest roots any run may miss.
// `seeds_only` (one variable, whose real roots are then known exactly): one
// run, nothing tracked again; its roots are seeds.
struct HomotopyEnds {
  std::size_t started = 0;
  std::uint64_t reached = 0;  // ends at t = 1, over all runs
  std::uint64_t given_up = 0;
  // Every path of the first run ended at a simple root of its own.
  bool first_run_complete = false;
  // Paths of the run kept that went off to infinity, as far as their
  // direction tells.
  std::uint64_t to_infinity = 0;
};

std::uint64_t homotopy_paths_to_infinity(const HomotopyTrackRun& run, const HomotopyInfinity& infinity) {
  std::uint64_t out = 0;
  for (const PathOutcome& p : run.paths) out += !p.reached && !homotopy_path_lost(p, infinity) ? 1 : 0;
  return out;
}

// The accurate tracking stops this short of t = 1 and goes on in log s
// down to kLogEndgameTo.
constexpr double kLogEndgameFrom = 0x1p-20;
constexpr double kLogEndgameTo = 1e-40;
constexpr double kLogEndgameStep = 0.25 / 78;

template <typename MakeHomotopy, typename MakeAccurate>
Result<HomotopyEnds, BudgetExceeded> homotopy_track_runs(const MakeHomotopy& make, const MakeAccurate& make_accurate,
                                                         const std::vector<ComplexVec>& starts,
                                                         const TrackerSettings& s, std::uint64_t seed,
                                                         HomotopyEndResolver& resolver,
                                                         const HomotopyInfinity& infinity, bool seeds_only) {
  HomotopyEnds out;
  out.started = starts.size();
  HomotopyTrackRun best;
  HomotopyAccount best_account;
  std::uint64_t best_attempt = 0;
  for (std::uint64_t attempt = 0; attempt < 3; ++attempt) {
    const auto h = make(homotopy_gamma(seed + attempt));
    HomotopyTrackRun run;
    Result<HomotopyAccount, BudgetExceeded> a = homotopy_track_all(h, starts, s, resolver, infinity, run, seeds_only);
    if (!a.ok()) return err(a.error());
    for (const PathOutcome& p : run.paths) out.reached += p.reached ? 1 : 0;
    if (attempt == 0) out.first_run_complete = a.value().missing == 0 && resolver.all_simple_and_distinct(run.ends);
    if (attempt == 0 || a.value().missing < out.given_up) {
      out.given_up = a.value().missing;
      best = std::move(run);
      best_account = std::move(a).value();
      best_attempt = attempt;
    }
    // Another γ, and the tracking with values from balls, help where paths
    // jumped or were given up: at a multiple point the fine Newton already
    // found no single root.
    if (out.given_up == 0 || seeds_only || best_account.jumped == 0) {
      out.to_infinity = homotopy_paths_to_infinity(best, infinity);
      return out;
    }
  }
  const auto h = make_accurate(homotopy_gamma(seed + best_attempt));
  TrackerSettings fine = s;
  fine.dt_initial /= 2;
  fine.corrector_tol = 1e-14;
  fine.step_only = true;
  fine.t_end = 1 - kLogEndgameFrom;
  const LogEndgameHomotopy<std::decay_t<decltype(h)>> endgame(h, kLogEndgameFrom, kLogEndgameTo);
  // Steps of a quarter in log s at most: the paths into a cluster part
  // only where s is about a power of its spread.
  TrackerSettings last = fine;
  last.t_end = 1;
  last.dt_initial = kLogEndgameStep;
  const std::vector<bool>& which = best_account.again;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (!which[k]) continue;
    Result<PathOutcome, BudgetExceeded> r = track_path(h, starts[k], fine);
    if (!r.ok()) return err(r.error());
    if (r.value().reached) {
      // Short of t = 1 the path has no end yet: without the last stretch its
      // end is not known.
      Result<PathOutcome, BudgetExceeded> e = track_path(endgame, r.value().end, last);
      if (!e.ok()) return err(e.error());
      r = std::move(e);
    }
    best.paths[k] = std::move(r).value();
    best.ends[k].reset();
    homotopy_projective_reach(best.paths[k], infinity);
    if (!best.paths[k].reached) continue;
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    best.ends[k] = resolver.resolve(best.paths[k].end, true);
  }
  for (std::size_t k = 0; k < best.paths.size(); ++k) out.reached += which[k] && best.paths[k].reached ? 1 : 0;
  out.given_up = std::min(out.given_up, homotopy_account(resolver, infinity, best).missing);
  out.to_infinity = homotopy_paths_to_infinity(best, infinity);
  return out;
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

// The distinct real roots of a polynomial in one variable, each as the
// double nearest it with a radius (∞ past the double range), from exact
// isolation of the roots of its squarefree part and bisection to 2⁻⁶⁴ of
// each root; nothing when the isolation gives up on its work limit.
struct HomotopyExactRoot {
  double mid = 0;
  double rad = 0;
};

Result<std::optional<std::vector<HomotopyExactRoot>>, BudgetExceeded> homotopy_exact_real_roots(const GbPoly& p) {
  BigInt lcm(1);
  for (const BigRat& c : p.coeffs) mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), c.get_den_mpz_t());
  std::uint32_t degree = 0;
  for (std::size_t t = 0; t < p.size(); ++t) degree = std::max(degree, p.exponents(t)[0]);
  std::vector<BigInt> coeffs(static_cast<std::size_t>(degree) + 1, BigInt(0));
  for (std::size_t t = 0; t < p.size(); ++t) {
    const BigRat& c = p.coeff(t);
    coeffs[p.exponents(t)[0]] = c.get_num() * (lcm / c.get_den());
  }
  const FlintPoly q = fmpz_poly_from_fmpz_coeffs(coeffs);
  FlintPoly g = fmpz_poly_div_new(q, fmpz_poly_gcd_new(q, fmpz_poly_derivative(q)));
  Result<std::vector<RootInterval>, RealRootError> roots = isolate_real_roots(g);
  if (!roots.ok()) {
    if (roots.error().kind == RealRootError::Kind::Budget) return err(roots.error().budget);
    return std::optional<std::vector<HomotopyExactRoot>>{};
  }
  std::vector<HomotopyExactRoot> out;
  out.reserve(roots.value().size());
  for (const RootInterval& iv : roots.value()) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    // Bits enough for 64 of the root's own: the width is absolute.
    std::uint32_t bits = 1100;
    if (sgn(iv.lo) == sgn(iv.hi) && sgn(iv.lo) != 0) {
      const BigRat& near = sgn(iv.lo) > 0 ? iv.lo : iv.hi;
      const long size = static_cast<long>(mpz_sizeinbase(near.get_num_mpz_t(), 2)) -
                        static_cast<long>(mpz_sizeinbase(near.get_den_mpz_t(), 2));
      bits = static_cast<std::uint32_t>(std::clamp(66 - size, 53L, 1100L));
    }
    // The refinement halves at most 2·bits + 4 times: from an interval
    // 2^w wide it needs w + bits halvings.
    const BigRat width = iv.hi - iv.lo;
    const long w = static_cast<long>(mpz_sizeinbase(width.get_num_mpz_t(), 2)) -
                   static_cast<long>(mpz_sizeinbase(width.get_den_mpz_t(), 2)) + 1;
    bits = static_cast<std::uint32_t>(std::clamp(w, static_cast<long>(bits), 2046L));
    // (An end of an open interval may be another root: the refinement
    // moves it inward first.)
    Result<RootBall, RealRootError> b = refine_isolated_root(g, iv, bits);
    if (!b.ok()) {
      if (b.error().kind == RealRootError::Kind::Budget) return err(b.error().budget);
      return std::optional<std::vector<HomotopyExactRoot>>{};
    }
    // A ball wider than 2⁻⁵⁰ of its root (one past the double range, or
    // not refined that far) places no double: the root cannot be answered.
    const double mid = b.value().mid;
    const double rad = b.value().rad;
    const bool placed = std::isfinite(mid) && (mid != 0 ? rad <= 0x1p-50 * std::abs(mid) : rad <= 0x1p-1000);
    out.push_back(
        placed ? HomotopyExactRoot{mid, rad}
               : HomotopyExactRoot{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
  }
  return std::optional<std::vector<HomotopyExactRoot>>{std::move(out)};
}

// The given system at the double point x, from balls (the coefficients may
// lie beyond the double range): each equation's value and the size of its
// terms there (Σ |c|·|x|^e, rounded up).
struct HomotopyGivenValue {
  ArbBall value;
  BigFloat size;
};
std::vector<HomotopyGivenValue> homotopy_given_values(std::span<const GbPoly> polys, std::span<const double> x,
                                                      std::uint32_t prec) {
  std::vector<ArbBall> point;
  point.reserve(x.size());
  for (double v : x) point.push_back(ArbBall::from_f64(v, prec));
  std::vector<HomotopyGivenValue> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) {
    ArbBall sum = ArbBall::exact_int(0, prec);
    BigFloat size = sum.mag_upper();
    for (std::size_t t = 0; t < p.size(); ++t) {
      ArbBall term = ArbBall::from_rational(p.coeff(t), prec);
      const auto e = p.exponents(t);
      for (std::size_t k = 0; k < e.size() && k < point.size(); ++k) {
        if (e[k] != 0) term = ArbBall::mul(term, ArbBall::powi(point[k], e[k]));
      }
      mpfr_add(size.inner_mut(), size.inner(), term.mag_upper().inner(), MPFR_RNDU);
      sum = ArbBall::add(sum, term);
    }
    out.push_back({std::move(sum), std::move(size)});
  }
  return out;
}

// ‖F(x)‖∞ of the given polynomials at the double point x, rounded to a
// double.
double homotopy_given_residual(std::span<const GbPoly> polys, std::span<const double> x, std::uint32_t prec) {
  double out = 0;
  for (const HomotopyGivenValue& v : homotopy_given_values(polys, x, prec)) {
    out = std::max(out, std::abs(v.value.mid_f64()));
  }
  return out;
}

// Whether every given equation's value at the double point x is at most
// 2⁻⁴⁰ of the size of its terms there: x is a root of the given system as
// far as doubles place one. A centre certified on the scaled system can
// fail it: a coordinate far below its variable's scale has no digits left
// there (below the double range, 2^(d_k) times the smallest double).
bool homotopy_given_vanishes(std::span<const GbPoly> polys, std::span<const double> x, std::uint32_t prec) {
  for (HomotopyGivenValue& v : homotopy_given_values(polys, x, prec)) {
    mpfr_mul_2si(v.size.inner_mut(), v.size.inner(), -40, MPFR_RNDU);
    const BigFloat value = v.value.mag_upper();
    if (mpfr_nan_p(value.inner()) || mpfr_nan_p(v.size.inner()) || mpfr_cmp(value.inner(), v.size.inner()) > 0) {
      return false;
    }
  }
  return true;
}

// A record of the scaled system as one of the given system: coordinates
// and radii times 2^(d_k), exactly, and the residual of the given
// equations: in doubles when `given` holds them there (their coefficients
// are doubles) and that residual is small, else from balls (near an
// ill-conditioned root the double residual is the rounding noise of the
// expanded polynomials, not the residual at the point). False when a
// coordinate leaves the double range.
bool homotopy_unscale(CertifiedSolution& s, std::span<const int> scale, std::span<const GbPoly> polys,
                      const DoubleSystem* given, std::uint32_t prec) {
  if (!homotopy_scale_record(s, scale)) return false;
  double residual = std::numeric_limits<double>::infinity();
  if (given != nullptr) residual = homotopy_double_residual(*given, s.coordinates);
  double size = 1;
  for (double v : s.coordinates) size = std::max(size, 1 + std::abs(v));
  if (!(residual <= 1e-8 * size)) residual = homotopy_given_residual(polys, s.coordinates, prec);
  s.max_residual = residual;
  return true;
}

}  // namespace

double homotopy_double_residual(const DoubleSystem& f, std::span<const double> x) {
  const ComplexVec z(x.begin(), x.end());
  ComplexVec fz;
  f.value(z, fz);
  double out = 0;
  for (const Complex& c : fz) out = std::max(out, std::abs(c.real()));
  return out;
}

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
  // Tracking, refinement and certification see the system scaled: each
  // variable by a power of two (x_k = 2^(d_k)·u_k) where the coefficients
  // call for it, and every equation divided by its largest coefficient, so
  // that the absolute tolerances mean the same for x² − 10¹⁰ as for x² − 1
  // and coefficients past the double range become doubles. The roots of
  // the scaled system are the exact images of the given ones; residuals are
  // those of the equations as given.
  const std::vector<int> scale = homotopy_scaling_exponents(polys);
  const std::vector<GbPoly> scaled = homotopy_scaled_system(polys, scale);
  const bool variables_scaled = std::any_of(scale.begin(), scale.end(), [](int d) { return d != 0; });
  const DoubleSystem f(scaled);
  const CertifyContext certify(scaled, opts.certify_prec_bits);
  HomotopyEndResolver resolver(f, certify, scaled, opts);
  HomotopyInfinity infinity(scaled, degrees);
  if (n > 1) {
    Result<bool, BudgetExceeded> none =
        homotopy_none_at_infinity(polys, degrees, n, homotopy_finiteness_work(256, 16, path_count));
    if (!none.ok()) return err(homotopy_budget_stop(none.error()));
    if (none.value()) infinity.set_none_at_infinity(scaled, degrees);
  }
  const AccurateSystem accurate(f, resolver);
  std::optional<HomotopyEnds> tracked;
  if (polyhedral) {
    // The start cells come from the system that is tracked.
    const std::vector<GbPoly>& cells_of = variables_scaled ? scaled : polys;
    Result<PolyhedralStart, BudgetExceeded> start =
        polyhedral_start_system(cells_of[0], cells_of[1], seed, settings, opts.max_bezout_paths);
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
      auto make = [&](Complex gamma) { return StartSystemHomotopy<DoubleSystem>(f, q, gamma); };
      auto make_accurate = [&](Complex gamma) { return StartSystemHomotopy<AccurateSystem>(accurate, q, gamma); };
      Result<HomotopyEnds, BudgetExceeded> r =
          homotopy_track_runs(make, make_accurate, starts, settings, seed, resolver, infinity, n == 1);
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
    auto make = [&](Complex gamma) { return TotalDegreeHomotopy<DoubleSystem>(f, degrees, gamma); };
    auto make_accurate = [&](Complex gamma) { return TotalDegreeHomotopy<AccurateSystem>(accurate, degrees, gamma); };
    Result<HomotopyEnds, BudgetExceeded> r =
        homotopy_track_runs(make, make_accurate, starts, settings, seed, resolver, infinity, n == 1);
    if (!r.ok()) return err(homotopy_budget_stop(r.error()));
    tracked = std::move(r).value();
  }
  bool finiteness_unproven = false;
  // B total-degree paths that all end at distinct simple roots prove the
  // solution set finite: B isolated solutions use up the Bézout bound on
  // the degrees of all components (those at infinity included).
  const bool ends_prove_finite = total_degree && tracked->first_run_complete && tracked->started == bezout;
  if (check == FinitenessCheck::Undecided && !ends_prove_finite) {
    Result<FinitenessCheck, BudgetExceeded> full = finiteness.run(homotopy_finiteness_work(65536, 4096, path_count));
    if (!full.ok()) return err(homotopy_budget_stop(full.error()));
    check = full.value();
    if (std::optional<HomotopyError> e = decide_exactly()) return err(std::move(*e));
    finiteness_unproven = check == FinitenessCheck::Undecided;
  }
  // One variable: the real roots are known exactly (isolation of the roots
  // of the squarefree part), whatever the paths did.
  std::optional<std::vector<HomotopyExactRoot>> exact;
  if (n == 1 && !polys[0].is_zero()) {
    Result<std::optional<std::vector<HomotopyExactRoot>>, BudgetExceeded> r = homotopy_exact_real_roots(polys[0]);
    if (!r.ok()) return err(homotopy_budget_stop(r.error()));
    exact = std::move(r).value();
  }
  // Paths taken to go off to infinity by their direction alone: a path to a
  // root far out looks the same from doubles (near a solution at infinity,
  // or where the root is reached only very close to t = 1). Each finite
  // solution of multiplicity m draws m paths, so when fewer paths remain
  // than the exact count of finite solutions, the difference may be
  // missing.
  if (n > 1 && tracked->to_infinity > 0) {
    Result<std::optional<std::uint64_t>, BudgetExceeded> count = polynomial_system_root_count(polys, n);
    if (!count.ok()) return err(homotopy_budget_stop(count.error()));
    const std::uint64_t finite_paths = tracked->started - tracked->to_infinity;
    const std::uint64_t missed = !count.value()                  ? tracked->to_infinity
                                 : *count.value() > finite_paths ? *count.value() - finite_paths
                                                                 : 0;
    tracked->given_up = std::max(tracked->given_up, missed);
  }
  // Every path abandoned without a known end is a failure (unless the real
  // roots are known exactly); paths that all went off to infinity mean that
  // there is no finite solution.
  if (!exact && tracked->started > 0 && tracked->reached == 0 && tracked->given_up > 0) {
    HomotopyError e;
    e.kind = HomotopyError::Kind::TrackerFailed;
    e.message = "no continuation path reached t = 1";
    return err(std::move(e));
  }
  std::uint64_t given_up = tracked->given_up;
  std::vector<CertifiedSolution> found = resolver.take_real_records();
  HomotopySolutions answer;
  answer.paths = tracked->started;
  // One variable, its real roots known exactly: each is answered by the
  // certified root whose box meets it, else by the point without
  // certificate that the paths of a multiple root left beside it, else (a
  // root no path resolved) certified from its own value or answered at that
  // value without a certificate (a multiple root). Points that stand for no
  // real root go.
  if (exact) {
    const int d = scale[0];
    std::vector<bool> used(found.size(), false);
    std::vector<CertifiedSolution> kept;
    for (const HomotopyExactRoot& root : *exact) {
      if (!std::isfinite(root.mid)) {
        ++answer.out_of_range;
        continue;
      }
      const double u0 = std::ldexp(root.mid, -d);
      const double ru = std::ldexp(root.rad, -d);
      std::optional<std::size_t> match;
      for (std::size_t k = 0; k < found.size() && !match; ++k) {
        const CertifiedSolution& sol = found[k];
        if (!used[k] && sol.smale_certified &&
            std::abs(sol.coordinates[0] - u0) <= (sol.enclosures[0].rad_f64() + ru) * (1 + 0x1p-40)) {
          match = k;
        }
      }
      // A point without certificate stands for this root when this is the
      // nearest root to it and it lies within 10⁻⁴ of the root relative
      // to the root's size (to its distance from the next root, at 0).
      double gap = std::numeric_limits<double>::infinity();
      for (const HomotopyExactRoot& other : *exact) {
        if (&other != &root) gap = std::min(gap, std::abs(std::ldexp(other.mid, -d) - u0));
      }
      const double reach = 1e-4 * (u0 != 0 ? std::abs(u0) : std::isfinite(gap) ? gap : 1.0);
      for (std::size_t k = 0; k < found.size() && !match; ++k) {
        if (used[k] || found[k].smale_certified) continue;
        const double far = std::abs(found[k].coordinates[0] - u0);
        if (far <= reach && far < gap / 2) match = k;
      }
      if (match) {
        used[*match] = true;
        kept.push_back(std::move(found[*match]));
        continue;
      }
      CertifiedSolution sol = certify.certify(f, RealVec{u0});
      if (!sol.smale_certified) {
        // Where the Jacobian is far smaller than the coefficients (inside a
        // cluster), at the fine precision.
        sol = resolver.fine().certify(f, RealVec{u0});
        sol.enclosures[0] = ArbBall::new_(sol.coordinates[0], sol.enclosures[0].rad_f64(), opts.certify_prec_bits);
      }
      if (!sol.smale_certified || !(std::abs(sol.coordinates[0] - u0) <= sol.enclosures[0].rad_f64() + ru)) {
        sol.smale_certified = false;
        sol.coordinates[0] = u0;
        sol.enclosures[0] = ArbBall::new_(u0, std::numeric_limits<double>::infinity(), opts.certify_prec_bits);
      }
      kept.push_back(std::move(sol));
    }
    found = std::move(kept);
    given_up = 0;
    finiteness_unproven = false;
  }
  // Back to the given variables, exactly; a coordinate beyond the double
  // range cannot be answered.
  std::optional<DoubleSystem> given;
  if (std::all_of(polys.begin(), polys.end(), [](const GbPoly& p) {
        return std::all_of(p.coeffs.begin(), p.coeffs.end(), [](const BigRat& c) {
          const double v = mpq_get_d(c.get_mpq_t());
          return std::isfinite(v) && (v != 0 || sgn(c) == 0);
        });
      })) {
    given.emplace(polys);
  }
  std::vector<CertifiedSolution> out;
  out.reserve(found.size());
  for (CertifiedSolution& sol : found) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(homotopy_budget_stop(*stop));
    if (!homotopy_unscale(sol, scale, polys, given ? &*given : nullptr, opts.certify_prec_bits)) {
      ++answer.out_of_range;
      continue;
    }
    // The box mapped back still holds its one root, but a centre whose
    // coordinate lost its digits to the scaling (0 for the −3 of a root
    // beside others 10²⁰⁰ out) is no point of it: the root is certified
    // again at the centre's own scale on the given system, and kept when
    // that certificate's centre lies in the box; else the point is given up.
    if (variables_scaled && sol.smale_certified &&
        !homotopy_given_vanishes(polys, sol.coordinates, opts.certify_prec_bits)) {
      std::optional<CertifiedSolution> again =
          homotopy_certify_at_own_scale(polys, RealVec(sol.coordinates), 0, opts.certify_prec_bits);
      bool inside = again.has_value();
      for (std::size_t k = 0; inside && k < sol.coordinates.size(); ++k) {
        inside = sol.enclosures[k].contains(again->coordinates[k]);
      }
      if (!inside || !homotopy_given_vanishes(polys, again->coordinates, opts.certify_prec_bits)) {
        ++given_up;
        continue;
      }
      again->max_residual = homotopy_given_residual(polys, again->coordinates, opts.certify_prec_bits);
      sol = std::move(*again);
    }
    out.push_back(std::move(sol));
  }
  std::stable_sort(out.begin(), out.end(), homotopy_coordinates_less);
  answer.solutions = std::move(out);
  answer.paths_given_up = given_up;
  answer.finiteness_unproven = finiteness_unproven;
  return answer;
}

}  // namespace veltrane
