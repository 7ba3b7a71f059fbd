/*
 * Tests the projection and lifting steps of a cylindrical decomposition in the variables x and y,
 * along with univariate helpers for root bounds, midpoints, evaluation and squarefree parts.
 * Expressions live in the fixture's pool and are compared by id, so an expected polynomial has to
 * be built in that same pool and in the same normal form. The delineation test joins the two
 * steps: it projects x away, lifts the result along y to find the walls, then lifts sampled fibres
 * along x and counts their roots. The remaining tests pin exact values and error codes.
 */
#include "real/cad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "poly/cancel.hpp"
#include "poly/resultant.hpp"

namespace veltrane {
namespace {

class Cad : public ::testing::Test {
 protected:
  // Declared ahead of x and y, whose initialisers call it; members are initialised in declaration
  // order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId sq(ExprId e) { return pool.pow(e, i(2)); }
  ExprId normal_in_y(ExprId e) {
    auto r = poly_normal(e, {y}, pool);
    EXPECT_TRUE(r.ok());
    return r.value();
  }
  // Coefficients run from the constant term up: {-2, 0, 1} is x² − 2.
  UniPoly uni(std::vector<std::int64_t> c) { return UniPoly{fmpz_poly_from_i64s(c), x}; }
  // ADD_FAILURE records the error without returning, since the ASSERT macros cannot be used in a
  // function that returns a value; the caller then goes on with an empty list.
  std::vector<ExprId> project(std::vector<ExprId> polys) {
    auto r = cad_project(polys, x, pool);
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    return r.ok() ? r.value() : std::vector<ExprId>{};
  }
  std::vector<RootInterval> lift(std::vector<ExprId> polys, ExprId var) {
    auto r = cad_lift(polys, var, pool);
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    return r.ok() ? r.value() : std::vector<RootInterval>{};
  }
  ExprId rat(const BigRat& q) { return pool.rational(q.get_num(), q.get_den()); }
};

TEST_F(Cad, ProjectionValues) {
  EXPECT_TRUE(project({}).empty());
  // Res(x² + y² − 1, 2x) = 4y² − 4.
  const ExprId circle = pool.add({sq(x), sq(y), i(-1)});
  // The divisor 2x has its root at 0, so the resultant is 2²·(0 + y² − 1) = 4y² − 4.
  EXPECT_EQ(project({circle}), std::vector<ExprId>{normal_in_y(pool.add({pool.mul({i(4), sq(y)}), i(-4)}))});

  // y² − 2 has no discriminant along x but meets x − 1: Res(x − 1, y² − 2) and
  // the constant Res(x − 1, 1).
  const std::vector<ExprId> p = project({pool.add({sq(y), i(-2)}), pool.add({x, i(-1)})});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_NE(std::find(p.begin(), p.end(), normal_in_y(pool.add({sq(y), i(-2)}))), p.end());

  // A repeated input gives each resultant once; a zero input is skipped.
  const std::vector<ExprId> twice = project({circle, circle, i(0)});
  // Comparing neighbours finds every duplicate only in a sorted list, so the order is checked
  // first.
  EXPECT_TRUE(std::is_sorted(twice.begin(), twice.end()));
  EXPECT_EQ(std::adjacent_find(twice.begin(), twice.end()), twice.end());
  EXPECT_NE(std::find(twice.begin(), twice.end(), project({circle}).front()), twice.end());
}

// Between consecutive real roots of the projection (and beyond them) the
// fibre has a constant number of distinct real roots: sample each cell at
// several rational points.
TEST_F(Cad, ProjectionDelineatesTheFibres) {
  using Family = std::function<std::vector<ExprId>(ExprId)>;
  // Each family is called twice over: with the symbol y for the projection, and with a rational
  // number in place of y for a fibre.
  const Family families[] = {
      [&](ExprId v) {
        // Circle and line x = v: at v = 0 the fibre has the roots −1, 0 and 1, at v = 2 only the
        // line's root 2.
        return std::vector<ExprId>{pool.add({sq(x), sq(v), i(-1)}), pool.add({x, pool.mul({i(-1), v})})};
      },
      [&](ExprId v) {
        // At v = 1 this is x³ − 3x with three real roots, at v = 0 it is x³ − 1 with one.
        return std::vector<ExprId>{pool.add({pool.pow(x, i(3)), pool.mul({i(-3), x, v}), pool.pow(v, i(3)), i(-1)})};
      },
      [&](ExprId v) {
        // The quartic is (x² − v)² − 1, so x² = v ± 1: v = 2 gives four roots and 1/2 from the
        // second polynomial, v = −2 only −1/2.
        return std::vector<ExprId>{pool.add({pool.pow(x, i(4)), pool.mul({i(-2), sq(x), v}), sq(v), i(-1)}),
                                   pool.add({pool.mul({v, x}), i(-1)})};
      },
  };
  // Taken by reference because the message at the end gets the family's index from the address of
  // f.
  for (const Family& f : families) {
    const std::vector<ExprId> proj = project(f(y));
    // Constants are dropped: they can appear in a projection, as Res(x − 1, 1) does above, but
    // give no wall.
    std::vector<ExprId> nonconstant;
    for (ExprId r : proj) {
      auto u = int_poly_from_expr(r, y, pool);
      ASSERT_TRUE(u.ok());
      if (u.value().degree() >= 1) nonconstant.push_back(r);
    }
    std::vector<UniPoly> wall_polys;
    for (ExprId r : nonconstant) wall_polys.push_back(std::move(int_poly_from_expr(r, y, pool)).value());
    // Refinement takes a single polynomial, so the projection is merged into one that vanishes at
    // every wall.
    const UniPoly wall = squarefree_lcm(wall_polys, y).value();
    const std::vector<RootInterval> walls = lift(nonconstant, y);
    ASSERT_FALSE(walls.empty());
    // Each wall narrowed to a 53-bit ball; cell k lies between the balls of
    // walls k−1 and k, and beyond the outer ones.
    std::vector<std::pair<BigRat, BigRat>> balls;
    for (const RootInterval& w : walls) {
      auto refined = refine_isolated_root(wall.poly, w, 53);
      ASSERT_TRUE(refined.ok());
      const RootBall b = refined.value();
      balls.emplace_back(BigRat(b.mid) - BigRat(b.rad), BigRat(b.mid) + BigRat(b.rad));
    }
    std::vector<std::pair<BigRat, BigRat>> cells;
    cells.emplace_back(balls.front().first - 10, balls.front().first);
    for (std::size_t k = 0; k + 1 < balls.size(); ++k) cells.emplace_back(balls[k].second, balls[k + 1].first);
    cells.emplace_back(balls.back().second, balls.back().second + 10);
    std::set<std::size_t> counts;
    for (const auto& [a, b] : cells) {
      // Fails if two balls overlap or the walls come out of order, as the cell between them would
      // be empty.
      ASSERT_LT(a, b);
      // Starts afresh for each cell: the first sample sets the number the other three must match,
      // while counts collects the numbers of all cells.
      std::optional<std::size_t> count;
      for (int t = 1; t <= 4; ++t) {
        // With t from 1 to 4 the sample stays strictly inside: the cell (0, 1) is sampled at 1/5,
        // 2/5, 3/5 and 4/5.
        const BigRat s = a + (b - a) * BigRat(t, 5);
        std::vector<UniPoly> fibre;
        for (ExprId e : f(rat(s))) {
          auto u = int_poly_from_expr(e, x, pool);
          ASSERT_TRUE(u.ok());
          fibre.push_back(std::move(u).value());
        }
        auto roots = cad_lift_unipolys(fibre, x);
        ASSERT_TRUE(roots.ok());
        if (!count) count = roots.value().size();
        counts.insert(roots.value().size());
        EXPECT_EQ(roots.value().size(), *count) << "sample " << s.get_str();
      }
    }
    EXPECT_GT(counts.size(), 1u) << "family " << (&f - families);  // the walls do separate different fibres
  }
}

TEST_F(Cad, ProjectionErrors) {
  // An unknown function cannot be differentiated.
  auto d = cad_project(std::vector<ExprId>{pool.add({pool.func("f", {x}), y})}, x, pool);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind, CadError::Kind::Diff);
  EXPECT_EQ(d.error().code(), "E-DIFF-001");
  // A rational coefficient stops the resultant.
  auto r = cad_project(std::vector<ExprId>{pool.add({sq(x), pool.mul({pool.rational_i32(1, 2), y})})}, x, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CadError::Kind::Resultant);
  EXPECT_EQ(r.error().code(), "E-RES-001");
  // Only a symbol can be eliminated, even when no pair is resulted.
  auto v = cad_project(std::vector<ExprId>{pool.add({sq(x), i(-1)})}, pool.add({x, i(1)}), pool);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().code(), "E-RES-002");
}

TEST_F(Cad, Lifting) {
  const ExprId two = pool.add({sq(x), i(-2)});
  const std::vector<RootInterval> roots = lift({two, two}, x);
  ASSERT_EQ(roots.size(), 2u);
  for (const RootInterval& r : roots) {
    // x² − 2 changes sign over an isolating interval, as −1 and 2 do at the ends of [1, 2]. Zero
    // is allowed too, for an interval with an end on a root.
    const BigRat lo = int_poly_eval_at(uni({-2, 0, 1}), r.lo);
    const BigRat hi = int_poly_eval_at(uni({-2, 0, 1}), r.hi);
    EXPECT_LE(lo * hi, 0);
  }
  EXPECT_LT(roots[0].hi, 0);
  EXPECT_GT(roots[1].lo, 0);

  EXPECT_TRUE(lift({}, x).empty());
  EXPECT_TRUE(lift({i(0), i(0)}, x).empty());
  // x²−1, x−1 and x³ share the root 1: three distinct roots −1, 0, 1.
  const std::vector<RootInterval> three = lift({pool.add({sq(x), i(-1)}), pool.add({x, i(-1)}), pool.pow(x, i(3))}, x);
  ASSERT_EQ(three.size(), 3u);
  // The root 0 is found exactly, as an interval of zero width, and the triple root of x³ counts
  // once.
  EXPECT_EQ(three[1], (RootInterval{0, 0}));

  auto bad = cad_lift(std::vector<ExprId>{pool.mul({pool.rational_i32(1, 2), x})}, x, pool);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, CadError::Kind::Conversion);
  EXPECT_EQ(bad.error().code(), "E-POLY-002");
  auto other = cad_lift(std::vector<ExprId>{pool.add({x, y})}, x, pool);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().code(), "E-POLY-001");
}

TEST_F(Cad, UnivariateHelpers) {
  EXPECT_EQ(root_bound(uni({-1, 2})), BigRat(5, 2));
  EXPECT_EQ(root_bound(uni({7})), BigRat(1));
  EXPECT_EQ(root_bound(uni({})), BigRat(1));
  // Every root of x³ − 7x + 6 = (x − 1)(x − 2)(x + 3) lies strictly inside.
  const UniPoly cubic = uni({6, -7, 0, 1});
  const BigRat b = root_bound(cubic);
  EXPECT_GT(b, 3);
  EXPECT_NE(int_poly_eval_at(cubic, b), 0);
  EXPECT_EQ(int_poly_eval_at(cubic, BigRat(1)), 0);
  // 1/8 − 7/2 + 6 = 21/8.
  EXPECT_EQ(int_poly_eval_at(cubic, BigRat(1, 2)), BigRat(21, 8));
  EXPECT_EQ(int_poly_eval_at(uni({}), BigRat(3)), 0);
  EXPECT_EQ(rational_midpoint(BigRat(1, 3), BigRat(1, 2)), BigRat(5, 12));

  // x³ − x² = x²(x − 1): the squarefree part is x² − x up to content.
  const UniPoly s = squarefree_part(uni({0, 0, -1, 1})).value();
  EXPECT_EQ(s.degree(), 2);
  EXPECT_EQ(int_poly_eval_at(s, BigRat(0)), 0);
  EXPECT_EQ(int_poly_eval_at(s, BigRat(1)), 0);
  EXPECT_EQ(squarefree_part(uni({5})).value().degree(), 0);
  EXPECT_TRUE(squarefree_part(uni({})).value().is_zero());

  std::vector<UniPoly> set;
  // These are x² − 1, zero, (x − 1)² and x: zero is passed over and the shared factor x − 1 counts
  // once.
  for (std::vector<std::int64_t> c : {std::vector<std::int64_t>{-1, 0, 1}, {}, {1, -2, 1}, {0, 1}})
    set.push_back(uni(c));
  const UniPoly l = squarefree_lcm(set, x).value();
  EXPECT_EQ(l.degree(), 3);  // x(x − 1)(x + 1)
  std::vector<UniPoly> zero;
  zero.push_back(uni({}));
  // With nothing but zero to merge the result is a constant, and it carries the variable passed
  // in, y, though the input was in x.
  const UniPoly none = squarefree_lcm(zero, y).value();
  EXPECT_EQ(none.degree(), 0);
  EXPECT_EQ(none.var, y);
}

}  // namespace
}  // namespace veltrane
