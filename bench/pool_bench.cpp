// Interning throughput of the expression pool and the cost of building large
// sums and products. Reports nodes per second; nothing here is asserted.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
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
  state.counters["interns/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * threads * 2 * n, benchmark::Counter::kIsRate);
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

// Resident bytes of the process (the second field of /proc/self/statm).
double resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Pool memory per new node of one kind: the growth of resident memory while
// a fresh pool takes a million such nodes (store entry, index slot and any
// payload of their own), divided by the number of nodes.
template <class Build>
void bytes_per_node(benchmark::State& state, Build build) {
  const int n = 1000000;
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<ExprPool>();
    std::vector<ExprId> leaves;
    ExprId x = pool->symbol("x", Domain::Real);
    if (state.range(0) == 1) {  // operands for the compound nodes
      for (int i = 0; i < n; ++i) leaves.push_back(pool->symbol("s" + std::to_string(i), Domain::Real));
    }
    const double before = resident_bytes();
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(build(*pool, i, x, leaves));
    state.PauseTiming();
    state.counters["bytes/node"] = (resident_bytes() - before) / n;
    pool.reset();
    state.ResumeTiming();
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}

void BM_BytesPerSmallInteger(benchmark::State& state) {
  bytes_per_node(state, [](ExprPool& p, int i, ExprId, const std::vector<ExprId>&) { return p.integer(i + 1000); });
}
BENCHMARK(BM_BytesPerSmallInteger)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BytesPerSymbol(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000000; ++i) names.push_back("t" + std::to_string(i));
  bytes_per_node(state, [&](ExprPool& p, int i, ExprId, const std::vector<ExprId>&) {
    return p.symbol(names[static_cast<std::size_t>(i)], Domain::Real);
  });
}
BENCHMARK(BM_BytesPerSymbol)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BytesPerTwoArgumentAdd(benchmark::State& state) {
  bytes_per_node(state, [](ExprPool& p, int i, ExprId x, const std::vector<ExprId>& leaves) {
    return p.add({x, leaves[static_cast<std::size_t>(i)]});
  });
}
BENCHMARK(BM_BytesPerTwoArgumentAdd)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BytesPerTwoArgumentMul(benchmark::State& state) {
  bytes_per_node(state, [](ExprPool& p, int i, ExprId x, const std::vector<ExprId>& leaves) {
    return p.mul({x, leaves[static_cast<std::size_t>(i)]});
  });
}
BENCHMARK(BM_BytesPerTwoArgumentMul)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
