/*
 * Implements the MPFR-backed float value and the exact decimal text and square-root helpers for
 * GMP numbers. A BigFloat owns one MPFR significand; a null limb pointer marks a moved-from
 * object, and the assignments and the destructor test it before they reuse or release storage.
 * Both factories build a zero of the wanted precision, round the input into it and clear a NaN's
 * sign, which node identity relies on.
 */
#include "kernel/numbers.hpp"

#include <cstring>
#include <memory>

#include "base/panic.hpp"

namespace veltrane {

BigFloat::BigFloat(std::uint32_t prec) {
  if (prec < MPFR_PREC_MIN || static_cast<mpfr_prec_t>(prec) > MPFR_PREC_MAX) {
    panic("precision out of range");
  }
  mpfr_init2(v_, static_cast<mpfr_prec_t>(prec));
  mpfr_set_zero(v_, 1);
}

BigFloat BigFloat::from_f64(std::uint32_t prec, double value) {
  BigFloat f(prec);
  mpfr_set_d(f.v_, value, MPFR_RNDN);
  f.normalize_nan();
  return f;
}

BigFloat BigFloat::from_mpfr(std::uint32_t prec, mpfr_srcptr value) {
  BigFloat f(prec);
  mpfr_set(f.v_, value, MPFR_RNDN);
  f.normalize_nan();
  return f;
}

BigFloat::BigFloat(const BigFloat& other) {
  mpfr_init2(v_, mpfr_get_prec(other.v_));
  mpfr_set(v_, other.v_, MPFR_RNDN);
}

BigFloat::BigFloat(BigFloat&& other) noexcept {
  // Copying the struct hands over the limb pointer; the source must then be marked, or both
  // destructors would free the same limbs.
  std::memcpy(v_, other.v_, sizeof v_);
  other.mark_moved();
}

BigFloat& BigFloat::operator=(const BigFloat& other) {
  if (this == &other) return *this;
  // A moved-from target has no limbs to resize, so it is initialised afresh. Either way the target
  // takes the source's precision first, which makes the mpfr_set below exact.
  if (moved()) {
    mpfr_init2(v_, mpfr_get_prec(other.v_));
  } else {
    mpfr_set_prec(v_, mpfr_get_prec(other.v_));
  }
  mpfr_set(v_, other.v_, MPFR_RNDN);
  return *this;
}

BigFloat& BigFloat::operator=(BigFloat&& other) noexcept {
  if (this == &other) return *this;
  if (!moved()) mpfr_clear(v_);
  std::memcpy(v_, other.v_, sizeof v_);
  other.mark_moved();
  return *this;
}

BigFloat::~BigFloat() {
  if (!moved()) mpfr_clear(v_);
}

void BigFloat::normalize_nan() {
  // MPFR keeps a sign bit on NaN (mpfr_set_d copies it from the double).
  if (mpfr_nan_p(v_) && mpfr_signbit(v_)) mpfr_setsign(v_, v_, 0, MPFR_RNDN);
}

bool BigFloat::identical(const BigFloat& other) const {
  if (prec() != other.prec()) return false;
  // NaN compares unequal to everything in mpfr_equal_p, which also treats -0 and +0 as equal;
  // hence the separate NaN and sign tests.
  bool a_nan = is_nan(), b_nan = other.is_nan();
  if (a_nan || b_nan) return a_nan && b_nan;
  return mpfr_equal_p(v_, other.v_) != 0 && sign_bit() == other.sign_bit();
}

std::string bigint_text(const BigInt& n) { return n.get_str(10); }

std::string fmt_rational(const BigRat& q) {
  if (q.get_den() == 1) return q.get_num().get_str(10);
  return q.get_num().get_str(10) + "/" + q.get_den().get_str(10);
}

std::optional<BigRat> rational_exact_sqrt(const BigRat& q) {
  if (sgn(q) < 0 || !mpz_perfect_square_p(q.get_num_mpz_t()) || !mpz_perfect_square_p(q.get_den_mpz_t())) {
    return std::nullopt;
  }
  BigInt num, den;
  mpz_sqrt(num.get_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(den.get_mpz_t(), q.get_den_mpz_t());
  // With q in lowest terms the roots share no factor either, so no canonicalize is needed: 4/9
  // gives 2/3.
  return BigRat(num, den);
}

std::string bigfloat_text(const BigFloat& f) {
  mpfr_srcptr v = f.inner();
  if (mpfr_nan_p(v)) return mpfr_signbit(v) ? "-NaN" : "NaN";
  if (mpfr_inf_p(v)) return mpfr_signbit(v) ? "-inf" : "inf";
  if (mpfr_zero_p(v)) return mpfr_signbit(v) ? "-0" : "0";

  // m = 1 + ceil(p * log10 2), which MPFR computes exactly.
  std::size_t m = mpfr_get_str_ndigits(10, static_cast<mpfr_prec_t>(f.prec()));
  mpfr_exp_t e = 0;
  std::unique_ptr<char, void (*)(char*)> raw(mpfr_get_str(nullptr, &e, 10, m, v, MPFR_RNDN), mpfr_free_str);
  if (!raw) panic("bigfloat_text: mpfr_get_str failed");
  std::string digits(raw.get());
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.erase(0, 1);
  }
  std::string out;
  if (negative) out += '-';
  const auto len = static_cast<mpfr_exp_t>(digits.size());
  // MPFR's digits stand for 0.DIGITS times 10^e. At 10 bits m is 5: 1.5 yields "15000" with e = 1
  // and prints 1.5000, trailing zeros kept.
  if (e > 0 && e <= len) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    if (e < len) {
      out += '.';
      out.append(digits, static_cast<std::size_t>(e), std::string::npos);
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    // The point now follows the first digit, so the exponent drops by one: 0.5 at 10 bits has e =
    // 0 and prints 5.0000e-1.
    out += std::to_string(static_cast<long long>(e) - 1);
  }
  return out;
}

}  // namespace veltrane
