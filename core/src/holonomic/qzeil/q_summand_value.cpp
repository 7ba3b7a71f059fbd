// The value of a q-hypergeometric summand at integer n and k, straight from
// the definition of the q-Pochhammer symbol (not through shift quotients),
// so that sums can be checked independently of the search.

#include <cstdlib>

#include "holonomic/qzeil/q_sum.hpp"

#include <flint/fmpz_poly.h>

#include "flint/flint.hpp"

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

RatUniPoly qsv_from_flint(const FlintPoly& p) {
  RatUniPoly out;
  const std::int64_t len = p.length();
  out.coeffs.resize(static_cast<std::size_t>(len));
  BigInt c;
  for (std::int64_t i = 0; i < len; ++i) {
    fmpz_poly_get_coeff_mpz(c.get_mpz_t(), p.get(), i);
    out.coeffs[static_cast<std::size_t>(i)] = BigRat(c);
  }
  return out;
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
  // The factors are multiplied out as one numerator and one denominator
  // over ℤ with FLINT (each 1 − q^e by a shifted subtraction, 1 − q^(−e) as
  // −q^(−e)·(1 − q^e)) with the powers of q and the sign kept aside, and
  // reduced by one gcd at the end: a product of reduced fractions would
  // run a gcd per factor.
  FlintPoly num;
  FlintPoly den;
  fmpz_poly_one(num.get());
  fmpz_poly_one(den.get());
  std::int64_t q_exp = 0;
  bool negative = false;
  for (const QPochhammerFactor& f : term.factors) {
    auto u = qsv_affine_at(f.u, n0, k0);
    auto v = qsv_affine_at(f.v, n0, k0);
    if (!u || !v) return std::nullopt;
    if (*v == 0) continue;
    if (*v > kMaxEvaluatedPower || *v < -kMaxEvaluatedPower) return std::nullopt;
    FlintPoly symbol;
    FlintPoly shifted;
    fmpz_poly_one(symbol.get());
    std::int64_t symbol_exp = 0;
    bool symbol_negative = false;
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
      if (ex > kQsvMaxExponent || ex < -kQsvMaxExponent) return std::nullopt;
      if (ex < 0) {
        symbol_exp += ex;
        symbol_negative = !symbol_negative;
        ex = -ex;
      }
      if (symbol.degree() + ex > kQsvMaxExponent) return std::nullopt;
      fmpz_poly_shift_left(shifted.get(), symbol.get(), ex);
      fmpz_poly_sub(symbol.get(), symbol.get(), shifted.get());
    }
    if ((zero && f.power >= 1) || (infinite && f.power <= 0)) return qfield_elem_zero();
    if (zero || infinite) return std::nullopt;
    // A negative length puts the product in the denominator.
    const std::int64_t side_power = *v > 0 ? f.power : -static_cast<std::int64_t>(f.power);
    if (side_power > kMaxEvaluatedPower || side_power < -kMaxEvaluatedPower) return std::nullopt;
    FlintPoly& side = side_power > 0 ? num : den;
    const std::int64_t times = side_power > 0 ? side_power : -side_power;
    for (std::int64_t t = 0; t < times; ++t) {
      if (side.degree() + symbol.degree() > kQsvMaxExponent) return std::nullopt;
      fmpz_poly_mul(side.get(), side.get(), symbol.get());
    }
    if (__builtin_mul_overflow(symbol_exp, side_power, &symbol_exp) ||
        __builtin_add_overflow(q_exp, symbol_exp, &q_exp) || q_exp > kQsvMaxExponent || q_exp < -kQsvMaxExponent)
      return std::nullopt;
    if (symbol_negative && (times % 2 == 1)) negative = !negative;
  }
  FlintPoly g;
  fmpz_poly_gcd(g.get(), num.get(), den.get());
  if (g.degree() >= 1) {
    fmpz_poly_div(num.get(), num.get(), g.get());
    fmpz_poly_div(den.get(), den.get(), g.get());
  }
  if (negative) fmpz_poly_neg(num.get(), num.get());
  QFieldElem product = qfield_elem_normalise(qsv_from_flint(num), qsv_from_flint(den));
  if (q_exp != 0) product = qfield_elem_mul(product, q_power(q_exp));
  r = qfield_elem_mul(*r, product);
  return r;
}

}  // namespace veltrane::qzeil
