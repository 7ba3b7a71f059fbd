/*
 * Checks the geometry and the start systems behind solving sparse pairs of polynomials in two
 * variables. The tests go from convex hulls of exponent sets, through the mixed area and the
 * decision built on it, to cells whose start points must be the roots of the start system. The
 * last one runs homotopy_solve and compares its certified real roots with known values.
 */
#include "solver/polyhedral_start.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "../poly/gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane {
namespace {

using LP = LatticePoint;

// A hull runs counterclockwise from its lexicographically smallest corner and repeats that corner
// to close. Interior and collinear points are dropped, so three points on a line give the segment
// there and back, while a repeated single point stays one entry.
TEST(Polyhedral, ConvexHulls) {
  struct Case {
    std::vector<LP> points;
    std::vector<LP> hull;
  };
  const std::vector<Case> cases{
      {{{0, 0}, {2, 2}, {1, 1}, {2, 0}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
      {{{2, 2}, {0, 0}, {1, 1}}, {{0, 0}, {2, 2}, {0, 0}}},
      {{{3, 1}, {3, 1}}, {{3, 1}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(convex_hull(c.points), c.hull);
  // A lone point still yields one edge, with zero direction, rather than an empty list.
  const std::vector<HullEdge> one = hull_edges(std::vector<LP>{{3, 1}});
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].direction, (LP{0, 0}));
}

TEST(Polyhedral, MixedAreaAndDecision) {
  struct Case {
    const char* f1;
    const char* f2;
    std::uint64_t mixed;
    bool polyhedral;
  };
  // For two segments the mixed area is the absolute determinant of their directions: (1,2) and
  // (1,1) give |1*1 - 2*1| = 1, against a degree product of 6. In the second row both numbers are
  // 2, and in the third the parallel directions give 0.
  const std::vector<Case> cases{
      {"x*y^2 - 1", "x*y - 2", 1, true},
      {"x^2 + y^2 - 1", "x - y", 2, false},
      {"x^3*y^3 - 1", "x*y - 1", 0, false},
  };
  for (const Case& c : cases) {
    const std::vector<GbPoly> f{gbtest::parse(c.f1, "xy"), gbtest::parse(c.f2, "xy")};
    EXPECT_EQ(mixed_area_bound(f), std::optional<std::uint64_t>(c.mixed)) << c.f1;
    EXPECT_EQ(use_polyhedral_start(f), c.polyhedral) << c.f1;
  }
  // The Minkowski sum of the two segments is the parallelogram (0,0), (1,1), (2,3), (1,2).
  EXPECT_EQ(mixed_area(std::vector<LP>{{1, 2}, {0, 0}}, std::vector<LP>{{1, 1}, {0, 0}}), 1U);
  // Two polynomials in three variables, and below one polynomial in two, give no value rather than
  // 0.
  const std::vector<GbPoly> three{gbtest::parse("x", "xyz"), gbtest::parse("y", "xyz")};
  EXPECT_FALSE(mixed_area_bound(three).has_value());
  const std::vector<GbPoly> one{gbtest::parse("x*y - 1", "xy")};
  EXPECT_FALSE(mixed_area_bound(one).has_value());
}

TEST(Polyhedral, CellsHoldEveryRootOfTheStartSystem) {
  // The roots found must be distinct roots of Q, as many as the mixed area
  // of the supports with the origin added.
  const std::vector<std::pair<const char*, const char*>> systems{
      {"x*y^2 - x", "x^2*y + x - y - 2"},
      {"x^4*y^2 - 3*x^2*y^2 + 2*x*y^2 - 1", "x^2*y^3 - 2*x^2 + y^4 + 3"},
  };
  for (const auto& [t1, t2] : systems) {
    const GbPoly f1 = gbtest::parse(t1, "xy");
    const GbPoly f2 = gbtest::parse(t2, "xy");
    Result<PolyhedralStart, BudgetExceeded> r =
        polyhedral_start_system(f1, f2, 31415926535897ULL, TrackerSettings{}, 20000);
    ASSERT_TRUE(r.ok());
    const PolyhedralStart& s = r.value();
    ASSERT_FALSE(s.cells.empty()) << t1;
    const DoubleSystem q(2, s.start_system);
    std::vector<ComplexVec> all;
    for (const PolyhedralCell& c : s.cells) {
      for (const ComplexVec& z : c.start_points) {
        ComplexVec v;
        q.value(z, v);
        EXPECT_LT(complex_inf_norm(v), 1e-8);
        // Comparing before z is stored keeps it from meeting itself; a root reached from two cells
        // fails here instead of padding the count.
        for (const ComplexVec& w : all) EXPECT_GT(std::abs(w[0] - z[0]) + std::abs(w[1] - z[1]), 1e-6);
        all.push_back(z);
      }
    }
    EXPECT_EQ(all.size(), s.expected_points) << t1;
  }
}

TEST(Polyhedral, SparseSystemsThroughHomotopySolve) {
  ExprPool pool;
  const std::vector<ExprId> vars{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)};
  struct Case {
    const char* f1;
    const char* f2;
    std::vector<std::vector<double>> roots;
  };
  const double s13 = std::sqrt(13.0);
  // In the second system x = 0 gives y = -2, y = 1 gives x^2 + x - 3 = 0, and y = -1 gives x^2 - x
  // + 1 = 0, which has no real root. The three real roots stand by ascending x because they are
  // compared by index.
  const std::vector<Case> cases{
      {"x*y^2 - 1", "x*y - 2", {{4, 0.5}}},
      // A root with a zero coordinate, which the torus count alone misses.
      {"x*y^2 - x", "x^2*y + x - y - 2", {{(-1 - s13) / 2, 1}, {0, -2}, {(-1 + s13) / 2, 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<GbPoly> f{gbtest::parse(c.f1, "xy"), gbtest::parse(c.f2, "xy")};
    ASSERT_TRUE(use_polyhedral_start(f)) << c.f1;
    const std::vector<ExprId> eqs{*gbpoly_to_expr(f[0], vars, pool), *gbpoly_to_expr(f[1], vars, pool)};
    auto r = homotopy_solve(eqs, vars, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok()) << c.f1;
    ASSERT_EQ(r->solutions.size(), c.roots.size()) << c.f1;
    for (std::size_t k = 0; k < c.roots.size(); ++k) {
      const CertifiedSolution& s = r->solutions[k];
      EXPECT_TRUE(s.smale_certified);
      for (std::size_t v = 0; v < 2; ++v) {
        // The reference is a rounded double, so the enclosure has to be wide enough to hold the
        // rounding of sqrt(13) too.
        EXPECT_TRUE(s.enclosures[v].contains(c.roots[k][v])) << c.f1 << " root " << k;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
