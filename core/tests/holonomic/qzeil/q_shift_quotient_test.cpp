/*
 * Checks that the ratio of a q-hypergeometric term to its shifted neighbour, F(n, k+1)/F(n, k) or
 * F(n+a, k)/F(n, k), comes out as the right fraction in q, q^n and q^k. Expressions are built in
 * the fixture's pool, parsed into a term and passed to the quotient functions. One test compares
 * the fractions with values computed from the definition at a rational q. The others compare with
 * fractions built by hand or with exact refusal texts, in places on factors and terms filled in
 * directly instead of parsed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "holonomic/qzeil/q_term.hpp"
#include "q_fixtures.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;
using testing_q::frac_at;
using testing_q::QExprEval;

class QShiftQuotientTest : public ::testing::Test {
 protected:
  // Must stay ahead of the symbols and ctx, which are initialised from it in declaration order.
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QParseContext ctx{pool, q, n, k};

  ExprId i(long v) { return pool.integer(v); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId lin(long a, long b, long c) { return add({mul({i(a), n}), mul({i(b), k}), i(c)}); }
  // The head takes exponents of q: u and d stand for q^u and q^d, so qpoch(i(1), 1, k) is (q;
  // q)_k.
  ExprId qpoch(ExprId u, long d, ExprId v) { return pool.func("qpochhammer", {u, i(d), v}); }

  // A parse failure is recorded and the unit term returned, so the caller can go on without
  // reading a missing value.
  QHypergeometricTerm term(ExprId e) {
    Result<QHypergeometricTerm, QHolonomicError> t = parse_q_hypergeometric_term(e, ctx, 0);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return t.ok() ? t.value() : q_term_one();
  }

  QzFrac k_quotient(ExprId e) {
    Result<QzFrac, QHolonomicError> r = q_term_k_quotient(term(e));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : qz_frac_zero();
  }

  QzFrac n_quotient(ExprId e, std::int64_t a) {
    Result<QzFrac, QHolonomicError> r = q_term_n_quotient(term(e), a);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : qz_frac_zero();
  }

  // An unexpected success returns a marker that matches no refusal text, so the caller's
  // comparison fails and shows it.
  std::string k_refusal(const QHypergeometricTerm& t, QK kind) {
    Result<QzFrac, QHolonomicError> r = q_term_k_quotient(t);
    if (r.ok()) return "<quotient>";
    EXPECT_EQ(r.error().kind, kind) << r.error().detail;
    return r.error().detail;
  }

  std::string n_refusal(const QHypergeometricTerm& t, std::int64_t a, QK kind) {
    Result<QzFrac, QHolonomicError> r = q_term_n_quotient(t, a);
    if (r.ok()) return "<quotient>";
    EXPECT_EQ(r.error().kind, kind) << r.error().detail;
    return r.error().detail;
  }

  // The quotient of the summand's values at (n + dn, k + dk) and (n, k),
  // evaluated from the definition at q = 2/3, against the fraction.
  void expect_against_definition(ExprId f, const QzFrac& ratio, int dn, int dk) {
    const BigRat qv(2, 3);
    int checked = 0;
    for (int nv = 1; nv <= 6; ++nv) {
      for (int kv = -1; kv <= nv + 1; ++kv) {
        std::optional<BigRat> a = QExprEval{pool, q, n, k, qv, nv, kv}(f);
        std::optional<BigRat> b = QExprEval{pool, q, n, k, qv, nv + dn, kv + dk}(f);
        // The ratio is undefined where either value has a pole or the base value is 0. For
        // qbinomial(n, k) this drops k = −1 and k = n + 1.
        if (!a || !b || *a == 0) continue;
        std::optional<BigRat> r = frac_at(ratio, nv, kv, qv);
        ASSERT_TRUE(r.has_value()) << "n = " << nv << ", k = " << kv;
        EXPECT_EQ(*r, BigRat(*b / *a)) << "n = " << nv << ", k = " << kv;
        ++checked;
      }
    }
    // Without this, a term whose points were nearly all skipped would pass with next to nothing
    // compared.
    EXPECT_GE(checked, 6);
  }
};

// value() needs a success, so a, b and c must not all be 0: the form 1 − q^0 is refused.
QzFrac one_minus(std::int64_t a, std::int64_t b, std::int64_t c) { return one_minus_q_power(a, b, c).value(); }

TEST_F(QShiftQuotientTest, QuotientsAgreeWithTheDefinition) {
  const ExprId half = pool.rational_i64(1, 2);
  // Each first argument moves by a multiple of d under the shifts used, otherwise the quotient
  // would be an infinite product. In (q^(2k+1); q^2)_n the k-shift moves the exponent by 2, one
  // whole step.
  const std::vector<ExprId> terms = {
      mul({pool.func("qbinomial", {n, k}), pw(q, mul({half, k, add({k, i(-1)})}))}),
      qpoch(k, 1, n),
      mul({qpoch(mul({i(-1), k}), 1, n), pw(i(2), k), pw(i(3), n)}),
      mul({qpoch(i(1), 2, k), pw(q, mul({n, k}))}),
      mul({qpoch(lin(0, 2, 1), 2, n), pw(qpoch(i(1), 1, lin(1, -1, 0)), i(-2))}),
      mul({qpoch(lin(2, 0, 1), 1, lin(0, 1, 2)), pw(q, pw(n, i(2)))}),
      mul({add({i(1), mul({i(-1), pw(q, add({n, k}))})}), pw(add({i(1), pw(q, k)}), i(-1)), qpoch(i(1), 1, k)}),
      mul({add({i(1), mul({i(-1), pw(q, add({n, k}))})}), pw(add({i(1), pw(q, k)}), i(-1)),
           pool.func("qbinomial", {lin(2, 0, 0), k})}),
  };
  for (ExprId f : terms) {
    SCOPED_TRACE(std::to_string(f));
    expect_against_definition(f, k_quotient(f), 0, 1);
    // The shift −1 covers lengths that shrink; from n = 1 it reaches the empty product at n = 0.
    for (int a : {1, 3, -1}) expect_against_definition(f, n_quotient(f, a), a, 0);
  }
}

TEST_F(QShiftQuotientTest, QPochhammerQuotients) {
  const ExprId qq_k = qpoch(i(1), 1, k);
  EXPECT_EQ(k_quotient(qq_k), one_minus(0, 1, 1));
  EXPECT_EQ(n_quotient(qpoch(i(1), 1, n), 2), qz_frac_mul(one_minus(1, 0, 1), one_minus(1, 0, 2)));
  // Both ends of the product move by one: k → k + 1 drops the first factor 1 − q^k and gains 1 −
  // q^(n+k) at the end.
  EXPECT_EQ(k_quotient(qpoch(k, 1, n)), *qz_frac_div(one_minus(1, 1, 0), one_minus(0, 1, 0)));
  EXPECT_EQ(k_quotient(qpoch(i(1), 2, k)), one_minus(0, 2, 1));
  // The length falls from −k to −k − 1, which divides by one more factor, with exponent 1 + (−k −
  // 1) = −k.
  EXPECT_EQ(k_quotient(qpoch(i(1), 1, mul({i(-1), k}))), *qz_frac_inv(one_minus(0, -1, 0)));
  EXPECT_EQ(k_quotient(qpoch(i(0), 1, k)), one_minus(0, 1, 0));
  // 64 explicit factors are allowed, 65 are not: (q; q)_(0 + 64) / (q; q)_0
  // is Π_{i<64} (1 − q^(1+i)).
  Result<QzFrac, QHolonomicError> q64 = qpochhammer_shift_quotient({{0, 0, 1}, 1, {0, 0, 0}, 1}, 0, 64);
  ASSERT_TRUE(q64.ok());
  BigRat expect = 1;
  for (int j = 1; j <= 64; ++j) expect *= 1 - testing_q::pow_rat(BigRat(1, 2), j);
  EXPECT_EQ(frac_at(q64.value(), 0, 0, BigRat(1, 2)), expect);
  EXPECT_FALSE(qpochhammer_shift_quotient({{0, 0, 1}, 1, {0, 0, 0}, 1}, 0, 65).ok());
  EXPECT_EQ(k_refusal(term(qpoch(i(1), 1, mul({i(65), k}))), QK::Unsupported),
            "a shift quotient would expand to 65 explicit factors (limit 64)");
  // This product runs over the exponents 65k to n − 1. The k-shift moves its start by 65 and
  // leaves its end alone, so the quotient is one block of constant length 65, refused with its own
  // text.
  EXPECT_EQ(k_refusal(term(qpoch(mul({i(65), k}), 1, add({n, mul({i(-65), k})}))), QK::Unsupported),
            "a q-Pochhammer of constant length 65 exceeds the limit of 64 factors");
  EXPECT_EQ(k_refusal(term(qpoch(mul({i(65), k}), 1, n)), QK::Unsupported),
            "a shift quotient would expand to 65 explicit factors (limit 64)");
  EXPECT_EQ(k_refusal(term(qpoch(k, 2, n)), QK::Unsupported),
            "(q^u; q^2)_v shifts its first argument by 1, which q^2 does not divide: the quotient is an infinite "
            "product and is outside the class this module supports");
}

TEST_F(QShiftQuotientTest, FactorLevelRefusals) {
  const QPochhammerFactor f{{0, 0, 1}, 1, {0, 1, 0}, 1};
  QPochhammerFactor bad = f;
  bad.d = 0;
  Result<QzFrac, QHolonomicError> r = qpochhammer_shift_quotient(bad, 0, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (QHolonomicError{QK::InvalidInput, "the q-Pochhammer base step must be a positive integer"}));
  EXPECT_EQ(r.error().code(), "E-HOLO-023");
  // The end of the product would move by 1 + 1·INT64_MAX, which does not fit in 64 bits.
  Result<QzFrac, QHolonomicError> o = qpochhammer_shift_quotient(f, 1, INT64_MAX);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), (QHolonomicError{QK::Unsupported, "shift overflow"}));
  // The factor gained has exponent 1 + k + 1048576, so its constant 1048577 is one past 2^20.
  const QPochhammerFactor wide{{0, 0, 1}, 1, {0, 1, 1048576}, 1};
  Result<QzFrac, QHolonomicError> w = qpochhammer_shift_quotient(wide, 0, 1);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), (QHolonomicError{QK::Unsupported, "linear form overflow"}));
  EXPECT_EQ(w.error().code(), "E-HOLO-024");
  Result<QzFrac, QHolonomicError> z = one_minus_q_power(0, 0, 0);
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().detail,
            "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined q-hypergeometric "
            "term");
  EXPECT_EQ(z.error().code(), "E-HOLO-020");
  // n-shift of a factor whose n coefficient overflows 64 bits when multiplied.
  QHypergeometricTerm t = q_term_one();
  t.factors = {{{INT64_MAX / 2, 0, 0}, 1, {0, 0, 1}, 1}};
  EXPECT_EQ(n_refusal(t, 3, QK::Unsupported), "shift overflow");
}

TEST_F(QShiftQuotientTest, PowersOfQAndExponentials) {
  // (k+1)² − k² = 2k + 1, which is q·x² with x = q^k.
  EXPECT_EQ(k_quotient(pw(q, pw(k, i(2)))), qz_monomial(0, 2, 1));
  const ExprId half = pool.rational_i64(1, 2);
  EXPECT_EQ(k_quotient(pw(q, mul({half, k, add({k, i(-1)})}))), qz_monomial(0, 1, 0));
  // Without the −k/2 of the case above the halves do not cancel: ((k+1)² − k²)/2 = k + 1/2.
  EXPECT_EQ(k_refusal(term(pw(q, mul({half, pw(k, i(2))}))), QK::Unsupported),
            "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the k-shift: its quotient exponent 1·k + 0·n + "
            "1/2 is not integral");
  EXPECT_EQ(n_refusal(term(pw(q, mul({half, pw(n, i(2))}))), 1, QK::Unsupported),
            "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the n-shift: its quotient exponent 0·k + 1·n + "
            "1/2 is not integral");
  EXPECT_EQ(n_quotient(pw(q, mul({n, k})), 3), qz_monomial(0, 3, 0));
  EXPECT_EQ(k_quotient(pw(q, mul({n, k}))), qz_monomial(1, 0, 0));
  // The term itself parses because the exponent is kept as a quadratic form; its quotient would be
  // q^2000000, past the 2^20 bound on linear forms.
  EXPECT_EQ(n_refusal(term(pw(q, mul({i(2000000), n}))), 1, QK::Unsupported), "linear form overflow");
  const QzFrac two = qz_frac_from_coeff(qfield_frac_from_elem(qfield_elem_from_int(2)));
  EXPECT_EQ(k_quotient(pw(i(2), k)), two);
  EXPECT_EQ(n_quotient(pw(i(2), k), 1), qz_frac_one());
  EXPECT_EQ(n_quotient(pw(i(3), n), 2), qz_frac_from_coeff(qfield_frac_from_elem(qfield_elem_from_int(9))));
  EXPECT_EQ(k_quotient(pw(i(3), n)), qz_frac_one());
}

TEST_F(QShiftQuotientTest, VanishingTermsAndZeroBases) {
  QHypergeometricTerm w0 = q_term_one();
  // Set by hand, since the parser refuses a zero base under a symbolic power.
  w0.w = qfield_elem_zero();
  for (std::int64_t a : {1, -2}) EXPECT_EQ(n_refusal(w0, a, QK::NotQHypergeometric), "w^n has a zero base");
  // A shift by 0 is the trivial ratio 1 even with the zero base, and the zero term below behaves
  // the same.
  EXPECT_EQ(q_term_n_quotient(w0, 0).value(), qz_frac_one());
  const QHypergeometricTerm zero = term(i(0));
  EXPECT_EQ(k_refusal(zero, QK::NotQHypergeometric), "term vanishes identically");
  EXPECT_EQ(n_refusal(zero, 2, QK::NotQHypergeometric), "term vanishes identically");
  EXPECT_EQ(q_term_n_quotient(zero, 0).value(), qz_frac_one());
}

}  // namespace
}  // namespace veltrane::qzeil
