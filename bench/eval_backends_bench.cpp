// The back ends of `evaluate` on a shared chain (2n + 1 distinct nodes, 2^n
// paths): with the per-call memo the cost grows linearly in n. RootSum at the
// degree cap. Reports rates; nothing here is asserted.
#include <benchmark/benchmark.h>

#include "eval/backends.hpp"

namespace veltrane {
namespace {

// e_{k+1} = Add[e_k, Mul[e_k, 1/2]]
ExprId shared_chain(ExprPool& pool, ExprId x, int n) {
  ExprId half = pool.rational_i32(1, 2), e = x;
  for (int k = 0; k < n; ++k) e = pool.intern(node::Add{{e, pool.intern(node::Mul{{e, half}})}});
  return e;
}

void BM_ExactSharedChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = shared_chain(pool, x, n);
  RationalBindings b;
  b[x] = BigRat(1, 3);
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_exact(e, pool, b));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExactSharedChain)->Arg(100)->Arg(1000);

void BM_ComplexSharedChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Complex);
  ExprId e = shared_chain(pool, x, n);
  ComplexBindings b;
  b[x] = {0.5, 0.25};
  for (auto _ : state) benchmark::DoNotOptimize(interpret_complex(e, pool, b));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComplexSharedChain)->Arg(100)->Arg(1000);

void BM_BallSharedChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = shared_chain(pool, x, n);
  BallBindings b(128);
  insert_ball_binding(b, x, ArbBall::new_(0.5, 1e-9, 128));
  for (auto _ : state) benchmark::DoNotOptimize(eval_ball(b, e, pool));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BallSharedChain)->Arg(100)->Arg(1000);

// Σ exp(r) over the roots of x^24 − x − 1.
void BM_RootSumDegree24(benchmark::State& state) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId poly = pool.add({pool.pow(x, pool.integer(24)), pool.mul({pool.integer(-1), x}), pool.integer(-1)});
  ExprId body = pool.func("exp", {x});
  ComplexBindings b;
  for (auto _ : state) benchmark::DoNotOptimize(eval_root_sum(poly, x, body, b, pool));
}
BENCHMARK(BM_RootSumDegree24);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
