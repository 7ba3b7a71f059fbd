#include "integrate/algebraic/numeric_derivative_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veltrane {
namespace {

QPoly ndcp(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

class NumericDerivativeCheck : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(int n) { return pool.integer(n); }
  ExprId Q(long n, long d) { return pool.rational(BigInt(n), BigInt(d)); }
  ExprId sq(ExprId a) { return pool.func("sqrt", {a}); }
  ExprId poly(const QPoly& p) { return qpoly_to_expr(p, x, pool); }
  // c·P·√P, an antiderivative of (3c/2)·P′·√P.
  ExprId p32(const QPoly& p, ExprId c) { return pool.mul({c, poly(p), sq(poly(p))}); }
};

TEST_F(NumericDerivativeCheck, AcceptsAnAlgebraicAntiderivative) {
  const QPoly P = ndcp({1, 0, 0, 1});  // x³ + 1
  const ExprId F = p32(P, Q(2, 9));
  const std::vector<RatFn> f = {RatFn::from_i64(0), RatFn::from_poly(ndcp({0, 0, 1}))};
  EXPECT_TRUE(numeric_derivative_check(F, f, P, x, pool));
  EXPECT_TRUE(numeric_check_on_curve(F, f, P, x, pool));
  // Twice the integrand is not its derivative.
  const std::vector<RatFn> twice = {RatFn::from_i64(0), RatFn::from_poly(ndcp({0, 0, 2}))};
  EXPECT_FALSE(numeric_derivative_check(F, twice, P, x, pool));
}

// On 1 − x⁵ only 0.3 of the positive points is usable: the negatives decide.
TEST_F(NumericDerivativeCheck, NegativePointsWhenTooFewPositiveOnes) {
  const QPoly P = ndcp({1, 0, 0, 0, 0, -1});
  const std::vector<RatFn> f = {RatFn::from_i64(0), RatFn::from_poly(ndcp({0, 0, 0, 0, 1}))};
  EXPECT_TRUE(numeric_derivative_check(p32(P, Q(-2, 15)), f, P, x, pool));
  EXPECT_TRUE(numeric_check_on_curve(p32(P, Q(-2, 15)), f, P, x, pool));
  // Wrong everywhere: 0.3 rejects it.
  EXPECT_FALSE(numeric_derivative_check(p32(P, Q(2, 15)), f, P, x, pool));
  // Right at 0.3 only (the extra term's derivative is x − 3/10): the
  // negatives reject it.
  const ExprId bent = pool.add({p32(P, Q(-2, 15)), poly(ndcp({0, BigRat(-3, 10), BigRat(1, 2)}))});
  EXPECT_FALSE(numeric_derivative_check(bent, f, P, x, pool));
}

TEST_F(NumericDerivativeCheck, OneUsablePointIsNotEnough) {
  // P = 1/100 + (3/5)x − x² = 1/10 − (x − 3/10)² is positive at 0.3 alone
  // among the points and their negatives; F = √P is exact there.
  const QPoly P = ndcp({BigRat(1, 100), BigRat(3, 5), BigRat(-1)});
  const std::vector<RatFn> f = {RatFn::from_i64(0), RatFn::make(qpoly_derivative(P), qpoly_scale(P, BigRat(2)))};
  EXPECT_FALSE(numeric_derivative_check(sq(poly(P)), f, P, x, pool));
}

TEST_F(NumericDerivativeCheck, OneDisagreeingPointRejects) {
  // F′ − integrand = (x − 1/4)(x − 3/2)(x − 11/4)(x − 7/2): zero at the four
  // points given below (exact doubles, so the residual vanishes also at the
  // working precision of balls), not at the genus-one points.
  QPoly w = qpoly_one();
  for (const BigRat& r : {BigRat(1, 4), BigRat(3, 2), BigRat(11, 4), BigRat(7, 2)}) w = qpoly_mul(w, ndcp({-r, 1}));
  const QPoly P = ndcp({1, 0, 0, 1});
  const ExprId F = pool.add({p32(P, Q(2, 9)), poly(qpoly_integrate(w))});
  const std::vector<RatFn> f = {RatFn::from_i64(0), RatFn::from_poly(ndcp({0, 0, 1}))};
  EXPECT_FALSE(numeric_check_on_curve(F, f, P, x, pool));
  const std::vector<double> four = {0.25, 1.5, 2.75, 3.5};
  EXPECT_TRUE(numeric_derivative_check(F, f, P, x, pool, four));
  // A first point 10⁻¹⁰ from a root: the residual there, about 10⁻⁹, is
  // inside the tolerance of doubles but not at the working precision of
  // balls, and rejects F.
  const std::vector<double> near = {0.2500000001, 0.25, 1.5, 2.75, 3.5};
  EXPECT_FALSE(numeric_derivative_check(F, f, P, x, pool, near));
}

TEST_F(NumericDerivativeCheck, EmptyIntegrandAndUnknownNodes) {
  const QPoly P = ndcp({1, 0, 0, 1});
  EXPECT_TRUE(numeric_derivative_check(I(5), {}, P, x, pool));
  EXPECT_FALSE(numeric_derivative_check(x, {}, P, x, pool));
  // sin has no value in the evaluator, whatever F′ is.
  const std::vector<RatFn> f = {RatFn::from_i64(1)};
  EXPECT_FALSE(numeric_derivative_check(pool.func("sin", {x}), f, P, x, pool));
}

TEST_F(NumericDerivativeCheck, Evaluator) {
  const ExprId y = pool.symbol("y", Domain::Real);
  struct Case {
    ExprId e;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {pool.add({x, Q(1, 2)}), 2.5},
      {pool.mul({I(3), pool.pow(x, I(-1))}), 1.5},
      {pool.func("cbrt", {I(-8)}), -2.0},
      {pool.func("log", {pool.func("exp", {x})}), 2.0},
      {pool.pow(x, Q(1, 2)), std::sqrt(2.0)},
      {pool.add({x, y}), std::nullopt},
      {pool.mul({pool.pi_symbol(), x}), std::nullopt},
      {pool.float_(53, 1.0), std::nullopt},
      {pool.func("atan2", {x, I(1)}), std::nullopt},
      {pool.func("cos", {x}), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> v = eval_check_f64(c.e, x, pool, 2.0);
    ASSERT_EQ(v.has_value(), c.want.has_value());
    if (v) {
      EXPECT_NEAR(*v, *c.want, 1e-15);
    }
  }
  // NaN is a value: the check's finiteness test rejects it.
  const std::optional<double> nan = eval_check_f64(sq(x), x, pool, -1.0);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace veltrane
