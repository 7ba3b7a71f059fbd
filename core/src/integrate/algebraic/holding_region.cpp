// The region where an answer on y² = P holds (see the header).

#include "integrate/algebraic/holding_region.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/principal_value.hpp"
#include "poly/factor_z.hpp"
#include "poly/real_roots.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr double kHrInf = std::numeric_limits<double>::infinity();
// The points of a cell: fractions of a finite one, offsets (in units of the
// spread of the roots) into a half-line, abscissae of the whole line.
constexpr std::array<double, 7> kHrFractions = {0.07, 0.19, 0.33, 0.5, 0.67, 0.81, 0.93};
constexpr std::array<double, 7> kHrOffsets = {0.09, 0.31, 0.87, 2.1, 4.9, 11.3, 37.1};
constexpr std::array<double, 7> kHrLine = {-21.7, -4.9, -1.3, -0.27, 0.61, 2.3, 9.1};
constexpr int kHrMinComparable = 3;

double hr_abs(Complex64 z) { return std::hypot(z.re, z.im); }
double hr_gap(Complex64 a, Complex64 b) { return std::hypot(a.re - b.re, a.im - b.im); }

// A real root of P: its double and, when it has one of the forms the
// conditions write, its exact expression and the factor of P it is a root of.
struct HrRoot {
  double value;
  std::optional<ExprId> exact;
  std::size_t factor = 0;
};

struct HrFactor {
  FlintPoly poly;
  std::size_t real_roots = 0;
};

struct HrCandidate {
  double value;
  ExprId exact;
  std::size_t factor;
};

ExprId hr_big(ExprPool& pool, const BigInt& n) { return rational_to_expr(pool, BigRat(n)); }

// The exact real roots of an irreducible integer polynomial of degree 1, 2
// or a biquadratic of degree 4, appended to out.
void hr_exact_roots(const FlintPoly& q, std::size_t factor, ExprPool& pool, std::vector<HrCandidate>& out) {
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(q);
  auto push = [&](ExprId e) {
    const ExprId s = simplify(e, pool).value;
    if (const std::optional<double> v = eval_f64(s, F64Bindings{}, pool); v && std::isfinite(*v)) {
      out.push_back(HrCandidate{*v, s, factor});
    }
  };
  if (c.size() == 2) {
    push(rational_to_expr(pool, BigRat(-c[0], c[1])));
    return;
  }
  // (−b ± √D)/(2a) with D = b² − 4ac, of a·t² + b·t + c.
  auto quadratic = [&](const BigInt& a, const BigInt& b, const BigInt& k, auto&& take) {
    const BigInt D = b * b - 4 * a * k;
    if (D < 0) return;
    for (int sign : {1, -1}) {
      const ExprId root =
          pool.add({rational_to_expr(pool, BigRat(-b, 2 * a)),
                    pool.mul({rational_to_expr(pool, BigRat(sign, 2 * a)), pool.func("sqrt", {hr_big(pool, D)})})});
      take(root);
    }
  };
  if (c.size() == 3) {
    quadratic(c[2], c[1], c[0], push);
    return;
  }
  if (c.size() == 5 && c[1] == 0 && c[3] == 0) {
    quadratic(c[4], c[2], c[0], [&](ExprId y) {
      const ExprId ys = simplify(y, pool).value;
      const std::optional<double> v = eval_f64(ys, F64Bindings{}, pool);
      if (!v || !(*v > 0)) return;
      const ExprId r = pool.func("sqrt", {ys});
      push(r);
      push(pool.mul({pool.integer(-1), r}));
    });
  }
}

// The real roots of P in increasing order, with their exact forms where
// they have one. Each irreducible factor is isolated on its own (distinct
// factors share no root, and a factor is squarefree), so a repeated factor
// (a double pole of the integrand) counts once.
std::optional<std::vector<HrRoot>> hr_roots(const QPoly& P, ExprId x, ExprPool& pool, std::vector<HrFactor>& factors) {
  FlintPoly fp = qpoly_to_fmpz_poly(P);
  const auto split = fmpz_poly_factor_z(UniPoly{fmpz_poly_clone(fp), x});
  if (!split.ok()) return std::nullopt;
  std::vector<HrRoot> roots;
  for (const auto& [q, multiplicity] : split.value().factors) {
    (void)multiplicity;
    if (q.poly.degree() < 1) continue;
    const auto isolated = isolate_real_roots(q.poly);
    if (!isolated.ok()) return std::nullopt;
    factors.push_back(HrFactor{fmpz_poly_clone(q.poly), 0});
    const std::size_t index = factors.size() - 1;
    std::vector<HrCandidate> candidates;
    hr_exact_roots(q.poly, index, pool, candidates);
    for (const RootInterval& ri : isolated.value()) {
      const RootBall ball = refine_root(q.poly, ri, 64);
      if (!std::isfinite(ball.mid)) return std::nullopt;
      HrRoot r{ball.mid, std::nullopt, index};
      for (const HrCandidate& c : candidates) {
        if (std::abs(c.value - r.value) <= 1e-9 * (1.0 + std::abs(r.value))) {
          r.exact = c.exact;
          break;
        }
      }
      ++factors[index].real_roots;
      roots.push_back(r);
    }
  }
  std::sort(roots.begin(), roots.end(), [](const HrRoot& a, const HrRoot& b) { return a.value < b.value; });
  return roots;
}

std::vector<double> hr_cell_points(double lo, double hi, double spread) {
  std::vector<double> out;
  for (std::size_t i = 0; i < kHrFractions.size(); ++i) {
    if (std::isfinite(lo) && std::isfinite(hi)) {
      out.push_back(lo + (hi - lo) * kHrFractions[i]);
    } else if (std::isfinite(lo)) {
      out.push_back(lo + spread * kHrOffsets[i]);
    } else if (std::isfinite(hi)) {
      out.push_back(hi - spread * kHrOffsets[i]);
    } else {
      out.push_back(kHrLine[i]);
    }
  }
  return out;
}

bool hr_cell_holds(ExprId F, ExprId d, ExprId f, ExprId x, const std::vector<double>& points, const ExprPool& pool) {
  int comparable = 0;
  for (double t : points) {
    switch (answer_holds_at(F, d, f, x, t, pool)) {
      case HoldsAt::Fails: return false;
      case HoldsAt::Holds: ++comparable; break;
      case HoldsAt::NoIntegrand: break;
    }
  }
  return comparable >= kHrMinComparable;
}

ExprId hr_minus(ExprPool& pool, ExprId a, ExprId b) {
  return simplify(pool.add({a, pool.mul({pool.integer(-1), b})}), pool).value;
}

}  // namespace

HoldsAt answer_holds_at(ExprId F, ExprId d, ExprId f, ExprId x, double t, const ExprPool& pool) {
  const PrincipalValue fv = principal_value_at(f, x, t, pool);
  if (!fv.value) return fv.ambiguous ? HoldsAt::Fails : HoldsAt::NoIntegrand;
  const double size = 1.0 + hr_abs(*fv.value);
  const double h = 1e-5 * (1.0 + std::abs(t));
  const PrincipalValue Fm = principal_value_at(F, x, t - h, pool);
  const PrincipalValue F0 = principal_value_at(F, x, t, pool);
  const PrincipalValue Fp = principal_value_at(F, x, t + h, pool);
  const PrincipalValue dv = principal_value_at(d, x, t, pool);
  if (!Fm.value || !F0.value || !Fp.value || !dv.value) return HoldsAt::Fails;
  if (!(hr_gap(*dv.value, *fv.value) <= 1e-8 * size)) return HoldsAt::Fails;
  const Complex64 slope{(Fp.value->re - Fm.value->re) / (2 * h), (Fp.value->im - Fm.value->im) / (2 * h)};
  if (!(hr_gap(slope, *fv.value) <= 1e-4 * size)) return HoldsAt::Fails;
  return HoldsAt::Holds;
}

std::optional<std::vector<SideCondition>> holding_conditions(ExprId F, ExprId f, const QPoly& P, ExprId x,
                                                             ExprPool& pool) {
  const std::optional<ExprId> raw = diff_value(F, x, pool);
  if (!raw) return std::nullopt;
  const ExprId d = simplify(*raw, pool).value;
  std::vector<HrFactor> factors;
  const std::optional<std::vector<HrRoot>> roots = hr_roots(P, x, pool, factors);
  if (!roots) return std::nullopt;
  const std::size_t n = roots->size();
  const double spread = n >= 2 ? 1.0 + 0.25 * (roots->back().value - roots->front().value) : 1.0;
  std::vector<bool> holds(n + 1);
  std::vector<double> inside(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double lo = i == 0 ? -kHrInf : (*roots)[i - 1].value;
    const double hi = i == n ? kHrInf : (*roots)[i].value;
    const std::vector<double> points = hr_cell_points(lo, hi, spread);
    holds[i] = hr_cell_holds(F, d, f, x, points, pool);
    inside[i] = points[3];
  }
  if (std::all_of(holds.begin(), holds.end(), [](bool b) { return b; })) return std::vector<SideCondition>{};
  if (std::none_of(holds.begin(), holds.end(), [](bool b) { return b; })) return std::nullopt;

  // Root i lies between cells i and i + 1; it bounds the region when they
  // differ.
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i < n; ++i) {
    if (holds[i] == holds[i + 1]) continue;
    if (!(*roots)[i].exact) return std::nullopt;
    bounds.push_back(i);
  }
  std::vector<SideCondition> out;
  const std::size_t first = static_cast<std::size_t>(std::find(holds.begin(), holds.end(), true) - holds.begin());
  std::size_t last = first;
  while (last + 1 <= n && holds[last + 1]) ++last;
  if (std::find(holds.begin() + static_cast<std::ptrdiff_t>(last) + 1, holds.end(), true) == holds.end()) {
    // One run of cells first … last: x − l > 0 and h − x > 0.
    if (first > 0) out.push_back(SideCondition::positive(hr_minus(pool, x, *(*roots)[first - 1].exact)));
    if (last < n) out.push_back(SideCondition::positive(hr_minus(pool, *(*roots)[last].exact, x)));
    return out;
  }
  // Several runs: the product of the bounds' factors, an irreducible factor
  // of P whole when all its real roots are bounds.
  std::vector<ExprId> product;
  std::vector<std::size_t> whole;
  for (std::size_t b : bounds) {
    const HrRoot& r = (*roots)[b];
    const HrFactor& q = factors[r.factor];
    const std::size_t in_bounds = static_cast<std::size_t>(
        std::count_if(bounds.begin(), bounds.end(), [&](std::size_t k) { return (*roots)[k].factor == r.factor; }));
    if (q.poly.degree() >= 2 && in_bounds == q.real_roots) {
      if (std::find(whole.begin(), whole.end(), r.factor) == whole.end()) {
        whole.push_back(r.factor);
        product.push_back(int_poly_to_expr(UniPoly{fmpz_poly_clone(q.poly), x}, pool));
      }
      continue;
    }
    product.push_back(hr_minus(pool, x, *r.exact));
  }
  ExprId Q = product.size() == 1 ? product[0] : pool.mul(product);
  const std::optional<double> at = eval_f64(Q, F64Bindings{{x, inside[first]}}, pool);
  if (!at || *at == 0.0) return std::nullopt;
  if (*at < 0) {
    product[0] = simplify(pool.mul({pool.integer(-1), product[0]}), pool).value;
    Q = product.size() == 1 ? product[0] : pool.mul(product);
  }
  out.push_back(SideCondition::positive(Q));
  return out;
}

}  // namespace veltrane
