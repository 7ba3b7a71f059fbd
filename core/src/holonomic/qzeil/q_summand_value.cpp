// The value of a q-hypergeometric summand at integer n and k, straight from
// the definition of the q-Pochhammer symbol (not through shift quotients),
// so that sums can be checked independently of the search.
//
// Values are q^shift · rest (QShiftedElem): a power of q that is a single
// monomial moves the shift and costs nothing, so q^(n²) at n = 10⁶ is as
// cheap as at n = 3. What has to be expanded densely is capped at exponent
// 2^20, and a value past a cap is refused with the exponent and the limit,
// never reported as infinite.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "holonomic/qzeil/q_sum.hpp"

#include <flint/fmpz_poly.h>

#include "flint/flint.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane::qzeil {

namespace {

using QSK = QHolonomicError::Kind;

__extension__ typedef __int128 QsvI128;

constexpr std::int64_t kQsvI64Max = std::numeric_limits<std::int64_t>::max();

std::string qsv_site_text(const QValueSite& at) {
  if (!at.k0) return "the sum at n = " + std::to_string(at.n0);
  return "the summand at (n, k) = (" + std::to_string(at.n0) + ", " + std::to_string(*at.k0) + ")";
}

std::string qsv_i128_text(QsvI128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string out;
  while (v != 0) {
    const int digit = static_cast<int>(v % 10);
    out.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    v /= 10;
  }
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

Err<QHolonomicError> qsv_refuse(std::string text) { return err(QHolonomicError{QSK::Unsupported, std::move(text)}); }

// "the exponent e of q in <site> is too large (limit L)".
Err<QHolonomicError> qsv_exponent_too_large(const std::string& exponent, std::int64_t limit, const QValueSite& at) {
  return qsv_refuse("the exponent " + exponent + " of q in " + qsv_site_text(at) + " is too large (limit " +
                    std::to_string(limit) + ")");
}

bool qsv_fits(QsvI128 v) { return v >= -kQsvI64Max && v <= kQsvI64Max; }

// The affine form at (n0, k0), exactly.
QsvI128 qsv_affine_at(const AffineForm& f, std::int64_t n0, std::int64_t k0) {
  return static_cast<QsvI128>(f.n) * n0 + static_cast<QsvI128>(f.k) * k0 + f.c;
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

// The number of zero coefficients below the first non-zero one.
std::size_t qsv_low_order(const RatUniPoly& p) {
  std::size_t i = 0;
  while (i < p.coeffs.size() && p.coeffs[i] == 0) ++i;
  return i;
}

void qsv_drop_low(RatUniPoly& p, std::size_t j) {
  p.coeffs.erase(p.coeffs.begin(), p.coeffs.begin() + static_cast<std::ptrdiff_t>(j));
}

// The exponent a and coefficient c of a monomial c·q^a, none otherwise.
std::optional<std::pair<std::int64_t, BigRat>> qsv_monomial(const QFieldElem& x) {
  auto single = [](const RatUniPoly& p) -> std::optional<std::size_t> {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
      if (p.coeffs[i] == 0) continue;
      if (at) return std::nullopt;
      at = i;
    }
    return at;
  };
  const auto i = single(x.num);
  const auto j = single(x.den);
  if (!i || !j) return std::nullopt;
  BigRat c = x.num.coeffs[*i] / x.den.coeffs[*j];
  return std::pair<std::int64_t, BigRat>{static_cast<std::int64_t>(*i) - static_cast<std::int64_t>(*j), std::move(c)};
}

Result<QShiftedElem, QHolonomicError> qsv_mul(const QShiftedElem& a, const QShiftedElem& b, const QValueSite& at) {
  if (a.is_zero() || b.is_zero()) return QShiftedElem{};
  const QsvI128 shift = static_cast<QsvI128>(a.shift) + b.shift;
  if (!qsv_fits(shift)) return qsv_exponent_too_large(qsv_i128_text(shift), kQsvI64Max, at);
  return q_shifted(qfield_elem_mul(a.rest, b.rest), static_cast<std::int64_t>(shift));
}

// c·q^e for an exponent computed exactly.
Result<QShiftedElem, QHolonomicError> qsv_monomial_value(QFieldElem c, QsvI128 e, const QValueSite& at) {
  if (!qsv_fits(e)) return qsv_exponent_too_large(qsv_i128_text(e), kQsvI64Max, at);
  return q_shifted(std::move(c), static_cast<std::int64_t>(e));
}

// p(q^n0) for p a polynomial in y = q^n over ℚ(q).
Result<QShiftedElem, QHolonomicError> qsv_eval_y(const QFieldPoly& p, std::int64_t n0, const QValueSite& at) {
  QShiftedElem acc;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    if (p.coeffs[j].is_zero()) continue;
    auto term = qsv_monomial_value(p.coeffs[j], static_cast<QsvI128>(n0) * static_cast<QsvI128>(j), at);
    if (!term) return err(std::move(term).error());
    auto sum = q_shifted_add(acc, *term, at);
    if (!sum) return err(std::move(sum).error());
    acc = std::move(sum).value();
  }
  return acc;
}

// num/den; none for a zero denominator.
Result<std::optional<QShiftedElem>, QHolonomicError> qsv_quotient(const QShiftedElem& num, const QShiftedElem& den,
                                                                  const QValueSite& at) {
  if (den.is_zero()) return std::optional<QShiftedElem>{};
  const QsvI128 shift = static_cast<QsvI128>(num.shift) - den.shift;
  if (!qsv_fits(shift)) return qsv_exponent_too_large(qsv_i128_text(shift), kQsvI64Max, at);
  auto value = qfield_elem_div(num.rest, den.rest);
  return std::optional<QShiftedElem>{q_shifted(std::move(*value), static_cast<std::int64_t>(shift))};
}

// P(q^n0, q^k0) for P a polynomial in x = q^k over ℚ(q)(y); none where a
// coefficient's denominator vanishes.
Result<std::optional<QShiftedElem>, QHolonomicError> qsv_eval_xy(const QzPoly& p, std::int64_t n0, std::int64_t k0,
                                                                 const QValueSite& at) {
  QShiftedElem acc;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    const QFieldFrac& c = p.coeffs[i];
    if (c.is_zero()) continue;
    auto den = qsv_eval_y(c.den, n0, at);
    if (!den) return err(std::move(den).error());
    auto num = qsv_eval_y(c.num, n0, at);
    if (!num) return err(std::move(num).error());
    auto value = qsv_quotient(*num, *den, at);
    if (!value) return err(std::move(value).error());
    if (!*value) return std::optional<QShiftedElem>{};
    auto term = qsv_monomial_value(std::move((*value)->rest),
                                   static_cast<QsvI128>(k0) * static_cast<QsvI128>(i) + (*value)->shift, at);
    if (!term) return err(std::move(term).error());
    auto sum = q_shifted_add(acc, *term, at);
    if (!sum) return err(std::move(sum).error());
    acc = std::move(sum).value();
  }
  return std::optional<QShiftedElem>{std::move(acc)};
}

// xᵐ, the power of z^k or w^n: none for a zero base. For a monomial base
// c·q^a the power of q, a·m, is kept aside whatever m is, and so is cᵐ for
// c = ±1; any other cᵐ, and any other base, is refused past |m| = 4096.
Result<std::optional<QShiftedElem>, QHolonomicError> qsv_power(const QFieldElem& x, std::int64_t m, const char* name,
                                                               const QValueSite& at) {
  if (m == 0) return std::optional<QShiftedElem>{q_shifted(qfield_elem_one(), 0)};
  if (x.is_zero()) return std::optional<QShiftedElem>{};
  const auto mono = qsv_monomial(x);
  const bool unit = mono && (mono->second == 1 || mono->second == -1);
  if (!unit && (m > kMaxEvaluatedPower || m < -kMaxEvaluatedPower)) {
    return qsv_refuse("the exponent " + std::to_string(m) + " of the power " + name + " in " + qsv_site_text(at) +
                      " is too large (limit " + std::to_string(kMaxEvaluatedPower) + ")");
  }
  if (!mono) {
    auto v = q_value_pow(x, m);
    if (!v) return std::optional<QShiftedElem>{};
    return std::optional<QShiftedElem>{q_shifted(std::move(*v), 0)};
  }
  const auto magnitude = static_cast<unsigned long>(m < 0 ? -m : m);
  BigInt c_num;
  BigInt c_den;
  mpz_pow_ui(c_num.get_mpz_t(), mono->second.get_num_mpz_t(), magnitude);
  mpz_pow_ui(c_den.get_mpz_t(), mono->second.get_den_mpz_t(), magnitude);
  BigRat c = m > 0 ? BigRat(c_num, c_den) : BigRat(c_den, c_num);
  c.canonicalize();
  auto v = qsv_monomial_value(qfield_elem_from_rational(c), static_cast<QsvI128>(mono->first) * m, at);
  if (!v) return err(std::move(v).error());
  return std::optional<QShiftedElem>{std::move(v).value()};
}

// The q-Pochhammer factors multiplied out, or the zero/infinite outcome.
struct QsvFactors {
  enum class Kind : std::uint8_t { Value, Zero, NotFinite };
  Kind kind = Kind::Value;
  QShiftedElem value;
};

Result<QsvFactors, QHolonomicError> qsv_factors(const QHypergeometricTerm& term, std::int64_t n0, std::int64_t k0,
                                                const QValueSite& at) {
  // The factors are multiplied out as one numerator and one denominator
  // over ℤ with FLINT (each 1 − q^e by a shifted subtraction, 1 − q^(−e) as
  // −q^(−e)·(1 − q^e)) with the powers of q and the sign kept aside, and
  // reduced by one gcd at the end: a product of reduced fractions would
  // run a gcd per factor.
  FlintPoly num;
  FlintPoly den;
  fmpz_poly_one(num.get());
  fmpz_poly_one(den.get());
  QsvI128 q_exp = 0;
  bool negative = false;
  auto too_long = [&](std::int64_t degree) {
    return qsv_refuse("the q-Pochhammer factors of " + qsv_site_text(at) + " expand to degree " +
                      std::to_string(degree) + " in q, which is too large (limit " +
                      std::to_string(kMaxExpandedExponent) + ")");
  };
  for (const QPochhammerFactor& f : term.factors) {
    const QsvI128 u = qsv_affine_at(f.u, n0, k0);
    const QsvI128 v = qsv_affine_at(f.v, n0, k0);
    if (v == 0) continue;
    if (v > kMaxEvaluatedPower || v < -kMaxEvaluatedPower) {
      return qsv_refuse("the length " + qsv_i128_text(v) + " of a q-Pochhammer factor in " + qsv_site_text(at) +
                        " is too large (limit " + std::to_string(kMaxEvaluatedPower) + ")");
    }
    FlintPoly symbol;
    FlintPoly shifted;
    fmpz_poly_one(symbol.get());
    QsvI128 symbol_exp = 0;
    bool symbol_negative = false;
    bool zero = false;
    bool infinite = false;
    for (QsvI128 j = (v > 0 ? 0 : 1); j < (v > 0 ? v : -v + 1); ++j) {
      QsvI128 ex = v > 0 ? u + static_cast<QsvI128>(f.d) * j : u - static_cast<QsvI128>(f.d) * j;
      if (ex == 0) {
        (v > 0 ? zero : infinite) = true;
        break;
      }
      if (ex > kMaxExpandedExponent || ex < -kMaxExpandedExponent) {
        return qsv_exponent_too_large(qsv_i128_text(ex), kMaxExpandedExponent, at);
      }
      if (ex < 0) {
        symbol_exp += ex;
        symbol_negative = !symbol_negative;
        ex = -ex;
      }
      const std::int64_t e = static_cast<std::int64_t>(ex);
      if (symbol.degree() + e > kMaxExpandedExponent) return too_long(symbol.degree() + e);
      fmpz_poly_shift_left(shifted.get(), symbol.get(), e);
      fmpz_poly_sub(symbol.get(), symbol.get(), shifted.get());
    }
    if ((zero && f.power >= 1) || (infinite && f.power <= 0)) return QsvFactors{QsvFactors::Kind::Zero, {}};
    if (zero || infinite) return QsvFactors{QsvFactors::Kind::NotFinite, {}};
    // A negative length puts the product in the denominator.
    const std::int64_t side_power = v > 0 ? f.power : -static_cast<std::int64_t>(f.power);
    FlintPoly& side = side_power > 0 ? num : den;
    const std::int64_t times = side_power > 0 ? side_power : -side_power;
    for (std::int64_t t = 0; t < times; ++t) {
      if (side.degree() + symbol.degree() > kMaxExpandedExponent) return too_long(side.degree() + symbol.degree());
      fmpz_poly_mul(side.get(), side.get(), symbol.get());
    }
    // |symbol_exp| ≤ 4096·2^20 and |side_power| ≤ 1024: no overflow here.
    q_exp += symbol_exp * side_power;
    if (!qsv_fits(q_exp)) return qsv_exponent_too_large(qsv_i128_text(q_exp), kQsvI64Max, at);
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
  return QsvFactors{QsvFactors::Kind::Value, q_shifted(std::move(product), static_cast<std::int64_t>(q_exp))};
}

}  // namespace

QShiftedElem q_shifted(QFieldElem x, std::int64_t shift) {
  if (x.is_zero()) return QShiftedElem{};
  // A factor q of the denominator cancels against a positive shift, one
  // of the numerator against a negative shift.
  RatUniPoly& side = shift > 0 ? x.den : x.num;
  const QsvI128 room = shift > 0 ? static_cast<QsvI128>(shift) : -static_cast<QsvI128>(shift);
  const auto j = static_cast<std::int64_t>(std::min<QsvI128>(static_cast<QsvI128>(qsv_low_order(side)), room));
  if (j > 0) {
    qsv_drop_low(side, static_cast<std::size_t>(j));
    shift += shift > 0 ? -j : j;
  }
  return QShiftedElem{shift, std::move(x)};
}

Result<QShiftedElem, QHolonomicError> q_shifted_add(const QShiftedElem& a, const QShiftedElem& b,
                                                    const QValueSite& at) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const QShiftedElem& low = a.shift <= b.shift ? a : b;
  const QShiftedElem& high = a.shift <= b.shift ? b : a;
  const QsvI128 gap = static_cast<QsvI128>(high.shift) - low.shift;
  if (gap > kMaxExpandedExponent) return qsv_exponent_too_large(qsv_i128_text(gap), kMaxExpandedExponent, at);
  QFieldElem raised = gap == 0 ? high.rest : qfield_elem_mul(high.rest, q_power(static_cast<std::int64_t>(gap)));
  return q_shifted(qfield_elem_add(low.rest, raised), low.shift);
}

Result<QFieldElem, QHolonomicError> q_shifted_expand(const QShiftedElem& a, const QValueSite& at) {
  if (a.shift == 0) return a.rest;
  if (a.shift > kMaxExpandedExponent || a.shift < -kMaxExpandedExponent) {
    return qsv_exponent_too_large(std::to_string(a.shift), kMaxExpandedExponent, at);
  }
  return qfield_elem_mul(a.rest, q_power(a.shift));
}

Result<std::vector<QFieldElem>, QHolonomicError> q_coefficient_values(const std::vector<QFieldPoly>& a,
                                                                      std::int64_t n0) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The highest power y^j present gives the widest q^(n0·j).
    const QsvI128 e = static_cast<QsvI128>(n0) * std::max<std::int32_t>(a[i].degree(), 0);
    if (e > kMaxExpandedExponent || e < -kMaxExpandedExponent) {
      return qsv_refuse("the exponent " + qsv_i128_text(e) + " of q in the coefficient a_" + std::to_string(i) +
                        "(q**" + std::to_string(n0) + ") is too large (limit " + std::to_string(kMaxExpandedExponent) +
                        ")");
    }
  }
  std::vector<QFieldElem> out;
  out.reserve(a.size());
  for (const QFieldPoly& p : a) out.push_back(qfield_poly_eval_at(p, n0));
  return out;
}

ExprId q_shifted_to_expr(ExprPool& pool, ExprId q, const QShiftedElem& a) {
  const auto up = static_cast<std::uint64_t>(a.shift > 0 ? a.shift : 0);
  const auto down = a.shift < 0 ? static_cast<std::uint64_t>(-(a.shift + 1)) + 1 : std::uint64_t{0};
  const ExprId num = ratunipoly_to_expr(pool, q, a.rest.num, up);
  if (down == 0 && a.rest.den == ratunipoly_one()) return num;
  const ExprId den = ratunipoly_to_expr(pool, q, a.rest.den, down);
  return pool.mul({num, pool.intern(node::Pow{den, pool.integer(-1)})});
}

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

Result<std::optional<QShiftedElem>, QHolonomicError> q_summand_value(const QHypergeometricTerm& term, std::int64_t n0,
                                                                     std::int64_t k0) {
  using Value = std::optional<QShiftedElem>;
  const QValueSite at{n0, k0};
  auto den = qsv_eval_xy(term.rational.den, n0, k0, at);
  if (!den) return err(std::move(den).error());
  if (!*den || (*den)->is_zero()) return Value{};
  auto num = qsv_eval_xy(term.rational.num, n0, k0, at);
  if (!num) return err(std::move(num).error());
  if (!*num) return Value{};
  auto r = qsv_quotient(**num, **den, at);
  if (!r) return err(std::move(r).error());
  if (!*r) return Value{};
  QShiftedElem value = std::move(**r);
  auto zk = qsv_power(term.z, k0, "z**k", at);
  if (!zk) return err(std::move(zk).error());
  auto wn = qsv_power(term.w, n0, "w**n", at);
  if (!wn) return err(std::move(wn).error());
  if (!*zk || !*wn) return Value{};
  for (const QShiftedElem* f : {&**zk, &**wn}) {
    auto p = qsv_mul(value, *f, at);
    if (!p) return err(std::move(p).error());
    value = std::move(p).value();
  }
  const QuadraticExponent& x = term.exponent;
  const BigRat nv(static_cast<long>(n0));
  const BigRat kv(static_cast<long>(k0));
  BigRat e = x.a * kv * kv + x.b * nv * kv + x.c * nv * nv + x.d * kv + x.e * nv + x.c0;
  e.canonicalize();
  if (e.get_den() != 1) {
    return qsv_refuse("the exponent " + e.get_str() + " of q in " + qsv_site_text(at) +
                      " is not an integer, so the summand is not in Q(q) there");
  }
  if (!e.get_num().fits_slong_p()) return qsv_exponent_too_large(e.get_str(), kQsvI64Max, at);
  auto shifted = qsv_mul(value, q_shifted(qfield_elem_one(), e.get_num().get_si()), at);
  if (!shifted) return err(std::move(shifted).error());
  value = std::move(shifted).value();
  auto factors = qsv_factors(term, n0, k0, at);
  if (!factors) return err(std::move(factors).error());
  switch (factors->kind) {
    case QsvFactors::Kind::Zero: return Value{QShiftedElem{}};
    case QsvFactors::Kind::NotFinite: return Value{};
    case QsvFactors::Kind::Value: break;
  }
  auto out = qsv_mul(value, factors->value, at);
  if (!out) return err(std::move(out).error());
  return Value{std::move(out).value()};
}

}  // namespace veltrane::qzeil
