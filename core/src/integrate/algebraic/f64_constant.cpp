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
  // 6: a rational plus a rational multiple of one square root. A candidate
  // is first screened against the nearest integer (ties to even); the
  // rounding away from zero differs from it only at a half, which never
  // meets the tolerance inside the integer bound.
  for (std::int64_t o = 1; o <= 24; ++o) {
    const double ox = static_cast<double>(o) * x;
    const double tol = (std::fabs(ox) + 1) * kFcTol;
    for (std::size_t i = 0; i < L.size(); ++i) {
      for (std::int64_t j = -32; j <= 32; ++j) {
        if (j == 0) continue;
        const double v = ox - static_cast<double>(j) * root[i];
        if (!(std::fabs(v - std::nearbyint(v)) <= tol)) continue;
        const double w = std::round(v);
        if (std::fabs(w) <= kFcMaxInteger && std::fabs(v - w) <= tol) {
          return pool.add({rational_node(pool, static_cast<std::int64_t>(w), o),
                           rational_multiple(pool, j, o, fc_sqrt(pool, L[i]))});
        }
      }
    }
  }
  // 7: two square roots of squarefree integers up to 30.
  std::size_t upto30 = 0;
  while (upto30 < L.size() && L[upto30] <= 30) ++upto30;
  for (std::int64_t o = 1; o <= 16; ++o) {
    const double ox = static_cast<double>(o) * x;
    const double tol = (std::fabs(ox) + 1) * kFcTol;
    for (std::size_t ci = 0; ci < upto30; ++ci) {
      for (std::size_t di = ci + 1; di < upto30; ++di) {
        for (std::int64_t k = -24; k <= 24; ++k) {
          if (k == 0) continue;
          const double t = (ox - static_cast<double>(k) * root[di]) / root[ci];
          if (!(std::fabs(t - std::nearbyint(t)) <= tol)) continue;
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
