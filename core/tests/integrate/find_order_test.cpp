/*
 * Checks how the order of a divisor on the curve yⁿ = p(x) is decided, from the genus and a small
 * rational point up to the final verdict. Small builders turn integer literals into rationals,
 * polynomials and residue places, and tables feed these to the functions under test. A verdict is
 * torsion with its order, non-torsion, or undecided when the input falls outside what the search
 * handles.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/find_order.hpp"

namespace veltrane {
namespace {

// Reduced to lowest terms, because comparing rationals expects the canonical form: foq(2, 4) must
// equal 1/2.
BigRat foq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// Coefficients run from the constant term upwards, so {1, 0, 0, 1} is x³ + 1; trimming drops zero
// leading coefficients.
QPoly fop(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

ResiduePlace fo_finite(long x, long y, BigRat residue) {
  ResiduePlace r;
  r.x = x;
  r.y = y;
  r.residue = std::move(residue);
  return r;
}

// Leaves x and y at their defaults, since kind 1 marks the place at infinity.
ResiduePlace fo_infinity(BigRat residue) {
  ResiduePlace r;
  r.residue = std::move(residue);
  r.kind = 1;
  return r;
}

TEST(FindOrder, RadicalCurveGenus) {
  struct Case {
    std::uint64_t n;
    QPoly p;
    std::optional<std::uint64_t> genus;
  };
  // For n = 2 and squarefree p of degree d the genus is ⌊(d − 1)/2⌋, so degrees 5 and 6 both give
  // 2. Repeated roots, n = 1 and constant or empty p give no genus.
  const std::vector<Case> cases = {
      {2, fop({1, 0, 0, 0, 0, 1}), 2},       // x⁵ + 1
      {2, fop({1, 0, 0, 0, 0, 0, 1}), 2},    // x⁶ + 1
      {2, fop({1, 0, 0, 1}), 1},             // x³ + 1
      {2, fop({1, 0, 0, 0, 1}), 1},          // x⁴ + 1
      {2, fop({1, 1}), 0},                   // x + 1
      {2, fop({0, 0, 1, 1}), std::nullopt},  // x²·(x + 1)
      {1, fop({1, 0, 0, 1}), std::nullopt},
      {3, fop({1, 0, 0, 1}), 1},
      {2, fop({5}), std::nullopt},
      {2, QPoly{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(radical_curve_genus(c.n, c.p), c.genus);
}

// In the second case x = 3/2 gives 49/16 as well, so the expected −3/2 also fixes which sign is
// found first, and 7/4 that the positive y is returned.
TEST(FindOrder, SmallRationalPoint) {
  using Point = std::optional<std::pair<BigRat, BigRat>>;
  EXPECT_EQ(small_rational_point(fop({1, 0, 0, 0, 1})), Point(std::make_pair(foq(0), foq(1))));
  // Nothing for q = 1; x = −3/2 gives 81/16 − 2 = 49/16.
  EXPECT_EQ(small_rational_point(fop({-2, 0, 0, 0, 1})), Point(std::make_pair(foq(-3, 2), foq(7, 4))));
  EXPECT_EQ(small_rational_point(fop({-1, 0, 0, 0, -1})), std::nullopt);  // never positive
  EXPECT_EQ(small_rational_point(fop({1, 0, 0, 1})), std::nullopt);       // not a quartic
}

TEST(FindOrder, Verdicts) {
  using V = TorsionVerdict;
  const QPoly cubic = fop({1, 0, 0, 1});  // y² = x³ + 1, (2, 3) of order 6
  struct Case {
    const char* what;
    std::uint64_t n;
    QPoly p;
    std::vector<ResiduePlace> places;
    V verdict;
  };
  // On genus zero each divisor of degree zero is principal, hence order 1. The off-curve place
  // fails because 4² = 16 while 2³ + 1 = 9.
  const std::vector<Case> cases = {
      {"empty divisor", 2, cubic, {}, V::torsion(1)},
      {"residues not summing to zero", 2, cubic, {fo_finite(2, 3, foq(1)), fo_infinity(foq(-1, 2))}, V::undecided()},
      {"genus zero", 2, fop({1, 1}), {fo_finite(0, 1, foq(1)), fo_finite(0, -1, foq(-1))}, V::torsion(1)},
      {"torsion of order six", 2, cubic, {fo_finite(2, 3, foq(1)), fo_infinity(foq(-1))}, V::torsion(6)},
      // The multiplicities (2, −2) are divided by their gcd: the order is
      // that of (2, 3), not of twice it.
      {"common factor removed", 2, cubic, {fo_finite(2, 3, foq(2)), fo_infinity(foq(-2))}, V::torsion(6)},
      // (P) − (−P) is 2P in the group, of order 3; L = 2 and k = (1, −1).
      {"half residues", 2, cubic, {fo_finite(2, 3, foq(1, 2)), fo_finite(2, -3, foq(-1, 2))}, V::torsion(3)},
      // (3, 5) on y² = x³ − 2 has infinite order.
      {"non-torsion", 2, fop({-2, 0, 0, 1}), {fo_finite(3, 5, foq(1)), fo_infinity(foq(-1))}, V::non_torsion()},
      {"quartic with a residue at infinity",
       2,
       fop({1, 0, 0, 0, 1}),
       {fo_finite(0, 1, foq(1)), fo_infinity(foq(-1))},
       V::undecided()},
      {"genus one with n = 3", 3, cubic, {fo_finite(0, 1, foq(1)), fo_finite(-1, 0, foq(-1))}, V::undecided()},
      {"not squarefree", 2, fop({0, 0, 1, 1}), {fo_finite(-1, 0, foq(1)), fo_infinity(foq(-1))}, V::undecided()},
      {"place off the curve", 2, cubic, {fo_finite(2, 4, foq(1)), fo_infinity(foq(-1))}, V::undecided()},
  };
  for (const Case& c : cases) EXPECT_EQ(find_order(c.n, c.p, c.places), c.verdict) << c.what;
}

// Genus two goes to the Jacobian search: on y² = x⁵ + 1,
// div(y − 1) = 5·(0, 1) − 5·∞.
TEST(FindOrder, GenusTwoHandedOn) {
  const std::vector<ResiduePlace> places = {fo_finite(0, 1, foq(1)), fo_infinity(foq(-1))};
  // The order divides 5 and cannot be 1, since a genus-two curve has no function with a single
  // simple pole.
  EXPECT_EQ(find_order(2, fop({1, 0, 0, 0, 0, 1}), places), TorsionVerdict::torsion(5));
}

}  // namespace
}  // namespace veltrane
