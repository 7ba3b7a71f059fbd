#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/residue_basis_quadratic.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {
namespace {

BigRat rbqq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

QPoly rbqp(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

// f(z) modulo mod, computed independently of the code under test.
QPoly rbq_compose(const QPoly& f, const QPoly& z, const QPoly& mod) {
  QPoly v;
  for (std::size_t i = f.size(); i-- > 0;) v = qpoly_rem(qpoly_add(qpoly_mul(v, z), QPoly{f[i]}), mod);
  return v;
}

TEST(ResidueBasisQuadratic, QuadraticSqrt) {
  using Root = std::optional<std::pair<BigRat, BigRat>>;
  struct Case {
    BigRat a, b, d;
    Root root;
  };
  const std::vector<Case> cases = {
      {rbqq(3), rbqq(2), rbqq(2), std::make_pair(rbqq(1), rbqq(1))},  // 3 + 2√2 = (1 + √2)²
      {rbqq(4), rbqq(0), rbqq(2), std::make_pair(rbqq(2), rbqq(0))},
      {rbqq(8), rbqq(0), rbqq(2), std::make_pair(rbqq(0), rbqq(2))},  // 8 = (2√2)²
      {rbqq(-1), rbqq(0), rbqq(2), std::nullopt},
      {rbqq(1), rbqq(1), rbqq(2), std::nullopt},                                   // a² − b²d < 0
      {rbqq(43, 12), rbqq(-2), rbqq(3), std::make_pair(rbqq(3, 2), rbqq(-2, 3))},  // (3/2 − (2/3)√3)²
  };
  for (const Case& c : cases) EXPECT_EQ(quadratic_sqrt(c.a, c.b, c.d), c.root);
}

// Every place lies on the curve, over a root of the component's polynomial,
// and carries the residue rational_part(x) + radical_part(x)·y.
void rbq_check_places(const QPoly& p, const AlgebraicResidue& comp, const ResidueBasis& b) {
  ASSERT_EQ(b.points.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j) {
    const ConjugatePoints& pt = b.points[j];
    const QPoly& m = pt.min_poly;
    EXPECT_EQ(qpoly_degree(m), static_cast<std::int64_t>(b.dim));
    EXPECT_TRUE(rbq_compose(comp.factor, pt.x_poly, m).empty()) << j;
    EXPECT_EQ(qpoly_rem(qpoly_mul(pt.y_poly, pt.y_poly), m), rbq_compose(p, pt.x_poly, m)) << j;
    QPoly residue = qpoly_rem(qpoly_add(rbq_compose(comp.rational_part, pt.x_poly, m),
                                        qpoly_mul(rbq_compose(comp.radical_part, pt.x_poly, m), pt.y_poly)),
                              m);
    std::vector<BigRat> coords(b.dim, BigRat(0));
    for (std::size_t i = 0; i < residue.size(); ++i) coords[i] = residue[i];
    EXPECT_EQ(b.point_coordinates[j], coords) << j;
    for (std::size_t i = 0; i < j; ++i) EXPECT_FALSE(b.points[i] == pt) << i << " " << j;
  }
}

// m = x² − 2 with P(x₀) = 3: the Galois field ℚ(√2, √3) of degree 4,
// γ = √2 + √3; the places are the four sign changes (±√2, ±√3).
TEST(ResidueBasisQuadratic, QuarticField) {
  const QPoly p = rbqp({3, 0, 0, -2, 0, 1});  // x⁵ − 2x³ + 3 ≡ 3 mod x² − 2
  const AlgebraicResidue comp{rbqp({-2, 0, 1}), rbqp({1}), rbqp({2, 1}), 2};
  ResiduePlace place;
  place.residue = rbqq(-1, 3);
  const std::optional<ResidueBasis> b = quadratic_residue_basis(p, {place}, {comp});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->dim, 4u);
  EXPECT_EQ(b->points[0].min_poly, rbqp({1, 0, -10, 0, 1}));
  const QPoly sqrt2 = rbqp({0, rbqq(-9, 2), 0, rbqq(1, 2)});
  const QPoly sqrt3 = rbqp({0, rbqq(11, 2), 0, rbqq(-1, 2)});
  const QPoly minus = rbqp({-1});
  const std::vector<std::pair<QPoly, QPoly>> xy = {{sqrt2, sqrt3},
                                                   {sqrt2, qpoly_mul(minus, sqrt3)},
                                                   {qpoly_mul(minus, sqrt2), sqrt3},
                                                   {qpoly_mul(minus, sqrt2), qpoly_mul(minus, sqrt3)}};
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(b->points[j].x_poly, xy[j].first) << j;
    EXPECT_EQ(b->points[j].y_poly, xy[j].second) << j;
  }
  EXPECT_EQ(b->entry_coordinates, (std::vector<std::vector<BigRat>>{{rbqq(-1, 3), 0, 0, 0}}));
  rbq_check_places(p, comp, *b);
}

// m = x² − 2 with P(x₀) = x₀: ℚ(⁴√2) is not Galois, the places live in
// ℚ(⁴√2, √−2) of degree 8. A shifted, non-monic m takes the same road.
TEST(ResidueBasisQuadratic, OcticField) {
  struct Case {
    const char* what;
    QPoly p;
    AlgebraicResidue comp;
  };
  const std::vector<Case> cases = {
      {"x0 = sqrt 2", rbqp({0, -3, 0, 0, 0, 1}),
       AlgebraicResidue{rbqp({-2, 0, 1}), rbqp({1, 1}), rbqp({rbqq(1, 2)}), 2}},
      // 3·((x − 1)² − 2) = 3x² − 6x − 3; P ≡ x − 1 modulo it.
      {"shifted", qpoly_add(qpoly_mul(rbqp({-1, -2, 1}), rbqp({0, 0, 0, 1})), rbqp({-1, 1})),
       AlgebraicResidue{rbqp({-3, -6, 3}), rbqp({0, 2}), rbqp({-1}), 2}},
  };
  for (const Case& c : cases) {
    const std::optional<ResidueBasis> b = quadratic_residue_basis(c.p, {}, {c.comp});
    ASSERT_TRUE(b.has_value()) << c.what;
    EXPECT_EQ(b->dim, 8u) << c.what;
    rbq_check_places(c.p, c.comp, *b);
  }
}

TEST(ResidueBasisQuadratic, Declines) {
  const QPoly p = rbqp({3, 0, 0, -2, 0, 1});
  const AlgebraicResidue quad{rbqp({-2, 0, 1}), {}, rbqp({1}), 2};
  struct Case {
    const char* what;
    QPoly p;
    std::vector<AlgebraicResidue> comps;
  };
  const std::vector<Case> cases = {
      {"two components", p, {quad, quad}},
      {"extension degree 1", p, {AlgebraicResidue{rbqp({-2, 0, 1}), {}, rbqp({1}), 1}}},
      {"extension degree 3", p, {AlgebraicResidue{rbqp({-2, 0, 1}), {}, rbqp({1}), 3}}},
      {"linear polynomial", p, {AlgebraicResidue{rbqp({-2, 1}), {}, rbqp({1}), 2}}},
      // P = (x² − 2)(x³ + 1) vanishes at the roots: N = 0.
      {"branch points", qpoly_mul(rbqp({-2, 0, 1}), rbqp({1, 0, 0, 1})), {quad}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(quadratic_residue_basis(c.p, {}, c.comps).has_value()) << c.what;
    EXPECT_EQ(residue_basis_quadratic(c.p, {}, c.comps), TorsionVerdict::undecided()) << c.what;
  }
}

// d log(y + q) for q = x + 1 on P = q² + (x² − 2)(x − 1)(x − 3)(x + 2): the
// zeros of y + q over x² − 2 have y = −q(x₀) in ℚ(√2), so P(x₀) is a square
// there and the tower is no field. Its power basis would turn the residues
// 1 and 0 into idempotents, whose divisors the torsion search refutes; the
// elementary logarithm must not come out as NonTorsion.
TEST(ResidueBasisQuadratic, ElementaryLogarithmOverASquare) {
  const QPoly q = rbqp({1, 1});
  const QPoly p = qpoly_add(
      qpoly_mul(q, q), qpoly_mul(qpoly_mul(rbqp({-2, 0, 1}), rbqp({-1, 1})), qpoly_mul(rbqp({-3, 1}), rbqp({2, 1}))));
  const QPoly den = qpoly_sub(qpoly_mul(q, q), p);
  const QPoly dp = qpoly_derivative(p);
  const QPoly dq = qpoly_derivative(q);
  // (y′ + q′)/(y + q) = A + B·y with y′ = P′·y/(2P).
  const RatFn a = RatFn::make(qpoly_sub(qpoly_mul(q, dq), qpoly_scale(dp, rbqq(1, 2))), den);
  const RatFn b = RatFn::make(qpoly_sub(qpoly_mul(dp, q), qpoly_scale(qpoly_mul(p, dq), rbqq(2))),
                              qpoly_scale(qpoly_mul(p, den), rbqq(2)));
  const std::optional<ResidueDivisor> d = residue_divisor(2, p, {a, b});
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->algebraic.size(), 1u);
  ASSERT_EQ(d->algebraic[0].degree, 2u);
  EXPECT_FALSE(quadratic_residue_basis(p, d->places, d->algebraic).has_value());
  EXPECT_EQ(residue_basis_quadratic(p, d->places, d->algebraic), TorsionVerdict::undecided());
}

// dx/((x² − 2)·√(x⁵ − 2x³ + 3)): the residues ±1/(2√2·√3) over the
// field ℚ(√2, √3), and a divisor of infinite order.
TEST(ResidueBasisQuadratic, NonTorsionOverTheQuarticField) {
  const QPoly p = rbqp({3, 0, 0, -2, 0, 1});
  const std::optional<ResidueDivisor> d =
      residue_divisor(2, p, {RatFn::from_i64(0), RatFn::make(rbqp({1}), qpoly_mul(rbqp({-2, 0, 1}), p))});
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(quadratic_residue_basis(p, d->places, d->algebraic).has_value());
  EXPECT_EQ(residue_basis_quadratic(p, d->places, d->algebraic), TorsionVerdict::non_torsion());
}

}  // namespace
}  // namespace veltrane
