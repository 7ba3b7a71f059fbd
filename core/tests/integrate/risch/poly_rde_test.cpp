/*
 * Checks the solvers of y′ + k·f·y = g for polynomials y, over ℚ and over a number field K.
 * Hand-made cases run through both solvers, then random y are turned into g and recovered. The
 * solver over K can also report that its arithmetic failed, which differs from having no solution.
 * The last test covers the splitting of an expression into a factor free of x and the rest.
 */
#include "integrate/risch/poly_rde.hpp"

#include <gtest/gtest.h>

#include <random>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;

// Coefficients run from the constant term upwards. An empty y is the solution 0, while nullopt
// means that no polynomial solves the equation.
struct PolyRdeCase {
  const char* what;
  std::int64_t k;
  QPoly f, g;
  std::optional<QPoly> y;
};

// Turns each rational coefficient into a constant of the field, so one table serves both solvers.
KPoly embed(const NumberField& field, const QPoly& p) {
  KPoly out;
  for (const BigRat& c : p) out.push_back(field.reduce(QPoly{c}));
  return kpoly_trim(std::move(out));
}

TEST(RischPolyRde, EdgeCasesOverQAndK) {
  // For k = 1, f = 1, g = x, y = x − 1 gives 1 + (x − 1) = x. With f = 2x and g = x + 1 the top
  // term forces y = 1/2, which leaves the 1 unmatched.
  const PolyRdeCase cases[] = {
      {"g = 0, k = 0", 0, qp({1, 1}), {}, QPoly{}},
      {"f = 0: the antiderivative", 0, {}, qp({0, 0, 3}), qp({0, 0, 0, 1})},
      {"k = 1, f = 1, g = x", 1, qp({1}), qp({0, 1}), qp({-1, 1})},
      {"k = 1, f = 2x, g = x", 1, qp({0, 2}), qp({0, 1}), QPoly{BigRat(1, 2)}},
      {"constant term not matched", 1, qp({0, 2}), qp({1, 1}), std::nullopt},
      {"deg g < deg f", 1, qp({0, 0, 1}), qp({0, 1}), std::nullopt},
      {"negative power", -2, qp({1}), qp({1}), QPoly{BigRat(-1, 2)}},
      {"trailing zeros", 1, QPoly{1, 0, 0}, QPoly{0, 1, 0}, qp({-1, 1})},
  };
  const NumberField k2{qp({-2, 0, 1})};
  for (const PolyRdeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(solve_poly_rde(c.k, c.f, c.g), c.y);
    const KResult<std::optional<KPoly>> rk = solve_poly_rde_k(k2, c.k, embed(k2, c.f), embed(k2, c.g));
    // The outer result tells whether the arithmetic went through, the inner optional whether a
    // solution exists; both are checked before the double dereference.
    ASSERT_TRUE(rk);
    ASSERT_EQ(rk->has_value(), c.y.has_value());
    if (c.y) {
      EXPECT_TRUE(kpoly_eq(**rk, embed(k2, *c.y)));
    }
  }
  // k = 0 is accepted in the table where f or g is zero; with both non-zero it panics.
  EXPECT_NE(risch_test::panic_message([&] {
              (void)solve_poly_rde(0, qp({1}), qp({1}));
            }).find("solve_poly_rde called with k=0: caller bug"),
            std::string::npos);
  EXPECT_NE(risch_test::panic_message([&] {
              (void)solve_poly_rde_k(k2, 0, embed(k2, qp({1})), embed(k2, qp({1})));
            }).find("solve_poly_rde_k called with k=0: caller bug"),
            std::string::npos);
}

// y first, g = y′ + k·f·y from it: the solver returns y itself (the
// solution is unique), and a perturbed g below deg f has none.
TEST(RischPolyRde, RandomRoundTrips) {
  std::mt19937_64 rng(110);
  const NumberField cubic{qp({-3, 0, 0, 1})};
  for (int round = 0; round < 50; ++round) {
    const std::int64_t k = static_cast<std::int64_t>(rng() % 7) - 3;
    if (k == 0) continue;
    QPoly f = risch_test::random_qpoly(rng, 4);
    // With f = 0 a constant could be added to y, and the solution would no longer be unique.
    if (f.empty()) f = qp({1});
    const QPoly y = risch_test::random_qpoly(rng, 6);
    const QPoly g = qpoly_add(qpoly_derivative(y), qpoly_scale(qpoly_mul(f, y), BigRat(static_cast<long>(k))));
    EXPECT_EQ(solve_poly_rde(k, f, g), y);
    // A solution for g + 1 would differ from y by some d with d′ + k·f·d = 1, but the left side
    // has degree at least deg f. A constant f is left out because d = 1/(k·f) then works.
    if (qpoly_degree(f) >= 1) {
      const QPoly g1 = qpoly_add(g, qp({1}));
      EXPECT_FALSE(solve_poly_rde(k, f, g1));
    }
    // Over ℚ(∛3) with a coefficient involving the generator.
    KPoly fk = embed(cubic, f);
    // The leading coefficient is now 1 + α, so the solver has to divide by an irrational element.
    fk.push_back(QPoly{BigRat(1), BigRat(1)});  // + (1 + α)·x^(W+1)
    KPoly yk = embed(cubic, y);
    if (!yk.empty())
      yk[0] = cubic.add(yk[0], QPoly{BigRat(0), BigRat(0), BigRat(2)});
    else
      yk = {QPoly{BigRat(0), BigRat(0), BigRat(2)}};
    const KPoly gk =
        kpoly_add(cubic, kpoly_derivative(cubic, yk), kpoly_scale(cubic, kpoly_mul(cubic, fk, yk), cubic.from_i64(k)));
    const auto rk = solve_poly_rde_k(cubic, k, fk, gk);
    ASSERT_TRUE(rk && *rk);
    EXPECT_TRUE(kpoly_eq(**rk, yk));
  }
}

TEST(RischPolyRde, ZeroDivisorLeadIsUndecided) {
  const NumberField red{qp({-1, 0, 1})};  // α² − 1: α − 1 is a zero divisor
  // Here f = α − 1, and (α − 1)(α + 1) = 0 leaves it without an inverse. The solver must return
  // the error instead of claiming that no solution exists.
  const KResult<std::optional<KPoly>> r = solve_poly_rde_k(red, 1, {QPoly{BigRat(-1), BigRat(1)}}, {qp({1})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, KAbsent::Kind::ZeroDivisor);
}

TEST(RischPolyRde, SplitConstantFactor) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId one = pool.integer(1);
  const ExprId x2 = pool.pow(x, pool.integer(2));
  const ExprId e = pool.mul({pool.integer(3), a, x2});
  // The symbol a counts as constant because it does not depend on x.
  const auto [c, v] = split_constant_factor(e, x, pool);
  EXPECT_EQ(c, pool.mul({pool.integer(3), a}));
  EXPECT_EQ(v, x2);
  const ExprId xs = pool.mul({x, pool.func("sin", {x})});
  EXPECT_EQ(split_constant_factor(xs, x, pool), std::make_pair(one, xs));
  EXPECT_EQ(split_constant_factor(pool.integer(5), x, pool), std::make_pair(pool.integer(5), one));
  EXPECT_EQ(split_constant_factor(x, x, pool), std::make_pair(one, x));
}

}  // namespace
}  // namespace veltrane
