// Trigamma ψ₁ on MPFR numbers.
//
// For x > 0 the recurrence ψ₁(y) = 1/y² + ψ₁(y + 1) moves the argument up to
// a threshold T = max(2^((p + 66)/33), 20), where the asymptotic series
//   ψ₁(y) ~ 1/y + 1/(2y²) + Σ_{k≥1} B_{2k}/y^{2k+1}
// with fifteen Bernoulli terms reaches beyond the working precision w = p + 32
// (the series is summed until its terms stop decreasing). For x ≤ 0 the
// reflection ψ₁(x) = π²/sin²(πx) − ψ₁(1 − x) applies, the inner call running
// 32 bits higher again. The recurrence is capped at 1,000,000 steps: an
// argument that needs more (a tiny x at a high precision) gives nothing.

#include <algorithm>
#include <cmath>

#include "ball/ball.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {

namespace {

// B₂, B₄, …, B₃₀ as exact fractions.
struct Fraction {
  long num;
  long den;
};
constexpr Fraction kBernoulli[15] = {
    {1, 6},
    {-1, 30},
    {1, 42},
    {-1, 30},
    {5, 66},
    {-691, 2730},
    {7, 6},
    {-3617, 510},
    {43867, 798},
    {-174611, 330},
    {854513, 138},
    {-236364091, 2730},
    {8553103, 6},
    {-23749461029, 870},
    {8615841276005, 14322},
};

constexpr long kMaxRecurrenceSteps = 1000000;

}  // namespace

std::optional<BigFloat> trigamma_mpfr(mpfr_srcptr x) {
  if (!mpfr_number_p(x)) return std::nullopt;
  auto p = static_cast<std::uint32_t>(mpfr_get_prec(x));
  std::uint32_t w = ball_guard_prec(p, 32);

  if (mpfr_sgn(x) > 0) {
    double threshold = std::max(std::exp2((static_cast<double>(p) + 66.0) / 33.0), 20.0);
    BigFloat y = BigFloat::from_mpfr(w, x);
    BigFloat acc(w), t(w);
    long steps = 0;
    while (mpfr_get_d(y.inner(), MPFR_RNDN) < threshold) {
      if (steps == kMaxRecurrenceSteps) return std::nullopt;
      mpfr_ui_div(t.inner_mut(), 1, y.inner(), MPFR_RNDN);
      mpfr_sqr(t.inner_mut(), t.inner(), MPFR_RNDN);
      mpfr_add(acc.inner_mut(), acc.inner(), t.inner(), MPFR_RNDN);
      mpfr_add_ui(y.inner_mut(), y.inner(), 1, MPFR_RNDN);
      ++steps;
    }
    BigFloat r(w), r2(w), u(w), v(w), term(w), prev(w), mag(w);
    mpfr_ui_div(r.inner_mut(), 1, y.inner(), MPFR_RNDN);
    mpfr_sqr(r2.inner_mut(), r.inner(), MPFR_RNDN);
    mpfr_div_2ui(u.inner_mut(), r2.inner(), 1, MPFR_RNDN);
    mpfr_add(u.inner_mut(), u.inner(), r.inner(), MPFR_RNDN);
    mpfr_mul(v.inner_mut(), r2.inner(), r.inner(), MPFR_RNDN);
    mpfr_set_inf(prev.inner_mut(), 1);
    for (const Fraction& b : kBernoulli) {
      mpfr_mul_si(term.inner_mut(), v.inner(), b.num, MPFR_RNDN);
      mpfr_div_si(term.inner_mut(), term.inner(), b.den, MPFR_RNDN);
      mpfr_abs(mag.inner_mut(), term.inner(), MPFR_RNDN);
      if (mpfr_greaterequal_p(mag.inner(), prev.inner())) break;
      mpfr_add(u.inner_mut(), u.inner(), term.inner(), MPFR_RNDN);
      mpfr_set(prev.inner_mut(), mag.inner(), MPFR_RNDN);
      mpfr_mul(v.inner_mut(), v.inner(), r2.inner(), MPFR_RNDN);
    }
    BigFloat out(p);
    mpfr_add(out.inner_mut(), acc.inner(), u.inner(), MPFR_RNDN);
    return out;
  }

  // x ≤ 0: poles at the integers, the reflection formula elsewhere.
  if (mpfr_integer_p(x)) return std::nullopt;
  BigFloat pi(w), s(w);
  mpfr_const_pi(pi.inner_mut(), MPFR_RNDN);
  mpfr_mul(s.inner_mut(), pi.inner(), x, MPFR_RNDN);
  mpfr_sin(s.inner_mut(), s.inner(), MPFR_RNDN);
  if (mpfr_zero_p(s.inner())) return std::nullopt;
  BigFloat reflected(w);
  mpfr_ui_sub(reflected.inner_mut(), 1, x, MPFR_RNDN);
  std::optional<BigFloat> inner = trigamma_mpfr(reflected.inner());
  if (!inner) return std::nullopt;
  BigFloat q(w);
  mpfr_div(q.inner_mut(), pi.inner(), s.inner(), MPFR_RNDN);
  mpfr_sqr(q.inner_mut(), q.inner(), MPFR_RNDN);
  BigFloat out(p);
  mpfr_sub(out.inner_mut(), q.inner(), inner->inner(), MPFR_RNDN);
  return out;
}

}  // namespace veltrane
