// The value of a q-hypergeometric summand at integer n and k, straight from
// the definition of the q-Pochhammer symbol (not through shift quotients),
// so that sums can be checked independently of the search.

#include <cstdlib>

#include "holonomic/qzeil/q_sum.hpp"

namespace veltrane::qzeil {

namespace {

// The largest exponent of q the evaluation builds densely.
constexpr std::int64_t kQsvMaxExponent = 1048576;

std::optional<std::int64_t> qsv_affine_at(const AffineForm& f, std::int64_t n0, std::int64_t k0) {
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t s = 0;
  std::int64_t r = 0;
  if (__builtin_mul_overflow(f.n, n0, &a) || __builtin_mul_overflow(f.k, k0, &b) || __builtin_add_overflow(a, b, &s) ||
      __builtin_add_overflow(s, f.c, &r))
    return std::nullopt;
  return r;
}

// 1 − q^a, none when |a| passes the dense bound.
std::optional<QFieldElem> qsv_one_minus(std::int64_t a) {
  if (a > kQsvMaxExponent || a < -kQsvMaxExponent) return std::nullopt;
  return qfield_elem_sub(qfield_elem_one(), q_power(a));
}

}  // namespace

std::optional<QFieldElem> q_value_pow(const QFieldElem& x, std::int64_t m) {
  if (m == 0) return qfield_elem_one();
  if (x.is_zero() || m > kMaxEvaluatedPower || m < -kMaxEvaluatedPower) return std::nullopt;
  QFieldElem base = x;
  if (m < 0) {
    auto inv = qfield_elem_inv(x);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    m = -m;
  }
  QFieldElem r = qfield_elem_one();
  for (std::int64_t i = 0; i < m; ++i) r = qfield_elem_mul(r, base);
  return r;
}

std::optional<QFieldElem> q_summand_value(const QHypergeometricTerm& term, std::int64_t n0, std::int64_t k0) {
  std::optional<QFieldElem> r = qz_frac_eval_at(term.rational, n0, k0);
  if (!r) return std::nullopt;
  auto zk = q_value_pow(term.z, k0);
  auto wn = q_value_pow(term.w, n0);
  if (!zk || !wn) return std::nullopt;
  r = qfield_elem_mul(qfield_elem_mul(*r, *zk), *wn);
  const QuadraticExponent& x = term.exponent;
  const BigRat nv(static_cast<long>(n0));
  const BigRat kv(static_cast<long>(k0));
  BigRat e = x.a * kv * kv + x.b * nv * kv + x.c * nv * nv + x.d * kv + x.e * nv + x.c0;
  e.canonicalize();
  if (e.get_den() != 1 || !e.get_num().fits_slong_p()) return std::nullopt;
  const std::int64_t ei = e.get_num().get_si();
  if (ei > kQsvMaxExponent || ei < -kQsvMaxExponent) return std::nullopt;
  r = qfield_elem_mul(*r, q_power(ei));
  for (const QPochhammerFactor& f : term.factors) {
    auto u = qsv_affine_at(f.u, n0, k0);
    auto v = qsv_affine_at(f.v, n0, k0);
    if (!u || !v) return std::nullopt;
    if (*v == 0) continue;
    if (*v > kMaxEvaluatedPower || *v < -kMaxEvaluatedPower) return std::nullopt;
    QFieldElem symbol = qfield_elem_one();
    bool zero = false;
    bool infinite = false;
    // |u| ≤ 2^20·(|n0| + |k0| + 1) can still be large; the bound on each
    // exponent keeps every factor dense-representable.
    for (std::int64_t j = (*v > 0 ? 0 : 1); j < (*v > 0 ? *v : -*v + 1); ++j) {
      std::int64_t dj = 0;
      std::int64_t ex = 0;
      if (__builtin_mul_overflow(f.d, j, &dj) ||
          (*v > 0 ? __builtin_add_overflow(*u, dj, &ex) : __builtin_sub_overflow(*u, dj, &ex)))
        return std::nullopt;
      if (ex == 0) {
        (*v > 0 ? zero : infinite) = true;
        break;
      }
      auto om = qsv_one_minus(ex);
      if (!om) return std::nullopt;
      symbol = qfield_elem_mul(symbol, *om);
    }
    if ((zero && f.power >= 1) || (infinite && f.power <= 0)) return qfield_elem_zero();
    if (zero || infinite) return std::nullopt;
    if (*v < 0) {
      auto inv = qfield_elem_inv(symbol);
      if (!inv) return std::nullopt;
      symbol = std::move(*inv);
    }
    auto p = q_value_pow(symbol, f.power);
    if (!p) return std::nullopt;
    r = qfield_elem_mul(*r, *p);
  }
  return r;
}

}  // namespace veltrane::qzeil
