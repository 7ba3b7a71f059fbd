#include "integrate/algebraic/coates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

QPoly ctp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

DivisorPoint ct_point(long x, long y, long m) { return DivisorPoint{BigRat(x), BigRat(y), BigInt(m)}; }

double ct_horner(const QPoly& p, double x) {
  double acc = 0;
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * x + p[i].get_d();
  return acc;
}

// The value of e at (x, sign·√P(x)): the square root node is replaced by a
// symbol bound to the chosen branch, so both sheets of the curve are seen.
struct CoatesSheets {
  ExprPool& pool;
  ExprId x;
  QPoly p;
  std::optional<double> at(ExprId e, double xv, int sign) {
    const ExprId root = pool.func("sqrt", {qpoly_to_expr(p, x, pool)});
    const ExprId w = pool.symbol("coates_test_w", Domain::Real);
    SubsMapping m;
    m[root] = w;
    F64Bindings env;
    env[x] = xv;
    env[w] = sign * std::sqrt(ct_horner(p, xv));
    return eval_f64(subs(e, m, pool), env, pool);
  }
};

// f / g takes one value at every sample on both sheets: the two divisors
// agree (a function without zeros and poles is constant).
void expect_same_divisor(CoatesSheets& sheets, ExprId f, ExprId g, const std::vector<double>& xs, const char* what) {
  std::optional<double> ratio;
  for (double xv : xs) {
    for (int sign : {1, -1}) {
      const std::optional<double> fv = sheets.at(f, xv, sign);
      const std::optional<double> gv = sheets.at(g, xv, sign);
      ASSERT_TRUE(fv && gv) << what << " at " << xv;
      const double r = *fv / *gv;
      if (!ratio) ratio = r;
      EXPECT_NEAR(r, *ratio, 1e-9 * std::abs(*ratio)) << what << " at " << xv << ", sheet " << sign;
    }
  }
}

struct CoatesFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId sqrt_of(const QPoly& p) { return pool.func("sqrt", {qpoly_to_expr(p, x, pool)}); }
  ExprId minus(ExprId a, long c) { return pool.add({a, pool.integer(static_cast<std::int32_t>(-c))}); }
  ExprId inverse(ExprId a) { return pool.pow(a, pool.integer(-1)); }
};

// Principal divisors on y² = x⁵ + 1 against functions known to carry them:
// div(y − 1) = 5·((0, 1) − ∞), div(y + 1) = 5·((0, −1) − ∞),
// div(x + 1) = 2·((−1, 0) − ∞), div(x) = (0, 1) + (0, −1) − 2∞.
TEST_F(CoatesFixture, PrincipalDivisorsOnTheQuintic) {
  const QPoly quintic = ctp({1, 0, 0, 0, 0, 1});
  const ExprId y = sqrt_of(quintic);
  const ExprId x_plus_1 = pool.add({x, pool.integer(1)});
  struct Case {
    const char* what;
    std::vector<DivisorPoint> points;
    ExprId expected;
  };
  const std::vector<Case> cases = {
      {"five times (0, 1)", {ct_point(0, 1, 5)}, minus(y, 1)},
      {"opposite multiplicities",
       {ct_point(0, 1, 5), ct_point(0, -1, -5)},
       pool.mul({minus(y, 1), inverse(minus(y, -1))})},
      {"a pole only", {ct_point(0, -1, -5)}, inverse(minus(y, -1))},
      {"a Weierstrass point twice", {ct_point(-1, 0, 2)}, x_plus_1},
      {"order ten",
       {ct_point(0, 1, 10), ct_point(-1, 0, 10)},
       pool.mul({pool.pow(minus(y, 1), pool.integer(2)), pool.pow(x_plus_1, pool.integer(5))})},
      {"mixed signs",
       {ct_point(0, 1, 7), ct_point(-1, 0, -4), ct_point(0, -1, 2)},
       pool.mul({minus(y, 1), pool.pow(x, pool.integer(2)), pool.pow(x_plus_1, pool.integer(-2))})},
      {"zero multiplicity off the curve is skipped", {ct_point(1, 1, 0), ct_point(-1, 0, 2)}, x_plus_1},
  };
  CoatesSheets sheets{pool, x, quintic};
  for (const Case& c : cases) {
    const std::optional<ExprId> f = coates(quintic, c.points, x, pool);
    ASSERT_TRUE(f.has_value()) << c.what;
    expect_same_divisor(sheets, *f, c.expected, {-0.7, -0.3, 0.4, 1.3, 2.1}, c.what);
  }
}

TEST_F(CoatesFixture, ExactShapes) {
  const QPoly quintic = ctp({1, 0, 0, 0, 0, 1});
  // A point and its opposite: the factor x − x₀ alone.
  EXPECT_EQ(coates(quintic, {ct_point(0, 1, 1), ct_point(0, -1, 1)}, x, pool), std::optional<ExprId>(x));
  // A point added and taken away again leaves no factor at all.
  EXPECT_EQ(coates(quintic, {ct_point(0, 1, 2), ct_point(0, 1, -2)}, x, pool), std::optional<ExprId>(pool.integer(1)));
  // Leading coefficient 2: the point (1, ±2) of y² = 2x⁵ + 2 sits at X = 2,
  // Y = ±8 on the monic model, and the factor X − 2 is 2x − 2 again.
  EXPECT_EQ(coates(ctp({2, 0, 0, 0, 0, 2}), {ct_point(1, 2, 1), ct_point(1, -2, 1)}, x, pool),
            std::optional<ExprId>(qpoly_to_expr(ctp({-2, 2}), x, pool)));
}

// On y² = 2x⁵ + 1 the construction runs on Y² = X⁵ + 16 with Y = 4y; the
// factors it returns must come back as functions of x and √(2x⁵ + 1).
TEST_F(CoatesFixture, LeadingCoefficientScaling) {
  const QPoly p = ctp({1, 0, 0, 0, 0, 2});
  const ExprId y = sqrt_of(p);
  CoatesSheets sheets{pool, x, p};
  const std::optional<ExprId> f = coates(p, {ct_point(0, 1, 5), ct_point(0, -1, -5)}, x, pool);
  ASSERT_TRUE(f.has_value());
  expect_same_divisor(sheets, *f, pool.mul({minus(y, 1), inverse(minus(y, -1))}), {-0.6, 0.3, 1.1}, "lead 2");
}

// (2, 3) has order 6 on y² = x³ + 1. Without a closed form to compare with,
// the divisor 6·((2, 3) − ∞) is checked through the norm f(x, y)·f(x, −y),
// which must be c·(x − 2)⁶, and through the sheet f vanishes on.
TEST_F(CoatesFixture, GenusOneTorsionPoint) {
  const QPoly cubic = ctp({1, 0, 0, 1});
  CoatesSheets sheets{pool, x, cubic};
  const std::optional<ExprId> f = coates(cubic, {ct_point(2, 3, 6)}, x, pool);
  ASSERT_TRUE(f.has_value());
  std::optional<double> c;
  for (double xv : {-0.5, 0.7, 1.5, 3.2, 4.0}) {
    const double norm = *sheets.at(*f, xv, 1) * *sheets.at(*f, xv, -1) / std::pow(xv - 2, 6);
    if (!c) c = norm;
    EXPECT_NEAR(norm, *c, 1e-9 * std::abs(*c)) << xv;
  }
  const double near = std::abs(*sheets.at(*f, 2.001, 1));
  const double far = std::abs(*sheets.at(*f, 2.001, -1));
  EXPECT_LT(near, 1e-12 * far);
}

TEST_F(CoatesFixture, NothingFound) {
  const QPoly quintic = ctp({1, 0, 0, 0, 0, 1});
  struct Case {
    const char* what;
    QPoly p;
    std::vector<DivisorPoint> points;
  };
  const std::vector<Case> cases = {
      {"a single point", quintic, {ct_point(0, 1, 1)}},
      {"not a multiple of the order", quintic, {ct_point(0, 1, 4)}},
      {"off the curve", quintic, {ct_point(1, 1, 1), ct_point(1, -1, 1)}},
      {"degree four", ctp({1, 0, 0, 0, 1}), {ct_point(0, 1, 1), ct_point(0, -1, 1)}},
      {"degree six", ctp({1, 0, 0, 0, 0, 0, 1}), {ct_point(0, 1, 1), ct_point(0, -1, 1)}},
      {"degree two", ctp({1, 0, 1}), {ct_point(0, 1, 1), ct_point(0, -1, 1)}},
  };
  for (const Case& c : cases) EXPECT_FALSE(coates(c.p, c.points, x, pool).has_value()) << c.what;
}

// The work is one step per unit of multiplicity: 4096 units are done, one
// pair more is refused although the divisor stays principal.
TEST_F(CoatesFixture, MultiplicityCap) {
  const QPoly quintic = ctp({1, 0, 0, 0, 0, 1});
  std::vector<DivisorPoint> points;
  for (int i = 0; i < 2048; ++i) {
    points.push_back(ct_point(-1, 0, 1));
    points.push_back(ct_point(-1, 0, -1));
  }
  EXPECT_EQ(coates(quintic, points, x, pool), std::optional<ExprId>(pool.integer(1)));
  points.push_back(ct_point(-1, 0, 2));
  EXPECT_FALSE(coates(quintic, points, x, pool).has_value());
}

TEST_F(CoatesFixture, CancellationStops) {
  request_cancel();
  const std::optional<ExprId> f = coates(ctp({1, 0, 0, 0, 0, 1}), {ct_point(0, 1, 5)}, x, pool);
  clear_cancel();
  EXPECT_FALSE(f.has_value());
}

// The single Mumford steps: a doubled point keeps v² ≡ F modulo u, and the
// reduction of three points records one factor and one denominator.
TEST(CoatesSteps, ComposeAndReduce) {
  const QPoly f = ctp({1, 0, 0, 0, 0, 1});
  CoatesState s;
  s.radicand = &f;
  s.genus = 2;
  ASSERT_TRUE(mumford_add_point(s, BigRat(0), BigRat(1)));
  ASSERT_TRUE(mumford_add_point(s, BigRat(0), BigRat(1)));
  EXPECT_EQ(s.u, ctp({0, 0, 1}));
  EXPECT_EQ(s.v, ctp({1}));
  EXPECT_TRUE(qpoly_divrem(qpoly_sub(qpoly_mul(s.v, s.v), f), s.u).second.empty());
  ASSERT_TRUE(mumford_add_point(s, BigRat(0), BigRat(1)));
  // 3·(0, 1) reduces to 2·(0, −1) through the function (y − 1)/x².
  EXPECT_EQ(s.u, ctp({0, 0, 1}));
  EXPECT_EQ(s.v, ctp({-1}));
  EXPECT_EQ(s.factors, std::vector<QPoly>{ctp({1})});
  EXPECT_EQ(s.den_poly, ctp({0, 0, 1}));
  EXPECT_EQ(qpoly_scale_variable(ctp({1, 1, 1}), BigRat(3)), ctp({1, 3, 9}));
  EXPECT_EQ(linear_factor(BigRat(5)), ctp({-5, 1}));
}

}  // namespace
}  // namespace veltrane
