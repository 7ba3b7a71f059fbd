// RootSum values: sums over the roots of low-degree polynomials against their
// closed forms, the refusals, and the f64 evaluators that call it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

class RootSumEval : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId p(ExprId b, long e) { return pool.pow(b, i(e)); }
  // Σ c_k x^k, lowest degree first.
  ExprId poly(std::vector<long> c) {
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < c.size(); ++k)
      if (c[k] != 0) terms.push_back(pool.mul({i(c[k]), p(x, static_cast<long>(k))}));
    return pool.add(std::move(terms));
  }
  std::optional<double> sum(ExprId poly_e, ExprId body, const ComplexBindings& b = {}) {
    return eval_root_sum(poly_e, x, body, b, pool);
  }
};

TEST_F(RootSumEval, ClosedForms) {
  const double e = std::numbers::e;
  struct Row {
    ExprId poly;
    ExprId body;
    double want;
    double tol;
  };
  const Row rows[] = {
      {poly({-2, 0, 1}), x, 0.0, 1e-12},
      {poly({-2, 0, 1}), p(x, 2), 4.0, 1e-12},
      {poly({0, 0, 0, 1}), pool.add({x, i(1)}), 3.0, 0.0},  // three zero roots, no iteration
      {poly({1, 0, 1}), p(x, 2), -2.0, 1e-12},
      // Roots 1, 2, 3: Σ 1/r, Σ e^r, Σ r⁴.
      {poly({-6, 11, -6, 1}), p(x, -1), 11.0 / 6.0, 1e-12},
      {poly({-6, 11, -6, 1}), pool.func("exp", {x}), e + e * e + e * e * e, 1e-11},
      {poly({-6, 11, -6, 1}), p(x, 4), 98.0, 1e-10},
      // Rational coefficients: x² − 1/4 has roots ±1/2.
      {pool.add({p(x, 2), pool.rational_i32(-1, 4)}), p(x, 2), 0.5, 1e-12},
      // A double root: (x − 1)²(x + 2).
      {poly({2, -3, 0, 1}), p(x, 2), 6.0, 1e-6},
      // Zero roots and the rest: x²(x² − 5x + 6) gives 0, 0, 2, 3.
      {poly({0, 0, 6, -5, 1}), pool.add({x, i(1)}), 9.0, 1e-12},
      // Complex roots: x⁴ + 1, Σ r⁴ = −4 and Σ cos r is real.
      {poly({1, 0, 0, 0, 1}), p(x, 4), -4.0, 1e-10},
      {poly({1, 0, 0, 0, 1}), pool.func("cos", {x}),
       2 * (std::cos(M_SQRT1_2) * std::cosh(M_SQRT1_2) + std::cos(M_SQRT1_2) * std::cosh(M_SQRT1_2)), 1e-10},
      // Degree 24, the largest accepted.
      {pool.add({p(x, 24), i(-1)}), p(x, 24), 24.0, 1e-8},
  };
  for (const Row& r : rows) {
    const std::optional<double> got = sum(r.poly, r.body);
    ASSERT_TRUE(got) << display_plain(pool, r.poly) << " . " << display_plain(pool, r.body);
    EXPECT_NEAR(*got, r.want, r.tol) << display_plain(pool, r.poly) << " . " << display_plain(pool, r.body);
  }
  // The other symbols of the body take the caller's values.
  ComplexBindings b;
  b[y] = {2.0, 0.0};
  EXPECT_NEAR(*sum(poly({2, -3, 1}), pool.mul({x, y}), b), 6.0, 1e-12);
  // A binding of the bound variable itself is replaced at each root.
  b[x] = {100.0, 0.0};
  EXPECT_NEAR(*sum(poly({2, -3, 1}), x, b), 3.0, 1e-12);
}

TEST_F(RootSumEval, NoValue) {
  std::vector<long> deg25(26, 0);
  deg25[0] = -1;
  deg25[25] = 1;
  const ExprId huge = pool.intern(node::Integer{BigInt(1) << 1025});
  const ExprId cases[][2] = {
      {poly({1, 0, 1}), pool.add({x, pool.imaginary_unit()})},  // sums to 2i
      {poly(deg25), x},
      {i(5), x},
      {i(0), x},
      {pool.func("sin", {x}), x},
      {pool.add({p(x, 2), y}), x},                        // not a polynomial in x alone
      {pool.add({p(x, 2), pool.float_(53, 0.5)}), x},     // a Float coefficient
      {poly({-2, 0, 1}), pool.func("tan", {x})},          // unknown to the complex interpreter
      {poly({-2, 0, 1}), y},                              // unbound
      {poly({0, 1}), p(x, -1)},                           // body undefined at the root 0
      {pool.add({pool.mul({huge, p(x, 2)}), i(-1)}), x},  // a coefficient beyond f64
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(sum(c[0], c[1])) << display_plain(pool, c[0]) << " . " << display_plain(pool, c[1]);
  }
}

TEST_F(RootSumEval, TheF64EvaluatorsValueRootSums) {
  const ExprId rs = pool.intern(node::RootSum{poly({-2, 0, 1}), x, pool.mul({p(x, 2), y})});
  F64Bindings b;
  b[y] = 1.5;
  EXPECT_NEAR(*eval_f64(pool.add({rs, i(1)}), b, pool), 7.0, 1e-12);
  EXPECT_FALSE(eval_f64(rs, {}, pool));
  // eval_f64_at binds only its variable.
  EXPECT_NEAR(*eval_f64_at(rs, y, 2.0, pool), 8.0, 1e-12);
  EXPECT_FALSE(eval_f64_at(rs, pool.symbol("t", Domain::Real), 2.0, pool));
}

}  // namespace
}  // namespace veltrane
