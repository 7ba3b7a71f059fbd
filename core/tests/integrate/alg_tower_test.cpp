#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/alg_tower.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {
namespace {

BigRat atq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

QPoly atp(std::initializer_list<BigRat> cs) {
  QPoly p(cs);
  qpoly_trim(p);
  return p;
}

// f(z) reduced modulo mod, by Horner's rule.
QPoly at_compose(const QPoly& f, const QPoly& z, const QPoly& mod) {
  QPoly v;
  for (std::size_t i = f.size(); i-- > 0;) v = qpoly_rem(qpoly_add(qpoly_mul(v, z), QPoly{f[i]}), mod);
  return v;
}

TEST(AlgTower, PrimitiveElements) {
  struct Case {
    const char* what;
    QPoly m, alpha;
    TowerPrimitive expected;
  };
  const std::vector<Case> cases = {
      // γ = √3 has γ² rational, so c = 1 wins: γ = √2 + √3.
      {"sqrt2, sqrt3",
       atp({-2, 0, 1}),
       atp({3}),
       {atp({1, 0, -10, 0, 1}), atp({0, atq(-9, 2), 0, atq(1, 2)}), atp({0, atq(11, 2), 0, atq(-1, 2)})}},
      // η = ⁴√2 already generates.
      {"fourth root of 2", atp({-2, 0, 1}), atp({0, 1}), {atp({-2, 0, 0, 0, 1}), atp({0, 0, 1}), atp({0, 1})}},
      // α = 0: the algebra is not a field, yet γ = θ + η has independent
      // powers; its minimal polynomial is (X² − 2)².
      {"zero alpha",
       atp({-2, 0, 1}),
       QPoly{},
       {atp({4, 0, -4, 0, 1}), atp({0, atq(3, 2), 0, atq(-1, 4)}), atp({0, atq(-1, 2), 0, atq(1, 4)})}},
  };
  for (const Case& c : cases) {
    const std::optional<TowerPrimitive> t = alg_tower(c.m, c.alpha);
    ASSERT_TRUE(t.has_value()) << c.what;
    EXPECT_EQ(*t, c.expected) << c.what;
  }
}

// Over a cubic base the result is checked a second way: θ and η written in
// γ satisfy m(θ) = 0 and η² = α(θ) modulo the minimal polynomial, and γ is
// c·θ + η for one of the candidates.
TEST(AlgTower, CubicBaseSatisfiesTheRelations) {
  const QPoly m = atp({-2, 0, 0, 1});  // θ³ = 2
  for (const QPoly& alpha : {atp({1, 1}), atp({0, 0, 1}), atp({3})}) {
    const std::optional<TowerPrimitive> t = alg_tower(m, alpha);
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(qpoly_degree(t->minimal), 6);
    EXPECT_EQ(t->minimal.back(), 1);
    EXPECT_TRUE(at_compose(m, t->theta, t->minimal).empty());
    const QPoly eta2 = qpoly_rem(qpoly_mul(t->eta, t->eta), t->minimal);
    EXPECT_EQ(eta2, at_compose(alpha, t->theta, t->minimal));
    bool found = false;
    for (long c = 0; c <= 8; ++c) {
      found = found || qpoly_add(qpoly_scale(t->theta, atq(c)), t->eta) == atp({0, 1});
    }
    EXPECT_TRUE(found);
  }
}

TEST(AlgTower, DegenerateBases) {
  EXPECT_FALSE(alg_tower(atp({-2, 1}), atp({3})).has_value());
  EXPECT_FALSE(alg_tower(QPoly{}, atp({3})).has_value());
  EXPECT_FALSE(alg_tower(atp({5}), atp({3})).has_value());
}

// The entries of `columns` are columns, not rows: x₀·(1, 0) + x₁·(1, 1) =
// (3, 2) gives x = (1, 2), where the rows reading would give (3, −1).
TEST(AlgTower, SquareSystem) {
  const std::vector<std::vector<BigRat>> cols = {{atq(1), atq(0)}, {atq(1), atq(1)}};
  EXPECT_EQ(solve_square_system(cols, {atq(3), atq(2)}, 2), (std::vector<BigRat>{atq(1), atq(2)}));
  const std::vector<std::vector<BigRat>> dependent = {{atq(1), atq(2)}, {atq(-2), atq(-4)}};
  EXPECT_FALSE(solve_square_system(dependent, {atq(1), atq(2)}, 2).has_value());
  EXPECT_FALSE(solve_square_system(cols, {atq(3)}, 2).has_value());
}

}  // namespace
}  // namespace veltrane
