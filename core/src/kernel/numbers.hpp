#pragma once
// The exact and floating-point number payloads of expression nodes.
//   BigInt   arbitrary-precision integer (GMP, through gmpxx)
//   BigRat   arbitrary-precision rational, kept canonical by whoever builds it
//   BigFloat an MPFR value with its precision in bits (at least 1)

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace veltrane {

using BigInt = mpz_class;
using BigRat = mpq_class;

// An exact number: the coefficient type of the rewrite rules.
using ExactNumber = std::variant<BigInt, BigRat>;

class BigFloat {
 public:
  // A value of `prec` bits (prec >= 1) holding +0.
  explicit BigFloat(std::uint32_t prec);
  // `value` rounded to `prec` bits, to nearest with ties to even. A NaN is
  // stored with a clear sign bit, so every NaN of one precision is one value.
  static BigFloat from_f64(std::uint32_t prec, double value);
  // A copy of an MPFR value rounded to nearest at `prec` bits (NaN sign cleared).
  static BigFloat from_mpfr(std::uint32_t prec, mpfr_srcptr value);

  BigFloat(const BigFloat& other);
  BigFloat(BigFloat&& other) noexcept;
  BigFloat& operator=(const BigFloat& other);
  BigFloat& operator=(BigFloat&& other) noexcept;
  ~BigFloat();

  std::uint32_t prec() const { return static_cast<std::uint32_t>(mpfr_get_prec(v_)); }
  mpfr_srcptr inner() const { return v_; }
  // Mutable access for code that computes into a fresh BigFloat. Callers that
  // may produce a NaN call normalize_nan() afterwards.
  mpfr_ptr inner_mut() { return v_; }
  void normalize_nan();

  bool is_nan() const { return mpfr_nan_p(v_) != 0; }
  bool is_zero() const { return mpfr_zero_p(v_) != 0; }
  bool is_inf() const { return mpfr_inf_p(v_) != 0; }
  bool sign_bit() const { return mpfr_signbit(v_) != 0; }
  double to_f64() const { return mpfr_get_d(v_, MPFR_RNDN); }

  // Node identity: equal precision, and both NaN, or equal values with equal
  // signs (so -0 and +0 differ).
  bool identical(const BigFloat& other) const;

 private:
  // A moved-from value has no significand (a null limb pointer) and owns
  // nothing; it may only be destroyed or assigned to.
  bool moved() const { return v_->_mpfr_d == nullptr; }
  void mark_moved() { v_->_mpfr_d = nullptr; }

  mpfr_t v_;
};

// Decimal text of a BigInt, with a leading "-" when negative.
std::string bigint_text(const BigInt& n);
// The numerator alone when the denominator is 1, else "<num>/<den>".
std::string fmt_rational(const BigRat& q);
// √q when q ≥ 0 has a rational square root.
std::optional<BigRat> rational_exact_sqrt(const BigRat& q);
// The canonical decimal text of a BigFloat shared by every renderer:
// NaN / inf / -inf / 0 / -0 first, otherwise m = 1 + ceil(p log10 2)
// significant digits, positional when 0 < e <= m, else scientific.
std::string bigfloat_text(const BigFloat& f);

}  // namespace veltrane
