// Substitution and predicate folding: each distinct node is visited once per
// call, so the cost follows the number of distinct nodes, however much they
// are shared. Reports nodes per second; nothing here is asserted.
#include <benchmark/benchmark.h>

#include "kernel/subs.hpp"

namespace veltrane {
namespace {

// A sum of n distinct terms c_i * x^i + sin(x + i).
ExprId wide_expression(ExprPool& pool, ExprId x, int n) {
  std::vector<ExprId> terms;
  for (int i = 0; i < n; ++i) {
    terms.push_back(pool.mul({pool.integer(i + 1), pool.pow(x, pool.integer(i))}));
    terms.push_back(pool.func("sin", {pool.add({x, pool.integer(i)})}));
  }
  return pool.add(std::move(terms));
}

void BM_SubsWide(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  ExprId e = wide_expression(pool, x, n);
  SubsMapping m;
  m[x] = y;
  for (auto _ : state) benchmark::DoNotOptimize(subs(e, m, pool));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 6 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubsWide)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// e_{k+1} = f(e_k, e_k + 1): 3n distinct nodes, a tree of 2^n leaves.
void BM_SubsShared(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  ExprId e = x;
  for (int k = 0; k < n; ++k) e = pool.func("f", {e, pool.add({e, pool.one()})});
  SubsMapping m;
  m[x] = y;
  for (auto _ : state) benchmark::DoNotOptimize(subs(e, m, pool));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 3 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubsShared)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FoldPiecewise(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::vector<std::pair<ExprId, ExprId>> branches;
  for (int i = 0; i < n; ++i)
    branches.emplace_back(pool.lt(pool.integer(i), pool.integer(n / 2)), pool.pow(x, pool.integer(i)));
  ExprId pw = pool.piecewise(std::move(branches), x);
  for (auto _ : state) benchmark::DoNotOptimize(fold_constant_predicates(pw, pool));
  state.counters["branches/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FoldPiecewise)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
