#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "integrate/algebraic/residue_divisor.hpp"
#include "integrate/algebraic/residues.hpp"

namespace veltrane {
namespace {

BigRat rsq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

QPoly rsp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

RatFn rsf(std::initializer_list<long> num, std::initializer_list<long> den = {1}) {
  return RatFn::make(rsp(num), rsp(den));
}

TEST(ResiduePlaces, RationalRootsInEnumerationOrder) {
  struct Case {
    QPoly p;
    std::vector<BigRat> roots;
  };
  const std::vector<Case> cases = {
      {rsp({0, -1, 2}), {rsq(0), rsq(1, 2)}},
      {rsp({-2, 0, 1}), {}},
      {rsp({0, 0, 0, 1}), {rsq(0)}},
      {rsp({1, -5, 6}), {rsq(1, 2), rsq(1, 3)}},
      {rsp({7}), {}},
      {{}, {}},
      // (x − 2)(x + 2)(x − 1/3)·3 = 3x³ − x² − 12x + 4: p over the divisors of
      // 4 (1, 4, 2), q over those of 3 (1, 3), + before −.
      {rsp({4, -12, -1, 3}), {rsq(1, 3), rsq(2), rsq(-2)}},
      // Rational coefficients: x²/2 − 1/8 has the roots ±1/2.
      {{rsq(-1, 8), rsq(0), rsq(1, 2)}, {rsq(1, 2), rsq(-1, 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(qpoly_rational_roots(c.p), c.roots);
}

// A constant term far beyond trial division: x − (2⁸⁹ − 1) times x + 1.
TEST(ResiduePlaces, RationalRootsOfHugeConstant) {
  const BigInt m = (BigInt(1) << 89) - 1;
  const QPoly p = qpoly_mul({BigRat(-m), rsq(1)}, rsp({1, 1}));
  EXPECT_EQ(qpoly_rational_roots(p), (std::vector<BigRat>{rsq(-1), BigRat(m)}));
}

// y·dx/x on y² = x³ + 1: residue ±1 at (0, ±1), none over x = −1 or ∞.
TEST(ResiduePlaces, FinitePlacesOfYOverX) {
  const QPoly p = rsp({1, 0, 0, 1});
  const std::vector<RatFn> h = {RatFn::from_i64(0), rsf({1}, {0, 1})};
  const std::vector<ResiduePlace> places = finite_residue_places(2, p, h);
  ASSERT_EQ(places.size(), 2U);
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(places[i].x, 0);
    EXPECT_EQ(places[i].residue, places[i].y);
    EXPECT_EQ(abs(places[i].y), 1);
    EXPECT_EQ(places[i].branch, i);
    EXPECT_EQ(places[i].ramification, 1U);
    EXPECT_FALSE(places[i].at_infinity());
  }
  EXPECT_NE(places[0].y, places[1].y);
  EXPECT_TRUE(infinite_residue_places(2, p, h).empty());
}

TEST(ResiduePlaces, EmptyCases) {
  const QPoly p = rsp({1, 0, 0, 1});
  EXPECT_TRUE(finite_residue_places(2, p, {}).empty());
  EXPECT_TRUE(infinite_residue_places(2, p, {}).empty());
  EXPECT_TRUE(finite_residue_places(2, p, {RatFn::from_i64(0), RatFn::from_i64(0)}).empty());
  EXPECT_TRUE(finite_residue_places(1, p, {rsf({1}, {0, 1})}).empty());
  EXPECT_TRUE(puiseux_at_infinity(2, {}, 8).empty());
}

// dx/x on y² = x³ + 1: 1 at each of the two places over 0, −2 at the
// ramified place over ∞.
TEST(ResiduePlaces, RamifiedPlaceAtInfinity) {
  const QPoly p = rsp({1, 0, 0, 1});
  const std::vector<RatFn> h = {rsf({1}, {0, 1})};
  const std::vector<ResiduePlace> fin = finite_residue_places(2, p, h);
  ASSERT_EQ(fin.size(), 2U);
  EXPECT_EQ(fin[0].residue, 1);
  EXPECT_EQ(fin[1].residue, 1);
  const std::vector<ResiduePlace> inf = infinite_residue_places(2, p, h);
  ASSERT_EQ(inf.size(), 1U);
  EXPECT_EQ(inf[0].residue, -2);
  EXPECT_EQ(inf[0].ramification, 2U);
  EXPECT_EQ(inf[0].kind, 1);
}

// On y² = P of odd degree the y-part has no residue at the ramified place
// over ∞; the residues below were computed by the general expansion. With a
// leading coefficient that is not a rational square (3x⁵ − x + 1) the
// expansion over ℚ reaches no place, but h₀'s series still gives the
// residue: dx/x has −2 there.
TEST(ResiduePlaces, RamifiedPlaceAtInfinityOfOddDegree) {
  struct Case {
    QPoly p;
    std::vector<RatFn> h;
    std::optional<long> residue;
  };
  const QPoly cubic = rsp({1, 0, 0, 1});
  const QPoly quintic = rsp({1, -1, 0, 0, 0, 4});
  const std::vector<Case> cases = {
      {cubic, {rsf({1}, {0, 1}), rsf({1}, {0, 1})}, -2},
      {quintic, {rsf({0, 1}, {1, 0, 1}), rsf({5}, {0, 0, 1})}, -2},
      {quintic, {rsf({0, 0, 0, 7, 1}, {1, 0, 1}), rsf({0, 0, 0, 0, 1})}, 14},
      {cubic, {rsf({0}), rsf({1}, {0, 1, 0, 0, 1})}, std::nullopt},
      {rsp({1, -1, 0, 0, 0, 3}), {rsf({1}, {0, 1}), rsf({0})}, -2},
  };
  for (const Case& c : cases) {
    const std::vector<ResiduePlace> inf = infinite_residue_places(2, c.p, c.h);
    ASSERT_EQ(inf.size(), c.residue ? 1U : 0U);
    if (c.residue) {
      EXPECT_EQ(inf[0].residue, *c.residue);
      EXPECT_EQ(inf[0].ramification, 2U);
      EXPECT_EQ(inf[0].branch, 0U);
      EXPECT_TRUE(inf[0].at_infinity());
    }
  }
}

// Over a simple root x₀ of P the place is ramified and only h₀ has a residue
// there, twice its residue at x₀ (x − x₀ = t²). On y² = x³ + 1 the branch
// over −1 is y = √3·t + …, which the expansion over ℚ does not reach; over
// 0 on y² = x³ + x (P′(0) = 1) it does, and gives the same.
TEST(ResiduePlaces, RamifiedFinitePlaces) {
  struct Case {
    const char* what;
    std::uint32_t n;
    QPoly p;
    std::vector<RatFn> h;
    BigRat x0;
    std::optional<long> residue;
  };
  const QPoly cubic = rsp({1, 0, 0, 1});
  const std::vector<Case> cases = {
      {"dx/(x + 1)", 2, cubic, {rsf({1}, {1, 1})}, rsq(-1), 2},
      {"(3 + x)/(x + 1)² dx", 2, cubic, {rsf({3, 1}, {1, 2, 1})}, rsq(-1), 2},
      {"y·dx/(x + 1): none", 2, cubic, {RatFn::from_i64(0), rsf({1}, {1, 1})}, rsq(-1), std::nullopt},
      {"dx/x on y² = x³ + x", 2, rsp({0, 1, 0, 1}), {rsf({1}, {0, 1})}, rsq(0), 2},
      {"5·dx/x on y³ = x", 3, rsp({0, 1}), {rsf({5}, {0, 1})}, rsq(0), 15},
  };
  for (const Case& c : cases) {
    const std::vector<ResiduePlace> fin = finite_residue_places(c.n, c.p, c.h);
    std::optional<ResiduePlace> at;
    for (const ResiduePlace& r : fin) {
      if (r.x == c.x0) at = r;
    }
    ASSERT_EQ(at.has_value(), c.residue.has_value()) << c.what;
    if (!at) continue;
    EXPECT_EQ(*at, (ResiduePlace{rsq(0), c.x0, rsq(*c.residue), 0, c.n, 0})) << c.what;
  }
}

// y·dx/x³ on y² = x⁴ + 1: residues −1 and +1 at the two places over ∞.
TEST(ResiduePlaces, UnramifiedPlacesAtInfinity) {
  const std::vector<ResiduePlace> inf =
      infinite_residue_places(2, rsp({1, 0, 0, 0, 1}), {RatFn::from_i64(0), rsf({1}, {0, 0, 0, 1})});
  ASSERT_EQ(inf.size(), 2U);
  std::vector<BigRat> rs = {inf[0].residue, inf[1].residue};
  std::sort(rs.begin(), rs.end());
  EXPECT_EQ(rs, (std::vector<BigRat>{rsq(-1), rsq(1)}));
  for (const ResiduePlace& r : inf) EXPECT_EQ(r.ramification, 1U);
}

// dx/x on y³ = x: the ramified place over 0 (x = t³) carries 3 and the
// ramified place over ∞ −3; on y³ = x + 1 the rational place (0, 1) carries 1.
TEST(ResiduePlaces, RamifiedPlacesOfACubicRadical) {
  const std::vector<RatFn> h = {rsf({1}, {0, 1})};
  const std::vector<ResiduePlace> fin = finite_residue_places(3, rsp({0, 1}), h);
  ASSERT_EQ(fin.size(), 1U);
  EXPECT_EQ(fin[0], (ResiduePlace{rsq(0), rsq(0), rsq(3), 0, 3, 0}));
  const std::vector<ResiduePlace> inf = infinite_residue_places(3, rsp({0, 1}), h);
  ASSERT_EQ(inf.size(), 1U);
  EXPECT_EQ(inf[0].residue, -3);
  EXPECT_EQ(inf[0].ramification, 3U);
  const std::vector<ResiduePlace> shifted = finite_residue_places(3, rsp({1, 1}), h);
  ASSERT_EQ(shifted.size(), 1U);
  EXPECT_EQ(shifted[0], (ResiduePlace{rsq(1), rsq(0), rsq(1), 0, 1, 0}));
}

TEST(ResiduePlaces, SeriesAtInfinity) {
  // x² + 3 with x = s⁻¹ below s¹.
  EXPECT_EQ(poly_series_at_infinity(rsp({3, 0, 1}), 1, 1), (LocalSeries{{-2, rsq(1)}, {0, rsq(3)}}));
  // 1/(x − 1) = s + s² + s³ with x = s⁻¹, below s⁴.
  EXPECT_EQ(series_at_infinity(rsf({1}, {-1, 1}), 1, 4), (LocalSeries{{1, rsq(1)}, {2, rsq(1)}, {3, rsq(1)}}));
}

TEST(ResidueDivisor, FactorsWithDegrees) {
  const std::vector<std::pair<QPoly, std::uint64_t>> f = qpoly_factors_with_degrees(rsp({0, -2, 0, 1}));
  ASSERT_EQ(f.size(), 2U);
  EXPECT_EQ(f[0], (std::pair<QPoly, std::uint64_t>{rsp({-2, 0, 1}), 2}));
  EXPECT_EQ(f[1], (std::pair<QPoly, std::uint64_t>{rsp({0, 1}), 1}));
  EXPECT_TRUE(qpoly_factors_with_degrees({}).empty());
}

TEST(ResidueDivisor, CertifiedDivisors) {
  struct Case {
    QPoly p;
    std::vector<RatFn> f;
    std::vector<BigRat> place_residues;
    std::vector<AlgebraicResidue> algebraic;
  };
  const QPoly cubic = rsp({1, 0, 0, 1});
  const std::vector<Case> cases = {
      {cubic, {RatFn::from_i64(0), rsf({1}, {0, 1})}, {}, {}},
      {rsp({1, 0, 0, 0, 1}), {RatFn::from_i64(0), rsf({1}, {0, 0, 0, 1})}, {rsq(-1), rsq(1)}, {}},
      {cubic, {RatFn::from_i64(0), rsf({1}, {-2, 0, 1})}, {}, {{rsp({-2, 0, 1}), {}, {rsq(0), rsq(1, 4)}, 2}}},
      {cubic, {rsf({1}, {-2, 0, 1})}, {}, {{rsp({-2, 0, 1}), {rsq(0), rsq(1, 4)}, {}, 2}}},
      // dx/(x − 1) on y² = x³ − 2: the places over 1 are not rational; the
      // group carries 1 at each, the ramified place over ∞ carries −2.
      {rsp({-2, 0, 0, 1}), {rsf({1}, {-1, 1})}, {rsq(-2)}, {{rsp({-1, 1}), {rsq(1)}, {}, 1}}},
  };
  for (const Case& c : cases) {
    const std::optional<ResidueDivisor> d = residue_divisor(2, c.p, c.f);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->algebraic, c.algebraic);
    if (c.place_residues.empty()) {
      // Only the finite places over x = 0 of the first case remain.
      for (const ResiduePlace& r : d->places) EXPECT_FALSE(r.at_infinity());
      continue;
    }
    std::vector<BigRat> rs;
    for (const ResiduePlace& r : d->places) rs.push_back(r.residue);
    EXPECT_EQ(rs, c.place_residues);
  }
}

TEST(ResidueDivisor, PlacesOfTheCertifiedDivisor) {
  const std::optional<ResidueDivisor> d = residue_divisor(2, rsp({1, 0, 0, 1}), {RatFn::from_i64(0), rsf({1}, {0, 1})});
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->places.size(), 2U);
  EXPECT_EQ(d->places[0].residue + d->places[1].residue, 0);
  const std::optional<ResidueDivisor> e =
      residue_divisor(2, rsp({1, 0, 0, 0, 1}), {RatFn::from_i64(0), rsf({1}, {0, 0, 0, 1})});
  ASSERT_TRUE(e.has_value());
  ASSERT_EQ(e->places.size(), 2U);
  EXPECT_EQ(e->places[0], (ResiduePlace{rsq(0), rsq(0), rsq(-1), 0, 1, 1}));
  EXPECT_EQ(e->places[1], (ResiduePlace{rsq(0), rsq(0), rsq(1), 1, 1, 1}));
}

TEST(ResidueDivisor, Refusals) {
  const std::vector<RatFn> by = {RatFn::from_i64(0), rsf({1}, {0, 1})};
  // lc = 2 is no rational square while the y-part has a residue over ∞.
  EXPECT_FALSE(residue_divisor(2, rsp({1, 0, 0, 0, 2}), {RatFn::from_i64(0), rsf({1}, {0, 0, 0, 1})}));
  EXPECT_FALSE(residue_divisor(2, rsp({0, 0, -1, 1}), by));  // not squarefree
  EXPECT_FALSE(residue_divisor(3, rsp({1, 0, 0, 1}), by));
  EXPECT_FALSE(residue_divisor(2, rsp({5}), by));
  EXPECT_FALSE(residue_divisor(2, rsp({1, 0, 0, 1}), {RatFn::from_i64(0), RatFn::from_i64(0), RatFn::from_i64(1)}));
  // A with a pole at the root −1 of P.
  EXPECT_FALSE(residue_divisor(2, rsp({1, 0, 0, 1}), {rsf({1}, {1, 1})}));
  // A double pole at the irrational places over the roots of x² − 2.
  EXPECT_FALSE(residue_divisor(2, rsp({1, 0, 0, 1}), {rsf({1}, {4, 0, -4, 0, 1})}));
  EXPECT_TRUE(algebraic_residues(3, rsp({1, 0, 0, 1}), by).empty());
}

TEST(ResidueDivisor, InfinityData) {
  const std::optional<InfinityResidueData> d =
      infinity_residue_data(rsp({1, 0, 0, 0, 1}), {RatFn::from_i64(0), rsf({1}, {0, 0, 0, 1})});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->r1, 0);
  EXPECT_EQ(d->r2, -1);
  EXPECT_EQ(d->lc, 1);
  EXPECT_FALSE(d->odd_degree);
  EXPECT_FALSE(infinity_residue_data(rsp({3}), {}));
}

}  // namespace
}  // namespace veltrane
