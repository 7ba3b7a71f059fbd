/*
 * Checks how residues at conjugate points over rational x₀ become rows of rationals. P(x₀) is
 * written as k·s² with k squarefree, so y₀ = ±s·√k and a residue a + b·y₀ has coordinates over 1
 * and the distinct √k. The tests follow that path: the kernel k alone, then points and rows, then
 * refused input, and last the verdict reached from a differential. Points and rows are compared
 * exactly, so their order is part of what is tested.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/residue_basis_linear.hpp"

namespace veltrane {
namespace {

// Lowest terms make equal rationals compare equal, however n and d were given.
BigRat rblq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// Coefficients run from the constant term up. Trimming drops zero leading terms, so a zero residue
// part {0} becomes the empty polynomial.
QPoly rblp(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

// The component over x = x₀ with residue a + b·y₀ at (x₀, y₀).
AlgebraicResidue rbl_component(const BigRat& x0, const BigRat& a, const BigRat& b, std::uint64_t degree = 1) {
  return AlgebraicResidue{rblp({-x0, 1}), rblp({a}), rblp({b}), degree};
}

TEST(ResidueBasisLinear, SquarefreeKernel) {
  const BigInt m61 = (BigInt(1) << 61) - 1;  // prime
  const BigInt m89 = (BigInt(1) << 89) - 1;  // prime
  struct Case {
    const char* what;
    BigRat q;
    std::optional<BigInt> kernel;
  };
  // The sign and the denominator both go into the kernel: −8/3 = −6·(2/3)². A large cofactor is
  // harmless when it is prime or a square, but 7·m61·m89 leaves a product of two large primes, and
  // nullopt says that its kernel is undetermined. That differs from the kernel 0 of zero.
  const std::vector<Case> cases = {
      {"twelve", rblq(12), BigInt(3)},
      {"negative fraction", rblq(-8, 3), BigInt(-6)},
      {"zero", rblq(0), BigInt(0)},
      {"a square", rblq(49, 4), BigInt(1)},
      {"minus one", rblq(-1), BigInt(-1)},
      {"prime cofactor", BigRat(BigInt(12) * m61), BigInt(3) * m61},
      {"square cofactor", BigRat(BigInt(5) * m61 * m61, BigInt(9)), BigInt(5)},
      {"prime above the trial range", BigRat(BigInt(1048583)), BigInt(1048583)},
      {"two large primes", BigRat(BigInt(7) * m61 * m89), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(squarefree_kernel(c.q), c.kernel) << c.what;
}

TEST(ResidueBasisLinear, PointsAndCoordinates) {
  // x⁵ + 11 at x₀ = 1 is 12 = 3·2²: the points (1, ±2√3); the residue
  // 5 + 7·y₀ has the coordinates (5, ±14).
  {
    const auto b = linear_residue_basis(rblp({11, 0, 0, 0, 0, 1}), {}, {rbl_component(rblq(1), rblq(5), rblq(7))});
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->dim, 2u);
    // With t = √3, x is the constant 1 and y = ±2t; squaring gives 4·3 = 12 = P(1).
    const std::vector<ConjugatePoints> pts = {
        ConjugatePoints{rblp({-3, 0, 1}), rblp({1}), rblp({0, 2}), BigInt(0), false},
        ConjugatePoints{rblp({-3, 0, 1}), rblp({1}), rblp({0, -2}), BigInt(0), false}};
    EXPECT_EQ(b->points, pts);
    EXPECT_EQ(b->point_coordinates, (std::vector<std::vector<BigRat>>{{rblq(5), rblq(14)}, {rblq(5), rblq(-14)}}));
  }
  // x⁵ − 8/3 at 0: kernel −6, s = 2/3.
  {
    const auto b =
        linear_residue_basis(rblp({rblq(-8, 3), 0, 0, 0, 0, 1}), {}, {rbl_component(rblq(0), rblq(0), rblq(1))});
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->points[0].min_poly, rblp({6, 0, 1}));
    // (2t/3)² with t² = −6 is −24/9 = −8/3, the value of P at 0.
    EXPECT_EQ(b->points[0].y_poly, rblp({0, rblq(2, 3)}));
    EXPECT_EQ(b->points[1].y_poly, rblp({0, rblq(-2, 3)}));
  }
}

// The kernels in order of first appearance index the basis; a rational
// place contributes (residue, 0, …, 0).
TEST(ResidueBasisLinear, SharedAndDistinctKernels) {
  using Rows = std::vector<std::vector<BigRat>>;
  // The entry's row depends on the residue alone: P(3) is 260 and 245 on the two curves below, not
  // 2².
  ResiduePlace place;
  place.x = 3;
  place.y = 2;
  place.residue = rblq(1, 2);
  // x⁵ + 5x + 2: 2 at 0 and 8 = 2·2² at 1, one kernel.
  const auto shared =
      linear_residue_basis(rblp({2, 5, 0, 0, 0, 1}), {place},
                           {rbl_component(rblq(0), rblq(1), rblq(3)), rbl_component(rblq(1), rblq(-1), rblq(5))});
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->dim, 2u);
  EXPECT_EQ(shared->entry_coordinates, (Rows{{rblq(1, 2), rblq(0)}}));
  // At x = 1, y₀ = ±2√2 turns 5·y₀ into ±10·√2, while at x = 0 the factor s is 1 and 3 stays 3.
  EXPECT_EQ(shared->point_coordinates,
            (Rows{{rblq(1), rblq(3)}, {rblq(1), rblq(-3)}, {rblq(-1), rblq(10)}, {rblq(-1), rblq(-10)}}));
  // x⁵ + 2: 2 at 0, then 3 at 1.
  const auto distinct =
      linear_residue_basis(rblp({2, 0, 0, 0, 0, 1}), {place},
                           {rbl_component(rblq(0), rblq(1), rblq(3)), rbl_component(rblq(1), rblq(-1), rblq(5))});
  ASSERT_TRUE(distinct.has_value());
  EXPECT_EQ(distinct->dim, 3u);
  EXPECT_EQ(distinct->entry_coordinates, (Rows{{rblq(1, 2), rblq(0), rblq(0)}}));
  EXPECT_EQ(distinct->point_coordinates, (Rows{{rblq(1), rblq(3), rblq(0)},
                                               {rblq(1), rblq(-3), rblq(0)},
                                               {rblq(-1), rblq(0), rblq(5)},
                                               {rblq(-1), rblq(0), rblq(-5)}}));
  // Two points per component put the first one over x = 1 at index 2. It keeps its own quadratic
  // field although its row spans the joint basis.
  EXPECT_EQ(distinct->points[2].min_poly, rblp({-3, 0, 1}));
}

TEST(ResidueBasisLinear, Declines) {
  const QPoly p = rblp({2, 0, 0, 0, 0, 1});  // x⁵ + 2
  const BigInt m61 = (BigInt(1) << 61) - 1;
  const BigInt m89 = (BigInt(1) << 89) - 1;
  struct Case {
    const char* what;
    QPoly p;
    std::vector<AlgebraicResidue> comps;
  };
  // One unsuitable component refuses the whole list, as the first case shows. At the branch point
  // P(1) = 0, so y₀ = 0 and the two conjugate points coincide.
  const std::vector<Case> cases = {
      {"extension degree 2",
       p,
       {rbl_component(rblq(0), rblq(1), rblq(1)), AlgebraicResidue{rblp({-3, 0, 1}), {}, rblp({1}), 2}}},
      {"degree 1 over a quadratic", p, {AlgebraicResidue{rblp({-3, 0, 1}), {}, rblp({1}), 1}}},
      {"branch point", rblp({0, -1, 0, 0, 0, 1}), {rbl_component(rblq(1), rblq(0), rblq(1))}},
      // x⁵ + 2 at −1 is 1, a square: the kernel 1 is no new basis element.
      {"square value", p, {rbl_component(rblq(-1), rblq(0), rblq(1))}},
      {"unresolved kernel",
       rblp({BigRat(BigInt(7) * m61 * m89), 0, 0, 0, 0, 1}),
       {rbl_component(rblq(0), rblq(0), rblq(1))}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(linear_residue_basis(c.p, {}, c.comps).has_value()) << c.what;
    EXPECT_EQ(residue_basis_linear(c.p, {}, c.comps), TorsionVerdict::undecided()) << c.what;
  }
}

// dx/((x − 2)·√(x⁵ − x + 1)): P(2) = 31, so the residue divisor has one
// component over x = 2 with residues ±1/√31, and its divisor has infinite
// order.
TEST(ResidueBasisLinear, VerdictOfAResidueDivisor) {
  const QPoly p = rblp({1, -1, 0, 0, 0, 1});
  // The pair is A and B in A + B·y. Since y/P = 1/y, B = 1/((x − 2)·P) gives the integrand with
  // the root in its denominator.
  const std::optional<ResidueDivisor> d =
      residue_divisor(2, p, {RatFn::from_i64(0), RatFn::make(rblp({1}), qpoly_mul(rblp({-2, 1}), p))});
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->algebraic.size(), 1u);
  EXPECT_EQ(residue_basis_linear(p, d->places, d->algebraic), TorsionVerdict::non_torsion());
}

}  // namespace
}  // namespace veltrane
