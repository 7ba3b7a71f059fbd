/*
 * Tests the one-sided Z-transform, ∑ a[n]·z^{−n} from n = 0, and its inverse. Sequences and images
 * are compared through the first 400 terms of that sum at z = 3, while exact results and error
 * texts pin the rest. Side conditions come from the inverse and wait in a per-thread list, which a
 * forward call leaves as it was, so the list is read after one inverse and before the next.
 */
#include "transform/ztransform.hpp"

#include "transform_fixture.hpp"

namespace veltrane {
namespace {

class ZTransformTest : public test::TransformFixture {
 protected:
  ExprId n = sym("n"), z = sym("z");

  ExprId forward(ExprId a) {
    auto r = z_transform(a, n, z, pool);
    EXPECT_TRUE(r.ok()) << text(a) << ": " << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : pool.integer(0);
  }
  ExprId inverse(ExprId big_x) {
    auto r = inverse_z_transform(big_x, z, n, pool);
    EXPECT_TRUE(r.ok()) << text(big_x) << ": " << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : pool.integer(0);
  }
};

TEST_F(ZTransformTest, ForwardImagesMatchTheSum) {
  // The sum converges at z = 3 when a[n] grows more slowly than 3^n; 2^n is the fastest here and
  // gives ∑(2/3)^n = 3, equal to z/(z − 2). A bare n³ is refused in ForwardRefusals, but 3·n³ is a
  // product and takes another rule.
  const ExprId inputs[] = {
      I(1),
      n,
      pw(n, 2),
      pwe(I(2), n),
      pwe(Q(1, 2), n),
      mul({n, pwe(I(2), n)}),
      mul({I(3), pw(n, 3)}),
      fn("sin", mul({I(2), n})),
      fn("cos", mul({I(2), n})),
      mul({pwe(Q(1, 2), n), fn("sin", n)}),
      add({I(4), mul({I(-1), n}), pw(n, 2)}),
  };
  for (ExprId a : inputs) expect_z_pair(a, n, forward(a), z, 3.0);
}

TEST_F(ZTransformTest, ForwardRefusals) {
  struct Case {
    ExprId a;
    std::string message;
  };
  // The limit on k is met through a product such as 2·n^50000, since the table already refuses a
  // bare n³. The output variable may not occur in the input, because z^n would then mix with the z
  // of the image.
  const Case cases[] = {
      {pwe(n, n), "z_transform: no rule for n^e (only n and n^2 are tabulated): n^n [E-TRANSFORM-101]"},
      {pw(n, 3), "z_transform: no rule for n^e (only n and n^2 are tabulated): n^3 [E-TRANSFORM-101]"},
      {pwe(add({n, I(1)}), n), "z_transform: no rule for base^n with base depending on n: " +
                                   text(pwe(add({n, I(1)}), n)) + " [E-TRANSFORM-101]"},
      {fn("sin", add({mul({I(2), n}), I(1)})),
       "z_transform: no rule for sin(ω n): argument must be a nonzero multiple of n [E-TRANSFORM-101]"},
      {fn("tan", n), "z_transform: no rule for tan(...) [E-TRANSFORM-101]"},
      {pwe(z, n), "z_transform: no rule for z^n depends on the frequency variable [E-TRANSFORM-101]"},
      {mul({I(2), pw(n, 50000)}), "z_transform: no rule for n^k with k too large: 50000 [E-TRANSFORM-101]"},
      // ∞ is no parameter.
      {pwe(pool.pos_infinity(), n), "z_transform: no rule for ∞, which is not a number [E-TRANSFORM-101]"},
      // Scaling by 0ⁿ would divide z by 0.
      {mul({n, pwe(I(0), n)}), "z_transform: no rule for " + text(mul({n, pwe(I(0), n)})) + " [E-TRANSFORM-101]"},
      {mul({fn("sin", n), pwe(pool.float_(53, 0.0), n)}),
       "z_transform: no rule for " + text(mul({fn("sin", n), pwe(pool.float_(53, 0.0), n)})) + " [E-TRANSFORM-101]"},
  };
  for (const Case& c : cases) {
    auto r = z_transform(c.a, n, z, pool);
    ASSERT_FALSE(r.ok()) << text(c.a);
    EXPECT_EQ(r.error().display(), c.message);
  }
  auto same = z_transform(n, n, n, pool);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error().display(), "z_transform: index and frequency variables must differ [E-TRANSFORM-103]");
}

TEST_F(ZTransformTest, InverseImagesMatchTheSum) {
  const ExprId z2 = pw(z, 2);
  // The poles have modulus at most 2, inside |z| = 3. z²/(z² + z + 1) has its pair on the unit
  // circle and gives the repeating sequence 1, −1, 0; z² − 3z + 2 splits into poles at 1 and 2.
  const ExprId inputs[] = {
      mul({z, inv(sub(z, I(1)))}),
      mul({z, inv(sub(z, I(2)))}),
      mul({z, inv(pw(sub(z, I(1)), 2))}),
      mul({z2, inv(add({z2, z, I(1)}))}),
      mul({z, inv(add({z2, mul({I(-3), z}), I(2)}))}),
      mul({add({z2, mul({I(3), z})}), inv(mul({sub(z, Q(1, 2)), add({z2, I(1)})}))}),
      mul({I(5), z, inv(pw(add({z, Q(1, 3)}), 2))}),
  };
  for (ExprId big_x : inputs) {
    const ExprId a = inverse(big_x);
    // The double poles at 1 and −1/3 are non-zero numbers, so the condition that
    // DoublePoleRecordsItsBase expects is settled here by value.
    EXPECT_TRUE(taken_conditions().empty()) << text(big_x);
    expect_z_pair(a, n, big_x, z, 3.0);
  }
}

TEST_F(ZTransformTest, InverseShapes) {
  const ExprId w = sym("w");
  // Over this denominator, z·sin(w) and z·(z − cos(w)) are the images of sin(w·n) and cos(w·n).
  const ExprId den = add({pw(z, 2), neg(mul({I(2), z, fn("cos", w)})), I(1)});
  EXPECT_EQ(inverse(mul({z, inv(sub(z, I(1)))})), I(1));
  EXPECT_EQ(inverse(mul({z, inv(sub(z, I(2)))})), pwe(I(2), n));
  // A double pole at a gives n·a^{n−1}; with a = 1 the power must drop out and leave n itself.
  EXPECT_EQ(inverse(mul({z, inv(pw(sub(z, I(1)), 2))})), n);
  // The sine and cosine images are recognised before partial fractions.
  EXPECT_EQ(inverse(mul({z, fn("sin", w), inv(den)})), fn("sin", mul({w, n})));
  EXPECT_EQ(inverse(mul({z, sub(z, fn("cos", w)), inv(den)})), fn("cos", mul({w, n})));
}

TEST_F(ZTransformTest, DoublePoleRecordsItsBase) {
  const ExprId a = sym("a");
  const ExprId seq = inverse(mul({z, inv(pw(sub(z, a), 2))}));
  // The sequence n·a^{n−1} has no value at n = 0 when a = 0, so the base must be non-zero.
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"a ≠ 0"}));
  F64Bindings b{{a, 0.5}, {n, 4.0}};
  // At a = 0.5 and n = 4 this is 4·0.125 = 0.5.
  EXPECT_NEAR(eval_f64(seq, b, pool).value_or(NAN), 4 * std::pow(0.5, 3), 1e-12);
  // The forward transform leaves the list of the last inverse alone.
  inverse(mul({z, inv(pw(sub(z, a), 2))}));
  forward(n);
  EXPECT_EQ(taken_conditions(), (std::vector<std::string>{"a ≠ 0"}));
}

TEST_F(ZTransformTest, InverseRefusals) {
  struct Case {
    ExprId big_x;
    std::string message;
  };
  // The inverse works with terms of the form z/(z − a), and what does not fit is left as a
  // constant. 1/(z − 2) equals −1/2 + (1/2)·z/(z − 2), hence the −1/2 in its message. Both limits
  // on repeated poles are tested one order above what is tabulated.
  const Case cases[] = {
      {I(1),
       "inverse_z_transform: cannot invert constant term 1: (Kronecker delta δ[n] — no discrete-impulse primitive) "
       "[E-TRANSFORM-102]"},
      // Its inverse would need a delay.
      {inv(sub(z, I(2))),
       "inverse_z_transform: cannot invert constant term -1/2: (Kronecker delta δ[n] — no discrete-impulse primitive) "
       "[E-TRANSFORM-102]"},
      {mul({z, inv(pw(sub(z, I(1)), 3))}),
       "inverse_z_transform: cannot invert repeated linear pole of order 3 (only k = 1, 2 are tabulated) "
       "[E-TRANSFORM-102]"},
      {mul({z, inv(pw(add({pw(z, 2), I(1)}), 2))}),
       "inverse_z_transform: cannot invert repeated complex-conjugate pole of order 2 (only k = 1 is tabulated) "
       "[E-TRANSFORM-102]"},
      {mul({z, inv(sub(z, n))}), "inverse_z_transform: cannot invert " + text(mul({z, inv(sub(z, n))})) +
                                     " depends on the index variable [E-TRANSFORM-102]"},
      {fn("sin", z),
       "inverse_z_transform: cannot invert apart failed: apart: input is not a rational function of the variable "
       "[E-TRANSFORM-102]"},
  };
  for (const Case& c : cases) {
    auto r = inverse_z_transform(c.big_x, z, n, pool);
    ASSERT_FALSE(r.ok()) << text(c.big_x);
    EXPECT_EQ(r.error().display(), c.message);
    EXPECT_TRUE(taken_conditions().empty());
  }
  // Equal variables are reported under the forward function's name in both directions.
  auto same = inverse_z_transform(z, z, z, pool);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error().display(), "z_transform: index and frequency variables must differ [E-TRANSFORM-103]");
}

}  // namespace
}  // namespace veltrane
