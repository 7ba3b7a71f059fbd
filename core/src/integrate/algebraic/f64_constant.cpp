// Recognition of double constants (see the header).

#include "integrate/algebraic/f64_constant.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/curve_list_helpers.hpp"

namespace veltrane {
namespace {

constexpr double kFcTol = 1e-11;
constexpr double kFcMaxQuotient = 1e15;
constexpr double kFcMaxInteger = 1e9;
constexpr int kFcMaxQuotients = 48;

struct FcFraction {
  std::int64_t p;
  std::int64_t q;
};

// The first continued-fraction convergent h/k of v ≥ 0 with 1 ≤ k ≤ qmax
// within (v + 1)·1e-11 of v; none when a quotient is too large, the
// arithmetic overflows, the denominator leaves [1, qmax] or the expansion
// ends first.
std::optional<FcFraction> fc_best_rational(double v, std::int64_t qmax) {
  std::int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  const double tol = (v + 1) * kFcTol;
  double m = v;
  for (int i = 0; i < kFcMaxQuotients; ++i) {
    const double a = std::floor(m);
    if (!std::isfinite(a) || std::fabs(a) > kFcMaxQuotient) return std::nullopt;
    const auto ai = static_cast<std::int64_t>(a);
    std::int64_t h = 0, k = 0, t = 0;
    if (__builtin_mul_overflow(ai, h1, &t) || __builtin_add_overflow(t, h2, &h)) return std::nullopt;
    if (__builtin_mul_overflow(ai, k1, &t) || __builtin_add_overflow(t, k2, &k)) return std::nullopt;
    if (k < 1 || k > qmax) return std::nullopt;
    if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - v) <= tol) return FcFraction{h, k};
    if (std::fabs(m - a) < 1e-15) return std::nullopt;
    m = 1 / (m - a);
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
  return std::nullopt;
}

// The screen's allowance beyond the exact test's tolerance: it covers the
// rounding of the reciprocal (a relative 1e-16 of values up to the integer
// bound), so the screen never drops a value the exact test would accept.
constexpr double kFcScreenSlack = 1e-6;

// min over the N multipliers m of |v − nearest integer| with
// v = ox − m·r, times scale when Scaled.
template <std::size_t N, bool Scaled>
double fc_screen_min(double ox, double r, double scale, const std::array<double, N>& ms) {
  constexpr double kMagic = 6755399441055744.0;  // 1.5·2^52
  double best = 1e300;
  for (std::size_t k = 0; k < N; ++k) {
    double v = ox - ms[k] * r;
    if constexpr (Scaled) v *= scale;
    const double d = std::fabs(v - ((v + kMagic) - kMagic));
    best = d < best ? d : best;
  }
  return best;
}

std::int64_t fc_signed(double sign_of, std::int64_t p) { return sign_of < 0 ? -p : p; }

ExprId fc_sqrt(ExprPool& pool, std::int64_t n) { return pool.func("sqrt", {pool.integer_i64(n)}); }

// The integers 2 … 50 that are neither perfect squares nor divisible by 16.
std::vector<std::int64_t> fc_fourth_root_bases() {
  std::vector<std::int64_t> out;
  for (std::int64_t b = 2; b <= 50; ++b) {
    const auto r = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(b))));
    if (r * r == b) continue;
    if (b >= 16 && b % 16 == 0) continue;
    out.push_back(b);
  }
  return out;
}

}  // namespace

ExprId rational_node(ExprPool& pool, std::int64_t a, std::int64_t b) {
  BigRat q(BigInt(static_cast<long>(a)), BigInt(static_cast<long>(b)));
  q.canonicalize();
  return rational_to_expr(pool, q);
}

ExprId rational_multiple(ExprPool& pool, std::int64_t a, std::int64_t b, ExprId e) {
  if (a == 1 && b == 1) return e;
  return pool.mul({rational_node(pool, a, b), e});
}

ExprId recognize_f64_constant(ExprPool& pool, double x) {
  // 1: a 32-bit integer.
  if (std::fabs(x) <= 2147483647.0 && x - std::trunc(x) == 0) {
    return pool.integer_i64(static_cast<std::int64_t>(x));
  }
  // 2: not a number.
  if (!std::isfinite(x)) return pool.integer(0);
  // 3: a plain rational.
  if (auto f = fc_best_rational(std::fabs(x), 4096)) return rational_node(pool, fc_signed(x, f->p), f->q);

  const std::vector<std::int64_t> L = squarefree_range(2, 50);
  std::array<double, 64> root{};
  for (std::size_t i = 0; i < L.size(); ++i) root[i] = std::sqrt(static_cast<double>(L[i]));
  // 4: a rational multiple of a square root.
  for (std::size_t i = 0; i < L.size(); ++i) {
    const double F = x / root[i];
    if (!std::isfinite(F)) continue;
    if (auto f = fc_best_rational(std::fabs(F), 256)) {
      return rational_multiple(pool, fc_signed(F, f->p), f->q, fc_sqrt(pool, L[i]));
    }
  }
  // 5: a rational multiple of a fourth root or of its reciprocal.
  for (std::int64_t b : fc_fourth_root_bases()) {
    const double r = std::pow(static_cast<double>(b), 0.25);
    const double t = x / r;
    if (std::isfinite(t)) {
      if (auto f = fc_best_rational(std::fabs(t), 64)) {
        return rational_multiple(pool, fc_signed(t, f->p), f->q,
                                 pool.intern(node::Pow{pool.integer_i64(b), rational_node(pool, 1, 4)}));
      }
    }
    const double u = x * r;
    if (std::isfinite(u)) {
      if (auto f = fc_best_rational(std::fabs(u), 64)) {
        return rational_multiple(pool, fc_signed(u, f->p), f->q,
                                 pool.intern(node::Pow{pool.integer_i64(b), rational_node(pool, -1, 4)}));
      }
    }
  }
  // 6: a rational plus a rational multiple of one square root. Each (o, n)
  // first screens its 64 multiples j at once (branch-free, so the compiler
  // can vectorise it) for a value near an integer; only a hit is searched
  // in order with the exact test. The screen rounds to nearest by adding
  // and subtracting 1.5·2^52 (exact for |v| < 2^51; beyond that no
  // candidate meets the integer bound anyway) and is looser than the test.
  std::array<double, 64> js{};
  for (int k = 0; k < 64; ++k) js[static_cast<std::size_t>(k)] = k < 32 ? k - 32 : k - 31;
  for (std::int64_t o = 1; o <= 24; ++o) {
    const double ox = static_cast<double>(o) * x;
    const double tol = (std::fabs(ox) + 1) * kFcTol;
    for (std::size_t i = 0; i < L.size(); ++i) {
      if (fc_screen_min<64, false>(ox, root[i], 1.0, js) > tol + kFcScreenSlack) continue;
      for (std::int64_t j = -32; j <= 32; ++j) {
        if (j == 0) continue;
        const double v = ox - static_cast<double>(j) * root[i];
        const double w = std::round(v);
        if (std::fabs(w) <= kFcMaxInteger && std::fabs(v - w) <= tol) {
          return pool.add({rational_node(pool, static_cast<std::int64_t>(w), o),
                           rational_multiple(pool, j, o, fc_sqrt(pool, L[i]))});
        }
      }
    }
  }
  // 7: two square roots of squarefree integers up to 30, screened the same
  // way (through 1/√c; the exact test divides).
  std::size_t upto30 = 0;
  while (upto30 < L.size() && L[upto30] <= 30) ++upto30;
  std::array<double, 48> ks{};
  for (int k = 0; k < 48; ++k) ks[static_cast<std::size_t>(k)] = k < 24 ? k - 24 : k - 23;
  for (std::int64_t o = 1; o <= 16; ++o) {
    const double ox = static_cast<double>(o) * x;
    const double tol = (std::fabs(ox) + 1) * kFcTol;
    for (std::size_t ci = 0; ci < upto30; ++ci) {
      const double inv_c = 1 / root[ci];
      for (std::size_t di = ci + 1; di < upto30; ++di) {
        if (fc_screen_min<48, true>(ox, root[di], inv_c, ks) > tol + kFcScreenSlack) continue;
        for (std::int64_t k = -24; k <= 24; ++k) {
          if (k == 0) continue;
          const double t = (ox - static_cast<double>(k) * root[di]) / root[ci];
          const double u = std::round(t);
          if (u != 0 && std::fabs(u) <= kFcMaxInteger && std::fabs(t - u) <= tol) {
            return pool.add({rational_multiple(pool, static_cast<std::int64_t>(u), o, fc_sqrt(pool, L[ci])),
                             rational_multiple(pool, k, o, fc_sqrt(pool, L[di]))});
          }
        }
      }
    }
  }
  // 8: the exact value of the double.
  BigRat exact(x);
  exact.canonicalize();
  return rational_to_expr(pool, exact);
}

}  // namespace veltrane
