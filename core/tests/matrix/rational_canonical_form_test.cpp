// Minimal polynomials and rational canonical forms: the least annihilating
// product of factors, exact and symbolic; Frobenius forms whose transforms
// are checked for full rank and M·P = P·F, including the matrices whose
// first Krylov candidates are not valid starts.
#include <gtest/gtest.h>

#include "eigen_fixture.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

class CanonicalForms : public EigenFixture {
 protected:
  std::vector<BigInt> minpoly_coeffs(const Matrix& m) {
    Result<std::pair<ExprId, ExprId>, LinearAlgebraError> q = minimal_polynomial(m, pool);
    EXPECT_TRUE(q.ok()) << m.fmt(pool) << ": " << (q.ok() ? "" : q.error().display());
    if (!q.ok()) return {};
    return fmpz_poly_coeffs_to_vec(int_poly_from_expr(q.value().first, q.value().second, pool).value().poly);
  }
};

TEST_F(CanonicalForms, MinimalPolynomials) {
  struct Case {
    Matrix m;
    std::vector<BigInt> want;  // lowest degree first
  };
  const Case cases[] = {
      {ints({{1, 0}, {0, 1}}), {-1, 1}},
      // Primitive over ℤ, not monic.
      {rows({{r(1, 2)}}), {-1, 2}},
      {ints({{0, 1}, {-2, 3}}), {2, -3, 1}},
      {ints({{2, 1, 0}, {0, 2, 0}, {0, 0, 2}}), {4, -4, 1}},
      {ints({{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}), {2, -3, 1}},
      {ints({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), {0, 1}},
      {Matrix{}, {1}},
      // A symbolic entry that simplifies to a number: x·x⁻¹, so q(M) is
      // decided over expressions.
      {rows({{pool.mul({x, pool.pow(x, n(-1))}), n(1)}, {n(0), n(1)}}), {1, -2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(minpoly_coeffs(c.m), c.want) << c.m.fmt(pool);
  const Result<std::pair<ExprId, ExprId>, LinearAlgebraError> sym =
      minimal_polynomial(rows({{x, n(1)}, {n(0), x}}), pool);
  ASSERT_FALSE(sym.ok());
  EXPECT_EQ(sym.error().kind, LinearAlgebraError::Kind::CharPoly);
  EXPECT_EQ(minimal_polynomial(ints({{1, 2}}), pool).error().kind, LinearAlgebraError::Kind::SquareRequired);
}

TEST_F(CanonicalForms, FrobeniusFormsWithValidKrylovChains) {
  struct Case {
    Matrix m;
    std::optional<Matrix> form;
  };
  const Matrix s4 = ints({{1, 2, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 2}});
  const Case cases[] = {
      {ints({{1, 0}, {0, 1}}), ints({{1, 0}, {0, 1}})},
      {rows({{r(1, 2)}}), rows({{r(1, 2)}})},
      {ints({{0, 1}, {-2, 3}}), ints({{0, -2}, {1, 3}})},
      {ints({{1, 0}, {0, 2}}), ints({{0, -2}, {1, 3}})},
      // e₀, e₁, e₂ and their pair sums all give dependent chains.
      {ints({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), ints({{0, 0, 6}, {1, 0, -11}, {0, 1, 6}})},
      // λ − 1 does not annihilate e₀.
      {ints({{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}), ints({{1, 0, 0}, {0, 0, -2}, {0, 1, 3}})},
      {ints({{2, 1, 0}, {0, 2, 0}, {0, 0, 2}}), ints({{2, 0, 0}, {0, 0, -4}, {0, 1, 4}})},
      {conjugate(s4, ints({{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 5}})), std::nullopt},
      {ints({{2, 1, -3, -3, -2, -3},
             {0, 2, 3, 0, 0, 2},
             {0, 0, 2, 0, 0, 0},
             {0, 0, 0, -1, 1, 0},
             {0, 0, 0, 0, -1, 0},
             {0, 0, 2, 0, 0, 4}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<Similarity, LinearAlgebraError> got = rational_canonical_form(c.m, pool);
    ASSERT_TRUE(got.ok()) << c.m.fmt(pool) << ": " << got.error().display();
    expect_similarity(c.m, got.value().p, got.value().form);
    if (c.form) {
      EXPECT_EQ(*rational_grid(got.value().form, pool), *rational_grid(*c.form, pool)) << c.m.fmt(pool);
    }
  }
  // The identity keeps the unit vectors.
  EXPECT_EQ(rational_canonical_form(ints({{1, 0}, {0, 1}}), pool).value().p, ints({{1, 0}, {0, 1}}));
}

TEST_F(CanonicalForms, RationalCanonicalFormRefusals) {
  using LK = LinearAlgebraError::Kind;
  EXPECT_EQ(rational_canonical_form(rows({{x, n(1)}, {n(0), n(1)}}), pool).error().kind, LK::NonRationalEntry);
  EXPECT_EQ(rational_canonical_form(Matrix{}, pool).error().kind, LK::UnsupportedField);
  EXPECT_EQ(rational_canonical_form(ints({{1, 2}}), pool).error().kind, LK::SquareRequired);
}

}  // namespace
}  // namespace veltrane
