/*
 * Checks how summands F(n, k) built from gamma-type functions, powers and rational factors are
 * parsed into a normal form, and how shift quotients are derived from it. The normal form is a
 * rational part times z^k, w^n and a list of gamma factors Γ(a·n + b·k + c)^e. Tests send
 * expressions through the fixture's parse, then compare the resulting fields, the shift quotients
 * or the refusal text. Quotients are also compared with exact values at integer points, which do
 * not go through the normal form. The remaining tests cover limits on exponents, shifts and
 * nesting, and the affine and fraction conversions.
 */
#include "holonomic/holonomic_term.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::ExactEval;
using testing_qfield::frac_at;
using testing_qfield::qp;

class HolonomicTermTest : public ::testing::Test {
 protected:
  // The pool has to stay declared before n and k, because their initialisers create symbols in it.
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);

  ExprId i(int v) { return pool.integer(v); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }

  // The index order matters: n supplies the a coefficient of a gamma factor and the base w, k
  // supplies b and z.
  Result<HolonomicTerm, HolonomicError> parse(ExprId e) { return parse_holonomic_term(e, n, k, pool); }

  // The error text of a refused parse, with its kind.
  std::string refusal(ExprId e, HolonomicError::Kind kind = HolonomicError::Kind::NotProperHypergeometric) {
    Result<HolonomicTerm, HolonomicError> t = parse(e);
    // An accepted expression yields a marker string, so the caller's text comparison fails without
    // reading an error that is not there.
    if (t.ok()) return "<parsed>";
    EXPECT_EQ(t.error().kind, kind) << t.error().detail;
    return t.error().detail;
  }

  // The quotient F(n', k')/F(n, k) read from the fraction matches exact
  // values of the summand at integer points.
  void expect_ratio(ExprId f, const QFieldFrac& ratio, int dn, int dk) {
    int checked = 0;
    // n starts at 3, so the backward shift dn = −1 still evaluates at n = 2 or above.
    for (int nv = 3; nv <= 8; ++nv) {
      for (int kv = 0; kv + dk <= nv; ++kv) {
        std::optional<BigRat> a = ExactEval(pool, {{n, nv}, {k, kv}})(f);
        std::optional<BigRat> b = ExactEval(pool, {{n, nv + dn}, {k, kv + dk}})(f);
        std::optional<BigRat> r = frac_at(ratio, nv, kv);
        // A point is skipped when a value or the fraction has no result there, or when F(n, k) = 0
        // and the quotient cannot be formed. A zero shifted value is kept, since the quotient is
        // then 0.
        if (!a || !b || !r || *a == 0) continue;
        EXPECT_EQ(*b / *a, *r) << "n = " << nv << ", k = " << kv;
        ++checked;
      }
    }
    // Guards against a vacuous pass in which nearly all points were skipped; the grid offers 39
    // points for dk = 0 and 33 for dk = 1.
    EXPECT_GT(checked, 8);
  }
};

TEST_F(HolonomicTermTest, BinomialAndItsQuotients) {
  const ExprId f = binom(n, k);
  Result<HolonomicTerm, HolonomicError> t = parse(f);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->rational, qfield_frac_one());
  // The entries are {a, b, c, e}: n!/(k!·(n − k)!) becomes Γ(n + 1)·Γ(k + 1)^−1·Γ(n − k + 1)^−1,
  // in that order.
  EXPECT_EQ(t->gammas, (std::vector<GammaFactor>{{1, 0, 1, 1}, {0, 1, 1, -1}, {1, -1, 1, -1}}));
  EXPECT_EQ(t->z, 1);
  EXPECT_EQ(t->w, 1);
  // (n − k)/(k + 1) and (n + 1)/(n − k + 1).
  const QFieldFrac rho = k_shift_ratio(*t).value();
  EXPECT_EQ(rho, (QFieldFrac{qp({qfield_elem_var(), el({-1})}), qp({el({1}), el({1})})}));
  const QFieldFrac sigma = n_shift_ratio(*t, 1).value();
  // Multiplying by the reciprocal (n − k + 1)/(n + 1) tests the value of sigma without fixing how
  // its sign is split between numerator and denominator.
  EXPECT_EQ(qfield_frac_mul(sigma, QFieldFrac{qp({el({1, 1}), el({-1})}), qp({el({1, 1})})}), qfield_frac_one());
  EXPECT_EQ(n_shift_ratio(*t, 0).value(), qfield_frac_one());
}

TEST_F(HolonomicTermTest, QuotientsAgreeWithExactValues) {
  const ExprId two_k = mul({i(2), k});
  const std::vector<ExprId> terms = {
      mul({binom(n, k), binom(add({n, k}), k)}),
      mul({pw(i(2), k), binom(n, k), pw(add({n, k, i(1)}), i(-1))}),
      mul({pool.func("factorial", {add({n, two_k})}), pw(pool.func("factorial", {k}), i(-2)),
           pw(pool.rational_i32(1, 3), add({n, k}))}),
      mul({pool.func("pochhammer", {add({n, i(1)}), k}), pw(pool.func("gamma", {add({k, i(1)})}), i(-1))}),
      pw(binom(n, k), i(3)),
  };
  for (ExprId f : terms) {
    Result<HolonomicTerm, HolonomicError> t = parse(f);
    ASSERT_TRUE(t.ok()) << display_plain(pool, f) << ": " << t.error().detail;
    expect_ratio(f, k_shift_ratio(*t).value(), 0, 1);
    expect_ratio(f, n_shift_ratio(*t, 1).value(), 1, 0);
    expect_ratio(f, n_shift_ratio(*t, 2).value(), 2, 0);
    expect_ratio(f, n_shift_ratio(*t, -1).value(), -1, 0);
  }
}

TEST_F(HolonomicTermTest, HeadsAndExponentialFactors) {
  EXPECT_EQ(parse(pool.func("factorial", {n}))->gammas, (std::vector<GammaFactor>{{1, 0, 1, 1}}));
  // pochhammer(n, k) is Γ(n + k)/Γ(n), hence no added 1 as with factorial, and a second factor
  // free of k.
  EXPECT_EQ(parse(pool.func("pochhammer", {n, k}))->gammas, (std::vector<GammaFactor>{{1, 1, 0, 1}, {1, 0, 0, -1}}));
  struct Case {
    ExprId e;
    // The expected split is r·z^k·w^n. For example 3^(n + 2) = 9·3^n gives r = 9, z = 1, w = 3.
    BigRat r, z, w;
  };
  const std::vector<Case> cases = {
      {mul({pw(i(2), k), binom(n, k)}), 1, 2, 1},
      {pw(pool.rational_i32(1, 2), add({n, k})), 1, BigRat(1, 2), BigRat(1, 2)},
      {pw(i(3), add({n, i(2)})), 9, 1, 3},
      {pw(i(2), add({k, i(1024)})), BigRat(BigInt(1) << 1024), 2, 1},
  };
  for (const Case& c : cases) {
    Result<HolonomicTerm, HolonomicError> t = parse(c.e);
    ASSERT_TRUE(t.ok()) << display_plain(pool, c.e);
    EXPECT_EQ(t->rational, qfield_frac_from_elem(qfield_elem_from_rational(c.r)));
    EXPECT_EQ(t->z, c.z);
    EXPECT_EQ(t->w, c.w);
  }
  // (n + k)^32 is a rational part; gamma(n + 1/2) keeps c = 1/2.
  EXPECT_TRUE(parse(pw(add({n, k}), i(32)))->gammas.empty());
  EXPECT_EQ(parse(pool.func("gamma", {add({n, pool.rational_i32(1, 2)})}))->gammas,
            (std::vector<GammaFactor>{{1, 0, BigRat(1, 2), 1}}));
}

TEST_F(HolonomicTermTest, RefusalTexts) {
  // Taken from the printer rather than written out, so the expected text follows the display form
  // of k/2.
  const std::string k_half = display_plain(pool, mul({pool.rational_i32(1, 2), k}));
  struct Case {
    ExprId e;
    std::string text;
  };
  // Two exponent rules meet here: a numeric exponent may reach 32 in absolute value, even over a
  // constant base, while an exponent containing n or k must have integer coefficients and an
  // integer constant. The last case prints n·k + 1 because factorial(x) is read as Γ(x + 1) before
  // its argument is checked.
  const std::vector<Case> cases = {
      {pw(i(2), mul({pool.rational_i32(1, 2), k})), "exponent " + k_half + " is not integer-affine in the two indices"},
      {pw(i(2), add({n, pool.rational_i32(1, 2)})), "constant part of an exponential exponent must be an integer"},
      {pw(i(0), k), "0 raised to a symbolic power"},
      {pw(n, k), "power with symbolic exponent needs a rational base, got n"},
      {pw(add({n, k}), i(33)), "exponent 33 is outside the supported range (|e| \u2264 32)"},
      {pw(i(2), i(40)), "exponent 40 is outside the supported range (|e| \u2264 32)"},
      {pool.func("sin", {k}),
       "function `sin/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
      {pool.func("binomial", {n}),
       "function `binomial/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
      {pool.func("gamma", {add({mul({i(2), n}), mul({pool.rational_i32(1, 3), k})})}),
       "gamma argument " + display_plain(pool, add({mul({i(2), n}), mul({pool.rational_i32(1, 3), k})})) +
           " is not integer-affine in the two indices"},
      {pool.func("factorial", {mul({n, k})}),
       "gamma argument " + display_plain(pool, add({mul({n, k}), i(1)})) + " is not integer-affine in the two indices"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e), c.text) << display_plain(pool, c.e);
  // A sum of terms and a foreign symbol are unsupported nodes.
  const ExprId sum = add({binom(n, k), i(1)});
  EXPECT_EQ(refusal(sum), "unsupported node " + node_debug(pool.get(sum)) + " in " + display_plain(pool, sum));
  const ExprId m = pool.symbol("m", Domain::Integer);
  // The message names the node that failed, here the symbol m, and not the product around it.
  EXPECT_EQ(refusal(mul({m, binom(n, k)})), "unsupported node " + node_debug(pool.get(m)) + " in m");
  // One past the 2^(k + 1024) accepted above, and reported as an exhausted limit rather than as a
  // term outside the class.
  EXPECT_EQ(refusal(pw(i(2), add({k, i(1025)})), HolonomicError::Kind::SearchExhausted),
            "exponential factor exponent exceeds the supported limit");
  ExprId nest = binom(n, k);
  // An exponent of 1 keeps each power within range, so depth alone causes the refusal.
  for (int d = 0; d < 70; ++d) nest = pw(nest, i(1));
  EXPECT_EQ(refusal(nest), "expression nests deeper than the parser supports");
}

TEST_F(HolonomicTermTest, NestedPowersAreBounded) {
  // ((k + n + 1)^32)^32 ... would be a polynomial of degree 32⁴.
  ExprId e = add({k, n, i(1)});
  for (int d = 0; d < 4; ++d) e = pw(e, i(32));
  EXPECT_EQ(refusal(e, HolonomicError::Kind::SearchExhausted), "exponent too large");
  ExprId g = binom(n, k);
  // Powers of gamma factors only multiply stored exponents, so 32^5 = 2^25 parses cheaply, unlike
  // the polynomial above. The quotient would have to expand that power, and is refused there
  // instead.
  for (int d = 0; d < 5; ++d) g = pw(g, i(32));
  Result<HolonomicTerm, HolonomicError> t = parse(g);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->gammas[0].e, 1 << 25);
  EXPECT_EQ(k_shift_ratio(*t).error(), exponent_too_large());
}

TEST_F(HolonomicTermTest, ShiftRatioRefusals) {
  HolonomicTerm zero;
  zero.rational = qfield_frac_zero();
  EXPECT_EQ(k_shift_ratio(zero).error().detail, "term vanishes identically");
  EXPECT_EQ(n_shift_ratio(zero, 1).error().detail, "term vanishes identically");
  // A shift by zero is answered even for the vanishing term, although other shifts of it are
  // refused.
  EXPECT_TRUE(n_shift_ratio(zero, 0).ok());
  HolonomicTerm g;
  g.gammas.push_back({2, 0, 1, 1});  // Γ(2n + 1): a shift of 512 is the largest
  // Each unit of shift contributes one factor linear in n: 2·256 = 512 factors, all free of k, so
  // the constant coefficient in k has degree 512.
  EXPECT_EQ(n_shift_ratio(g, 256).value().num.coeffs.at(0).num.degree(), 512);
  EXPECT_EQ(n_shift_ratio(g, -257).error().detail, "gamma argument shift -514 exceeds the supported limit of 512");
  g.gammas[0] = {2, 1, 0, 1};  // Γ(2n + k)
  Result<QFieldFrac, HolonomicError> big = n_shift_ratio(g, 300);
  EXPECT_EQ(big.error().kind, HolonomicError::Kind::SearchExhausted);
  EXPECT_EQ(big.error().detail, "gamma argument shift 600 exceeds the supported limit of 512");
  // With a = 2^62 and a shift of 4 the product 2^64 does not fit in 64 bits. It must be reported
  // as an overflow, not wrapped to a small shift that would pass the limit.
  g.gammas[0].a = std::int64_t{1} << 62;
  EXPECT_EQ(n_shift_ratio(g, 4).error(), gamma_shift_overflow());
  const QFieldPoly three = qfield_poly_constant(qfield_elem_from_int(3));
  // Γ(x + m)/Γ(x) at x = 3: m = −4 would divide by 2·1·0·(−1), a pole, while m = −2 gives 1/(2·1)
  // = 1/2.
  EXPECT_EQ(gamma_shift_ratio(three, -4).error().detail, "gamma pole");
  EXPECT_EQ(gamma_shift_ratio(three, -2).value(), qfield_frac_from_elem(qfield_elem_from_rational(BigRat(1, 2))));
  EXPECT_EQ(gamma_shift_ratio(three, 0).value(), qfield_frac_one());
}

TEST_F(HolonomicTermTest, GammaQuotientsAreTheProductsOfTheirFactors) {
  // The three forms depend on both indices, on k alone and on n alone.
  for (const AffineForm& f : {AffineForm{2, -3, BigRat(1, 2)}, AffineForm{0, 1, 1}, AffineForm{5, 0, BigRat(-2, 3)}}) {
    const QFieldPoly x = affine_form_to_poly(f);
    for (std::int64_t m : {1, 6, -5}) {
      QFieldPoly prod = qfield_poly_one();
      for (std::int64_t i = 0; i < (m > 0 ? m : -m); ++i) {
        // For m > 0 the factors are x, x + 1, ..., x + m − 1. For m < 0 they are x − 1, ..., x −
        // |m|, and their product belongs in the denominator.
        const std::int64_t shift = m > 0 ? i : -(i + 1);
        prod = qfield_poly_mul(prod, qfield_poly_add(x, qfield_poly_constant(qfield_elem_from_int(shift))));
      }
      const QFieldFrac want = m > 0 ? qfield_frac_from_poly(prod) : qfield_frac_reduce({qfield_poly_one(), prod});
      EXPECT_EQ(gamma_shift_ratio(x, m).value(), want) << f.a << " " << f.b << " " << m;
    }
  }
}

TEST_F(HolonomicTermTest, RationalPowersAndSizes) {
  EXPECT_EQ(rational_pow(0, 0).value(), 1);
  EXPECT_EQ(rational_pow(0, 5).value(), 0);
  EXPECT_EQ(rational_pow(0, -1).error().detail, "zero base raised to a negative power");
  EXPECT_EQ(rational_pow(BigRat(2, 3), -2).value(), BigRat(9, 4));
  EXPECT_EQ(rational_pow(2, 1025).error().kind, HolonomicError::Kind::SearchExhausted);
  // 2^4095 takes 4096 bits, the largest size accepted; 2^4096 takes one more.
  EXPECT_TRUE(rational_within_bits(BigRat(BigInt(1) << 4095)));
  EXPECT_FALSE(rational_within_bits(BigRat(BigInt(1) << 4096)));
  EXPECT_EQ(expr_to_rational_constant(mul({i(3), pw(pool.rational_i32(1, 2), i(2))}), pool), BigRat(3, 4));
  EXPECT_FALSE(expr_to_rational_constant(k, pool).has_value());
  // (2^30)^32 = 2^960 stays within the size limit, while the nested power on the next line reaches
  // 2^4800.
  EXPECT_TRUE(expr_to_rational_constant(pw(i(1 << 30), i(32)), pool).has_value());
  EXPECT_FALSE(expr_to_rational_constant(pw(pw(i(1 << 30), i(5)), i(32)), pool).has_value());
  HolonomicTerm t;
  t.gammas.push_back({1, 0, 0, 1});
  t.z = 2;
  // The zeroth power keeps the gamma entry with exponent 0 instead of removing it.
  EXPECT_EQ(holonomic_term_pow(t, 0)->gammas[0].e, 0);
  EXPECT_EQ(holonomic_term_pow(t, -3)->z, BigRat(1, 8));
  EXPECT_FALSE(holonomic_term_pow(t, 33).has_value());
  // Multiplying the exponent 2^30 by 4 gives 2^32, which is refused although the power 4 itself is
  // in range.
  t.gammas[0].e = 1 << 30;
  EXPECT_FALSE(holonomic_term_pow(t, 4).has_value());
}

TEST_F(HolonomicTermTest, AffineFormsAndConversions) {
  EXPECT_EQ(parse_affine_form(add({mul({i(2), n}), mul({i(-3), k}), pool.rational_i32(1, 2)}), n, k, pool),
            (AffineForm{2, -3, BigRat(1, 2)}));
  // Constants are distributed before integrality is judged: ½·(2n + 4) is n + 2, whereas ½·n below
  // keeps a fractional index coefficient and is refused. The constant part may be fractional.
  EXPECT_EQ(parse_affine_form(mul({pool.rational_i32(1, 2), add({mul({i(2), n}), i(4)})}), n, k, pool),
            (AffineForm{1, 0, 2}));
  EXPECT_FALSE(parse_affine_form(mul({n, k}), n, k, pool).has_value());
  EXPECT_FALSE(parse_affine_form(pw(k, i(-1)), n, k, pool).has_value());
  EXPECT_FALSE(parse_affine_form(mul({pool.rational_i32(1, 2), n}), n, k, pool).has_value());
  EXPECT_EQ(affine_form_to_poly({1, 0, 2}), qp({el({2, 1})}));
  // Round trip through expressions: the same fraction back.
  const QFieldFrac f = qfield_frac_reduce({qp({el({0, 1}), el({1})}), qp({el({1}, {1, 1}), {}, el({1})})});
  const ExprId e = qfield_frac_to_expr(f, n, k, pool);
  EXPECT_EQ(expr_to_qfield_frac(e, n, k, pool), f);
  EXPECT_EQ(qfield_poly_to_expr({}, n, k, pool), i(0));
  // The conversion writes the unit coefficient out, so k comes back as the product 1·k.
  EXPECT_EQ(qfield_frac_to_expr(qfield_frac_from_poly(qfield_poly_var()), n, k, pool), mul({i(1), k}));
}

}  // namespace
}  // namespace veltrane
