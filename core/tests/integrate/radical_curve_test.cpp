/*
 * Checks the algebra used to integrate on a curve yⁿ = p(x): splitting p by multiplicity, the
 * integral basis yⁱ/dᵢ, and Hermite reduction of f to D(g) + h. Elements are lists of rational
 * functions, one for each power of y from y⁰ up. The basis is compared with known denominators,
 * while the general reduction is checked by differentiating g again in the field.
 */
#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/hermite_curve.hpp"
#include "integrate/algebraic/integral_basis.hpp"
#include "integrate/risch/alg_field.hpp"

namespace veltrane {
namespace {

// Coefficients run from the constant term up, so {1, 0, 0, 1} is x³ + 1. Trimming removes zero
// leading coefficients, so that equal polynomials compare equal.
QPoly ibq(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

RatFn ibr(std::initializer_list<long> num, std::initializer_list<long> den = {1}) {
  return RatFn::make(ibq(num), ibq(den));
}

TEST(IntegralBasis, SquarefreeByMultiplicity) {
  struct Case {
    QPoly p;
    std::vector<QPoly> parts;
  };
  // Entry i holds the factor of multiplicity i + 1, with 1 where there is none. A constant factor
  // goes into the first entry, so 2x² gives {2, x}; zero and constants give an empty list.
  const std::vector<Case> cases = {
      {{}, {}},
      {ibq({5}), {}},
      {ibq({0, 0, 0, 1}), {ibq({1}), ibq({1}), ibq({0, 1})}},
      {ibq({0, 0, 2}), {ibq({2}), ibq({0, 1})}},
      {ibq({3, -6, 3}), {ibq({3}), ibq({-1, 1})}},
      // x⁴(x − 1)
      {ibq({0, 0, 0, 0, -1, 1}), {ibq({-1, 1}), ibq({1}), ibq({1}), ibq({0, 1})}},
  };
  for (const Case& c : cases) EXPECT_EQ(qpoly_squarefree_by_multiplicity(c.p), c.parts);
}

// The denominators dᵢ of the basis yⁱ/dᵢ.
TEST(IntegralBasis, DenominatorsOfTheBasis) {
  struct Case {
    std::uint32_t n;
    QPoly p;
    std::vector<QPoly> dens;
  };
  // A factor of multiplicity m enters dᵢ with the power ⌊i·m/n⌋. For n = 2, x⁴(x − 1) gives d₁ =
  // x², since ⌊4/2⌋ = 2 and ⌊1/2⌋ = 0; for n = 3, x² first shows up in d₂, since ⌊2/3⌋ = 0 and
  // ⌊4/3⌋ = 1.
  const std::vector<Case> cases = {
      {2, ibq({1, -1, 0, 1}), {ibq({1}), ibq({1})}},          {2, ibq({0, 0, 0, 1}), {ibq({1}), ibq({0, 1})}},
      {2, ibq({0, 0, 2}), {ibq({1}), ibq({0, 1})}},           {2, ibq({0, 0, 0, 0, -1, 1}), {ibq({1}), ibq({0, 0, 1})}},
      {3, ibq({0, 0, 1}), {ibq({1}), ibq({1}), ibq({0, 1})}},
  };
  for (const Case& c : cases) {
    auto basis = integral_basis(c.n, c.p);
    ASSERT_TRUE(basis.has_value());
    ASSERT_EQ(basis->size(), c.n);
    for (std::uint32_t i = 0; i < c.n; ++i) {
      // Row i stops at yⁱ, so its last entry is the one whose denominator is dᵢ.
      ASSERT_EQ((*basis)[i].size(), i + 1U);
      EXPECT_EQ((*basis)[i][i].den, c.dens[i]) << "n=" << c.n << " i=" << i;
    }
  }
  // A degree below 2 or a zero radicand has no basis.
  EXPECT_FALSE(integral_basis(1, ibq({0, 1})).has_value());
  EXPECT_FALSE(integral_basis(0, ibq({0, 1})).has_value());
  EXPECT_FALSE(integral_basis(2, {}).has_value());
  // y/x over y² = x is not integral ((y/x)² = 1/x); y/x over y² = x³ is.
  const std::vector<QPoly> q1 = {ibq({0, -1}), {}, ibq({1})};
  EXPECT_FALSE(is_integral_element(q1, {ibr({0}), ibr({1}, {0, 1})}));
  // The coefficients are in rising powers of y, so this is y² − x³, where (y/x)² = x.
  const std::vector<QPoly> q3 = {ibq({0, 0, 0, -1}), {}, ibq({1})};
  EXPECT_TRUE(is_integral_element(q3, {ibr({0}), ibr({1}, {0, 1})}));
  // The trace of a + b·y over y² = x is 2a.
  const AlgField f = AlgField::make(q1);
  // The conjugates y and −y cancel, so only the 3 counts, twice.
  EXPECT_EQ(alg_field_trace(f, {ibr({3}), ibr({1})}), ibr({6}));
}

// Every answer satisfies f = D(g) + h with squarefree denominators in h.
TEST(HermiteCurve, ReducesToSquarefreeDenominators) {
  const QPoly p = ibq({1, 0, 0, 1});  // y² = x³ + 1
  const AlgField field = AlgField::radical(2, p);
  auto zero = hermite_curve(2, p, {});
  ASSERT_TRUE(zero.has_value());
  // An empty list stands for zero, yet both parts come back with n = 2 entries.
  EXPECT_EQ(zero->first, (std::vector<RatFn>(2, RatFn::from_i64(0))));
  EXPECT_EQ(zero->second, (std::vector<RatFn>(2, RatFn::from_i64(0))));
  // 1/x² = D(−1/x).
  auto inv_sq = hermite_curve(2, p, {ibr({1}, {0, 0, 1})});
  ASSERT_TRUE(inv_sq.has_value());
  EXPECT_EQ(inv_sq->first, (std::vector<RatFn>{ibr({-1}, {0, 1}), ibr({0})}));
  EXPECT_EQ(inv_sq->second, (std::vector<RatFn>{ibr({0}), ibr({0})}));
  // Squarefree already: h = f padded, g = 0.
  auto plain = hermite_curve(2, p, {ibr({1}, {0, 1})});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->second, (std::vector<RatFn>{ibr({1}, {0, 1}), ibr({0})}));
  // (x+2)/x² + y/(x−1)³: the identity holds and h is squarefree.
  const std::vector<RatFn> f = {ibr({2, 1}, {0, 0, 1}), ibr({1}, {-1, 3, -3, 1})};
  auto mixed = hermite_curve(2, p, f);
  ASSERT_TRUE(mixed.has_value());
  // The split is not compared with a fixed g and h; it is enough that D(g) + h gives f back.
  const AlgElem sum = field.add(field.derivative(field.reduce(AlgElem(mixed->first.begin(), mixed->first.end()))),
                                field.reduce(AlgElem(mixed->second.begin(), mixed->second.end())));
  EXPECT_TRUE(alg_poly_eq(sum, AlgElem(f.begin(), f.end())));
  // A squarefree denominator shares no factor with its derivative, so the gcd is constant; x²
  // would leave x, of degree 1, and fail.
  for (const RatFn& hi : mixed->second) EXPECT_LE(qpoly_degree(qpoly_gcd(hi.den, qpoly_derivative(hi.den))), 0);
  // A coefficient of y², and n = 1: nothing.
  EXPECT_FALSE(hermite_curve(2, p, {ibr({1}), ibr({0}), ibr({1})}).has_value());
  EXPECT_FALSE(hermite_curve(1, p, {ibr({1})}).has_value());
}

}  // namespace
}  // namespace veltrane
