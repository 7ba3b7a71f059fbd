// Zeilberger's search with the default bounds (max_order 4, max_degree 16,
// cheapest first) on four classical summands: binomial(n,k), its square and
// cube, and the Apéry summand binomial(n,k)²·binomial(n+k,k)². Each row
// reports the order found and the candidates probed. A fresh pool per
// iteration, so nothing is shared between runs. bench/zeilberger_speed.py
// runs this binary beside Maxima's Zeilberger and prints the ratios.
#include <benchmark/benchmark.h>

#include <functional>
#include <numeric>

#include "holonomic/zeilberger.hpp"

namespace veltrane {
namespace {

using Summand = std::function<ExprId(ExprPool&, ExprId, ExprId)>;

void run_zeilberger(benchmark::State& state, const Summand& make) {
  std::uint64_t order = 0;
  std::uint64_t probes = 0;
  for (auto _ : state) {
    ExprPool pool;
    const ExprId n = pool.symbol("n", Domain::Integer);
    const ExprId k = pool.symbol("k", Domain::Integer);
    const ExprId f = make(pool, n, k);
    Result<ZeilbergerRelation, HolonomicError> rel = zeilberger(f, n, k, pool, ZeilbergerOpts{}, false);
    if (!rel.ok()) {
      state.SkipWithError(rel.error().display().c_str());
      return;
    }
    order = rel->order;
    probes = std::accumulate(rel->probes.begin(), rel->probes.end(), std::uint64_t{0});
    benchmark::DoNotOptimize(rel->certificate);
  }
  state.counters["order"] = static_cast<double>(order);
  state.counters["probes"] = static_cast<double>(probes);
}

ExprId binomial_nk(ExprPool& pool, ExprId n, ExprId k) { return pool.func("binomial", {n, k}); }

void BM_ZeilbergerBinomial(benchmark::State& state) { run_zeilberger(state, binomial_nk); }

void BM_ZeilbergerBinomialSquared(benchmark::State& state) {
  run_zeilberger(state, [](ExprPool& p, ExprId n, ExprId k) { return p.pow(binomial_nk(p, n, k), p.integer(2)); });
}

void BM_ZeilbergerBinomialCubed(benchmark::State& state) {
  run_zeilberger(state, [](ExprPool& p, ExprId n, ExprId k) { return p.pow(binomial_nk(p, n, k), p.integer(3)); });
}

void BM_ZeilbergerApery(benchmark::State& state) {
  run_zeilberger(state, [](ExprPool& p, ExprId n, ExprId k) {
    const ExprId two = p.integer(2);
    return p.mul({p.pow(binomial_nk(p, n, k), two), p.pow(p.func("binomial", {p.add({n, k}), k}), two)});
  });
}

BENCHMARK(BM_ZeilbergerBinomial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeilbergerBinomialSquared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeilbergerBinomialCubed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeilbergerApery)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
