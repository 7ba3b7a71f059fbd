// Compiled functions: the backend choice, the interpreter, native code and
// its agreement with the interpreter, and the batch entries.
#include "codegen/compiled_fn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <thread>
#include <vector>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "codegen/jit_runtime.hpp"
#include "kernel/display.hpp"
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
  ASSERT_TRUE(native->call_batch(cols, a).ok());
  ASSERT_TRUE(interp->call_batch(cols, b).ok());
  for (int k = 0; k < 1000; ++k) {
    EXPECT_NEAR(a[k], b[k], 1e-12 * std::max(1.0, std::fabs(b[k]))) << "x = " << xs[k];
    EXPECT_EQ(native->call(std::vector<double>{xs[k]}), a[k]);
  }
}

TEST_F(Compiled, BothBodiesTakeInputsAsGivenValues) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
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
    bool compiles;  // compile_expr takes it (and interprets it) over [x, y]
  };
  const ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(1)}}, i(2));
  const std::vector<Case> cases = {
      {pool.func("gamma", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'gamma'", true},
      {pool.func("erf", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'erf'", true},
      {pool.func("pow", {x}), JitError::Kind::UnsupportedNode, "unsupported expression node: function 'pow'", false},
      {pool.func("atan2", {x, y}), JitError::Kind::UnsupportedNode, "", true},
      {pw, JitError::Kind::UnsupportedNode, "", true},
      {pool.add({pool.func("sin", {x}), y}), JitError::Kind::UnsupportedNode,
       "unsupported expression node: unbound symbol 'y'", false},
  };
  for (const Case& c : cases) {
    Result<CompiledFn, JitError> native = compile_native(c.expr, {x}, pool);
    ASSERT_FALSE(native.ok());
    EXPECT_EQ(native.error().kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(native.error().display(), c.text);
    }
    if (c.compiles) {
      EXPECT_FALSE(make(c.expr, {x, y}, {std::nullopt, CompileMode::Native})->is_native());
    }
  }
  EXPECT_EQ(make(pw, {x})->call(std::vector<double>{-1.0}), 1.0);
}

TEST_F(Compiled, WhatCouldOnlyGiveNaNIsRefusedWhenCompiling) {
  // An unknown function, a known one with an argument count it has no value
  // for and a symbol that is not an input: each is refused by every mode,
  // naming the node, before a body is built.
  struct Case {
    ExprId expr;
    std::vector<ExprId> inputs;
    const char* code;
    std::string text;
  };
  const ExprId u = pool.symbol("u", Domain::Real);
  const std::vector<Case> cases = {
      {pool.add({pool.func("mystery", {x}), i(1)}),
       {x},
       "E-JIT-001",
       "cannot compile mystery(x): no function of that name has a numeric value"},
      {pool.func("heaviside", {u, pool.rational_i32(1, 2)}),
       {u},
       "E-JIT-002",
       "cannot compile heaviside(u, 1/2): the function has no numeric value with 2 argument(s)"},
      {pool.add({pool.func("sin", {x}), y}),
       {x},
       "E-JIT-003",
       "cannot compile: the symbol 'y' is not among the inputs"},
      // (x·10⁴⁰⁰ + 1)/10⁴⁰⁰: the factor 10⁴⁰⁰ of x is rounded alone, to ∞.
      {pool.mul({pool.add({pool.mul({x, pool.pow(i(10), i(400))}), i(1)}), pool.pow(pool.pow(i(10), i(400)), i(-1))}),
       {x},
       "E-JIT-006",
       "cannot compile: the constant 10^400 is past the range of doubles, so every point would pass an infinite "
       "value"},
  };
  for (const Case& c : cases) {
    for (CompileMode mode : {CompileMode::Auto, CompileMode::Interpreter, CompileMode::Native}) {
      Result<CompiledFnRef, JitError> f = compile_expr(c.expr, c.inputs, pool, {std::nullopt, mode});
      ASSERT_FALSE(f.ok()) << c.code;
      EXPECT_TRUE(f.error().is_refusal());
      EXPECT_EQ(f.error().code(), c.code);
      EXPECT_EQ(f.error().display(), c.text);
      EXPECT_TRUE(f.error().remediation().has_value());
    }
  }
  // Exact numbers past the range whose exact combination fits compile.
  EXPECT_EQ(make(pool.mul({x, pool.pow(i(10), i(400)), pool.pow(i(10), i(-399))}), {x})->call(std::vector<double>{2.0}),
            20.0);
  // The same shapes that have a value everywhere compile: the symbol "pi",
  // heaviside of one argument, two-argument atan2, an input whose operands
  // are not inputs.
  EXPECT_EQ(make(pool.func("heaviside", {x}), {x})->call(std::vector<double>{2.0}), 1.0);
  EXPECT_TRUE(compile_expr(pool.mul({pool.pi_symbol(), x}), {x}, pool).ok());
  EXPECT_EQ(make(pool.func("atan2", {x, y}), {x, y})->call(std::vector<double>{0.0, 1.0}), 0.0);
  EXPECT_EQ(make(pool.add({pool.func("sin", {y}), x}), {x, pool.func("sin", {y})})->call(std::vector<double>{1.0, 2.0}),
            3.0);
}

TEST_F(Compiled, AnInputListedTwiceTakesTheLaterPositionsValue) {
  // Every position keeps its argument (the input count includes both), and
  // the later of two equal inputs gives the value, in both bodies, for one
  // point and for a batch.
  const ExprId e = pool.add({pool.mul({x, i(10)}), y});
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(e, {x, y, x}, {std::nullopt, mode});
    EXPECT_EQ(f->n_inputs(), 3u);
    EXPECT_EQ(f->call(std::vector<double>{1.0, 2.0, 3.0}), 32.0);
    const std::vector<double> flat{1.0, 1.0, 2.0, 2.0, 3.0, 4.0};  // one row per input, two points
    std::vector<double> out(2);
    ASSERT_TRUE(f->call_batch_flat(flat, out).ok());
    EXPECT_EQ(out, (std::vector<double>{32.0, 42.0}));
  }
}

TEST_F(Compiled, AnInputTheExpressionNeverReadsLeavesItsValueAlone) {
  // 10·x + 1 over [x, y]: y's value, finite or not, never reaches the root,
  // in either body, for one point and for a batch; x's still is checked.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ExprId e = pool.add({pool.mul({x, i(10)}), i(1)});
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(e, {x, y}, {std::nullopt, mode});
    for (double unused : {inf, -inf, nan, 0.5}) {
      EXPECT_EQ(f->call(std::vector<double>{2.0, unused}), 21.0) << unused;
      const std::vector<double> flat{2.0, 3.0, unused, unused};
      std::vector<double> out(2);
      ASSERT_TRUE(f->call_batch_flat(flat, out).ok());
      EXPECT_EQ(out, (std::vector<double>{21.0, 31.0})) << unused;
    }
    EXPECT_TRUE(std::isnan(f->call(std::vector<double>{inf, 0.0})));
  }
}

TEST_F(Compiled, TheInterpreterGivesTheValuesOfTheEvaluator) {
  // Interpreted functions against eval_f64 with the inputs bound: the same
  // value to the bit, or NaN where the evaluator has none or passes through a
  // value that is not finite below the root.
  const std::vector<ExprId> exprs = {
      test::wave_sum(pool, x),
      pool.add({pool.func("gamma", {x}), pool.func("atan2", {x, y})}),
      pool.mul({pool.pow(x, pool.rational_i32(3, 2)), pool.pow(y, i(-3)), pool.float_(53, 0.1)}),
      pool.add({pool.func("log", {x}), pool.func("sqrt", {y}), pool.func("erf", {pool.mul({x, y})})}),
      pool.piecewise({{pool.lt(x, y), pool.func("sin", {x})}}, pool.func("cos", {y})),
  };
  for (ExprId e : exprs) {
    CompiledFnRef f = make(e, {x, y}, {std::nullopt, CompileMode::Interpreter});
    for (const auto& [vx, vy] : std::vector<std::pair<double, double>>{{0.5, 2.0}, {-1.5, 0.25}, {3.0, -0.0}}) {
      F64Bindings b;
      b[x] = vx;
      b[y] = vy;
      F64Memo memo;
      const std::optional<double> want = eval_f64_node(e, b, pool, memo);
      const bool through_non_finite = std::any_of(memo.begin(), memo.end(), [&](const auto& kv) {
        return kv.first != e && kv.first != x && kv.first != y && !std::isfinite(kv.second);
      });
      const double got = f->call(std::vector<double>{vx, vy});
      if (!want || std::isnan(*want) || through_non_finite) {
        EXPECT_TRUE(std::isnan(got)) << vx << ", " << vy;
      } else {
        EXPECT_EQ(got, *want) << vx << ", " << vy;
        EXPECT_EQ(std::signbit(got), std::signbit(*want));
      }
    }
  }
}

TEST_F(Compiled, NativeCompilesOnSeveralThreadsAtOnce) {
  // Every thread compiles its own functions while the others compile and
  // release theirs; each function keeps its own code.
  std::vector<ExprId> exprs;
  for (int k = 1; k <= 4; ++k) exprs.push_back(pool.add({test::wave_sum(pool, x), i(k)}));
  std::vector<CompiledFnRef> kept(exprs.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < exprs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        Result<CompiledFn, JitError> f = compile_native(exprs[t], {x}, pool);
        if (f.ok()) kept[t] = std::make_shared<const CompiledFn>(std::move(f.value()));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const double base =
      make(test::wave_sum(pool, x), {x}, {std::nullopt, CompileMode::Interpreter})->call(std::vector<double>{0.75});
  for (std::size_t t = 0; t < exprs.size(); ++t) {
    ASSERT_TRUE(kept[t] != nullptr && kept[t]->is_native());
    EXPECT_NEAR(kept[t]->call(std::vector<double>{0.75}), base + static_cast<double>(t + 1),
                1e-12 * std::fabs(base) + 1e-12);
  }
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

TEST(JitRuntime, SinCosGivesTheValuesOfSinAndCos) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -0.0, 5e-324, 1e-8, 0.5, -2.0, 3.141592653589793, 1e6, -7.5e15, 1e22, 1e300, inf, -inf,
                   std::numeric_limits<double>::quiet_NaN()}) {
    const JitSinCos r = jit_runtime_sincos(v);
    const double s = std::sin(v), c = std::cos(v);
    if (std::isnan(s)) {
      EXPECT_TRUE(std::isnan(r.sin)) << v;
      EXPECT_TRUE(std::isnan(r.cos)) << v;
      continue;
    }
    EXPECT_EQ(r.sin, s) << v;
    EXPECT_EQ(std::signbit(r.sin), std::signbit(s)) << v;
    EXPECT_EQ(r.cos, c) << v;
  }
}

TEST_F(Compiled, SinAndCosOfOneArgumentAndSmallPowersMatchTheInterpreter) {
  // sin and cos of 3x share one routine call in native code; x² and 1/x
  // take pow's shortcut.
  const ExprId tx = pool.mul({i(3), x});
  const ExprId e =
      pool.add({pool.mul({pool.func("sin", {tx}), pool.pow(x, i(2))}),
                pool.mul({pool.func("cos", {tx}), pool.pow(pool.add({x, i(1)}), i(-1))}), pool.func("sin", {x})});
  CompiledFnRef native = make(e, {x}, {std::nullopt, CompileMode::Native});
  CompiledFnRef interp = make(e, {x}, {std::nullopt, CompileMode::Interpreter});
  ASSERT_TRUE(native->is_native());
  for (double v : {-3.5, -1.0, -0.0, 0.0, 0.1, 2.0, 1e5, 1e200}) {
    const double a = native->call(std::vector<double>{v});
    const double b = interp->call(std::vector<double>{v});
    EXPECT_TRUE(a == b || std::fabs(a - b) <= 1e-15 * std::fabs(b) || (std::isnan(a) && std::isnan(b)))
        << v << ": " << a << " vs " << b;
  }
  // cos(3x) alone, when sin(3x) is an input of its own, still gets its value.
  const ExprId s = pool.func("sin", {tx});
  CompiledFnRef g = make(pool.add({s, pool.func("cos", {tx})}), {x, s}, {std::nullopt, CompileMode::Native});
  EXPECT_EQ(g->call(std::vector<double>{0.25, 10.0}), 0.0 + 10.0 + std::cos(0.75));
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
  EXPECT_THROW((void)f->call_batch(one, out), Panic);
  EXPECT_THROW((void)f->call_batch(ragged, out), Panic);
  EXPECT_THROW((void)f->call_batch_par(ragged, out), Panic);
  EXPECT_THROW((void)f->call_batch_flat(a, out), Panic);
  EXPECT_EQ(out, (std::vector<double>{7, 7}));
}

TEST_F(Compiled, BatchLayoutsAndParallelAgree) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.add({x, pool.mul({i(3), y})}), {x, y}, {std::nullopt, mode});
    // Input-major: (x=1, y=10) and (x=2, y=20).
    std::vector<double> out(2);
    ASSERT_TRUE(f->call_batch_flat(std::vector<double>{1, 2, 10, 20}, out).ok());
    EXPECT_EQ(out, (std::vector<double>{31, 62}));
    std::vector<double> xs(5000), ys(5000), seq(5000), par(5000);
    for (int k = 0; k < 5000; ++k) {
      xs[k] = k * 0.37;
      ys[k] = -k * 1.1;
    }
    const std::span<const double> cols[] = {xs, ys};
    ASSERT_TRUE(f->call_batch(cols, seq).ok());
    ASSERT_TRUE(f->call_batch_par(cols, par).ok());
    EXPECT_EQ(seq, par);
  }
}

TEST_F(Compiled, ChunkedBatchesAgreeWithSinglePoints) {
  // One input read in place and two gathered per chunk, over several chunks
  // and a short last one.
  const std::size_t n = 3 * CompiledFn::kBatchChunk + 5;
  std::vector<double> xs(n), ys(n);
  for (std::size_t k = 0; k < n; ++k) {
    xs[k] = -3.0 + 0.001 * static_cast<double>(k);
    ys[k] = 0.5 * static_cast<double>(k % 17);
  }
  const ExprId one = test::wave_sum(pool, x);
  const ExprId two = pool.add({one, pool.mul({y, pool.func("sin", {y})})});
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(one, {x}, {std::nullopt, mode});
    CompiledFnRef g = make(two, {x, y}, {std::nullopt, mode});
    const std::span<const double> cols1[] = {xs};
    const std::span<const double> cols2[] = {xs, ys};
    std::vector<double> a(n), b(n), c(n), d(n);
    ASSERT_TRUE(f->call_batch(cols1, a).ok());
    ASSERT_TRUE(f->call_batch_par(cols1, b).ok());
    ASSERT_TRUE(g->call_batch(cols2, c).ok());
    ASSERT_TRUE(g->call_batch_par(cols2, d).ok());
    for (std::size_t k = 0; k < n; k += 997) {
      EXPECT_EQ(a[k], f->call(std::vector<double>{xs[k]})) << k;
      EXPECT_EQ(c[k], g->call(std::vector<double>{xs[k], ys[k]})) << k;
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, d);
  }
}

TEST_F(Compiled, InterpretedBatchesGiveTheValueOfEveryPoint) {
  // The interpreter runs a batch step by step across blocks of points: every
  // point still gets the value of a single call, NaN where a value below the
  // root is not finite or a function has none, the root's own ±∞ and -0.0
  // kept, at batch lengths around the block size.
  const ExprId inv_x = pool.pow(x, i(-1));
  // A program too long to run by blocks goes point by point.
  std::vector<ExprId> terms;
  for (int k = 1; k <= 400; ++k) terms.push_back(pool.func("sin", {pool.add({pool.mul({i(k), x}), y})}));
  const ExprId long_sum = pool.add(terms);
  const std::vector<ExprId> exprs = {
      pool.add({pool.mul({pool.func("sin", {x}), pool.func("exp", {pool.mul({i(-1), pool.pow(x, i(2))})})}),
                pool.pow(pool.func("cos", {y}), i(2))}),
      pool.mul({pool.func("sqrt", {pool.add({x, y})}), pool.func("log", {y})}),
      pool.add({inv_x, pool.func("atan2", {x, y})}),
      inv_x,
      pool.mul({i(-1), x, pool.func("gamma", {y})}),
      pool.add({x, x, y}),
      x,
      long_sum,
  };
  for (std::size_t n : {1u, 255u, 256u, 257u, 1000u}) {
    std::vector<double> xs(n), ys(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Zeros, negatives, a signed zero and large values among the points.
      xs[k] = k % 7 == 0 ? 0.0 : -2.0 + 0.0137 * static_cast<double>(k);
      ys[k] = k % 5 == 0 ? -0.0 : (k % 11 == 0 ? 800.0 : 1.5 - 0.01 * static_cast<double>(k % 300));
    }
    for (ExprId e : exprs) {
      CompiledFnRef f = make(e, {x, y}, {std::nullopt, CompileMode::Interpreter});
      const std::span<const double> cols[] = {xs, ys};
      std::vector<double> out(n);
      ASSERT_TRUE(f->call_batch(cols, out).ok());
      for (std::size_t k = 0; k < n; ++k) {
        const double want = f->call(std::vector<double>{xs[k], ys[k]});
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(out[k])) << display_plain(pool, e) << " at " << k;
        } else {
          EXPECT_EQ(out[k], want) << display_plain(pool, e) << " at " << k;
          EXPECT_EQ(std::signbit(out[k]), std::signbit(want)) << display_plain(pool, e) << " at " << k;
        }
      }
    }
  }
}

TEST_F(Compiled, LargeBatchesOfTheInterpreterRunNativeCodeWithItsValues) {
  // From kNativeBatchPoints points on, Auto mode's interpreter runs machine
  // code of its straight-line program: every point keeps the value of a
  // single interpreted call (the root's ±∞ and -0.0 included, NaN where a
  // value below the root is not finite), the sequential and parallel
  // batches agree, and so does the Interpreter mode's batch. A program with
  // a function without a plain f64 routine (erf, atan2, gamma) stays interpreted
  // and gives the same values.
  const ExprId inv_x = pool.pow(x, i(-1));
  const ExprId neg_one = i(-1);
  struct Case {
    ExprId expr;
    bool native;  // the program has machine code
  };
  const std::vector<Case> cases = {
      {pool.add({pool.pow(x, i(3)), pool.mul({i(-2), x}), i(1)}), true},
      {pool.add(
           {pool.mul({pool.pow(pool.add({x, y}), i(2)), pool.add({x, pool.mul({neg_one, y})})}), pool.mul({x, y})}),
       true},
      {pool.add({pool.mul({pool.func("sin", {x}), pool.func("exp", {pool.mul({neg_one, pool.pow(x, i(2))})})}),
                 pool.pow(pool.func("cos", {x}), i(2))}),
       true},
      {pool.mul({pool.func("sqrt", {pool.add({pool.pow(x, i(2)), pool.pow(y, i(2))})}), pool.func("log", {y})}), true},
      {pool.add({pool.func("sin", {y}), pool.func("cos", {pool.mul({i(3), y})}), pool.func("sqrt", {x})}), true},
      {pool.add({pool.func("atanh", {x}), pool.func("abs", {y}), pool.func("floor", {x}), pool.func("sign", {y})}),
       true},
      {pool.pow(x, y), true},
      {pool.pow(x, pool.rational_i32(1, 2)), true},
      // Rows of a constant zero: the optimiser fills them by memset.
      {pool.add({x, pool.mul({y, pool.func("sin", {pool.func("sqrt", {i(0)})})})}), true},
      {inv_x, true},
      {pool.add({inv_x, pool.func("erf", {y})}), false},
      {pool.add({inv_x, pool.func("atan2", {x, y})}), false},
      {pool.mul({i(-1), x, pool.func("gamma", {y})}), false},
  };
  const std::size_t n = CompiledFn::kNativeBatchPoints + 3;
  std::vector<double> xs(n), ys(n);
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0,   -0.0,   inf,      -inf, std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0,
                             800.0, -800.0, 4.9e-324, 1e308};
  for (std::size_t k = 0; k < n; ++k) {
    xs[k] = k % 13 == 0 ? specials[(k / 13) % std::size(specials)] : -3.0 + 6.0 * static_cast<double>(k) / n;
    ys[k] = k % 17 == 0 ? specials[(k / 17) % std::size(specials)] : 2.5 - 3.0 * static_cast<double>(k % 977) / 977;
  }
  const std::span<const double> cols[] = {xs, ys};
  auto same = [](double a, double b) {
    return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
  };
  for (const Case& c : cases) {
    const std::string text = display_plain(pool, c.expr);
    EXPECT_EQ(compile_native_program(interpreted_body(c.expr, {x, y}, pool)).ok(), c.native) << text;
    CompiledFnRef f = make(c.expr, {x, y});
    ASSERT_FALSE(f->is_native()) << text;
    CompiledFnRef interp = make(c.expr, {x, y}, {std::nullopt, CompileMode::Interpreter});
    std::vector<double> out(n), par(n), plain(n);
    ASSERT_TRUE(f->call_batch(cols, out).ok());
    ASSERT_TRUE(f->call_batch_par(cols, par).ok());
    ASSERT_TRUE(interp->call_batch(cols, plain).ok());
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double want = f->call(std::vector<double>{xs[k], ys[k]});
      if (!same(out[k], want) || !same(par[k], want) || !same(plain[k], want)) {
        if (++wrong <= 3) {
          ADD_FAILURE() << text << " at (" << xs[k] << ", " << ys[k] << "): " << out[k] << " " << par[k] << " "
                        << plain[k] << ", one point " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << text;
  }
}

// Points that try every path of the batch code: the signed zeros, the
// infinities, NaN, subnormals, the ends of the range of the square and
// reciprocal shortcuts and their squares past the doubles, points whose
// square lies near the shortcut's bound of 7/16 of a unit on either side,
// and random values over a wide range of magnitudes.
std::vector<double> testing_points(std::size_t n, std::uint64_t seed) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> pts = {0.0,      -0.0,      inf,       -inf,     std::numeric_limits<double>::quiet_NaN(),
                             4.9e-324, -2.2e-308, 1e-160,    0x1p-480, -0x1p-481,
                             0x1p500,  0x1p501,   0x1p-1000, 0x1p1000, 1.4e154,
                             1e308,    1.0,       -1.0,      0.5,      3.0};
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  while (pts.size() < n) {
    const double v = std::ldexp(rng() % 2 == 0 ? mantissa(rng) : -mantissa(rng), exponent(rng));
    const double hi = v * v;
    const double ulp = std::bit_cast<double>(std::bit_cast<std::uint64_t>(hi) & 0x7ff0000000000000u) * 0x1p-52;
    const double err = std::fabs(std::fma(v, v, -hi)) / ulp;
    // One point in three near the bound, the others as they come.
    if (pts.size() % 3 != 0 || (err > 0.40 && err < 0.48)) pts.push_back(v);
  }
  return pts;
}

TEST_F(Compiled, VectorAndBlockPassesKeepTheValueOfEveryPoint) {
  // Native code takes several points at a time (vectors of lanes, blocks of
  // an interpreted body's program) and the last few one at a time: at every
  // point of a batch whose length is no multiple of either, the sequential
  // and parallel batches give the one-point call's value, bit for bit, for
  // expressions whose steps are split across the loops in every way (a
  // square of a square, a value read again after a call, sin and cos of
  // one argument in either order, the root a call, a power or an input).
  const ExprId neg_one = i(-1);
  const ExprId x2 = pool.pow(x, i(2));
  const ExprId ex = pool.func("exp", {x});
  // Native code checks every input, the interpreter the ones it reads: the
  // two bodies are compared where the expression reads both.
  struct Case {
    ExprId expr;
    bool reads_both;
  };
  const std::vector<Case> cases = {
      {pool.add(
           {pool.mul({pool.pow(pool.add({x, y}), i(2)), pool.add({x, pool.mul({neg_one, y})})}), pool.mul({x, y})}),
       true},
      {pool.pow(pool.add({pool.pow(pool.add({x2, i(1)}), i(2)), y}), neg_one), true},
      {pool.add({pool.mul({pool.func("sin", {x}), pool.func("exp", {pool.mul({neg_one, x2})})}),
                 pool.pow(pool.func("cos", {x}), i(2))}),
       false},
      {pool.add({pool.func("cos", {y}), pool.mul({pool.func("sin", {y}), x})}), true},
      {pool.mul({pool.func("sqrt", {pool.add({x2, pool.pow(y, i(2))})}), pool.func("log", {y})}), true},
      {pool.add({pool.pow(x, y), pool.pow(y, pool.rational_i32(1, 2))}), true},
      {pool.mul({pool.pow(ex, i(2)), ex, pool.pow(pool.add({ex, y}), neg_one)}), true},
      {pool.add({pool.func("atanh", {x}), pool.func("floor", {y}), pool.func("sign", {x}), pool.func("abs", {y})}),
       true},
      {pool.func("sin", {x}), false},
      {x2, false},
      {pool.pow(y, neg_one), false},
      {x, false},
  };
  const std::size_t n = CompiledFn::kNativeBatchPoints + 131;
  const std::vector<double> xs = testing_points(n, 1);
  std::vector<double> ys = testing_points(n, 2);
  std::rotate(ys.begin(), ys.begin() + 7, ys.end());
  const std::span<const double> cols[] = {xs, ys};
  auto same = [](double a, double b) {
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  for (const auto& [e, reads_both] : cases) {
    CompiledFnRef interp = make(e, {x, y}, {std::nullopt, CompileMode::Interpreter});
    for (CompileMode mode : {CompileMode::Auto, CompileMode::Native}) {
      const std::string text = display_plain(pool, e) + (mode == CompileMode::Auto ? " (program)" : " (native)");
      CompiledFnRef f = make(e, {x, y}, {std::nullopt, mode});
      ASSERT_EQ(f->is_native(), mode == CompileMode::Native) << text;
      std::vector<double> seq(n), par(n);
      ASSERT_TRUE(f->call_batch(cols, seq).ok()) << text;
      ASSERT_TRUE(f->call_batch_par(cols, par).ok()) << text;
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const double want = f->call(std::vector<double>{xs[k], ys[k]});
        const double interpreted = interp->call(std::vector<double>{xs[k], ys[k]});
        if (!same(seq[k], want) || !same(par[k], want) || (reads_both && !same(want, interpreted))) {
          if (++wrong <= 3) {
            ADD_FAILURE() << text << " at (" << std::hexfloat << xs[k] << ", " << ys[k] << "): " << seq[k] << " "
                          << par[k] << ", one point " << want << ", interpreted " << interpreted;
          }
        }
      }
      EXPECT_EQ(wrong, 0u) << text;
    }
  }
}

// The C library's pow with an exponent the compiler cannot see.
double reference_pow(double x, double y) {
  const volatile double exponent = y;
  return std::pow(x, exponent);
}

TEST(LibraryPow, IsTheCLibrarysPowAtEveryPoint) {
  // Squares and reciprocals come from a multiplication or division only
  // where that is pow's value: among random points over a wide range of
  // magnitudes pow differs from x·x and 1/x at about one in a thousand, and
  // there too library_pow gives pow's double; so it does for the points
  // outside the range of the shortcut, the values that are not finite and
  // the other exponents.
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1100, 1100);
  std::size_t differs_square = 0, differs_reciprocal = 0;
  auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0,      -0.0,      inf,      -inf,    std::numeric_limits<double>::quiet_NaN(),
                            4.9e-324, -4.9e-324, 0x1p-480, 0x1p500, 0x1p-1000,
                            0x1p1000, 1e308,     -1e308,   1.0,     -1.0};
  for (int k = 0; k < 2000000; ++k) {
    const double m = k % 2 == 0 ? mantissa(rng) : mantissa(rng) - 3.0;
    xs.push_back(k % 4 < 2 ? std::ldexp(m, exponent(rng)) : std::ldexp(m, exponent(rng) % 8));
  }
  for (double x : xs) {
    for (double y : {2.0, -1.0}) {
      const double want = reference_pow(x, y);
      if (y == 2.0 && !same(want, x * x)) ++differs_square;
      if (y == -1.0 && !same(want, 1.0 / x)) ++differs_reciprocal;
      ASSERT_TRUE(same(library_pow(x, y), want) || (std::isnan(want) && std::isnan(library_pow(x, y))))
          << std::hexfloat << x << " ^ " << y;
    }
    for (double y : {3.0, 0.5, -2.0, 1.0}) {
      const double want = reference_pow(x, y);
      ASSERT_TRUE(same(library_pow(x, y), want) || (std::isnan(want) && std::isnan(library_pow(x, y))))
          << std::hexfloat << x << " ^ " << y;
    }
  }
  // The points where the shortcut would be wrong were met.
  EXPECT_GT(differs_square, 100u);
  EXPECT_GT(differs_reciprocal, 100u);
}

TEST_F(Compiled, SquaresAndReciprocalsArePowsValuesInEveryBody) {
  // At points where pow(x, 2) is not x·x, nor pow(x, -1) 1/x, native code,
  // the interpreter and its batches all give pow's value.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uniform(-4.0, 4.0);
  std::vector<double> xs;
  while (xs.size() < 64) {
    const double v = uniform(rng);
    if (reference_pow(v, 2.0) != v * v || reference_pow(v, -1.0) != 1.0 / v) xs.push_back(v);
  }
  const ExprId shifted = pool.add({x, y});
  const std::pair<ExprId, double> cases[] = {{pool.pow(x, i(2)), 2.0},
                                             {pool.pow(x, i(-1)), -1.0},
                                             {pool.pow(shifted, i(2)), 2.0},
                                             {pool.pow(shifted, i(-1)), -1.0}};
  for (const auto& [e, exponent] : cases) {
    CompiledFnRef native = make(e, {x, y}, {std::nullopt, CompileMode::Native});
    CompiledFnRef interp = make(e, {x, y}, {std::nullopt, CompileMode::Interpreter});
    ASSERT_TRUE(native->is_native());
    const std::vector<double> zeros(xs.size(), 0.0);
    const std::span<const double> cols[] = {xs, zeros};
    std::vector<double> bulk(xs.size()), batch(xs.size());
    ASSERT_TRUE(native->call_batch(cols, bulk).ok());
    ASSERT_TRUE(interp->call_batch(cols, batch).ok());
    for (std::size_t k = 0; k < xs.size(); ++k) {
      const double want = reference_pow(xs[k], exponent);
      EXPECT_EQ(native->call(std::vector<double>{xs[k], 0.0}), want) << display_plain(pool, e) << " at " << xs[k];
      EXPECT_EQ(interp->call(std::vector<double>{xs[k], 0.0}), want) << display_plain(pool, e) << " at " << xs[k];
      EXPECT_EQ(bulk[k], want) << display_plain(pool, e) << " at " << xs[k];
      EXPECT_EQ(batch[k], want) << display_plain(pool, e) << " at " << xs[k];
    }
  }
}

TEST_F(Compiled, BatchesStopBetweenChunksWhenTheBudgetRunsOut) {
  const std::size_t n = 3 * CompiledFn::kBatchChunk;
  std::vector<double> xs(n, 0.5);
  const std::span<const double> cols[] = {xs};
  const ExprId e = test::wave_sum(pool, x);
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(e, {x}, {std::nullopt, mode});
    const double value = f->call(std::vector<double>{0.5});
    {
      // Two steps: the first two chunks are written, the third is not.
      push_budget(BudgetLimits{std::nullopt, 2, std::nullopt, std::nullopt});
      std::vector<double> out(n, -1.0);
      Status<BudgetExceeded> done = f->call_batch(cols, out);
      pop_budget();
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().kind, BudgetExceeded::Kind::Steps);
      EXPECT_EQ(out[2 * CompiledFn::kBatchChunk - 1], value);
      EXPECT_EQ(out[2 * CompiledFn::kBatchChunk], -1.0);
      EXPECT_EQ(out[n - 1], -1.0);
    }
    request_cancel();
    std::vector<double> seq(n, -1.0), par(n, -1.0), flat(n, -1.0);
    Status<BudgetExceeded> s = f->call_batch(cols, seq);
    Status<BudgetExceeded> p = f->call_batch_par(cols, par);
    Status<BudgetExceeded> l = f->call_batch_flat(xs, flat);
    clear_cancel();
    for (const Status<BudgetExceeded>* done : {&s, &p, &l}) {
      ASSERT_FALSE(done->ok());
      EXPECT_EQ(done->error().kind, BudgetExceeded::Kind::Cancelled);
    }
    for (const auto& v : {seq, par, flat}) EXPECT_EQ(v, std::vector<double>(n, -1.0));
    // Without a stop the whole batch is written.
    ASSERT_TRUE(f->call_batch_par(cols, par).ok());
    EXPECT_EQ(par, std::vector<double>(n, value));
  }
}

TEST_F(Compiled, ZeroInputFunctionsFillEverySlot) {
  for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
    CompiledFnRef f = make(pool.add({i(2), pool.rational_i32(1, 2)}), {}, {std::nullopt, mode});
    std::vector<double> a(3, -1.0), b(3, -1.0), c(3, -1.0);
    ASSERT_TRUE(f->call_batch({}, a).ok());
    ASSERT_TRUE(f->call_batch_flat({}, b).ok());
    ASSERT_TRUE(f->call_batch_par({}, c).ok());
    for (const auto& v : {a, b, c}) EXPECT_EQ(v, (std::vector<double>(3, 2.5)));
    EXPECT_EQ(f->call({}), 2.5);
  }
}

TEST_F(Compiled, InterpretedCallPairsValuesWithTheShorterList) {
  // x·y + sin(x): two values bind both; a third is ignored; with one value y
  // stays unbound and the point has no value, unless the expression needs
  // only x.
  const ExprId e = pool.add({pool.mul({x, y}), pool.func("sin", {x})});
  const InterpretedBody body = interpreted_body(e, {x, y}, pool);
  const double two[] = {2.0, 3.0};
  const double three[] = {2.0, 3.0, 100.0};
  const double one[] = {2.0};
  EXPECT_DOUBLE_EQ(interpreted_fn_call(body, two), 6.0 + std::sin(2.0));
  EXPECT_DOUBLE_EQ(interpreted_fn_call(body, three), 6.0 + std::sin(2.0));
  EXPECT_TRUE(std::isnan(interpreted_fn_call(body, one)));
  const InterpretedBody only_x = interpreted_body(pool.func("sin", {x}), {x, y}, pool);
  EXPECT_DOUBLE_EQ(interpreted_fn_call(only_x, one), std::sin(2.0));
  EXPECT_TRUE(std::isnan(interpreted_fn_call(only_x, std::span<const double>{})));
}

}  // namespace
}  // namespace veltrane
