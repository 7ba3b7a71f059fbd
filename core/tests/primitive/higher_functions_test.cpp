// The registered special functions: display, exact simplification, the
// derivative formulas (checked numerically against central differences of
// the f64 values), the f64 values and their domain edges, and the ball values
// against 25-digit references (mpmath).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/display.hpp"
#include "primitive/registry.hpp"
#include "../support/eval_f64.hpp"
#include "../support/wrt.hpp"

namespace veltrane {
namespace {

using testing_support::close;
using testing_support::Env;
using testing_support::wrt;

constexpr double kHfNaN = std::numeric_limits<double>::quiet_NaN();

// Throws instead of returning null, so a misspelled name ends the test with an exception and not a
// null dereference. It reads the unprobed registry, which is enough here because the tests call
// the operations directly and don't look at capability flags. The reference points into that
// global registry.
const Primitive& hf_member(std::string_view name) {
  const Primitive* p = global_registry_unprobed().find(name);
  if (p == nullptr) throw std::runtime_error("not registered");
  return *p;
}

// Each test gets its own pool. The pool has to stay the first member: x, y and z are initialised
// in declaration order and intern their symbols in it.
class Special : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  // Interns an integer node. The tests compare ExprId values and not trees, so they rely on equal
  // structure giving an equal id within one pool.
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
};

TEST_F(Special, Display) {
  struct Row {
    const char* name;
    // How many of x, y, z are passed, counted from the left; it must not exceed three.
    std::size_t arity;
    const char* text;
  };
  // EllipticE has three rows because its text follows the argument count: one argument gives the
  // complete integral, two the incomplete one, and with three the z is dropped from the text.
  const Row rows[] = {
      {"erf", 1, "erf(x)"},
      {"erfc", 1, "erfc(x)"},
      {"EllipticK", 1, "EllipticK(x)"},
      {"EllipticE", 1, "EllipticE(x)"},
      {"EllipticE", 2, "EllipticE(x, y)"},
      {"EllipticE", 3, "EllipticE(x, y)"},
      {"EllipticF", 2, "EllipticF(x, y)"},
      {"EllipticPi", 3, "EllipticPi(x, y, z)"},
      {"gamma", 1, "\u0393(x)"},
      {"lambert_w", 1, "W(x)"},
      {"digamma", 1, "\u03C8(x)"},
      {"trigamma", 1, "\u03C8\u2081(x)"},
      {"bessel_j0", 1, "J\u2080(x)"},
      {"bessel_j1", 1, "J\u2081(x)"},
      {"Ei", 1, "Ei(x)"},
      {"li", 1, "li(x)"},
      {"Si", 1, "Si(x)"},
      {"Ci", 1, "Ci(x)"},
      {"Shi", 1, "Shi(x)"},
      {"Chi", 1, "Chi(x)"},
      {"fresnels", 1, "S(x)"},
      {"fresnelc", 1, "C(x)"},
      {"dilog", 1, "Li\u2082(x)"},
  };
  const std::vector<ExprId> args{x, y, z};
  for (const Row& r : rows) {
    EXPECT_EQ(hf_member(r.name).display(std::span(args).first(r.arity), pool), r.text) << r.name;
    EXPECT_FALSE(hf_member(r.name).lean_theorem()) << r.name;
  }
}

TEST_F(Special, Simplification) {
  // The f64 value of minus Euler's constant, which is digamma(1). The digamma rows expect this
  // 53-bit float as their last summand.
  const ExprId g = pool.float_(53, -0.5772156649015329);
  struct Row {
    const char* name;
    ExprId arg;
    // nullopt means that the primitive offers no simplification, which differs from returning the
    // expression unchanged.
    std::optional<ExprId> want;
  };
  // gamma(n) is (n-1)!, so 5 gives 24 and 21 gives 20! = 2432902008176640000, which still fits a
  // signed 64-bit integer; 21! would not, and 22 is expected to stay as it is. digamma(3) is 1 +
  // 1/2 plus the constant, with the harmonic part as a nested sum, and digamma(1) keeps an
  // explicit 0 in its place. lambert_w folds the integer 0 but not the float 0.0, and gives -1 for
  // the double nearest -1/e but nothing for -0.36.
  const Row rows[] = {
      {"gamma", i(1), i(1)},
      {"gamma", i(2), i(1)},
      {"gamma", i(5), i(24)},
      {"gamma", i(21), pool.integer_i64(2432902008176640000)},
      {"gamma", i(0), std::nullopt},
      {"gamma", i(22), std::nullopt},
      {"gamma", i(-3), std::nullopt},
      {"gamma", pool.rational_i32(1, 2), std::nullopt},
      {"digamma", i(1), pool.add({i(0), g})},
      {"digamma", i(3), pool.add({pool.add({i(1), pool.rational_i32(1, 2)}), g})},
      {"digamma", i(0), std::nullopt},
      {"digamma", i(-2), std::nullopt},
      {"digamma", i(21), std::nullopt},
      {"lambert_w", i(0), i(0)},
      {"lambert_w", pool.float_(53, -0.36787944117144233), i(-1)},
      {"lambert_w", pool.float_(53, -0.36), std::nullopt},
      {"lambert_w", pool.float_(53, 0.0), std::nullopt},
      {"dilog", i(0), i(0)},
      {"dilog", i(1), std::nullopt},
      {"erf", i(0), std::nullopt},
  };
  for (const Row& r : rows) {
    const std::vector<ExprId> args{r.arg};
    EXPECT_EQ(hf_member(r.name).simplify(args, pool), r.want) << r.name << "(" << display_plain(pool, r.arg) << ")";
  }
  // An empty argument list must be refused, not indexed.
  EXPECT_FALSE(hf_member("gamma").simplify({}, pool));
}

// d/dv f(args) at the point, by central difference of the f64 value.
double numeric_partial(std::string_view name, std::vector<double> point, std::size_t k) {
  // Works on a copy of the point, so the other coordinates stay fixed while coordinate k moves. A
  // missing value turns into NaN and carries through the difference instead of passing as a
  // number.
  auto f = [&](double t) {
    std::vector<double> p = point;
    p[k] = t;
    return hf_member(name).numeric_f64(p).value_or(kHfNaN);
  };
  return testing_support::central_difference(f, point[k], 1e-6);
}

TEST_F(Special, DerivativesMatchDifferences) {
  struct Row {
    const char* name;
    std::vector<double> point;
  };
  // The length of the point picks the form under test: EllipticE with {0.3} is the complete
  // integral, with {0.6, 0.4} the incomplete one. trigamma has no row because it has no derivative
  // rule. li is taken at 2, away from its singularity at 1.
  const Row rows[] = {
      {"erf", {0.7}},
      {"erfc", {0.7}},
      {"EllipticK", {0.3}},
      {"EllipticE", {0.3}},
      {"EllipticE", {0.6, 0.4}},
      {"EllipticF", {0.6, 0.4}},
      {"EllipticPi", {0.2, 0.6, 0.4}},
      {"gamma", {0.7}},
      {"lambert_w", {0.7}},
      {"digamma", {0.7}},
      {"bessel_j0", {0.7}},
      {"bessel_j1", {0.7}},
      {"Ei", {0.7}},
      {"li", {2.0}},
      {"Si", {0.7}},
      {"Ci", {0.7}},
      {"Shi", {0.7}},
      {"Chi", {0.7}},
      {"fresnels", {0.7}},
      {"fresnelc", {0.7}},
      {"dilog", {0.7}},
  };
  const std::vector<ExprId> vars{x, y, z};
  for (const Row& r : rows) {
    const std::vector<ExprId> args(vars.begin(), vars.begin() + static_cast<long>(r.point.size()));
    Env env;
    // Binds each symbol to its coordinate, so the symbolic derivatives are evaluated at the same
    // point as the numeric ones.
    for (std::size_t k = 0; k < args.size(); ++k) env[args[k]] = r.point[k];
    // With the seed 1 the reverse rule yields the plain partial derivatives, one per argument;
    // another seed would scale them.
    const std::optional<std::vector<ExprId>> rev = hf_member(r.name).diff_reverse(args, pool.one(), pool);
    ASSERT_TRUE(rev) << r.name;
    ASSERT_EQ(rev->size(), args.size()) << r.name;
    for (std::size_t k = 0; k < args.size(); ++k) {
      const double want = numeric_partial(r.name, r.point, k);
      // wrt makes args[k] the variable, with derivative 1, while the other arguments count as
      // constants. The forward result is then the k-th partial alone and can be held against the
      // same number as entry k of the reverse result.
      const std::optional<ExprId> fwd = hf_member(r.name).diff_forward(args, wrt(pool, args[k]), pool);
      ASSERT_TRUE(fwd) << r.name << " in argument " << k;
      EXPECT_TRUE(close(testing_support::eval_f64(pool, *fwd, env), want, 1e-5))
          << r.name << " forward, argument " << k << ": " << testing_support::eval_f64(pool, *fwd, env) << " vs "
          << want;
      EXPECT_TRUE(close(testing_support::eval_f64(pool, (*rev)[k], env), want, 1e-5))
          << r.name << " reverse, argument " << k;
    }
  }
}

// Too few arguments give no derivative. With too many the members differ: gamma refuses a second
// argument, while erf and Ei ignore it.
TEST_F(Special, DerivativeArgumentCounts) {
  const std::vector<ExprId> one{x}, two{x, y};
  EXPECT_FALSE(hf_member("EllipticF").diff_forward(one, wrt(pool, x), pool));
  EXPECT_FALSE(hf_member("EllipticPi").diff_forward(two, wrt(pool, x), pool));
  EXPECT_FALSE(hf_member("gamma").diff_forward(two, wrt(pool, x), pool));
  EXPECT_FALSE(hf_member("gamma").diff_reverse(two, x, pool));
  // Here the argument count is right; trigamma simply has no rule in either direction.
  EXPECT_FALSE(hf_member("trigamma").diff_forward(one, wrt(pool, x), pool));
  EXPECT_FALSE(hf_member("trigamma").diff_reverse(one, pool.one(), pool));
  EXPECT_FALSE(hf_member("EllipticE").diff_forward({}, wrt(pool, x), pool));
  EXPECT_FALSE(hf_member("erf").diff_forward({}, wrt(pool, x), pool));
  // The first argument only: a second is ignored.
  EXPECT_EQ(hf_member("erf").diff_forward(two, wrt(pool, x), pool),
            hf_member("erf").diff_forward(one, wrt(pool, x), pool));
  EXPECT_EQ(hf_member("Ei").diff_forward(two, wrt(pool, x), pool),
            hf_member("Ei").diff_forward(one, wrt(pool, x), pool));

  // E(φ, m) in φ with m another symbol, as built: Δ·1 + (…)·0.
  const ExprId delta = pool.func(
      "sqrt", {pool.add({pool.one(), pool.mul({i(-1), pool.mul({y, pool.pow(pool.func("sin", {x}), i(2))})})})});
  // The partial in the parameter m = y, which is (E - F) / (2m), with the division written as a
  // power of -1.
  const ExprId dm =
      pool.mul({pool.add({pool.func("EllipticE", {x, y}), pool.mul({i(-1), pool.func("EllipticF", {x, y})})}),
                pool.pow(pool.mul({i(2), y}), i(-1))});
  // The factors 1 and 0 are spelled out and not reduced by hand, because ids are compared and not
  // values: a rule that ordered its operands differently would fail here though it was
  // mathematically equal.
  EXPECT_EQ(hf_member("EllipticE").diff_forward(two, wrt(pool, x), pool),
            pool.add({pool.mul({delta, i(1)}), pool.mul({dm, i(0)})}));
}

TEST_F(Special, F64DomainEdges) {
  struct Row {
    const char* name;
    std::vector<double> point;
    std::optional<double> want;  // NaN: some value
  };
  const double pi_2 = std::numbers::pi / 2;
  const double inf = std::numeric_limits<double>::infinity();
  // The incomplete integrals need m·sin²φ to stay at or below 1: for EllipticF(1, 2) it is 2 ·
  // 0.708 = 1.416, so there is no value. At a singularity the members differ: EllipticK(1) gives
  // no value, but li(1) gives minus infinity. digamma has no value at its poles 0 and -1 but has
  // one between them, at -0.5. A wrong argument count also gives no value.
  const Row rows[] = {
      {"EllipticK", {1.0}, std::nullopt},
      {"EllipticK", {0.0}, pi_2},
      {"EllipticE", {1.0}, 1.0},
      {"EllipticE", {0.0}, pi_2},
      {"EllipticE", {1.5}, std::nullopt},
      {"EllipticF", {1.0, 2.0}, std::nullopt},
      {"EllipticF", {0.0, 0.5}, 0.0},
      {"EllipticF", {0.5, 0.3}, kHfNaN},
      {"EllipticPi", {1.0, 2.0, 3.0}, std::nullopt},
      {"EllipticPi", {0.2, 0.3, 0.4}, kHfNaN},
      {"EllipticE", {3.0, -2.0}, kHfNaN},
      {"EllipticF", {0.5}, std::nullopt},
      {"digamma", {0.0}, std::nullopt},
      {"digamma", {-1.0}, std::nullopt},
      {"digamma", {kHfNaN}, std::nullopt},
      {"digamma", {-0.5}, kHfNaN},
      {"li", {-1.0}, std::nullopt},
      {"li", {0.0}, 0.0},
      {"li", {1.0}, -inf},
      {"gamma", {0.7, 1.0}, std::nullopt},
  };
  for (const Row& r : rows) {
    const std::optional<double> got = hf_member(r.name).numeric_f64(r.point);
    // Stops the test on a mismatch, so that the lines below may dereference r.want whenever got
    // holds a value.
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.name << " at " << r.point[0];
    if (got && !std::isnan(*r.want)) {
      // Exact equality, with no tolerance: the edge values such as π/2 must match to the last bit,
      // and this also works for minus infinity.
      EXPECT_EQ(*got, *r.want) << r.name;
    }
  }
}

// The value is kept as text because a double holds only about 17 significant digits. F64Values
// parses it to a double, the ball test to 256 bits.
struct Reference {
  const char* name;
  std::vector<double> point;
  const char* value;  // 25 digits
};

// mpmath at the f64 points (elliptic integrals in the parameter convention).
const std::vector<Reference>& references() {
  // The point is the double nearest to 0.7, which is off by about 4e-17. References computed at
  // the exact decimal 0.7 would miss by far more than the 1e-24 the ball test allows.
  static const std::vector<Reference> rows{
      {"erf", {0.7}, "0.6778011938374184422768582"},
      {"erfc", {0.7}, "0.3221988061625815577231418"},
      {"EllipticK", {0.3}, "1.713889448178791055545704"},
      {"EllipticE", {0.3}, "1.445363064412665266980354"},
      {"EllipticE", {0.6, 0.4}, "0.5863270878367579313586632"},
      {"EllipticF", {0.6, 0.4}, "0.6142502025996203111388788"},
      {"EllipticPi", {0.2, 0.6, 0.4}, "0.6287886741200322316856909"},
      {"gamma", {0.7}, "1.298055332647557856009718"},
      {"lambert_w", {0.7}, "0.4474702592696549865616959"},
      {"digamma", {-0.5}, "0.03648997397857652055902367"},
      {"trigamma", {0.7}, "2.834049156694610912616734"},
      {"bessel_j0", {0.7}, "0.8812008886074052954491476"},
      {"bessel_j1", {0.7}, "0.3289957415400589295875342"},
      {"Ei", {0.7}, "1.064907194624290412816502"},
      {"li", {2.0}, "1.045163780117492784844589"},
      {"Si", {0.7}, "0.6812222391166112700194891"},
      {"Ci", {0.7}, "0.1005147070088977841665412"},
      {"Shi", {0.7}, "0.7193380189288997942935732"},
      {"Chi", {0.7}, "0.3455691756953906185229292"},
      {"fresnels", {0.7}, "0.1721364578634774224511557"},
      {"fresnelc", {0.7}, "0.6596523519045103590249553"},
      {"dilog", {0.7}, "0.8893776242860386622193875"},
  };
  return rows;
}

// The elliptic integrals are the members without a ball value, so both the ball test and the
// capability test split on this prefix.
bool is_elliptic(std::string_view n) { return n.starts_with("Elliptic"); }

TEST_F(Special, F64Values) {
  for (const Reference& r : references()) {
    const std::optional<double> got = hf_member(r.name).numeric_f64(r.point);
    ASSERT_TRUE(got) << r.name;
    EXPECT_TRUE(close(*got, std::strtod(r.value, nullptr), 1e-10)) << r.name << ": " << *got;
  }
}

TEST_F(Special, BallValuesEncloseTheReference) {
  // Well above the 53 bits of a double, so the input points fit exactly and the results have room
  // for a radius below 1e-30.
  constexpr std::uint32_t kPrec = 128;
  for (const Reference& r : references()) {
    std::vector<ArbBall> balls;
    for (double v : r.point) balls.push_back(ArbBall::from_f64(v, kPrec));
    const std::optional<ArbBall> b = hf_member(r.name).numeric_ball(balls);
    // The elliptic members must decline. The loop then moves on, since there is no ball to
    // compare.
    if (is_elliptic(r.name)) {
      EXPECT_FALSE(b) << r.name;
      continue;
    }
    ASSERT_TRUE(b) << r.name;
    // The reference is good to about 1e-25; the ball must reach it within
    // that and be far tighter than f64.
    BigFloat ref(256), slack(256);
    mpfr_set_str(ref.inner_mut(), r.value, 10, MPFR_RNDN);
    mpfr_set_d(slack.inner_mut(), 1e-24, MPFR_RNDN);
    BigFloat lo(256), hi(256);
    // The lower end is rounded down and the upper end up, so rounding in this check can't shrink
    // the widened interval and reject a correct ball.
    mpfr_sub(lo.inner_mut(), b->lo().inner(), slack.inner(), MPFR_RNDD);
    mpfr_add(hi.inner_mut(), b->hi().inner(), slack.inner(), MPFR_RNDU);
    EXPECT_TRUE(mpfr_lessequal_p(lo.inner(), ref.inner()) && mpfr_lessequal_p(ref.inner(), hi.inner())) << r.name;
    // Without a bound on the radius, a uselessly wide ball would pass the enclosure check above.
    EXPECT_LT(b->rad_f64(), 1e-30) << r.name;
    // One ball only.
    balls.push_back(balls.front());
    EXPECT_FALSE(hf_member(r.name).numeric_ball(balls)) << r.name;
  }
}

// Reads the probed registry, because the unprobed one reports nothing beyond the ball and
// Taylor-model flags for its entries' stored zeros.
TEST(SpecialRegistry, Capabilities) {
  const PrimitiveRegistry& r = global_registry();
  const std::vector<std::string_view> names{
      "erf",       "erfc",    "EllipticK", "EllipticE", "EllipticF", "EllipticPi", "gamma",
      "lambert_w", "digamma", "trigamma",  "bessel_j0", "bessel_j1", "Ei",         "li",
      "Si",        "Ci",      "Shi",       "Chi",       "fresnels",  "fresnelc",   "dilog"};
  for (std::string_view n : names) {
    const PrimitiveCapabilities c = r.capabilities(n);
    EXPECT_TRUE(c.has(PrimitiveCapabilities::kNumericF64)) << n;
    // The comparison works both ways: trigamma must lack the flag and the other members must have
    // it.
    EXPECT_EQ(c.has(PrimitiveCapabilities::kDiffForward), n != "trigamma") << n;
    EXPECT_EQ(c.has(PrimitiveCapabilities::kDiffReverse), n != "trigamma") << n;
    EXPECT_EQ(c.has(PrimitiveCapabilities::kNumericBall), !is_elliptic(n)) << n;
    EXPECT_FALSE(c.has(PrimitiveCapabilities::kLeanTheorem)) << n;
  }
}

}  // namespace
}  // namespace veltrane
