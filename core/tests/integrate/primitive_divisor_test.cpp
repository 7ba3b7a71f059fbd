/*
 * Checks how the residues at points of a curve become integer multiplicities of a divisor.
 * Residues are multiplied by their common denominator l, divided by the gcd g of the results and
 * multiplied by k. Single points and conjugate components share one l and one g, and entries that
 * scale to zero drop out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/primitive_divisor.hpp"

namespace veltrane {
namespace {

// Reduces the fraction, because comparing rationals relies on both sides being in lowest terms.
BigRat pdq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// y is x + 1, so the two coordinates differ and a swap on the way into the divisor would fail the
// check on p.y. A kind of 1 marks a place at infinity.
ResiduePlace pd_place(long x, const BigRat& residue, std::uint8_t kind = 0) {
  return ResiduePlace{pdq(x + 1), pdq(x), residue, 0, 1, kind};
}

TEST(PrimitiveDivisor, ScaledResidues) {
  struct Case {
    std::vector<ResiduePlace> places;
    long k;
    long l, g;
    std::vector<long> multiplicities;  // of the points, in order
  };
  // For 1/2 and −3/4, l = 4 gives 2 and −3 with gcd 1; k = 5 then turns them into 10 and −15 while
  // l and g stay as they were.
  const std::vector<Case> cases = {
      {{pd_place(1, pdq(1, 2)), pd_place(2, pdq(-3, 4))}, 1, 4, 1, {2, -3}},
      {{pd_place(1, pdq(1, 2)), pd_place(2, pdq(-3, 4))}, 5, 4, 1, {10, -15}},
      {{pd_place(1, pdq(2)), pd_place(2, pdq(4))}, 1, 1, 2, {1, 2}},
      // A place at infinity takes no part, whatever its residue.
      {{pd_place(0, pdq(1, 7), 1), pd_place(1, pdq(2)), pd_place(2, pdq(4))}, 1, 1, 2, {1, 2}},
      // A zero residue gives no point and leaves L and g alone.
      {{pd_place(1, pdq(0)), pd_place(2, pdq(3, 2))}, 1, 2, 3, {1}},
  };
  for (const Case& c : cases) {
    const std::optional<PrimitiveDivisor> d = primitive_divisor_from_residues(c.places, {}, BigInt(c.k));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->l, c.l);
    EXPECT_EQ(d->g, c.g);
    std::vector<long> m;
    for (const DivisorPoint& p : d->points) {
      m.push_back(p.multiplicity.get_si());
      EXPECT_EQ(p.y, p.x + 1);
    }
    EXPECT_EQ(m, c.multiplicities);
  }
}

TEST(PrimitiveDivisor, AllResiduesZero) {
  // The finite residue is zero and the 3 lies at infinity, so nothing is left to scale and there
  // is no divisor, just as for empty input.
  EXPECT_FALSE(primitive_divisor_from_residues({pd_place(1, pdq(0)), pd_place(0, pdq(3), 1)}, {}, BigInt(1)));
  EXPECT_FALSE(primitive_divisor_from_residues({}, {}, BigInt(1)));
}

TEST(PrimitiveDivisor, ComponentsShareTheScaling) {
  // The minimal polynomial and the y polynomial carry a zero leading coefficient on purpose: the
  // answer must come back without it.
  const ConjugatePoints comp{{pdq(-2), pdq(0), pdq(1), pdq(0)}, {pdq(0), pdq(1)}, {pdq(3), pdq(0)}, BigInt(3), true};
  const std::optional<PrimitiveDivisor> d =
      primitive_divisor_from_residues({pd_place(1, pdq(3, 2))}, {comp, ConjugatePoints{}}, BigInt(1));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->l, 2);
  EXPECT_EQ(d->g, 3);  // gcd(3, 3·2, 0)
  ASSERT_EQ(d->points.size(), 1U);
  EXPECT_EQ(d->points[0].multiplicity, 1);
  // The default component counts as the 0 in the gcd and leaves no entry; the other has 3·2/3 = 2.
  ASSERT_EQ(d->components.size(), 1U);
  EXPECT_EQ(d->components[0].multiplicity, 2);
  EXPECT_EQ(d->components[0].min_poly, (QPoly{pdq(-2), pdq(0), pdq(1)}));
  EXPECT_EQ(d->components[0].y_poly, (QPoly{pdq(3)}));
  EXPECT_EQ(d->components[0].x_poly, comp.x_poly);
  EXPECT_TRUE(d->components[0].all_conjugates);
}

TEST(PrimitiveDivisor, EntrySteps) {
  // The multiplier is taken as given, here 8 rather than the least value 4, so the results 4 and
  // −6 keep a common factor.
  EXPECT_EQ(scale_record_rationals_fold({pd_place(1, pdq(1, 2)), pd_place(2, pdq(-3, 4))}, BigInt(8)),
            (std::vector<BigInt>{BigInt(4), BigInt(-6)}));
  EXPECT_FALSE(divisor_point_entry(BigInt(2), BigInt(1), pd_place(1, pdq(1)), BigInt(0)));
  // The scaled residue −4 is divided by 2 and multiplied by 3, giving −6; a scaled residue of 0
  // gives no entry.
  EXPECT_EQ(divisor_point_entry(BigInt(2), BigInt(3), pd_place(1, pdq(1)), BigInt(-4)),
            (DivisorPoint{pdq(1), pdq(2), BigInt(-6)}));
}

}  // namespace
}  // namespace veltrane
