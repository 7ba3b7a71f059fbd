#pragma once
// Small MPFR helpers shared by the files of the ball module (not for other
// modules).

#include <mpfr.h>

#include <cstdint>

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
      // mpfr_init2 makes a NaN; a scratch value starts as +0 either way,
      // which the operations that read one before writing it rely on.
      mpfr_init2(v_, q);
      mpfr_set_zero(v_, 1);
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

// x.lo() and x.hi() computed into scratch values of x.prec bits.
inline void lo_into(const ArbBall& x, Scratch& out) {
  if (!finite(x.mid) || !finite(x.rad)) {
    mpfr_set_inf(out.get(), -1);
    return;
  }
  mpfr_sub(out.get(), x.mid.inner(), x.rad.inner(), MPFR_RNDD);
}
inline void hi_into(const ArbBall& x, Scratch& out) {
  if (!finite(x.mid) || !finite(x.rad)) {
    mpfr_set_inf(out.get(), 1);
    return;
  }
  mpfr_add(out.get(), x.mid.inner(), x.rad.inner(), MPFR_RNDU);
}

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

// m = (a + b)/2 and r = |b − a|/2, each step rounded to nearest at m's and
// r's own precision: the two halves of endpoint_ball.
inline void endpoint_halves(mpfr_ptr m, mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) {
  mpfr_add(m, a, b, MPFR_RNDN);
  mpfr_div_2ui(m, m, 1, MPFR_RNDN);
  mpfr_sub(r, b, a, MPFR_RNDN);
  mpfr_div_2ui(r, r, 1, MPFR_RNDN);
  mpfr_abs(r, r, MPFR_RNDN);
}

// s = (|mid| + rad)·2^(2−p), each step rounded to nearest at p bits (s and
// the scratch u have p bits): the amount add_rounding_error adds to a
// radius. The factor is formed as a number and multiplied in, so a shift
// beyond MPFR's exponent range rounds as that product does.
inline void rounding_error_amount(mpfr_ptr s, mpfr_ptr u, mpfr_srcptr mid, mpfr_srcptr rad, std::uint32_t p) {
  mpfr_abs(s, mid, MPFR_RNDN);
  mpfr_add(s, s, rad, MPFR_RNDN);
  mpfr_set_ui(u, 1, MPFR_RNDN);
  mpfr_div_2ui(u, u, widen_shift(p), MPFR_RNDN);
  mpfr_mul(s, s, u, MPFR_RNDN);
}

// {(a + b)/2, |b − a|/2} computed at p bits, NaNs normalized, not yet
// widened for the rounding of those two operations (construct.cpp).
ArbBall endpoint_ball(mpfr_srcptr a, mpfr_srcptr b, std::uint32_t p);

// Watches MPFR's underflow flag over one ball operation. A value below
// 2^(emin−1) in magnitude rounds to 0 or ±2^(emin−1): an absolute error that
// the relative widening of add_mid_rounding does not cover, so exp(−10^40)
// would come out as the exact ball 0. `cover` adds 2^(emin+1), more than the
// sum of the few such errors one operation makes, to the radius of a finite
// result when anything underflowed since the watch began. The flag the caller
// had is set again when the watch ends.
class UnderflowWatch {
 public:
  UnderflowWatch() : was_set_(mpfr_underflow_p() != 0) {
    if (was_set_) mpfr_clear_underflow();
  }
  ~UnderflowWatch() {
    if (was_set_) mpfr_set_underflow();
  }
  UnderflowWatch(const UnderflowWatch&) = delete;
  UnderflowWatch& operator=(const UnderflowWatch&) = delete;
  void cover(ArbBall& x) const {
    if (mpfr_underflow_p() == 0 || !finite(x.mid) || !finite(x.rad)) return;
    Scratch t(2);
    mpfr_set_ui_2exp(t.get(), 1, mpfr_get_emin() + 1, MPFR_RNDU);
    mpfr_add(x.rad.inner_mut(), x.rad.inner(), t.get(), MPFR_RNDU);
  }

 private:
  bool was_set_;
};

}  // namespace veltrane::ball_detail
