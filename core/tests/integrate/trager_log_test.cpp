/*
 * Tests how verdicts on a residue divisor with coordinates over a rational basis are combined. The
 * rows hold the coordinates of the places and then of the conjugate components. Each pivot column
 * of that matrix is scaled to integers and handed to a torsion search, and the orders found are
 * joined by their least common multiple. Most tests plug in a scripted search, to see exactly what
 * is asked and how the answers are merged; the last two use the real one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/residue_divisor.hpp"
#include "integrate/algebraic/trager_log.hpp"

namespace veltrane {
namespace {

// Canonical form brings equal fractions to the same numerator and denominator, which the
// comparisons of recorded residues rely on.
BigRat tlq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// Coefficients start at the constant term, so {-2, 0, 1} is x² − 2.
QPoly tlp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

ResiduePlace tl_place(long x, long y, std::uint8_t kind = 0) {
  ResiduePlace r;
  r.x = x;
  r.y = y;
  r.residue = 1;  // trager_log reads the coordinate vectors instead
  r.kind = kind;
  return r;
}

using TlRow = std::vector<BigRat>;

// A torsion search that records what it is asked and answers from a script.
struct ScriptedSearch {
  // Used up in call order, one verdict per search.
  std::vector<TorsionVerdict> answers;
  std::vector<std::vector<BigRat>> asked_residues;
  std::vector<std::vector<BigInt>> asked_multiplicities;

  // The returned function holds a pointer to this object, so the object must outlive it and must
  // not be moved while the function is in use.
  TorsionSearch search() {
    return [this](const QPoly&, const std::vector<ResiduePlace>& e, const std::vector<ConjugatePoints>& c) {
      std::vector<BigRat> r;
      for (const ResiduePlace& place : e) r.push_back(place.residue);
      std::vector<BigInt> m;
      for (const ConjugatePoints& comp : c) m.push_back(comp.multiplicity);
      asked_residues.push_back(r);
      asked_multiplicities.push_back(m);
      // Both lists have already grown for this call, so the index of the current call is size − 1.
      // Once the script runs out the answer is order 1, which leaves a least common multiple
      // unchanged.
      const std::size_t i = asked_residues.size() - 1;
      return i < answers.size() ? answers[i] : TorsionVerdict::torsion(1);
    };
  }
};

const QPoly kTlQuintic = tlp({1, 0, 0, 0, 0, 1});

TEST(TragerLog, MalformedInputIsUndecidedWithoutSearch) {
  ScriptedSearch s;
  const std::vector<ResiduePlace> one = {tl_place(0, 1)};
  // Arguments are the places, their rows, the components, their rows and then the number of
  // columns. A place without a row, a row without a place and a component without a row are all
  // refused.
  EXPECT_EQ(trager_log_with(kTlQuintic, one, {}, {}, {}, 1, s.search()), TorsionVerdict::undecided());
  EXPECT_EQ(trager_log_with(kTlQuintic, {}, {TlRow{tlq(1)}}, {}, {}, 1, s.search()), TorsionVerdict::undecided());
  const ConjugatePoints comp{tlp({-2, 0, 1}), tlp({1}), tlp({0, 1}), BigInt(0), false};
  EXPECT_EQ(trager_log_with(kTlQuintic, {}, {}, {comp}, {}, 1, s.search()), TorsionVerdict::undecided());
  // An empty divisor is also undecided when a column is claimed; it does not count as trivially
  // torsion.
  EXPECT_EQ(trager_log_with(kTlQuintic, {}, {}, {}, {}, 1, s.search()), TorsionVerdict::undecided());
  EXPECT_TRUE(s.asked_residues.empty());
}

TEST(TragerLog, NothingToAsk) {
  ScriptedSearch s;
  const std::vector<ResiduePlace> two = {tl_place(0, 1), tl_place(-1, 0)};
  // With dimension 0 the rows are cut to nothing, so no column is left to test and the result is
  // torsion of order 1.
  EXPECT_EQ(trager_log_with(kTlQuintic, two, {TlRow{tlq(1)}, TlRow{tlq(2)}}, {}, {}, 0, s.search()),
            TorsionVerdict::torsion(1));
  // The empty row reads as zeros. A matrix of zeros has no pivot and so leads to no search.
  EXPECT_EQ(trager_log_with(kTlQuintic, two, {TlRow{tlq(0), tlq(0)}, TlRow{}}, {}, {}, 2, s.search()),
            TorsionVerdict::torsion(1));
  EXPECT_TRUE(s.asked_residues.empty());
}

// Pivot columns and the multiplicities passed for each: the common
// denominator of a column comes from the rows as given, not from the
// reduced copy of the elimination.
TEST(TragerLog, PivotColumnsAndScaling) {
  const std::vector<ResiduePlace> two = {tl_place(0, 1), tl_place(-1, 0)};
  struct Case {
    const char* what;
    std::vector<TlRow> rows;
    std::uint64_t dim;
    std::vector<std::vector<BigRat>> asked;
  };
  // In the first case 1/2 and 1/3 have common denominator 6 and become 3 and 2. In the second the
  // column (2, 6) is twice (1, 3), so it is no pivot and is not asked about. Only denominators are
  // cleared: (4, −2) is passed on as it stands and not divided by 2.
  const std::vector<Case> cases = {
      {"denominators", {TlRow{tlq(1, 2)}, TlRow{tlq(1, 3)}}, 1, {{tlq(3), tlq(2)}}},
      {"proportional columns", {TlRow{tlq(1), tlq(2)}, TlRow{tlq(3), tlq(6)}}, 2, {{tlq(1), tlq(3)}}},
      // Reduced, the second column would be (0, 1); as given it is (1/2, 1/3).
      {"unreduced rows", {TlRow{tlq(1), tlq(1, 2)}, TlRow{tlq(1), tlq(1, 3)}}, 2, {{tlq(1), tlq(1)}, {tlq(3), tlq(2)}}},
      {"short rows padded, long rows cut",
       {TlRow{tlq(0), tlq(5), tlq(7)}, TlRow{tlq(2)}},
       2,
       {{tlq(0), tlq(2)}, {tlq(5), tlq(0)}}},
      {"first column zero", {TlRow{tlq(0), tlq(4)}, TlRow{tlq(0), tlq(-2)}}, 2, {{tlq(4), tlq(-2)}}},
  };
  for (const Case& c : cases) {
    ScriptedSearch s;
    EXPECT_EQ(trager_log_with(kTlQuintic, two, c.rows, {}, {}, c.dim, s.search()), TorsionVerdict::torsion(1))
        << c.what;
    // Compares the residues of the searches in order. The places start with residue 1, so values
    // such as 3 and 2 must have come from the rows.
    EXPECT_EQ(s.asked_residues, c.asked) << c.what;
  }
}

// Component rows follow the entry rows; their multiplicity is replaced and
// the rest of the family is copied.
TEST(TragerLog, ComponentMultiplicities) {
  ScriptedSearch s;
  // The 17 is a marker: it must not turn up in any recorded multiplicity.
  const ConjugatePoints comp{tlp({-2, 0, 1}), tlp({3}), tlp({0, 1}), BigInt(17), true};
  EXPECT_EQ(trager_log_with(kTlQuintic, {tl_place(0, 1)}, {TlRow{tlq(1, 4)}}, {comp, comp},
                            {TlRow{tlq(0), tlq(1)}, TlRow{tlq(-1, 6), tlq(-1)}}, 2, s.search()),
            TorsionVerdict::torsion(1));
  ASSERT_EQ(s.asked_multiplicities.size(), 2u);
  EXPECT_EQ(s.asked_residues[0], (std::vector<BigRat>{tlq(3)}));
  // Column one is 1/4, 0, −1/6 over all rows, with common denominator 12, giving 3 for the place
  // and 0 and −2 for the components. The scale is shared by places and components, and a component
  // with multiplicity 0 is still passed on.
  EXPECT_EQ(s.asked_multiplicities[0], (std::vector<BigInt>{BigInt(0), BigInt(-2)}));
  // The place's row has a single entry, so its second coordinate is taken as 0.
  EXPECT_EQ(s.asked_residues[1], (std::vector<BigRat>{tlq(0)}));
  EXPECT_EQ(s.asked_multiplicities[1], (std::vector<BigInt>{BigInt(1), BigInt(-1)}));
}

TEST(TragerLog, VerdictsAcrossPivotColumns) {
  using V = TorsionVerdict;
  const std::vector<ResiduePlace> three = {tl_place(0, 1), tl_place(-1, 0), tl_place(2, 0)};
  // The identity matrix makes all three columns pivots, so three searches run unless a verdict
  // stops the loop early.
  const std::vector<TlRow> rows = {TlRow{tlq(1), tlq(0), tlq(0)}, TlRow{tlq(0), tlq(1), tlq(0)},
                                   TlRow{tlq(0), tlq(0), tlq(1)}};
  struct Case {
    const char* what;
    std::vector<V> answers;  // then Torsion of order 1
    V verdict;
    std::size_t searches;
  };
  // lcm(4, 6, 1) = 12. The first verdict other than torsion is final, so an undecided column hides
  // a non-torsion one after it. The last three orders are pairwise coprime and just below 2^32:
  // two of them multiply to less than 2^64, but all three do not fit, and the verdict stays
  // torsion with 0 as the order.
  const std::vector<Case> cases = {
      {"orders 4 and 6", {V::torsion(4), V::torsion(6)}, V::torsion(12), 3},
      {"undecided ends the loop", {V::undecided(), V::non_torsion()}, V::undecided(), 1},
      {"non-torsion ends the loop", {V::non_torsion(), V::undecided()}, V::non_torsion(), 1},
      {"torsion then non-torsion", {V::torsion(3), V::non_torsion()}, V::non_torsion(), 2},
      {"lcm beyond 64 bits",
       {V::torsion(4294967291), V::torsion(4294967279), V::torsion(4294967231)},
       V::torsion(0),
       3},
  };
  for (const Case& c : cases) {
    ScriptedSearch s;
    s.answers = c.answers;
    EXPECT_EQ(trager_log_with(kTlQuintic, three, rows, {}, {}, 3, s.search()), c.verdict) << c.what;
    EXPECT_EQ(s.asked_residues.size(), c.searches) << c.what;
  }
}

// With the real torsion search on y² = x⁵ + 1: (0, 1) has order 5 and
// (−1, 0) order 2, one per basis coordinate.
TEST(TragerLog, TorsionSearchOnRationalPoints) {
  const std::vector<ResiduePlace> two = {tl_place(0, 1), tl_place(-1, 0)};
  // The second column (0, 1/2) is scaled to (0, 1), so the two points are tested one at a time and
  // the orders combine to lcm(5, 2) = 10.
  EXPECT_EQ(trager_log(kTlQuintic, two, {TlRow{tlq(1), tlq(0)}, TlRow{tlq(0), tlq(1, 2)}}, {}, {}, 2),
            TorsionVerdict::torsion(10));
}

// dx/(x·√(x⁵ − x + 1)) has residues ±1 at (0, ±1), and (0, 1) has infinite
// order in the Jacobian: no elementary logarithmic part.
TEST(TragerLog, NonTorsionFromAResidueDivisor) {
  const QPoly p = tlp({1, -1, 0, 0, 0, 1});
  // On y² = P, 1/(x·y) equals y/(x·P), so the integrand is entered as 0 without y and 1/(x·P) as
  // the coefficient of y.
  const std::optional<ResidueDivisor> d =
      residue_divisor(2, p, {RatFn::from_i64(0), RatFn::make(tlp({1}), qpoly_mul(tlp({0, 1}), p))});
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->places.size(), 2u);
  // Needed because the call below passes no components: an algebraic residue would be left out of
  // the verdict.
  ASSERT_TRUE(d->algebraic.empty());
  std::vector<TlRow> rows;
  // The residues are rational, so the basis has one element and each row is the residue itself.
  for (const ResiduePlace& place : d->places) rows.push_back(TlRow{place.residue});
  EXPECT_EQ(trager_log(p, d->places, rows, {}, {}, 1), TorsionVerdict::non_torsion());
}

}  // namespace
}  // namespace veltrane
