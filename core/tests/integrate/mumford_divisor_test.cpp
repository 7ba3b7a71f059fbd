/*
 * Checks arithmetic on divisor classes of curves y² = F, held as polynomial pairs (u, v), over
 * prime fields and over ℚ. The lower layers come first: reducing rationals mod p, polynomial
 * division and the extended gcd. Cantor addition is then tested on points found by brute force,
 * against the group laws, a second fixed-size implementation and a curve with known torsion.
 * Polynomials are coefficient vectors with the constant term first, and the empty vector is zero,
 * so the exact comparisons rely on trimmed results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/panic.hpp"
#include "integrate/algebraic/mumford_divisor.hpp"

namespace veltrane {
namespace {

// Equality of rationals presumes lowest terms and a positive denominator, so the fraction is
// canonicalized before use.
BigRat mdq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// Coefficients run from the constant term up: {-1, 0, 1} is x² − 1.
QPoly mdp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

// u monic, deg v < deg u ≤ g, u divides F − v².
void md_expect_reduced(const CurveModP& c, const MumfordModP& d) {
  // Fatal because back() and size() − 1 below need a nonempty u. The ASSERT leaves only this
  // helper; the calling test goes on.
  ASSERT_FALSE(d.u.empty());
  EXPECT_EQ(d.u.back(), 1U);
  EXPECT_LE(d.u.size() - 1, c.genus);
  // Sizes are degrees plus one, and v = 0 has size 0, so it passes even against the constant u =
  // 1.
  EXPECT_LT(d.v.size(), d.u.size());
  const ModPoly fv = [&] {
    ModPoly v2 = modp_mul(d.v, d.v, c.p);
    ModPoly out = c.f;
    out.resize(std::max(out.size(), v2.size()), 0);
    // Adding p first keeps the unsigned difference from wrapping; both coefficients are taken to
    // be below p.
    for (std::size_t i = 0; i < v2.size(); ++i) out[i] = (out[i] + c.p - v2[i]) % c.p;
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }();
  EXPECT_TRUE(modp_divrem(fv, d.u, c.p).second.empty());
}

// The affine points of y² = F mod p.
std::vector<MumfordModP> md_points(const CurveModP& c) {
  std::vector<MumfordModP> out;
  for (std::uint64_t x = 0; x < c.p; ++x) {
    std::uint64_t fx = 0;
    // Horner from the leading coefficient; testing before decrementing lets the unsigned index
    // stop after 0. For x⁵ + 3x + 1 mod 31 at x = 1 this gives 5, the square of both y = 6 and y =
    // 25.
    for (std::size_t i = c.f.size(); i-- > 0;) fx = (fx * x + c.f[i]) % c.p;
    for (std::uint64_t y = 0; y < c.p; ++y) {
      if ((y * y) % c.p == fx) out.push_back(mumford_point_modp(c.p, x, y));
    }
  }
  return out;
}

TEST(MumfordDivisor, RationalsModP) {
  struct Case {
    BigRat q;
    std::uint64_t p;
    std::optional<std::uint64_t> r;
  };
  // 1/3 mod 7 is 5 because 3·5 = 15 ≡ 1, while a denominator divisible by p has no residue. In the
  // last row 2¹² ≡ 1 mod 13, so 2¹⁰⁰ ≡ 2⁴ ≡ 3 and the result is 4.
  const std::vector<Case> cases = {
      {mdq(1, 3), 7, 5},
      {mdq(-1, 2), 7, 3},
      {mdq(7), 7, 0},
      {mdq(1, 7), 7, std::nullopt},
      {mdq(-15), 11, 7},
      {mdq(5, 3), 2, 1},
      {mdq(5, 4), 2, std::nullopt},
      {BigRat((BigInt(1) << 100) + 1), 13, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(rational_mod_p(c.q, c.p), c.r);
  // 1/2 becomes 3 since 2·3 ≡ 1, and the leading 5 vanishes, so the degree drops from 2 to 1.
  EXPECT_EQ(qpoly_mod_p({mdq(1, 2), mdq(3), mdq(5)}, 5), (ModPoly{3, 3}));
  EXPECT_FALSE(qpoly_mod_p({mdq(1), mdq(1, 5)}, 5).has_value());
}

TEST(MumfordDivisor, ModularPolynomials) {
  const std::uint64_t p = 7;
  EXPECT_EQ(modp_degree({}), std::nullopt);
  EXPECT_EQ(modp_degree({3, 0, 2}), 2U);
  EXPECT_EQ(modp_mul({1, 1}, {6, 1}, p), (ModPoly{6, 0, 1}));
  // The inverse of 2 mod 7 is 4, and 4·4 = 16 ≡ 2. The second member is the old leading
  // coefficient 2, not its inverse.
  EXPECT_EQ(modp_monic({4, 2}, p), (std::pair<ModPoly, std::uint64_t>{{2, 1}, 2}));
  EXPECT_EQ(modp_monic({}, p), (std::pair<ModPoly, std::uint64_t>{{}, 0}));
  // x³ + 1 = (x² − x + 1)(x + 1) + 0; (x² + 3) by (x + 1): q = x − 1, r = 4.
  EXPECT_EQ(modp_divrem({1, 0, 0, 1}, {1, 1}, p), (std::pair<ModPoly, ModPoly>{{1, 6, 1}, {}}));
  EXPECT_EQ(modp_divrem({3, 0, 1}, {1, 1}, p), (std::pair<ModPoly, ModPoly>{{6, 1}, {4}}));
  EXPECT_EQ(modp_divrem({3}, {1, 1}, p), (std::pair<ModPoly, ModPoly>{{}, {3}}));
  EXPECT_EQ(modp_scale({3, 5}, 3, p), (ModPoly{2, 1}));
  EXPECT_EQ(mumford_point_modp(p, 0, 0), (MumfordModP{{0, 1}, {}}));
  EXPECT_EQ(mumford_point_modp(p, 3, 4), (MumfordModP{{4, 1}, {4}}));
}

// FLINT aborts on these; they must come back as panics instead.
TEST(MumfordDivisor, InvariantViolationsPanic) {
  EXPECT_THROW(modp_divrem({1, 1}, {}, 7), Panic);
  EXPECT_THROW(modp_divrem({1, 1}, {0, 0}, 7), Panic);
  // Euclid on x + 1 and x + 2 meets only units mod 15, so this expects the composite modulus
  // itself to be refused.
  EXPECT_THROW(modp_xgcd({1, 1}, {2, 1}, 15), Panic);
  EXPECT_THROW(modp_divrem({1, 1}, {1, 3}, 9), Panic);
  const CurveModP c{{1, 3, 0, 0, 0, 1}, 31, 2};
  EXPECT_THROW(cantor_add_modp(c, MumfordModP{{}, {}}, MumfordModP{}), Panic);
  EXPECT_EQ(rational_pow_exact(mdq(2, 3), 3), mdq(8, 27));
  EXPECT_EQ(rational_pow_exact(mdq(-2, 3), -3), mdq(-27, 8));
  EXPECT_EQ(rational_pow_exact(mdq(0), 0), 1);
  EXPECT_THROW(rational_pow_exact(mdq(0), -1), Panic);
}

TEST(MumfordDivisor, ExtendedGcdIdentity) {
  const std::uint64_t p = 13;
  struct Case {
    ModPoly a, b, g;
  };
  const std::vector<Case> cases = {
      {{12, 0, 1}, {1, 1}, {1, 1}},  // (x² − 1, x + 1)
      {{1, 0, 1}, {2, 1}, {1}},      // coprime
      {{0, 3}, {}, {0, 1}},          // b = 0
      {{}, {5, 5}, {1, 1}},          // a = 0
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // Cofactors of a gcd are not unique, so s and t are checked by rebuilding s·a + t·b rather
    // than against literals.
    const auto [g, s, t] = modp_xgcd(c.a, c.b, p);
    EXPECT_EQ(g, c.g);
    ModPoly sa = modp_mul(s, c.a, p);
    const ModPoly tb = modp_mul(t, c.b, p);
    sa.resize(std::max(sa.size(), tb.size()), 0);
    for (std::size_t i = 0; i < tb.size(); ++i) sa[i] = (sa[i] + tb[i]) % p;
    while (!sa.empty() && sa.back() == 0) sa.pop_back();
    EXPECT_EQ(sa, g);
  }
  const auto [g, s, t] = qpoly_xgcd(mdp({-1, 0, 1}), mdp({2, 2}));
  EXPECT_EQ(g, mdp({1, 1}));
  EXPECT_EQ(qpoly_add(qpoly_mul(s, mdp({-1, 0, 1})), qpoly_mul(t, mdp({2, 2}))), g);
  EXPECT_EQ(qpoly_xgcd({}, mdp({0, 4})), (std::tuple<QPoly, QPoly, QPoly>{mdp({0, 1}), {}, {mdq(1, 4)}}));
}

// The group axioms on the Jacobian of y² = x⁵ + 3x + 1 over F₃₁ (genus 2),
// over all pairs and some triples of point classes and their sums.
TEST(MumfordDivisor, CantorGroupLawModP) {
  const CurveModP c{{1, 3, 0, 0, 0, 1}, 31, 2};
  const std::vector<MumfordModP> pts = md_points(c);
  ASSERT_GE(pts.size(), 8U);
  std::vector<MumfordModP> classes = pts;
  // Points are ordered by x, then y, so the first pair is (0, 1) and (0, 30). These are opposite,
  // and their sum puts the zero class among the operands.
  for (std::size_t i = 0; i + 1 < pts.size(); i += 3) classes.push_back(cantor_add_modp(c, pts[i], pts[i + 1]));
  const MumfordModP zero;
  for (const MumfordModP& a : classes) {
    md_expect_reduced(c, a);
    EXPECT_EQ(cantor_add_modp(c, a, zero), a);
    EXPECT_EQ(cantor_add_modp(c, a, mumford_neg_modp(c.p, a)), zero);
    EXPECT_EQ(mumford_neg_modp(c.p, mumford_neg_modp(c.p, a)), a);
  }
  // Strides of 2 and 3 sample the pairs, and each pair gets one third operand by index, which
  // keeps the associativity check from growing cubically.
  for (std::size_t i = 0; i < classes.size(); i += 2) {
    for (std::size_t j = 1; j < classes.size(); j += 3) {
      const MumfordModP ab = cantor_add_modp(c, classes[i], classes[j]);
      md_expect_reduced(c, ab);
      EXPECT_EQ(ab, cantor_add_modp(c, classes[j], classes[i]));
      const MumfordModP& k = classes[(i + j) % classes.size()];
      EXPECT_EQ(cantor_add_modp(c, ab, k), cantor_add_modp(c, classes[i], cantor_add_modp(c, classes[j], k)));
    }
  }
}

// The fixed-size arithmetic of the torsion search gives the same sums and
// multiples as the FLINT-based one, in genus 2 (both sizes) and genus 3.
TEST(MumfordDivisor, FastArithmeticAgrees) {
  for (const CurveModP& c : {CurveModP{{1, 3, 0, 0, 0, 1}, 31, 2}, CurveModP{{1, 3, 0, 0, 0, 0, 0, 1}, 29, 3}}) {
    const std::vector<MumfordModP> pts = md_points(c);
    std::vector<MumfordModP> classes = pts;
    for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
      // Three points are needed to reach deg u = 3, the largest reduced degree in genus 3; two
      // points stop at degree 2.
      classes.push_back(cantor_add_modp(c, cantor_add_modp(c, pts[i], pts[i + 1]), pts[i + 2]));
    }
    const auto small = FastJacobianModP<2>::make(c);
    const auto large = FastJacobianModP<9>::make(c);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(small.has_value(), c.genus <= 2);
    for (std::size_t i = 0; i < classes.size(); i += 2) {
      for (std::size_t j = 0; j < classes.size(); j += 3) {
        const MumfordModP want = cantor_add_modp(c, classes[i], classes[j]);
        EXPECT_EQ(large->to_mumford(large->add(large->element(classes[i]), large->element(classes[j]))), want);
        if (small) {
          EXPECT_EQ(small->to_mumford(small->add(small->element(classes[i]), small->element(classes[j]))), want);
        }
      }
      EXPECT_EQ(large->to_mumford(large->mul(37, large->element(classes[i]))), mumford_mul_modp(c, 37, classes[i]));
    }
  }
  // 65537 is prime but lies just above 2¹⁶, and 33 = 3·11 is composite; both must be turned down
  // although the genus fits.
  EXPECT_FALSE(FastJacobianModP<9>::make(CurveModP{{1, 3, 0, 0, 0, 1}, 65537, 2}).has_value());
  EXPECT_FALSE(FastJacobianModP<9>::make(CurveModP{{1, 3, 0, 0, 0, 1}, 33, 2}).has_value());
}

// Two points of distinct x: u = (x − x₁)(x − x₂) and v the line through
// them; the scalar multiple agrees with repeated addition.
TEST(MumfordDivisor, PointSumsAndMultiplesModP) {
  const CurveModP c{{1, 3, 0, 0, 0, 1}, 31, 2};
  const std::vector<MumfordModP> pts = md_points(c);
  const MumfordModP& a = pts[0];
  const MumfordModP* b = nullptr;
  // A search is needed because pts[0] and pts[1] share x = 0. Equal u means equal x, and then the
  // line through the two points would not be determined.
  for (const MumfordModP& q : pts) {
    if (q.u != a.u) {
      b = &q;
      break;
    }
  }
  ASSERT_NE(b, nullptr);
  const MumfordModP s = cantor_add_modp(c, a, *b);
  // Degree 2 does not exceed the genus, so no reduction changes the product. For (0, 1) and (1,
  // 6), u = x² − x and v = 5x + 1.
  EXPECT_EQ(s.u, modp_mul(a.u, b->u, c.p));
  for (const MumfordModP* q : {&a, b}) {
    // u = x − x₀ holds its constant term as −x₀ mod p; the outer remainder maps p back to 0 when
    // x₀ = 0.
    const std::uint64_t x0 = (c.p - q->u[0]) % c.p;
    const std::uint64_t y0 = q->v.empty() ? 0 : q->v[0];
    std::uint64_t vx = 0;
    for (std::size_t i = s.v.size(); i-- > 0;) vx = (vx * x0 + s.v[i]) % c.p;
    EXPECT_EQ(vx, y0);
  }
  MumfordModP acc;
  for (std::uint64_t n = 0; n <= 20; ++n) {
    // Comparing before adding makes acc equal n·s, so n = 0 expects the zero class.
    EXPECT_EQ(mumford_mul_modp(c, n, s), acc);
    acc = cantor_add_modp(c, acc, s);
  }
}

// On y² = x⁵ + 1, div(y − 1) = 5·(0, 1) − 5·∞ and div(x + 1) = 2·(−1, 0) −
// 2·∞: the classes have orders 5 and 2 and their sum order 10, over ℚ and
// at good primes alike.
TEST(MumfordDivisor, TorsionOrdersOverQAndModP) {
  const CurveQ cq{mdp({1, 0, 0, 0, 0, 1}), 2};
  const MumfordQ a{mdp({0, 1}), mdp({1})};
  const MumfordQ b{mdp({1, 1}), {}};
  const MumfordQ ab = cantor_add_q(cq, a, b);
  EXPECT_EQ(ab.u, mdp({0, 1, 1}));
  const MumfordQ zero;
  auto order_q = [&](const MumfordQ& d) {
    for (std::uint64_t n = 1; n <= 30; ++n) {
      // A multiple that was not formed is nullopt and never equals zero; a result of 0 means no
      // order up to 30 was found.
      if (mumford_mul_q(cq, n, d) == std::optional<MumfordQ>(zero)) return n;
    }
    return std::uint64_t{0};
  };
  EXPECT_EQ(order_q(a), 5U);
  EXPECT_EQ(order_q(b), 2U);
  EXPECT_EQ(order_q(ab), 10U);
  EXPECT_EQ(cantor_add_q(cq, a, MumfordQ{a.u, mdp({-1})}), zero);
  // (0, 1) − ∞ on y² = x⁵ − x + 1 has infinite order: its multiples grow
  // past the coefficient limit and are not formed.
  const CurveQ nt{mdp({1, -1, 0, 0, 0, 1}), 2};
  EXPECT_TRUE(mumford_mul_q(nt, 10, a).has_value());
  EXPECT_FALSE(mumford_mul_q(nt, 1000, a).has_value());
  // 2 and 5 are left out as primes of bad reduction: mod 5, x⁵ + 1 is (x + 1)⁵. The listed primes
  // do not divide 10, so reduction keeps the order of the class.
  for (std::uint64_t p : {3U, 7U, 11U, 13U}) {
    const CurveModP c{*qpoly_mod_p(cq.f, p), p, 2};
    const MumfordModP abp{*qpoly_mod_p(ab.u, p), *qpoly_mod_p(ab.v, p)};
    std::uint64_t order = 0;
    for (std::uint64_t n = 1; n <= 30 && order == 0; ++n) {
      if (mumford_mul_modp(c, n, abp) == MumfordModP{}) order = n;
    }
    EXPECT_EQ(order, 10U) << p;
  }
}

}  // namespace
}  // namespace veltrane
