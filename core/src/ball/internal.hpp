#pragma once
// Small MPFR helpers shared by the files of the ball module (not for other
// modules).

#include <mpfr.h>

#include <cstdint>
#include <optional>

#include "ball/ball.hpp"

namespace veltrane::ball_detail {

// A scratch MPFR value of q bits holding +0: its limbs live on the stack
// when q is at most 1024 bits (no allocation), on the heap beyond. For the
// temporaries of the arithmetic, which run millions of times in Taylor-model
// products; the values computed are those of a BigFloat of q bits.
class Scratch {
 public:
  explicit Scratch(mpfr_prec_t q) {
    if (mpfr_custom_get_size(q) <= sizeof limbs_) {
      mpfr_custom_init(limbs_, q);
      mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, q, limbs_);
    } else {
      mpfr_init2(v_, q);
      heap_ = true;
    }
  }
  ~Scratch() {
    if (heap_) mpfr_clear(v_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mp_limb_t limbs_[1024 / GMP_NUMB_BITS];
  mpfr_t v_;
  bool heap_ = false;
};

// |x| as an operand read at q bits: when x has at most q bits, a view of x's
// own significand with a positive sign (no copy, no rounding: |x| is exact
// at q bits), otherwise |x| rounded to nearest at q bits, as mpfr_abs into
// a value of q bits gives it. Only read, never written; x must outlive it.
class AbsOperand {
 public:
  AbsOperand(mpfr_srcptr x, mpfr_prec_t q) {
    if (mpfr_get_prec(x) <= q) {
      int kind = MPFR_REGULAR_KIND;
      if (mpfr_nan_p(x)) {
        kind = MPFR_NAN_KIND;
      } else if (mpfr_inf_p(x)) {
        kind = MPFR_INF_KIND;
      } else if (mpfr_zero_p(x)) {
        kind = MPFR_ZERO_KIND;
      }
      const mpfr_exp_t e = kind == MPFR_REGULAR_KIND ? mpfr_get_exp(x) : 0;
      // The significand is only read through the view.
      mpfr_custom_init_set(view_, kind, e, mpfr_get_prec(x), const_cast<void*>(mpfr_custom_get_significand(x)));
      ptr_ = view_;
    } else {
      copy_.emplace(q);
      mpfr_abs(copy_->get(), x, MPFR_RNDN);
      ptr_ = copy_->get();
    }
  }
  AbsOperand(const AbsOperand&) = delete;
  AbsOperand& operator=(const AbsOperand&) = delete;
  mpfr_srcptr get() const { return ptr_; }

 private:
  mpfr_t view_;
  std::optional<Scratch> copy_;
  mpfr_srcptr ptr_;
};

// A fresh +0 of q bits.
inline BigFloat fresh(std::uint32_t q) { return BigFloat(q); }

// x rounded to nearest at q bits.
inline BigFloat at(std::uint32_t q, mpfr_srcptr x) { return BigFloat::from_mpfr(q, x); }

// x rounded in direction rnd at q bits.
inline BigFloat at_dir(std::uint32_t q, mpfr_srcptr x, mpfr_rnd_t rnd) {
  BigFloat f(q);
  mpfr_set(f.inner_mut(), x, rnd);
  return f;
}

// The exponent k of the widening factor 2^(2−p) = 2^−k: p − 2, or 0 when p < 2.
inline unsigned long widen_shift(std::uint32_t p) { return p < 2 ? 0UL : static_cast<unsigned long>(p) - 2UL; }

inline bool finite(mpfr_srcptr x) { return mpfr_number_p(x) != 0; }
inline bool finite(const BigFloat& x) { return mpfr_number_p(x.inner()) != 0; }

// MPFR comparisons: false whenever either side is NaN.
inline bool lt(const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.inner(), b.inner()) != 0; }
inline bool le(const BigFloat& a, const BigFloat& b) { return mpfr_lessequal_p(a.inner(), b.inner()) != 0; }
inline bool sgn_pos(const BigFloat& a) { return !a.is_nan() && mpfr_sgn(a.inner()) > 0; }
inline bool sgn_neg(const BigFloat& a) { return !a.is_nan() && mpfr_sgn(a.inner()) < 0; }
inline bool le_zero(const BigFloat& a) { return !a.is_nan() && mpfr_sgn(a.inner()) <= 0; }
inline bool ge_zero(const BigFloat& a) { return !a.is_nan() && mpfr_sgn(a.inner()) >= 0; }

// The smaller / larger of two numbers (MPFR's min and max, so a NaN loses to a
// number), at q bits.
inline BigFloat min_of(std::uint32_t q, const BigFloat& a, const BigFloat& b) {
  BigFloat r(q);
  mpfr_min(r.inner_mut(), a.inner(), b.inner(), MPFR_RNDN);
  return r;
}
inline BigFloat max_of(std::uint32_t q, const BigFloat& a, const BigFloat& b) {
  BigFloat r(q);
  mpfr_max(r.inner_mut(), a.inner(), b.inner(), MPFR_RNDN);
  return r;
}

// {(a + b)/2, |b − a|/2} computed at p bits, NaNs normalized, not yet
// widened for the rounding of those two operations (construct.cpp).
ArbBall endpoint_ball(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p);

}  // namespace veltrane::ball_detail
