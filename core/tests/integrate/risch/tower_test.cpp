/*
 * Checks exact arithmetic on fractions of polynomials in a generator t whose coefficients are
 * rational functions of x. Nearly all comparisons are structural, so they rely on every element
 * having a single reduced form: no common factor and a monic denominator. The tests establish that
 * form first, then use it to compare powers, derivatives and converted expressions with values
 * built another way. Coefficient lists run from the lowest degree up, and an empty list is the
 * zero polynomial.
 */
#include "integrate/risch/tower.hpp"

#include <gtest/gtest.h>

#include <random>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;
using TP = FieldPoly<RatFnField>;

const RatFn kZ = RatFn::from_i64(0);
const RatFn kOne = RatFn::from_i64(1);

TEST(RischTower, CanonicalForm) {
  // Zero over x still ends with denominator 1, so zero has one representation.
  const TExpr z = TExpr::make({}, {rf({0, 1})});
  EXPECT_TRUE(z.num.empty());
  EXPECT_EQ(z.den, TP{kOne});
  EXPECT_TRUE(TExpr::from_ratfn(kZ).is_zero());
  const RatFn x = rf({0, 1});
  const TExpr a = TExpr::make({x, x}, {x});  // (x + x·t)/x
  EXPECT_EQ(a.num, (TP{kOne, kOne}));
  EXPECT_EQ(a.den, TP{kOne});
  const TExpr b = TExpr::make({kZ, kOne}, {kZ, kZ, kOne});  // t/t²
  EXPECT_EQ(b.num, TP{kOne});
  EXPECT_EQ(b.den, (TP{kZ, kOne}));
  // A non-monic denominator with a common factor: (2t + 2)/(4t² − 4) = (1/2)/(t − 1).
  const TExpr c = TExpr::make({rf({2}), rf({2})}, {rf({-4}), kZ, rf({4})});
  EXPECT_EQ(c.num, TP{RatFn::from_rational(BigRat(1, 2))});
  EXPECT_EQ(c.den, (TP{rf({-1}), kOne}));
  // The list {0} is not empty, yet it is the zero polynomial and has to be caught as a zero
  // denominator.
  EXPECT_NE(risch_test::panic_message([&] { (void)TExpr::make({kOne}, {kZ}); }).find("TExpr: zero denominator"),
            std::string::npos);
}

// The canonical form computed a second way: divide by the monic gcd of a
// Euclidean remainder sequence over ℚ(x), then make the denominator monic.
// A common factor c multiplied onto both sides must vanish again.
TEST(RischTower, CanonicalFormAgreesWithEuclid) {
  // The fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
  std::mt19937_64 rng(102);
  auto random_rf = [&]() {
    QPoly d = risch_test::random_qpoly(rng, 2);
    if (d.empty()) d = qp({1});
    return RatFn::make(risch_test::random_qpoly(rng, 2), d);
  };
  // Draws 1 to len coefficients; trimming drops leading zeros and may leave the empty list, so
  // callers must handle zero.
  auto random_tp = [&](std::size_t len) {
    TP p(rng() % len + 1);
    for (RatFn& c : p) c = random_rf();
    poly_trim<RatFnField>(p);
    return p;
  };
  for (int round = 0; round < 30; ++round) {
    const TP c = random_tp(3), n = random_tp(3);
    TP q = random_tp(3);
    if (q.empty()) q = {kOne};
    // A zero factor would turn the denominator q·c into zero, which make rejects with a panic.
    if (c.empty()) continue;
    const TP nc = poly_mul<RatFnField>(n, c), qc = poly_mul<RatFnField>(q, c);
    const TExpr got = TExpr::make(nc, qc);
    EXPECT_EQ(got, TExpr::make(n, q));
    if (n.empty()) {
      EXPECT_TRUE(got.is_zero());
      continue;
    }
    // The gcd divides both sides exactly, so the remainders are dropped. The last coefficient of
    // eq is its leading one and is nonzero because q and c are, so the inverse exists.
    const TP g = poly_gcd<RatFnField>(nc, qc);
    TP en = poly_divrem<RatFnField>(nc, g).first, eq = poly_divrem<RatFnField>(qc, g).first;
    const RatFn inv = *RatFnField::inverse(eq.back());
    EXPECT_EQ(got.num, poly_scale<RatFnField>(en, inv));
    EXPECT_EQ(got.den, poly_scale<RatFnField>(eq, inv));
  }
}

TEST(RischTower, ArithmeticAndPowers) {
  const TExpr t = TExpr::generator();
  // a = x·t + 1/(x + 1), which has a denominator in x but none in t.
  const TExpr a = TExpr::add(TExpr::mul(t, TExpr::from_ratfn(rf({0, 1}))), TExpr::from_ratfn(rf({1}, {1, 1})));
  EXPECT_TRUE(TExpr::add(a, TExpr::neg(a)).is_zero());
  EXPECT_TRUE(TExpr::eq(TExpr::neg(TExpr::neg(a)), a));
  EXPECT_EQ(*texpr_pow(TowerField::zero(), 0), TowerField::one());
  EXPECT_FALSE(texpr_pow(TowerField::zero(), -1));
  const TExpr tm2 = *texpr_pow(t, -2);
  EXPECT_EQ(tm2.num, TP{kOne});
  EXPECT_EQ(tm2.den, (TP{kZ, kZ, kOne}));
  // Square-and-multiply agrees with repeated products.
  TExpr acc = TowerField::one();
  // 13 is 1101 in binary, so the fast power has to mix squarings with extra multiplications.
  for (int i = 0; i < 13; ++i) acc = TExpr::mul(acc, a);
  EXPECT_EQ(*texpr_pow(a, 13), acc);
  const std::optional<TExpr> inv13 = texpr_pow(a, -13);
  ASSERT_TRUE(inv13);
  EXPECT_EQ(TExpr::mul(*inv13, acc), TowerField::one());
  // Exponents beyond the cap are refused at once, whatever the base.
  EXPECT_FALSE(texpr_pow(t, kMaxRischExponent + 1));
  EXPECT_FALSE(texpr_pow(t, -kMaxRischExponent - 1));
  // INT64_MIN has no positive counterpart in 64 bits, so it must be refused without being negated
  // first.
  EXPECT_FALSE(texpr_pow(t, INT64_MIN));
  // The cap itself is still allowed: t to the power n has n + 1 coefficients, the last being 1.
  EXPECT_EQ(texpr_pow(t, kMaxRischExponent)->num.size(), static_cast<std::size_t>(kMaxRischExponent + 1));
  EXPECT_EQ(texpr_from_int(-7), TExpr::from_ratfn(RatFn::from_i64(-7)));
}

TEST(RischTower, Derivations) {
  const TExpr t = TExpr::generator();
  const TExpr x = TExpr::from_ratfn(rf({0, 1}));
  // t = exp(x), η = 1.
  EXPECT_EQ(texpr_derivative_exp(kOne, t), t);
  // (x·t)′ = t + x·t = (x + 1)·t.
  EXPECT_EQ(texpr_derivative_exp(kOne, TExpr::mul(x, t)), TExpr::mul(TExpr::from_ratfn(rf({1, 1})), t));
  // t = log(x), η = 1/x.
  const RatFn eta = rf({1}, {0, 1});
  EXPECT_EQ(texpr_derivative_log(eta, TExpr::mul(t, t)), TExpr::mul(TExpr::from_ratfn(rf({2}, {0, 1})), t));
  const TExpr inv_t = *texpr_pow(t, -1);
  // (1/t)′ = −t′/t² = −(1/x)/t².
  const TExpr expected = TExpr::neg(TExpr::mul(TExpr::from_ratfn(eta), *texpr_pow(t, -2)));
  EXPECT_EQ(texpr_derivative_log(eta, inv_t), expected);
  // The quotient rule agrees with the product rule on a random-looking element.
  const TExpr a = TExpr::add(TExpr::mul(t, x), TExpr::from_ratfn(rf({1}, {1, 0, 1})));
  const TExpr b = *texpr_pow(TExpr::add(t, x), -1);
  // The same η = 1/x serves both kinds; in the exponential case it means t′ = t/x. The product
  // rule holds for any derivation, so η need not match a particular function here.
  for (bool exp_kind : {true, false}) {
    auto d = [&](const TExpr& e) { return exp_kind ? texpr_derivative_exp(eta, e) : texpr_derivative_log(eta, e); };
    EXPECT_EQ(d(TExpr::mul(a, b)), TExpr::add(TExpr::mul(d(a), b), TExpr::mul(a, d(b))));
  }
}

TEST(RischTower, ExpressionConversion) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId g = pool.func("exp", {x});
  const TExpr t = TExpr::generator();
  EXPECT_EQ(*expr_to_texpr(x, x, g, pool), TExpr::from_ratfn(rf({0, 1})));
  EXPECT_EQ(*expr_to_texpr(g, x, g, pool), t);
  EXPECT_EQ(*expr_to_texpr(pool.pow(g, pool.integer(-1)), x, g, pool), *texpr_pow(t, -1));
  // (x·t + 1/2)·(x + 1)⁻²
  const ExprId e = pool.mul({pool.add({pool.mul({x, g}), pool.rational_i64(1, 2)}),
                             pool.pow(pool.add({x, pool.integer(1)}), pool.integer(-2))});
  const TExpr expected = TExpr::mul(
      TExpr::add(TExpr::mul(TExpr::from_ratfn(rf({0, 1})), t), TExpr::from_ratfn(RatFn::from_rational(BigRat(1, 2)))),
      TExpr::from_ratfn(rf({1}, {1, 2, 1})));
  EXPECT_EQ(*expr_to_texpr(e, x, g, pool), expected);
  // In order: a float, a second symbol, a function other than the generator, a fractional
  // exponent, an exponent above the cap, one too big for 64 bits, and a division by zero.
  const ExprId refused[] = {
      pool.float_(53, 1.5),
      y,
      pool.func("sin", {x}),
      pool.pow(x, pool.rational_i64(1, 2)),
      pool.pow(g, pool.integer_i64(1000000000)),
      pool.pow(x, pool.from_number(ExactNumber{BigInt("100000000000000000000000")})),
      pool.pow(pool.integer(0), pool.integer(-1)),
  };
  for (ExprId r : refused) EXPECT_FALSE(expr_to_texpr(r, x, g, pool)) << r;
}

TEST(RischTower, ResidueSplit) {
  // Zero gives the constant 1, not the empty polynomial; 1/(x + 1) gives x + 1.
  EXPECT_EQ(ratfn_residue_split(kZ), qp({1}));
  EXPECT_EQ(ratfn_residue_split(rf({1}, {1, 1})), qp({1, 1}));
}

}  // namespace
}  // namespace veltrane
