/*
 * Compares double-precision special functions with reference values and pins down what they return
 * at poles, at infinities, on NaN and outside their domains. Tables of rows go through
 * check_table, which takes a function returning an optional; small adapters give the plain-double
 * functions that shape. An empty optional means there is no value to give, while infinities and
 * NaN also occur as results, so the tests keep these outcomes apart. Many rows sit on both sides
 * of a point where a kernel changes its method, where a mismatch between the two would show. The
 * quadrature test calls the adaptive integrators directly and has to supply their starting samples
 * itself.
 */
#include "numeric/kernels_f64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "ball/kernels_mp.hpp"  // trigamma_f64 and fresnel_f64
#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal to itself, so results that should be NaN are tested with std::isnan and not
// with EXPECT_EQ.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// The tolerance is relative to the expected value. Neighbouring doubles differ by more than 1e-16
// of their size, so a rel_tol of 1e-16 or 0 accepts nothing but the very same double.
struct KernelCase {
  double x;
  double expected;  // reference value (mpmath, 50 digits, rounded to f64)
  double rel_tol;
};

// The allowed error is |expected|·rel_tol, for example 24·1e-14 = 2.4e-13 for Γ(5). A failed
// ASSERT leaves this helper but not the calling test: the remaining rows of the table are skipped
// and the test goes on with its next statement.
void check_table(const char* name, std::optional<double> (*f)(double), std::initializer_list<KernelCase> cases) {
  for (const KernelCase& c : cases) {
    std::optional<double> v = f(c.x);
    ASSERT_TRUE(v.has_value()) << name << "(" << c.x << ")";
    EXPECT_NEAR(*v, c.expected, std::fabs(c.expected) * c.rel_tol) << name << "(" << c.x << ")";
  }
}

// These kernels return a plain double, so their addresses do not fit the function pointer
// check_table takes. The adapters wrap the result in an optional that is never empty.
std::optional<double> si_opt(double x) { return si_f64(x); }
std::optional<double> shi_opt(double x) { return shi_f64(x); }
std::optional<double> gamma_opt(double x) { return gamma_f64(x); }

TEST(KernelsF64, ExponentialIntegrals) {
  check_table("Ei", ei_f64,
              {{-30, -3.0215520106888125e-15, 1e-13},  // continued fraction
               {-1, -0.21938393439552027, 1e-14},      // continued fraction at the boundary
               {-0.5, -0.55977359477616081, 1e-14},    // alternating series
               {0.5, 0.45421990486317358, 1e-14},
               {10, 2492.2289762418778, 1e-14},
               {45, 794391603570445377.15, 1e-14},    // last point of the power series
               {50, 105856368971316909630.6, 1e-14},  // asymptotic series
               {100, 2.7155527448538798e41, 1e-14},
               // eˣ overflows from 709.8 on, Ei(x) only at 716.4
               {700.5, 2.3905495202385982e301, 1e-14},
               {710, 3.1509156882062012e305, 1e-14},
               {716, 1.2605029106040894e308, 1e-14}});
  check_table("Si", si_opt,
              {{0.5, 0.49310741804306669, 1e-14},
               {6, 1.4246875512805065, 1e-14},
               {7, 1.4545966142480936, 1e-14},
               {100, 1.5622254668890563, 1e-14},
               {-2, -1.6054129768026948, 1e-14}});
  // Ci oscillates around zero, and a relative tolerance tightens with the value: at 100, where Ci
  // is about -0.005, 1e-12 relative still means about 5e-15 absolute.
  check_table("Ci", ci_f64,
              {{0.5, -0.17778407880661290, 1e-14},
               {6, -0.068057243893247126, 1e-12},
               {7, 0.076695278482184518, 1e-13},
               {20, 0.044419820845353317, 1e-13},
               {100, -0.0051488251426104921, 1e-12}});
  // For large x both Shi and Chi approach Ei(x)/2, as the rows at 710 show: 1.575e305 is half of
  // Ei(710) = 3.151e305. Near 717 the half, 1.71e308, is still a double although Ei itself, about
  // 3.42e308, is past the largest one (1.80e308), so halving a computed Ei would give infinity
  // here.
  check_table("Shi", shi_opt,
              {{0.5, 0.50699674981966720, 1e-14},
               {6, 42.995061112445684, 1e-14},
               {7, 95.752429408616503, 1e-14},
               {20, 12807826.332028294, 1e-14},
               {-2, -2.5015674333549756, 1e-14},
               {710, 1.5754578441031006e305, 1e-14},
               {-717, -1.7108083299905491e308, 1e-14}});
  check_table("Chi", chi_f64,
              {{0.5, -0.052776844956493616, 1e-13},
               {2, 2.4526669226469145, 1e-14},
               {7, 95.752313926884893, 1e-14},
               {100, 1.3577763724269399e41, 1e-14},
               {710, 1.5754578441031006e305, 1e-14},
               {717, 1.7108083299905491e308, 1e-14}});

  // Comparing an optional with a double fails when the optional is empty, so these lines check
  // that a value is present as well. The pole at 0 counts as a value, -inf, while NaN input gives
  // an empty result.
  EXPECT_EQ(ei_f64(0.0), -inf);
  EXPECT_FALSE(ei_f64(nan_v).has_value());
  EXPECT_EQ(ei_f64(inf), inf);
  EXPECT_EQ(ei_f64(-inf), 0.0);
  EXPECT_FALSE(ci_f64(-1.0).has_value());
  EXPECT_FALSE(ci_f64(nan_v).has_value());
  EXPECT_EQ(ci_f64(0.0), -inf);
  EXPECT_EQ(ci_f64(inf), 0.0);
  EXPECT_EQ(si_f64(-inf), -1.5707963267948966);
  EXPECT_EQ(si_f64(inf), 1.5707963267948966);
  EXPECT_EQ(si_f64(0.0), 0.0);
  // Si and Shi have no optional to leave empty, so NaN passes through as NaN.
  EXPECT_TRUE(std::isnan(si_f64(nan_v)));
  EXPECT_TRUE(std::isnan(shi_f64(nan_v)));
  EXPECT_EQ(chi_f64(0.0), -inf);
  EXPECT_FALSE(chi_f64(-1.0).has_value());
  EXPECT_EQ(shi_f64(-2.0), -shi_f64(2.0));
  EXPECT_EQ(shi_f64(inf), inf);
  EXPECT_EQ(chi_f64(inf), inf);
}

TEST(KernelsF64, AtanhIsOddAndKeepsItsDigitsNearMinusOne) {
  // The first row is -(1 - 2^-53), whose atanh is -27·ln 2 = -18.715. In the formula quoted there,
  // 1 - x rounds to 2, the argument of log1p becomes x itself, and half of ln(2^-53) is -18.368:
  // one rounding costs the second digit.
  const std::pair<double, double> cases[] = {
      {-0.9999999999999999, -18.714973875118523},  // log1p(2x/(1 − x)) gave −18.368
      {0.9999999999999999, 18.714973875118523},
      {-0.999999, -7.2543286192476694},
      {-0.5, -0.54930614433405485},
  };
  for (const auto& [x, want] : cases) EXPECT_NEAR(atanh_f64(x), want, std::fabs(want) * 1e-15) << x;
  EXPECT_EQ(atanh_f64(-1.0), -inf);
  EXPECT_EQ(atanh_f64(1.0), inf);
  // -0.0 == 0.0 holds, so an equality check could not see a lost sign; signbit can.
  EXPECT_TRUE(std::signbit(atanh_f64(-0.0)));
  EXPECT_TRUE(std::isnan(atanh_f64(-1.5)));
  EXPECT_TRUE(std::isnan(atanh_f64(nan_v)));
}

TEST(KernelsF64, CisiContinuedFractionMeetsTheSeries) {
  // Just above 6 the continued fraction agrees with the series just below.
  auto [si_hi, ci_hi] = cisi_continued_fraction(6.000001);
  // The two arguments lie 2e-6 apart, so the values differ even when both methods are exact. The
  // slopes at 6 are sin(6)/6 ≈ -0.047 and cos(6)/6 ≈ 0.16, which makes a change of at most about
  // 3.2e-7, inside the 1e-6 allowed.
  EXPECT_NEAR(si_hi, si_f64(5.999999), 1e-6);
  EXPECT_NEAR(ci_hi, *ci_f64(5.999999), 1e-6);
}

TEST(KernelsF64, LambertW) {
  // -1/e is the left end of the real domain, and inputs slightly below it are taken as the end
  // point itself. The second input lies about 4.7e-16 below and gives -1; the third lies about
  // 1.07e-15 below and is refused.
  EXPECT_EQ(lambert_w0_f64(-0.36787944117144233), -1.0);
  EXPECT_EQ(lambert_w0_f64(-0.3678794411714428), -1.0);  // within 1e-15 of −1/e
  EXPECT_FALSE(lambert_w0_f64(-0.3678794411714434).has_value());
  EXPECT_FALSE(lambert_w0_f64(-0.37).has_value());
  EXPECT_FALSE(lambert_w0_f64(nan_v).has_value());
  EXPECT_EQ(lambert_w0_f64(0.0), 0.0);
  EXPECT_NEAR(*lambert_w0_f64(M_E), 1.0, 1e-15);
  check_table("W", lambert_w0_f64,
              {{1, 0.56714329040978387, 1e-15},
               {-0.3, -0.48940222718021493, 1e-14},
               {10, 1.7455280027406994, 1e-15},
               {1e10, 20.028685413304951, 1e-15},
               // where e^{2w} overflows the Halley step
               {1e151, 341.85595956461934, 1e-15},
               {1e300, 684.24720862976085, 1e-15},
               {1.7e308, 703.17123645148867, 1e-15}});
  // Near 0 W(x) = x − x² + …: the series, a few units in the last place on
  // both sides of its bound 2^-7; and the relative residual near −1/e.
  check_table("W near 0", lambert_w0_f64,
              {{1e-300, 1e-300, 4e-16},
               {1e-20, 1e-20, 4e-16},
               {1e-12, 9.99999999999e-13, 4e-16},
               {1e-08, 9.999999900000002e-09, 4e-16},
               {-1e-08, -1.0000000100000002e-08, 4e-16},
               {1e-05, 9.999900001499974e-06, 4e-16},
               {-0.001, -0.001001001502671886, 4e-16},
               {0.0078, 0.007739862105300212, 4e-16},
               {-0.0078, -0.007861561851529149, 4e-16},
               {0.0079, 0.007838319329493797, 4e-16},
               {0.05, 0.04767230860012938, 4e-16},
               {-0.3678794411, -0.999980292242033, 2e-11}});
}

TEST(KernelsF64, TrigammaAndFresnelThroughTheMultiplePrecisionKernels) {
  check_table("trigamma", trigamma_f64,
              {{1, 1.6449340668482264, 1e-16},
               {0.5, 4.9348022005446793, 1e-16},
               {-0.5, 8.9348022005446793, 1e-15},
               {1e-3, 1000001.6425331958, 1e-16},
               {-2.5, 9.5392466449891238, 1e-15},
               {1e6, 1.0000005000001667e-6, 1e-16}});
  // Poles and non-finite arguments give an empty result here, unlike gamma_f64, which answers inf
  // at its poles.
  for (double x : {0.0, -1.0, -2.0, inf, nan_v}) EXPECT_FALSE(trigamma_f64(x).has_value()) << x;

  struct F {
    double x, s, c;
  };
  // The tolerance below is absolute. Doubles in [0.5, 1) are 1.1e-16 apart, so such values must
  // match exactly, while those in [0.25, 0.5) may be one step off. The row at -1 checks that both
  // functions are odd.
  for (F f : {F{0.5, 0.064732432859999278, 0.49234422587144639}, F{3, 0.49631299896737504, 0.60572078929768563},
              F{5.9, 0.51633069150415343, 0.44859195316983000}, F{6, 0.44696076123693028, 0.49953146785550112},
              F{20, 0.48408453592595389, 0.49998733497234439}, F{-1, -0.43825914739035477, -0.77989340037682283}}) {
    auto r = fresnel_f64(f.x);
    ASSERT_TRUE(r.has_value()) << f.x;
    EXPECT_NEAR(r->first, f.s, 1e-16) << f.x;
    EXPECT_NEAR(r->second, f.c, 1e-16) << f.x;
  }
  EXPECT_FALSE(fresnel_f64(inf).has_value());
  EXPECT_FALSE(fresnel_f64(nan_v).has_value());
}

TEST(KernelsF64, Dilogarithm) {
  // The rows 0.3 and 0.7 are linked by the reflection Li₂(x) + Li₂(1 - x) = π²/6 - ln x·ln(1 - x):
  // both sides are about 1.21551. At 1 the tolerance is 0, so the result must be the double
  // nearest π²/6.
  check_table("dilog", dilog_f64,
              {{-5, -2.7492791260608083, 1e-15},   // inversion
               {-1, -0.82246703342411322, 1e-15},  // core series directly
               {0.3, 0.32612951007547606, 1e-15},
               {0.7, 0.88937762428603866, 1e-15},  // reflection
               {1, 1.6449340668482264, 0}});
  EXPECT_EQ(dilog_f64(0.0), 0.0);
  EXPECT_FALSE(dilog_f64(1.5).has_value());
  EXPECT_FALSE(dilog_f64(-inf).has_value());
  EXPECT_FALSE(dilog_f64(nan_v).has_value());
}

TEST(KernelsF64, Gamma) {
  // Expected values near the poles belong to the double actually stored, not to the decimal
  // written. The double for -0.999999999999 lies 9.99978e-13 from the pole, so Γ is about
  // -1.000022e12 and not -1e12.
  check_table("gamma", gamma_opt,
              {{5, 24.0, 1e-14},
               {0.5, 1.7724538509055160, 1e-14},
               {-0.5, -3.5449077018110321, 1e-14},
               {10.3, 716430.68906237641, 1e-13},
               {-3.5, 0.27008820585226911, 1e-13},
               {170.5, 5.5620924145599996e305, 1e-12},
               // Next to the poles: sin(πx) of the exact distance to the pole.
               {-0.999999999999, -1000022122209.9256, 1e-12},
               {-1.999999999999, 499955553660.59638, 1e-12},
               {-4.999999999999, -8332592561.0164675, 1e-12},
               {-20.00000001, -4.1103171590698605e-11, 1e-12},
               {-49.999999999999, 3.2818279626818072e-53, 1e-12},
               {-169.999999999999, 1.3851594386455771e-295, 1e-11},
               {-100.5, -3.3536908198076786e-159, 1e-12},
               {-1e-10, -10000000000.577215, 1e-14}});
  for (double x : {0.0, -1.0, -2.0}) EXPECT_EQ(gamma_f64(x), inf) << x;
  // At a positive integer n, (n − 1)! rounded once: exact while it fits in
  // 53 bits (Γ(12), Γ(23) = 22!), the nearest double beyond (Γ(171) = 170!),
  // the double range passed at 172.
  EXPECT_EQ(gamma_f64(1), 1.0);
  EXPECT_EQ(gamma_f64(2), 1.0);
  EXPECT_EQ(gamma_f64(12), 39916800.0);
  // 22! exceeds 2^53 but contains the factor 2^19, and the remaining 2.14e15 fits in the 53 bits,
  // so this comparison is exact.
  EXPECT_EQ(gamma_f64(23), 1124000727777607680000.0);
  // The product is built in exact integers and converted once at the end. A running product of
  // doubles would round at many steps and could miss the nearest double.
  BigInt f170 = 1;
  for (int n = 2; n <= 170; ++n) f170 *= n;
  EXPECT_EQ(gamma_f64(171), integer_to_f64(f170));
  EXPECT_EQ(gamma_f64(172), inf);
  EXPECT_EQ(gamma_f64(inf), inf);
  EXPECT_TRUE(std::isnan(gamma_f64(nan_v)));
  EXPECT_TRUE(std::isnan(gamma_f64(-inf)));
}

TEST(KernelsF64, EllipticQuadrature) {
  // Builds the four starting values the integrators expect: f at the left end, at the right end,
  // at the midpoint, and the Simpson estimate over [0, phi]. The right end comes before the
  // midpoint, and the calls below pass the array in that order. For the constant integrand 1 and
  // phi = 1.2 it gives 1, 1, 1 and 1.2/6·6 = 1.2.
  auto start = [](auto f, double phi) {
    double f0 = f(0.0), fphi = f(phi), fm = f(phi / 2);
    return std::array<double, 4>{f0, fphi, fm, phi / 6 * (f0 + 4 * fm + fphi)};
  };
  // F(φ | 0) = φ and E(φ | 0) = φ; E(π/2 | 0.5) = 1.3506438810476755.
  double phi = 1.2;
  auto e0 = start([](double t) { return elliptic_e_integrand(0.0, t); }, phi);
  EXPECT_NEAR(*adaptive_simpson_e(0.0, 50, 0, phi, e0[0], e0[1], e0[2], e0[3], 1e-11), phi, 1e-14);
  auto e5 = start([](double t) { return elliptic_e_integrand(0.5, t); }, M_PI_2);
  EXPECT_NEAR(*adaptive_simpson_e(0.5, 50, 0, M_PI_2, e5[0], e5[1], e5[2], e5[3], 1e-11), 1.3506438810476755, 1e-10);
  // F(π/2 | 0.5) = K(0.5) = 1.8540746773013719.
  auto f5 = start([](double t) { return elliptic_f_integrand(0.5, t); }, M_PI_2);
  // 0.5 is the parameter m that multiplies sin²θ, not the modulus k; with k = 0.5 the integral
  // would be about 1.6858.
  EXPECT_NEAR(*adaptive_simpson_f(0.5, 50, 0, M_PI_2, f5[0], f5[1], f5[2], f5[3], 1e-11), 1.8540746773013719, 1e-10);
  // Π(0.2; 0.3 | 0.4) = 0.30360236906007766.
  auto p = start([](double t) { return elliptic_pi_integrand(0.2, 0.4, t); }, 0.3);
  auto pv = adaptive_simpson_pi(0.2, 0.4, 50, 0, 0.3, p[0], p[1], p[2], p[3], 1e-11);
  ASSERT_TRUE(pv.has_value());
  EXPECT_NEAR(*pv, 0.30360236906007766, 1e-10);
  // n·sin²θ = 1 at a sample point: on [0, 2π] the left sample is π/2.
  EXPECT_TRUE(std::isnan(elliptic_pi_integrand(1.0, 0.0, M_PI_2)));
  // The four starting values are made up as 1.0, so the pole is not visible in the arguments. It
  // is met at a sample taken during the run, and the whole integral then has no value.
  EXPECT_FALSE(adaptive_simpson_pi(1.0, 0.0, 50, 0, 2 * M_PI, 1.0, 1.0, 1.0, 1.0, 1e-11).has_value());
  // Sharp peaks of the Π integrand over a long interval: rounding keeps the
  // halving tolerance out of reach, and the step budget ends the run (before
  // it, some 2^50 steps) with no value; a long smooth interval still converges.
  auto peaks = start([](double t) { return elliptic_pi_integrand(0.99, 0.99, t); }, 100.0);
  EXPECT_FALSE(
      adaptive_simpson_pi(0.99, 0.99, 50, 0, 100.0, peaks[0], peaks[1], peaks[2], peaks[3], 1e-11).has_value());
  auto e_long = start([](double t) { return elliptic_e_integrand(0.5, t); }, 100.0);
  auto ev = adaptive_simpson_e(0.5, 50, 0, 100.0, e_long[0], e_long[1], e_long[2], e_long[3], 1e-11);
  ASSERT_TRUE(ev.has_value());
  EXPECT_NEAR(*ev, 85.922274973253097, 1e-8);
  // Depth 0 returns the corrected estimate at once.
  EXPECT_TRUE(adaptive_simpson_e(0.3, 0, 0, 1, 1, 1, 1, 1, 1e-11).has_value());
}

}  // namespace
}  // namespace veltrane
