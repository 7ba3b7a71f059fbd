// Correctly rounded conversion of exact numbers to f64.
//
// Small operands take the hardware's exact paths: an integer of at most 53
// significant bits is a double already, and the quotient of two such
// integers is one correctly rounded IEEE division (it cannot be subnormal,
// being at least 2^-53 in magnitude).
//
// Otherwise the value a/b (a > 0, b > 0) is rounded once, in integers, to the
// grid of the double it falls on: with E the binary exponent of a/b, the grid
// spacing is 2^(E-52) for a normal double and 2^-1074 in the subnormal range.
// The integer quotient Q = floor(a * 2^k / b) is taken with at least 55 bits,
// plus a sticky bit for a non-zero remainder, so the round bit and everything
// below it are known exactly; Q is then shifted down to the grid and rounded
// to nearest with ties to even. Rounding first to 53 bits and then to the
// subnormal grid would round twice ((2^59 + 1) / 2^1134 would become 0
// instead of the smallest subnormal).

#include <cmath>
#include <limits>

#include "kernel/subs.hpp"

namespace veltrane {
namespace {

constexpr long kMinGridExp = -1074;  // the smallest subnormal is 2^-1074

double round_quotient(const mpz_class& a, const mpz_class& b, bool negative) {
  const double zero = negative ? -0.0 : 0.0;
  const double inf = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  const long e =
      static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2)) - static_cast<long>(mpz_sizeinbase(b.get_mpz_t(), 2));
  // 2^(e-1) < a/b < 2^(e+1).
  if (e + 1 <= kMinGridExp - 1) return zero;  // below half the smallest subnormal
  if (e - 1 >= 1024) return inf;

  const long k = 55 - e;
  mpz_class q;
  bool sticky = false;
  if (b == 1) {
    if (k >= 0) {
      mpz_mul_2exp(q.get_mpz_t(), a.get_mpz_t(), static_cast<mp_bitcnt_t>(k));
    } else {
      mpz_fdiv_q_2exp(q.get_mpz_t(), a.get_mpz_t(), static_cast<mp_bitcnt_t>(-k));
      sticky = mpz_scan1(a.get_mpz_t(), 0) < static_cast<mp_bitcnt_t>(-k);
    }
  } else {
    mpz_class num = a, den = b, r;
    if (k >= 0) {
      num <<= static_cast<mp_bitcnt_t>(k);
    } else {
      den <<= static_cast<mp_bitcnt_t>(-k);
    }
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    sticky = r != 0;
  }

  // a/b = (q + frac) * 2^-k with q of 55 or 56 bits; E is its exponent.
  const long nb = static_cast<long>(mpz_sizeinbase(q.get_mpz_t(), 2));
  const long big_e = nb - 1 - k;
  if (big_e >= 1024) return inf;
  const long grid = std::max(big_e - 52, kMinGridExp);
  const long shift = grid + k;  // at least 2, since q has at least 55 bits
  const bool half = mpz_tstbit(q.get_mpz_t(), static_cast<mp_bitcnt_t>(shift - 1)) != 0;
  const bool rest = sticky || mpz_scan1(q.get_mpz_t(), 0) < static_cast<mp_bitcnt_t>(shift - 1);
  mpz_class m;
  mpz_fdiv_q_2exp(m.get_mpz_t(), q.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
  if (half && (rest || mpz_odd_p(m.get_mpz_t()))) m += 1;
  if (m == 0) return zero;
  // m <= 2^53, so it converts exactly; the scaling is exact or overflows.
  double r = std::ldexp(static_cast<double>(m.get_si()), static_cast<int>(grid));
  return negative ? -r : r;
}

bool fits_53_bits(const mpz_class& n) { return mpz_sizeinbase(n.get_mpz_t(), 2) <= 53; }

}  // namespace

double integer_to_f64(const BigInt& n) {
  if (fits_53_bits(n)) return static_cast<double>(n.get_si());
  mpz_class a = abs(n);
  return round_quotient(a, mpz_class(1), n < 0);
}

double rational_to_f64(const BigRat& q) {
  const mpz_class& num = q.get_num();
  const mpz_class& den = q.get_den();
  if (den == 0) return num == 0 ? std::numeric_limits<double>::quiet_NaN() : (num < 0 ? -HUGE_VAL : HUGE_VAL);
  if (fits_53_bits(num) && fits_53_bits(den)) {
    return static_cast<double>(num.get_si()) / static_cast<double>(den.get_si());
  }
  if (num == 0) return 0.0;
  bool negative = (num < 0) != (den < 0);
  return round_quotient(abs(num), abs(den), negative);
}

}  // namespace veltrane
