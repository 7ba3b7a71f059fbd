#include <gtest/gtest.h>

#include <vector>

#include "integrate/algebraic/local_series.hpp"

namespace veltrane {
namespace {

BigRat lsq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

QPoly lsp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

TEST(LocalSeries, Reciprocal) {
  struct Case {
    LocalSeries s;
    std::int64_t precision;
    LocalSeries expected;
  };
  const std::vector<Case> cases = {
      {{{0, lsq(2)}, {1, lsq(2)}}, 3, {{0, lsq(1, 2)}, {1, lsq(-1, 2)}, {2, lsq(1, 2)}}},
      {{{-2, lsq(1)}}, 3, {{2, lsq(1)}}},
      {{{-2, lsq(1)}}, 2, {}},
      // 1/(t − t²) = t⁻¹ + 1 + t + t²
      {{{1, lsq(1)}, {2, lsq(-1)}}, 3, {{-1, lsq(1)}, {0, lsq(1)}, {1, lsq(1)}, {2, lsq(1)}}},
  };
  for (const Case& c : cases) {
    const std::optional<LocalSeries> r = local_series_reciprocal(c.s, c.precision);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.expected);
  }
  EXPECT_FALSE(local_series_reciprocal({}, 5).has_value());
}

// s·(1/s) = 1 up to the precision, for a series with a pole.
TEST(LocalSeries, ReciprocalTimesSeriesIsOne) {
  const LocalSeries s = {{-1, lsq(3)}, {0, lsq(-2, 5)}, {2, lsq(7)}};
  const std::optional<LocalSeries> r = local_series_reciprocal(s, 8);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(local_series_mul(s, *r, 7), (LocalSeries{{0, lsq(1)}}));
}

TEST(LocalSeries, ProductTruncatesAndCancels) {
  const LocalSeries a = {{0, lsq(1)}, {1, lsq(1)}};
  const LocalSeries b = {{0, lsq(1)}, {1, lsq(-1)}};
  // (1 + t)(1 − t) = 1 − t²: the t terms cancel, the t² term reaches the bound.
  EXPECT_EQ(local_series_mul(a, b, 2), (LocalSeries{{0, lsq(1)}}));
  EXPECT_EQ(local_series_mul(a, b, 3), (LocalSeries{{0, lsq(1)}, {2, lsq(-1)}}));
  EXPECT_TRUE(local_series_mul(a, {}, 10).empty());
  EXPECT_EQ(local_series_add(a, b), (LocalSeries{{0, lsq(2)}}));
}

TEST(LocalSeries, PolynomialAtPlace) {
  EXPECT_EQ(expand_poly_at_place(lsp({0, 0, 1}), lsq(1), 2, 5), (LocalSeries{{0, lsq(1)}, {2, lsq(2)}, {4, lsq(1)}}));
  EXPECT_EQ(expand_poly_at_place(lsp({0, 0, 1}), lsq(1), 2, 4), (LocalSeries{{0, lsq(1)}, {2, lsq(2)}}));
  // x³ + 1 at x = −1 + t: 3t − 3t² + t³.
  EXPECT_EQ(expand_poly_at_place(lsp({1, 0, 0, 1}), lsq(-1), 1, 10),
            (LocalSeries{{1, lsq(3)}, {2, lsq(-3)}, {3, lsq(1)}}));
}

TEST(LocalSeries, BranchToSeries) {
  CurveBranch b;
  b.ramification = 2;
  b.terms = {{lsq(1, 2), lsq(1)}, {lsq(3, 2), lsq(3)}};
  EXPECT_EQ(branch_to_local_series(b), (LocalSeries{{1, lsq(1)}, {3, lsq(3)}}));
}

// y/x at x = t on the branch y = 1 + t³/2 + … of y² = x³ + 1: the residue
// term t⁻¹ has coefficient 1.
TEST(LocalSeries, IntegrandAtPlace) {
  const std::vector<RatFn> h = {RatFn::from_i64(0), RatFn::make(lsp({1}), lsp({0, 1}))};
  const LocalSeries y = {{0, lsq(1)}, {3, lsq(1, 2)}};
  EXPECT_EQ(expand_integrand_at_place(h, lsq(0), 1, 5, y), (LocalSeries{{-1, lsq(1)}, {2, lsq(1, 2)}}));
  // The power of y is cut at the bound before the pole multiplies it.
  EXPECT_EQ(expand_integrand_at_place(h, lsq(0), 1, 3, y), (LocalSeries{{-1, lsq(1)}}));
  // A zero coefficient of y⁰ is skipped but the power of y still advances.
  const std::vector<RatFn> h2 = {RatFn::from_i64(0), RatFn::from_i64(0), RatFn::from_i64(2)};
  EXPECT_EQ(expand_integrand_at_place(h2, lsq(0), 1, 4, y), (LocalSeries{{0, lsq(2)}, {3, lsq(2)}}));
}

TEST(LocalSeries, IrrationalPlace) {
  const std::vector<std::pair<QPoly, std::uint64_t>> root2 = {{lsp({-2, 1}), 1}};
  EXPECT_FALSE(has_irrational_place(root2, lsp({1, 0, 0, 1})));
  EXPECT_TRUE(has_irrational_place(root2, lsp({2, 0, 0, 1})));
  EXPECT_TRUE(has_irrational_place({{lsp({-2, 0, 1}), 2}}, lsp({1, 0, 0, 1})));
  EXPECT_FALSE(has_irrational_place({}, lsp({2, 0, 0, 1})));
  // P(−2) = −7 is negative.
  EXPECT_TRUE(has_irrational_place({{lsp({2, 1}), 1}}, lsp({1, 0, 0, 1})));
}

}  // namespace
}  // namespace veltrane
