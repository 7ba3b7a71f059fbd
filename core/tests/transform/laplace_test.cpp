/*
 * Tests the unilateral Laplace transform and its inverse against numeric integrals, fixed shapes
 * and error texts. Both directions are checked by the same integral ∫ f(t)·e^{−st} dt at s = 4, so
 * neither leans on the other. The later tests use symbolic coefficients, where the inverse also
 * records, in a per-thread list, the conditions under which its answer holds. Reading that list
 * empties it, so it is taken right after the call in question.
 */
#include "transform/laplace.hpp"

#include <complex>

#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "transform_fixture.hpp"

namespace veltrane {
namespace {

class LaplaceTest : public test::TransformFixture {
 protected:
  ExprId t = sym("t"), s = sym("s");
  ExprId exp_(ExprId u) { return fn("exp", u); }

  // As in the inverse helper below, a refusal fails the test without ending it and 0 is returned,
  // so a loop over many inputs goes on to the next one.
  ExprId forward(ExprId f) {
    auto r = laplace_transform(f, t, s, pool);
    EXPECT_TRUE(r.ok()) << text(f) << ": " << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : pool.integer(0);
  }
  ExprId inverse(ExprId big_f) {
    auto r = inverse_laplace_transform(big_f, s, t, pool);
    EXPECT_TRUE(r.ok()) << text(big_f) << ": " << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : pool.integer(0);
  }
};

TEST_F(LaplaceTest, ForwardImagesMatchTheIntegral) {
  // The check at s = 4 needs inputs that grow more slowly than e^{4t}; the fastest here, e^{2t}
  // and sinh(2t), leave about e^{−80} under the integral at the cut-off t = 40. With a step of
  // 0.001 the jumps at t = 1 and t = 2 fall on the even nodes 1000 and 2000, so no Simpson
  // parabola straddles them.
  const ExprId inputs[] = {
      I(5),
      t,
      pw(t, 3),
      exp_(mul({I(2), t})),
      fn("sin", I(5)),
      fn("sin", mul({I(3), t})),
      fn("cos", mul({I(3), t})),
      fn("sinh", mul({I(2), t})),
      fn("cosh", t),
      fn("sin", mul({pwe(I(2), Q(1, 2)), t})),
      mul({t, exp_(neg(t))}),
      mul({pw(t, 2), fn("sin", t)}),
      mul({pw(t, 3), exp_(mul({I(-2), t})), fn("sin", t)}),
      mul({exp_(neg(t)), fn("cos", mul({I(2), t}))}),
      add({I(1), mul({I(3), t}), fn("cosh", mul({I(2), t}))}),
      fn("heaviside", sub(t, I(2))),
      mul({fn("heaviside", sub(t, I(1))), t}),
  };
  for (ExprId f : inputs) expect_laplace_pair(f, t, forward(f), s, 4.0);
}

TEST_F(LaplaceTest, ForwardShapes) {
  // The rule n!/s^{n+1} with n = 3 gives 6·s^−4. The text comparisons also fix the printed order
  // of factors.
  EXPECT_EQ(text(forward(pw(t, 3))), "(6 * s^-4)");
  EXPECT_EQ(text(forward(mul({t, exp_(neg(t))}))), "(s + 1)^-2");
  const ExprId c = sym("c");
  EXPECT_EQ(forward(mul({c, exp_(mul({I(2), t}))})), pool.mul({c, inv(add({s, I(-2)}))}));
  EXPECT_EQ(text(forward(fn("diracdelta", sub(t, I(3))))), "exp((s * -3))");
}

TEST_F(LaplaceTest, ForwardRefusals) {
  struct Case {
    ExprId f;
    const char* message;
  };
  // The shift rules read their argument as t − a, so heaviside(t + 1) has a = −1, and t + p with p
  // positive has a = −p; both are refused, not recorded. The t^e message also covers negative
  // integers such as t^−1, whose integral diverges at 0. The bound on n is tested for a bare power
  // and for one multiplied by an exponential.
  const Case cases[] = {
      {pwe(t, Q(1, 2)), "laplace_transform: no rule for t^e with non-integer exponent: t^(1/2) [E-TRANSFORM-001]"},
      {pw(t, -1), "laplace_transform: no rule for t^e with non-integer exponent: t^-1 [E-TRANSFORM-001]"},
      {exp_(add({mul({I(2), t}), I(1)})),
       "laplace_transform: no rule for exp(a t + b): nonzero constant offset [E-TRANSFORM-001]"},
      {exp_(pw(t, 2)), "laplace_transform: no rule for exp of non-affine argument: t^2 [E-TRANSFORM-001]"},
      {fn("sin", add({t, I(1)})),
       "laplace_transform: no rule for sin(b t): argument must be a nonzero multiple of t [E-TRANSFORM-001]"},
      {fn("heaviside", add({t, I(1)})),
       "laplace_transform: no rule for shift a = -1 must be ≥ 0 for unilateral Heaviside/Dirac [E-TRANSFORM-001]"},
      {fn("heaviside", add({mul({I(2), t}), I(-2)})),
       "laplace_transform: no rule for heaviside(c·t − a): coefficient of t must be 1 [E-TRANSFORM-001]"},
      {fn("diracdelta", add({t, sym("p", Domain::Positive)})),
       "laplace_transform: no rule for shift a = (-1 * p) is known to be negative; the unilateral Heaviside/Dirac rule "
       "needs a ≥ 0 [E-TRANSFORM-001]"},
      {fn("tan", t), "laplace_transform: no rule for tan(...) [E-TRANSFORM-001]"},
      {pwe(I(2), t), "laplace_transform: no rule for 2^t [E-TRANSFORM-001]"},
      {mul({fn("sin", t), fn("cos", t)}), "laplace_transform: no rule for (sin(t) * cos(t)) [E-TRANSFORM-001]"},
      // The output variable in the input would be captured by the image.
      {exp_(mul({s, t})),
       "laplace_transform: no rule for exp((t * s)) depends on the frequency variable [E-TRANSFORM-001]"},
      // n! for huge n is refused before it is built.
      {pw(t, 100000), "laplace_transform: no rule for t^n with n too large: 100000 [E-TRANSFORM-001]"},
      // A Float shift is decided by its value, like a rational one.
      {fn("heaviside", sub(t, pool.float_(53, -1.0))),
       "laplace_transform: no rule for shift a = -1.0000000000000000 must be ≥ 0 for unilateral Heaviside/Dirac "
       "[E-TRANSFORM-001]"},
      // A shift with an imaginary part is no point of the time axis.
      {fn("heaviside", sub(t, add({I(1), i_unit}))),
       "laplace_transform: no rule for shift a = (I + 1) must be ≥ 0 for unilateral Heaviside/Dirac [E-TRANSFORM-001]"},
      {fn("diracdelta", sub(t, mul({I(2), i_unit}))),
       "laplace_transform: no rule for shift a = (I * 2) must be ≥ 0 for unilateral Heaviside/Dirac [E-TRANSFORM-001]"},
      // ∞ is no parameter.
      {exp_(mul({pool.pos_infinity(), t})),
       "laplace_transform: no rule for ∞, which is not a number [E-TRANSFORM-001]"},
      {mul({pw(t, 20000), exp_(t)}), "laplace_transform: no rule for t^n with n too large: 20000 [E-TRANSFORM-001]"},
  };
  for (const Case& c : cases) {
    auto r = laplace_transform(c.f, t, s, pool);
    ASSERT_FALSE(r.ok()) << text(c.f);
    EXPECT_EQ(r.error().display(), c.message);
    EXPECT_TRUE(taken_conditions().empty());
  }
}

TEST_F(LaplaceTest, RecursionDepthAllowsThirtyThreeLevels) {
  auto product_of_exps = [&](int n) {
    std::vector<ExprId> f;
    // Different coefficients keep the factors from merging into a power of one exponential, so the
    // depth grows with n. For n = 33 the product equals e^{561t}, as 1 + … + 33 = 561.
    for (int k = 1; k <= n; ++k) f.push_back(exp_(mul({I(k), t})));
    return mul(f);
  };
  EXPECT_TRUE(laplace_transform(product_of_exps(33), t, s, pool).ok());
  auto r = laplace_transform(product_of_exps(34), t, s, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "laplace_transform: no rule for recursion depth exceeded [E-TRANSFORM-001]");
}

TEST_F(LaplaceTest, ShiftHypotheses) {
  const ExprId a = sym("a");
  forward(fn("heaviside", sub(t, a)));
  // For a < 0 the step would lie before t = 0, outside the one-sided integral, and e^{−as}/s would
  // be wrong. The sign of a real a is open, so the condition is recorded; a positive domain, a
  // rational and a Float each settle it.
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"a ∈ NonNegative"}));
  forward(fn("heaviside", sub(t, sym("ap", Domain::Positive))));
  EXPECT_TRUE(taken_conditions().empty());
  forward(fn("heaviside", sub(t, I(2))));
  EXPECT_TRUE(taken_conditions().empty());
  forward(fn("heaviside", sub(t, pool.float_(53, 2.0))));
  EXPECT_TRUE(taken_conditions().empty());
}

TEST_F(LaplaceTest, SameVariables) {
  // A marker unrelated to the call below, which shows whether that call touched the list.
  set_transform_side_conditions({SideCondition::non_zero(sym("k"))});
  auto r = laplace_transform(t, t, t, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]");
  // The forward refusal leaves the previous list alone; the inverse resets it.
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"k ≠ 0"}));
  // The check above emptied the list, so the marker has to be set again before the inverse is
  // tried.
  set_transform_side_conditions({SideCondition::non_zero(sym("k"))});
  r = inverse_laplace_transform(s, s, s, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]");
  EXPECT_TRUE(taken_conditions().empty());
}

TEST_F(LaplaceTest, InverseImagesMatchTheIntegral) {
  const ExprId s2 = pw(s, 2);
  // The poles include real ones up to order 3, irrational ones at ±√2 and complex pairs up to
  // order 2. The point s = 4 lies to the right of them all; the rightmost is √2 from s² − 2, ahead
  // of 1 ± 2i from s² − 2s + 5. Denominators need not be monic: 2s + 1 has its pole at −1/2.
  const ExprId inputs[] = {
      inv(add({s, I(1)})),
      inv(pw(add({s, I(1)}), 3)),
      inv(add({s2, I(1)})),
      mul({s, inv(add({s2, I(-2)}))}),
      inv(pw(add({s2, I(1)}), 2)),
      inv(pw(add({s2, I(-2)}), 2)),
      mul({add({I(2), s}), inv(pw(add({s2, mul({I(-2), s}), I(5)}), 2))}),
      mul({exp_(mul({I(-2), s})), inv(s)}),
      mul({add({s, I(3)}), inv(mul({add({s, I(1)}), add({s, I(2)})}))}),
      inv(add({s2, mul({I(2), s}), I(5)})),
      inv(mul({s, add({s2, I(4)})})),
      inv(add({mul({I(2), s}), I(1)})),
      mul({I(7), exp_(neg(s)), inv(pw(add({s, I(1)}), 2))}),
      // Degree 10: repeated, real and complex poles together.
      mul({add({pw(s, 3), mul({I(2), s}), I(1)}),
           inv(mul({pw(add({s, I(1)}), 2), add({s, I(2)}), add({s, I(3)}), add({s2, I(1)}),
                    add({s2, mul({I(2), s}), I(5)}), add({s, I(4)}), add({s, I(5)})}))}),
  };
  for (ExprId big_f : inputs) {
    const ExprId f = inverse(big_f);
    // The poles are all numbers, so divisors and signs are decided by value and nothing is left to
    // assume.
    EXPECT_TRUE(taken_conditions().empty()) << text(big_f);
    expect_laplace_pair(f, t, big_f, s, 4.0);
  }
}

TEST_F(LaplaceTest, InverseShapes) {
  EXPECT_EQ(text(inverse(inv(add({s, I(1)})))), "exp((t * -1))");
  // With ω = 1 the amplitude 1/ω is 1 and must not show in the result.
  EXPECT_EQ(text(inverse(inv(add({pw(s, 2), I(1)})))), "sin(t)");
  EXPECT_EQ(text(inverse(mul({exp_(mul({I(-2), s})), inv(s)}))), "heaviside((t + -2))");
}

TEST_F(LaplaceTest, InverseRefusals) {
  struct Case {
    ExprId big_f;
    const char* message;
  };
  // The inverse wants a proper rational function, possibly with a delay. Division gives s²/(s + 1)
  // = s − 1 + 1/(s + 1), and the refusal names the term s. The cubic s³ + 2 has no rational root
  // and stays whole, and (s² + 1)^−3 is one order beyond the squared pair that
  // InverseImagesMatchTheIntegral accepts.
  const Case cases[] = {
      {inv(pw(add({pw(s, 2), I(1)}), 3)),
       "inverse_laplace_transform: cannot invert repeated irreducible quadratic pole (n ≥ 3) not in table "
       "[E-TRANSFORM-002]"},
      {mul({exp_(mul({I(2), s})), inv(s)}),
       "inverse_laplace_transform: cannot invert advance factor e^{2·s}: the unilateral inverse needs a delay, not an "
       "advance, and no causal f has this transform [E-TRANSFORM-002]"},
      // The image of diracdelta(t − 2): the delay leaves the constant 1.
      {exp_(mul({I(-2), s})),
       "inverse_laplace_transform: cannot invert polynomial part 1 (δ / derivatives of δ — improper rational) "
       "[E-TRANSFORM-002]"},
      {mul({pw(s, 2), inv(add({s, I(1)}))}),
       "inverse_laplace_transform: cannot invert polynomial part s (δ / derivatives of δ — improper rational) "
       "[E-TRANSFORM-002]"},
      {inv(pw(add({pw(s, 3), I(2)}), 1)),
       "inverse_laplace_transform: cannot invert denominator factor of degree > 2: (2 + s^3) [E-TRANSFORM-002]"},
      {fn("sin", s),
       "inverse_laplace_transform: cannot invert apart failed: apart: input is not a rational function of the "
       "variable [E-TRANSFORM-002]"},
      {mul({t, inv(s)}),
       "inverse_laplace_transform: cannot invert (t * s^-1) depends on the time variable [E-TRANSFORM-002]"},
      {mul({exp_(mul({I(-1), pool.pos_infinity(), s})), inv(s)}),
       "inverse_laplace_transform: cannot invert ∞, which is not a number [E-TRANSFORM-002]"},
  };
  for (const Case& c : cases) {
    auto r = inverse_laplace_transform(c.big_f, s, t, pool);
    ASSERT_FALSE(r.ok()) << text(c.big_f);
    EXPECT_EQ(r.error().display(), c.message);
    EXPECT_TRUE(taken_conditions().empty());
  }
}

// Whether some recorded non-zero condition is f up to sign.
bool has_nonzero_up_to_sign(const std::vector<SideCondition>& cs, ExprId f, ExprPool& pool) {
  for (const SideCondition& c : cs) {
    if (c.kind != SideCondition::NonZero) continue;
    // The sum vanishes when c.expr is −f, the difference when it is f: a recorded 1 − ζ matches ζ
    // − 1 through the sum. Simplification is needed to bring either down to the integer 0 that the
    // id comparison expects. A multiple such as 2f does not match.
    const ExprId minus = simplify(pool.add({c.expr, f}), pool).value;
    const ExprId plus = simplify(pool.add({c.expr, pool.mul({pool.integer(-1), f})}), pool).value;
    if (minus == pool.integer(0) || plus == pool.integer(0)) return true;
  }
  return false;
}

TEST_F(LaplaceTest, UnderdampedPoleRecordsItsHypotheses) {
  const ExprId k = sym("K"), zeta = sym("zeta"), w = sym("omega");
  // Completing the square gives (s + ζω)² + ω²(1 − ζ²), hence a damped sine of frequency ω·√(1 −
  // ζ²). The root needs a positive argument, and dividing by the frequency needs the factors ω, 1
  // + ζ and 1 − ζ to be non-zero.
  const ExprId d = add({pw(s, 2), mul({I(2), zeta, w, s}), pw(w, 2)});
  const ExprId f = inverse(mul({k, inv(d)}));
  EXPECT_TRUE(contains_subexpr(pool, f, fn("exp", mul({neg(zeta), w, t}))) || !is_free_of(pool, f, zeta));
  const std::vector<SideCondition> cs = take_transform_side_conditions();
  // A wrong count must end the test here, since cs.back() below is undefined on an empty vector.
  ASSERT_EQ(cs.size(), 4u);
  for (ExprId factor : {w, add({zeta, I(1)}), add({zeta, I(-1)})}) {
    EXPECT_TRUE(has_nonzero_up_to_sign(cs, factor, pool)) << text(factor);
  }
  EXPECT_EQ(cs.back().kind, SideCondition::Positive);
  // ω²(1 − ζ²), in whatever form the simplifier gives it.
  F64Bindings at_point{{zeta, 0.3}, {w, 1.7}};
  // At ζ = 0.3 and ω = 1.7 the value is 2.89·0.91 ≈ 2.63. An expression that cannot be evaluated
  // becomes NaN, which EXPECT_NEAR does not accept.
  EXPECT_NEAR(eval_f64(cs.back().expr, at_point, pool).value_or(NAN), 1.7 * 1.7 * (1 - 0.09), 1e-12);
  // The answer is the damped sine: check it at ζ = 1/2, ω = 2, K = 3.
  F64Bindings b{{k, 3.0}, {zeta, 0.5}, {w, 2.0}, {t, 0.7}};
  // The frequency is 2·√0.75 ≈ 1.73 and the decay rate ζω = 1, so at t = 0.7 the envelope is
  // e^{−0.7}.
  const double wd = 2.0 * std::sqrt(0.75);
  EXPECT_NEAR(eval_f64(f, b, pool).value_or(NAN), 3.0 / wd * std::exp(-0.7) * std::sin(wd * 0.7), 1e-12);
}

TEST_F(LaplaceTest, ComplexQuadraticPoleRecordsNoOrder) {
  // 1/(s² + I): sin(√I·t)/√I holds for every non-zero ω²; "I > 0" would be false and "I ≠ 0" is known.
  const ExprId f = inverse(inv(add({pw(s, 2), i_unit})));
  EXPECT_TRUE(taken_conditions().empty()) << text(f);
  const double r = std::sqrt(0.5);  // √I = r + r·i
  for (double u : {0.3, 1.2}) {
    const std::complex<double> w(r, r), expected = std::sin(w * u) / w;
    const Complex64 got = at_complex(f, t, u);
    EXPECT_NEAR(got.re, expected.real(), 1e-12) << text(f);
    EXPECT_NEAR(got.im, expected.imag(), 1e-12) << text(f);
  }
}

TEST_F(LaplaceTest, QuadraticCoefficientsOfOneDegreeAreSummed) {
  const ExprId k = sym("k"), m = sym("m");
  // The terms k·s and m·s must add up to the coefficient k + m; if one replaced the other, a
  // symbol would be missing from the answer.
  const ExprId f = inverse(inv(add({pw(s, 2), mul({k, s}), mul({m, s}), I(1)})));
  EXPECT_FALSE(is_free_of(pool, f, k));
  EXPECT_FALSE(is_free_of(pool, f, m));
  // At k = m = 1/2 the pole is that of 1/(s² + s + 1).
  F64Bindings b{{k, 0.5}, {m, 0.5}, {t, 1.3}};
  // s² + s + 1 = (s + 1/2)² + 3/4, so w = √0.75 and the decay at t = 1.3 is e^{−0.65}. With only
  // one of the two halves it would be e^{−0.325}.
  const double w = std::sqrt(0.75);
  EXPECT_NEAR(eval_f64(f, b, pool).value_or(NAN), std::exp(-0.65) * std::sin(w * 1.3) / w, 1e-12);
}

TEST_F(LaplaceTest, ParametricPolesRecordTheirDenominators) {
  const ExprId dd = sym("D"), ka = sym("ka"), ke = sym("ke");
  inverse(mul({dd, ka, inv(mul({add({s, ka}), add({s, ke})}))}));
  const std::vector<SideCondition> cs = take_transform_side_conditions();
  ASSERT_EQ(cs.size(), 1u);
  // The answer amounts to D·ka·(e^{−ke·t} − e^{−ka·t})/(ka − ke), so equal poles are excluded. The
  // divisor may come out in either order, hence the test up to sign. D and ka stand in the
  // numerator and need no condition.
  EXPECT_TRUE(has_nonzero_up_to_sign(cs, sub(ka, ke), pool));
  // Rational coefficients never record anything.
  inverse(mul({add({s, I(3)}), inv(mul({add({s, I(1)}), add({pw(s, 2), I(2)})}))}));
  EXPECT_TRUE(taken_conditions().empty());
}

}  // namespace
}  // namespace veltrane
