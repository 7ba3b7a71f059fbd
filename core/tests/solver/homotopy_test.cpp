#include "solver/homotopy_solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mpfr.h>
#include <optional>
#include <string>
#include <vector>

#include "../poly/gbpoly_fixture.hpp"
#include "budget/budget.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane {
namespace {

using HK = HomotopyError::Kind;

// Real Newton in long double from x; the root it converges to.
std::vector<long double> homotopy_test_newton(const std::vector<GbPoly>& f, std::vector<long double> x) {
  const std::size_t n = x.size();
  auto eval = [&](const GbPoly& p, const std::vector<long double>& at) {
    long double s = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      long double t = static_cast<long double>(p.coeff(k).get_d());
      for (std::size_t v = 0; v < n; ++v) t *= std::pow(at[v], static_cast<int>(p.exponents(k)[v]));
      s += t;
    }
    return s;
  };
  for (int it = 0; it < 30; ++it) {
    std::vector<long double> a(n * n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
      b[i] = -eval(f[i], x);
      for (std::size_t j = 0; j < n; ++j) a[i * n + j] = eval(gbpoly_partial_derivative(f[i], j), x);
    }
    for (std::size_t p = 0; p < n; ++p) {
      std::size_t piv = p;
      for (std::size_t r = p + 1; r < n; ++r) {
        if (std::fabs(a[r * n + p]) > std::fabs(a[piv * n + p])) piv = r;
      }
      for (std::size_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[piv * n + c]);
      std::swap(b[p], b[piv]);
      for (std::size_t r = 0; r < n; ++r) {
        if (r == p) continue;
        const long double m = a[r * n + p] / a[p * n + p];
        for (std::size_t c = p; c < n; ++c) a[r * n + c] -= m * a[p * n + c];
        b[r] -= m * b[p];
      }
    }
    for (std::size_t i = 0; i < n; ++i) x[i] += b[i] / a[i * n + i];
  }
  return x;
}

class Homotopy : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  std::vector<ExprId> exprs(const std::vector<GbPoly>& ps, const std::vector<ExprId>& vars) {
    std::vector<ExprId> out;
    for (const GbPoly& p : ps) out.push_back(*gbpoly_to_expr(p, vars, pool));
    return out;
  }

  // Every record: small residual, and for a certified one a true root
  // (Newton in long double from the coordinates) inside every ball.
  void expect_sound(const std::vector<GbPoly>& f, const std::vector<CertifiedSolution>& sols) {
    for (const CertifiedSolution& s : sols) {
      EXPECT_LT(s.max_residual, 1e-9);
      ASSERT_EQ(s.enclosures.size(), s.coordinates.size());
      if (!s.smale_certified) continue;
      std::vector<long double> start(s.coordinates.begin(), s.coordinates.end());
      const std::vector<long double> root = homotopy_test_newton(f, start);
      for (std::size_t k = 0; k < root.size(); ++k) {
        const ArbBall& b = s.enclosures[k];
        EXPECT_EQ(b.mid_f64(), s.coordinates[k]);
        EXPECT_LE(b.lo_f64(), static_cast<double>(root[k]));
        EXPECT_GE(b.hi_f64(), static_cast<double>(root[k]));
        EXPECT_LT(b.rad_f64(), 1e-8);
      }
    }
  }
};

TEST_F(Homotopy, SquareRootsOfOne) {
  const std::vector<GbPoly> f{gbtest::parse("x^2 - 1", "x")};
  auto r = homotopy_solve(exprs(f, {x}), std::vector<ExprId>{x}, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 2U);
  EXPECT_NEAR(r->solutions[0].coordinates[0], -1.0, 1e-14);
  EXPECT_NEAR(r->solutions[1].coordinates[0], 1.0, 1e-14);
  for (const CertifiedSolution& s : r->solutions) {
    ASSERT_TRUE(s.smale_alpha.has_value());
    EXPECT_LT(*s.smale_alpha, 1e-6);
    EXPECT_TRUE(s.smale_certified);
    EXPECT_TRUE(s.enclosures[0].contains(s.coordinates[0] < 0 ? -1.0 : 1.0));
  }
}

TEST_F(Homotopy, LargeCoefficientsAreScaledForTracking) {
  // The absolute tolerances would not be reachable at |x| = 10⁵ without
  // scaling; residuals are reported for the equation as given.
  // The roots ±√2·10⁵ are not doubles, so the residuals are not zero.
  const std::vector<GbPoly> f{gbtest::parse("x^2 - 20000000000", "x")};
  auto r = homotopy_solve(exprs(f, {x}), std::vector<ExprId>{x}, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 2U);
  for (const CertifiedSolution& s : r->solutions) {
    EXPECT_TRUE(s.smale_certified);
    EXPECT_TRUE(s.enclosures[0].contains(s.coordinates[0] < 0 ? -std::sqrt(2e10) : std::sqrt(2e10)));
    EXPECT_GT(s.max_residual, 0.0);
  }
}

TEST_F(Homotopy, NoRealRootIsAnEmptyAnswer) {
  const std::vector<GbPoly> f{gbtest::parse("x^2 + 1", "x")};
  auto r = homotopy_solve(exprs(f, {x}), std::vector<ExprId>{x}, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->solutions.empty());
}

TEST_F(Homotopy, CircleAndLine) {
  const std::vector<GbPoly> f{gbtest::parse("x^2 + y^2 - 1", "xy"), gbtest::parse("x - y", "xy")};
  auto r = homotopy_solve(exprs(f, {x, y}), std::vector<ExprId>{x, y}, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->solutions.size(), 2U);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(r->solutions[0].coordinates[0], -h, 1e-11);
  EXPECT_NEAR(r->solutions[1].coordinates[1], h, 1e-11);
  for (const CertifiedSolution& s : r->solutions) {
    EXPECT_TRUE(s.smale_certified);
    EXPECT_TRUE(s.enclosures[0].contains(s.coordinates[0] < 0 ? -h : h));
  }
  expect_sound(f, r->solutions);
}

TEST_F(Homotopy, Katsura4AllRealRootsCertified) {
  const std::vector<GbPoly> f = gbtest::katsura(4);
  std::vector<ExprId> vars;
  for (int i = 0; i < 5; ++i) vars.push_back(pool.symbol("u" + std::to_string(i), Domain::Real));
  auto r = homotopy_solve(exprs(f, vars), vars, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  // Katsura-4 has 16 complex solutions, 12 of them real; every path ends.
  EXPECT_EQ(r->solutions.size(), 12U);
  EXPECT_EQ(r->paths, 16U);
  EXPECT_EQ(r->paths_given_up, 0U);
  EXPECT_FALSE(r->finiteness_unproven);
  for (const CertifiedSolution& s : r->solutions) EXPECT_TRUE(s.smale_certified);
  expect_sound(f, r->solutions);
  // Sorted ascending by coordinates.
  for (std::size_t k = 1; k < r->solutions.size(); ++k)
    EXPECT_LE(r->solutions[k - 1].coordinates[0], r->solutions[k].coordinates[0]);
}

TEST_F(Homotopy, SeedReproducibility) {
  const std::vector<GbPoly> f{gbtest::parse("x^3 - 2*x*y + 1", "xy"), gbtest::parse("y^2 - x - 3", "xy")};
  const std::vector<ExprId> eqs = exprs(f, {x, y});
  HomotopyOpts none;
  none.gamma_angle_seed = std::nullopt;
  HomotopyOpts other;
  other.gamma_angle_seed = 7;
  auto a = homotopy_solve(eqs, std::vector<ExprId>{x, y}, pool, HomotopyOpts{});
  auto b = homotopy_solve(eqs, std::vector<ExprId>{x, y}, pool, HomotopyOpts{});
  auto c = homotopy_solve(eqs, std::vector<ExprId>{x, y}, pool, none);
  auto d = homotopy_solve(eqs, std::vector<ExprId>{x, y}, pool, other);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
  ASSERT_EQ(a->solutions.size(), b->solutions.size());
  ASSERT_FALSE(a->solutions.empty());
  for (std::size_t k = 0; k < a->solutions.size(); ++k) {
    EXPECT_EQ(a->solutions[k].coordinates, b->solutions[k].coordinates);
    EXPECT_EQ(a->solutions[k].coordinates, c->solutions[k].coordinates);
  }
  // Another γ finds the same roots.
  ASSERT_EQ(d->solutions.size(), a->solutions.size());
  for (std::size_t k = 0; k < a->solutions.size(); ++k)
    EXPECT_NEAR(d->solutions[k].coordinates[0], a->solutions[k].coordinates[0], 1e-10);
  expect_sound(f, a->solutions);
  EXPECT_EQ(homotopy_gamma(std::nullopt), homotopy_gamma(31415926535897ULL));
  EXPECT_NEAR(std::arg(homotopy_gamma(std::nullopt)), 0.9402558, 1e-6);
}

TEST_F(Homotopy, Refusals) {
  struct Case {
    std::vector<GbPoly> polys;
    std::vector<ExprId> vars;
    HK kind;
    std::string text;
  };
  std::vector<GbPoly> fifteen;
  std::vector<ExprId> fifteen_vars;
  for (int i = 0; i < 15; ++i) {
    fifteen_vars.push_back(pool.symbol("z" + std::to_string(i), Domain::Real));
    ExpVector e(15, 0);
    e[static_cast<std::size_t>(i)] = 2;
    fifteen.push_back(GbPoly::from_terms(15, {{e, BigRat(1)}, {ExpVector(15, 0), BigRat(-1)}}));
  }
  const std::vector<Case> cases{
      {{gbtest::parse("x", "xy"), gbtest::parse("y", "xy")}, {x}, HK::Solver, ""},
      {fifteen, fifteen_vars, HK::PathBudget,
       "Bézout path budget 32768 exceeds HomotopyOpts::max_bezout_paths — use mixed-volume starts for large sparse "
       "systems"},
  };
  for (const Case& c : cases) {
    std::vector<ExprId> eqs;
    for (const GbPoly& p : c.polys)
      eqs.push_back(*gbpoly_to_expr(p, c.kind == HK::Solver ? std::vector<ExprId>{x, y} : c.vars, pool));
    auto r = homotopy_solve(eqs, c.vars, pool, HomotopyOpts{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    if (c.kind == HK::Solver) {
      EXPECT_EQ(r.error().code(), "E-SOLVE-003");
    } else {
      EXPECT_EQ(r.error().display(), c.text);
      EXPECT_EQ(r.error().code(), "E-HOMOTOPY-002");
    }
  }
  auto s = homotopy_solve(std::vector<ExprId>{pool.func("sin", {x})}, std::vector<ExprId>{x}, pool, HomotopyOpts{});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code(), "E-SOLVE-001");
}

// Ends that may stand for a root not found are counted: every end beyond
// the first at one point may be a root of a cluster that no box tells apart
// (a multiple root, or roots closer than a few units in the last place). In
// one variable the real roots are isolated exactly, so the list is known to
// be complete.
TEST_F(Homotopy, EndsThatMayHideARootAreCounted) {
  struct Case {
    std::vector<GbPoly> f;
    std::vector<ExprId> vars;
    std::uint64_t given_up;
    std::size_t records;
  };
  const GbPoly tight = gbpoly_mul(gbtest::parse("1000000000000000*x - 1000000000000000", "xy"),
                                  gbtest::parse("1000000000000000*x - 1000000000000001", "xy"));
  const std::vector<Case> cases{
      {{gbtest::parse("x^2", "xy"), gbtest::parse("y - 1", "xy")}, {x, y}, 1, 1},
      {{gbtest::parse("x^2 + y^2 - 1", "xy"), gbtest::parse("y - 1", "xy")}, {x, y}, 1, 1},
      {{tight, gbtest::parse("y - x", "xy")}, {x, y}, 1, 1},
      {{gbtest::parse("x^3 - x^2", "x")}, {x}, 0, 2},
  };
  for (const Case& c : cases) {
    auto r = homotopy_solve(exprs(c.f, c.vars), c.vars, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->paths_given_up, c.given_up) << c.f[0].size();
    EXPECT_EQ(r->solutions.size(), c.records);
  }
}

TEST_F(Homotopy, PathsThatAllGoToInfinityMeanNoSolution) {
  // [x² − 1, 3] and two concentric circles have no solution: every path goes
  // off to infinity, and the answer is empty. Paths given up before their
  // end is known (no step allowed) are a tracker failure.
  for (const std::vector<GbPoly>& f :
       {std::vector<GbPoly>{gbtest::parse("x^2 - 1", "xy"), gbtest::parse("3", "xy")},
        std::vector<GbPoly>{gbtest::parse("x^2 + y^2 - 1", "xy"), gbtest::parse("x^2 + y^2 - 4", "xy")}}) {
    auto r = homotopy_solve(exprs(f, {x, y}), std::vector<ExprId>{x, y}, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->solutions.empty());
    EXPECT_EQ(r->paths_given_up, 0U);
  }
  HomotopyOpts none;
  none.max_tracker_steps = 0;
  auto r = homotopy_solve(exprs({gbtest::parse("x^2 - 2", "xy"), gbtest::parse("y - 3", "xy")}, {x, y}),
                          std::vector<ExprId>{x, y}, pool, none);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "E-HOMOTOPY-004");
  EXPECT_EQ(r.error().display(), "path tracker failed: no continuation path reached t = 1");
}

// Roots close together, or far from 1 in size, are all found and told apart
// by their boxes (each holds exactly one root), whatever their distance:
// every exact root lies in the boxes of exactly one certified record.
TEST_F(Homotopy, CloseRootsAndRootsFarFromOneAreAllCertified) {
  auto power = [](int base, int e) {
    BigInt v(1);
    for (int k = 0; k < e; ++k) v *= base;
    return v;
  };
  auto q = [](const BigInt& n, const BigInt& d = BigInt(1)) {
    BigRat r(n, d);
    r.canonicalize();
    return r;
  };
  auto cluster = [&](const std::string& scale, std::string_view vars) {
    GbPoly p = gbtest::parse(scale + "*x - " + scale, vars);
    for (int k = 1; k <= 2; ++k) {
      const BigInt shifted = BigInt(scale) + k;
      p = gbpoly_mul(p, gbtest::parse(scale + "*x - " + shifted.get_str(), vars));
    }
    return p;
  };
  struct Case {
    std::vector<GbPoly> f;
    std::vector<ExprId> vars;
    std::vector<std::vector<BigRat>> roots;
  };
  std::vector<Case> cases;
  cases.push_back({{gbtest::parse("1000000*x - 1", "xy"), gbtest::parse("1000000000000*y^2 - x", "xy")},
                   {x, y},
                   {{q(1, power(10, 6)), q(1, power(10, 9))}, {q(1, power(10, 6)), q(-1, power(10, 9))}}});
  for (const std::string scale : {"1000000", "1000000000000"}) {
    std::vector<std::vector<BigRat>> roots;
    for (int k = 0; k <= 2; ++k)
      roots.push_back({q(BigInt(scale) + k, BigInt(scale)), q(BigInt(scale) + k, BigInt(scale))});
    cases.push_back({{cluster(scale, "xy"), gbtest::parse("y - x", "xy")}, {x, y}, roots});
    cases.push_back({{cluster(scale, "x")}, {x}, {{roots[0][0]}, {roots[1][0]}, {roots[2][0]}}});
  }
  cases.push_back(
      {{gbtest::parse("x^2 - " + power(10, 400).get_str(), "x")}, {x}, {{q(power(10, 200))}, {q(-power(10, 200))}}});
  cases.push_back({{gbtest::parse("x^3 - " + power(10, 310).get_str() + "*x", "x")},
                   {x},
                   {{q(0)}, {q(power(10, 155))}, {q(-power(10, 155))}}});
  // The root (0, 10^-300) beside two with y near 3·10^60: at y's scale its
  // y is below the double range, and the centre came back as (0, 0).
  {
    const std::string p300 = power(10, 300).get_str();
    const BigRat y0 = q(1, power(10, 300));
    const BigRat y1 = q(power(10, 60) * 3) + y0;
    cases.push_back({{gbtest::parse("x^3 - " + power(10, 60).get_str() + "*x", "xy"),
                      gbtest::parse(p300 + "*y - 3*" + p300 + "*x^2 - 1", "xy")},
                     {x, y},
                     {{q(0), y0}, {q(power(10, 30)), y1}, {q(-power(10, 30)), y1}}});
    // One variable: the root 10^-300 came back as 0.
    cases.push_back(
        {{gbpoly_mul(gbtest::parse(p300 + "*x - 1", "x"), gbtest::parse("x - " + power(10, 30).get_str(), "x"))},
         {x},
         {{y0}, {q(power(10, 30))}}});
  }
  {
    GbPoly w = gbtest::parse("1", "x");
    std::vector<std::vector<BigRat>> roots;
    for (int k = 1; k <= 20; ++k) {
      w = gbpoly_mul(w, gbtest::parse("x - " + std::to_string(k), "x"));
      roots.push_back({q(k)});
    }
    cases.push_back({{w}, {x}, roots});
  }
  for (const Case& c : cases) {
    auto r = homotopy_solve(exprs(c.f, c.vars), c.vars, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->paths_given_up, 0U);
    EXPECT_EQ(r->out_of_range, 0U);
    ASSERT_EQ(r->solutions.size(), c.roots.size()) << c.f[0].size();
    for (const std::vector<BigRat>& root : c.roots) {
      std::size_t holding = 0;
      for (const CertifiedSolution& s : r->solutions) {
        EXPECT_TRUE(s.smale_certified);
        bool inside = true;
        for (std::size_t k = 0; k < root.size(); ++k) {
          inside = inside && mpfr_cmp_q(s.enclosures[k].lo().inner(), root[k].get_mpq_t()) <= 0 &&
                   mpfr_cmp_q(s.enclosures[k].hi().inner(), root[k].get_mpq_t()) >= 0;
        }
        holding += inside ? 1 : 0;
        // The centre of that box is the root as far as doubles place it.
        for (std::size_t k = 0; inside && k < root.size(); ++k) {
          const double want = mpq_get_d(root[k].get_mpq_t());
          EXPECT_LE(std::abs(s.coordinates[k] - want), 0x1p-30 * std::abs(want)) << root[k].get_str();
        }
      }
      EXPECT_EQ(holding, 1U) << root[0].get_str();
    }
  }
}

// A complex pair beside the real line is no real root, however close: no
// certificate proves a real root there, and the pair's own box does not
// meet the real line.
TEST_F(Homotopy, ComplexPairsBesideTheRealLineAreNotReal) {
  const GbPoly pair16 = gbtest::parse("x^2 - 4*x + 40000000000000001/10000000000000000", "xy");
  const GbPoly pair12 = gbtest::parse("x^2 - 6*x + 9000000000001/1000000000000", "xy");
  const GbPoly pair40 = gbtest::parse(
      "x^2 - 4*x + 40000000000000000000000000000000000000001/10000000000000000000000000000000000000000", "xy");
  struct Case {
    std::vector<GbPoly> f;
    std::vector<ExprId> vars;
    std::vector<double> first;  // the first coordinates of the real solutions
  };
  const std::vector<Case> cases{
      {{gbtest::parse("x^2 - 4*x + 40000000000000001/10000000000000000", "x")}, {x}, {}},
      {{gbpoly_mul(gbtest::parse("x^2 - 2", "xy"), pair12), gbtest::parse("y^2 - x", "xy")},
       {x, y},
       {std::sqrt(2.0), std::sqrt(2.0)}},
      {{gbtest::parse("x - 1", "xy"), pair16}, {x, y}, {}},
      {{gbpoly_mul(gbtest::parse("x^2 - x", "xy"), pair40), gbtest::parse("y^2 - x", "xy")}, {x, y}, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    auto r = homotopy_solve(exprs(c.f, c.vars), c.vars, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->solutions.size(), c.first.size()) << c.f[0].size();
    for (std::size_t k = 0; k < c.first.size(); ++k) EXPECT_NEAR(r->solutions[k].coordinates[0], c.first[k], 1e-12);
  }
}

TEST_F(Homotopy, SingularRootIsNotCertified) {
  // A double root: the Jacobian vanishes there, so there is no certificate.
  const std::vector<GbPoly> f{gbtest::parse("x^2 - 2*x + 1", "x")};
  CertifyContext ctx(f, 128);
  DoubleSystem sys(f);
  const CertifiedSolution s = ctx.certify(sys, {1.0});
  EXPECT_FALSE(s.smale_alpha.has_value());
  EXPECT_FALSE(s.smale_certified);
  EXPECT_TRUE(s.enclosures[0].is_non_finite());
  EXPECT_EQ(s.enclosures[0].mid_f64(), 1.0);
}

TEST_F(Homotopy, CancellationStopsTheTracker) {
  const std::vector<GbPoly> f{gbtest::parse("x^2 - 1", "x")};
  request_cancel();
  auto r = homotopy_solve(exprs(f, {x}), std::vector<ExprId>{x}, pool, HomotopyOpts{});
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HK::Budget);
  EXPECT_EQ(r.error().budget.kind, BudgetExceeded::Kind::Cancelled);
}

TEST_F(Homotopy, InfinitelyManySolutionsAreRefused) {
  // Each system vanishes on a whole curve or surface, which continuation
  // answered with a few of its points, or none, as if they were all the
  // solutions; the fourth has an isolated root beside its line x = 0, the
  // fifth no real point at all.
  struct Case {
    std::vector<std::string> polys;
    std::string vars;
    std::uint64_t dimension;
  };
  const std::vector<Case> cases{
      {{"x^2", "x^2"}, "xy", 1},
      {{"x*y - 1", "x*y - 1"}, "xy", 1},
      {{"x + y - 1", "2*x + 2*y - 2"}, "xy", 1},
      {{"x^4 - 2*x", "x*y - x"}, "xy", 1},
      {{"x^2 + y^2 + 1", "2*x^2 + 2*y^2 + 2"}, "xy", 1},
      {{"0"}, "x", 1},
      {{"x*y*z", "x*y*z", "x*y*z"}, "xyz", 2},
      {{"a + b + c + d", "a*b + b*c + c*d + d*a", "a*b*c + b*c*d + c*d*a + d*a*b", "a*b*c*d - 1"}, "abcd", 1},
  };
  for (const Case& c : cases) {
    std::vector<ExprId> vars;
    for (char v : c.vars) vars.push_back(pool.symbol(std::string(1, v), Domain::Real));
    std::vector<GbPoly> f;
    for (const std::string& t : c.polys) f.push_back(gbtest::parse(t, c.vars));
    auto r = homotopy_solve(exprs(f, vars), vars, pool, HomotopyOpts{});
    ASSERT_FALSE(r.ok()) << c.polys[0];
    EXPECT_EQ(r.error().kind, HK::PositiveDimensional) << c.polys[0];
    EXPECT_EQ(r.error().code(), "E-HOMOTOPY-005");
    EXPECT_EQ(r.error().display(), "the system has infinitely many complex solutions (a solution set of dimension " +
                                       std::to_string(c.dimension) +
                                       "); homotopy continuation finds isolated solutions only")
        << c.polys[0];
  }
}

TEST_F(Homotopy, FiniteSystemsKeepTheirAnswers) {
  // Paths to infinity, and a line of solutions at infinity (x = 0 there,
  // from the shared factor x of the leading forms) that the modular test
  // cannot see past, so the exact basis decides: three real roots, x = 1
  // and x = (−1 ± √13)/2 with y = 1/x, z = 2/x.
  struct Case {
    std::vector<std::string> polys;
    std::vector<double> first_coordinates;
  };
  const double r13 = std::sqrt(13.0);
  const std::vector<Case> cases{
      {{"x^2 - 2", "y^2 - 3", "x*y*z - 1"}, {-std::sqrt(2.0), -std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0)}},
      {{"x*y - 1", "x*z - 2", "x^2 + y + z - 4"}, {(-1 - r13) / 2, 1, (-1 + r13) / 2}},
  };
  const std::vector<ExprId> vars{x, y, pool.symbol("z", Domain::Real)};
  for (const Case& c : cases) {
    std::vector<GbPoly> f;
    for (const std::string& t : c.polys) f.push_back(gbtest::parse(t, "xyz"));
    auto r = homotopy_solve(exprs(f, vars), vars, pool, HomotopyOpts{});
    ASSERT_TRUE(r.ok()) << c.polys[0];
    EXPECT_FALSE(r->finiteness_unproven);
    ASSERT_EQ(r->solutions.size(), c.first_coordinates.size()) << c.polys[0];
    for (std::size_t k = 0; k < c.first_coordinates.size(); ++k) {
      EXPECT_NEAR(r->solutions[k].coordinates[0], c.first_coordinates[k], 1e-10);
      EXPECT_TRUE(r->solutions[k].smale_certified);
    }
    expect_sound(f, r->solutions);
  }
}

TEST_F(Homotopy, FinitenessNotShownIsReported) {
  // Katsura-5 with its linear equation times u0: finitely many solutions,
  // but paths go to infinity and the modular basis is past the test's work
  // limit, so the answer says that it may be incomplete.
  std::vector<GbPoly> f = gbtest::katsura(5);
  ExpVector u0(6, 0);
  u0[0] = 1;
  f.back() = gbpoly_mul_term(f.back(), u0, BigRat(1));  // the linear equation
  std::vector<ExprId> vars;
  for (int i = 0; i < 6; ++i) vars.push_back(pool.symbol("u" + std::to_string(i), Domain::Real));
  auto r = homotopy_solve(exprs(f, vars), vars, pool, HomotopyOpts{});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->finiteness_unproven);
  EXPECT_FALSE(r->solutions.empty());
}

TEST(HomotopyFiniteness, ModularVerdicts) {
  // The homogenized system: x·y − h², x·z − 2h², x² + y·h + z·h − 4h² meet
  // at infinity in the line x = h = 0 although the affine system is finite.
  struct Case {
    std::vector<std::string> polys;
    FinitenessCheck verdict;
  };
  const std::vector<Case> cases{
      {{"x^2 - 1", "y - x", "z"}, FinitenessCheck::Finite},
      {{"x^2 - 2", "y^2 - 3", "x*y*z - 1"}, FinitenessCheck::Finite},
      {{"x - 1", "3", "y"}, FinitenessCheck::Finite},
      {{"x^2", "x^2", "z"}, FinitenessCheck::NotShownFinite},
      {{"x*y - 1", "x*z - 2", "x^2 + y + z - 4"}, FinitenessCheck::NotShownFinite},
      {{"x*y*z", "x*y*z", "0"}, FinitenessCheck::NotShownFinite},
  };
  for (const Case& c : cases) {
    std::vector<GbPoly> f;
    for (const std::string& t : c.polys) f.push_back(gbtest::parse(t, "xyz"));
    FinitenessTest test(f, 3);
    auto r = test.run(1000000);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.verdict) << c.polys[0];
  }
  // A run past its limit resumes where it stopped.
  const std::vector<GbPoly> k = gbtest::katsura(4);
  FinitenessTest test(k, 5);
  auto cut = test.run(10);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value(), FinitenessCheck::Undecided);
  auto on = test.run(1000000);
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(on.value(), FinitenessCheck::Finite);
}

TEST(HomotopyFiniteness, ExactDimension) {
  struct Case {
    std::vector<std::string> polys;
    std::optional<std::size_t> dimension;
    std::optional<std::uint64_t> count;  // with multiplicity, when finite
  };
  const std::vector<Case> cases{
      {{"x*y", "x*z"}, 2, std::nullopt},                  // the plane x = 0 and the line y = z = 0
      {{"x^2 - 1", "y - x", "z^2 + 1"}, 0, 4},            // four points
      {{"x*y - 1", "x*z - 2", "x^2 + y + z - 4"}, 0, 3},  // three points
      {{"x^2", "y", "z - 1"}, 0, 2},                      // one point, double
      {{"x + y + z", "x + y + z - 1"}, std::nullopt, 0},  // no point
      {{"0"}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<GbPoly> f;
    for (const std::string& t : c.polys) f.push_back(gbtest::parse(t, "xyz"));
    auto r = polynomial_system_dimension(f, 3);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.dimension) << c.polys[0];
    auto count = polynomial_system_root_count(f, 3);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), c.count) << c.polys[0];
  }
  // Monomial ideals: n minus the fewest variables that meet every support.
  EXPECT_EQ(monomial_ideal_dimension(std::vector<ExpVector>{{1, 1, 0}, {0, 1, 1}}, 3), 2U);
  EXPECT_EQ(monomial_ideal_dimension(std::vector<ExpVector>{{2, 0, 0}, {0, 1, 1}}, 3), 1U);
  EXPECT_EQ(monomial_ideal_dimension(std::vector<ExpVector>{{1, 0, 0}, {0, 3, 0}, {0, 0, 1}}, 3), 0U);
  EXPECT_EQ(monomial_ideal_dimension(std::vector<ExpVector>{}, 3), 3U);
}

TEST(HomotopyCertify, ComplexBoxes) {
  // The box radius around z, in doubles and in balls: a root of x² + 1 at i
  // either way; the pair 2 ± 10⁻⁸i of (x − 2)² + 10⁻¹⁶ only in balls (its
  // constant term is 4 in doubles); nothing at a double root or away from
  // any root.
  struct Case {
    std::string poly;
    Complex z, root;
    bool in_doubles, in_balls;
  };
  const std::vector<Case> cases{
      {"x^2 + 1", {0, 1}, {0, 1}, true, true},
      {"x^2 - 4*x + 40000000000000001/10000000000000000", {2, 1e-8}, {2, 1e-8}, false, true},
      {"x^2 - 4*x + 4", {2, 0}, {2, 0}, false, false},
      {"x^2 + 1", {1, 0}, {0, 1}, false, false},
  };
  for (const Case& c : cases) {
    const std::vector<GbPoly> f{gbtest::parse(c.poly, "x")};
    const CertifyContext ctx(f, 128);
    const DoubleSystem sys(f);
    const ComplexVec z{c.z};
    for (bool accurate : {false, true}) {
      std::optional<double> r = ctx.complex_krawczyk_radius(sys, z, accurate);
      EXPECT_EQ(r.has_value(), accurate ? c.in_balls : c.in_doubles) << c.poly << accurate;
      if (r) {
        EXPECT_LE(std::abs(c.root.real() - c.z.real()), *r);
        EXPECT_LE(std::abs(c.root.imag() - c.z.imag()), *r);
      }
    }
  }
}

TEST(HomotopyScaling, ExponentsBringTheCoefficientsToOneSize) {
  BigInt big(1);
  big <<= 400;
  const std::vector<GbPoly> large{gbtest::parse("x^2 - " + big.get_str(), "x")};
  EXPECT_EQ(homotopy_scaling_exponents(large), std::vector<int>{200});
  EXPECT_EQ(homotopy_scaled_system(large, std::vector<int>{200}), std::vector<GbPoly>{gbtest::parse("x^2 - 1", "x")});
  EXPECT_EQ(homotopy_scaling_exponents(std::vector<GbPoly>{gbtest::parse("1048576*x - 1", "xy"),
                                                           gbtest::parse("1099511627776*y^2 - x", "xy")}),
            (std::vector<int>{-20, -30}));
  // A term negligible at the scale the others ask for (the constant of
  // y - 1 + 2x/3 beside x^2 - 10^200) does not pull the scale down.
  EXPECT_EQ(homotopy_scaling_exponents(std::vector<GbPoly>{gbtest::parse("x^2 - 1" + std::string(200, '0'), "xy"),
                                                           gbtest::parse("3*y - 3 + 2*x", "xy")}),
            (std::vector<int>{332, 331}));
  // Factors below four change nothing.
  EXPECT_EQ(homotopy_scaling_exponents(gbtest::katsura(4)), std::vector<int>(5, 0));
  EXPECT_EQ(homotopy_scaling_exponents(std::vector<GbPoly>{gbtest::parse("x^2 - 3", "x")}), std::vector<int>{0});
}

TEST(HomotopyLinear, GaussJordan) {
  const std::optional<ComplexVec> y = solve_complex_linear({Complex(0, 0), Complex(1, 0), Complex(2, 0), Complex(0, 1)},
                                                           {Complex(1, 0), Complex(2, 2)});
  ASSERT_TRUE(y.has_value());
  // y₁ = 1 and 2·y₀ + i·y₁ = 2 + 2i.
  EXPECT_NEAR(std::abs((*y)[0] - Complex(1, 0.5)), 0, 1e-15);
  EXPECT_NEAR(std::abs((*y)[1] - Complex(1, 0)), 0, 1e-15);
  EXPECT_FALSE(solve_real_linear({1, 2, 2, 4}, {1, 1}).has_value());
  const GbPoly p = gbtest::parse("x^3*y + 2*y^2", "xy");
  EXPECT_EQ(gbpoly_partial_derivative(p, 0), gbtest::parse("3*x^2*y", "xy"));
  EXPECT_EQ(gbpoly_partial_derivative(p, 1), gbtest::parse("x^3 + 4*y", "xy"));
}

}  // namespace
}  // namespace veltrane
