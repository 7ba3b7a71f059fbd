// Lean export of derivation logs: to_lean of logs of 50 and 1,000 steps
// (targets: 10 ms and 200 ms), each step a small rewrite over a distinct
// symbol with a mix of the proof stages (table tags, inverse cancellation,
// positivity hypotheses, the division guard). Nothing here is asserted.
#include <benchmark/benchmark.h>

#include <string>

#include "codegen/lean_export.hpp"

namespace veltrane {
namespace {

DerivationLog mixed_log(ExprPool& pool, int steps) {
  DerivationLog log{pool.one(), {}};
  for (int i = 0; i < steps; ++i) {
    const ExprId x = pool.symbol("x" + std::to_string(i), Domain::Real);
    const ExprId y = pool.symbol("y" + std::to_string(i), Domain::Real);
    const ExprId xinv = pool.pow(x, pool.integer(-1));
    switch (i % 4) {
      case 0: log.push({"mul_one", pool.intern(node::Mul{IdList{x, pool.one()}}), x, {}}); break;
      case 1: log.push({"collect_mul_factors", pool.intern(node::Mul{IdList{x, xinv}}), pool.one(), {}}); break;
      case 2:
        log.push({"exp_of_log", pool.func("exp", {pool.func("log", {x})}), x, {SideCondition::positive(x)}});
        break;
      default:
        log.push({"flatten_mul",
                  pool.intern(node::Mul{IdList{x, y, xinv, pool.integer(3)}}),
                  pool.intern(node::Mul{IdList{y, xinv, x, pool.integer(3)}}),
                  {}});
        break;
    }
  }
  return log;
}

void BM_LeanExportOfLog(benchmark::State& state) {
  ExprPool pool;
  const DerivationLog log = mixed_log(pool, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = to_lean(log, pool);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LeanExportOfLog)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
