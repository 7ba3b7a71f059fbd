// The sign-persistence search (see sign_analysis.hpp for the model).
//
// Each try evaluates S = Σ |cᵢ|·tⁱ + |w|·t^k on the ball of t (t widened by
// its own rounding at p bits) with ball arithmetic, each coefficient by its
// upper magnitude, and compares the lower magnitude T of v with the upper
// magnitude of S widened by its rounding. With magnitudes S grows with t, so a
// success at t holds on all of (0, t] whatever the signs of the coefficients.
// The step halves after each failed try; 240 tries take it down to h·2^−239.

#include "ball/sign_analysis.hpp"

#include "ball/internal.hpp"

namespace veltrane {

using namespace ball_detail;

namespace {
constexpr int kMaxTries = 240;
}  // namespace

std::optional<SignStep> ball_sign_analysis(const SignExpansion& e, std::uint32_t p) {
  ball_guard_prec(p, 0);  // rejects p = 0
  ArbBall r = e.value.add_rounding_error();
  BigFloat L = r.lo(), H = r.hi();
  BigFloat T(p);
  std::uint8_t sign;
  if (sgn_pos(L)) {
    sign = 1;
    mpfr_set(T.inner_mut(), L.inner(), MPFR_RNDZ);
  } else if (sgn_neg(H)) {
    sign = 0;
    mpfr_neg(T.inner_mut(), H.inner(), MPFR_RNDZ);
  } else {
    return std::nullopt;
  }
  std::int64_t k;
  if (__builtin_sub_overflow(e.tail_to, e.tail_from, &k) || k < 0) return std::nullopt;

  // Each coefficient enters by its upper magnitude, so S(t) is increasing in
  // t and its value at t bounds |c₁s + … + w·s^k| for every s in (0, t].
  std::vector<ArbBall> magnitudes;
  magnitudes.reserve(e.coefficients.size() + 1);
  for (const ArbBall& c : e.coefficients) magnitudes.emplace_back(c.mag_upper(), BigFloat(c.prec), c.prec);
  ArbBall tail(e.tail.mag_upper(), BigFloat(e.tail.prec), e.tail.prec);

  BigFloat t = e.step;
  for (int attempt = 0; attempt < kMaxTries; ++attempt) {
    if (!sgn_pos(t)) return std::nullopt;
    ArbBall b = ArbBall::from_float_at_prec(t.inner(), p);
    ArbBall S = ArbBall::exact_int(0, p);
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
      S = ArbBall::add(S, ArbBall::mul(magnitudes[i], ArbBall::powi(b, static_cast<std::int64_t>(i + 1))));
    }
    S = ArbBall::add(S, ArbBall::mul(tail, ArbBall::powi(b, k)));
    // The upper magnitude of S, widened by its own rounding.
    ArbBall widened = S.add_rounding_error();
    BigFloat lo = widened.lo(), hi = widened.hi();
    BigFloat U(p);
    mpfr_abs(lo.inner_mut(), lo.inner(), MPFR_RNDU);
    mpfr_max(U.inner_mut(), lo.inner(), hi.inner(), MPFR_RNDU);
    if (lt(U, T)) {
      // Rounded down: every step below the one tried is proven as well.
      return SignStep{at_dir(p, t.inner(), MPFR_RNDD), sign};
    }
    BigFloat half(p);
    mpfr_div_2ui(half.inner_mut(), t.inner(), 1, MPFR_RNDN);
    t = std::move(half);
  }
  return std::nullopt;
}

}  // namespace veltrane
