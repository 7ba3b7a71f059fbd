// The Fresnel integrals S(x) = ∫₀ˣ sin(πt²/2) dt and C(x) = ∫₀ˣ cos(πt²/2) dt
// on MPFR numbers, as balls.
//
// Both are odd, so the work is done on a = |x| and the midpoints are negated
// for x < 0. Below a = 6 the power series in T = πa²/2,
//   C = a·Σ (−1)^f T^{2f}/((2f)!(4f + 1)),  S = a·Σ (−1)^f T^{2f+1}/((2f+1)!(4f + 3)),
// is summed at g = p + ⌈2.3·a²⌉ + 64 bits (its terms grow to about e^T before
// they fall, and the extra bits absorb that cancellation). Once its terms
// decrease the series alternates, so the first omitted term bounds the tail.
// From a = 6 on, the asymptotic expansion S = ½ − f cos t − g sin t,
// C = ½ + f sin t − g cos t (t = πa²/2) with the auxiliary series f and g is
// used; it is cut at its smallest term (or after 400 terms), and the first
// omitted term of each bounds its remainder.

#include <algorithm>
#include <cmath>

#include "ball/ball.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {

namespace {

constexpr int kMaxSeriesSteps = 400;
constexpr int kMaxAsymptoticIndex = 399;

using BallPair = std::pair<ArbBall, ArbBall>;

std::optional<BallPair> fresnel_series(const BigFloat& a, double X, std::uint32_t p) {
  double extra = std::max(std::ceil(X * (X * 2.3)), 0.0);
  std::uint32_t q = ball_guard_prec(p, static_cast<std::uint32_t>(extra));
  std::uint32_t g = ball_guard_prec(q, 64);
  BigFloat K(g);
  mpfr_set_ui(K.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_2ui(K.inner_mut(), K.inner(), static_cast<unsigned long>(q) + 56, MPFR_RNDN);

  BigFloat T(g), Q(g);
  mpfr_const_pi(T.inner_mut(), MPFR_RNDN);
  mpfr_mul(T.inner_mut(), T.inner(), a.inner(), MPFR_RNDN);
  mpfr_mul(T.inner_mut(), T.inner(), a.inner(), MPFR_RNDN);
  mpfr_div_2ui(T.inner_mut(), T.inner(), 1, MPFR_RNDN);
  mpfr_sqr(Q.inner_mut(), T.inner(), MPFR_RNDN);

  BigFloat P(g), A(g), sum_c(g), sum_s(g), M(g), L(g), t(g), u(g);
  mpfr_set_ui(P.inner_mut(), 1, MPFR_RNDN);
  mpfr_set(A.inner_mut(), T.inner(), MPFR_RNDN);
  mpfr_set_ui(M.inner_mut(), 1, MPFR_RNDN);
  long n = kMaxSeriesSteps;
  for (long f = 0; f < kMaxSeriesSteps; ++f) {
    mpfr_div_ui(t.inner_mut(), P.inner(), static_cast<unsigned long>(4 * f + 1), MPFR_RNDN);
    mpfr_div_ui(u.inner_mut(), A.inner(), static_cast<unsigned long>(4 * f + 3), MPFR_RNDN);
    if (f % 2 == 0) {
      mpfr_add(sum_c.inner_mut(), sum_c.inner(), t.inner(), MPFR_RNDN);
      mpfr_add(sum_s.inner_mut(), sum_s.inner(), u.inner(), MPFR_RNDN);
    } else {
      mpfr_sub(sum_c.inner_mut(), sum_c.inner(), t.inner(), MPFR_RNDN);
      mpfr_sub(sum_s.inner_mut(), sum_s.inner(), u.inner(), MPFR_RNDN);
    }
    mpfr_abs(t.inner_mut(), P.inner(), MPFR_RNDN);
    mpfr_abs(u.inner_mut(), A.inner(), MPFR_RNDN);
    mpfr_max(M.inner_mut(), M.inner(), t.inner(), MPFR_RNDN);
    mpfr_max(M.inner_mut(), M.inner(), u.inner(), MPFR_RNDN);
    auto d1 = static_cast<unsigned long>((2 * f + 1) * (2 * f + 2));
    auto d2 = static_cast<unsigned long>((2 * f + 2) * (2 * f + 3));
    mpfr_mul(P.inner_mut(), P.inner(), Q.inner(), MPFR_RNDN);
    mpfr_div_ui(P.inner_mut(), P.inner(), d1, MPFR_RNDN);
    mpfr_mul(A.inner_mut(), A.inner(), Q.inner(), MPFR_RNDN);
    mpfr_div_ui(A.inner_mut(), A.inner(), d2, MPFR_RNDN);
    mpfr_abs(t.inner_mut(), P.inner(), MPFR_RNDN);
    mpfr_abs(u.inner_mut(), A.inner(), MPFR_RNDN);
    mpfr_max(L.inner_mut(), t.inner(), u.inner(), MPFR_RNDN);
    if (mpfr_cmp_ui(Q.inner(), d1) < 0 && mpfr_less_p(L.inner(), K.inner())) {
      n = f + 1;
      break;
    }
  }
  if (!mpfr_number_p(L.inner())) return std::nullopt;

  // e = (L + 4n²·M·2^−g)·max(a, 1)
  BigFloat e(g), scale(g);
  mpfr_mul_ui(e.inner_mut(), M.inner(), static_cast<unsigned long>(4 * n * n), MPFR_RNDU);
  mpfr_div_2ui(e.inner_mut(), e.inner(), g, MPFR_RNDU);
  mpfr_add(e.inner_mut(), e.inner(), L.inner(), MPFR_RNDU);
  mpfr_set_ui(scale.inner_mut(), 1, MPFR_RNDN);
  mpfr_max(scale.inner_mut(), scale.inner(), a.inner(), MPFR_RNDU);
  mpfr_mul(e.inner_mut(), e.inner(), scale.inner(), MPFR_RNDU);

  BigFloat S(g), C(g);
  mpfr_mul(S.inner_mut(), a.inner(), sum_s.inner(), MPFR_RNDN);
  mpfr_mul(C.inner_mut(), a.inner(), sum_c.inner(), MPFR_RNDN);
  return BallPair(ArbBall::from_value_and_error(S.inner(), e.inner(), p),
                  ArbBall::from_value_and_error(C.inner(), e.inner(), p));
}

std::optional<BallPair> fresnel_asymptotic(const BigFloat& a, double X, std::uint32_t p) {
  double log_bits = X > 1 ? std::max(std::ceil(std::log2(X)), 0.0) : 0.0;
  std::uint32_t g = ball_guard_prec(ball_guard_prec(p, static_cast<std::uint32_t>(log_bits)), 96);

  BigFloat pi(g), t(g), sin_t(g), cos_t(g), pa2(g);
  mpfr_const_pi(pi.inner_mut(), MPFR_RNDN);
  mpfr_mul(pa2.inner_mut(), pi.inner(), a.inner(), MPFR_RNDN);
  mpfr_mul(pa2.inner_mut(), pa2.inner(), a.inner(), MPFR_RNDN);  // π·a²
  mpfr_div_2ui(t.inner_mut(), pa2.inner(), 1, MPFR_RNDN);
  mpfr_sin_cos(sin_t.inner_mut(), cos_t.inner_mut(), t.inner(), MPFR_RNDN);

  // V₀ = 1/a, V_{k+1} = V_k·(2k + 1)/(π·a²); even k into U, odd k into R,
  // with the signs + − of k ≡ 0, 2 (mod 4) and k ≡ 1, 3 (mod 4).
  BigFloat V(g), next(g), U(g), R(g);
  mpfr_ui_div(V.inner_mut(), 1, a.inner(), MPFR_RNDN);
  long k = 0;
  for (;; ++k) {
    BigFloat& series = (k % 2 == 0) ? U : R;
    if (k % 4 < 2) {
      mpfr_add(series.inner_mut(), series.inner(), V.inner(), MPFR_RNDN);
    } else {
      mpfr_sub(series.inner_mut(), series.inner(), V.inner(), MPFR_RNDN);
    }
    mpfr_mul_ui(next.inner_mut(), V.inner(), static_cast<unsigned long>(2 * k + 1), MPFR_RNDN);
    mpfr_div(next.inner_mut(), next.inner(), pa2.inner(), MPFR_RNDN);
    if (!mpfr_less_p(next.inner(), V.inner()) || k == kMaxAsymptoticIndex) break;
    mpfr_swap(V.inner_mut(), next.inner_mut());
  }
  // The first omitted terms: V_{k+1} (in `next`) for one series and
  // V_{k+2} = V_{k+1}·(2k + 3)/(π·a²) for the other.
  BigFloat after(g), bounds(g);
  mpfr_mul_ui(after.inner_mut(), next.inner(), static_cast<unsigned long>(2 * k + 3), MPFR_RNDU);
  mpfr_div(after.inner_mut(), after.inner(), pa2.inner(), MPFR_RNDU);
  mpfr_add(bounds.inner_mut(), next.inner(), after.inner(), MPFR_RNDU);
  mpfr_div(bounds.inner_mut(), bounds.inner(), pi.inner(), MPFR_RNDU);
  if (!mpfr_number_p(bounds.inner())) return std::nullopt;

  BigFloat f(g), g1(g), S(g), C(g), tmp(g);
  mpfr_div(f.inner_mut(), U.inner(), pi.inner(), MPFR_RNDN);
  mpfr_div(g1.inner_mut(), R.inner(), pi.inner(), MPFR_RNDN);
  // S = ½ − (f·cos t + g·sin t)
  mpfr_mul(S.inner_mut(), f.inner(), cos_t.inner(), MPFR_RNDN);
  mpfr_mul(tmp.inner_mut(), g1.inner(), sin_t.inner(), MPFR_RNDN);
  mpfr_add(S.inner_mut(), S.inner(), tmp.inner(), MPFR_RNDN);
  mpfr_d_sub(S.inner_mut(), 0.5, S.inner(), MPFR_RNDN);
  // C = ½ + f·sin t − g·cos t
  mpfr_mul(C.inner_mut(), f.inner(), sin_t.inner(), MPFR_RNDN);
  mpfr_mul(tmp.inner_mut(), g1.inner(), cos_t.inner(), MPFR_RNDN);
  mpfr_sub(C.inner_mut(), C.inner(), tmp.inner(), MPFR_RNDN);
  mpfr_add_d(C.inner_mut(), C.inner(), 0.5, MPFR_RNDN);

  // e = bounds + (|f| + |g|)·t·2^−g + 4(k + 1)²·2^−g
  BigFloat e(g);
  mpfr_abs(e.inner_mut(), f.inner(), MPFR_RNDU);
  mpfr_abs(tmp.inner_mut(), g1.inner(), MPFR_RNDU);
  mpfr_add(e.inner_mut(), e.inner(), tmp.inner(), MPFR_RNDU);
  mpfr_mul(e.inner_mut(), e.inner(), t.inner(), MPFR_RNDU);
  mpfr_set_ui(tmp.inner_mut(), static_cast<unsigned long>(4 * (k + 1) * (k + 1)), MPFR_RNDU);
  mpfr_add(e.inner_mut(), e.inner(), tmp.inner(), MPFR_RNDU);
  mpfr_div_2ui(e.inner_mut(), e.inner(), g, MPFR_RNDU);
  mpfr_add(e.inner_mut(), e.inner(), bounds.inner(), MPFR_RNDU);

  return BallPair(ArbBall::from_value_and_error(S.inner(), e.inner(), p),
                  ArbBall::from_value_and_error(C.inner(), e.inner(), p));
}

}  // namespace

std::optional<BallPair> fresnel_mpfr(mpfr_srcptr x, std::uint32_t p) {
  ball_guard_prec(p, 0);  // rejects p = 0
  if (!mpfr_number_p(x)) return std::nullopt;
  auto px = static_cast<std::uint32_t>(mpfr_get_prec(x));
  BigFloat a(px > p ? px : p);
  mpfr_abs(a.inner_mut(), x, MPFR_RNDN);
  double X = mpfr_get_d(a.inner(), MPFR_RNDN);
  std::optional<BallPair> r = X < 6 ? fresnel_series(a, X, p) : fresnel_asymptotic(a, X, p);
  if (r && mpfr_sgn(x) < 0) {
    mpfr_neg(r->first.mid.inner_mut(), r->first.mid.inner(), MPFR_RNDN);
    mpfr_neg(r->second.mid.inner_mut(), r->second.mid.inner(), MPFR_RNDN);
  }
  return r;
}

}  // namespace veltrane
