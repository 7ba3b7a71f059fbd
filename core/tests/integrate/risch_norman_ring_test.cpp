/*
 * Checks how risch_norman_ring turns an integrand into a polynomial ring with a derivation, and
 * how expressions are converted into that ring. Exponential arguments become integer rows over a
 * common scale, the rows are reduced to a lattice basis, and a basis row yields an exp generator;
 * logarithms follow the exponentials in the generator list. Later conversions succeed only for
 * what those generators can express, so tests first build a ring from one expression and then
 * probe it with others. The lattice reduction, the powers and the least common multiple are also
 * tested by themselves against independently computed results.
 */
#include "integrate/risch_norman_ring.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "diff/diff.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

using K = RischNormanError::Kind;

struct RischNormanRing : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId lg(ExprId a) { return pool.func("log", {a}); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }

  // A gtest ASSERT cannot be used in a function that returns a value, so a failed build is
  // recorded with ADD_FAILURE and an empty ring is returned.
  ExpLogRing ring_of(ExprId f) {
    auto r = risch_norman_ring(f, x, pool);
    if (!r) ADD_FAILURE() << r.error().display();
    return r ? std::move(*r) : ExpLogRing{};
  }
  // The mirror of ring_of: here a ring that gets built is the failure, and a default error is
  // returned so that the caller's comparison can still run.
  RischNormanError ring_error(ExprId f) {
    auto r = risch_norman_ring(f, x, pool);
    if (r) {
      ADD_FAILURE() << "the ring was built";
      return {};
    }
    return r.error();
  }
  // The generator with exponent vector e over the denominator 1.
  RingElement mono(const ExpLogRing& r, ExpVec e) {
    // Positions in e follow r.generators, so {0, 2} over the generators x, exp(x) stands for
    // exp(x)^2.
    return {ring_monomial(r.generators, e), MultiPoly::constant(r.generators, 1)};
  }
};

TEST_F(RischNormanRing, ExponentialLattice) {
  {
    // x and 2x share the atom x; the rows [1] and [2] reduce to [1].
    const ExpLogRing r = ring_of(pool.add({ex(x), ex(pool.mul({I(2), x}))}));
    EXPECT_EQ(r.generators, (std::vector<ExprId>{x, ex(x)}));
    // The variable x has no entry in kinds, so kinds[0] describes generators[1].
    EXPECT_EQ(r.kinds, std::vector<RingGeneratorKind>{RingGeneratorKind::Exp});
    EXPECT_EQ(r.lattice_basis, (IntMatrix{{BigInt(1)}}));
    auto sq = expr_to_ring_element(r, ex(pool.mul({I(2), x})), pool, 0);
    ASSERT_TRUE(sq.ok());
    // The argument 2x is twice the basis row [1], which makes exp(2x) the second power of the
    // generator.
    EXPECT_EQ(*sq, mono(r, {0, 2}));
    auto inv = expr_to_ring_element(r, ex(pool.mul({I(-1), x})), pool, 0);
    ASSERT_TRUE(inv.ok());
    // The argument -x gives the exponent -1. Polynomial exponents cannot be negative, so the
    // generator moves into the denominator and the numerator is 1.
    EXPECT_EQ(*inv, (RingElement{MultiPoly::constant(r.generators, 1), ring_monomial(r.generators, {0, 1})}));
    auto outside = expr_to_ring_element(r, ex(pool.add({x, y})), pool, 0);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(),
              RischNormanError::not_independent("exponential argument uses an atom outside the reduced basis"));
    // D(exp x) = exp x over Dc = 1.
    EXPECT_TRUE(r.derivation_denominator.is_one());
    // Unlike kinds, the derivation numerators do count x, so index 1 is the exponential.
    EXPECT_EQ(r.derivation_numerators[1], ring_monomial(r.generators, {0, 1}));
  }
  {
    // x/2 and x/3: L = 6, rows [3] and [2], basis [1], generator exp(x/6).
    const ExpLogRing r = ring_of(pool.add({ex(pool.mul({Q(1, 2), x})), ex(pool.mul({Q(1, 3), x}))}));
    // The scale is the common denominator of the coefficients 1/2 and 1/3. Dividing the basis row
    // by it gives the argument x/6, of which x/2 and x/3 are the multiples 3 and 2.
    EXPECT_EQ(r.scale, 6);
    EXPECT_EQ(r.lattice_basis, (IntMatrix{{BigInt(1)}}));
    // Expressions are compared by id, so the expected argument goes through simplify to reach the
    // form stored in the ring.
    EXPECT_EQ(r.generators[1], ex(simplify(pool.mul({Q(1, 6), x}), pool).value));
    // Scaled by 6, the coefficient 1/4 becomes 3/2, which is not an integer, so exp(x/4) is no
    // integer power of exp(x/6).
    auto quarter = expr_to_ring_element(r, ex(pool.mul({Q(1, 4), x})), pool, 0);
    ASSERT_FALSE(quarter.ok());
    EXPECT_EQ(quarter.error(),
              RischNormanError::not_independent("exponential argument falls outside the reduced lattice"));
  }
  {
    // x + 1: the atoms x and the constant 1, basis row [1, 1].
    const ExpLogRing r = ring_of(ex(pool.add({x, I(1)})));
    // The constant term counts as an atom of its own, so exp(x + 1) stays one generator and is not
    // split into a constant times exp(x).
    EXPECT_EQ(r.atoms, (std::vector<ExprId>{x, I(1)}));
    EXPECT_EQ(r.lattice_basis, (IntMatrix{{BigInt(1), BigInt(1)}}));
    EXPECT_EQ(r.generators[1], ex(simplify(pool.add({x, I(1)}), pool).value));
  }
  {
    // 2x alone: basis [2] with L = 1, so exp(x) is not a power of exp(2x).
    const ExpLogRing r = ring_of(ex(pool.mul({I(2), x})));
    // With L = 1 the coefficient 1 is an integer but no multiple of the pivot 2. The error text
    // differs from that of the x/4 case, where the scaling itself already fails.
    auto half = expr_to_ring_element(r, ex(x), pool, 0);
    ASSERT_FALSE(half.ok());
    EXPECT_EQ(half.error(), RischNormanError::not_independent("exponential argument falls outside the lattice"));
  }
}

TEST_F(RischNormanRing, Refusals) {
  // The arguments x + 1 to x + 7 are distinct linear factors and so multiplicatively independent;
  // this leaves the generator count as the reason for the refusal.
  std::vector<ExprId> seven_logs;
  for (int k = 0; k < 7; ++k) seven_logs.push_back(lg(pool.add({x, I(k + 1)})));
  // The powers x^1 to x^16 are sixteen different atoms, which the atom cap still admits, so the
  // later cap on generators is reached. One more atom trips the atom cap instead.
  std::vector<ExprId> sixteen_exps;
  for (int k = 1; k <= 16; ++k) sixteen_exps.push_back(ex(pw(x, k)));
  std::vector<ExprId> seventeen_exps = sixteen_exps;
  seventeen_exps.push_back(ex(pw(x, 17)));
  struct Case {
    const char* what;
    ExprId f;
    RischNormanError error;
  };
  // A ring needs algebraically independent generators. exp(2 log x) is just x^2, and log(x^2) is a
  // constant multiple of log x up to a constant, so either would add a generator that depends on
  // the others. log 2 is refused for the same reason, its argument being a constant.
  const Case cases[] = {
      {"exp of 2 log x", ex(pool.mul({I(2), lg(x)})),
       RischNormanError::not_independent("an exponential argument is a \u211A-combination of the tower's logarithms")},
      {"log x and log x^2", pool.add({lg(x), lg(pw(x, 2))}),
       RischNormanError::not_independent(
           "the tower's logarithm arguments are multiplicatively dependent modulo constants")},
      {"log 2", pool.mul({x, lg(I(2))}),
       RischNormanError::not_independent(
           "the tower's logarithm arguments are multiplicatively dependent modulo constants")},
      {"a square root", pool.pow(x, Q(1, 2)),
       RischNormanError::outside_ring("non-integer exponent (radical or symbolic power)")},
      {"seven logarithms", pool.add(seven_logs), RischNormanError::size_cap("generator count")},
      {"sixteen atoms pass, too many generators", pool.add(sixteen_exps),
       RischNormanError::size_cap("generator count")},
      {"seventeen atoms", pool.add(seventeen_exps), RischNormanError::size_cap("exponential atom count")},
      {"exp y", ex(y), RischNormanError::outside_ring("free symbol `y` is outside the exp/log ring")},
      {"a float exponent argument", ex(pool.mul({pool.float_(53, 0.5), x})),
       RischNormanError::outside_ring("floating-point literal is outside the exp/log ring")},
  };
  for (const Case& c : cases) EXPECT_EQ(ring_error(c.f), c.error) << c.what;
}

// Dc·D(V) / Dc is the derivative of V computed by diff, converted back.
TEST_F(RischNormanRing, DerivationAgreesWithDiff) {
  const ExprId t = ex(pw(x, 2));
  const ExprId l = lg(pool.add({x, I(1)}));
  const ExpLogRing r = ring_of(pool.mul({t, l, x}));
  ASSERT_EQ(r.generators, (std::vector<ExprId>{x, t, l}));
  const std::vector<ExprId>& g = r.generators;
  // Exponent vectors leave out trailing zeros, so {0, 2} is t^2 and the empty vector is the
  // constant term. The polynomial is 3x^2·t·l - t^2 + 5x·l^3 + 7.
  MultiPoly v{g, {}};
  v.terms.emplace(ExpVec{2, 1, 1}, BigInt(3));
  v.terms.emplace(ExpVec{0, 2}, BigInt(-1));
  v.terms.emplace(ExpVec{1, 0, 3}, BigInt(5));
  v.terms.emplace(ExpVec{}, BigInt(7));
  // The derivative of l is 1/(x + 1), which is no polynomial. The derivation is therefore kept as
  // polynomial numerators over a shared denominator, and the quotient is formed afterwards.
  auto dv = derivation_numerator(r, v);
  ASSERT_TRUE(dv.ok());
  auto ours = rational_function_new(std::move(*dv), r.derivation_denominator);
  ASSERT_TRUE(ours.ok());
  auto d = diff_value(v.to_expr(pool), x, pool);
  ASSERT_TRUE(d.has_value());
  auto theirs = expr_to_ring_element(r, simplify(*d, pool).value, pool, 0);
  ASSERT_TRUE(theirs.ok()) << theirs.error().display();
  EXPECT_EQ(*ours, *theirs);
}

TEST_F(RischNormanRing, Conversions) {
  const ExpLogRing r = ring_of(ex(x));
  struct Case {
    const char* what;
    ExprId e;
    RischNormanError error;
  };
  const Case refused[] = {
      {"x^65", pw(x, 65), RischNormanError::size_cap("exponent magnitude")},
      {"x^-65", pw(x, -65), RischNormanError::size_cap("exponent magnitude")},
      {"x^(1/2)", pool.pow(x, Q(1, 2)), RischNormanError::outside_ring("non-integer exponent")},
      {"y", pool.mul({y, x}), RischNormanError::outside_ring("symbol `y` is not a generator of the ring")},
      {"log x", lg(x), RischNormanError::outside_ring("`log` is not a generator of the ring")},
      {"1.5", pool.float_(53, 1.5),
       RischNormanError::outside_ring("floating-point literal is not a generator of the ring")},
  };
  for (const Case& c : refused) {
    auto e = expr_to_ring_element(r, c.e, pool, 0);
    ASSERT_FALSE(e.ok()) << c.what;
    EXPECT_EQ(e.error(), c.error) << c.what;
  }
  // 64 is the last exponent accepted, in either direction; the refused cases above hold its
  // neighbours 65 and -65.
  auto up = expr_to_ring_element(r, pw(x, 64), pool, 0);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, mono(r, {64}));
  auto down = expr_to_ring_element(r, pw(x, -64), pool, 0);
  ASSERT_TRUE(down.ok());
  EXPECT_EQ(down->denom, ring_monomial(r.generators, {64}));
  auto zero = expr_to_ring_element(r, I(0), pool, 0);
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero->numer.is_zero());
  // The last argument is the depth at which the conversion starts. Passing 257 trips the cap on a
  // bare x, with no need to build a deep expression.
  auto deep = expr_to_ring_element(r, x, pool, 257);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), RischNormanError::size_cap("expression nesting depth"));
}

// A power is the repeated product, for positive and negative exponents.
TEST_F(RischNormanRing, PowerIsRepeatedProduct) {
  const std::vector<ExprId> g{x};
  // The base is (x + 1)/(2x - 4), whose numerator and denominator share no factor.
  auto b = rational_function_new(MultiPoly::from_symbolic(pool.add({x, I(1)}), g, pool).value(),
                                 MultiPoly::from_symbolic(pool.add({pool.mul({I(2), x}), I(-4)}), g, pool).value());
  ASSERT_TRUE(b.ok());
  for (std::int64_t n : {0, 1, 5, -3}) {
    RingElement base = *b;
    // A negative power is the positive power of the inverse, so swapping the two parts and
    // multiplying three times gives the expected value for n = -3. For n = 0 the loop does not run
    // and the ring's one remains.
    if (n < 0) base = rational_function_new(b->denom, b->numer).value();
    RingElement expect = ring_element_one(g);
    for (std::int64_t k = 0; k < (n < 0 ? -n : n); ++k) expect = RationalFunction::mul(expect, base).value();
    auto got = ring_element_pow(*b, n);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, expect) << n;
  }
  // Zero has no inverse, so the exponent -1 must end in an error and not in a fraction with
  // denominator 0.
  auto zero = ring_element_pow(ring_element_from_poly(g, MultiPoly::constant(g, 0)).value(), -1);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind, K::RingArithmetic);
}

// The basis spans the lattice of the rows: in one column it is their gcd;
// in two columns of full rank the product of the pivots is the gcd of the
// 2×2 minors.
TEST(RischNormanLattice, SpansTheRows) {
  // gcd(12, 18, 30) = 6, and the pivot comes out positive although one row is negative.
  const ExpLattice one = reduce_exp_lattice({{BigInt(12)}, {BigInt(-18)}, {BigInt(30)}});
  EXPECT_EQ(one.basis, (IntMatrix{{BigInt(6)}}));
  // A zero row spans nothing, so it leaves no basis row behind.
  const ExpLattice zero = reduce_exp_lattice({{BigInt(0), BigInt(0)}});
  EXPECT_TRUE(zero.basis.empty());

  // The fixed seed makes the forty rounds repeatable, and the round number printed on failure
  // identifies the matrix. The multiplication wraps modulo 2^64, which is well defined for
  // unsigned integers.
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The remainder lies in 0 to 40, so entries range from -20 to 20.
    return static_cast<long>((seed >> 33) % 41) - 20;
  };
  for (int round = 0; round < 40; ++round) {
    IntMatrix rows;
    for (int r = 0; r < 3; ++r) rows.push_back({BigInt(next()), BigInt(next())});
    // Zero is the neutral start for a gcd, since gcd(0, m) = |m|. It stays zero only if the three
    // minors all vanish.
    BigInt minors = 0;
    for (int a = 0; a < 3; ++a) {
      for (int b = a + 1; b < 3; ++b) {
        BigInt m = rows[a][0] * rows[b][1] - rows[a][1] * rows[b][0];
        mpz_gcd(minors.get_mpz_t(), minors.get_mpz_t(), m.get_mpz_t());
      }
    }
    const ExpLattice l = reduce_exp_lattice(rows);
    for (std::size_t k = 0; k < l.basis.size(); ++k) EXPECT_GT(sgn(l.basis[k][l.pivot_columns[k]]), 0);
    // With no nonzero minor the rows have rank below 2, so there is no pair of pivots to multiply.
    // The sign check above has already covered such rounds.
    if (minors == 0) continue;
    ASSERT_EQ(l.basis.size(), 2u);
    EXPECT_EQ(l.pivot_columns, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(l.basis[0][0] * l.basis[1][1], minors) << round;
    // The basis is in echelon form, which is what makes the product of the two pivots its
    // determinant.
    EXPECT_EQ(sgn(l.basis[1][0]), 0);
  }
}

TEST_F(RischNormanRing, Lcm) {
  const std::vector<ExprId> g{x};
  auto poly = [&](ExprId e) { return MultiPoly::from_symbolic(e, g, pool).value(); };
  // a = (x - 1)(x + 1) and b = (x + 1)^2 share one factor x + 1, so the lcm is (x - 1)(x + 1)^2,
  // of degree 2 + 2 - 1 = 3. The plain product would have degree 4.
  const MultiPoly a = poly(pool.add({pw(x, 2), I(-1)}));
  const MultiPoly b = poly(pool.add({pw(x, 2), pool.mul({I(2), x}), I(1)}));
  const std::optional<MultiPoly> l = multipoly_lcm(a, b);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->total_degree(), 3u);
  EXPECT_TRUE(multipoly_divides(*l, a).has_value());
  EXPECT_TRUE(multipoly_divides(*l, b).has_value());
  // These compare with ==, so the lcm must return the polynomial itself and not a constant
  // multiple of it.
  EXPECT_EQ(multipoly_lcm(MultiPoly::constant(g, 1), b), b);
  EXPECT_EQ(multipoly_lcm(a, a), a);
}

}  // namespace
}  // namespace veltrane
