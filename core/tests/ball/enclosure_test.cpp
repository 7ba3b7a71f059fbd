// The enclosure property: for random balls (biased towards zero, one, integers,
// tiny and huge magnitudes, exact balls, wide balls and midpoints that carry
// more bits than the working precision), every result ball must contain f(t)
// for points t of the input balls (midpoint, both ends, random interior
// points). The true value is bracketed by MPFR with directed rounding at about
// twice the working precision; functions MPFR lacks are checked against this
// engine's certified kernels run 64 bits higher, and W₀ through w·e^w.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ball/ball.hpp"
#include "ball/functions.hpp"
#include "ball/kernels_mp.hpp"

namespace veltrane {
namespace {

// At 2 bits rounding errors are nearly as large as the values, so a forgotten error term shows
// quickly. The tests index this array with pick(8), so its length and that number must change
// together.
constexpr std::uint32_t kPrecisions[] = {2, 8, 24, 53, 64, 113, 128, 200};

// Random source with a fixed seed, so a failure repeats on the next run. The standard fixes the
// engine's output but not that of the distributions, so another standard library may draw other
// balls from the same seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g_); }
  // Gives 0 to n − 1; n must be at least 1, or the distribution's range is invalid.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }
  bool coin() { return pick(2) == 1; }

 private:
  std::mt19937_64 g_;
};

// Mixes special values with magnitudes from 2^-60 up to nearly 2^50. Case 6 lands within 1e-6 of
// ±π/2, where the tangent has poles and the cosine has zeros. The default serves two of the ten
// draws, and a zero from case 3 may carry a minus sign.
double random_mid(Rng& r) {
  double s = r.coin() ? 1.0 : -1.0;
  switch (r.pick(10)) {
    case 0: return 0.0;
    case 1: return s;
    case 2: return s * 0.5;
    case 3: return s * r.pick(8);                                     // small integers
    case 4: return s * std::ldexp(1.0, -r.pick(60) - 1);              // tiny
    case 5: return s * std::ldexp(r.uniform(1, 2), r.pick(40) + 10);  // large
    case 6: return s * (1.5707963267948966 + r.uniform(-1e-6, 1e-6));
    case 7: return s * std::ldexp(r.uniform(1, 2), r.pick(40) - 20);
    default: return r.uniform(-10, 10);
  }
}

// Case 1 gives a radius far below the last bit of the midpoint at most of these precisions, for
// example 2^-99 beside 1, so it vanishes if an operation adds it to the midpoint with rounding to
// nearest. The + 1 keeps it nonzero when the midpoint is 0.
double random_rad(Rng& r, double mid) {
  switch (r.pick(7)) {
    case 0: return 0.0;
    case 1: return std::ldexp(std::fabs(mid) + 1, -100);
    case 2: return 1e-10;
    case 3: return 0.25;
    case 4: return 1.0;
    case 5: return std::ldexp(1.0, r.pick(20) - 10);
    default: return r.uniform(0, 3);
  }
}

// A ball of working precision p; its midpoint sometimes carries 37 more bits.
ArbBall random_ball(Rng& r, std::uint32_t p) {
  double m = random_mid(r);
  double rad = random_rad(r, m);
  std::uint32_t mp = r.pick(5) == 0 ? p + 37 : p;
  BigFloat mid = BigFloat::from_f64(mp, m);
  // Adds (|m| + 1)·2^-(p+5), which lies below the last of p bits but fits in p + 37. For p = 53
  // and m = 1 that is 2^-57 beside a last place of 2^-52. An operation that rounds such a midpoint
  // to p bits without adding the error to the radius then gives a ball that is too small.
  if (mp > p && r.coin()) {
    BigFloat bump(mp);
    mpfr_set_d(bump.inner_mut(), std::fabs(m) + 1, MPFR_RNDN);
    mpfr_div_2ui(bump.inner_mut(), bump.inner(), p + 5, MPFR_RNDN);
    mpfr_add(mid.inner_mut(), mid.inner(), bump.inner(), MPFR_RNDN);
  }
  BigFloat rb(p);
  mpfr_set_d(rb.inner_mut(), rad, MPFR_RNDU);
  return ArbBall(std::move(mid), std::move(rb), p);
}

// Points of the ball at `q` bits, each rounded towards the midpoint so that it
// stays inside [mid − rad, mid + rad].
std::vector<BigFloat> sample_points(const ArbBall& x, Rng& r, std::uint32_t q) {
  // The callers pass q = 4p + 256, more than the p + 37 bits a midpoint can have, so this copy is
  // exact.
  std::vector<BigFloat> pts;
  pts.push_back(BigFloat::from_mpfr(q, x.mid.inner()));
  // An exact ball has no other points, so the list may hold one entry instead of six.
  if (x.rad.is_zero()) return pts;
  // The lower end comes first, then the upper end, two points anywhere inside and one close to the
  // midpoint. The pairing of points in the arithmetic test depends on this order.
  for (double s : {-1.0, 1.0, r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-0.01, 0.01)}) {
    BigFloat off(q), t(q);
    // The product and the sum are both rounded in the direction opposite to the sign of s. With
    // rounding to nearest, s = 1 could land just past mid + rad, and a correct result ball would
    // then be blamed for missing a point that is not in the input.
    mpfr_mul_d(off.inner_mut(), x.rad.inner(), s, s > 0 ? MPFR_RNDD : MPFR_RNDU);
    mpfr_add(t.inner_mut(), x.mid.inner(), off.inner(), s > 0 ? MPFR_RNDD : MPFR_RNDU);
    pts.push_back(std::move(t));
  }
  return pts;
}

// [down, up] holds the true value; none when the function is undefined there.
struct Bracket {
  BigFloat down, up;
};
using TrueBracket = std::function<std::optional<Bracket>(const BigFloat& t, std::uint32_t q)>;

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// Evaluates f twice with opposite rounding, so that down ≤ f(t) ≤ up, with both ends equal when
// the value is exact at q bits.
TrueBracket mpfr_truth(MpfrFn f) {
  return [f](const BigFloat& t, std::uint32_t q) -> std::optional<Bracket> {
    BigFloat d(q), u(q);
    f(d.inner_mut(), t.inner(), MPFR_RNDD);
    f(u.inner_mut(), t.inner(), MPFR_RNDU);
    // Only NaN counts as undefined. An infinity stays a bracket: log at 0 gives −∞ in both
    // directions, which a finite ball cannot hold, so the result has to be non-finite.
    if (d.is_nan() || u.is_nan()) return std::nullopt;
    return Bracket{std::move(d), std::move(u)};
  };
}

// Turns a kernel that returns a ball into a source of truth by using the ball's ends as the
// bracket. A missing or non-finite ball says nothing about the value, so it yields no bracket and
// the caller skips the point.
TrueBracket ball_truth(std::function<std::optional<ArbBall>(const BigFloat&, std::uint32_t)> k) {
  return [k](const BigFloat& t, std::uint32_t q) -> std::optional<Bracket> {
    std::optional<ArbBall> b = k(t, q);
    if (!b || b->is_non_finite()) return std::nullopt;
    return Bracket{b->lo(), b->hi()};
  };
}

TrueBracket expint_truth(ExpintKind kind) {
  return ball_truth([kind](const BigFloat& t, std::uint32_t q) -> std::optional<ArbBall> {
    auto m = expint_series_mpfr(kind, t.inner(), q);
    if (!m) return std::nullopt;
    return ArbBall(m->mid, m->rad, q);
  });
}

int j0(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_j0(r, x, d); }
int j1(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_j1(r, x, d); }
int abs_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_abs(r, x, d); }
// MPFR's floor and ceil take no rounding mode, so the argument is dropped to fit MpfrFn. The
// sampled values stay below about 2^51 and q is at least 68 bits, so the integer is exact and both
// bracket ends agree.
int floor_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t) { return mpfr_floor(r, x); }
int ceil_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t) { return mpfr_ceil(r, x); }
int gamma_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_gamma(r, x, d); }
int digamma_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_digamma(r, x, d); }
int li2_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_li2(r, x, d); }
int eint_fn(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t d) { return mpfr_eint(r, x, d); }

// The result holds the true value: lo ≤ up and down ≤ hi.
bool holds(const ArbBall& res, const Bracket& b) {
  // A non-finite ball excludes no value, so it holds anything; the count of checked points
  // includes such results.
  if (res.is_non_finite()) return true;
  // Asks for overlap, not for the whole bracket inside the ball: the true value may lie anywhere
  // in [down, up], and a correct tight ball may end between the two. The comparisons are false for
  // NaN, so a NaN end fails the check.
  return mpfr_lessequal_p(res.lo().inner(), b.up.inner()) && mpfr_lessequal_p(b.down.inner(), res.hi().inner());
}

std::string describe(const ArbBall& b) {
  char buf[160];
  mpfr_snprintf(buf, sizeof buf, "{%.25Rg ± %.5Rg, p=%u}", b.mid.inner(), b.rad.inner(), b.prec);
  return buf;
}

struct Unary {
  const char* name;
  std::function<std::optional<ArbBall>(const ArbBall&)> op;
  TrueBracket truth;
  // Selects fewer working bits for the truth and turns off the check that points outside the
  // domain meet a non-finite ball.
  bool kernel_truth = false;  // truth from this engine's kernels, 64 bits higher
};

// Lets functions that return a plain ball share a table with those that can refuse their input.
std::optional<ArbBall> some(ArbBall b) { return b; }

TEST(BallEnclosure, UnaryFunctionsContainTheImageOfEveryPoint) {
  const Unary table[] = {
      {"exp", [](const ArbBall& x) { return some(ArbBall::exp(x)); }, mpfr_truth(mpfr_exp)},
      {"log", ArbBall::log, mpfr_truth(mpfr_log)},
      {"sqrt", ArbBall::sqrt, mpfr_truth(mpfr_sqrt)},
      {"sin", [](const ArbBall& x) { return some(ArbBall::sin(x)); }, mpfr_truth(mpfr_sin)},
      {"cos", [](const ArbBall& x) { return some(ArbBall::cos(x)); }, mpfr_truth(mpfr_cos)},
      {"sinh", ball_sinh, mpfr_truth(mpfr_sinh)},
      {"tanh", ball_tanh, mpfr_truth(mpfr_tanh)},
      {"asinh", ball_asinh, mpfr_truth(mpfr_asinh)},
      {"acosh", ball_acosh, mpfr_truth(mpfr_acosh)},
      {"atanh", ball_atanh, mpfr_truth(mpfr_atanh)},
      {"atan", ball_atan, mpfr_truth(mpfr_atan)},
      {"asin", ball_asin, mpfr_truth(mpfr_asin)},
      {"acos", ball_acos, mpfr_truth(mpfr_acos)},
      {"tan", ball_tan, mpfr_truth(mpfr_tan)},
      {"cosh", ball_cosh, mpfr_truth(mpfr_cosh)},
      {"digamma", ball_digamma, mpfr_truth(digamma_fn)},
      {"bessel_j0", [](const ArbBall& x) { return ball_bessel_j(x, 0); }, mpfr_truth(j0)},
      {"bessel_j1", [](const ArbBall& x) { return ball_bessel_j(x, 1); }, mpfr_truth(j1)},
      {"erf", ball_erf, mpfr_truth(mpfr_erf)},
      {"erfc", ball_erfc, mpfr_truth(mpfr_erfc)},
      {"abs", ball_abs, mpfr_truth(abs_fn)},
      {"floor", ball_floor, mpfr_truth(floor_fn)},
      {"ceil", ball_ceil, mpfr_truth(ceil_fn)},
      {"gamma", ball_gamma, mpfr_truth(gamma_fn)},
      {"dilog", ball_dilog, mpfr_truth(li2_fn)},
      {"Ei", ei_ball, mpfr_truth(eint_fn)},
      {"trigamma", ball_trigamma, ball_truth([](const BigFloat& t, std::uint32_t q) -> std::optional<ArbBall> {
         // The kernel takes no precision argument, so t is handed over as a number of q bits.
         std::optional<BigFloat> v = trigamma_mpfr(BigFloat::from_mpfr(q, t.inner()).inner());
         if (!v) return std::nullopt;
         // The kernel is accurate far beyond q − 16 bits; allow that much.
         return ArbBall::from_float_widened(v->inner(), q - 16);
       }),
       true},
      {"fresnels", [](const ArbBall& x) { return ball_fresnel(x, FresnelPart::S); },
       ball_truth([](const BigFloat& t, std::uint32_t q) -> std::optional<ArbBall> {
         auto k = fresnel_mpfr(t.inner(), q);
         if (!k) return std::nullopt;
         return k->first;
       }),
       true},
      {"fresnelc", [](const ArbBall& x) { return ball_fresnel(x, FresnelPart::C); },
       ball_truth([](const BigFloat& t, std::uint32_t q) -> std::optional<ArbBall> {
         auto k = fresnel_mpfr(t.inner(), q);
         if (!k) return std::nullopt;
         return k->second;
       }),
       true},
      {"Si", si_ball, expint_truth(ExpintKind::Si), true},
      {"Ci", ci_ball, expint_truth(ExpintKind::Ci), true},
      {"Shi", shi_ball, expint_truth(ExpintKind::Shi), true},
      {"Chi", chi_ball, expint_truth(ExpintKind::Chi), true},
      {"li", li_ball, ball_truth([](const BigFloat& t, std::uint32_t q) -> std::optional<ArbBall> {
         auto m = li_mpfr(t.inner(), q);
         if (!m) return std::nullopt;
         return ArbBall(m->mid, m->rad, q);
       }),
       true},
  };

  // Each row gets its own seed, so a change in how many numbers one function draws leaves the
  // others' balls alone. Inserting a row shifts the seeds of the rows after it.
  std::uint64_t seed = 0x5eed0000u;
  for (const Unary& f : table) {
    Rng rng(++seed);
    int checked = 0;
    for (int i = 0; i < 160; ++i) {
      std::uint32_t p = kPrecisions[rng.pick(8)];
      ArbBall x = random_ball(rng, p);
      std::optional<ArbBall> res = f.op(x);
      // A refusal is accepted without asking whether it was justified; the minimum count after the
      // loop catches a function that refuses nearly everything.
      if (!res) continue;
      // For p = 53 this gives 117 bits for the kernels and 170 for MPFR's own functions, in both
      // cases well past the result's precision, so the bracket is narrow beside the ball's
      // rounding error.
      std::uint32_t q = f.kernel_truth ? p + 64 : 2 * p + 64;
      for (const BigFloat& t : sample_points(x, rng, 4 * p + 256)) {
        std::optional<Bracket> truth = f.truth(t, q);
        if (!truth) {
          // A point outside the domain may only meet a ball that says so.
          if (!f.kernel_truth) {
            // Checked only against MPFR, where a missing bracket means NaN. A kernel may also
            // return nothing for other reasons, so its silence proves nothing about the domain.
            EXPECT_TRUE(res->is_non_finite()) << f.name << " of " << describe(x) << " at " << t.to_f64()
                                              << " is undefined, yet the ball is " << describe(*res);
          }
          continue;
        }
        ++checked;
        EXPECT_TRUE(holds(*res, *truth)) << f.name << " of " << describe(x) << " at " << t.to_f64() << ": true value "
                                         << truth->down.to_f64() << " outside " << describe(*res);
      }
    }
    // Up to 160 balls with at most six points each could count, so this floor leaves room for
    // functions with small domains.
    EXPECT_GT(checked, 40) << f.name << ": too few balls in the domain to test anything";
  }
}

TEST(BallEnclosure, ArithmeticContainsEveryPointwiseResult) {
  using Op = std::function<std::optional<ArbBall>(const ArbBall&, const ArbBall&)>;
  using Exact = std::function<void(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)>;
  struct Binary {
    const char* name;
    Op op;
    Exact exact;
  };
  const Binary table[] = {
      {"add", [](const ArbBall& x, const ArbBall& y) { return some(ArbBall::add(x, y)); },
       [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t d) { mpfr_add(r, a, b, d); }},
      {"sub", [](const ArbBall& x, const ArbBall& y) { return some(ArbBall::sub(x, y)); },
       [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t d) { mpfr_sub(r, a, b, d); }},
      {"mul", [](const ArbBall& x, const ArbBall& y) { return some(ArbBall::mul(x, y)); },
       [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t d) { mpfr_mul(r, a, b, d); }},
      {"div", ArbBall::div, [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t d) { mpfr_div(r, a, b, d); }},
      {"pow", ArbBall::pow, [](mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t d) { mpfr_pow(r, a, b, d); }},
  };
  std::uint64_t seed = 0xba110000u;
  for (const Binary& f : table) {
    Rng rng(++seed);
    int checked = 0;
    for (int i = 0; i < 300; ++i) {
      std::uint32_t p = kPrecisions[rng.pick(8)];
      // A quarter of the pairs draw y's precision separately, which exercises operands of unequal
      // precision.
      std::uint32_t py = rng.pick(4) == 0 ? kPrecisions[rng.pick(8)] : p;
      ArbBall x = random_ball(rng, p), y = random_ball(rng, py);
      // Half of the powers get an exact integer exponent from −3 to 3. With random real exponents
      // alone, most bases that hold negative numbers would be refused and go untested. The
      // std::string makes this a comparison of text, not of pointers.
      if (f.name == std::string("pow") && rng.coin()) y = ArbBall::exact_int(rng.pick(7) - 3, py);
      std::optional<ArbBall> res = f.op(x, y);
      if (!res) continue;
      std::uint32_t q = 2 * std::max(p, py) + 64;
      std::vector<BigFloat> xs = sample_points(x, rng, 4 * p + 256), ys = sample_points(y, rng, 4 * py + 256);
      // The index for y runs one ahead of that for x when both lists have six points: k = 0 pairs
      // x's midpoint with y's lower end, and k = 1 pairs x's lower end with y's upper end. The + 2
      // matters when one list has a single point: an exact x then still meets both ends of y and
      // one inner point.
      for (std::size_t k = 0; k < std::min(xs.size(), ys.size()) + 2; ++k) {
        const BigFloat& t = xs[k % xs.size()];
        const BigFloat& u = ys[(k * 7 + 1) % ys.size()];
        BigFloat d(q), up(q);
        f.exact(d.inner_mut(), t.inner(), u.inner(), MPFR_RNDD);
        f.exact(up.inner_mut(), t.inner(), u.inner(), MPFR_RNDU);
        // Undefined cases such as 0/0 or a negative base with a fractional exponent give NaN in
        // both directions, so testing one bound is enough. A nonzero number over 0 is infinite
        // instead and goes through holds.
        if (d.is_nan()) {
          EXPECT_TRUE(res->is_non_finite()) << f.name << " undefined at a point of " << describe(x) << ", "
                                            << describe(y) << " yet " << describe(*res);
          continue;
        }
        ++checked;
        EXPECT_TRUE(holds(*res, Bracket{d, up}))
            << f.name << "(" << describe(x) << ", " << describe(y) << ") at (" << t.to_f64() << ", " << u.to_f64()
            << "): true value " << d.to_f64() << " outside " << describe(*res);
      }
    }
    EXPECT_GT(checked, 200) << f.name;
  }
}

TEST(BallEnclosure, IntegerPowersAndHulls) {
  Rng rng(0x90e1);
  for (int i = 0; i < 400; ++i) {
    std::uint32_t p = kPrecisions[rng.pick(8)];
    ArbBall x = random_ball(rng, p), y = random_ball(rng, p);
    const std::int64_t exponents[] = {-3, -2, -1, 0, 1, 2, 3, 5, 10};
    std::int64_t n = exponents[rng.pick(9)];
    // powi returns a plain ball and cannot refuse, so a negative power of a ball that holds 0 must
    // come back non-finite: at t = 0 MPFR gives an infinity, which no finite ball holds. For n = 0
    // the value is 1, also at t = 0.
    ArbBall pw = ArbBall::powi(x, n);
    ArbBall hull = ArbBall::union_(x, y);
    std::uint32_t q = 2 * p + 64;
    for (const BigFloat& t : sample_points(x, rng, 4 * p + 256)) {
      BigFloat d(q), u(q);
      mpfr_pow_si(d.inner_mut(), t.inner(), static_cast<long>(n), MPFR_RNDD);
      mpfr_pow_si(u.inner_mut(), t.inner(), static_cast<long>(n), MPFR_RNDU);
      EXPECT_TRUE(holds(pw, Bracket{d, u}))
          << describe(x) << "^" << n << " at " << t.to_f64() << " outside " << describe(pw);
      // The sample is itself the value the hull must hold, so both bracket ends are t.
      EXPECT_TRUE(holds(hull, Bracket{t, t})) << "hull misses " << t.to_f64();
    }
    for (const BigFloat& u : sample_points(y, rng, 4 * p + 256)) EXPECT_TRUE(holds(hull, Bracket{u, u}));
  }
}

TEST(BallEnclosure, LambertWByItsDefiningEquation) {
  // W₀(t) ∈ [a, b] ⟺ a·e^a ≤ t ≤ b·e^b on [−1, ∞), checked with directed
  // rounding; an end below −1 holds trivially.
  Rng rng(0x1a3b);
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    std::uint32_t p = kPrecisions[rng.pick(8)];
    ArbBall x = random_ball(rng, p);
    std::optional<ArbBall> res = ball_lambert_w(x);
    if (!res) continue;
    BigFloat a = res->lo(), b = res->hi();
    std::uint32_t q = 2 * p + 64;
    BigFloat ea(q), eb(q), va(q), vb(q);
    // Upper bound of a·e^a, lower bound of b·e^b.
    mpfr_exp(ea.inner_mut(), a.inner(), mpfr_sgn(a.inner()) >= 0 ? MPFR_RNDU : MPFR_RNDD);
    // The exponential is rounded by the sign of a so that the product errs upwards. For a = −1, an
    // e^a slightly below 0.3679 makes the product slightly above −0.3679.
    mpfr_mul(va.inner_mut(), a.inner(), ea.inner(), MPFR_RNDU);
    mpfr_exp(eb.inner_mut(), b.inner(), mpfr_sgn(b.inner()) >= 0 ? MPFR_RNDD : MPFR_RNDU);
    // The mirror image: the product errs downwards. With both errors against the ball, passing
    // proves the enclosure, which is stricter than the overlap that holds accepts.
    mpfr_mul(vb.inner_mut(), b.inner(), eb.inner(), MPFR_RNDD);
    // Below −1 the function w·e^w decreases, so the comparison would mislead: a = −2 gives about
    // −0.27, above t = −0.36, although −2 is a valid lower end for W₀(t) ≈ −0.81.
    bool a_below = mpfr_cmp_si(a.inner(), -1) < 0;
    for (const BigFloat& t : sample_points(x, rng, 4 * p + 256)) {
      ++checked;
      EXPECT_TRUE(a_below || mpfr_lessequal_p(va.inner(), t.inner()))
          << "W of " << describe(x) << ": lower end too high at " << t.to_f64();
      EXPECT_TRUE(mpfr_lessequal_p(t.inner(), vb.inner()))
          << "W of " << describe(x) << ": upper end too low at " << t.to_f64();
    }
  }
  // Balls that reach below −1/e are refused and skipped, so this count of points makes sure that
  // enough remain.
  EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace veltrane
