/*
 * Checks the builders that assemble derivative formulas as expression trees, and the helper that
 * reads a positive integer out of a node. Expected trees are built in the same pool, so comparing
 * ids compares structure, including factors left unsimplified.
 */
#include "primitive/builders.hpp"

#include <gtest/gtest.h>

#include "diff/diff.hpp"
#include "../support/wrt.hpp"

namespace veltrane {
namespace {

using testing_support::wrt;

class Builders : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
};

TEST_F(Builders, ExponentialIntegralFamily) {
  const ExprId x2 = pool.pow(x, i(2));
  const std::vector<ExprId> args{x2};
  // Si(x²): sin(x²), Pow(x², −1) and the factors of d(x²)/dx in one product.
  const ExprId dx2 = diff(x2, x, pool)->value;
  EXPECT_EQ(expint_derivative_forward(args, wrt(pool, x), pool, "sin"),
            pool.mul({pool.func("sin", {x2}), pool.pow(x2, i(-1)), dx2}));
  // Ei(y) by x: the derivative factor is 0 and the product is not folded.
  const ExprId dy = diff(y, x, pool)->value;
  EXPECT_EQ(expint_derivative_forward(std::vector<ExprId>{y}, wrt(pool, x), pool, "exp"),
            pool.mul({pool.func("exp", {y}), pool.pow(y, i(-1)), dy}));
  EXPECT_FALSE(expint_derivative_forward({}, wrt(pool, x), pool, "exp"));
  // g has no known derivative, so the inner diff fails and the builder passes that on as an empty
  // result.
  EXPECT_FALSE(expint_derivative_forward(std::vector<ExprId>{pool.func("g", {x})}, wrt(pool, x), pool, "exp"));

  const ExprId s = pool.symbol("s", Domain::Real);
  // The reverse form is seed · cosh(u)/u, one entry for the single argument. The derivative of u
  // is left out, since the rule stops at the argument.
  EXPECT_EQ(expint_derivative_reverse(args, s, pool, "cosh"),
            (std::vector<ExprId>{pool.mul({s, pool.func("cosh", {x2}), pool.pow(x2, i(-1))})}));
  EXPECT_FALSE(expint_derivative_reverse({}, s, pool, "cosh"));
}

TEST_F(Builders, FresnelAndDilogCores) {
  const ExprId c = fresnel_derivative_core("cos", x, pool);
  const auto& fn = std::get<node::Func>(pool.get(c));
  EXPECT_EQ(fn.name, "cos");
  ASSERT_EQ(fn.args.size(), 1u);
  // The factor is a 53-bit float, not a symbolic constant, so precision and value must both match
  // for the ids to agree.
  const ExprId half_pi = pool.float_(53, 1.5707963267948966);
  EXPECT_EQ(fn.args[0], pool.mul({half_pi, pool.pow(x, i(2))}));
  EXPECT_EQ(std::get<node::Float>(pool.get(half_pi)).value.prec(), 53u);

  // This is -log(1 - x)/x, without an inner derivative factor.
  EXPECT_EQ(dilog_derivative_core(x, pool),
            pool.mul({i(-1), pool.func("log", {pool.add({i(1), pool.mul({i(-1), x})})}), pool.pow(x, i(-1))}));
}

TEST_F(Builders, PositiveIntegerArgument) {
  EXPECT_EQ(integer_node_to_i64(i(5), pool), std::optional<std::int64_t>(5));
  EXPECT_EQ(integer_node_to_i64(pool.integer_i64(INT64_MAX), pool), std::optional<std::int64_t>(INT64_MAX));
  // Zero, negatives and 2^70 fail on range. The others fail on node kind: 5/1 and 5.0 are refused
  // although their value is 5.
  for (ExprId e : {i(0), i(-3), pool.intern(node::Integer{BigInt(1) << 70}), pool.rational_i32(5, 1),
                   pool.rational_i32(1, 2), x, pool.float_(53, 5.0)}) {
    EXPECT_FALSE(integer_node_to_i64(e, pool));
  }
}

}  // namespace
}  // namespace veltrane
