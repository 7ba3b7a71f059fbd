/*
 * Tests the forward and inverse Fourier transform with the kernel e^{−2πixξ}, by quadrature, by
 * exact image and by error text. Inputs are built in the fixture's pool and go through
 * fourier_transform, and the image is compared with numeric integrals or with an expression built
 * by hand. Hypotheses about symbolic parameters travel apart from the result, in a per-thread list
 * that reading empties, so it has to be read right after the call it belongs to.
 */
#include "transform/fourier.hpp"

#include "kernel/walk.hpp"
#include "transform_fixture.hpp"

namespace veltrane {
namespace {

class FourierTest : public test::TransformFixture {
 protected:
  ExprId x = sym("x"), xi = sym("xi");
  ExprId exp_(ExprId u) { return fn("exp", u); }
  ExprId two_pi_i(ExprId c) { return mul({I(2), pi, i_unit, c}); }

  // A refusal is reported without stopping the test, and the integer 0 is returned as the image,
  // so later checks still get a valid expression.
  ExprId forward(ExprId f) {
    auto r = fourier_transform(f, x, xi, pool);
    EXPECT_TRUE(r.ok()) << text(f) << ": " << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : pool.integer(0);
  }
};

TEST_F(FourierTest, ImagesMatchTheIntegral) {
  const ExprId x2 = pw(x, 2);
  // Completing the square covers the shifted and mixed exponents: −3x² + 2x is −3(x − 1/3)² + 1/3.
  // For real x, √(x²) and (x²)^(1/2) are two more spellings of |x| and must give the same image.
  const ExprId inputs[] = {
      exp_(neg(x2)),
      exp_(neg(pw(sub(x, I(1)), 2))),
      exp_(add({neg(x2), I(1)})),
      exp_(add({mul({I(-3), x2}), mul({I(2), x})})),
      exp_(mul({I(-3), fn("abs", x)})),
      exp_(mul({I(-3), fn("sqrt", x2)})),
      exp_(mul({I(-3), pwe(x2, Q(1, 2))})),
      add({exp_(neg(x2)), mul({I(2), exp_(mul({I(-1), fn("abs", x)}))})}),
  };
  for (ExprId f : inputs) {
    const ExprId g = forward(f);
    EXPECT_TRUE(taken_conditions().empty()) << text(f);
    // At ξ = 0 the kernel is 1 and only the area is tested; ξ = 0.35 tests the phase too. For
    // e^{−(x−1)²} the image there is about −0.31 − 0.43i, so a wrong sign in the shift shows in
    // the imaginary part.
    expect_fourier_pair(f, x, g, xi, {0.0, 0.35});
  }
}

TEST_F(FourierTest, TableShapes) {
  EXPECT_EQ(text(forward(I(5))), "(5 * diracdelta(xi))");
  EXPECT_EQ(text(forward(exp_(neg(pw(x, 2))))), "(exp((-1 * pi^2 * xi^2)) * pi^(1/2))");
  // The Lorentzian and its dual.
  const ExprId lorentzian = mul({I(6), inv(add({I(9), mul({I(4), pw(pi, 2), pw(x, 2)})}))});
  // The input is 2a/(a² + 4π²x²) with a = 3, hence numerator 6 and constant 9. Comparing ids asks
  // for the same expression, not merely an equal value.
  EXPECT_EQ(forward(lorentzian), exp_(mul({I(-3), fn("abs", xi)})));
  EXPECT_EQ(forward(mul({fn("heaviside", x), exp_(mul({I(-2), x}))})), inv(add({I(2), mul({I(2), pi, i_unit, xi})})));
  EXPECT_EQ(forward(fn("diracdelta", sub(x, I(3)))), exp_(mul({I(-6), pi, i_unit, xi})));
  // A modulation shifts the frequency of the rest.
  const ExprId c = sym("c");
  const ExprId shifted = forward(mul({exp_(mul({two_pi_i(c), x})), exp_(neg(pw(x, 2)))}));
  EXPECT_TRUE(contains_subexpr(pool, shifted, add({xi, neg(c)})) || !is_free_of(pool, shifted, c)) << text(shifted);
  EXPECT_EQ(forward(exp_(mul({two_pi_i(c), x}))), fn("diracdelta", add({xi, neg(c)})));
}

TEST_F(FourierTest, Refusals) {
  const ExprId x2 = pw(x, 2);
  const ExprId zero_float = pool.float_(53, 0.0);
  // In exp(kn·x²) the Gaussian parameter is a = −kn, which this domain proves negative, so the
  // call refuses instead of recording a hypothesis that cannot hold.
  const ExprId kn = sym("kn", Domain::Positive);
  struct Case {
    ExprId f;
    std::string message;
  };
  // Parameters are read with the sign taken out: e^{2x} after θ(x) means a = −2, and −2x + 2πix
  // means a = 2 − 2πi. The modulation rule does not split 4πi into 2πi·2, so e^{4πix} is refused
  // while e^{2πicx} has an image in TableShapes.
  const Case cases[] = {
      {x, "fourier_transform: no rule for x [E-TRANSFORM-011]"},
      {exp_(x2),
       "fourier_transform: no rule for exp(x^2): not a recognised Gaussian / two-sided-exponential / modulation "
       "form [E-TRANSFORM-011]"},
      {exp_(mul({kn, x2})),
       "fourier_transform: no rule for Gaussian e^{−a x²}: (kn * -1) is known to be negative, so this table entry "
       "does not apply [E-TRANSFORM-011]"},
      {inv(add({x2, I(1)})), "fourier_transform: no rule for (x^2 + 1)^-1 [E-TRANSFORM-011]"},
      // The numerator must be exactly 2a for the constant a².
      {mul({I(18), inv(add({I(9), mul({I(4), pw(pi, 2), x2})}))}),
       "fourier_transform: no rule for " + text(inv(add({I(9), mul({I(4), pw(pi, 2), x2})}))) + " [E-TRANSFORM-011]"},
      {mul({fn("heaviside", x), exp_(mul({I(2), x}))}),
       "fourier_transform: no rule for one-sided exponential θ(x)·e^{−a x}: -2 is not positive, so this table entry "
       "does not apply [E-TRANSFORM-011]"},
      {mul({fn("heaviside", x), exp_(add({neg(x), I(1)}))}),
       "fourier_transform: no rule for θ(x)·g(x): g is not a recognised one-sided exponential [E-TRANSFORM-011]"},
      {fn("heaviside", x), "fourier_transform: no rule for heaviside(...) [E-TRANSFORM-011]"},
      {fn("diracdelta", mul({I(2), x})),
       "fourier_transform: no rule for diracdelta(c·x − a): coefficient of x must be 1 [E-TRANSFORM-011]"},
      {exp_(mul({I(4), pi, i_unit, x})),
       "fourier_transform: no rule for exp(" + text(mul({I(4), pi, i_unit, x})) +
           "): not a recognised Gaussian / two-sided-exponential / modulation form [E-TRANSFORM-011]"},
      {exp_(mul({xi, x2})), "fourier_transform: no rule for " + text(exp_(mul({xi, x2}))) +
                                " depends on the frequency variable [E-TRANSFORM-011]"},
      // A Float parameter is decided by its value, like a rational one.
      {exp_(mul({I(-1), zero_float, x2})),
       "fourier_transform: no rule for exp(" + text(mul({I(-1), zero_float, x2})) +
           "): not a recognised Gaussian / two-sided-exponential / modulation form [E-TRANSFORM-011]"},
      {mul({fn("heaviside", x), exp_(mul({I(-1), zero_float, x}))}),
       "fourier_transform: no rule for one-sided exponential θ(x)·e^{−a x}: 0 is not positive, so this table entry "
       "does not apply [E-TRANSFORM-011]"},
      // A parameter with an imaginary part is no positive real: "a > 0" would compare a complex number.
      {mul({fn("heaviside", x), exp_(add({mul({I(-2), x}), two_pi_i(x)}))}),
       "fourier_transform: no rule for one-sided exponential θ(x)·e^{−a x}: " +
           text(add({I(2), mul({I(-2), pi, i_unit})})) +
           " is not positive, so this table entry does not apply [E-TRANSFORM-011]"},
      {exp_(mul({I(-1), add({I(1), i_unit}), fn("abs", x)})),
       "fourier_transform: no rule for two-sided exponential e^{−a|x|}: " + text(add({I(1), i_unit})) +
           " is not positive, so this table entry does not apply [E-TRANSFORM-011]"},
      {exp_(mul({I(-1), mul({sym("c"), i_unit}), x2})),
       "fourier_transform: no rule for Gaussian e^{−a x²}: " + text(mul({sym("c"), i_unit})) +
           " is not positive, so this table entry does not apply [E-TRANSFORM-011]"},
      // ∞ is no parameter.
      {exp_(mul({I(-1), pool.pos_infinity(), x2})),
       "fourier_transform: no rule for ∞, which is not a number [E-TRANSFORM-011]"},
  };
  for (const Case& c : cases) {
    auto r = fourier_transform(c.f, x, xi, pool);
    ASSERT_FALSE(r.ok()) << text(c.f);
    EXPECT_EQ(r.error().display(), c.message);
    // A rule that fails part way must not leave a hypothesis for the next reader of the list.
    EXPECT_TRUE(taken_conditions().empty());
  }
}

TEST_F(FourierTest, GaussianParameterHypotheses) {
  const ExprId k = sym("k");
  forward(exp_(mul({I(-1), k, pw(x, 2)})));
  // The sign of a plain real k is open, so the image is given under a recorded hypothesis. Reading
  // empties the list, so the next two checks see only their own call: kp is settled by its domain,
  // 3/7 by its value.
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"k > 0"}));
  forward(exp_(mul({I(-1), sym("kp", Domain::Positive), pw(x, 2)})));
  EXPECT_TRUE(taken_conditions().empty());
  forward(exp_(mul({Q(-3, 7), pw(x, 2)})));
  EXPECT_TRUE(taken_conditions().empty());
}

TEST_F(FourierTest, InverseFlipsTheForwardImage) {
  // The inverse kernel is e^{+2πixξ}, so δ(ξ − 2) gives e^{2πi·2·x} = e^{4πix}; the forward rule
  // would give the opposite sign.
  auto r = inverse_fourier_transform(fn("diracdelta", sub(xi, I(2))), xi, x, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value(), exp_(mul({I(4), pi, i_unit, x})));
  // The transform of the Gaussian goes back to the Gaussian.
  const ExprId g = forward(exp_(neg(pw(x, 2))));
  const ExprId back = inverse_fourier_transform(g, xi, x, pool).value();
  for (double u : {0.0, 0.4, 1.1}) EXPECT_NEAR(at(back, x, u), std::exp(-u * u), 1e-12) << text(back);
  auto same = inverse_fourier_transform(g, xi, xi, pool);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error().display(), "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]");
}

TEST_F(FourierTest, RecursionDepth) {
  // Each term of a nested sum is one level deeper.
  auto nested = [&](int levels) {
    ExprId e = exp_(neg(pw(x, 2)));
    // Step k adds e^{−(k+2)x²}, a different Gaussian each time, so like terms cannot merge. The
    // factor c puts a product between the sums and so keeps them nested; nested(1) is e^{−2x²} +
    // c·e^{−x²}.
    for (int k = 0; k < levels; ++k) e = add({exp_(mul({I(-(k + 2)), pw(x, 2)})), mul({sym("c"), e})});
    return e;
  };
  EXPECT_TRUE(fourier_transform(nested(16), x, xi, pool).ok());
  auto r = fourier_transform(nested(17), x, xi, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "fourier_transform: no rule for recursion depth exceeded [E-TRANSFORM-011]");
}

}  // namespace
}  // namespace veltrane
