// Pool-file throughput: saving (through the 8192-byte buffer, then a sync
// and a rename) and loading (every record checked and interned). Reports
// nodes per second; nothing here is asserted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "kernel/pool_file.hpp"

namespace veltrane {
namespace {

// The process id in the name keeps two runs at the same time from overwriting each other's file.
std::string bench_path() {
  return (std::filesystem::temp_directory_path() / ("veltrane-bench-" + std::to_string(::getpid()) + ".pool")).string();
}

// Round i adds (i + 1)/7 · x^i + sin(i/2). The coefficient, exponent and sine argument all change
// with i, so interning cannot fold the rounds together and the pool grows with n.
void fill(ExprPool& pool, int n) {
  ExprId x = pool.symbol("x", Domain::Real);
  for (int i = 0; i < n; ++i) {
    ExprId c = pool.rational(BigInt(i + 1), BigInt(7));
    pool.add({pool.mul({c, pool.pow(x, pool.integer(i))}), pool.func("sin", {pool.float_(53, i * 0.5)})});
  }
}

void BM_PoolSave(benchmark::State& state) {
  ExprPool pool;
  fill(pool, static_cast<int>(state.range(0)));
  std::string path = bench_path();
  for (auto _ : state) {
    if (!pool.checkpoint(path).ok()) state.SkipWithError("save failed");
  }
  std::filesystem::remove(path);
  // Total nodes over the run, which kIsRate divides by the measured time: 10 iterations over 500
  // nodes in 2 s give 2500 nodes/s.
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pool.len()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoolSave)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PoolLoad(benchmark::State& state) {
  ExprPool pool;
  fill(pool, static_cast<int>(state.range(0)));
  std::string path = bench_path();
  // Saved once, outside the timing. After an error here the loop below runs no iterations.
  if (!pool.checkpoint(path).ok()) state.SkipWithError("save failed");
  for (auto _ : state) {
    // The result dies inside the loop body, so destroying it is timed too.
    auto r = ExprPool::load_from(path);
    if (!r.ok() || r.value() == nullptr) state.SkipWithError("load failed");
  }
  std::filesystem::remove(path);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pool.len()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoolLoad)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
