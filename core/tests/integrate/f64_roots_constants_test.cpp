// Double-precision polynomial roots (Weierstrass iteration and the
// real/conjugate split) and the recognition of double constants as exact
// expressions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "integrate/algebraic/f64_constant.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

constexpr double kRootsNaN = std::numeric_limits<double>::quiet_NaN();

TEST(F64PolyRoots, ShapesOfTheResult) {
  EXPECT_FALSE(f64_poly_complex_roots({}).has_value());
  auto constant = f64_poly_complex_roots({5.0});
  ASSERT_TRUE(constant.has_value());
  EXPECT_TRUE(constant->empty());
  auto linear = f64_poly_complex_roots({-6.0, 2.0});
  ASSERT_TRUE(linear.has_value());
  ASSERT_EQ(linear->size(), 1u);
  EXPECT_NEAR((*linear)[0].re, 3.0, 1e-12);
}

// The roots come in the order of the iteration from the fixed start values,
// not sorted: later code relies on it.
TEST(F64PolyRoots, IterationOrderIsKept) {
  struct Case {
    std::vector<double> c;
    std::vector<F64Complex> expected;
  };
  const Case cases[] = {
      {{0, -1, 0, 1}, {{1, 0}, {0, 0}, {-1, 0}}},             // x³ − x
      {{4, 0, 5, 0, 1}, {{0, -2}, {0, 1}, {0, 2}, {0, -1}}},  // (x² + 1)(x² + 4)
  };
  for (const Case& c : cases) {
    auto r = f64_poly_complex_roots(c.c);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), c.expected.size());
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_NEAR((*r)[i].re, c.expected[i].re, 1e-9) << "root " << i << " of degree " << c.c.size() - 1;
      EXPECT_NEAR((*r)[i].im, c.expected[i].im, 1e-9) << "root " << i << " of degree " << c.c.size() - 1;
    }
  }
  // x² + 1: near ±i, one pair (0, 1) after the split.
  auto q = f64_poly_complex_roots({1, 0, 1});
  ASSERT_TRUE(q.has_value());
  RootSplit qs = split_real_and_conjugate_roots(*q);
  EXPECT_TRUE(qs.real.empty());
  ASSERT_EQ(qs.pairs.size(), 1u);
  EXPECT_NEAR(qs.pairs[0].first, 0.0, 1e-12);
  EXPECT_NEAR(qs.pairs[0].second, 1.0, 1e-12);
  // A leading coefficient other than 1 gives the same roots.
  auto scaled = f64_poly_complex_roots({0, -3, 0, 3});
  ASSERT_TRUE(scaled.has_value());
  EXPECT_NEAR((*scaled)[2].re, -1.0, 1e-9);
}

TEST(F64PolyRoots, SplitTable) {
  const auto split = [](std::vector<F64Complex> z) { return split_real_and_conjugate_roots(z); };
  // Real below 1e-7 in |im|; 2e-7 only as a pair.
  RootSplit a = split({{1.0, 5e-8}, {2.0, 2e-7}, {2.0, -2e-7}, {3.0, 2e-7}});
  EXPECT_EQ(a.real, (std::vector<double>{1.0}));
  ASSERT_EQ(a.pairs.size(), 1u);
  EXPECT_EQ(a.pairs[0], std::make_pair(2.0, 2e-7));
  // Two conjugate pairs, the first member's imaginary part negative: both
  // reported with |im|, in the order of their first members.
  RootSplit b = split({{0, -2}, {0, 1}, {0, 2}, {0, -1}});
  EXPECT_TRUE(b.real.empty());
  ASSERT_EQ(b.pairs.size(), 2u);
  EXPECT_EQ(b.pairs[0], std::make_pair(0.0, 2.0));
  EXPECT_EQ(b.pairs[1], std::make_pair(0.0, 1.0));
  // Not-a-number roots are dropped, never paired, never real.
  RootSplit c = split({{kRootsNaN, kRootsNaN}, {kRootsNaN, 0.0}, {1.0, 0.0}, {kRootsNaN, kRootsNaN}});
  EXPECT_EQ(c.real, (std::vector<double>{1.0}));
  EXPECT_TRUE(c.pairs.empty());
  // The nearest conjugate wins; a used root is not taken again.
  RootSplit d = split({{1, 1}, {1.000001, -1}, {1, -1}});
  ASSERT_EQ(d.pairs.size(), 1u);
  EXPECT_TRUE(d.real.empty());
}

// A double root: whatever the iteration returns, the split reports the
// root at most twice in total and never a NaN.
TEST(F64PolyRoots, DoubleRootSplitsSafely) {
  auto r = f64_poly_complex_roots({1, -2, 1});  // (x − 1)²
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  RootSplit s = split_real_and_conjugate_roots(*r);
  EXPECT_LE(s.real.size() + 2 * s.pairs.size(), 2u);
  for (double v : s.real) {
    EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(v, 1.0, 1e-6);
  }
}

TEST(F64Constant, RecognitionTable) {
  ExprPool pool;
  struct Case {
    double x;
    const char* expected;
  };
  const Case cases[] = {
      {0.75, "3/4"},
      {-2.5, "-5/2"},
      {3.0, "3"},
      {-0.0, "0"},
      {1.0 / 3.0, "1/3"},
      {0.1, "1/10"},
      {1e12 + 0.5, "1000000000000"},
      {1e-12, "0"},
      {std::sqrt(2.0), "sqrt(2)"},
      {std::sqrt(2.0) / 2, "(sqrt(2) * 1/2)"},
      {2.0 / 3.0 * std::sqrt(5.0), "(sqrt(5) * 2/3)"},
      {-3 * std::sqrt(2.0) / 7, "(sqrt(2) * -3/7)"},
      {1.5 * std::sqrt(17.0), "(sqrt(17) * 3/2)"},
      {std::pow(2.0, 0.25), "2^(1/4)"},
      {std::pow(2.0, -0.25), "2^(-1/4)"},
      {1 + std::sqrt(2.0), "(sqrt(2) + 1)"},
      {0.25 + std::sqrt(2.0) / 2, "((sqrt(2) * 1/2) + 1/4)"},
      {std::sqrt(2.0) + std::sqrt(3.0), "(sqrt(2) + sqrt(3))"},
      {kRootsNaN, "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_plain(pool, recognize_f64_constant(pool, c.x)), c.expected) << c.x;
  }
}

// Values outside every search: the exact binary value of the double.
TEST(F64Constant, ExactDyadicFallback) {
  ExprPool pool;
  const ExprId p = recognize_f64_constant(pool, M_PI);
  const auto* r = std::get_if<node::Rational>(&pool.get(p));
  ASSERT_NE(r, nullptr) << display_plain(pool, p);
  EXPECT_EQ(r->value.get_den(), BigInt(1) << 48);
  EXPECT_EQ(r->value, BigRat(M_PI));
  const ExprId big = recognize_f64_constant(pool, 1e17);
  const auto* i = std::get_if<node::Integer>(&pool.get(big));
  ASSERT_NE(i, nullptr) << display_plain(pool, big);
  EXPECT_EQ(i->value, BigInt("100000000000000000"));
  // The absolute-relative tolerance: 4e15 + 1 is a multiple of sqrt(17)
  // with denominator 1.
  const ExprId s = recognize_f64_constant(pool, 4e15 + 1);
  const auto* m = std::get_if<node::Mul>(&pool.get(s));
  ASSERT_NE(m, nullptr) << display_plain(pool, s);
  EXPECT_NE(display_plain(pool, s).find("sqrt(17)"), std::string::npos);
  for (ExprId f : m->args) {
    if (const auto* q = std::get_if<node::Rational>(&pool.get(f))) ADD_FAILURE() << "denominator " << q->value;
  }
}

TEST(F64Constant, RationalNodes) {
  ExprPool pool;
  EXPECT_EQ(rational_node(pool, 6, 3), pool.integer(2));
  EXPECT_EQ(rational_node(pool, -4, 6), pool.rational_i32(-2, 3));
  const ExprId e = pool.func("sqrt", {pool.integer(5)});
  EXPECT_EQ(rational_multiple(pool, 1, 1, e), e);
  EXPECT_EQ(rational_multiple(pool, -1, 1, e), pool.mul({pool.integer(-1), e}));
}

}  // namespace
}  // namespace veltrane
