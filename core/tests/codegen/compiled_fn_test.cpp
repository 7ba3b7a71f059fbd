// Compiled functions: the backend choice, the interpreter, native code and
// its agreement with the interpreter, and the batch entries.
#include "codegen/compiled_fn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/panic.hpp"
#include "../support/codegen_expr.hpp"

namespace veltrane {
namespace {

class Compiled : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }

  CompiledFnRef make(ExprId e, std::vector<ExprId> inputs, CompileOptions options = {}) {
    Result<CompiledFnRef, JitError> f = compile_expr(e, inputs, pool, options);
    EXPECT_TRUE(f.ok());
    return f.value();
  }
};

TEST_F(Compiled, AutoModeSwitchesToNativeCodeAbove64DistinctNodes) {
  // sin applied 63 times to x: 64 distinct nodes; once more: 65.
  const ExprId at64 = test::nest(pool, "sin", x, 63);
  const ExprId at65 = test::nest(pool, "sin", x, 64);
  ASSERT_EQ(count_dag_nodes(at64, pool), 64u);
  ASSERT_EQ(count_dag_nodes(at65, pool), 65u);
  EXPECT_FALSE(make(at64, {x})->is_native());
  EXPECT_TRUE(make(at65, {x})->is_native());
  // The size hint: 16 keeps the interpreter, 17 asks for native code.
  EXPECT_FALSE(make(x, {x}, {16, CompileMode::Auto})->is_native());
  EXPECT_TRUE(make(x, {x}, {17, CompileMode::Auto})->is_native());
  EXPECT_FALSE(make(at65, {x}, {std::nullopt, CompileMode::Interpreter})->is_native());
  EXPECT_TRUE(make(x, {x}, {std::nullopt, CompileMode::Native})->is_native());
}

TEST_F(Compiled, SharedSubexpressionsCountOnce) {
  const ExprId xx = pool.mul({x, y});
  const ExprId e = pool.add({xx, pool.func("sin", {xx})});
  // x, y, x·y, sin(x·y) and the sum.
  EXPECT_EQ(count_dag_nodes(e, pool), 5u);
}

TEST_F(Compiled, NativeAndInterpretedValuesAgreeOnAWaveSum) {
  const ExprId e = test::wave_sum(pool, x);
  ASSERT_GT(count_dag_nodes(e, pool), 64u);
  CompiledFnRef native = make(e, {x});
  CompiledFnRef interp = make(e, {x}, {std::nullopt, CompileMode::Interpreter});
  ASSERT_TRUE(native->is_native());
  ASSERT_FALSE(interp->is_native());
  std::vector<double> xs(1000), a(1000), b(1000);
  for (int k = 0; k < 1000; ++k) xs[k] = -7.0 + 14.0 * k / 999.0;
  const std::span<const double> cols[] = {xs};
  native->call_batch(cols, a);
  interp->call_batch(cols, b);
  for (int k = 0; k < 1000; ++k) {
    EXPECT_NEAR(a[k], b[k], 1e-12 * std::max(1.0, std::fabs(b[k]))) << "x = " << xs[k];
    EXPECT_EQ(native->call(std::vector<double>{xs[k]}), a[k]);
  }
}

TEST_F(Compiled, BothBodiesTakeTheLastOfEqualInputsAndInputsAsGivenValues) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.mul({x, i(10)}), {x, x}, {std::nullopt, mode});
    EXPECT_EQ(f->n_inputs(), 2u);
    EXPECT_EQ(f->call(std::vector<double>{1.0, 2.0}), 20.0);
    // sin(x) is an input of its own: its supplied value is used.
    const ExprId s = pool.func("sin", {x});
    CompiledFnRef g = make(pool.add({s, x}), {x, s}, {std::nullopt, mode});
    EXPECT_EQ(g->call(std::vector<double>{1.0, 5.0}), 6.0);
  }
}

TEST_F(Compiled, WhatNativeCodeRefusesStaysInterpreted) {
  struct Case {
    ExprId expr;
    JitError::Kind kind;
    std::string text;
  };
  const ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(1)}}, i(2));
  const std::vector<Case> cases = {
      {pool.func("gamma", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'gamma'"},
      {pool.func("erf", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'erf'"},
      {pool.func("pow", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'pow'"},
      {pool.func("atan2", {x, y}), JitError::Kind::UnsupportedNode, ""},
      {pw, JitError::Kind::UnsupportedNode, ""},
      {pool.add({pool.func("sin", {x}), y}), JitError::Kind::UnsupportedNode,
       "unsupported expression node: unbound symbol 'y'"},
  };
  for (const Case& c : cases) {
    Result<CompiledFn, JitError> native = compile_native(c.expr, {x}, pool);
    ASSERT_FALSE(native.ok());
    EXPECT_EQ(native.error().kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(native.error().display(), c.text);
    }
    EXPECT_FALSE(make(c.expr, {x}, {std::nullopt, CompileMode::Native})->is_native());
  }
  // The interpreter values what it can and gives NaN for the rest.
  EXPECT_EQ(make(pw, {x})->call(std::vector<double>{-1.0}), 1.0);
  EXPECT_TRUE(std::isnan(make(pool.add({pool.func("sin", {x}), y}), {x})->call(std::vector<double>{1.0})));
}

TEST_F(Compiled, JitErrorTexts) {
  EXPECT_EQ((JitError{JitError::Kind::CompilationFailed, "missing Add child"}).display(),
            "JIT compilation failed: missing Add child");
  EXPECT_EQ((JitError{JitError::Kind::NotAvailable, "none"}).display(), "JIT not available: none");
  EXPECT_NE((JitError{JitError::Kind::Init, "d"}).display().find("LLVM"), std::string::npos);
}

TEST_F(Compiled, SumsStartFromPositiveZeroInBothBodies) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.add({x, y}), {x, y}, {std::nullopt, mode});
    const double v = f->call(std::vector<double>{-0.0, -0.0});
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
  }
}

TEST(JitRuntime, TheSystemsOwnDefinitions) {
  EXPECT_EQ(jit_runtime_atanh(1.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(jit_runtime_atanh(-1.0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(jit_runtime_round(2.5), 3.0);
  EXPECT_EQ(jit_runtime_round(-2.5), -3.0);
  EXPECT_EQ(jit_runtime_sign(-3.0), -1.0);
  EXPECT_EQ(jit_runtime_sign(3.0), 1.0);
  for (double v : {-0.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(jit_runtime_sign(v), 0.0);
    EXPECT_FALSE(std::signbit(jit_runtime_sign(v)));
  }
}

TEST_F(Compiled, NativeCodeCallsTheRuntimeRoutines) {
  // One expression over every one-argument routine, forced native, against
  // the interpreter (the registry's values) at points inside every domain.
  std::vector<ExprId> terms;
  for (const char* fn : {"sin", "cos", "exp", "log", "sqrt", "tan", "abs", "sinh", "cosh", "tanh", "asin", "acos",
                         "atan", "asinh", "atanh", "floor", "ceil", "round", "sign"}) {
    terms.push_back(pool.func(fn, {x}));
  }
  terms.push_back(pool.func("acosh", {pool.add({x, i(2)})}));
  terms.push_back(pool.pow(x, pool.rational_i32(3, 2)));
  const ExprId e = pool.add(terms);
  CompiledFnRef native = make(e, {x}, {std::nullopt, CompileMode::Native});
  CompiledFnRef interp = make(e, {x}, {std::nullopt, CompileMode::Interpreter});
  ASSERT_TRUE(native->is_native());
  for (double v : {0.1, 0.25, 0.5, 0.75}) {
    const double a = native->call(std::vector<double>{v});
    const double b = interp->call(std::vector<double>{v});
    EXPECT_NEAR(a, b, 1e-12 * std::fabs(b)) << v;
  }
}

TEST_F(Compiled, CountAndLengthMismatchesStopBeforeWriting) {
  CompiledFnRef f = make(pool.add({x, y}), {x, y});
  try {
    (void)f->call(std::vector<double>{1, 2, 3});
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "expected 2 inputs, got 3");
  }
  std::vector<double> a{1, 2}, b{1};
  std::vector<double> out{7, 7};
  const std::span<const double> one[] = {a};
  const std::span<const double> ragged[] = {a, b};
  EXPECT_THROW(f->call_batch(one, out), Panic);
  EXPECT_THROW(f->call_batch(ragged, out), Panic);
  EXPECT_THROW(f->call_batch_par(ragged, out), Panic);
  EXPECT_THROW(f->call_batch_flat(a, out), Panic);
  EXPECT_EQ(out, (std::vector<double>{7, 7}));
}

TEST_F(Compiled, BatchLayoutsAndParallelAgree) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.add({x, pool.mul({i(3), y})}), {x, y}, {std::nullopt, mode});
    // Input-major: (x=1, y=10) and (x=2, y=20).
    std::vector<double> out(2);
    f->call_batch_flat(std::vector<double>{1, 2, 10, 20}, out);
    EXPECT_EQ(out, (std::vector<double>{31, 62}));
    std::vector<double> xs(5000), ys(5000), seq(5000), par(5000);
    for (int k = 0; k < 5000; ++k) {
      xs[k] = k * 0.37;
      ys[k] = -k * 1.1;
    }
    const std::span<const double> cols[] = {xs, ys};
    f->call_batch(cols, seq);
    f->call_batch_par(cols, par);
    EXPECT_EQ(seq, par);
  }
}

TEST_F(Compiled, ZeroInputFunctionsFillEverySlot) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.add({i(2), pool.rational_i32(1, 2)}), {}, {std::nullopt, mode});
    std::vector<double> a(3, -1.0), b(3, -1.0), c(3, -1.0);
    f->call_batch({}, a);
    f->call_batch_flat({}, b);
    f->call_batch_par({}, c);
    for (const auto& v : {a, b, c}) EXPECT_EQ(v, (std::vector<double>(3, 2.5)));
    EXPECT_EQ(f->call({}), 2.5);
  }
}

}  // namespace
}  // namespace veltrane
