// The end points of homotopy paths read as roots: polishing, the real and
// the complex certificates, the multiple points, and the accounting of the
// ends of one run.

#include "solver/homotopy_ends.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "solver/homotopy_tracker.hpp"

namespace veltrane {

namespace {

// How far from the point it was found from (relative to 1 + ‖z‖∞) a
// certified real root may lie and still count as that end's root.
constexpr double kNearReal = 1e-2;
// How far apart (relative to 1 + ‖z‖∞) the ends that the paths of one
// multiple point leave may lie.
constexpr double kMultipleSpread = 1e-4;
// Newton iterations in doubles on an end point.
constexpr std::uint64_t kPolishIters = 8;
// An imaginary part at most this far (relative) off the real line is read
// as rounding of a real point; ends that lie on the real line are moved
// this far off it (relative, in every coordinate) before Newton with F in
// balls looks for a complex pair beside it.
constexpr double kRealLevel = 0x1p-40;
constexpr double kOffReal = 0x1p-26;
// A coordinate at least 2^this (or at most 2^−this) in size is scaled to
// its own size where a root's certificate fails.
constexpr int kOwnScaleFrom = 16;

double homotopy_size(std::span<const Complex> z) {
  double s = 1;
  for (const Complex& c : z) s = std::max(s, 1 + std::abs(c));
  return s;
}

double homotopy_imag(std::span<const Complex> z) {
  double s = 0;
  for (const Complex& c : z) s = std::max(s, std::abs(c.imag()));
  return s;
}

bool homotopy_finite(std::span<const Complex> z) {
  return std::all_of(z.begin(), z.end(),
                     [](const Complex& c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); });
}

RealVec homotopy_real_part(std::span<const Complex> z) {
  RealVec x(z.size());
  for (std::size_t k = 0; k < z.size(); ++k) x[k] = z[k].real();
  return x;
}

// Two boxes (centre, radius per coordinate in both its parts; no radii is
// a point) meet; a little slack covers the rounding of the differences.
bool homotopy_boxes_meet(std::span<const Complex> a, std::span<const double> ra, std::span<const Complex> b,
                         std::span<const double> rb) {
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    const double reach = ((k < ra.size() ? ra[k] : 0.0) + (k < rb.size() ? rb[k] : 0.0)) * (1 + 0x1p-40);
    if (!(std::abs(a[k].real() - b[k].real()) <= reach) || !(std::abs(a[k].imag() - b[k].imag()) <= reach)) {
      return false;
    }
  }
  return true;
}

// Newton's method in doubles from z while its steps shrink by half (past
// that it is at the noise of doubles, or at a multiple root): the point and
// the last step taken (∞ when none was).
std::pair<ComplexVec, double> homotopy_polish(const DoubleSystem& f, ComplexVec z) {
  double last = std::numeric_limits<double>::infinity();
  ComplexVec r;
  ComplexMat j;
  for (std::uint64_t it = 0; it < kPolishIters; ++it) {
    f.value(z, r);
    f.jacobian(z, j);
    for (Complex& c : r) c = -c;
    if (!solve_complex_linear_in_place(j, r)) break;
    const double step = complex_inf_norm(r);
    if (!std::isfinite(step) || (it > 0 && !(step < 0.5 * last))) break;
    ComplexVec next = z;
    for (std::size_t k = 0; k < z.size(); ++k) next[k] += r[k];
    if (!homotopy_finite(next)) break;
    z = std::move(next);
    last = step;
    if (step <= 0x1p-50 * homotopy_size(z)) break;
  }
  return {std::move(z), last};
}

}  // namespace

HomotopyEndResolver::HomotopyEndResolver(const DoubleSystem& f, const CertifyContext& ctx,
                                         std::span<const GbPoly> polys, const HomotopyOpts& opts)
    : f_(f), ctx_(ctx), polys_(polys.begin(), polys.end()), opts_(opts) {}

HomotopyEndResolver::~HomotopyEndResolver() = default;

const CertifyContext& HomotopyEndResolver::fine() const {
  if (!fine_) {
    const std::uint32_t prec =
        opts_.certify_prec_bits > (1U << 28) ? opts_.certify_prec_bits : 4 * opts_.certify_prec_bits;
    fine_ = std::make_unique<CertifyContext>(polys_, prec);
  }
  return *fine_;
}

std::optional<std::size_t> HomotopyEndResolver::root_holding(const ComplexVec& z) const {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (homotopy_boxes_meet(z, {}, roots_[i].z, roots_[i].r)) return i;
  }
  return std::nullopt;
}

std::size_t HomotopyEndResolver::add_root(Root root) {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (homotopy_boxes_meet(root.z, root.r, roots_[i].z, roots_[i].r)) return i;
  }
  roots_.push_back(std::move(root));
  return roots_.size() - 1;
}

std::optional<std::size_t> HomotopyEndResolver::real_root(RealVec x, bool accurate) {
  // Real Newton in doubles first, where it only finishes a point that is
  // nearly there: near an ill-conditioned root its steps are rounding noise
  // and may take the point to the next root (certify refines with F in
  // balls).
  std::optional<RealVec> refined = refine_real_newton(f_, x, opts_.refine_tol, opts_.max_newton_iters);
  if (refined && std::all_of(refined->begin(), refined->end(), [](double v) { return std::isfinite(v); })) {
    double moved = 0, size = 1;
    for (std::size_t k = 0; k < x.size(); ++k) {
      moved = std::max(moved, std::abs((*refined)[k] - x[k]));
      size = std::max(size, 1 + std::abs(x[k]));
    }
    if (moved <= 0x1p-40 * size) x = std::move(*refined);
  }
  CertifiedSolution s = (accurate ? fine() : ctx_).certify(f_, x);
  if (!s.smale_certified) {
    std::optional<CertifiedSolution> own = certify_at_own_scale(x);
    if (!own) return std::nullopt;
    s = std::move(*own);
    accurate = false;
  }
  if (accurate) {
    // The answer's balls have the precision asked for; the box is the same.
    for (std::size_t k = 0; k < s.coordinates.size(); ++k) {
      s.enclosures[k] = ArbBall::new_(s.coordinates[k], s.enclosures[k].rad_f64(), opts_.certify_prec_bits);
    }
  }
  Root root;
  root.z.assign(s.coordinates.begin(), s.coordinates.end());
  for (const ArbBall& b : s.enclosures) root.r.push_back(b.rad_f64());
  const std::size_t before = roots_.size();
  const std::size_t id = add_root(root);
  if (id == before) {
    roots_[id].record = records_.size();
    records_.push_back(std::move(s));
  }
  return id;
}

std::optional<CertifiedSolution> HomotopyEndResolver::certify_at_own_scale(const RealVec& x) const {
  std::optional<CertifiedSolution> s = homotopy_certify_at_own_scale(polys_, x, kOwnScaleFrom, opts_.certify_prec_bits);
  if (s) s->max_residual = homotopy_double_residual(f_, s->coordinates);
  return s;
}

std::optional<std::size_t> HomotopyEndResolver::complex_root(const ComplexVec& z, bool accurate) {
  std::optional<double> r = (accurate ? fine() : ctx_).complex_krawczyk_radius(f_, z, accurate);
  if (!r) return std::nullopt;
  // A box that meets the real space may hold a real root: that one is
  // certified on its real box.
  if (homotopy_imag(z) <= *r) return real_root(homotopy_real_part(z), accurate);
  const std::size_t before = roots_.size();
  const std::size_t id = add_root(Root{z, std::vector<double>(z.size(), *r), std::nullopt});
  if (id == before) {
    // Its conjugate is a root of the real system too, in the mirrored box.
    ComplexVec c = z;
    for (Complex& v : c) v = std::conj(v);
    add_root(Root{std::move(c), std::vector<double>(z.size(), *r), std::nullopt});
  }
  return id;
}

HomotopyEnd HomotopyEndResolver::multiple_point(const ComplexVec& z) {
  const double size = homotopy_size(z);
  for (std::size_t i = 0; i < multiples_.size(); ++i) {
    double far = 0;
    for (std::size_t k = 0; k < z.size(); ++k) far = std::max(far, std::abs(z[k] - multiples_[i].z[k]));
    if (far <= kMultipleSpread * size) return {HomotopyEnd::Kind::Multiple, i};
  }
  Multiple m{z, std::nullopt};
  // A real multiple point: Newton from the real part, which stays real,
  // converges there too (beside a complex pair it finds no real point).
  ComplexVec start(z.size());
  for (std::size_t k = 0; k < z.size(); ++k) start[k] = Complex(z[k].real(), 0);
  std::optional<AccurateNewton> a = fine().accurate_newton(std::move(start));
  if (a && homotopy_finite(a->z) && a->step <= 0x1p-30 * size) {
    double far = 0;
    for (std::size_t k = 0; k < z.size(); ++k) far = std::max(far, std::abs(z[k] - a->z[k]));
    if (far <= kMultipleSpread * size) {
      const RealVec real = homotopy_real_part(a->z);
      CertifiedSolution sol = ctx_.certify(f_, real);
      // A simple real root after all, which real Newton reached.
      if (std::optional<std::size_t> id = real_root(sol.coordinates, true)) return {HomotopyEnd::Kind::Root, *id};
      // Newton of the certificate, with its Jacobian singular there, may
      // wander off the point: the record stays at the multiple point.
      double moved = 0;
      for (std::size_t k = 0; k < real.size(); ++k) moved = std::max(moved, std::abs(sol.coordinates[k] - real[k]));
      if (!(moved <= kMultipleSpread * size)) {
        const std::vector<Complex> at(real.begin(), real.end());
        sol.max_residual = 0;
        for (const Complex& v : ctx_.accurate_value(at)) sol.max_residual = std::max(sol.max_residual, std::abs(v));
        for (std::size_t k = 0; k < real.size(); ++k) {
          sol.enclosures[k] = ArbBall::new_(real[k], std::numeric_limits<double>::infinity(), sol.enclosures[k].prec);
        }
        sol.coordinates = real;
        sol.smale_certified = false;
        sol.smale_alpha.reset();
      }
      m.record = records_.size();
      records_.push_back(std::move(sol));
    }
  }
  multiples_.push_back(std::move(m));
  return {HomotopyEnd::Kind::Multiple, multiples_.size() - 1};
}

HomotopyEnd HomotopyEndResolver::resolve(const ComplexVec& z0, bool accurate_end) {
  const HomotopyEnd lost{HomotopyEnd::Kind::Lost, 0};
  if (!homotopy_finite(z0)) return lost;
  // The end of a path tracked with values from balls is as accurate as the
  // doubles allow; Newton in doubles would only add their noise to it.
  auto [z, step] = accurate_end ? std::pair<ComplexVec, double>{z0, 0.0} : homotopy_polish(f_, z0);
  const double size = homotopy_size(z);
  {
    // An end that Newton takes far away is no end at a root (a path that
    // jumped, or one not yet converged).
    double moved = 0;
    for (std::size_t k = 0; k < z.size(); ++k) moved = std::max(moved, std::abs(z[k] - z0[k]));
    if (!(moved <= kNearReal * homotopy_size(z0))) return lost;
  }
  auto near = [&](std::size_t id) {
    double far = 0;
    for (std::size_t k = 0; k < z.size(); ++k) far = std::max(far, std::abs(z[k] - roots_[id].z[k]));
    return far <= kNearReal * size;
  };
  if (std::optional<std::size_t> id = root_holding(z)) return {HomotopyEnd::Kind::Root, *id};
  // Certified where it is: in doubles and at certify_prec_bits, or for the
  // end of a path tracked with values from balls in the fine context (from
  // anywhere else Newton could go to another root of its cluster).
  const bool on_real_line = homotopy_imag(z) <= std::max(64 * step, kRealLevel * size);
  if (on_real_line) {
    if (std::optional<std::size_t> id = real_root(homotopy_real_part(z), accurate_end); id && near(*id)) {
      return {HomotopyEnd::Kind::Root, *id};
    }
  } else if (std::optional<std::size_t> id = complex_root(z, accurate_end); id && near(*id)) {
    return {HomotopyEnd::Kind::Root, *id};
  }
  // Doubles do not resolve the root: Newton with F in balls, from a point
  // off the real line when the end is on it (a complex pair beside the real
  // line looks like a double real root in doubles).
  ComplexVec start = z;
  if (homotopy_imag(z) <= kRealLevel * size) {
    for (Complex& c : start) c += Complex(0, kOffReal * size);
  }
  std::optional<AccurateNewton> a = fine().accurate_newton(std::move(start));
  if (!a || !homotopy_finite(a->z)) return lost;
  const double size_a = homotopy_size(a->z);
  if (std::optional<std::size_t> id = root_holding(a->z)) return {HomotopyEnd::Kind::Root, *id};
  std::optional<std::size_t> id =
      homotopy_imag(a->z) <= kRealLevel * size_a ? real_root(homotopy_real_part(a->z), true) : complex_root(a->z, true);
  if (id && near(*id)) return {HomotopyEnd::Kind::Root, *id};
  // Converged to rounding level with no box holding a single root there,
  // and F vanishing there to far below the size of its terms: a multiple
  // point.
  if (!id && a->step <= 0x1p-30 * size_a && fine().nearly_vanishes(a->z)) return multiple_point(a->z);
  return lost;
}

HomotopyAccount HomotopyEndResolver::account(std::span<const std::optional<HomotopyEnd>> ends) const {
  std::vector<std::uint64_t> hits(roots_.size(), 0);
  std::vector<std::uint64_t> multiple_hits(multiples_.size(), 0);
  for (const std::optional<HomotopyEnd>& e : ends) {
    if (e && e->kind == HomotopyEnd::Kind::Root) ++hits[e->id];
    if (e && e->kind == HomotopyEnd::Kind::Multiple) ++multiple_hits[e->id];
  }
  // Every end beyond the first at one root may stand for a root that is not
  // found: at a simple root a path jumped, and a multiple point may be a
  // cluster of roots closer together than any certificate could tell apart.
  HomotopyAccount out;
  for (std::uint64_t h : hits) out.jumped += h > 1 ? h - 1 : 0;
  for (std::uint64_t h : multiple_hits) out.missing += h > 1 ? h - 1 : 0;
  // A root reached twice is a root of a cluster that doubles could not
  // tell apart, as a rule: the path of the missing root may have ended at
  // any root near it, so all of them are tracked again.
  std::vector<bool> crowded(roots_.size(), false);
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (hits[i] < 2) continue;
    const double reach = kNearReal * homotopy_size(roots_[i].z);
    for (std::size_t j = 0; j < roots_.size(); ++j) {
      double far = 0;
      for (std::size_t k = 0; k < roots_[i].z.size(); ++k)
        far = std::max(far, std::abs(roots_[i].z[k] - roots_[j].z[k]));
      if (far <= reach) crowded[j] = true;
    }
  }
  out.again.assign(ends.size(), false);
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const std::optional<HomotopyEnd>& e = ends[k];
    if (!e) continue;
    if (e->kind == HomotopyEnd::Kind::Lost) {
      out.again[k] = true;
      ++out.jumped;
    }
    if (e->kind == HomotopyEnd::Kind::Root && crowded[e->id]) out.again[k] = true;
  }
  out.missing += out.jumped;
  return out;
}

bool HomotopyEndResolver::all_simple_and_distinct(std::span<const std::optional<HomotopyEnd>> ends) const {
  std::vector<bool> seen(roots_.size(), false);
  for (const std::optional<HomotopyEnd>& e : ends) {
    if (!e || e->kind != HomotopyEnd::Kind::Root || seen[e->id]) return false;
    seen[e->id] = true;
  }
  return true;
}

std::vector<CertifiedSolution> HomotopyEndResolver::take_real_records() { return std::move(records_); }

}  // namespace veltrane
