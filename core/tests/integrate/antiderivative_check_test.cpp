#include "integrate/antiderivative_check.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

using VS = VerificationStatus;

struct AntiderivativeCheck : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Positive);
  ExprId c = pool.symbol("c", Domain::Integer);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId pw(ExprId base, ExprId e) { return pool.pow(base, e); }
  ExprId fn(const char* name, ExprId arg) { return pool.func(name, {arg}); }
  // x − p for a double p, which is exactly 0 at x = p.
  ExprId shifted(double p) { return pool.add({x, pool.mul({I(-1), pool.float_(53, p)})}); }
  // sin(k·x)² and sin(2·k·x)·k: a derivative pair the simplifier does not
  // prove (it would need the double-angle identity), so only the numeric
  // test can accept it.
  ExprId sin_sq(ExprId k) { return pw(fn("sin", pool.mul({k, x})), I(2)); }
  ExprId sin_double(ExprId k) { return pool.mul({k, fn("sin", pool.mul({I(2), k, x}))}); }
  ExprId x2_2x_1() { return pool.add({pw(x, I(2)), pool.mul({I(2), x}), I(1)}); }
};

TEST_F(AntiderivativeCheck, Statuses) {
  const ExprId pi = pool.pi_symbol();
  struct Case {
    const char* what;
    ExprId F;
    ExprId f;
    VS gate;
    VS verification;
  };
  const Case cases[] = {
      // Exact whatever symbols occur.
      {"x^2/2", pool.mul({pool.rational_i32(1, 2), pw(x, I(2))}), x, VS::Exact, VS::Exact},
      {"a*b*c*x", pool.mul({a, b, c, x}), pool.mul({a, b, c}), VS::Exact, VS::Exact},
      {"sin^2 vs sin 2x", sin_sq(I(1)), sin_double(I(1)), VS::Numeric, VS::Numeric},
      {"a wrong candidate", sin_sq(I(1)), fn("sin", x), VS::NotVerified, VS::NotVerified},
      // A parameter: the gate binds only x (and π) and cannot evaluate; the
      // verification samples it.
      {"one parameter", sin_sq(a), sin_double(a), VS::NotVerified, VS::Numeric},
      {"two parameters", pool.mul({b, sin_sq(a)}), pool.mul({b, sin_double(a)}), VS::NotVerified, VS::Numeric},
      {"a wrong parameter candidate", sin_sq(a), sin_double(b), VS::NotVerified, VS::NotVerified},
      {"three parameters", pool.mul({b, c, sin_sq(a)}), pool.mul({b, c, sin_double(a)}), VS::NotVerified,
       VS::NotVerified},
      // π is a number to both, and no parameter.
      {"pi", sin_sq(pi), sin_double(pi), VS::Numeric, VS::Numeric},
      {"a Real pi", sin_sq(pool.symbol("pi", Domain::Real)), sin_double(pool.symbol("pi", Domain::Real)), VS::Numeric,
       VS::Numeric},
      {"pi and three parameters", pool.mul({b, c, sin_sq(pool.mul({a, pi}))}),
       pool.mul({b, c, sin_double(pool.mul({a, pi}))}), VS::NotVerified, VS::NotVerified},
      {"undifferentiable", fn("nosuchfunction", x), x, VS::NotVerified, VS::NotVerified},
      // erf′ and fresnels′ carry Floats for 2/√π and π/2: an answer with the
      // exact constants is proved with them exact.
      {"x erf(x) + exp(-x^2)/sqrt(pi)",
       pool.add({pool.mul({x, fn("erf", x)}),
                 pool.mul({pw(pi, pool.rational_i32(-1, 2)), fn("exp", pool.mul({I(-1), pw(x, I(2))}))})}),
       fn("erf", x), VS::Exact, VS::Exact},
      {"x fresnels(x) + cos(pi x^2/2)/pi",
       pool.add({pool.mul({x, fn("fresnels", x)}),
                 pool.mul({pw(pi, I(-1)), fn("cos", pool.mul({pool.rational_i32(1, 2), pi, pw(x, I(2))}))})}),
       fn("fresnels", x), VS::Exact, VS::Exact},
      // Polynomials are compared multiplied out: (x+1)^20 against
      // 20·(x^2+2x+1)^9·(x+1), and against a wrong constant factor.
      {"polynomials", pw(pool.add({x, I(1)}), I(20)), pool.mul({I(20), pw(x2_2x_1(), I(9)), pool.add({x, I(1)})}),
       VS::Exact, VS::Exact},
      {"a wrong polynomial", pw(pool.add({x, I(1)}), I(20)),
       pool.mul({I(21), pw(x2_2x_1(), I(9)), pool.add({x, I(1)})}), VS::NotVerified, VS::NotVerified},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(check_antiderivative(k.F, k.f, x, pool), k.gate) << k.what;
    EXPECT_EQ(antiderivative_verification(k.F, k.f, x, pool), k.verification) << k.what;
  }
}

TEST_F(AntiderivativeCheck, NumericAgreementAtThePoints) {
  const F64Bindings none;
  // 0·(x − 1.4231)^-1 is 0 everywhere but at the third point, where it is
  // NaN while f is finite: the test ends there, after two agreeing points.
  const ExprId spoiled = pool.add({x, pool.mul({I(0), pw(shifted(1.4231), I(-1))})});
  NumericAgreement r = numeric_agreement(spoiled, x, x, none, pool);
  EXPECT_FALSE(r.agreed);
  EXPECT_EQ(r.compared, 2u);

  // Where f itself has no finite value the point is skipped.
  const ExprId pole = pw(shifted(0.3719), I(-1));
  r = numeric_agreement(pole, pole, x, none, pool);
  EXPECT_TRUE(r.agreed);
  EXPECT_EQ(r.compared, 11u);

  // log(x − 3) has a finite value at 3.6411 only: one comparable point,
  // too few for a numeric verdict.
  const ExprId log_shift = fn("log", pool.add({x, I(-3)}));
  r = numeric_agreement(log_shift, log_shift, x, none, pool);
  EXPECT_TRUE(r.agreed);
  EXPECT_EQ(r.compared, 1u);

  // A difference just inside the tolerance of doubles is still a difference
  // at the working precision of balls; one just outside fails in doubles.
  const ExprId near = pool.add({x, pool.float_(53, 0.9e-7)});
  EXPECT_FALSE(numeric_agreement(near, x, x, none, pool).agreed);
  EXPECT_TRUE(ball_values_disagree(near, x, x, 0.3719, none, pool));
  EXPECT_FALSE(ball_values_disagree(x, x, x, 0.3719, none, pool));
  const ExprId far = pool.add({x, pool.float_(53, 1e-6)});
  EXPECT_FALSE(numeric_agreement(far, x, x, none, pool).agreed);
}

// Where the integrand is not real the status still compares complex values:
// −(2/5)·cos^(5/2) meets √(cos³)·sin only where cos x > 0, while
// −(2/5)·cos·√(cos³) meets it everywhere.
TEST_F(AntiderivativeCheck, PointsWhereTheIntegrandIsNotReal) {
  const ExprId c = fn("cos", x), s = fn("sin", x);
  const ExprId f = pool.mul({fn("sqrt", pw(c, I(3))), s});
  struct Case {
    const char* what;
    ExprId F;
    ExprId f;
    bool verified;
  };
  // 1/(√(x − 1)·√(x + 1)) is real for x < −1, where each root is not:
  // log(2x + 2√(x² − 1)) has the derivative of the other sign there.
  const ExprId root_product = pool.mul({fn("sqrt", pool.add({x, I(-1)})), fn("sqrt", pool.add({x, I(1)}))});
  const ExprId log_form =
      fn("log", pool.add({pool.mul({I(2), x}), pool.mul({I(2), fn("sqrt", pool.add({pw(x, I(2)), I(-1)}))})}));
  const std::vector<Case> cases = {
      {"-2/5 cos^(5/2)", pool.mul({pool.rational_i32(-2, 5), pw(c, pool.rational_i32(5, 2))}), f, false},
      {"-2/5 cos sqrt(cos^3)", pool.mul({pool.rational_i32(-2, 5), c, fn("sqrt", pw(c, I(3)))}), f, true},
      {"-2/3 cos^(3/2) for sqrt(cos) sin", pool.mul({pool.rational_i32(-2, 3), pw(c, pool.rational_i32(3, 2))}),
       pool.mul({fn("sqrt", c), s}), true},
      {"log(2x + 2 sqrt(x^2 - 1)) for 1/(sqrt(x - 1) sqrt(x + 1))", log_form, pw(root_product, I(-1)), false},
      {"2 log(sqrt(x - 1) + sqrt(x + 1)) for the same",
       pool.mul({I(2), fn("log", pool.add({fn("sqrt", pool.add({x, I(-1)})), fn("sqrt", pool.add({x, I(1)}))}))}),
       pw(root_product, I(-1)), true},
  };
  // The gate of the integrators tests these points as the status does.
  for (const Case& k : cases) {
    EXPECT_EQ(antiderivative_verification(k.F, k.f, x, pool) != VerificationStatus::NotVerified, k.verified) << k.what;
    EXPECT_EQ(check_antiderivative(k.F, k.f, x, pool) != VerificationStatus::NotVerified, k.verified) << k.what;
  }
  // At x = 2, cos x < 0: √(u³) = i·|u|^(3/2) and u^(3/2) = −i·|u|^(3/2).
  const ExprId u3 = fn("sqrt", pw(c, I(3)));
  const ExprId u32 = pw(c, pool.rational_i32(3, 2));
  const F64Bindings none;
  EXPECT_TRUE(complex_values_disagree(u32, u3, x, 2.0, none, pool));
  EXPECT_FALSE(complex_values_disagree(pool.mul({c, fn("sqrt", c)}), pool.mul({c, fn("sqrt", c)}), x, 2.0, none, pool));
}

TEST_F(AntiderivativeCheck, FreeParametersAndSamples) {
  const ExprId pi_real = pool.symbol("pi", Domain::Real);
  const ExprId e = pool.add({pool.mul({b, x}), fn("sin", pool.mul({pool.pi_symbol(), a})),
                             pw(a, pool.add({pool.pos_infinity(), pi_real})), c});
  std::vector<ExprId> params;
  F64Bindings env;
  collect_free_parameters(e, x, pool, params, env);
  // The Add's arguments are stored by ascending id: the old symbol c comes
  // first, then b·x, sin(π·a) and the power. "∞" and π are not listed; a
  // "pi" asked for with domain Real is the one π.
  EXPECT_EQ(params, (std::vector<ExprId>{c, b, a}));
  EXPECT_EQ(pi_real, pool.pi_symbol());
  EXPECT_EQ(env.size(), 1u);
  EXPECT_EQ(env.at(pool.pi_symbol()), std::numbers::pi);

  const ExprId nn = pool.symbol("m", Domain::NonNegative);
  const ExprId nz = pool.symbol("z", Domain::NonZero);
  const std::vector<std::array<double, 3>> triples = parameter_sample_values({c, b, nn, a, nz}, pool);
  ASSERT_EQ(triples.size(), 5u);
  EXPECT_EQ(triples[0], (std::array<double, 3>{-2.0, 1.0, 3.0}));
  EXPECT_EQ(triples[1], (std::array<double, 3>{0.6131, 1.3719, 2.8123}));
  EXPECT_EQ(triples[2], triples[1]);
  EXPECT_EQ(triples[3], (std::array<double, 3>{-1.7231, 0.6131, 2.8123}));
  EXPECT_EQ(triples[4], triples[3]);
}

}  // namespace
}  // namespace veltrane
