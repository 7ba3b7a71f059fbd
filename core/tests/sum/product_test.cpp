/*
 * Tests closed-form products over k against values computed independently. A term is first read as
 * a fraction of polynomials in k; the definite and indefinite product functions then return either
 * a log, whose first step names the rule used, or an error with a fixed code and text. Because a
 * closed form can be written in many equal ways, results are mostly evaluated at small integers
 * and compared with factors multiplied out one by one, exactly where possible and in f64 where
 * half-integer gammas appear. Expressions live in the fixture's pool, so ids compare equal only
 * within one test.
 */
#include "sum/product.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "eval/eval_f64.hpp"
#include "exact_at.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"
#include "sum/product_term.hpp"

namespace veltrane {
namespace {

using testing_sum::rpoly;

// The pool must stay the first member: the symbols below are created from it while the fixture is
// being constructed.
struct Products : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId inv(ExprId e) { return pool.pow(e, i(-1)); }
  ExprId plus(ExprId e, int c) { return pool.add({e, i(c)}); }
  ExprId times(int c, ExprId e) { return pool.mul({i(c), e}); }

  std::optional<BigRat> at(ExprId e, ExprId var, int v) { return testing_sum::exact_at(pool, e, var, v); }
  // A failed evaluation becomes NAN, which fails any EXPECT_NEAR, so a missing value cannot pass
  // as a close one.
  double at_f64(ExprId e, ExprId var, double v) {
    F64Bindings env;
    env[var] = v;
    return eval_f64(e, env, pool).value_or(NAN);
  }
  // Reads the first step only, the one that names the rule chosen for the whole product.
  const char* rule(const Result<DerivationLog, ProductError>& r) { return r->steps.at(0).rule; }
  ExprId subs_n(ExprId e, int v) {
    SubsMapping m;
    m[n] = i(v);
    return subs(e, m, pool);
  }
  // A product with a factor 1/Γ(−m): 0.
  bool reciprocal_gamma_at_pole(ExprId e) {
    const auto* m = std::get_if<node::Mul>(&pool.get(e));
    // A bare power is wrapped as a one-element list, so 1/Γ(−2) on its own and inside a larger
    // product take the same path.
    const std::vector<ExprId> factors = m ? std::vector<ExprId>(m->args.begin(), m->args.end()) : std::vector{e};
    for (ExprId f : factors) {
      const auto* p = std::get_if<node::Pow>(&pool.get(f));
      if (p == nullptr) continue;
      const auto* g = std::get_if<node::Func>(&pool.get(p->base));
      const auto* x = std::get_if<node::Integer>(&pool.get(p->exp));
      // Only gamma to a negative integer power counts. Γ(−2)^−1 passes here and its argument −2 ≤
      // 0 reports a pole; Γ(3)^−1 also passes but its argument is positive, so the search moves
      // on.
      if (g == nullptr || g->name != "gamma" || x == nullptr || x->value >= 0) continue;
      const auto* arg = std::get_if<node::Integer>(&pool.get(g->args[0]));
      if (arg != nullptr && arg->value <= 0) return true;
    }
    return false;
  }
};

TEST_F(Products, TermsAsFractions) {
  struct Case {
    ExprId term;
    RatUniFrac want;
  };
  // Coefficients run from the constant term up, so {2, 1} is k + 2. The last case shows that a
  // zeroth power is one even for sin(k), which is refused by itself in the next test.
  const std::vector<Case> cases = {
      {k, {rpoly({0, 1}), rpoly({1})}},
      {pool.mul({plus(k, 1), inv(plus(k, 2))}), {rpoly({1, 1}), rpoly({2, 1})}},
      {pool.mul({i(3), inv(k)}), {rpoly({3}), rpoly({0, 1})}},
      {pool.add({k, pool.rational(1, 2)}), {rpoly({BigRat(1, 2), 1}), rpoly({1})}},
      {pool.add({pool.mul({pool.rational(1, 2), k}), pool.rational(1, 2)}),
       {rpoly({BigRat(1, 2), BigRat(1, 2)}), rpoly({1})}},
      {pool.pow(pool.func("sin", {k}), i(0)), ratunifrac_one()},
  };
  for (const Case& c : cases) {
    Result<RatUniFrac, ProductError> r = term_to_rational_in_k(pool, c.term, k);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value(), c.want);
  }
  // The multiplier is the common denominator: 2·(1/2 + k) = 1 + 2k, which has integer
  // coefficients.
  Result<ClearedPoly, ProductError> cleared = product_clear_denominators(rpoly({BigRat(1, 2), 1}), k);
  EXPECT_EQ(cleared->multiplier, 2);
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(cleared->poly.poly), (std::vector<BigInt>{1, 2}));
}

TEST_F(Products, TermRefusals) {
  struct Case {
    ExprId term;
    std::string message;
  };
  // The same stray symbol gives different texts in a product and in a sum. The large exponents
  // probe both ends of the 32-bit range: −2^31 fits, but its negation does not, and it has a
  // message of its own. The last case has an acceptable exponent and fails on the degree of the
  // resulting polynomial.
  const std::vector<Case> cases = {
      {pool.mul({a, k}), "free symbol `a` — term must be unary rational in k"},
      {pool.add({k, a}), "polynomial expected in k: unexpected free symbol 'a' in polynomial expression"},
      {pool.func("sin", {k}), "expression is not a rational function of k with integer poly factors"},
      {pool.func("gamma", {k}), "expression is not a rational function of k with integer poly factors"},
      {pool.pow(k, pool.rational(1, 2)), "non-constant exponent"},
      {pool.pow(k, pool.symbol("m", Domain::Real)), "non-constant exponent"},
      {pool.pow(k, i(2147483647)), "exponent out of range"},
      {pool.pow(k, pool.integer_i64(std::int64_t{1} << 40)), "exponent out of range"},
      {pool.pow(k, pool.integer_i64(-(std::int64_t{1} << 31))), "exp"},
      {plus(pool.pow(k, i(1000000)), 1), "degree 1000000 in k is past the ceiling of 65536"},
  };
  for (const Case& c : cases) {
    Result<RatUniFrac, ProductError> r = term_to_rational_in_k(pool, c.term, k);
    ASSERT_FALSE(r.ok()) << c.message;
    // The cases hold just the tail of the message; the prefix is common to this whole group of
    // refusals, as is the code.
    EXPECT_EQ(r.error().display(), "product: unsupported term shape: " + c.message);
    EXPECT_EQ(r.error().code(), "E-PROD-001");
  }
}

TEST_F(Products, ClosedFormOfOneFactorisation) {
  // −6·(k+1)² over 1 … 3: (−6)^3·(2·3·4)^2.
  UniPolyFactorization f;
  // The factorisation is filled in by hand, so the closed form is tested without running the
  // factoring step.
  f.unit = -6;
  f.factors.emplace_back(UniPoly{fmpz_poly_from_i64s(std::vector<std::int64_t>{1, 1}), k}, 2);
  Result<ExprId, ProductError> v = product_factor_definite(pool, f, i(1), i(3), i(3));
  ASSERT_TRUE(v.ok());
  // The value has no k left, so substituting 0 merely turns a constant into a rational: −216 · 576
  // = −124416.
  EXPECT_EQ(at(v.value(), k, 0), BigRat(-216 * 576));
  UniPolyFactorization quad;
  quad.unit = 1;
  // k² + 1 has no rational root, hence it cannot be split into the linear factors that the gamma
  // form is built from.
  quad.factors.emplace_back(UniPoly{fmpz_poly_from_i64s(std::vector<std::int64_t>{1, 0, 1}), k}, 1);
  Result<ExprId, ProductError> q = product_factor_indefinite(pool, quad, k);
  EXPECT_EQ(q.error().display(), "product: term has a non-linear irreducible factor over ℤ");
  EXPECT_EQ(q.error().code(), "E-PROD-003");
}

TEST_F(Products, DefiniteProductsByValue) {
  // Terms with integer roots outside 1 … n: exact values at n = 1 … 6.
  const std::vector<ExprId> terms = {
      k,
      i(2),
      pool.rational(1, 2),
      pool.mul({plus(k, 1), inv(plus(k, 3))}),
      pool.mul({times(3, k), pool.pow(plus(k, 2), i(2))}),
      pool.add({pool.mul({pool.rational(1, 2), k}), pool.rational(1, 2)}),
  };
  for (ExprId t : terms) {
    Result<DerivationLog, ProductError> r = product_definite(t, k, i(1), n, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_STREQ(rule(r), "product_definite");
    EXPECT_EQ(r->steps[0].before, t);
    // The reference grows by one factor per n instead of being recomputed. For (k + 1)/(k + 3) it
    // is 1/2 at n = 1, then 1/2 · 3/5 = 3/10 at n = 2.
    BigRat direct = 1;
    for (int v = 1; v <= 6; ++v) {
      direct *= *at(t, k, v);
      EXPECT_EQ(at(r->value, n, v), direct) << "n = " << v;
    }
  }
  // k² − 1 from 2 to n, and 2k + 1 from 1 to n (half-integer gammas) in f64.
  Result<DerivationLog, ProductError> sq = product_definite(plus(pool.pow(k, i(2)), -1), k, i(2), n, pool);
  ASSERT_TRUE(sq.ok());
  BigRat direct = 1;
  // The range starts at 2 because k² − 1 vanishes at 1, which would make the whole product zero.
  // The first values are 3 and 3 · 8 = 24.
  for (int v = 2; v <= 7; ++v) {
    direct *= BigRat(v * v - 1);
    EXPECT_EQ(at(sq->value, n, v), direct);
  }
  Result<DerivationLog, ProductError> odd = product_definite(plus(times(2, k), 1), k, i(1), n, pool);
  ASSERT_TRUE(odd.ok());
  double d = 1;
  for (int v = 1; v <= 8; ++v) {
    d *= 2 * v + 1;
    // Dividing by the reference makes the tolerance relative; the product 3 · 5 · … · 17 has
    // already reached 34459425 at n = 8.
    EXPECT_NEAR(at_f64(odd->value, n, v) / d, 1.0, 1e-12);
  }
  // No unit power survives the tidying.
  EXPECT_EQ(product_definite(k, k, i(1), n, pool)->value,
            product_drop_unit_factors(product_definite(k, k, i(1), n, pool)->value, pool));
}

TEST_F(Products, EmptyZeroAndUndefinedRanges) {
  Result<DerivationLog, ProductError> empty = product_definite(k, k, i(3), i(2), pool);
  EXPECT_STREQ(rule(empty), "product_definite_empty");
  EXPECT_EQ(empty->value, i(1));
  // With numeric bounds, a lower bound more than one past the upper still counts as empty, unlike
  // the symbolic range of fixed negative length below.
  EXPECT_STREQ(rule(product_definite(k, k, i(5), i(3), pool)), "product_definite_empty");
  // Here n might be below 3, but that is not known, so the general closed form is returned rather
  // than the empty rule.
  EXPECT_STREQ(rule(product_definite(k, k, i(3), n, pool)), "product_definite");
  // The term is checked before the range: sin(k) is refused even though no factor would be taken.
  EXPECT_EQ(product_definite(pool.func("sin", {k}), k, i(3), i(2), pool).error().code(), "E-PROD-001");
  Result<DerivationLog, ProductError> zero = product_definite(i(0), k, i(1), n, pool);
  EXPECT_STREQ(rule(zero), "product_definite_zero");
  EXPECT_EQ(zero->value, i(0));
  // Emptiness outranks the zero term, since a product of no factors is 1 whatever the term is.
  EXPECT_STREQ(rule(product_definite(i(0), k, i(3), i(2), pool)), "product_definite_empty");
  // The zero term: 0 only where the range holds a factor (n = 0 is the
  // empty product 1); a fixed count of 0 is empty, a negative one has no value.
  ASSERT_EQ(zero->steps[0].side_conditions.size(), 1U);
  EXPECT_EQ(zero->steps[0].side_conditions[0].kind, SideCondition::Kind::Positive);
  EXPECT_EQ(zero->steps[0].side_conditions[0].expr, n);
  // The range n … n + 2 has three factors for any n, so the zero result needs no condition.
  EXPECT_TRUE(product_definite(i(0), k, n, plus(n, 2), pool)->steps[0].side_conditions.empty());
  Result<DerivationLog, ProductError> none = product_definite(i(0), k, plus(n, 1), n, pool);
  EXPECT_STREQ(rule(none), "product_definite");
  EXPECT_EQ(none->value, i(1));
  // The count is n − (n + 3) + 1 = −2, a fixed negative number, which is an error and not an empty
  // product.
  EXPECT_EQ(product_definite(i(0), k, plus(n, 3), n, pool).error().code(), "E-PROD-004");
  // A numerator root in the range makes the product 0; a denominator root
  // makes a factor undefined.
  Result<DerivationLog, ProductError> through_zero = product_definite(k, k, i(0), i(3), pool);
  EXPECT_STREQ(rule(through_zero), "product_definite_zero");
  EXPECT_EQ(through_zero->value, i(0));
  // 2k − 6 is zero at k = 3, inside −5 … 5. The leading coefficient must be taken into account to
  // find that root.
  EXPECT_STREQ(rule(product_definite(plus(times(2, k), -6), k, i(-5), i(5), pool)), "product_definite_zero");
  Result<DerivationLog, ProductError> pole = product_definite(inv(plus(k, -2)), k, i(1), i(3), pool);
  ASSERT_FALSE(pole.ok());
  EXPECT_EQ(pole.error().code(), "E-PROD-004");
  EXPECT_EQ(pole.error().display(),
            "product: bound substitution: the term is undefined at k = 2, which lies inside the product range");
  // k/(k − 1) has a zero at 0 and a pole at 1, both in range. The undefined factor wins over the
  // zero one.
  EXPECT_EQ(product_definite(pool.mul({k, inv(plus(k, -1))}), k, i(0), i(3), pool).error().code(), "E-PROD-004");
  // Outside the roots the closed form stands: ∏_{k=3}^{5} 1/(k − 2) = 1/6.
  EXPECT_EQ(at(product_definite(inv(plus(k, -2)), k, i(3), i(5), pool)->value, k, 0), BigRat(1, 6));
  // The refusal depends on the symbolic bound; a non-linear factor over a numeric range is
  // accepted, as FactorsAtOrBelowTheirRoots checks.
  EXPECT_EQ(product_definite(plus(pool.pow(k, i(2)), 1), k, i(1), n, pool).error().code(), "E-PROD-003");
  // FLINT's factorisation is not started on a squarefree part past degree 1024.
  EXPECT_EQ(product_definite(plus(pool.pow(k, i(2000)), 1), k, i(1), n, pool).error().display(),
            "product: unsupported term shape: the term has 2000 distinct roots in k (degree 2000), more than the "
            "1024 that are factored");
  // This term also has degree 2000, but its squarefree part is just k + 1, so the limit on
  // distinct roots is not touched.
  EXPECT_STREQ(rule(product_definite(pool.pow(plus(k, 1), i(2000)), k, i(1), n, pool)), "product_definite");
  EXPECT_EQ(product_definite(k, k, i(1), pool.pos_infinity(), pool).error().code(), "E-PROD-001");
}

// Exact ∏_{k=lo}^{hi} of a product of (k + c)^e; none when a factor is
// undefined.
std::optional<BigRat> direct_product(const std::vector<std::pair<int, int>>& factors, long lo, long hi) {
  // Starting from 1 gives the empty product when lo > hi, which the symbolic cases rely on at d =
  // 0.
  BigRat p = 1;
  for (long v = lo; v <= hi; ++v) {
    for (const auto& [c, e] : factors) {
      const BigRat x(BigInt(v + c));
      // This is tested for each factor even when p is already 0, so a pole after a zero still
      // yields no value, the same precedence product_definite has.
      if (x == 0 && e < 0) return std::nullopt;
      for (int j = 0; j < (e < 0 ? -e : e); ++j) p = e < 0 ? BigRat(p / x) : BigRat(p * x);
    }
  }
  return p;
}

// Linear factors whose roots lie at or above the range: the closed form is
// finite where the product is, and numeric ranges are multiplied out.
TEST_F(Products, FactorsAtOrBelowTheirRoots) {
  struct Case {
    std::vector<std::pair<int, int>> factors;  // (c, e): (k + c)^e
    int lo;
    int hi;
  };
  // The last case works out as (1·2·3)² / ((−3)·(−2)·(−1))² = 36/36 = 1. Negative factors matter
  // here: a gamma quotient taken directly at these arguments would meet poles although the product
  // is finite.
  const std::vector<Case> numeric = {
      {{{5, 1}, {-5, -1}}, -2, 3},           // (k + 5)/(k − 5): 4
      {{{-5, 1}}, 1, 3},                     // −24
      {{{-5, -1}}, -4, 4},                   // all below the root
      {{{-2, 1}, {7, 2}, {-9, -1}}, -6, 1},  // a zero-free range past −7
      {{{3, 2}, {-1, -2}}, -2, 0},           // roots on both sides
  };
  const auto term_of = [&](const std::vector<std::pair<int, int>>& factors) {
    std::vector<ExprId> f;
    for (const auto& [c, e] : factors) f.push_back(pool.pow(plus(k, c), i(e)));
    return pool.mul(f);
  };
  for (const Case& c : numeric) {
    Result<DerivationLog, ProductError> r = product_definite(term_of(c.factors), k, i(c.lo), i(c.hi), pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(at(r->value, k, 0), direct_product(c.factors, c.lo, c.hi)) << "lo = " << c.lo;
  }
  // A non-linear factor over a numeric range is multiplied out as well.
  Result<DerivationLog, ProductError> quad = product_definite(inv(plus(pool.pow(k, i(2)), 1)), k, i(1), i(3), pool);
  ASSERT_TRUE(quad.ok()) << quad.error().display();
  // The factors are 1/2, 1/5 and 1/10. The ids are compared directly, so the result must already
  // be a single rational.
  EXPECT_EQ(quad->value, pool.rational(1, 100));
  // Symbolic upper (or lower) bound: the value at every n where the stated
  // conditions hold, 0 included, with no gamma at a pole (a reciprocal gamma
  // at a pole has no value either).
  struct SymCase {
    // One bound is the number `fixed` and the other is n; fixed_is_lo tells which side the number
    // is on.
    std::vector<std::pair<int, int>> factors;
    int fixed;
    bool fixed_is_lo;
  };
  const std::vector<SymCase> symbolic = {
      {{{-2, 1}}, 1, true},            // ∏_{k=1}^{n} (k − 2)
      {{{-5, -1}}, 6, true},           // ∏_{k=6}^{n} 1/(k − 5), above the pole
      {{{-5, -1}}, 4, false},          // ∏_{k=n}^{4} 1/(k − 5), below it
      {{{1, 1}, {-3, 2}}, -3, true},   // zeros at −1 and 3
      {{{-4, 1}, {2, -1}}, -1, true},  // a pole below and a zero above lo
      {{{-5, 1}, {3, 1}}, 3, false},   // ∏_{k=n}^{3} (k − 5)(k + 3)
  };
  for (const SymCase& c : symbolic) {
    const ExprId lo = c.fixed_is_lo ? i(c.fixed) : n;
    const ExprId hi = c.fixed_is_lo ? n : i(c.fixed);
    Result<DerivationLog, ProductError> r = product_definite(term_of(c.factors), k, lo, hi, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // d factors, from the fixed bound on: n = fixed + d − 1 or fixed − d + 1.
    int checked = 0;
    for (int d = 0; d <= 8; ++d) {
      // For 1/(k − 5) from 6, d = 3 gives n = 8 and the factors 1, 1/2, 1/3. With a fixed upper
      // bound of 4, d = 0 gives n = 5, again an empty range.
      const int nv = c.fixed_is_lo ? c.fixed + d - 1 : c.fixed - d + 1;
      bool holds = true;
      for (const SideCondition& sc : r->steps.at(0).side_conditions) {
        // Each side condition is read as "expression > 0". One that cannot be evaluated counts as
        // not holding, so that n is skipped.
        const std::optional<BigRat> v = at(simplify(subs_n(sc.expr, nv), pool).value, k, 0);
        holds = holds && v && *v > 0;
      }
      if (!holds) continue;
      const std::optional<BigRat> want =
          c.fixed_is_lo ? direct_product(c.factors, c.fixed, nv) : direct_product(c.factors, nv, c.fixed);
      // Simplifying after the substitution folds arguments such as n − 4 into integers; the gamma
      // check below recognises literal integers alone.
      const ExprId got = simplify(subs_n(r->value, nv), pool).value;
      ASSERT_TRUE(want) << "a stated condition holds where the product is undefined, at n = " << nv;
      EXPECT_FALSE(reciprocal_gamma_at_pole(got)) << display_plain(pool, got);
      EXPECT_EQ(at(got, k, 0), want) << display_plain(pool, got) << " at n = " << nv;
      ++checked;
    }
    // Guards against a vacuous pass: conditions that hold at none of the nine sampled n would
    // otherwise skip each comparison unnoticed.
    EXPECT_GT(checked, 0) << display_plain(pool, r->value);
  }
}

// A pole that the range holds for some value of the symbolic bound is
// refused, as a sum over it is, naming those bounds.
TEST_F(Products, PolesTheSymbolicBoundReaches) {
  const ExprId past_five = inv(plus(k, -5));
  struct Refusal {
    ExprId lo;
    ExprId hi;
    std::string where;
  };
  // The last two cases have n in both bounds. In −n … n, k = 5 needs n ≥ 5, as −n ≤ 5 then
  // follows. In n − 3 … n it needs n ≥ 5 and n − 3 ≤ 5, hence 5 to 8.
  const std::vector<Refusal> refused = {
      {i(1), n, "whenever the upper bound is at least 5"},
      {n, i(7), "whenever the lower bound is at most 5"},
      {pool.mul({i(-1), n}), n, "whenever n is at least 5"},
      {plus(n, -3), n, "whenever n is between 5 and 8"},
  };
  for (const Refusal& c : refused) {
    Result<DerivationLog, ProductError> r = product_definite(past_five, k, c.lo, c.hi, pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, r->value);
    EXPECT_EQ(r.error().code(), "E-PROD-004");
    EXPECT_EQ(r.error().display(),
              "product: bound substitution: the term is undefined at k = 5, which lies inside the "
              "product range " +
                  c.where);
  }
}

TEST_F(Products, IndefiniteProducts) {
  // An indefinite product F is characterised by F(k + 1)/F(k) = term, and a zero term would leave
  // later ratios as 0/0.
  EXPECT_EQ(product_indefinite(i(0), k, pool).error().display(),
            "product: unsupported term shape: indefinite product of zero unsupported");
  const std::vector<ExprId> terms = {i(2), k, pool.mul({plus(k, 1), inv(plus(k, 3))}),
                                     pool.mul({pool.rational(1, 3), pool.pow(k, i(3))}),
                                     pool.mul({times(-2, k), inv(plus(k, 4))})};
  for (ExprId t : terms) {
    Result<DerivationLog, ProductError> r = product_indefinite(t, k, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_STREQ(rule(r), "product_indefinite");
    for (int v = 1; v <= 5; ++v) {
      std::optional<BigRat> f0 = at(r->value, k, v);
      std::optional<BigRat> f1 = at(r->value, k, v + 1);
      ASSERT_TRUE(f0 && f1 && *f0 != 0);
      // F is determined only up to a constant factor, so the quotient of neighbouring values is
      // compared, not F itself. The assertion above keeps the division defined.
      EXPECT_EQ(*f1 / *f0, *at(t, k, v)) << "k = " << v;
    }
  }
  // This pins the constant that the quotient test cannot see: for the term 2, F(k) is 2^k with
  // F(0) = 1.
  EXPECT_EQ(at(product_indefinite(i(2), k, pool)->value, k, 5), BigRat(32));
  Result<DerivationLog, ProductError> odd = product_indefinite(plus(times(2, k), 1), k, pool);
  ASSERT_TRUE(odd.ok());
  for (double v = 1; v <= 5; ++v) {
    EXPECT_NEAR(at_f64(odd->value, k, v + 1) / at_f64(odd->value, k, v), 2 * v + 1, 1e-9);
  }
}

TEST_F(Products, BudgetStopsALargePower) {
  // One nanosecond is spent almost at once, so the computation should stop at a budget check; the
  // other limits stay unset.
  push_budget(BudgetLimits{std::chrono::nanoseconds(1), std::nullopt, std::nullopt, std::nullopt});
  Result<DerivationLog, ProductError> r = product_indefinite(pool.pow(plus(k, 1), i(3000)), k, pool);
  // The budget is popped before the assertions, because a failing ASSERT leaves the test at once
  // and would skip a later pop.
  pop_budget();
  ASSERT_FALSE(r.ok());
  // The budget field tells running out of time apart from a refusal of the term.
  ASSERT_TRUE(r.error().budget.has_value());
}

}  // namespace
}  // namespace veltrane
