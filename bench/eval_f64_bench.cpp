// f64 evaluation and plotting: eval_f64 visits each distinct node once per
// call however much it is shared; eval_f64_at is the memo-free walk for
// small expressions sampled at many points; plot_svg evaluates exactly once
// per sample; plot_dot writes each distinct node once. Reports rates;
// nothing here is asserted.
#include <benchmark/benchmark.h>

#include "eval/eval_f64.hpp"
#include "plot/plot.hpp"

namespace veltrane {
namespace {

// A sum of n distinct terms (i+1) * x^i + sin(x + i).
ExprId wide_expression(ExprPool& pool, ExprId x, int n) {
  std::vector<ExprId> terms;
  for (int i = 0; i < n; ++i) {
    terms.push_back(pool.mul({pool.integer(i + 1), pool.pow(x, pool.integer(i % 7))}));
    terms.push_back(pool.func("sin", {pool.add({x, pool.integer(i)})}));
  }
  return pool.add(std::move(terms));
}

// e_{k+1} = Add[e_k, Mul[e_k, 1/2]]: 2n + 1 distinct nodes, 2^n paths.
ExprId shared_chain(ExprPool& pool, ExprId x, int n) {
  ExprId half = pool.rational_i32(1, 2), e = x;
  for (int k = 0; k < n; ++k) e = pool.intern(node::Add{{e, pool.intern(node::Mul{{e, half}})}});
  return e;
}

void BM_EvalF64Wide(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = wide_expression(pool, x, n);
  F64Bindings b;
  b[x] = 0.75;
  for (auto _ : state) benchmark::DoNotOptimize(eval_f64(e, b, pool));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 6 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalF64Wide)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_EvalF64Shared(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = shared_chain(pool, x, n);
  F64Bindings b;
  b[x] = 1e-300;
  for (auto _ : state) benchmark::DoNotOptimize(eval_f64(e, b, pool));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalF64Shared)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same shared chain through eval_f64_at, which falls back to a memo.
void BM_EvalF64AtShared(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = shared_chain(pool, x, n);
  for (auto _ : state) benchmark::DoNotOptimize(eval_f64_at(e, x, 1e-300, pool));
}
BENCHMARK(BM_EvalF64AtShared)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A small expression sampled point by point: the intended use of eval_f64_at.
void BM_EvalF64AtSmall(benchmark::State& state) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = pool.add({pool.mul({pool.integer(3), pool.pow(x, pool.integer(2))}), pool.func("exp", {x})});
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval_f64_at(e, x, t, pool));
    t += 1e-3;
  }
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalF64AtSmall);

void BM_PlotSvg(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = pool.mul({pool.func("sin", {x}), pool.func("exp", {pool.mul({pool.rational_i32(-1, 5), x})})});
  for (auto _ : state) benchmark::DoNotOptimize(plot_svg(pool, e, x, 640, 400, n, 10, -10.0, 10.0));
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlotSvg)->Arg(300)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PlotDotShared(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = shared_chain(pool, x, n);
  for (auto _ : state) benchmark::DoNotOptimize(plot_dot(pool, e));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlotDotShared)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
