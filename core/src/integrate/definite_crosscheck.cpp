// The numeric cross-check of a definite value (see the header).

#include "integrate/definite_crosscheck.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <queue>
#include <vector>

#include "diff/diff.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/free_symbols_except.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/principal_value.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The Kronrod nodes on [0, 1) of the 15-point rule (the odd ones are the
// 7-point Gauss nodes), with both rules' weights.
constexpr std::array<double, 8> kXk = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                       0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                       0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                       0.207784955007898467600689403773245, 0.0};
constexpr std::array<double, 8> kWk = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                       0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                       0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                       0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr std::array<double, 4> kWg = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                       0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// At most this many cells; the error target is relative 1e-10 of the value.
constexpr std::size_t kGkMaxIntervals = 200;
constexpr double kGkRelativeTarget = 1e-10;

struct GkCell {
  double lo;
  double hi;
  double value;
  double error;
  bool operator<(const GkCell& o) const { return error < o.error; }
};

using F64Fn = std::function<std::optional<double>(double)>;

std::optional<GkCell> gk_cell(const F64Fn& g, double lo, double hi) {
  const double c = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  double kronrod = 0.0, gauss = 0.0;
  for (std::size_t i = 0; i < kXk.size(); ++i) {
    const double dx = h * kXk[i];
    const std::optional<double> a = g(c - dx);
    if (!a || !std::isfinite(*a)) return std::nullopt;
    double pair = *a;
    if (i + 1 < kXk.size()) {
      const std::optional<double> b = g(c + dx);
      if (!b || !std::isfinite(*b)) return std::nullopt;
      pair += *b;
    }
    kronrod += kWk[i] * pair;
    if (i % 2 == 1) gauss += kWg[i / 2] * pair;
  }
  kronrod *= h;
  gauss *= h;
  return GkCell{lo, hi, kronrod, std::abs(kronrod - gauss)};
}

// f over [a, b] as a function g over a finite interval [l, r]: the
// identity for a finite interval, x = a + t/(1 − t) on [0, 1) for [a, ∞),
// x = b − t/(1 − t) for (−∞, b], x = t/(1 − t²) on (−1, 1) for the line.
struct Mapped {
  F64Fn g;
  double l;
  double r;
};

Mapped gk_map(const F64Fn& f, double a, double b) {
  if (std::isfinite(a) && std::isfinite(b)) return {f, a, b};
  if (std::isfinite(a)) {
    return {[f, a](double t) -> std::optional<double> {
              const double s = 1.0 - t;
              const std::optional<double> v = f(a + t / s);
              if (!v) return std::nullopt;
              return *v / (s * s);
            },
            0.0, 1.0};
  }
  if (std::isfinite(b)) {
    return {[f, b](double t) -> std::optional<double> {
              const double s = 1.0 - t;
              const std::optional<double> v = f(b - t / s);
              if (!v) return std::nullopt;
              return *v / (s * s);
            },
            0.0, 1.0};
  }
  return {[f](double t) -> std::optional<double> {
            const double s = 1.0 - t * t;
            const std::optional<double> v = f(t / s);
            if (!v) return std::nullopt;
            return *v * (1.0 + t * t) / (s * s);
          },
          -1.0, 1.0};
}

std::string dc_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

std::string dc_complex(double re, double im) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.12g %s %.12g·i", re, im < 0 ? "-" : "+", std::abs(im));
  return buf;
}

std::string dc_tail(ExprId expr, ExprId lo, ExprId hi, const std::string& numeric, double error, const ExprPool& pool) {
  return " of the integral of " + display_plain(pool, expr) + " over [" + display_plain(pool, lo) + ", " +
         display_plain(pool, hi) + "] disagrees with its numeric integral ≈ " + numeric + " (estimated error " +
         dc_number(error) +
         "): the antiderivative does not hold across the interval, so F(b) - F(a) is not the value; declining "
         "rather than returning it";
}

// The check where the integrand has no real value at some node: where it is
// complex (√ of a negative radicand) its principal values, the values the
// engine gives it, are integrated, the real and imaginary parts apart, and
// compared with the principal value of the value. A value without one (a
// function on a cut whose side is not fixed) cannot be confirmed and is
// refused. An integrand real at every node that the tape cannot evaluate
// gives no verdict, as before.
std::optional<std::string> complex_value_contradicted(ExprId expr, ExprId var, ExprId lo, ExprId hi, double a, double b,
                                                      ExprId value, const ExprPool& pool) {
  bool complex_seen = false;
  auto part = [&](bool imaginary) {
    return gauss_kronrod_integral(
        [&](double t) -> std::optional<double> {
          const PrincipalValue p = principal_value_at(expr, var, t, pool);
          if (!p.value) return std::nullopt;
          if (p.value->im != 0.0) complex_seen = true;
          return imaginary ? p.value->im : p.value->re;
        },
        a, b);
  };
  const std::optional<NumericIntegral> re = part(false);
  if (!re || !complex_seen) return std::nullopt;
  const std::optional<NumericIntegral> im = part(true);
  if (!im) return std::nullopt;
  const double error = std::hypot(re->error, im->error);
  const PrincipalValue v = principal_value(value, ComplexBindings{}, pool);
  const double size = 1.0 + std::hypot(re->value, im->value) + (v.value ? std::hypot(v.value->re, v.value->im) : 0.0);
  if (!(error <= 1e-3 * size)) return std::nullopt;
  const std::string head = "the value " + display_plain(pool, value);
  const std::string tail = dc_tail(expr, lo, hi, dc_complex(re->value, im->value), error, pool);
  if (!v.value) return head + ", which has no principal value that can be compared," + tail;
  const double gap = std::hypot(v.value->re - re->value, v.value->im - im->value);
  if (gap <= 1e3 * error + 1e-6 * size) return std::nullopt;
  return head + " ≈ " + dc_complex(v.value->re, v.value->im) + tail;
}

// The double nearest the value: its balls, from 128 up to 4096 bits until
// one settles it, where it has them (the value −30! + e·97581073836835777732377428235481
// of ∫x³⁰·eˣ over [0, 1] cancels 32 digits, and its f64 evaluation is noise);
// eval_f64 otherwise.
std::optional<double> dc_value_f64(ExprId value, const ExprPool& pool) {
  for (std::uint32_t precision = 128; precision <= 4096; precision *= 2) {
    const std::optional<ArbBall> b = eval_ball(BallBindings(precision), value, pool);
    if (!b || b->is_non_finite()) break;
    const double mid = b->mid_f64();
    if (b->rad_f64() <= 1e-15 * std::fabs(mid) || (mid == 0.0 && b->is_exact())) return mid;
  }
  return eval_f64(value, F64Bindings{}, pool);
}

// The points of (a, b) where |f| peaks or dips: the sign changes of the
// logarithmic derivative f′/f (simplified, so that exp(g)′/exp(g) is g′ and
// is seen where f itself underflows) between neighbours of a grid over every
// scale, 0, ±2^(k/8) up to 2^64 and 256 even steps of a finite interval,
// each narrowed by bisection; at most kDcMaxCriticalPoints, in order.
constexpr std::size_t kDcMaxCriticalPoints = 16;

std::vector<double> dc_critical_points(ExprId expr, ExprId var, double a, double b, ExprPool& pool) {
  const std::optional<ExprId> d = diff_value(expr, var, pool);
  if (!d) return {};
  const ExprId log_derivative = simplify(pool.mul({*d, pool.pow(expr, pool.integer(-1))}), pool).value;
  const F64Tape slope(log_derivative, var, pool);
  std::vector<double> grid = {0.0};
  for (int k = -64; k <= 512; ++k) {
    const double r = std::exp2(k / 8.0);
    grid.push_back(r);
    grid.push_back(-r);
  }
  if (std::isfinite(a) && std::isfinite(b)) {
    for (int i = 1; i < 256; ++i) grid.push_back(a + (b - a) * i / 256.0);
  }
  std::erase_if(grid, [&](double x) { return !(x > a && x < b); });
  std::sort(grid.begin(), grid.end());
  auto sign_at = [&](double x) -> int {
    const std::optional<double> v = slope(x);
    if (!v || !std::isfinite(*v)) return 2;
    return *v > 0.0 ? 1 : (*v < 0.0 ? -1 : 0);
  };
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < grid.size() && out.size() < kDcMaxCriticalPoints; ++i) {
    double lo = grid[i], hi = grid[i + 1];
    const int s_lo = sign_at(lo), s_hi = sign_at(hi);
    if (s_lo == 2 || s_hi == 2 || s_lo * s_hi >= 0) continue;
    for (int step = 0; step < 80 && hi - lo > 0.0; ++step) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      const int s = sign_at(mid);
      if (s == 2) break;
      if (s == 0) {
        lo = hi = mid;
        break;
      }
      (s == s_lo ? lo : hi) = mid;
    }
    out.push_back(0.5 * (lo + hi));
  }
  return out;
}

// The numeric integral over [a, b] taken in pieces split at the points,
// each finite piece cut again at distances 2⁻¹ … 2⁻⁶⁴ of its width from
// both of its ends, so that a peak at a point or at a bound narrower than
// the quadrature's smallest cell (1/(x² + 10⁻³⁰) at 0) is resolved.
constexpr int kDcGradedCuts = 64;

std::optional<NumericIntegral> dc_split_integral(const F64Tape& tape, double a, double b,
                                                 const std::vector<double>& points) {
  std::vector<double> ends = {a};
  ends.insert(ends.end(), points.begin(), points.end());
  ends.push_back(b);
  std::vector<double> cuts;
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const double from = ends[i], to = ends[i + 1];
    cuts.push_back(from);
    if (!std::isfinite(from) || !std::isfinite(to)) continue;
    const double width = to - from;
    for (int k = 1; k <= kDcGradedCuts; ++k) {
      cuts.push_back(from + std::ldexp(width, -k));
      cuts.push_back(to - std::ldexp(width, -k));
    }
  }
  cuts.push_back(b);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  NumericIntegral sum;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::optional<NumericIntegral> q =
        gauss_kronrod_integral([&tape](double x) { return tape(x); }, cuts[i], cuts[i + 1]);
    if (!q) return std::nullopt;
    sum.value += q->value;
    sum.error += q->error;
  }
  return sum;
}

}  // namespace

std::optional<NumericIntegral> gauss_kronrod_integral(const F64Fn& f, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nullopt;
  if (a == b) return NumericIntegral{0.0, 0.0};
  const double sign = a < b ? 1.0 : -1.0;
  const Mapped m = gk_map(f, std::min(a, b), std::max(a, b));
  std::priority_queue<GkCell> cells;
  double value = 0.0, error = 0.0;
  // Four cells to start with, so that a narrow feature is not missed by
  // the first rule alone.
  for (int i = 0; i < 4; ++i) {
    const double lo = m.l + (m.r - m.l) * i / 4.0, hi = i == 3 ? m.r : m.l + (m.r - m.l) * (i + 1) / 4.0;
    const std::optional<GkCell> c = gk_cell(m.g, lo, hi);
    if (!c) return std::nullopt;
    value += c->value;
    error += c->error;
    cells.push(*c);
  }
  while (cells.size() < kGkMaxIntervals && error > kGkRelativeTarget * std::abs(value) && error > 1e-300) {
    const GkCell worst = cells.top();
    const double mid = 0.5 * (worst.lo + worst.hi);
    // A cell this narrow is not split again: its nodes would come within
    // rounding of an end where an integrable singularity may sit.
    if (!(worst.hi - worst.lo > 1e-9 * (1.0 + std::abs(mid)))) break;
    const std::optional<GkCell> left = gk_cell(m.g, worst.lo, mid);
    const std::optional<GkCell> right = gk_cell(m.g, mid, worst.hi);
    if (!left || !right) return std::nullopt;
    cells.pop();
    value += left->value + right->value - worst.value;
    error += left->error + right->error - worst.error;
    cells.push(*left);
    cells.push(*right);
  }
  // The running sums drift: add the cells up afresh.
  value = 0.0;
  error = 0.0;
  while (!cells.empty()) {
    value += cells.top().value;
    error += cells.top().error;
    cells.pop();
  }
  if (!std::isfinite(value) || !std::isfinite(error)) return std::nullopt;
  return NumericIntegral{sign * value, error};
}

std::optional<std::string> definite_value_contradicted(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprId value,
                                                       ExprPool& pool) {
  std::vector<ExprId> symbols;
  collect_free_symbols_except(expr, var, pool.pos_infinity(), pool, symbols);
  for (ExprId s : symbols)
    if (std::get<node::Symbol>(pool.get(s)).name != "pi") return std::nullopt;
  const std::optional<double> a = is_admissible_bound(lo, pool);
  const std::optional<double> b = is_admissible_bound(hi, pool);
  if (!a || !b) return std::nullopt;
  const F64Tape tape(expr, var, pool);
  const std::optional<NumericIntegral> q = gauss_kronrod_integral([&tape](double x) { return tape(x); }, *a, *b);
  if (!q) return complex_value_contradicted(expr, var, lo, hi, *a, *b, value, pool);
  const std::optional<double> v = dc_value_f64(value, pool);
  const bool real = v && std::isfinite(*v);
  const double size = 1.0 + std::abs(q->value) + (real ? std::abs(*v) : 0.0);
  // An estimate that is not small says nothing either way.
  if (!(q->error <= 1e-3 * size)) return std::nullopt;
  const std::string head = "the value " + display_plain(pool, value);
  const std::string tail = dc_tail(expr, lo, hi, dc_number(q->value), q->error, pool);
  // A real integrand with a numeric integral has a real value: one that has
  // no finite double (an amplitude outside its real range) is contradicted.
  if (!real) return head + ", which has no finite real value," + tail;
  const double gap = std::abs(*v - q->value);
  if (gap <= 1e3 * q->error + 1e-6 * size) return std::nullopt;
  // A narrow peak far out (exp(−(x − 1000)²) over the line) falls between
  // the nodes of the mapped range, whose every node then reads 0, and one at
  // a bound may be narrower than the smallest cell: the integral is taken
  // again split at the peaks and dips of f and graded towards them and the
  // bounds, and the value stands when that integral, as sure of itself,
  // agrees.
  const std::vector<double> points = dc_critical_points(expr, var, *a, *b, pool);
  if (const std::optional<NumericIntegral> split = dc_split_integral(tape, *a, *b, points)) {
    const double split_size = 1.0 + std::abs(split->value) + std::abs(*v);
    if (split->error <= 1e-3 * split_size && std::abs(*v - split->value) <= 1e3 * split->error + 1e-6 * split_size) {
      return std::nullopt;
    }
  }
  return head + " ≈ " + dc_number(*v) + tail;
}

}  // namespace veltrane
