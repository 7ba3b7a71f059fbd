/*
 * Checks creative telescoping for sums over one or more bound indices, from polynomial arithmetic
 * up to statements about the sum. A term is parsed into a rational part, exponential bases and
 * gamma factors; its shift ratios feed a search for coefficients a_i(n) and certificates whose
 * differences in the indices add up to Σ a_i(n)·F(n+i). The boundary tests then ask whether the
 * certificates vanish on the faces of a box of constant limits, which is needed before the
 * identity says anything about the sum. Refusal texts are compared word for word, so a change of
 * wording must be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/telescoping2d/telescoping2d.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

using Kind = Telescoping2dError::Kind;

// One exponent per variable: position 0 is n, and the bound indices follow in the order they are
// passed.
TelescopingExponents ex(std::initializer_list<std::uint32_t> e) { return TelescopingExponents(e); }

// Terms are added one at a time, so repeated exponents are merged and terms that cancel disappear,
// as in any sum of polynomials.
TelescopingPoly poly(std::initializer_list<std::pair<TelescopingExponents, BigRat>> terms) {
  TelescopingPoly p;
  for (const auto& [e, c] : terms) p = TelescopingPoly::add(p, {{{e, c}}});
  return p;
}

class TelescopingTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId j = pool.symbol("j", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId l = pool.symbol("l", Domain::Integer);

  ExprId i(int v) { return pool.integer(v); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, std::vector<ExprId> a) { return pool.func(name, std::move(a)); }
  ExprId binom(ExprId a, ExprId b) { return f("binomial", {a, b}); }

  // Parses at depth 0 and returns the refusal text; the success marker cannot equal an expected
  // text, so an accepted expression shows up as a mismatch.
  std::string refusal(ExprId e, std::vector<ExprId> idx, Kind kind = Kind::NotProperHypergeometric) {
    Result<TelescopingTerm, Telescoping2dError> t = parse_telescoping_term(e, n, idx, pool, 0);
    if (t.ok()) return "<parsed>";
    EXPECT_EQ(t.error().kind, kind) << t.error().detail;
    return t.error().detail;
  }
  std::string plain(ExprId e) { return display_plain(pool, e); }

  // The numerator and denominator of a fraction as one comparable value.
  static bool same(const TelescopingFrac& a, const TelescopingFrac& b) { return TelescopingFrac::equals(a, b); }
};

// --- polynomials ----------------------------------------------------------------

TEST_F(TelescopingTest, PolynomialBasics) {
  const TelescopingPoly zero = TelescopingPoly::constant(0, 3);
  EXPECT_TRUE(zero.is_zero());
  // The zero polynomial still counts as a constant, with the value 0, although it has no terms.
  EXPECT_EQ(TelescopingPoly::as_constant(zero), BigRat(0));
  const TelescopingPoly p = poly({{ex({1, 0}), 2}, {ex({0, 1}), 1}});
  EXPECT_EQ(TelescopingPoly::pow(p, 0), TelescopingPoly::constant(1, 2));
  EXPECT_TRUE(TelescopingPoly::pow(TelescopingPoly(), 3).is_zero());
  // (x1)^2 shifted by −1 in variable 1.
  const TelescopingPoly x2 = poly({{ex({0, 2}), 1}});
  // (x − 1)² = x² − 2x + 1: the shift replaces the variable, here by x − 1, and the expected value
  // lists the expanded terms.
  EXPECT_EQ(TelescopingPoly::shift(x2, 1, -1), poly({{ex({0, 2}), 1}, {ex({0, 1}), -2}, {ex({0, 0}), 1}}));
  // p − p has no stored zeros.
  EXPECT_TRUE(TelescopingPoly::add(p, TelescopingPoly::neg(p)).is_zero());
  // (2n + x)^3 computed by substitution equals the product.
  const TelescopingPoly cube = TelescopingPoly::mul(p, TelescopingPoly::mul(p, p));
  EXPECT_EQ(TelescopingPoly::pow(p, 3), cube);
  EXPECT_EQ(TelescopingPoly::substitute(poly({{ex({0, 3}), 1}}), 1, p), cube);
}

TEST_F(TelescopingTest, FractionsCompareByCrossMultiplication) {
  const TelescopingPoly x = TelescopingPoly::monomial(1, 2);
  const TelescopingFrac a{x, TelescopingPoly::scale(x, 2)};
  // x/(2x) and 1/2 are equal because x·1 = 2x·(1/2); no common factor has to be cancelled for the
  // comparison.
  EXPECT_TRUE(same(a, TelescopingFrac::constant(BigRat(1, 2), 2)));
  EXPECT_FALSE(same(a, TelescopingFrac::one(2)));
  // Zero has no inverse, so this and the power −1 below give no value, and callers must test the
  // result before using it.
  EXPECT_FALSE(TelescopingFrac::inv(TelescopingFrac::constant(0, 2)).has_value());
  EXPECT_FALSE(TelescopingFrac::pow(TelescopingFrac::constant(0, 2), -1).has_value());
  EXPECT_TRUE(same(*TelescopingFrac::pow(a, 0), TelescopingFrac::one(2)));
  EXPECT_TRUE(same(TelescopingFrac::sub(TelescopingFrac::add(a, a), a), a));
}

TEST_F(TelescopingTest, ExpressionConversion) {
  const std::vector<ExprId> idx{j};
  // The accepted exponents end at 32, and both sides of the limit are checked.
  EXPECT_FALSE(expr_to_telescoping_frac(pw(n, i(33)), n, idx, pool, 0).has_value());
  EXPECT_TRUE(expr_to_telescoping_frac(pw(n, i(32)), n, idx, pool, 0).has_value());
  std::optional<TelescopingFrac> inv = expr_to_telescoping_frac(pw(j, i(-2)), n, idx, pool, 0);
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(inv->num, TelescopingPoly::constant(1, 2));
  EXPECT_EQ(inv->den, poly({{ex({0, 2}), 1}}));
  // The node is interned directly so that the converter itself meets 0^−1, whatever the pool's own
  // power builder would do with it.
  EXPECT_FALSE(expr_to_telescoping_frac(pool.intern(node::Pow{i(0), i(-1)}), n, idx, pool, 0).has_value());
  // k is a symbol of the pool but is not listed among the indices, so it is no variable of the
  // field.
  EXPECT_FALSE(expr_to_telescoping_frac(k, n, idx, pool, 0).has_value());
  // Back to expressions.
  const ExprId half_nj = TelescopingPoly::to_expr(poly({{ex({1, 1}), BigRat(1, 2)}}), n, idx, pool);
  EXPECT_EQ(half_nj, mul({pool.rational_i32(1, 2), n, j}));
  EXPECT_EQ(TelescopingPoly::to_expr(TelescopingPoly::constant(1, 2), n, idx, pool), i(1));
  // A polynomial without terms must become the integer 0, not an empty sum.
  EXPECT_EQ(TelescopingPoly::to_expr(TelescopingPoly(), n, idx, pool), i(0));
}

TEST_F(TelescopingTest, NestedPowersStayBounded) {
  // ((n + j + k + l)^32)^32 would have millions of terms: refused, not formed.
  const std::vector<ExprId> idx{j, k, l};
  // The inner power is homogeneous of degree 32 in four variables, C(35, 3) = 6545 terms. The
  // outer one would have C(1027, 3), about 180 million, so the size has to be limited before
  // multiplying out.
  const ExprId base = pool.intern(node::Pow{add({n, j, k, l}), i(32)});
  const ExprId nested = pool.intern(node::Pow{base, i(32)});
  EXPECT_FALSE(expr_to_telescoping_frac(nested, n, idx, pool, 0).has_value());
  // The kind differs from the usual refusal: the expression is too large to expand, which does not
  // mean it lies outside the class.
  EXPECT_EQ(refusal(nested, idx, Kind::SearchExhausted), "exponent too large");
}

// --- terms --------------------------------------------------------------------------

TEST_F(TelescopingTest, ParsesProductsOfBinomials) {
  Result<TelescopingTerm, Telescoping2dError> t =
      parse_telescoping_term(mul({binom(n, j), binom(n, k)}), n, {j, k}, pool, 0);
  ASSERT_TRUE(t.ok()) << t.error().detail;
  EXPECT_EQ(t->w, 1);
  // There is one base per bound index in z, while w is the base of n.
  EXPECT_EQ(t->z, (std::vector<BigRat>{1, 1}));
  EXPECT_TRUE(same(t->rational, TelescopingFrac::one(3)));
  using G = TelescopingTerm::GammaFactor;
  // Each factor holds the coefficients of n, j and k, then the constant and the power. binomial(n,
  // j) is Γ(n+1)/(Γ(j+1)·Γ(n−j+1)), hence the constants 1. The factor Γ(n+1) appears twice: equal
  // factors are kept apart and not merged into power 2.
  const std::vector<G> want{{{1, 0, 0}, 1, 1}, {{0, 1, 0}, 1, -1}, {{1, -1, 0}, 1, -1},
                            {{1, 0, 0}, 1, 1}, {{0, 0, 1}, 1, -1}, {{1, 0, -1}, 1, -1}};
  EXPECT_EQ(t->gammas, want);
  Result<TelescopingTerm, Telescoping2dError> e = parse_telescoping_term(pw(i(2), add({n, j})), n, {j}, pool, 0);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->w, 2);
  EXPECT_EQ(e->z, std::vector<BigRat>{2});
  // A gamma argument may have a fractional constant, since the shifts still move it by whole
  // numbers. The coefficients of n and the indices must be integers.
  EXPECT_TRUE(parse_telescoping_term(f("gamma", {add({n, j, pool.rational_i32(1, 2)})}), n, {j}, pool, 0).ok());
}

TEST_F(TelescopingTest, RefusalTexts) {
  const std::vector<ExprId> idx{j};
  // Neither n nor a bound index, so it stands for a symbol the parser has no role for.
  const ExprId y = pool.symbol("y", Domain::Integer);
  struct Case {
    ExprId e;
    std::string text;
  };
  // The first two rows fail for different reasons: in n/2 the coefficient is not an integer, while
  // in n + 1/2 only the constant is fractional, which would bring in the irrational factor
  // 2^(1/2).
  const std::vector<Case> cases{
      {pw(i(2), mul({pool.rational_i32(1, 2), n})), "exponent (n * 1/2) is not integer-affine in the bound indices"},
      {pw(i(2), add({n, pool.rational_i32(1, 2)})), "constant part of an exponential exponent must be an integer"},
      {pw(i(0), n), "0 raised to a symbolic power"},
      {pw(y, n), "power with symbolic exponent needs a rational base, got y"},
      {f("gamma", {mul({n, j})}), "gamma argument (n * j) is not integer-affine in the bound indices"},
      {pool.intern(node::Pow{add({n, j}), i(33)}), "exponent 33 is outside the supported range (|e| <= 32)"},
      {f("sin", {n}),
       "function `sin/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
      {f("binomial", {n}),
       "function `binomial/1` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
       "pochhammer)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.e, idx), c.text) << plain(c.e);
  EXPECT_NE(refusal(f("gamma", {add({mul({pool.rational_i32(1, 2), n}), j})}), idx).find("not integer-affine"),
            std::string::npos);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the text open.
  EXPECT_EQ(refusal(y, idx).rfind("unsupported node ", 0), 0U);
}

TEST_F(TelescopingTest, ShiftRatios) {
  const std::vector<ExprId> idx{j};
  Result<TelescopingTerm, Telescoping2dError> t =
      parse_telescoping_term(f("factorial", {add({n, mul({i(2), j})})}), n, idx, pool, 0);
  ASSERT_TRUE(t.ok());
  const TelescopingPoly a = poly({{ex({1, 0}), 1}, {ex({0, 1}), 2}});  // n + 2j
  auto plus = [&](int c) { return TelescopingPoly::add(a, TelescopingPoly::constant(c, 2)); };
  // Variable 1 is j, and j → j + 1 raises n + 2j by 2: (a + 2)!/a! = (a + 1)(a + 2).
  Result<TelescopingFrac, Telescoping2dError> up = telescoping_shift_ratio(*t, 1, 1);
  ASSERT_TRUE(up.ok());
  EXPECT_TRUE(same(*up, {TelescopingPoly::mul(plus(1), plus(2)), TelescopingPoly::constant(1, 2)}));
  // Downwards the argument falls by 2: (a − 2)!/a! = 1/(a(a − 1)).
  Result<TelescopingFrac, Telescoping2dError> down = telescoping_shift_ratio(*t, 1, -1);
  ASSERT_TRUE(down.ok());
  EXPECT_TRUE(same(*down, {TelescopingPoly::constant(1, 2), TelescopingPoly::mul(a, plus(-1))}));
  // The limit applies to the movement of the gamma argument, not of the index: 300 steps of j with
  // coefficient 2 make 600.
  Result<TelescopingFrac, Telescoping2dError> far = telescoping_shift_ratio(*t, 1, 300);
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error().detail, "gamma argument shift 600 exceeds the supported limit of 512");
  // Zero parses as a term; it is refused later, when a ratio would have to divide by it.
  Result<TelescopingTerm, Telescoping2dError> zero = parse_telescoping_term(i(0), n, idx, pool, 0);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(telescoping_shift_ratio(*zero, 0, 1).error().detail, "term vanishes identically");
}

// --- the search ------------------------------------------------------------------

TEST_F(TelescopingTest, FindsTheOneIndexBinomialRecurrence) {
  Result<TelescopingMdCertificate, Telescoping2dError> c = telescope_md(binom(n, j), n, {j}, pool, {});
  ASSERT_TRUE(c.ok()) << c.error().detail;
  EXPECT_EQ(c->order, 1U);
  // 2·F(n, j) − F(n+1, j) = binomial(n, j) − binomial(n, j−1) by Pascal's rule. This is the
  // difference in j of binomial(n, j−1), and summed over j it gives S(n+1) = 2·S(n).
  EXPECT_EQ(c->coeffs, (std::vector<ExprId>{i(2), i(-1)}));
  ASSERT_EQ(c->certs.size(), 1U);
  std::optional<TelescopingFrac> cert = expr_to_telescoping_frac(c->certs[0], n, {j}, pool, 0);
  ASSERT_TRUE(cert.has_value());
  // (j² + j) / ((j + 1)(n − j + 1)), unreduced.
  EXPECT_EQ(cert->num, poly({{ex({0, 2}), 1}, {ex({0, 1}), 1}}));
  EXPECT_EQ(cert->den, TelescopingPoly::mul(poly({{ex({0, 1}), 1}, {ex({0, 0}), 1}}),
                                            poly({{ex({1, 0}), 1}, {ex({0, 1}), -1}, {ex({0, 0}), 1}})));
}

TEST_F(TelescopingTest, TwoIndexSearchVerifiesItsCertificate) {
  // Σ_j Σ_k binomial(n, j)·binomial(n, k) = 4^n.
  const ExprId term = mul({binom(n, j), binom(n, k)});
  // The options are the largest order, the largest degree of the coefficients in n and the largest
  // certificate degree.
  Result<Telescoping2dCertificate, Telescoping2dError> c = telescope2d(term, n, j, k, pool, {2, 2, 3});
  ASSERT_TRUE(c.ok()) << c.error().detail;
  EXPECT_EQ(c->order, 1U);
  EXPECT_EQ(c->coeffs, (std::vector<ExprId>{i(4), i(-1)}));
  Result<TelescopingMdCertificate, Telescoping2dError> md = telescope_md(term, n, {j, k}, pool, {2, 2, 3});
  ASSERT_TRUE(md.ok());
  // The two-index entry point must return the same certificates as the general one, in the order
  // of the indices.
  EXPECT_EQ(md->certs, (std::vector<ExprId>{c->cert1, c->cert2}));
}

TEST_F(TelescopingTest, SameCertificateWhenTheModularFilterDoesNotApply) {
  // Γ(n + j + c): F(n+1, j) = F(n, j+1), so −F(n) + F(n+1) = Δ_j F. With
  // c = 1/(2^31 − 1) the system's entries have denominators divisible by the
  // word prime of the rank filter, and the exact path alone decides.
  for (const BigRat& c : {BigRat(1, 3), BigRat(1, 2147483647)}) {
    const ExprId term = f("gamma", {add({n, j, pool.rational(c.get_num(), c.get_den())})});
    Result<TelescopingMdCertificate, Telescoping2dError> r = telescope_md(term, n, {j}, pool, {});
    ASSERT_TRUE(r.ok()) << r.error().detail;
    EXPECT_EQ(r->coeffs, (std::vector<ExprId>{i(-1), i(1)}));
    // The certificate is the factor by which F is multiplied, so 1 means that F itself is
    // differenced.
    EXPECT_EQ(r->certs, std::vector<ExprId>{i(1)});
  }
}

TEST_F(TelescopingTest, InvalidInput) {
  const ExprId t = binom(n, j);
  struct Case {
    std::vector<ExprId> idx;
    Telescoping2dOpts opts;
    std::string text;
  };
  // The first row breaks two rules, no index and order 0, and fixes which one is reported. The
  // rows with n, a repeated j and the number 1 share one text: each index must be a symbol,
  // different from n and from the others.
  const std::vector<Case> cases{
      {{}, {0, 2, 2}, "at least one bound index is required"},
      {{n}, {}, "n and every bound index must be pairwise distinct symbols"},
      {{j, j}, {}, "n and every bound index must be pairwise distinct symbols"},
      {{i(1)}, {}, "n and every bound index must be pairwise distinct symbols"},
      {{j}, {0, 2, 2}, "max_order must be at least 1"},
  };
  for (const Case& c : cases) {
    Result<TelescopingMdCertificate, Telescoping2dError> r = telescope_md(t, n, c.idx, pool, c.opts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::InvalidInput);
    EXPECT_EQ(r.error().detail, c.text);
    EXPECT_EQ(r.error().code(), "E-HOLO-042");
  }
  // Degree bounds of zero are valid.
  EXPECT_TRUE(telescope_md(t, n, {j}, pool, {1, 0, 2}).ok());
}

TEST_F(TelescopingTest, UnknownCountsAndCeilings) {
  // The arguments are the order, the coefficient degree, the number r of indices and the
  // certificate degree D. The values follow (order + 1)(a_degree + 1) + r·(D + 1)^(r+1): here 2·3
  // + 2·4³ = 134.
  EXPECT_EQ(telescoping_unknown_count(1, 2, 2, 3), 134U);
  EXPECT_EQ(telescoping_unknown_count(1, 2, 2, 4), 256U);
  EXPECT_EQ(telescoping_unknown_count(1, 0, 3, 3), 2U + 768U);
  // D + 1 would wrap to 0 and make a huge probe look tiny, so the count stops at the largest
  // value.
  EXPECT_EQ(telescoping_unknown_count(1, 0, 2, std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  // Probes up to 146 unknowns, one large probe of 171, then the next large
  // probe (198) passes the cumulative ceiling and is refused; the search
  // ends with the ceilings suffix.
  const ExprId term = pw(binom(n, j), i(2));
  // With one index and constant coefficients a probe has 2 + (D + 1)² unknowns: 146 at D = 11, 171
  // at D = 12 and 198 at D = 13. The last two together make 369, past 300. No recurrence of order
  // 1 with constant coefficients exists, because the sum is binomial(2n, n), whose ratio depends
  // on n.
  Result<TelescopingMdCertificate, Telescoping2dError> r = telescope_md(term, n, {j}, pool, {1, 0, 1000});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Kind::SearchExhausted);
  // Only the start is fixed here; the ceilings suffix is searched for separately below.
  EXPECT_EQ(r.error().detail.rfind("no verified 1-index certificate of order <= 1 was found for ", 0), 0U);
  EXPECT_NE(r.error().detail.find(" (at least one (order, a_degree, cert_degree) combination within these bounds was "
                                  "skipped without being attempted, refused by this module's resource ceilings "
                                  "(MAX_ANSATZ_UNKNOWNS = 400 unknowns for any single probe; "
                                  "MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300 total across every probe at or above "
                                  "150 unknowns in one search call)"),
            std::string::npos);
  // Bounds at the top of the range do not make the loops run away.
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  // A recurrence is within reach: raising n by 3 or j by 2 adds 6 to 2n + 3j, so F(n+3, j) = F(n,
  // j+2). The search can therefore stop long before the bounds do.
  EXPECT_TRUE(telescope_md(f("gamma", {add({mul({i(2), n}), mul({i(3), j})})}), n, {j}, pool, {big, big, big}).ok());
}

TEST_F(TelescopingTest, ExhaustedWithoutSuffixWhenNothingWasRefused) {
  // 1/(n + j) has no certificate of order 1 with constant a and numerator.
  Result<TelescopingMdCertificate, Telescoping2dError> r =
      telescope_md(pw(add({n, j, i(1)}), i(-1)), n, {j}, pool, {1, 0, 0});
  ASSERT_FALSE(r.ok());
  // The whole text is compared, not just its start, because that is what shows the ceilings suffix
  // is missing. The single probe has 2 + 1 = 3 unknowns, far below every ceiling.
  EXPECT_EQ(r.error().detail,
            "no verified 1-index certificate of order <= 1 was found for (n + j + 1)^-1 within "
            "a_degree <= 0 and certificate degree <= 0");
}

TEST_F(TelescopingTest, BudgetStopsTheSearch) {
  BudgetLimits limits;
  limits.max_steps = 1;
  push_budget(limits);
  Result<TelescopingMdCertificate, Telescoping2dError> r = telescope_md(binom(n, j), n, {j}, pool, {});
  // Popped before the assertions, since a failing ASSERT returns at once and would leave the
  // one-step budget in force for later tests.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Kind::SearchExhausted);
  // The error carries the budget record, so a caller can tell a stopped search from one that tried
  // everything and found nothing.
  EXPECT_TRUE(r.error().budget.has_value());
  EXPECT_EQ(r.error().detail.rfind("the multi-index telescoping search was stopped before it finished", 0), 0U);
}

// --- boundary ------------------------------------------------------------------------

TEST_F(TelescopingTest, BoundaryLimitsAndCounts) {
  Result<TelescopingMdCertificate, Telescoping2dError> c =
      telescope_md(mul({binom(n, j), binom(n, k)}), n, {j, k}, pool, {2, 2, 3});
  ASSERT_TRUE(c.ok());
  const ExprId term = mul({binom(n, j), binom(n, k)});
  // Keeps the certificates and the term fixed, so the cases below differ only in their limits.
  auto status = [&](std::vector<std::pair<ExprId, ExprId>> lim) {
    return telescoping_md_boundary(c->certs, term, n, {j, k}, lim, pool);
  };
  EXPECT_EQ(status({{i(0), i(5)}}).reason, "2 bound indices were supplied but 1 limit pairs");
  // The limit n is a valid integer-affine form but not a constant. With a moving limit, S(n + i)
  // would cover a different range for each i and the recurrence would need correction terms.
  EXPECT_EQ(status({{i(0), n}, {i(0), i(5)}}).reason,
            "limit n depends on n or on a bound index; this module only supports constant (n-independent) "
            "rectangular ranges \u2014 see the module docs");
  EXPECT_NE(status({{i(0), add({j, i(1)})}, {i(0), i(5)}}).reason.find("depends on n or on a bound index"),
            std::string::npos);
  EXPECT_EQ(status({{pool.rational_i32(1, 2), i(5)}, {i(0), i(5)}}).reason, "limit 1/2 is not an integer");
  // n² also depends on n, but it is refused earlier in kind: it is no affine form at all, and the
  // text says so.
  EXPECT_EQ(status({{i(0), pw(n, i(2))}, {i(0), i(5)}}).reason,
            "limit n^2 is not an integer-affine expression in n and the bound indices");
  // Each certificate belongs to one index, so the two counts must agree before the faces can be
  // formed.
  EXPECT_EQ(telescoping_md_boundary(c->certs, term, n, {j}, {{i(0), i(5)}}, pool).reason,
            "result carries 2 certificates but 1 bound indices were supplied");
  EXPECT_EQ(telescoping_md_boundary(c->certs, f("sin", {n}), n, {j, k}, {{i(0), i(5)}, {i(0), i(5)}}, pool)
                .reason.rfind("term does not re-parse as proper hypergeometric: telescoping2d: not a proper", 0),
            0U);
  // Certificates are numbered from 1 in the text, so the broken first entry is reported as 1.
  EXPECT_EQ(
      telescoping_md_boundary({f("sin", {n}), c->certs[1]}, term, n, {j, k}, {{i(0), i(5)}, {i(0), i(5)}}, pool).reason,
      "certificate 1 does not parse back into Q(n,x)");
}

TEST_F(TelescopingTest, BoundaryFaces) {
  const ExprId one_over = pw(f("gamma", {add({i(3), mul({i(-1), j})})}), i(-1));  // 1/Γ(3 − j)
  struct Case {
    ExprId term;
    ExprId cert;
    int lo;
    int hi;
    bool vanishes;
    std::string reason;
  };
  const std::string face_lo =
      "boundary face at x1 = lo was not provably zero by the (deliberately conservative) "
      "pointwise criterion this module implements";
  // Summing G(j+1) − G(j) over lo..hi leaves G(hi + 1) − G(lo). The upper face therefore lies one
  // step past the last summed index, at hi + 1.
  const std::string face_hi =
      "boundary face at x1 = hi + 1 was not provably zero by the (deliberately "
      "conservative) pointwise criterion this module implements";
  // In the last two rows hi = 4, so the upper face is j = 5. The gamma factor is finite and
  // nonzero at both faces, Γ(1) and Γ(6), so the certificate has to supply the zeros: j·(j − 5)
  // does so at both, j alone only at the lower one.
  const std::vector<Case> cases{
      // Γ(3 − j)^−1 vanishes at j = 3; the face j = 0 needs the numerator j.
      {one_over, j, 0, 2, true, ""},
      {one_over, add({j, i(1)}), 0, 2, false, face_lo},
      // A certificate denominator zero on the face: undecided although the
      // numerator vanishes too.
      {one_over, mul({j, pw(j, i(-1))}), 0, 2, false, face_lo},
      // Γ(j − 2) has poles at j ≤ 2 inside the box.
      {f("gamma", {add({j, i(-2)})}), mul({j, add({j, i(-5)})}), 0, 4, false, face_lo},
      {f("gamma", {add({j, i(1)})}), mul({j, add({j, i(-5)})}), 0, 4, true, ""},
      {f("gamma", {add({j, i(1)})}), j, 0, 4, false, face_hi},
  };
  for (const Case& c : cases) {
    TelescopingBoundaryStatus s = telescoping_md_boundary({c.cert}, c.term, n, {j}, {{i(c.lo), i(c.hi)}}, pool);
    EXPECT_EQ(s.vanishes, c.vanishes) << plain(c.term) << " / " << plain(c.cert) << ": " << s.reason;
    // The reason must be empty when the boundary vanishes, and must name the face that failed
    // otherwise.
    EXPECT_EQ(s.reason, c.reason);
  }
}

TEST_F(TelescopingTest, BoundaryChecksInteriorPoles) {
  // Γ(j − k + 1) is infinite at j = 0, k = 1 although both faces of j
  // vanish through the certificate's numerator j and those of k through k(k − 2).
  const ExprId term = f("gamma", {add({j, mul({i(-1), k}), i(1)})});
  // The limits 0..2 put the upper faces at 3, hence the zeros at 0 and 3 in both certificates.
  const ExprId c1 = mul({j, add({j, i(-3)})});
  const ExprId c2 = mul({k, add({k, i(-3)})});
  TelescopingBoundaryStatus s = telescoping_md_boundary({c1, c2}, term, n, {j, k}, {{i(0), i(2)}, {i(0), i(2)}}, pool);
  EXPECT_FALSE(s.vanishes);
  // j = 0, k = 2 and j = 1, k = 2 are poles as well; the one reported comes first when k runs
  // fastest.
  EXPECT_EQ(s.reason, "the certificate or the summand is not finite at the interior point j = 0, k = 1");
  // A certificate denominator vanishing identically in n inside the box.
  TelescopingBoundaryStatus d = telescoping_md_boundary({mul({j, add({j, i(-3)}), pw(add({j, i(-1)}), i(-1))})},
                                                        f("gamma", {add({j, i(1)})}), n, {j}, {{i(0), i(2)}}, pool);
  // The faces j = 0 and j = 3 are cleared by the numerator, but j − 1 in the denominator is 0 at j
  // = 1, where the telescoping sum passes through.
  EXPECT_EQ(d.reason, "the certificate or the summand is not finite at the interior point j = 1");
  // A box of more than 4096 points is not scanned.
  TelescopingBoundaryStatus big =
      telescoping_md_boundary({c1, c2}, f("gamma", {add({j, k, i(1)})}), n, {j, k}, {{i(0), i(2)}, {i(0), i(2)}}, pool);
  // With the same certificates the result turns positive, because j + k + 1 is at least 1
  // throughout the box and gamma has no pole there.
  EXPECT_TRUE(big.vanishes) << big.reason;
  TelescopingBoundaryStatus huge =
      telescoping_md_boundary({mul({j, add({j, i(-100)})}), mul({k, add({k, i(-100)})})},
                              f("gamma", {add({j, k, i(1)})}), n, {j, k}, {{i(0), i(99)}, {i(0), i(99)}}, pool);
  // The box has 100·100 = 10000 points. The faces at 0 and 100 do vanish, so the refusal comes
  // from the size alone.
  EXPECT_EQ(huge.reason, "the box is too large to check for interior poles");
}

TEST_F(TelescopingTest, BoundaryTexts) {
  const std::vector<std::string> names{"j = 0..5", "k = 0..5"};
  // Two indices with a lower and an upper face each give the count 4.
  EXPECT_EQ(telescoping_md_boundary_text(TelescopingBoundaryStatus::proved(), names)[0],
            "all 4 boundary faces for j = 0..5, k = 0..5 were proved to vanish identically (pointwise, which is "
            "sufficient but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the "
            "2-fold sum");
  // An undecided boundary must not read as a failure or a proof: the reason is quoted, and the
  // text denies any conclusion about the sum.
  EXPECT_EQ(telescoping2d_boundary_text(TelescopingBoundaryStatus::undecided("why"), "j = 0..5", "k = 0..5")[0],
            "the 2-D boundary for j = 0..5, k = 0..5 could not be decided (why); the certificate proves the "
            "telescoping identity in (j,k) and NOTHING follows about sum_j sum_k F(n,j,k) until this is discharged "
            "independently");
}

}  // namespace
}  // namespace veltrane
