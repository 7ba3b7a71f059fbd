/*
 * Checks how an expression in q, n and k is split into the parts of a q-hypergeometric term: a
 * quadratic exponent of q, a rational part in q^n and q^k, bases z and w raised to k and n, and a
 * list of q-Pochhammer factors. The fixture builds expressions in one pool and parses them through
 * a shared context. Tests then compare single parts of the result, or the exact refusal text and
 * kind. The size limits on exponents, nesting and powers are tested from both sides where the
 * accepted side is cheap.
 */
#include "holonomic/qzeil/q_term.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "q_fixtures.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;
using testing_q::QExprEval;

class QTermTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QParseContext ctx{pool, q, n, k};

  ExprId i(long v) { return pool.integer(v); }
  ExprId rat(long a, long b) { return pool.rational_i64(a, b); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId neg(ExprId a) { return mul({i(-1), a}); }
  // Here d is an expression, unlike a plain integer step, so that steps such as 0 and 1/2 can be
  // given to the parser.
  ExprId qpoch(ExprId u, ExprId d, ExprId v) { return pool.func("qpochhammer", {u, d, v}); }
  ExprId qbin(ExprId a, ExprId b) { return pool.func("qbinomial", {a, b}); }

  Result<QHypergeometricTerm, QHolonomicError> parse(ExprId e) { return parse_q_hypergeometric_term(e, ctx, 0); }

  QHypergeometricTerm parsed(ExprId e) {
    Result<QHypergeometricTerm, QHolonomicError> t = parse(e);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return t.ok() ? t.value() : q_term_one();
  }

  // Returns the refusal text for an exact match; the marker for a successful parse equals none of
  // the expected texts.
  std::string refusal(ExprId e, QK kind = QK::NotQHypergeometric) {
    Result<QHypergeometricTerm, QHolonomicError> t = parse(e);
    if (t.ok()) return "<parsed>";
    EXPECT_EQ(t.error().kind, kind) << t.error().detail;
    return t.error().detail;
  }

  QzFrac rational_of(ExprId e) {
    std::optional<QzFrac> r = parse_q_rational_part(e, ctx, 0);
    EXPECT_TRUE(r.has_value());
    return r ? *r : qz_frac_zero();
  }
};

// The arguments are the coefficients of k², n·k, n², k, n and 1, in that order. So n² + 3k + 1/3
// is quad(0, 0, 1, 3, 0, 1/3).
QuadraticExponent quad(BigRat a, BigRat b, BigRat c, BigRat d, BigRat e, BigRat c0) {
  return {std::move(a), std::move(b), std::move(c), std::move(d), std::move(e), std::move(c0)};
}

TEST_F(QTermTest, QuadraticExponents) {
  EXPECT_EQ(parsed(pw(q, mul({n, k}))).exponent, quad(0, 1, 0, 0, 0, 0));
  // k·(k − 1)/2 written with a Rational one half.
  const ExprId tri = mul({rat(1, 2), k, add({k, i(-1)})});
  EXPECT_EQ(parsed(pw(q, tri)).exponent, quad(BigRat(1, 2), 0, 0, BigRat(-1, 2), 0, 0));
  EXPECT_EQ(parsed(pw(q, add({pw(n, i(2)), mul({i(3), k}), rat(1, 3)}))).exponent, quad(0, 0, 1, 3, 0, BigRat(1, 3)));
  EXPECT_EQ(refusal(pw(q, mul({n, pw(k, i(2))}))),
            "q^((n * k^2)) needs an exponent that is a polynomial of degree <= 2 in n and k");
  // A coefficient past 2^20 is no rational part: it stays in the exponent.
  const QHypergeometricTerm big = parsed(pw(q, add({mul({i(2000000), n}), k})));
  // The whole exponent stays together: k alone would fit the rational part, but it is kept beside
  // 2000000·n and the rational part remains 1.
  EXPECT_EQ(big.exponent, quad(0, 0, 0, 1, 2000000, 0));
  EXPECT_EQ(big.rational, qz_frac_one());
}

TEST_F(QTermTest, RationalParts) {
  // q^(2n + 3k + 1) goes into R as q·y²·x³.
  const QHypergeometricTerm t = parsed(pw(q, add({mul({i(2), n}), mul({i(3), k}), i(1)})));
  EXPECT_EQ(t.rational, qz_monomial(2, 3, 1));
  // An integer-affine exponent moves to the rational part as a whole, so nothing may be left here,
  // or q^(2n+3k+1) would be counted twice.
  EXPECT_EQ(t.exponent, QuadraticExponent{});
  // q^(k + 40) is accepted as q^40·x, while q^40 with an Integer exponent is out of range.
  EXPECT_EQ(parsed(pw(q, add({k, i(40)}))).rational, qz_monomial(0, 1, 40));
  EXPECT_EQ(refusal(pw(q, i(40))), "exponent 40 is outside the supported range (|e| <= 32)");
  // (1 − q^k)/(1 − q^(n+1)).
  const ExprId f = mul({add({i(1), neg(pw(q, k))}), pw(add({i(1), neg(pw(q, add({n, i(1)})))}), i(-1))});
  const QzFrac expect =
      *qz_frac_div(qz_frac_sub(qz_frac_one(), qz_monomial(0, 1, 0)), qz_frac_sub(qz_frac_one(), qz_monomial(1, 0, 1)));
  EXPECT_EQ(parsed(f).rational, expect);
  EXPECT_TRUE(parsed(f).factors.empty());
  // Polynomial coefficients are listed from the constant up, so {1/2, 1} is 1/2 + q.
  EXPECT_EQ(rational_of(add({q, rat(1, 2)})),
            qz_frac_from_coeff(qfield_frac_from_elem(qfield_elem_from_poly(RatUniPoly{{BigRat(1, 2), 1}}))));
  // A bare k is no rational function of q^k, although 1 − q^k is one.
  EXPECT_EQ(refusal(add({i(1), neg(k)})), "(1 + (k * -1)) is not a q-hypergeometric factor");
  EXPECT_EQ(refusal(mul({n, qpoch(i(1), i(1), k)})), "n is not a q-hypergeometric factor");
}

TEST_F(QTermTest, SymbolicPowersOfBases) {
  const QHypergeometricTerm a = parsed(pw(i(2), k));
  EXPECT_EQ(a.z, qfield_elem_from_int(2));
  EXPECT_EQ(a.w, qfield_elem_one());
  EXPECT_EQ(a.rational, qz_frac_one());
  const QHypergeometricTerm b = parsed(pw(i(2), add({n, k, i(3)})));
  // 2^(n+k+3) = 2^k·2^n·8: z takes the base of k, w the base of n, and the constant part joins the
  // rational part.
  EXPECT_EQ(b.z, qfield_elem_from_int(2));
  EXPECT_EQ(b.w, qfield_elem_from_int(2));
  EXPECT_EQ(b.rational, qz_frac_from_coeff(qfield_frac_from_elem(qfield_elem_from_int(8))));
  EXPECT_EQ(refusal(pw(i(0), k)), "zero raised to a symbolic power");
  // The base of k would be 2^2000, which is refused instead of being computed.
  EXPECT_EQ(refusal(pw(i(2), mul({i(2000), k}))), "exponential base overflow");
  EXPECT_EQ(refusal(pw(n, k)), "a power with a symbolic exponent needs a base in Q(q), got n");
  EXPECT_EQ(refusal(pw(i(2), mul({n, k}))), "the exponent (n * k) is not integer-affine in n and k");
}

TEST_F(QTermTest, FactorHeads) {
  const QHypergeometricTerm p = parsed(qpoch(i(1), i(1), k));
  ASSERT_EQ(p.factors.size(), 1U);
  EXPECT_EQ(p.factors[0], (QPochhammerFactor{{0, 0, 1}, 1, {0, 1, 0}, 1}));
  const QHypergeometricTerm b = parsed(qbin(n, k));
  const AffineForm one{0, 0, 1};
  // A q-binomial becomes (q; q)_n over (q; q)_k and (q; q)_(n−k), that is three factors with
  // powers 1, −1 and −1.
  EXPECT_EQ(b.factors, (std::vector<QPochhammerFactor>{
                           {one, 1, {1, 0, 0}, 1}, {one, 1, {0, 1, 0}, -1}, {one, 1, {1, -1, 0}, -1}}));
  // The argument u is already the exponent, so q itself is not a valid u; (q; q)_k is written with
  // u = 1.
  EXPECT_EQ(refusal(qpoch(q, i(1), k)), "qpochhammer(u, d, v): u must be integer-affine in n and k");
  EXPECT_EQ(refusal(qpoch(k, i(0), n), QK::InvalidInput), "qpochhammer(u, d, v): the base step d must be at least 1");
  EXPECT_EQ(refusal(qpoch(k, rat(1, 2), n)), "qpochhammer(u, d, v): d must be a positive integer literal");
  EXPECT_EQ(refusal(qpoch(k, i(1), pw(n, i(2)))), "qpochhammer(u, d, v): v must be integer-affine in n and k");
  // Both arguments are invalid here, and the text shows that N is reported first.
  EXPECT_EQ(refusal(qbin(pw(n, i(2)), pw(k, i(2)))), "qbinomial(N, K): N must be integer-affine in n and k");
  EXPECT_EQ(refusal(qbin(n, q)), "qbinomial(N, K): K must be integer-affine in n and k");
  // Each coefficient fits on its own, but N − K = 2000000·n is past 2^20, so the third factor
  // cannot be formed.
  EXPECT_EQ(refusal(qbin(mul({i(1000000), n}), mul({i(-1000000), n})), QK::Unsupported), "linear form overflow");
  EXPECT_EQ(refusal(pool.func("gamma", {k})),
            "gamma/1 is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)");
  EXPECT_EQ(refusal(pool.func("qpochhammer", {k, n})),
            "qpochhammer/2 is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and "
            "qbinomial(N, K)");
}

TEST_F(QTermTest, IntegerPowersAndProducts) {
  const ExprId f = qpoch(i(1), i(1), k);
  EXPECT_EQ(parsed(pw(f, i(32))).factors[0].power, 32);
  EXPECT_EQ(refusal(pw(f, i(33))), "exponent 33 is outside the supported range (|e| <= 32)");
  const QHypergeometricTerm t = parsed(pw(mul({pw(i(3), n), pw(q, mul({n, k})), f}), i(-2)));
  // The outer power −2 reaches each part: 3^n gives w = 3^−2 = 1/9, q^(nk) gives −2nk, and the
  // factor's power becomes −2.
  EXPECT_EQ(t.w, qfield_elem_from_rational(BigRat(1, 9)));
  EXPECT_EQ(t.exponent, quad(0, -2, 0, 0, 0, 0));
  EXPECT_EQ(t.factors[0].power, -2);
  // A product keeps the factors in order and multiplies the rest.
  const QHypergeometricTerm p = parsed(mul({qbin(n, k), pw(q, k), qpoch(k, i(2), n), pw(i(2), k)}));
  // The q-binomial gives three factors and the q-Pochhammer one; q^k and 2^k add none, as they
  // belong to the rational part and to z.
  EXPECT_EQ(p.factors.size(), 4U);
  EXPECT_EQ(p.z, qfield_elem_from_int(2));
}

TEST_F(QTermTest, NestedPowersStayBounded) {
  // Exponents multiply through nesting: a factor's power stops at 1024 and a
  // rational part at x-degree 4096, refused as out of range instead of built.
  const ExprId f = qpoch(i(1), i(1), k);
  EXPECT_EQ(parsed(pw(pw(f, i(32)), i(32))).factors[0].power, 1024);
  // The powers multiply to 2·32·32 = 2048, past 1024, although each exponent taken alone is within
  // 32.
  EXPECT_EQ(refusal(pw(pw(pw(f, i(2)), i(32)), i(32))), "exponent 32 is outside the supported range (|e| <= 32)");
  const ExprId r = add({i(1), pw(q, k)});
  EXPECT_EQ(parsed(pw(pw(r, i(12)), i(12))).rational.num.degree(), 144);
  // The degree would be 12·12·32 = 4608, past 4096.
  EXPECT_EQ(refusal(pw(pw(pw(r, i(12)), i(12)), i(32))), "exponent 32 is outside the supported range (|e| <= 32)");
}

TEST_F(QTermTest, NestingIsBounded) {
  ExprId e = qpoch(i(1), i(1), k);
  // The nesting depends on the pool keeping an exponent of 1 as a node; if it were simplified
  // away, the depth would not grow. The bound lies between the 60 levels accepted below and these
  // 70.
  for (int j = 0; j < 70; ++j) e = pw(e, i(1));
  EXPECT_EQ(refusal(e), "expression nests deeper than the parser supports");
  ExprId ok = qpoch(i(1), i(1), k);
  for (int j = 0; j < 60; ++j) ok = pw(ok, i(1));
  EXPECT_TRUE(parse(ok).ok());
}

TEST_F(QTermTest, ElementPowers) {
  EXPECT_EQ(qfield_elem_pow(qfield_elem_zero(), 0), qfield_elem_one());
  // A zero base gives no value for the positive exponent 2 either, while 0^0 above is 1.
  EXPECT_FALSE(qfield_elem_pow(qfield_elem_zero(), 2).has_value());
  EXPECT_FALSE(qfield_elem_pow(qfield_elem_var(), 1025).has_value());
  EXPECT_EQ(qfield_elem_pow(qfield_elem_var(), -3), q_power(-3));
}

}  // namespace
}  // namespace veltrane::qzeil
