/*
 * Tests the step that turns a creative-telescoping relation for a summand F(n, k) into a statement
 * about the sum S(n) over a given range of k. The early tests feed hand-made terms to the
 * endpoint, canonical-form and pole-finding helpers. The later ones run the whole path: zeilberger
 * finds a relation, zeilberger_boundary judges it for a range, and the verdict is read as
 * vanishing, nonzero or unknown. Two tests then recompute the sums term by term in exact
 * rationals, so verdicts are checked against the definition of the sum and not just against stored
 * answers. The last test checks Wilf–Zeilberger pairs.
 */
#include "holonomic/boundary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "holonomic/holonomic_term.hpp"
#include "kernel/display.hpp"
#include "qfield_fixtures.hpp"

namespace veltrane {
namespace {

using testing_qfield::el;
using testing_qfield::ExactEval;

// Holds one expression pool and the symbols n and k that the tests share. GoogleTest builds a new
// fixture for each test, so expression ids must not be carried from one test to another.
class BoundaryTest : public ::testing::Test {
 protected:
  ExprPool pool;
  // The initialisers of n and k call the pool, so pool has to stay declared before them: members
  // are initialised in declaration order.
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);

  ExprId i(int v) { return pool.integer(v); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }
  ExprId gamma(ExprId a) { return pool.func("gamma", {a}); }
  ExprId neg(ExprId a) { return pool.mul({i(-1), a}); }
  ExprId inv(ExprId a) { return pool.pow(a, i(-1)); }

  HolonomicTerm term(ExprId f) {
    Result<HolonomicTerm, HolonomicError> t = parse_holonomic_term(f, n, k, pool);
    EXPECT_TRUE(t.ok());
    // EXPECT_TRUE records a failure but does not leave the helper, so the result is tested again
    // before value() is taken. An empty term lets the test run on after a failed parse.
    return t.ok() ? std::move(t).value() : HolonomicTerm{};
  }
  // The result is dereferenced without a test, so e must be an expression that converts to a
  // fraction in n and k.
  QFieldFrac frac(ExprId e) { return *expr_to_qfield_frac(e, n, k, pool); }

  ZeilbergerRelation search(ExprId f) {
    Result<ZeilbergerRelation, HolonomicError> r = zeilberger(f, n, k, pool, {}, false);
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : ZeilbergerRelation{};
  }
  BoundaryAnalysis over(const ZeilbergerRelation& rel, ExprId f, ExprId lo, ExprId hi) {
    return zeilberger_boundary(rel, f, n, k, std::make_pair(lo, hi), pool);
  }
  // Gives the text of an unknown verdict and an empty string for a decided one, so it can be
  // compared with an expected refusal or streamed into a failure message.
  static std::string reason(const BoundaryAnalysis& a) {
    const auto* u = std::get_if<BoundaryUnknown>(&a.verdict);
    return u ? u->reason : std::string();
  }
  // A relation that was never searched: only its shape is read before the
  // steps under test.
  ZeilbergerRelation fake(std::uint64_t order, ExprId coeff = 0) {
    ZeilbergerRelation r;
    r.order = order;
    // A relation of order r needs the r + 1 coefficients a_0 to a_r. The id 0 is used here as the
    // mark for "no coefficient given" and selects the constant 1; it does not stand for the number
    // zero.
    r.coeffs.assign(order + 1, coeff == 0 ? i(1) : coeff);
    r.certificate = i(1);
    return r;
  }
};

// --- endpoint values ----------------------------------------------------------------------

TEST_F(BoundaryTest, EndpointValuesOfBinomialAndPoles) {
  // The last two arguments of boundary_endpoint_value place k at slope·n + offset. Thus 1, 1 is k
  // = n + 1, where binomial(n, n + 1) = 0, and 0, 0 is k = 0, where the binomial is 1. In the
  // second case the value comes back as a term, and the canonical form reduces it to the plain
  // constant 1.
  const HolonomicTerm b = term(binom(n, k));
  EXPECT_TRUE(std::holds_alternative<EndpointZero>(boundary_endpoint_value(qfield_frac_one(), b, 0, 1, 1)));
  const EndpointValue at0 = boundary_endpoint_value(qfield_frac_one(), b, 0, 0, 0);
  ASSERT_TRUE(std::holds_alternative<BoundaryTerm>(at0));
  std::vector<BoundaryTerm> terms{std::get<BoundaryTerm>(at0)};
  const BoundaryVerdict v = boundary_canonical_form(terms, n, 1, pool);
  ASSERT_TRUE(std::holds_alternative<BoundaryNonzero>(v));
  EXPECT_EQ(std::get<BoundaryNonzero>(v).rhs, i(1));

  // 1/(n − k) has a simple pole at k = n, hence order 1. Absorbing a pole into a list of terms
  // must give a refusal text, since no finite value can be added.
  const HolonomicTerm r = term(inv(pool.add({n, neg(k)})));
  const EndpointValue pole = boundary_endpoint_value(qfield_frac_one(), r, 0, 1, 0);
  ASSERT_TRUE(std::holds_alternative<EndpointPole>(pole));
  EXPECT_EQ(std::get<EndpointPole>(pole).order, 1u);
  std::vector<BoundaryTerm> sink;
  EXPECT_EQ(absorb_endpoint_value(sink, pole, qfield_elem_one()),
            "the value is unbounded there (pole of order 1), so the telescoped sum has no finite boundary value");

  // At k = n the gamma factor is Γ(0), a simple pole, and the square doubles its order to 2.
  const HolonomicTerm g2 = term(pool.pow(gamma(pool.add({k, neg(n)})), i(2)));
  const EndpointValue pole2 = boundary_endpoint_value(qfield_frac_one(), g2, 0, 1, 0);
  ASSERT_TRUE(std::holds_alternative<EndpointPole>(pole2));
  EXPECT_EQ(std::get<EndpointPole>(pole2).order, 2u);
}

TEST_F(BoundaryTest, EqualOrdersOfPoleAndZeroGiveTheRatio) {
  // R = 1/(k − n) times F = (k − n)(k + 1) at k = n: the value n + 1.
  const QFieldFrac r = frac(inv(pool.add({k, neg(n)})));
  const HolonomicTerm f = term(pool.mul({pool.add({k, neg(n)}), pool.add({k, i(1)})}));
  const EndpointValue v = boundary_endpoint_value(r, f, 0, 1, 0);
  ASSERT_TRUE(std::holds_alternative<BoundaryTerm>(v));
  // el lists coefficients from the constant upwards, so {1, 1} is 1 + n.
  EXPECT_EQ(std::get<BoundaryTerm>(v).coeff, el({1, 1}));
}

TEST_F(BoundaryTest, EndpointFailureTexts) {
  // The exponent is changed after parsing, which makes the factor Γ(k)^70. The endpoint is k = 1,
  // where Γ(1) is finite, so the refusal comes from the exponent and not from a pole.
  HolonomicTerm big = term(gamma(k));
  big.gammas[0].e = 70;
  EXPECT_EQ(std::get<EndpointFailed>(boundary_endpoint_value(qfield_frac_one(), big, 0, 0, 1)).text,
            "a gamma factor has an unmanageable exponent");
  HolonomicTerm constant = term(gamma(k));
  // The fields are the slope in n, the slope in k, the constant and the exponent, so this adds
  // Γ(−3). That is a pole whatever k is, and moving the endpoint could not avoid it.
  constant.gammas.push_back({0, 0, BigRat(-3), 1});
  EXPECT_EQ(std::get<EndpointFailed>(boundary_endpoint_value(qfield_frac_one(), constant, 0, 0, 1)).text,
            "the summand has a gamma factor at a pole independent of k");
}

// A BoundaryTerm is written as a coefficient in n, the base of an n-th power, and gamma factors
// given as slope in n, constant and exponent. The cases cover the three verdicts, and an empty
// list counts as a sum of 0, which vanishes.
TEST_F(BoundaryTest, CanonicalFormCancelsSamplesOrGivesUp) {
  // −Γ(n + 1) + Γ(n + 1): both become n·Γ(n).
  std::vector<BoundaryTerm> opposite{{el({-1}), 1, {{1, BigRat(1), 1}}}, {el({1}), 1, {{1, BigRat(1), 1}}}};
  EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(boundary_canonical_form(opposite, n, 1, pool)));
  EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(boundary_canonical_form({}, n, 1, pool)));
  // Γ(2n + 1) − 4ⁿ·Γ(n + 1/2)·Γ(n + 1)/Γ(1/2): equal, but not shown to be.
  std::vector<BoundaryTerm> duplication{
      {el({1}), 1, {{2, BigRat(1), 1}}},
      {el({-1}), 4, {{1, BigRat(1, 2), 1}, {1, BigRat(1), 1}, {0, BigRat(1, 2), -1}}}};
  // At n = 1 the first term is Γ(3) = 2 and the second is 4·Γ(3/2)·Γ(2)/Γ(1/2) = 4·1/2 = 2.
  // Sampling finds no nonzero value for an identity like this, yet zeros at samples prove nothing,
  // so the verdict must be unknown and not vanishing.
  EXPECT_EQ(std::get<BoundaryUnknown>(boundary_canonical_form(duplication, n, 1, pool)).reason,
            "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
            "anything nonzero at a sampled integer n; it may well vanish, but that was not proved");
  // 1/(n − 1) skips n = 1.
  std::vector<BoundaryTerm> skip{{el({1}, {-1, 1}), 1, {}}};
  const BoundaryVerdict v = boundary_canonical_form(skip, n, 1, pool);
  ASSERT_TRUE(std::holds_alternative<BoundaryNonzero>(v));
  // At n = 2 the value is 1/(2 − 1) = 1, which is nonzero and so serves as the witness.
  EXPECT_EQ(std::get<BoundaryNonzero>(v).witness, 2);
  // A constant part past 512 cannot be canonicalised.
  std::vector<BoundaryTerm> far{{el({1}), 1, {{1, BigRat(600), 1}}}};
  EXPECT_EQ(std::get<BoundaryUnknown>(boundary_canonical_form(far, n, 1, pool)).reason,
            "a boundary term could not be put in canonical hypergeometric form");
}

// 0 to the power 0 counts as 1, while 0 to a negative power would divide by zero and gives no
// value. An exponent of 4097 is refused as too large. A negative exponent inverts the base:
// (2/3)^−2 = (3/2)² = 9/4.
TEST_F(BoundaryTest, BoundedRationalPowers) {
  EXPECT_EQ(rational_pow_bounded(0, 0), BigRat(1));
  EXPECT_FALSE(rational_pow_bounded(0, -1));
  EXPECT_FALSE(rational_pow_bounded(2, 4097));
  EXPECT_EQ(rational_pow_bounded(BigRat(2, 3), -2), BigRat(9, 4));
}

// --- interior poles and the summand scan ------------------------------------------------------

TEST_F(BoundaryTest, InteriorPolesFromFactoredDenominators) {
  // An IntegerAffine is slope then constant, so these are the limits 0 and n.
  const IntegerAffine zero{0, 0}, top{1, 0};
  struct Case {
    ExprId den;
    IntegerAffine hi;
    std::vector<std::string> points;
  };
  // Each denominator is solved for k. n − 2k + 1 vanishes at k = (n + 1)/2, an integer for odd n,
  // such as k = 2 at n = 3. 4k − 2n − 1 is odd at integers, so it has no zero there. k = n + 1
  // lies just past the upper limit, while k = n lies on it. 5k = n has integer solutions at
  // multiples of 5, and k = 3 lies inside 0..100.
  const std::vector<Case> cases = {
      {pool.add({n, pool.mul({i(-2), k}), i(1)}), top, {"1/2*n + 1/2"}},
      {pool.add({pool.mul({i(4), k}), pool.mul({i(-2), n}), i(-1)}), top, {}},
      {pool.add({k, neg(n), i(-1)}), top, {}},
      {pool.add({n, neg(k)}), top, {"1*n"}},
      // Found whatever the slope's denominator or the width of the range.
      {pool.add({pool.mul({i(5), k}), neg(n)}), top, {"1/5*n"}},
      {pool.add({k, i(-3)}), {100, 0}, {"3"}},
  };
  for (const Case& c : cases) {
    const HolonomicTerm f = term(pool.mul({binom(n, k), inv(c.den)}));
    const InteriorPoles p = find_interior_poles(f, qfield_frac_one(), f.rational, zero, c.hi, n, k, pool);
    std::vector<std::string> got;
    for (const RationalAffine& q : p.points) got.push_back(display_rational_affine(q));
    EXPECT_EQ(got, c.points) << display_plain(pool, c.den);
    EXPECT_FALSE(p.undecided);
  }
}

TEST_F(BoundaryTest, DenominatorFactorsWithoutAffineRootAreUndecided) {
  // The roots are ±√n, which no affine function of n describes, yet n = 4, k = 2 is a zero inside
  // the range. An empty list of points alone would read as "no poles", so the undecided text has
  // to be set as well.
  const HolonomicTerm f = term(inv(pool.add({pool.pow(k, i(2)), neg(n)})));
  const InteriorPoles p = find_interior_poles(f, qfield_frac_one(), f.rational, {0, 0}, {1, 0}, n, k, pool);
  EXPECT_TRUE(p.points.empty());
  ASSERT_TRUE(p.undecided);
  EXPECT_NE(p.undecided->find("a denominator factor "), std::string::npos);
  EXPECT_NE(p.undecided->find(" may vanish at integers k inside the range"), std::string::npos);
  // The root here is k = 1/n, again not affine in n, and it is an integer inside the range at n =
  // 1.
  const HolonomicTerm g = term(inv(pool.add({pool.mul({n, k}), i(-1)})));
  EXPECT_TRUE(find_interior_poles(g, qfield_frac_one(), g.rational, {0, 0}, {1, 0}, n, k, pool).undecided);
}

TEST_F(BoundaryTest, UndefinedSummandPoints) {
  const HolonomicTerm r = term(inv(pool.add({k, i(-3)})));
  EXPECT_EQ(find_undefined_summand_point(r, {0, 0}, {1, 0}), (IntegerAffine{0, 3}));
  // Γ(n − k) has a positive argument for k below n and reaches Γ(0) at k = n, so the upper limit
  // itself is the point reported. The binomial has a value at every k in 0..n and gives none.
  const HolonomicTerm g = term(gamma(pool.add({n, neg(k)})));
  EXPECT_EQ(find_undefined_summand_point(g, {0, 0}, {1, 0}), (IntegerAffine{1, 0}));
  EXPECT_FALSE(find_undefined_summand_point(term(binom(n, k)), {0, 0}, {1, 0}));
}

TEST_F(BoundaryTest, AffineTexts) {
  EXPECT_EQ(display_integer_affine({1, -3}), "n - 3");
  EXPECT_EQ(display_integer_affine({2, 1}), "2*n + 1");
  EXPECT_EQ(display_integer_affine({-1, 0}), "-1*n");
  EXPECT_EQ(display_integer_affine({0, 5}), "5");
  // The smallest 64-bit integer has no positive counterpart in that type, so printing it as a
  // subtraction must not rely on negating it in 64 bits.
  EXPECT_EQ(display_integer_affine({1, std::numeric_limits<std::int64_t>::min()}), "n - 9223372036854775808");
  // The rational form keeps the coefficient 1 and the sign of the constant as they are, unlike the
  // integer form above. Pole messages and the expected points of the pole test use this spelling.
  EXPECT_EQ(display_rational_affine({BigRat(1), BigRat(-1)}), "1*n + -1");
  EXPECT_EQ(display_rational_affine({BigRat(0), BigRat(3)}), "3");
}

// --- the verdict for a range ----------------------------------------------------------------------

TEST_F(BoundaryTest, BinomialSumVerdictsAndValidity) {
  const ExprId f = binom(n, k);
  const ZeilbergerRelation rel = search(f);
  const BoundaryAnalysis full = over(rel, f, i(0), n);
  EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(full.verdict));
  // S(0) − 2·S(−1) = 1 − 0: at n = −1, where the range is empty, the relation fails.
  EXPECT_EQ(full.valid_from, 0);
  EXPECT_EQ(zeilberger_side_conditions(full, "k = 0..n", pool).at(1),
            "this verdict is claimed for integers n >= 0 only: evaluated on the exact sums over k = 0..n, the relation "
            "above holds at n = 0..2 but not at n = -1, where its two sides differ");
  // binomial(n, k)²: (n + 1)·S(n + 1) − (4n + 2)·S(n) = 0 holds at n = −1 as well.
  const ExprId f2 = pool.pow(f, i(2));
  const BoundaryAnalysis square = over(search(f2), f2, i(0), n);
  EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(square.verdict));
  EXPECT_EQ(square.valid_from, -1);
  const std::vector<std::string> sc = zeilberger_side_conditions(square, "k = 0..n", pool);
  ASSERT_EQ(sc.size(), 2u);
  EXPECT_EQ(sc[1],
            "this verdict is claimed for integers n >= -1 only: the range k = 0..n runs backwards below that, where a "
            "sum over it is 0 under one reading and a signed sum under the other, and the relation above is FALSE");
  // At n = 5 the range is 3..2, which is empty but not backwards, and the sum is 0. At n = 4 it is
  // 3..1, which runs backwards, so validity starts at 5.
  EXPECT_EQ(over(rel, f, i(3), pool.add({n, i(-3)})).valid_from, 5);
  // Fixed limits cannot run backwards as n changes, so there is no start of validity and just one
  // side condition. Cutting the sum at 5 leaves a remainder: S(n + 1) = 2·S(n) − binomial(n, 5),
  // for example 63 = 2·32 − 1 at n = 5.
  const BoundaryAnalysis constant = over(rel, f, i(0), i(5));
  EXPECT_FALSE(constant.valid_from);
  EXPECT_TRUE(std::holds_alternative<BoundaryNonzero>(constant.verdict));
  EXPECT_EQ(zeilberger_side_conditions(constant, "k = 0..5", pool).size(), 1u);
  // With the upper limit exactly one below the lower one, the sum is 0 under both readings of a
  // reversed range, so the verdict can still be given.
  const BoundaryAnalysis empty = over(rel, f, i(4), i(3));
  EXPECT_FALSE(empty.valid_from);
  EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(empty.verdict));
  // Without the last term S(n) = 2ⁿ − 1, so S(n + 1) − 2·S(n) = 1 and the boundary cannot vanish.
  EXPECT_TRUE(std::holds_alternative<BoundaryNonzero>(over(rel, f, i(0), pool.add({n, i(-1)})).verdict));
}

// The start of validity is the first n from which Σ a_i(n)·S(n+i) = b(n)
// holds on the sums themselves (checked here by direct summation at five n
// from it), and at the n below it the relation fails or is undefined.
TEST_F(BoundaryTest, TheRecurrenceStartsWhereItHoldsOnTheSums) {
  const ExprId b = binom(n, k);
  const ExprId two_n1 = pool.add({pool.mul({i(2), n}), i(1)});
  struct Case {
    ExprId f;
    ExprId lo, hi;
    std::int64_t valid_from;
    std::vector<int> undefined_n;  // where the certificate is undefined
  };
  // In the row with (−1)^k over 0..n, S(0) = 1, but S(n) is half of binomial(2n, n) from n = 1 on:
  // 2 − 1 = 1, then 6 − 4 + 1 = 3. The relation (n + 1)·S(n + 1) = (4n + 2)·S(n) therefore gives 6
  // = 6 at n = 1 but 1 against 2 at n = 0, and validity starts at 1.
  const std::vector<Case> cases = {
      {pool.pow(b, i(2)), i(0), pool.add({n, i(1)}), 0, {}},
      {b, i(-2), n, 0, {}},
      {pool.mul({b, pool.pow(i(2), k)}), i(0), pool.add({n, i(2)}), 0, {}},
      {pool.mul({binom(two_n1, pool.mul({i(2), k})), pool.add({k, i(1)})}), i(0), pool.add({n, i(-1)}), 1, {0}},
      {pool.mul({binom(pool.mul({i(2), n}), pool.add({n, k})), pool.pow(i(-1), k)}), i(0), n, 1, {}},
      {pool.mul({b, inv(pool.add({k, i(1)}))}), i(0), n, -1, {}},
  };
  for (const Case& c : cases) {
    const ZeilbergerRelation rel = search(c.f);
    const BoundaryAnalysis a = over(rel, c.f, c.lo, c.hi);
    const std::string label = display_plain(pool, c.f);
    ASSERT_FALSE(std::holds_alternative<BoundaryUnknown>(a.verdict)) << label << ": " << reason(a);
    EXPECT_EQ(a.valid_from, c.valid_from) << label;
    std::vector<ExprId> at_n;
    // Excluded values are stored as conditions n = v. The comparison below is between expression
    // ids, so it relies on the pool giving equal conditions the same id.
    for (int v : c.undefined_n) at_n.push_back(pool.pred_eq(n, i(v)));
    EXPECT_EQ(a.certificate_poles, at_n) << label;
    const ExprId rhs =
        std::holds_alternative<BoundaryNonzero>(a.verdict) ? std::get<BoundaryNonzero>(a.verdict).rhs : i(0);
    // Σ a_i(m)·S(m+i) − b(m), none where something in it is undefined.
    const auto defect = [&](long m) -> std::optional<BigRat> {
      BigRat total = 0;
      for (std::size_t j = 0; j < rel.coeffs.size(); ++j) {
        // S(m + j) has its own limits and its own summand, both taken at n = m + j, while the
        // coefficient a_j is taken at n = m. Mixing the two would test a different relation.
        const long nm = m + static_cast<long>(j);
        const ExactEval at_nm(pool, {{n, BigRat(nm)}});
        const std::optional<BigRat> lo = at_nm(c.lo), hi = at_nm(c.hi),
                                    aj = ExactEval(pool, {{n, BigRat(m)}})(rel.coeffs[j]);
        if (!lo || !hi || !aj) return std::nullopt;
        BigRat sum = 0;
        // When the upper limit is below the lower one the loop does not run, so the sum is 0, the
        // empty-sum reading.
        for (long kv = lo->get_num().get_si(); kv <= hi->get_num().get_si(); ++kv) {
          const std::optional<BigRat> t = ExactEval(pool, {{n, BigRat(nm)}, {k, BigRat(kv)}})(c.f);
          if (!t) return std::nullopt;
          sum += *t;
        }
        total += *aj * sum;
      }
      const std::optional<BigRat> bm = ExactEval(pool, {{n, BigRat(m)}})(rhs);
      if (!bm) return std::nullopt;
      // The difference is a lazy GMP expression that refers to its operands; BigRat evaluates it
      // before those locals go away.
      return BigRat(total - *bm);
    };
    for (long m = c.valid_from; m < c.valid_from + 5; ++m) EXPECT_EQ(defect(m), BigRat(0)) << label << " at n = " << m;
    // An empty result also differs from 0, so this passes both where the relation fails and where
    // something in it is undefined. The loop above is stricter: there an empty result is a
    // failure.
    EXPECT_NE(defect(c.valid_from - 1), BigRat(0)) << label;
  }
}

TEST_F(BoundaryTest, RefusedRangesAndLimits) {
  const ExprId f = binom(n, k);
  const ZeilbergerRelation rel = search(f);
  const std::string t =
      "the declared summation range runs backwards there (k_hi < k_lo - 1), where a sum over it is 0 under the "
      "empty-sum reading and a signed sum under the reversed-sum reading, so no recurrence for it is claimed";
  struct Case {
    ExprId lo, hi;
    std::string reason;
  };
  // 5..2 is backwards whatever n is, and n..0 is backwards from n = 2 on, where 0 < n − 1. The
  // other rows are refused for the form of a limit: it contains k, has a fractional constant, or
  // is not affine in n.
  const std::vector<Case> cases = {
      {i(5), i(2), "the range is empty at every n: " + t},
      {n, i(0), "the range is empty for every sufficiently large n: " + t},
      {i(0), pool.add({n, k}),
       "upper limit k_hi: `" + display_plain(pool, pool.add({n, k})) + "` depends on the summation index k"},
      {pool.rational_i32(1, 2), n, "lower limit k_lo: `1/2` has a non-integer constant part"},
      {pool.pow(n, i(2)), n,
       "lower limit k_lo: `" + display_plain(pool, pool.pow(n, i(2))) + "` is not an integer-affine function of n"},
  };
  for (const Case& c : cases) {
    const BoundaryAnalysis a = over(rel, f, c.lo, c.hi);
    EXPECT_EQ(reason(a), c.reason);
    EXPECT_FALSE(a.valid_from);
  }
  const BoundaryAnalysis none = zeilberger_boundary(rel, f, n, k, std::nullopt, pool);
  const std::string missing =
      "the summation limits were not supplied, so there is no range over which to evaluate the boundary; pass "
      "(k_lo, k_hi) \u2014 the usual choice is k = 0..n";
  EXPECT_EQ(reason(none), missing);
  const std::vector<std::string> sc = zeilberger_side_conditions(none, "k = 0..n", pool);
  ASSERT_EQ(sc.size(), 1u);
  EXPECT_NE(sc[0].find("(" + missing + ")"), std::string::npos);
  // The upper limit 100n moves by 100 for each step of n, and a relation of order 4 reaches n + 4,
  // which makes 4·100 = 400 terms. A made-up relation is enough because the refusal depends on its
  // order.
  EXPECT_EQ(reason(over(fake(4), f, i(0), pool.mul({i(100), n}))),
            "the summation limits move with n fast enough to need 400 correction terms, past the supported limit of "
            "256");
  // Here both coefficients are k, which is not a function of n alone, and the first one, a_0, is
  // named.
  EXPECT_EQ(reason(over(fake(1, k), f, i(0), n)), "recurrence coefficient a_0(n) is not an element of Q(n)");
}

TEST_F(BoundaryTest, NonzeroBoundaryOfAnInhomogeneousSum) {
  const ExprId f = pool.mul({binom(n, k), inv(pool.add({k, i(1)}))});
  const ZeilbergerRelation rel = search(f);
  const BoundaryAnalysis a = over(rel, f, i(0), n);
  ASSERT_TRUE(std::holds_alternative<BoundaryNonzero>(a.verdict)) << reason(a);
  // S(0) = 1 and S(1) = 1 + 1/2 = 3/2. The sum satisfies (n + 2)·S(n + 1) − 2(n + 1)·S(n) = 1,
  // which at n = 0 reads 3 − 2 = 1.
  EXPECT_EQ(std::get<BoundaryNonzero>(a.verdict).rhs, i(1));
  EXPECT_EQ(boundary_verdict_text(a.verdict, "k = 0..n"),
            "the boundary difference for k = 0..n does not vanish, so the recurrence for the sum is the inhomogeneous "
            "sum_i a_i(n)*S(n+i) = b(n) with b(n) returned explicitly (b(" +
                std::to_string(std::get<BoundaryNonzero>(a.verdict).witness) +
                ") != 0 in exact arithmetic); the HOMOGENEOUS recurrence is FALSE for this sum");
}

TEST_F(BoundaryTest, FranelAndAperySumsVanish) {
  const ExprId b = binom(n, k);
  // Both summands contain binomial(n, k), which is 0 at k = n + 1, so the range 0..n loses nothing
  // at its upper end.
  for (ExprId f : {pool.pow(b, i(3)), pool.mul({pool.pow(b, i(2)), pool.pow(binom(pool.add({n, k}), k), i(2))})}) {
    const BoundaryAnalysis a = over(search(f), f, i(0), n);
    EXPECT_TRUE(std::holds_alternative<BoundaryVanishes>(a.verdict)) << reason(a);
  }
}

TEST_F(BoundaryTest, PolesInsideTheRangeStopTheVerdict) {
  const ExprId f = pool.mul({binom(n, k), inv(pool.add({n, pool.mul({i(-2), k}), i(1)}))});
  const BoundaryAnalysis a = over(search(f), f, i(0), n);
  // rfind with start 0 matches only at the beginning, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(reason(a).rfind("the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior point(s) "
                            "k = 1/2*n + 1/2",
                            0),
            0u)
      << reason(a);
  // This has to be an ASSERT, since element 0 is read below. The start of validity and the
  // excluded values of n are reported even though the verdict is unknown.
  ASSERT_FALSE(a.certificate_poles.empty());
  EXPECT_EQ(a.valid_from, -1);
  const std::vector<std::string> sc = zeilberger_side_conditions(a, "k = 0..n", pool);
  ASSERT_EQ(sc.size(), 3u);
  EXPECT_NE(sc[2].find(display_plain(pool, a.certificate_poles[0])), std::string::npos);

  // No rational denominator in k: the scan finds Γ(n − k) at k = n.
  const ExprId g = gamma(pool.add({n, neg(k)}));
  EXPECT_EQ(reason(over(fake(1), g, i(0), n)),
            "the summand is undefined at k = n, which lies inside the summation range k = 0..n: that term of S(n) is "
            "a division by zero, so the sum has no value and no recurrence for it follows from the certificate");
}

// The verdict against brute force: Σ_i a_i(n)·S(n+i) with S summed term by
// term equals b(n) (0 for a vanishing boundary) at every n from valid_from
// on where everything is defined, for summands and ranges whose corrections
// at both ends grow, shrink or stay put.
TEST_F(BoundaryTest, VerdictsAgreeWithTheSumsTermByTerm) {
  const ExprId b = binom(n, k);
  const std::vector<ExprId> summands = {b,
                                        pool.mul({b, inv(pool.add({k, i(1)}))}),
                                        pool.mul({k, b}),
                                        binom(pool.mul({i(2), n}), k),
                                        pool.mul({b, pool.pow(i(2), k)}),
                                        pool.mul({b, binom(k, pool.add({n, neg(k)}))})};
  // Each limit is slope then constant. {1, 0}, {1, 0} is the single term k = n, {0, 0}, {2, 0}
  // runs well past the support of binomial(n, k), and {0, 3}, {1, -3} is 3..n − 3, which starts
  // out backwards.
  const std::vector<std::pair<std::pair<long, long>, std::pair<long, long>>> ranges = {
      {{0, 0}, {1, 0}}, {{0, 0}, {1, -1}}, {{1, 0}, {1, 0}},  {{0, 0}, {2, 0}},
      {{0, 1}, {1, 0}}, {{0, 0}, {0, 5}},  {{0, -5}, {1, 0}}, {{0, 3}, {1, -3}}};
  auto affine = [&](std::pair<long, long> p) {
    return pool.add({pool.mul({pool.integer_i64(p.first), n}), pool.integer_i64(p.second)});
  };
  int decided = 0;
  for (ExprId f : summands) {
    const ZeilbergerRelation rel = search(f);
    for (const auto& [lo, hi] : ranges) {
      const BoundaryAnalysis a = over(rel, f, affine(lo), affine(hi));
      if (std::holds_alternative<BoundaryUnknown>(a.verdict)) continue;
      ++decided;
      const auto* nz = std::get_if<BoundaryNonzero>(&a.verdict);
      // Summation starts at 0 or later here even if the analysis allows n = −1; that start is
      // checked by the test on where the recurrence begins.
      const long from = std::max<long>(a.valid_from.value_or(0), 0);
      for (long nv = from; nv < from + 6; ++nv) {
        BigRat lhs = 0;
        bool defined = true;
        for (std::size_t j = 0; j <= rel.order && defined; ++j) {
          const long m = nv + static_cast<long>(j);
          std::optional<BigRat> c = ExactEval(pool, {{n, nv}})(rel.coeffs[j]);
          BigRat sum = 0;
          for (long kv = lo.first * m + lo.second; kv <= hi.first * m + hi.second && c; ++kv) {
            std::optional<BigRat> t = ExactEval(pool, {{n, m}, {k, kv}})(f);
            if (!t) {
              defined = false;
              break;
            }
            sum += *t;
          }
          if (!c) defined = false;
          if (defined) lhs += *c * sum;
        }
        std::optional<BigRat> rhs = nz ? ExactEval(pool, {{n, nv}})(nz->rhs) : std::optional<BigRat>(0);
        // Values of n at which a term, a coefficient or the right side is undefined are passed
        // over, not counted as failures.
        if (!defined || !rhs) continue;
        EXPECT_EQ(lhs, *rhs) << display_plain(pool, f) << " over " << lo.first << "n+" << lo.second << ".." << hi.first
                             << "n+" << hi.second << " at n = " << nv;
      }
    }
  }
  // There are 6 summands times 8 ranges, 48 pairs, and unknown verdicts are skipped above. This
  // floor keeps the test from passing because too little was decided.
  EXPECT_GT(decided, 20);
}

// --- Wilf–Zeilberger pairs --------------------------------------------------------------------

TEST_F(BoundaryTest, WilfZeilbergerPairs) {
  // A pair must satisfy F(n + 1, k) − F(n, k) = G(n, k + 1) − G(n, k). Zero functions do so
  // trivially. For the rational pair both sides are 2n + 1.
  EXPECT_TRUE(verify_wz_pair(i(0), i(0), n, k, pool));
  // Rational pair: n² and (2n + 1)·k.
  EXPECT_TRUE(verify_wz_pair(pool.pow(n, i(2)), pool.mul({pool.add({pool.mul({i(2), n}), i(1)}), k}), n, k, pool));
  const ExprId two_n = pool.pow(i(2), n);
  const ExprId f = pool.mul({binom(n, k), inv(two_n)});
  const ExprId g = pool.mul({i(-1), binom(n, pool.add({k, i(-1)})), inv(pool.pow(i(2), pool.add({n, i(1)})))});
  // At n = 1, k = 0 the left side is 1/4 − 1/2 = −1/4 and the right side is −1/4 − 0. Negating G
  // turns the right side into 1/4, so the sign of G matters.
  EXPECT_TRUE(verify_wz_pair(f, g, n, k, pool));
  EXPECT_FALSE(verify_wz_pair(f, neg(g), n, k, pool));
  // The same pair written with gammas.
  const ExprId fg = pool.mul({gamma(pool.add({n, i(1)})), inv(gamma(pool.add({k, i(1)}))),
                              inv(gamma(pool.add({n, neg(k), i(1)}))), inv(two_n)});
  const ExprId gg = pool.mul({i(-1), gamma(pool.add({n, i(1)})), inv(gamma(k)), inv(gamma(pool.add({n, neg(k), i(2)}))),
                              inv(pool.pow(i(2), pool.add({n, i(1)})))});
  EXPECT_TRUE(verify_wz_pair(fg, gg, n, k, pool));
  // Doubling G doubles just one side of the identity, so a pair that is right up to a constant
  // factor must still be refused.
  EXPECT_FALSE(verify_wz_pair(fg, pool.mul({i(2), gg}), n, k, pool));
  // A gamma that does not cancel.
  EXPECT_FALSE(verify_wz_pair(gamma(pool.add({n, k})), i(0), n, k, pool));
}

}  // namespace
}  // namespace veltrane
