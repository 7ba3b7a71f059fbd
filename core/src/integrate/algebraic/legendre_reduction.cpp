// The reduction to Legendre form (see the header).

#include "integrate/algebraic/legendre_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "integrate/algebraic/f64_constant.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"

namespace veltrane {
namespace {

// Maps the roots of a real cubic or quartic to an elliptic integral of the first kind: an
// amplitude expression, a scale and a parameter m. lr_prepare finds and sorts the roots,
// legendre_reduction picks a builder from the degree and the counts of real roots and pairs, and
// the builder computes scale and m in doubles while assembling the amplitude in the pool.
// amplitude_pole repeats the same case split to find the zero of the amplitude's denominator, so a
// changed quotient in a builder must be matched there.
constexpr double kLrInf = std::numeric_limits<double>::infinity();

// The real roots (decreasing) and the pairs of P, or none without roots.
std::optional<RootSplit> lr_prepare(const std::vector<double>& coefficients) {
  const auto roots = f64_poly_complex_roots(coefficients);
  if (!roots || roots->empty()) return std::nullopt;
  RootSplit split = split_real_and_conjugate_roots(*roots);
  // The callers take re[0] as the largest root and rely on the order for interval ends and for the
  // signs of root differences.
  std::sort(split.real.begin(), split.real.end(), std::greater<double>());
  return split;
}

ExprId lr_c(ExprPool& pool, double v) { return recognize_f64_constant(pool, v); }
// x − r as Add[x, ⟨−r⟩].
ExprId lr_shift(ExprPool& pool, ExprId x, double r) { return pool.add({x, lr_c(pool, -r)}); }
ExprId lr_quot(ExprPool& pool, ExprId u, ExprId v) { return pool.mul({u, pool.pow(v, pool.integer(-1))}); }

struct LrTwoRootPair {
  double A;
  double B;
};
std::optional<LrTwoRootPair> lr_two_root_moduli(double a, double b, double g, double h) {
  const double A2 = (a - g) * (a - g) + h * h;
  const double B2 = (b - g) * (b - g) + h * h;
  if (A2 == 0.0 || B2 == 0.0) return std::nullopt;
  return LrTwoRootPair{std::sqrt(A2), std::sqrt(B2)};
}

// A is the distance from r to the pair g ± ih. The acos argument falls from 1 at x = r towards −1,
// so φ climbs from 0 towards π. For x³ + 1, r = −1, g = 1/2 and h² = 3/4 give D = 9/4 + 3/4 = 3, A
// = √3 and m = (3/2 + √3)/(2√3) ≈ 0.933.
std::optional<LegendreForm> lr_cubic_one_root(double c0, double r, double g, double h, ExprId x, ExprPool& pool) {
  const double D = (r - g) * (r - g) + h * h;
  if (D == 0.0) return std::nullopt;
  const double A = std::sqrt(D);
  const ExprId a = lr_c(pool, A);
  const ExprId t = lr_shift(pool, x, r);
  const ExprId num = pool.add({a, pool.mul({pool.integer(-1), t})});
  const ExprId den = pool.add({a, t});
  const ExprId phi = pool.func("acos", {lr_quot(pool, num, den)});
  return LegendreForm{c0 / std::sqrt(A), (g - r + A) / (2 * A), phi, {}, r, kLrInf};
}

// The amplitude falls from π/2 at x = e1 towards 0 at infinity, hence the minus sign in the scale.
// The roots 1, 0, −1 of x³ − x give d = 2, m = 1/2 and the scale −2/√2 times c0.
std::optional<LegendreForm> lr_cubic_three_roots(double c0, double e1, double e2, double e3, ExprId x, ExprPool& pool) {
  const double d = e1 - e3;
  if (!(d > 0)) return std::nullopt;
  const ExprId inner = lr_quot(pool, lr_c(pool, d), lr_shift(pool, x, e3));
  const ExprId phi = pool.func("asin", {pool.func("sqrt", {inner})});
  return LegendreForm{c0 * (-2 / std::sqrt(d)), (e2 - e3) / d, phi, {}, e1, kLrInf};
}

// φ runs from 0 at x = b, where the quotient is 1, to π at x = a, where it is −1. For 1 − x⁴ the
// roots ±1 and the pair ±i give A = B = √2, so the quotient is −x, m = (4 − 0)/(4·2) = 1/2 and the
// scale is c0/√2.
std::optional<LegendreForm> lr_quartic_two_roots(double c0, double a, double b, double g, double h, ExprId x,
                                                 ExprPool& pool) {
  const auto ab = lr_two_root_moduli(a, b, g, h);
  if (!ab) return std::nullopt;
  const double A = ab->A;
  const double B = ab->B;
  const ExprId ea = lr_c(pool, A);
  const ExprId eb = lr_c(pool, B);
  const ExprId a_minus_x = pool.add({lr_c(pool, a), pool.mul({pool.integer(-1), x})});
  const ExprId left = pool.mul({eb, a_minus_x});
  const ExprId right = pool.mul({ea, lr_shift(pool, x, b)});
  const ExprId num = pool.add({left, pool.mul({pool.integer(-1), right})});
  const ExprId den = pool.add({left, right});
  const ExprId phi = pool.func("acos", {lr_quot(pool, num, den)});
  const double m = ((a - b) * (a - b) - (A - B) * (A - B)) / (4 * A * B);
  return LegendreForm{c0 / std::sqrt(A * B), m, phi, {}, b, a};
}

std::optional<LegendreForm> lr_two_pairs(double g1, double h1, double g2, double h2, double lead, ExprId x,
                                         ExprPool& pool) {
  auto red = reduce_two_conjugate_pairs(g1, h1, g2, h2, lead);
  if (!red) return std::nullopt;
  double al = red->alpha, be = red->beta, ga = red->gamma, de = red->delta;
  const double big = std::max({std::abs(al), std::abs(be), std::abs(ga), std::abs(de)});
  // Only the ratio of the two linear forms matters. Dividing out the common size makes the 1e-12
  // tests on γ relative to the largest coefficient.
  if (big > 1e-300) {
    al /= big;
    be /= big;
    ga /= big;
    de /= big;
  }
  // The quotient does not change when both sides are divided by γ; a monic
  // denominator lets the simplifier write atan(−2/x) rather than a quotient
  // of scaled linear forms.
  if (std::abs(ga) > 1e-12) {
    al /= ga;
    be /= ga;
    de /= ga;
    ga = 1.0;
  }
  const ExprId num = pool.add({pool.mul({lr_c(pool, al), x}), lr_c(pool, be)});
  const ExprId den = pool.add({pool.mul({lr_c(pool, ga), x}), lr_c(pool, de)});
  const ExprId phi = pool.func("atan", {lr_quot(pool, num, den)});
  LegendreForm out{red->scale, red->m, phi, {}, -kLrInf, kLrInf};
  // Where γx + δ vanishes, atan jumps by π, so the point is recorded as a break. A negligible γ is
  // treated as a constant denominator, which has none.
  if (std::abs(ga) > 1e-12) {
    const double bp = -de / ga;  // γ is 1 here
    if (std::isfinite(bp)) out.breakpoints.push_back(bp);
  }
  return out;
}

}  // namespace

// Seeks n = αx + β and d = γx + δ with n² + d² equal to the first quadratic and U·n² + d² equal to
// H times the second, where U = 1 − m. For (x² + 1)(x² + 4): l = 1, k = 2, t = 5, L = 3, so M is 2
// or 1/2; only U = 1/4 passes, w = 1, and the result is α = δ = 1, β = γ = 0, m = 3/4, scale 1/2.
std::optional<ConjugatePairReduction> reduce_two_conjugate_pairs(double g1, double h1, double g2, double h2,
                                                                 double lead) {
  if (!(h1 != 0.0) || !(h2 != 0.0) || lead == 0.0) return std::nullopt;  // NaN fails != as well
  if (std::isnan(h1) || std::isnan(h2)) return std::nullopt;
  const double l = std::abs(h1);
  const double k = std::abs(h2);
  const double o = l * k;
  if (o < 1e-30) return std::nullopt;
  const double t = (g1 - g2) * (g1 - g2) + (h1 * h1 + h2 * h2);
  const double disc = t * t + (-4 * o) * o;
  if (disc < 0) return std::nullopt;
  const double L = std::sqrt(disc);
  const double N = l * (l * lead);
  // The two values of M solve o·M² − t·M + o = 0 and are reciprocal, so at most one has a square
  // below 1. Coinciding pairs give M = 1 twice and are skipped, which also keeps U − 1 from being
  // a zero divisor.
  for (double M : {(t + L) / (2 * o), (t - L) / (2 * o)}) {
    if (!std::isfinite(M) || !(M > 0)) continue;
    const double U = M * M;
    if (!(0 < 1 - U && 1 - U < 1) || std::abs(U - 1) < 1e-15) continue;
    // Equal discriminants on both sides of U·n² + d² = H·(second quadratic) force H = l·M/k. With
    // α² + γ² = 1, H is also 1 + w·(U − 1) for w = α², which is solved here.
    double w = (l * M / k - 1) / (U - 1);
    if (!std::isfinite(w) || !(w >= -1e-9 && w <= 1.000000001)) continue;
    // Within the window of rounding an end of [0, 1] is that end: α = √w
    // would turn a rounding of 10⁻¹⁶ into a coefficient of 10⁻⁸.
    w = std::abs(w) <= 1e-9 ? 0.0 : std::abs(1 - w) <= 1e-9 ? 1.0 : std::clamp(w, 0.0, 1.0);
    const double al = std::sqrt(w);
    const double rho = std::sqrt(1 - w);
    const double H = U * al * al + rho * rho;
    const double tau = (std::abs(H) + 1) * 1e-7;
    const double K = (al * al + rho * rho) * H;
    struct Choice {
      double gamma;
      double beta;
      double delta;
      double expected;
    };
    // Each row makes n² + d² equal to (x − g1)² + l²; the rows differ only in signs. The test
    // against tau below keeps a row that also centres U·n² + d² on g2.
    const Choice choices[] = {
        {rho, -al * g1 - l * rho, l * al - g1 * rho, l},
        {rho, -al * g1 + l * rho, -l * al - g1 * rho, -l},
        {-rho, -al * g1 + l * rho, l * al + g1 * rho, l},
        {-rho, -al * g1 - l * rho, -l * al + g1 * rho, -l},
    };
    for (const Choice& c : choices) {
      // h is the squared scale H/(l²·lead). H is positive, so a negative lead makes h negative and
      // no row is accepted.
      const double h = K / N;
      if (std::abs((al * c.delta - c.gamma * c.beta) - c.expected) <= 1e-7 &&
          std::abs(g2 * H + U * al * c.beta + c.gamma * c.delta) <= tau && std::isfinite(h) && h > 0) {
        return ConjugatePairReduction{al, c.beta, c.gamma, c.delta, 1 - U, std::sqrt(h)};
      }
    }
  }
  return std::nullopt;
}

// sin²φ goes from 0 at x = r2 to 1 at x = r1. The roots 2, 1, −1, −2 give C = 3·3 = 9, m = 2·4/9 =
// 8/9 and the scale c0·2/3.
std::optional<LegendreForm> reduce_four_real_roots(double c0, const std::vector<double>& roots, ExprId x,
                                                   ExprPool& pool) {
  if (roots.size() != 4) return std::nullopt;
  const double r0 = roots[0], r1 = roots[1], r2 = roots[2], r3 = roots[3];
  if (!(r1 - r2 > 0) || !(r0 - r2 > 0) || !(r1 - r3 > 0)) return std::nullopt;
  const ExprId num = pool.mul({lr_c(pool, r1 - r3), lr_shift(pool, x, r2)});
  const ExprId den = pool.mul({lr_c(pool, r1 - r2), lr_shift(pool, x, r3)});
  const ExprId phi = pool.func("asin", {pool.func("sqrt", {lr_quot(pool, num, den)})});
  const double C = (r0 - r2) * (r1 - r3);
  return LegendreForm{c0 * (2 / std::sqrt(C)), (r1 - r2) * (r0 - r3) / C, phi, {}, r2, r1};
}

std::optional<LegendreForm> legendre_reduction(const std::vector<double>& coefficients, int degree, ExprId x,
                                               ExprPool& pool, double lead) {
  const std::optional<RootSplit> split = lr_prepare(coefficients);
  if (!split) return std::nullopt;
  // The real-root builders work from monic factors and take the leading coefficient only through
  // c0; the two-pair case needs lead with its sign.
  const double c0 = 1 / std::sqrt(std::abs(lead));
  const auto& re = split->real;
  const auto& pr = split->pairs;
  if (degree == 3 && re.size() == 1 && pr.size() == 1) {
    return lr_cubic_one_root(c0, re[0], pr[0].first, pr[0].second, x, pool);
  }
  if (degree == 3 && re.size() == 3 && pr.empty()) return lr_cubic_three_roots(c0, re[0], re[1], re[2], x, pool);
  if (degree == 4 && re.size() == 2 && pr.size() == 1) {
    return lr_quartic_two_roots(c0, re[0], re[1], pr[0].first, pr[0].second, x, pool);
  }
  if (degree == 4 && re.size() == 4 && pr.empty()) return reduce_four_real_roots(c0, re, x, pool);
  if (degree == 4 && re.empty() && pr.size() == 2) {
    return lr_two_pairs(pr[0].first, pr[0].second, pr[1].first, pr[1].second, lead, x, pool);
  }
  return std::nullopt;
}

// Solves denominator = 0 for the quotient the matching builder wrote. A + (x − r) = 0 gives r − A,
// which is −1 − √3 for x³ + 1; the asin cases divide by x minus the smallest root. The result
// holds one value or none.
std::vector<double> amplitude_pole(const std::vector<double>& coefficients, int degree) {
  const std::optional<RootSplit> split = lr_prepare(coefficients);
  if (!split) return {};
  const auto& re = split->real;
  const auto& pr = split->pairs;
  std::optional<double> v;
  if (degree == 3 && re.size() == 1 && pr.size() == 1) {
    const double g = pr[0].first, h = pr[0].second;
    v = re[0] - std::sqrt((re[0] - g) * (re[0] - g) + h * h);
  } else if ((degree == 3 && re.size() == 3 && pr.empty()) || (degree == 4 && re.size() == 4 && pr.empty())) {
    v = re.back();
  } else if (degree == 4 && re.size() == 2 && pr.size() == 1) {
    const double a = re[0], b = re[1];
    const double g = pr[0].first, h = pr[0].second;
    const double A = std::sqrt((a - g) * (a - g) + h * h);
    const double B = std::sqrt((b - g) * (b - g) + h * h);
    // With A = B the x terms of B·(a − x) + A·(x − b) cancel, as for 1 − x⁴, and there is no
    // finite pole.
    if (std::abs(A - B) > 1e-12) v = (A * b - B * a) / (A - B);
  } else if (degree == 4 && re.empty() && pr.size() == 2) {
    const double lead = coefficients.empty() ? 0.0 : coefficients.back();
    const auto red = reduce_two_conjugate_pairs(pr[0].first, pr[0].second, pr[1].first, pr[1].second, lead);
    if (red && std::abs(red->gamma) > 1e-12) v = -red->delta / red->gamma;
  }
  if (v && std::isfinite(*v)) return {*v};
  return {};
}

}  // namespace veltrane
