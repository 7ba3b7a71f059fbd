/*
 * Checks the search for an exact sum-of-squares form of a polynomial through its Gram matrices. A
 * monomial basis is cut down first; the matrices over it form an affine family, a base plus
 * directions, and a numeric stage, facial reduction or symmetry averaging narrows down its
 * members. Doubles only propose: they become rationals with bounded denominators, and a candidate
 * counts once its squares expand exactly to the target. Many tests compare the log as well, where
 * an empty log is itself an expected result.
 */
#include "real/psd_gram_search.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "real/sos_budget.hpp"
#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;
using srptest::xy;

TEST(RationalizeBounded, ConvergentsUnderTheBound) {
  struct Case {
    std::int64_t d;
    double x;
    std::optional<const char*> expected;
  };
  // With the bound 1, 0.49 gives 0 and 0.6 gives 1: the next convergent of both is 1/2, whose
  // denominator is over the bound. A missing value marks a refusal: infinity, NaN, the bound 0,
  // and 2e15, which is finite but too large.
  const Case cases[] = {
      {1, 0.49, "0"},
      {4, 0.3333333, "1/3"},
      {65536, M_PI, "104348/33215"},
      {1, 0.6, "1"},
      {4, -0.75, "-3/4"},
      {16, 0.0, "0"},
      {1, INFINITY, std::nullopt},
      {1, NAN, std::nullopt},
      {0, 0.5, std::nullopt},
      {1000, 2e15, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<BigRat> r = rationalize_bounded(c.d, c.x);
    if (!c.expected) {
      EXPECT_FALSE(r.has_value()) << c.x;
    } else {
      ASSERT_TRUE(r.has_value()) << c.x;
      EXPECT_EQ(*r, q(*c.expected)) << c.x;
    }
  }
  // The convergent of π under 65536 has the denominator 33215.
  EXPECT_EQ(rationalize_bounded(65536, M_PI)->get_den(), 33215);
  EXPECT_EQ(rationalize_all(4, {0.25, 0.5}), (RatVector{q("1/4"), q("1/2")}));
  EXPECT_FALSE(rationalize_all(4, {0.25, NAN}).has_value());
}

TEST(AffineGramFamily, PackAndUnpackAreInverse) {
  const RatVector packed{q("1"), q("2"), q("3"), q("4"), q("5"), q("6")};
  const RatMatrix m = unpack_symmetric(3, packed);
  // Packed order runs along the rows of the upper triangle, 11, 12, 13, 22, 23, 33, and unpacking
  // mirrors it below the diagonal.
  EXPECT_EQ(m, (RatMatrix{{q("1"), q("2"), q("3")}, {q("2"), q("4"), q("5")}, {q("3"), q("5"), q("6")}}));
  EXPECT_EQ(pack_upper_triangle(3, m), packed);
}

// x² + y² over (y, x): a family with one direction (the off-diagonal).
AffineGramFamily circle_family() {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}});
  // The fields are base, directions, variable count, basis exponents and target. A parameter t
  // gives [[1, t], [t, 1]], that is x² + 2t·xy + y², so only t = 0 reproduces the target.
  return AffineGramFamily{
      {{q("1"), q("0")}, {q("0"), q("1")}}, {{{q("0"), q("1")}, {q("1"), q("0")}}}, 2, {{0, 1}, {1, 0}}, p};
}

TEST(AffineGramFamily, OnlyTheExactReexpansionAccepts) {
  AffineGramFamily f = circle_family();
  const auto sq = verify_gram_candidate(f, {q("0")});
  ASSERT_TRUE(sq.has_value());
  EXPECT_EQ(weighted_sum_of_squares(*sq, 2), f.target);
  EXPECT_FALSE(verify_gram_candidate(f, {q("2")}).has_value());  // [[1,2],[2,1]] is not PSD
  // A PSD member whose squares are not the target is refused.
  f.target = poly(2, {{{2, 0}, "1"}});
  EXPECT_FALSE(verify_gram_candidate(f, {q("0")}).has_value());
}

TEST(AffineGramFamily, NoParametersNoNumericSearch) {
  AffineGramFamily f = circle_family();
  f.directions.clear();
  std::vector<std::string> log;
  const GramFamilySearch r = affine_gram_family_search(f, log);
  EXPECT_TRUE(r.squares.has_value());
  EXPECT_TRUE(r.matrices.empty());
  EXPECT_TRUE(log.empty());
}

TEST(AffineGramFamily, CeilingOfFreeParameters) {
  // 200 parameters are still searched and 201 are not. The ceiling counts directions, so copies of
  // one direction are enough to reach it.
  for (std::size_t k : {std::size_t{200}, std::size_t{201}}) {
    AffineGramFamily f = circle_family();
    f.directions.assign(k, f.directions[0]);
    std::vector<std::string> log;
    clear_budget_exceeded();
    const GramFamilySearch r = affine_gram_family_search(f, log);
    ASSERT_EQ(log.size(), 1U);
    if (k == 201) {
      EXPECT_EQ(log[0], gram_not_searched_line(2, false, 201));
      EXPECT_EQ(log[0].find("at least"), std::string::npos);
      EXPECT_TRUE(r.matrices.empty());
      EXPECT_FALSE(r.squares.has_value());
    } else {
      EXPECT_EQ(log[0], "PSD Gram search: searching a 200-parameter affine family over a 2-monomial basis");
      EXPECT_EQ(r.matrices.size(), 9U);
    }
  }
}

// [[1, t], [t, 1]] reproduces (x + y)² only at t = 1, the boundary member:
// the kernel guess (1, −1) of the numeric matrix fixes t exactly.
TEST(FacialReduction, KernelGuessFixesTheBoundaryMember) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{1, 1}, "2"}, {{0, 2}, "1"}});
  const AffineGramFamily f{
      {{q("1"), q("0")}, {q("0"), q("1")}}, {{{q("0"), q("1")}, {q("1"), q("0")}}}, 2, {{0, 1}, {1, 0}}, p};
  // All ones is the member at t = 1. Its kernel is spanned by (1, −1), and requiring [[1, t], [t,
  // 1]]·(1, −1) = 0 gives 1 − t = 0.
  DenseMatrix boundary = DenseMatrix::zero(2);
  for (double& v : boundary.data) v = 1.0;
  std::vector<std::string> log;
  EXPECT_FALSE(facial_reduction_search(f, {}, log).has_value());
  for (std::size_t copies : {std::size_t{1}, std::size_t{5}}) {
    const auto sq = facial_reduction_search(f, std::vector<DenseMatrix>(copies, boundary), log);
    ASSERT_TRUE(sq.has_value());
    EXPECT_EQ(*sq, (std::vector<WeightedSquare>{{poly(2, {{{1, 0}, "1"}, {{0, 1}, "1"}}), q("1")}}));
  }
  EXPECT_TRUE(log.empty());  // the reduced family has no parameter left
  // A guess that the family cannot meet (the identity has no kernel) finds nothing.
  DenseMatrix interior = DenseMatrix::zero(2);
  interior(0, 0) = interior(1, 1) = 1.0;
  EXPECT_FALSE(facial_reduction_search(f, {interior}, log).has_value());
}

TEST(GramSymmetries, PermutationOrder) {
  // The order is fixed but not lexicographic: {2, 1, 0} comes before {2, 0, 1}.
  EXPECT_EQ(permutations(3),
            (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}}));
  // Exponent i moves to the position the permutation gives for i, so 3, 2, 0 go to places 1, 2, 0.
  // The sign belongs to the source variable, here (−1)³ = −1.
  EXPECT_EQ(act_on_monomial({3, 2, 0}, {1, 2, 0}, {-1, 1, 1}), (std::pair<Exponents, int>{{0, 3, 2}, -1}));
}

TEST(GramSymmetries, SymmetriesOfTargets) {
  const std::vector<SignedPermutation> quartic = target_symmetries(poly(2, {{{4, 0}, "1"}, {{0, 4}, "1"}}));
  // Two permutations times four sign choices, with the identity first.
  ASSERT_EQ(quartic.size(), 8U);
  EXPECT_EQ(quartic[0], (SignedPermutation{{0, 1}, {1, 1}}));
  EXPECT_EQ(quartic[7], (SignedPermutation{{1, 0}, {-1, -1}}));
  // In x²y² + x + 1 the term x forbids both the swap and flipping x, which leaves the identity and
  // y → −y.
  const std::vector<SignedPermutation> mixed =
      target_symmetries(poly(2, {{{2, 2}, "1"}, {{1, 0}, "1"}, {{0, 0}, "1"}}));
  EXPECT_EQ(mixed, (std::vector<SignedPermutation>{{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}));
}

TEST(GramSymmetries, ReynoldsAverageOfASwap) {
  // Over the basis (y, x) the swap of x and y exchanges the two indices.
  const std::vector<BasisAction> group{{{0, 1}, {1, 1}}, {{1, 0}, {1, 1}}};
  const RatMatrix m{{q("1"), q("3")}, {q("3"), q("0")}};
  // The swapped matrix is [[0, 3], [3, 1]], so the diagonal averages to 1/2 and the off-diagonal 3
  // is unchanged.
  EXPECT_EQ(reynolds_average(m, group), (RatMatrix{{q("1/2"), q("3")}, {q("3"), q("1/2")}}));
  const std::vector<BasisAction> flip{{{0, 1}, {1, 1}}, {{0, 1}, {-1, 1}}};
  EXPECT_EQ(reynolds_average(m, flip), (RatMatrix{{q("1"), q("0")}, {q("0"), q("0")}}));
}

TEST(GramSymmetries, SmallFamiliesAreNotReduced) {
  // Too few parameters (99) or too many variables (7): absent, no search line.
  AffineGramFamily f = circle_family();
  // x⁴ + y⁴ has eight symmetries, so the parameter count is what refuses this family. The later
  // ones have 100 parameters, so another condition must refuse them.
  f.target = poly(2, {{{4, 0}, "1"}, {{0, 4}, "1"}});
  f.directions.assign(99, f.directions[0]);
  std::vector<std::string> log;
  EXPECT_FALSE(symmetry_reduction_search(f, log).has_value());
  AffineGramFamily g = f;
  g.directions.assign(100, f.directions[0]);
  g.nvars = 7;
  g.target = SparseRatPoly::sum_of_squares(7);
  EXPECT_FALSE(symmetry_reduction_search(g, log).has_value());
  // Only the identity fixes x⁴ + x + y² + y: absent.
  AffineGramFamily h = f;
  h.directions.assign(100, f.directions[0]);
  h.target = poly(2, {{{4, 0}, "1"}, {{1, 0}, "1"}, {{0, 2}, "1"}, {{0, 1}, "1"}});
  EXPECT_FALSE(symmetry_reduction_search(h, log).has_value());
  EXPECT_TRUE(log.empty());
}

TEST(GramBasis, HalfNewtonReduction) {
  const SparseRatPoly p = poly(2, {{{4, 0}, "1"}, {{0, 2}, "1"}});
  const auto [basis, before] = gram_basis(p, 2);
  // Six monomials have degree at most 2. Halving the exponents of x⁴ and y² gives the segment from
  // (2, 0) to (0, 1), whose lattice points are just y and x².
  EXPECT_EQ(before, 6U);
  EXPECT_EQ(basis, (std::vector<Exponents>{{0, 1}, {2, 0}}));
  EXPECT_TRUE(in_convex_hull({{0, 0}, {2, 0}}, {1, 0}));
  EXPECT_FALSE(in_convex_hull({{0, 0}, {2, 0}}, {1, 1}));
  // Homogeneous of degree 2h: only the degree-h monomials, y before x.
  EXPECT_EQ(gram_basis(poly(2, {{{2, 0}, "1"}, {{1, 1}, "2"}, {{0, 2}, "1"}}), 1).first,
            (std::vector<Exponents>{{0, 1}, {1, 0}}));
}

TEST(PsdGramSearch, EdgeCases) {
  struct Case {
    SparseRatPoly p;
    std::uint32_t h;
    std::vector<std::string> log;
    bool found;
  };
  const std::string reduction = "half-Newton-polytope reduction: ";
  // For x³ half the exponent is 3/2, so the basis is empty. x⁴ + x keeps x and x², whose products
  // start at x² and cannot give the term x. The 315 of the last case comes from 28 monomials:
  // 28·29/2 = 406 matrix entries less the 91 monomials of degree at most 12.
  const Case cases[] = {
      {poly(1, {}), 0, {}, true},
      {poly(2, {{{2, 0}, "1"}, {{1, 1}, "2"}, {{0, 2}, "1"}}), 1, {}, true},
      {poly(2, {{{4, 0}, "1"}, {{0, 2}, "1"}}), 2, {reduction + "6 → 2 monomials in the Gram basis"}, true},
      {poly(1, {{{3}, "1"}}), 1, {reduction + "2 → 0 monomials in the Gram basis"}, false},
      {poly(1, {{{4}, "1"}, {{1}, "1"}}), 2, {reduction + "3 → 2 monomials in the Gram basis"}, false},
      {poly(2, {{{12, 0}, "1"}, {{0, 12}, "1"}, {{0, 0}, "1"}}), 6, {gram_not_searched_line(28, true, 315)}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    const auto sq = psd_gram_search(c.p, c.h, log);
    EXPECT_EQ(log, c.log) << c.p.to_text(xy());
    EXPECT_EQ(sq.has_value(), c.found) << c.p.to_text(xy());
    if (sq) {
      EXPECT_EQ(weighted_sum_of_squares(*sq, c.p.nvars), c.p);
    }
  }
  EXPECT_NE(gram_not_searched_line(28, true, 315).find("has at least 315 free parameters"), std::string::npos);
  std::vector<std::string> log;
  EXPECT_EQ(*psd_gram_search(poly(2, {{{2, 0}, "1"}, {{1, 1}, "2"}, {{0, 2}, "1"}}), 1, log),
            (std::vector<WeightedSquare>{{poly(2, {{{1, 0}, "1"}, {{0, 1}, "1"}}), q("1")}}));
  EXPECT_EQ(*psd_gram_search(poly(2, {{{4, 0}, "1"}, {{0, 2}, "1"}}), 2, log),
            (std::vector<WeightedSquare>{{poly(2, {{{0, 1}, "1"}}), q("1")}, {poly(2, {{{2, 0}, "1"}}), q("1")}}));
}

// A basis too large to form its products is refused with the bound the
// degrees give: 861 monomials, at least 861·862/2 − C(82, 2) free parameters.
TEST(PsdGramSearch, HugeBasisRefusedBeforeItsProducts) {
  std::vector<std::string> log;
  const SparseRatPoly p = poly(2, {{{80, 0}, "1"}, {{0, 80}, "1"}, {{0, 0}, "1"}});
  // The bound works out as 371091 − 3321 = 367770. The halved exponents fill the whole triangle of
  // degree 40, so nothing is reduced and the refusal is the only line in the log.
  EXPECT_FALSE(psd_gram_search(p, 40, log).has_value());
  EXPECT_EQ(log, (std::vector<std::string>{gram_not_searched_line(861, true, 367770)}));
}

// (x² + y²)·Motzkin is SOS while its Gram matrix over the reduced basis is
// not diagonally dominant: the numeric stage proposes, the exact LDLᵀ
// decides, and the same certificate comes back every time.
TEST(PsdGramSearch, MotzkinTimesCircleIsFoundAndReproducible) {
  // Motzkin's polynomial is non-negative but not a sum of squares itself, which is why the factor
  // x² + y² is needed.
  const SparseRatPoly motzkin = poly(2, {{{4, 2}, "1"}, {{2, 4}, "1"}, {{2, 2}, "-3"}, {{0, 0}, "1"}});
  const SparseRatPoly p = mul(SparseRatPoly::sum_of_squares(2), motzkin);
  std::vector<std::string> log1;
  std::vector<std::string> log2;
  clear_budget_exceeded();
  const auto a = psd_gram_search(p, 4, log1);
  const auto b = psd_gram_search(p, 4, log2);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(weighted_sum_of_squares(*a, 2), p);
  // The rational squares and both logs must match exactly, so the numeric stage may not depend on
  // state left by the first call.
  EXPECT_EQ(a, b);
  EXPECT_EQ(log1, log2);
  EXPECT_EQ(log1.front(), "half-Newton-polytope reduction: 15 → 8 monomials in the Gram basis");
}

}  // namespace
}  // namespace veltrane
