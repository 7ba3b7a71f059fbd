// StableHLO text: the exact module forms, the expansions, constants, the
// refusals and the line cap.
#include "codegen/stablehlo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

class StableHlo : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }

  // The body lines of the module of e over [x] and the returned name.
  std::string body(ExprId e, std::vector<ExprId> inputs = {}) {
    if (inputs.empty()) inputs = {x};
    const std::string text = to_stablehlo(e, inputs, "f", pool).value();
    const std::size_t from = text.find("{\n    ", text.find("func.func")) + 6;
    const std::size_t to = text.find("\n  }\n}");
    return text.substr(from, to - from);
  }
};

TEST_F(StableHlo, AnInputAloneGivesAnEmptyBody) {
  EXPECT_EQ(to_stablehlo(x, {x}, "f", pool).value(),
            "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    \n    return %arg0 : tensor<f64>\n  "
            "}\n}");
}

TEST_F(StableHlo, OperationLines) {
  const ExprId sum = pool.add({x, y});
  const auto& args = std::get<node::Add>(pool.get(sum)).args;
  const std::string first = args[0] == x ? "%arg0" : "%arg1", second = args[0] == x ? "%arg1" : "%arg0";
  EXPECT_EQ(body(sum, {x, y}),
            "%v0 = stablehlo.add " + first + ", " + second + " : tensor<f64>\n    return %v0 : tensor<f64>");
  const std::pair<ExprId, std::string> cases[] = {
      {pool.pow(x, i(2)), "%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>\n    return %v0"},
      {pool.pow(x, i(-1)),
       "%v0 = stablehlo.constant dense<1.0> : tensor<f64>\n    %v1 = stablehlo.divide %v0, %arg0 : tensor<f64>\n    "
       "return %v1"},
      {pool.pow(x, i(3)),
       "%v0 = stablehlo.constant dense<3.0> : tensor<f64>\n    %v1 = stablehlo.power %arg0, %v0 : tensor<f64>\n    "
       "return %v1"},
      {pool.pow(x, pool.float_(53, 0.5)),
       "%v0 = stablehlo.constant dense<0.5> : tensor<f64>\n    %v1 = stablehlo.power %arg0, %v0 : tensor<f64>\n    "
       "return %v1"},
      {pool.func("sinh", {x}),
       "%v1 = stablehlo.exponential %arg0 : tensor<f64>\n    %v2 = stablehlo.negate %arg0 : tensor<f64>\n    %v3 = "
       "stablehlo.exponential %v2 : tensor<f64>\n    %v4 = stablehlo.subtract %v1, %v3 : tensor<f64>\n    %v5 = "
       "stablehlo.constant dense<2.0> : tensor<f64>\n    %v0 = stablehlo.divide %v4, %v5 : tensor<f64>\n    return "
       "%v0"},
      {pool.func("tan", {x}),
       "%v1 = stablehlo.sine %arg0 : tensor<f64>\n    %v2 = stablehlo.cosine %arg0 : tensor<f64>\n    %v0 = "
       "stablehlo.divide %v1, %v2 : tensor<f64>\n    return %v0"},
      {pool.intern(node::Add{{pool.func("sin", {x}), pool.func("sin", {x})}}),
       "%v0 = stablehlo.sine %arg0 : tensor<f64>\n    %v1 = stablehlo.sine %arg0 : tensor<f64>\n    %v2 = "
       "stablehlo.add %v0, %v1 : tensor<f64>\n    return %v2"},
      // π is its double, unless an input stands for it.
      {pool.pi_symbol(), "%v0 = stablehlo.constant dense<3.141592653589793> : tensor<f64>\n    return %v0"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(body(e), want + " : tensor<f64>");
  // With inputs [x, x] both arguments are declared and x is the second.
  const std::string twice = to_stablehlo(pool.func("exp", {x}), {x, x}, "g", pool).value();
  EXPECT_NE(twice.find("@g(%arg0: tensor<f64>, %arg1: tensor<f64>)"), std::string::npos);
  EXPECT_NE(twice.find("stablehlo.exponential %arg1"), std::string::npos);
  EXPECT_EQ(body(pool.pi_symbol(), {pool.pi_symbol()}), "\n    return %arg0 : tensor<f64>");
}

TEST_F(StableHlo, ExactOperandsAreCombinedBeforeTheyAreRounded) {
  // x + 1 + 2⁶⁰ − 2⁶⁰: the three exact operands are the one constant 1 in
  // the place of the first; lowered one by one the sum would lose the 1.
  const ExprId big = pool.intern(node::Integer{BigInt(1) << 60});
  const ExprId minus_big = pool.intern(node::Integer{-(BigInt(1) << 60)});
  const ExprId sum = pool.intern(node::Add{{x, i(1), big, minus_big}});
  EXPECT_EQ(body(sum),
            "%v0 = stablehlo.constant dense<1.0> : tensor<f64>\n    %v1 = stablehlo.add %arg0, %v0 : tensor<f64>\n"
            "    return %v1 : tensor<f64>");
  EXPECT_EQ(stablehlo_line_count(sum, {x}, pool), std::optional<std::uint64_t>{2});
  // 2¹¹⁰⁰ · 2⁻¹¹⁰⁰ is 1, not ∞ · 0 (nor a refusal of the infinite constant).
  const ExprId huge = pool.intern(node::Integer{BigInt(1) << 1100});
  const ExprId tiny = pool.intern(node::Rational{BigRat(BigInt(1), BigInt(1) << 1100)});
  const ExprId product = pool.func("sin", {pool.intern(node::Mul{{huge, tiny}})});
  EXPECT_EQ(body(product),
            "%v0 = stablehlo.constant dense<1.0> : tensor<f64>\n    %v1 = stablehlo.sine %v0 : tensor<f64>\n    "
            "return %v1 : tensor<f64>");
  EXPECT_EQ(stablehlo_line_count(product, {x}, pool), std::optional<std::uint64_t>{2});
}

TEST_F(StableHlo, Constants) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "dense<2.0>"},       {1e16, "dense<1.0e16>"}, {1e-5, "dense<1.0e-5>"},
      {1.5e-7, "dense<1.5e-7>"}, {-0.0, "dense<-0.0>"},
  };
  for (const auto& [v, want] : cases) {
    const std::string text = to_stablehlo(pool.float_(53, v), {}, "c", pool).value();
    EXPECT_NE(text.find(want), std::string::npos) << text;
  }
}

TEST_F(StableHlo, WhatCannotBeLoweredGivesTheEmptyText) {
  const ExprId cases[] = {
      pool.func("erf", {x}),
      pool.piecewise({{pool.lt(x, i(0)), i(1)}}, i(2)),
      pool.add({x, y}),
      pool.float_(53, std::numeric_limits<double>::infinity()),
  };
  for (ExprId e : cases) EXPECT_EQ(to_stablehlo(e, {x}, "f", pool).value(), "");
}

// The number of operation lines of a module's body.
std::size_t body_lines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find(" = stablehlo."); at != std::string::npos; at = text.find(" = stablehlo.", at + 1))
    ++n;
  return n;
}

TEST_F(StableHlo, TheLineCountIsTheWalksOwn) {
  const ExprId s = pool.func("sin", {x});
  const ExprId cases[] = {
      x,
      pool.pow(x, i(-1)),
      pool.pow(pool.add({x, y}), i(0)),
      pool.pow(s, i(2)),
      pool.pow(s, i(5)),
      pool.pow(x, pool.rational(1, 3)),
      pool.mul({pool.func("tan", {s}), pool.func("cosh", {s}), pool.func("sinh", {pool.add({s, i(1)})})}),
      pool.intern(node::Add{{s, s, pool.pi_symbol()}}),
      pool.add({pool.pow(x, y), pool.func("exp", {pool.mul({i(3), x, y})})}),
  };
  for (ExprId e : cases) {
    SCOPED_TRACE(display_plain(pool, e));
    const std::optional<std::uint64_t> count = stablehlo_line_count(e, {x, y}, pool);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, body_lines(to_stablehlo(e, {x, y}, "f", pool).value()));
  }
  // An input is not walked into: sin(x) named as an input costs no line.
  EXPECT_EQ(stablehlo_line_count(pool.add({s, i(1)}), {s}, pool), std::optional<std::uint64_t>{2});
  EXPECT_EQ(stablehlo_line_count(pool.func("erf", {x}), {x}, pool), std::nullopt);
  EXPECT_EQ(stablehlo_line_count(pool.func("sin", {x, y}), {x, y}, pool), std::nullopt);
}

TEST_F(StableHlo, ShareHeavyDagsAreRefusedPastTheLineLimit) {
  // e ← sin(e) + cos(e): 3·(2⁴⁰ − 1) lines of a tree walk from 81 nodes.
  ExprId e = x;
  for (int k = 0; k < 40; ++k) e = pool.add({pool.func("sin", {e}), pool.func("cos", {e})});
  const auto r = to_stablehlo(e, {x}, "f", pool);
  ASSERT_FALSE(r.ok());
  const auto* limit = std::get_if<StableHloLimitError>(&r.error());
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->lines, 3 * ((std::uint64_t{1} << 40) - 1));
  EXPECT_EQ(limit->code(), "E-CODEGEN-002");
  EXPECT_EQ(limit->display().rfind("the StableHLO text of this expression would hold 3298534883325 operation lines, "
                                   "past the limit of 1000000",
                                   0),
            0u);
  // Naming the shared subexpression as an input removes the blow-up.
  ExprId inner = x;
  for (int k = 0; k < 30; ++k) inner = pool.add({pool.func("sin", {inner}), pool.func("cos", {inner})});
  ExprId outer = inner;
  for (int k = 0; k < 10; ++k) outer = pool.add({pool.func("sin", {outer}), pool.func("cos", {outer})});
  EXPECT_TRUE(to_stablehlo(outer, {inner}, "f", pool).ok());
  // A text that cannot be lowered is still the empty text, however large.
  EXPECT_EQ(to_stablehlo(pool.add({e, pool.func("erf", {x})}), {x}, "f", pool).value(), "");
}

TEST_F(StableHlo, AWalkTheBudgetStopsIsRefusedWithTheStop) {
  // Some 600000 lines, within the limit, under a budget of a few steps.
  ExprId e = x;
  for (int k = 0; k < 17; ++k) e = pool.add({pool.func("sin", {e}), pool.func("cos", {e})});
  ASSERT_LE(*stablehlo_line_count(e, {x}, pool), kStableHloLineLimit);
  push_budget(BudgetLimits{.max_steps = 10});
  const auto r = to_stablehlo(e, {x}, "f", pool);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(std::get_if<BudgetExceeded>(&r.error()), nullptr);
}

}  // namespace
}  // namespace veltrane
