// StableHLO text: the exact module forms, the expansions, constants, the
// refusals and the line cap.
#include "codegen/stablehlo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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

TEST_F(StableHlo, ShareHeavyDagsStopAtTheLineCap) {
  // e ← sin(e) + cos(e): 2⁴⁰ lines of a tree walk.
  ExprId e = x;
  for (int k = 0; k < 40; ++k) e = pool.add({pool.func("sin", {e}), pool.func("cos", {e})});
  EXPECT_EQ(to_stablehlo(e, {x}, "f", pool).value(), "");
}

}  // namespace
}  // namespace veltrane
