// Interning throughput of the expression pool and the cost of building large
// sums and products. Reports nodes per second; nothing here is asserted.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {
namespace {

// New nodes: every iteration interns fresh integers and sums into a new pool.
void BM_InternNewNodes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(pool.add({x, pool.integer(i)}));
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InternNewNodes)->Arg(100000)->Unit(benchmark::kMillisecond);

// Existing nodes: the common case, a shard read lock and no allocation.
void BM_InternExistingNodes(benchmark::State& state) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  const int n = 10000;
  std::vector<ExprId> ints;
  for (int i = 0; i < n; ++i) ints.push_back(pool.integer(i));
  for (int i = 0; i < n; ++i) pool.add({x, ints[i]});
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(pool.add({x, ints[i]}));
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InternExistingNodes)->Unit(benchmark::kMillisecond);

// Many threads interning overlapping node sets into one pool.
void BM_InternConcurrentOverlapping(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int n = 50000;
  for (auto _ : state) {
    ExprPool pool;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
      ts.emplace_back([&, t] {
        ExprId x = pool.symbol("x", Domain::Real);
        for (int i = 0; i < n; ++i) {
          int k = (i + t * 977) % n;
          benchmark::DoNotOptimize(pool.add({x, pool.integer(k)}));
        }
      });
    }
    for (auto& th : ts) th.join();
  }
  state.counters["interns/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * threads * 2 * n,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InternConcurrentOverlapping)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sum and one product of many terms: flattening and sorting.
void BM_BuildLargeSumAndProduct(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ExprPool pool;
  std::vector<ExprId> terms;
  for (int i = 0; i < n; ++i) terms.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
  std::vector<ExprId> reversed(terms.rbegin(), terms.rend());
  for (auto _ : state) {
    // Nested halves force flattening; reversed order forces a full sort.
    std::size_t h = reversed.size() / 2;
    ExprId left = pool.add(std::vector<ExprId>(reversed.begin(), reversed.begin() + h));
    ExprId right = pool.add(std::vector<ExprId>(reversed.begin() + h, reversed.end()));
    benchmark::DoNotOptimize(pool.add({right, left}));
    ExprId pl = pool.mul(std::vector<ExprId>(reversed.begin(), reversed.begin() + h));
    ExprId pr = pool.mul(std::vector<ExprId>(reversed.begin() + h, reversed.end()));
    benchmark::DoNotOptimize(pool.mul({pr, pl}));
  }
  state.counters["args/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 4 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildLargeSumAndProduct)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
