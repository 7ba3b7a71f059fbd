/*
 * Exercises the path from a summand expression to a recurrence for its sum and on to a root of
 * unity. Expressions built in the fixture's pool are parsed into terms or handed to the
 * certificate search; the resulting certificate carries coefficients, a support verdict and the
 * term itself. The tests recompute sums from that term, check the support window and the texts
 * derived from it, and specialise the recurrence modulo a cyclotomic polynomial. Sums are compared
 * in Q(q) or at a rational q with values taken straight from the expression. Limits are probed
 * next to their edge, and error texts are matched literally.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "holonomic/qzeil/cyclotomic.hpp"
#include "holonomic/qzeil/q_certificate.hpp"
#include "q_fixtures.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;
using QStatus = QRootOfUnitySpecialization::Status;
using testing_q::QExprEval;

class QCertificateTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: the symbols are created in the pool and the
  // context takes all four, so the pool has to come first.
  ExprPool pool;
  ExprId q = pool.symbol("q", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  QParseContext ctx{pool, q, n, k};

  ExprId i(long v) { return pool.integer(v); }
  ExprId qbin(ExprId a, ExprId b) { return pool.func("qbinomial", {a, b}); }
  ExprId qk() { return pool.pow(q, k); }
  // Builds q^(k(k − 1)/2)·[n; k]. The exponent is written with the factor 1/2 although its value
  // is an integer for every integer k.
  ExprId rogers() {
    ExprId e = pool.mul({pool.rational_i32(1, 2), k, pool.add({k, i(-1)})});
    return pool.mul({pool.pow(q, e), qbin(n, k)});
  }

  // A fatal assertion needs a function returning void, so a parse error is recorded as a non-fatal
  // failure and the constant term 1 is returned, which lets the calling test run on.
  QHypergeometricTerm term(ExprId e) {
    auto t = parse_q_hypergeometric_term(e, ctx, 0);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return t.ok() ? t.value() : q_term_one();
  }

  // On failure the caller gets a default certificate after the error is recorded, so tests that
  // index into coefficients or steps assert the sizes first where an empty vector would be read
  // out of range.
  QZeilbergerCertificate cert(ExprId e, QZeilbergerOptions opts = {}) {
    auto c = q_zeilberger_certificate(e, q, n, k, pool, opts);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().display());
    return c.ok() ? std::move(c).value() : QZeilbergerCertificate{};
  }

  // Σ_{k=lo..hi} F(m, k) at q = qv from the expression itself.
  BigRat direct_sum(ExprId summand, std::int64_t m, std::int64_t lo, std::int64_t hi, const BigRat& qv) {
    BigRat s = 0;
    for (std::int64_t kv = lo; kv <= hi; ++kv) {
      auto v = QExprEval{pool, q, n, k, qv, m, kv}(summand);
      EXPECT_TRUE(v.has_value()) << kv;
      if (v) s += *v;
    }
    return s;
  }

  // An element that cannot be evaluated at qv turns into −12345, so a comparison with an expected
  // sum reports a mismatch instead of reading an empty optional.
  static BigRat at(const QFieldElem& x, const BigRat& qv) { return qfield_elem_eval(x, qv).value_or(BigRat(-12345)); }
};

// Coefficients are listed from the constant term up. Trimming drops zero leading coefficients,
// which would otherwise make equal polynomials compare unequal.
RatUniPoly qct_poly(std::vector<long> c) {
  RatUniPoly p;
  for (long x : c) p.coeffs.emplace_back(x);
  return ratunipoly_trim(std::move(p));
}

TEST_F(QCertificateTest, GaloisNumbersVanishWithWindowAndSum) {
  const QZeilbergerCertificate c = cert(qbin(n, k));
  ASSERT_EQ(c.order, 2U);
  EXPECT_TRUE(c.implies_sum_recurrence());
  ASSERT_TRUE(c.verdict.window.has_value());
  EXPECT_EQ(*c.verdict.window, (std::pair<std::string, std::string>{"0", "n"}));
  // The window sentence is the third side condition, so the count is fixed along with its
  // position.
  EXPECT_EQ(c.side_conditions().size(), 3U);
  EXPECT_EQ(c.side_conditions()[2],
            "the sum over all integer k is the finite sum over 0 <= k <= n, where the summand was proved to vanish "
            "outside that window");
  ASSERT_EQ(c.derivation.steps.size(), 1U);
  EXPECT_STREQ(c.derivation.steps[0].rule, "q_zeilberger_certificate");
  // S(3) = [3;0] + [3;1] + [3;2] + [3;3] = 4 + 2q + 2q².
  auto s3 = q_sum_term(c.term, 3, c.n_min);
  ASSERT_TRUE(s3.ok());
  EXPECT_EQ(s3.value(), qfield_elem_from_poly(qct_poly({4, 2, 2})));
}

TEST_F(QCertificateTest, CertificatesHoldOnExactSumsAtSeveralN) {
  // Independent of the certificate's own re-check: Σ a_i(q^m)·S(m+i) with
  // S from q_sum_term, and S itself against the expression's own values.
  for (ExprId f : {rogers(), qbin(n, k)}) {
    const QZeilbergerCertificate c = cert(f);
    ASSERT_EQ(c.coeffs.size(), c.order + 1);
    for (std::int64_t m = 0; m <= 5; ++m) {
      QFieldElem total = qfield_elem_zero();
      for (std::size_t j = 0; j <= c.order; ++j) {
        const std::int64_t mj = m + static_cast<std::int64_t>(j);
        auto s = q_sum_term(c.term, mj, 0);
        ASSERT_TRUE(s.ok());
        // This ties the sum computed from the parsed term to the original expression. Without it,
        // a parsing error shared by the term and the recurrence could go unnoticed.
        EXPECT_EQ(at(s.value(), BigRat(2, 5)), direct_sum(f, mj, 0, mj, BigRat(2, 5)));
        // The coefficient is evaluated at the base index m while the sum is taken at m + j; using
        // m + j for both would test a different identity.
        total = qfield_elem_add(total, qfield_elem_mul(qfield_poly_eval_at(c.coeffs[j], m), s.value()));
      }
      // The total is an element of Q(q), so this shows the identity for all q at this m and not
      // merely at q = 2/5.
      EXPECT_TRUE(total.is_zero()) << "m = " << m;
    }
  }
}

TEST_F(QCertificateTest, RationalThresholdsKeepEveryLiveTerm) {
  // qbinomial(n, 2k) vanishes for k ≤ −1/2 and k ≥ (n+1)/2: at n = 4 the
  // window must be 0..2 (k = 2 is [4;4] = 1), at n = 3 it is 0..1.
  const QHypergeometricTerm t = term(qbin(n, pool.mul({i(2), k})));
  const SummandSupport s = q_summand_support_checks(t, 0, 0);
  ASSERT_TRUE(s.lower && s.upper);
  // The stored bounds lie one step inside the vanishing thresholds: −1/2 + 1 = 1/2 and (n + 1)/2 −
  // 1 = n/2 − 1/2. At n = 4 they are 1/2 and 3/2, and rounding them inward would leave only k = 1,
  // losing the non-zero terms at k = 0 and k = 2.
  EXPECT_EQ(affine_in_n_to_string(s.lower->slope, s.lower->intercept), "1/2");
  EXPECT_EQ(affine_in_n_to_string(s.upper->slope, s.upper->intercept), "1/2*n - 1/2");
  for (std::int64_t m : {3, 4}) {
    auto w = q_support_window(t, m, 0);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->first, 0);
    EXPECT_EQ(w->second, m / 2);
    auto sum = q_sum_term(t, m, 0);
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(at(sum.value(), BigRat(3, 7)), direct_sum(qbin(n, pool.mul({i(2), k})), m, 0, m / 2, BigRat(3, 7)));
  }
}

TEST_F(QCertificateTest, AffineStrings) {
  struct Row {
    BigRat a, b;
    const char* want;
  };
  // The rows cover the special spellings: a slope of 1 or −1 shows no digit, a zero slope drops n,
  // a zero intercept drops the constant unless both are zero, and a negative intercept becomes a
  // subtraction.
  for (const Row& r : std::vector<Row>{{1, 1, "n + 1"},
                                       {-1, 0, "-n"},
                                       {2, BigRat(-1, 2), "2*n - 1/2"},
                                       {0, 3, "3"},
                                       {0, 0, "0"},
                                       {BigRat(1, 3), -2, "1/3*n - 2"}}) {
    EXPECT_EQ(affine_in_n_to_string(r.a, r.b), r.want);
  }
}

TEST_F(QCertificateTest, UnknownVerdictsAndTheirTexts) {
  struct Row {
    ExprId summand;
    std::string reason;
  };
  // Each summand fails for another reason. The first divides by 1 − q^k, which is zero at k = 0.
  // The second, 1/(q; q)_k, vanishes for k < 0 but has no upper cut-off. The third, 1/(q;
  // q)_(n−k), vanishes for k > n but has no lower one.
  const std::vector<Row> rows = {
      {pool.mul({qbin(n, k), pool.pow(pool.add({i(1), pool.mul({i(-1), qk()})}), i(-1))}),
       "at the n-shift 0, the rational prefactor may be singular at an integer k (its denominator is not a monomial "
       "in q^n, q^k)"},
      {pool.pow(pool.func("qpochhammer", {i(1), i(1), k}), i(-1)),
       "at the n-shift 0, no factor forces the summand to vanish for all large k, so its support in k was not "
       "established"},
      {pool.pow(pool.func("qpochhammer", {i(1), i(1), pool.add({n, pool.mul({i(-1), k})})}), i(-1)),
       "at the n-shift 0, no factor forces the summand to vanish for all sufficiently negative k, so its support in "
       "k was not established"},
  };
  for (const Row& r : rows) {
    const QSupportVerdict v = q_support_verdict(term(r.summand), 1, 0);
    EXPECT_EQ(v.kind, QSupportVerdict::Kind::Unknown);
    EXPECT_EQ(v.reason, r.reason);
    // Only the verdict and the term are filled in, which is enough for the side conditions of an
    // unknown verdict; no recurrence search is needed.
    QZeilbergerCertificate c;
    c.verdict = v;
    c.term = term(r.summand);
    const auto sc = c.side_conditions();
    ASSERT_EQ(sc.size(), 2U);
    // A result of 0 from rfind with start position 0 means the text begins with this prefix;
    // whatever follows the reason is left open.
    EXPECT_EQ(sc[0].rfind("no recurrence for the sum follows from this certificate: " + r.reason, 0), 0U);
    auto s = q_sum_term(c.term, 2, 0);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, QK::Unsupported);
    EXPECT_EQ(s.error().code(), "E-HOLO-024");
    EXPECT_EQ(s.error().detail.rfind("the summand's support in k was not established", 0), 0U);
  }
}

TEST_F(QCertificateTest, WindowSpanLimit) {
  const QHypergeometricTerm t = term(qbin(n, k));
  // The limit applies to the upper end minus the lower end: 4096 − 0 is accepted and 4097 − 0 is
  // refused.
  auto ok = q_support_window(t, 4096, 0);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::pair<std::int64_t, std::int64_t>{0, 4096}));
  auto big = q_support_window(t, 4097, 0);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().detail, "the support window at n = 4097 spans 4097 terms (limit 4096)");
  // At n = −3 the window 0 ≤ k ≤ n is empty, and an empty sum is the value zero, not an error.
  auto empty = q_sum_term(t, -3, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_zero());
}

TEST_F(QCertificateTest, ShiftedValuesExpandAndPrintLikeTheDenseOnes) {
  // (1 + q)/(q²(1 − q)) and q/(2 + q) against shifts of both signs: the
  // canonical form cancels the factors q, and the expression built without
  // expanding is the one of the expanded value.
  const QFieldElem a = qfield_elem_normalise(qct_poly({1, 1}), qct_poly({0, 0, 1, -1}));
  const QFieldElem b = qfield_elem_normalise(qct_poly({0, 1}), qct_poly({2, 1}));
  for (const QFieldElem& x : {a, b}) {
    for (std::int64_t shift : {-3, -1, 0, 1, 2, 5}) {
      const QShiftedElem s = q_shifted(x, shift);
      auto dense = q_shifted_expand(s, QValueSite{0, std::nullopt});
      ASSERT_TRUE(dense.ok());
      EXPECT_EQ(*dense, qfield_elem_mul(x, q_power(shift))) << shift;
      EXPECT_EQ(q_shifted_to_expr(pool, q, s), qfield_elem_to_expr(pool, q, *dense)) << shift;
      // A positive shift may not sit beside a denominator divisible by q, nor a negative one
      // beside such a numerator. For example, q⁵·a cancels the q² below and leaves q³·(1 + q)/(1 −
      // q), while q^(−3)·b leaves q^(−2)/(2 + q).
      EXPECT_TRUE(s.shift <= 0 || s.rest.den.coeffs.front() != 0) << shift;
      EXPECT_TRUE(s.shift >= 0 || s.rest.num.coeffs.front() != 0) << shift;
    }
  }
}

TEST_F(QCertificateTest, MonomialPowersOfQAreNotExpanded) {
  // S(n0) = q^(n0²)·(3 + q) for q^(n²)·[2; k], and (−q)^k at k = 10⁶.
  const QHypergeometricTerm t = term(pool.mul({pool.pow(q, pool.pow(n, i(2))), qbin(i(2), k)}));
  // 1025 is the first n0 whose square, 1050625, exceeds the expansion limit 1048576, and 10⁶ gives
  // the exponent 10¹². Both work because q^(n0²) is common to the three terms 1, 1 + q and 1 and
  // stays in the shift.
  for (std::int64_t n0 : {3, 1025, 4096, 1000000}) {
    auto s = q_sum_term_shifted(t, n0, 0);
    ASSERT_TRUE(s.ok()) << s.error().display();
    EXPECT_EQ(*s, (QShiftedElem{n0 * n0, qfield_elem_from_poly(qct_poly({3, 1}))})) << n0;
  }
  const QHypergeometricTerm alternating = term(pool.pow(pool.mul({i(-1), q}), k));
  // One even and one odd k check the sign (−1)^k. Both are far above the limit of 4096 that
  // applies to powers of a non-monomial such as 1 + q.
  for (std::int64_t k0 : {1000000, 1000001}) {
    auto v = q_summand_value(alternating, 0, k0);
    ASSERT_TRUE(v.ok() && v->has_value()) << k0;
    EXPECT_EQ(**v, (QShiftedElem{k0, qfield_elem_from_int(k0 % 2 == 0 ? 1 : -1)})) << k0;
  }
}

TEST_F(QCertificateTest, WhatMustBeExpandedIsRefusedAsTooLarge) {
  struct Row {
    ExprId summand;
    std::int64_t n0;
    std::optional<std::int64_t> k0;  // the sum at n0 when absent
    const char* detail;
  };
  // In the first row the terms 1, q^n·(1 + q) and q^(2n) have no common power to pull out, so
  // adding them needs q^n written out. In the second, the factor 1 − q^n mixes two powers in the
  // same way. The others hit limits on the length of a product and on the power of 1 + q.
  const std::vector<Row> rows = {
      {pool.mul({pool.pow(q, pool.mul({n, k})), qbin(i(2), k)}), 1048577, std::nullopt,
       "the exponent 1048577 of q in the sum at n = 1048577 is too large (limit 1048576)"},
      {pool.mul({pool.func("qpochhammer", {n, i(1), i(2)}), qbin(i(2), k)}), 1048577, 0,
       "the exponent 1048577 of q in the summand at (n, k) = (1048577, 0) is too large (limit 1048576)"},
      {pool.mul({pool.func("qpochhammer", {i(1), i(1), n}), qbin(i(2), k)}), 5000, 0,
       "the length 5000 of a q-Pochhammer factor in the summand at (n, k) = (5000, 0) is too large (limit 4096)"},
      {pool.mul({pool.pow(pool.add({i(1), q}), k), qbin(n, k)}), 5000, 4097,
       "the exponent 4097 of the power z**k in the summand at (n, k) = (5000, 4097) is too large (limit 4096)"},
  };
  for (const Row& r : rows) {
    const QHypergeometricTerm t = term(r.summand);
    // The sum and the single summand return different result types, so the lambda reduces both to
    // an optional error and the checks below are shared.
    const auto error = [&]() -> std::optional<QHolonomicError> {
      if (!r.k0) {
        auto s = q_sum_term_shifted(t, r.n0, 0);
        return s.ok() ? std::nullopt : std::optional<QHolonomicError>{s.error()};
      }
      auto v = q_summand_value(t, r.n0, *r.k0);
      return v.ok() ? std::nullopt : std::optional<QHolonomicError>{v.error()};
    }();
    ASSERT_TRUE(error.has_value()) << r.detail;
    EXPECT_EQ(error->kind, QK::Unsupported);
    EXPECT_EQ(error->detail, r.detail);
  }
}

TEST_F(QCertificateTest, EntryErrorsCarryTheirCodes) {
  struct Row {
    ExprId summand;
    ExprId qs, ns, ks;
    QZeilbergerOptions opts;
    QK kind;
    const char* code;
  };
  // The first row passes n as both indices. In the second, the bare factor n makes the ratio of
  // neighbouring terms contain (n + 1)/n, which is not rational in q^n. The third gives the search
  // options too small for a summand that has a recurrence of order 2.
  const std::vector<Row> rows = {
      {qbin(n, k), q, n, n, {}, QK::InvalidInput, "E-HOLO-023"},
      {pool.mul({n, qbin(n, k)}), q, n, k, {}, QK::NotQHypergeometric, "E-HOLO-020"},
      {qbin(n, k), q, n, k, {1, 2, 0, false}, QK::SearchExhausted, "E-HOLO-021"},
  };
  for (const Row& r : rows) {
    auto c = q_zeilberger_certificate(r.summand, r.qs, r.ns, r.ks, pool, r.opts);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().kind, r.kind);
    EXPECT_EQ(c.error().code(), r.code);
  }
  auto same = q_zeilberger_certificate(qbin(n, k), q, n, n, pool, {});
  EXPECT_EQ(same.error().detail, "q, the outer index n and the summation index k must be three distinct symbols");
}

TEST_F(QCertificateTest, NMinIsStoredAndChecked) {
  // The third option is the smallest n the boundary verdict has to cover. It is stored in the
  // certificate and later limits where it may be specialised; n = 2 itself is allowed.
  const QZeilbergerCertificate c = cert(rogers(), QZeilbergerOptions{3, 6, 2, false});
  EXPECT_EQ(c.n_min, 2);
  EXPECT_TRUE(c.implies_sum_recurrence());
  EXPECT_NE(c.side_conditions()[0].find("for every integer n >= 2 at which"), std::string::npos);
  auto below = q_specialize_at_root_of_unity(c, 2, 1);
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error().detail, "the boundary verdict covers n >= 2, so it cannot be specialised at n = 1");
  EXPECT_TRUE(q_specialize_at_root_of_unity(c, 2, 2).ok());
}

// --- root of unity ------------------------------------------------------------------------

TEST_F(QCertificateTest, GaloisAtMinusOneShrinksSupport) {
  // [2;1]_q = 1 + q vanishes at q = −1: the window stays 0..2, one of its
  // three terms drops out.
  const QZeilbergerCertificate c = cert(qbin(n, k));
  auto s = q_specialize_at_root_of_unity(c, 2, 2);
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->status, QStatus::Specializes);
  EXPECT_EQ(s->modulus, qct_poly({1, 1}));
  EXPECT_EQ(s->window, (std::pair<std::int64_t, std::int64_t>{0, 2}));
  EXPECT_EQ(s->effective_support, (std::vector<std::int64_t>{0, 2}));
  // This counts terms that are non-zero in Q(q), before reduction, so it stays 3 although only k =
  // 0 and k = 2 survive modulo 1 + q.
  EXPECT_EQ(s->nonzero_terms, 3U);
  EXPECT_TRUE(s->support_shrinks());
  EXPECT_TRUE(s->is_termwise_regular);
  EXPECT_FALSE(s->is_vacuous());
  // S(2) = 3 + q, S(3) = 4 + 2q + 2q², S(4) at q = −1: 2, 4, 4.
  ASSERT_EQ(s->sums.size(), 3U);
  EXPECT_EQ(s->sums[0], qct_poly({2}));
  EXPECT_EQ(s->sums[1], qct_poly({4}));
  EXPECT_EQ(s->sums[2], qct_poly({4}));
  const auto sc = q_root_of_unity_side_conditions(*s);
  ASSERT_EQ(sc.size(), 3U);
  EXPECT_EQ(sc[1],
            "the support shrank under specialisation: 1 of the 3 terms that are non-zero in Q(q) vanish at a "
            "primitive 2-th root of unity (the q-Lucas phenomenon). The sum is still over the same window; the "
            "vanishing terms simply contribute nothing");
}

TEST_F(QCertificateTest, AtOneIsTheClassicalLimit) {
  const QZeilbergerCertificate c = cert(qbin(n, k));
  auto s = q_specialize_at_root_of_unity(c, 1, 3);
  ASSERT_TRUE(s.ok());
  // The first cyclotomic polynomial is q − 1, so reduction sets q = 1 and each q-binomial becomes
  // an ordinary binomial coefficient.
  EXPECT_EQ(s->modulus, qct_poly({-1, 1}));
  EXPECT_EQ(s->sums[0], qct_poly({8}));  // 2³
  EXPECT_EQ(s->valuations[0], 0);
  EXPECT_FALSE(s->support_shrinks());
  EXPECT_EQ(cyclotomic_polynomial(12), qct_poly({1, 0, -1, 0, 1}));
}

TEST_F(QCertificateTest, OrderOfTheRootIsBounded) {
  const QZeilbergerCertificate c = cert(qbin(n, k));
  // Both values lie just outside the range 1 to 512; the call after the loop shows that 512 itself
  // is accepted.
  for (std::uint32_t d : {0U, 513U}) {
    auto s = q_specialize_at_root_of_unity(c, d, 1);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().detail, "the order of the root of unity must be between 1 and 512, got " + std::to_string(d));
  }
  EXPECT_TRUE(q_specialize_at_root_of_unity(c, 512, 0).ok());
}

TEST_F(QCertificateTest, ObstructedVacuousAndUnknown) {
  const QZeilbergerCertificate base = cert(qbin(n, k));
  auto scaled = [&](const QFieldElem& by) {
    QZeilbergerCertificate c = base;
    // The recurrence is homogeneous, so multiplying every coefficient by the same element of Q(q)
    // keeps it true. The scaled certificates therefore still meet the premise, and only their
    // behaviour at the root changes.
    for (QFieldPoly& p : c.coeffs) p = qfield_poly_scale(p, by);
    return c;
  };
  // Every coefficient over 1 − q²: a pole at q = −1, valuation −1.
  auto obstructed =
      q_specialize_at_root_of_unity(scaled(qfield_elem_normalise(ratunipoly_one(), qct_poly({1, 0, -1}))), 2, 2);
  ASSERT_TRUE(obstructed.ok());
  EXPECT_EQ(obstructed->status, QStatus::Obstructed);
  EXPECT_EQ(obstructed->reason,
            "the recurrence coefficient a_0(q**2) has Phi_2-adic valuation -1 (< 0), i.e. a pole at a primitive 2-th "
            "root of unity");
  EXPECT_EQ(obstructed->valuations.size(), 3U);
  // The valuations of all three coefficients are still reported, but no residues of the sums are
  // given once a pole is found.
  EXPECT_TRUE(obstructed->sums.empty());
  EXPECT_EQ(q_root_of_unity_side_conditions(*obstructed).size(), 2U);
  // Every coefficient times 1 + q: all vanish at q = −1.
  auto vacuous = q_specialize_at_root_of_unity(scaled(qfield_elem_from_poly(qct_poly({1, 1}))), 2, 2);
  ASSERT_TRUE(vacuous.ok());
  EXPECT_EQ(vacuous->status, QStatus::Specializes);
  EXPECT_TRUE(vacuous->is_vacuous());
  EXPECT_FALSE(vacuous->leading_coefficient_survives());
  EXPECT_NE(q_root_of_unity_side_conditions(*vacuous)[1].find("VACUOUS"), std::string::npos);
  // A premise that does not hold is refused.
  QZeilbergerCertificate broken = base;
  // Changing one coefficient alone breaks the identity, unlike the common scaling above.
  broken.coeffs[0] = qfield_poly_one();
  auto bad = q_specialize_at_root_of_unity(broken, 2, 2);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, QK::VerificationFailed);
  EXPECT_EQ(bad.error().code(), "E-HOLO-022");
  // An order 2 recurrence needs three coefficients. The first coefficient is still the wrong one,
  // yet the error names the count, so that mismatch is reported ahead of the failed identity.
  broken.coeffs.pop_back();
  EXPECT_EQ(q_specialize_at_root_of_unity(broken, 2, 2).error().detail,
            "the certificate reports order 2 but carries 2 coefficients");
  // An unknown verdict is not specialised.
  QZeilbergerCertificate unknown = base;
  unknown.verdict = QSupportVerdict{QSupportVerdict::Kind::Unknown, std::nullopt, "because"};
  auto u = q_specialize_at_root_of_unity(unknown, 3, 0);
  // An unknown verdict is a successful call with its own status, not an error, so callers must
  // look at the status before using the window.
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->status, QStatus::Unknown);
  EXPECT_FALSE(u->window.has_value());
  EXPECT_EQ(q_root_of_unity_side_conditions(*u).size(), 1U);
  EXPECT_NE(u->reason.find("already \"unknown\""), std::string::npos);
}

TEST_F(QCertificateTest, ResiduesAndValuations) {
  const RatUniPoly phi2 = cyclotomic_polynomial(2);
  // (1 + q)² / (1 − q²) = (1 + q)/(1 − q): valuation 1, residue 0.
  const QFieldElem x = qfield_elem_normalise(qct_poly({1, 2, 1}), qct_poly({1, 0, -1}));
  EXPECT_EQ(cyclotomic_valuation(x, phi2), 1);
  EXPECT_EQ(reduce_mod_cyclotomic(x, phi2), RatUniPoly{});
  auto inv = qfield_elem_inv(x);
  // Inverting negates the valuation. At −1 the element has a pole, so no residue exists, and zero
  // has no finite valuation at all.
  EXPECT_EQ(cyclotomic_valuation(*inv, phi2), -1);
  EXPECT_FALSE(reduce_mod_cyclotomic(*inv, phi2).has_value());
  EXPECT_FALSE(cyclotomic_valuation(qfield_elem_zero(), phi2).has_value());
  // 1/(q + 2) mod q² + 1: (2 − q)/5.
  const QFieldElem y = qfield_elem_normalise(ratunipoly_one(), qct_poly({2, 1}));
  auto r = reduce_mod_cyclotomic(y, cyclotomic_polynomial(4));
  ASSERT_TRUE(r.has_value());
  // Modulo q² + 1, (2 + q)(2 − q) = 4 − q² = 5, which gives the coefficients 2/5 and −1/5.
  EXPECT_EQ(r->coeffs, (std::vector<BigRat>{BigRat(2, 5), BigRat(-1, 5)}));
}

TEST_F(QCertificateTest, CancelledSumReportsTheBudgetStop) {
  const QHypergeometricTerm t = term(qbin(n, k));
  request_cancel();
  auto s = q_sum_term(t, 5, 0);
  // The request is withdrawn before the first assertion, because a fatal one returns at once and
  // would leave it pending for later tests.
  clear_cancel();
  ASSERT_FALSE(s.ok());
  ASSERT_TRUE(q_last_budget_exceeded().has_value());
  EXPECT_EQ(q_last_budget_exceeded()->kind, BudgetExceeded::Kind::Cancelled);
  // The stop record outlives the call that made it, so it is emptied for whatever runs next.
  q_last_budget_exceeded().reset();
}

}  // namespace
}  // namespace veltrane::qzeil
