// Series expansion: the time and the pool growth (nodes interned by one
// call, counter "nodes") of composite expansions, each in a fresh pool.
// exp(sin x)/(1 - x) to order 50 is refused at the node ceiling after 20
// coefficients (its derivatives grow as products do): that case measures the
// refusal. Nothing here is asserted; bench/series_speed.py compares with SymPy.
#include <benchmark/benchmark.h>

#include "calculus/series.hpp"

namespace veltrane {
namespace {

using Build = ExprId (*)(ExprPool&, ExprId);

ExprId exp_sin(ExprPool& p, ExprId x) { return p.func("exp", {p.func("sin", {x})}); }
ExprId tan_x(ExprPool& p, ExprId x) { return p.func("tan", {x}); }
ExprId exp_sin_over_one_minus_x(ExprPool& p, ExprId x) {
  const ExprId one_minus_x = p.add({p.integer(1), p.mul({p.integer(-1), x})});
  return p.mul({exp_sin(p, x), p.pow(one_minus_x, p.integer(-1))});
}

void run_series(benchmark::State& state, Build build, std::uint32_t order) {
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId e = build(pool, x);
    const std::uint64_t before = pool.len();
    state.ResumeTiming();
    benchmark::DoNotOptimize(series(e, x, pool.integer(0), order, pool));
    nodes = pool.len() - before;
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_SeriesExpSin20(benchmark::State& s) { run_series(s, &exp_sin, 20); }
void BM_SeriesTan30(benchmark::State& s) { run_series(s, &tan_x, 30); }
void BM_SeriesExpSinOverOneMinusX50(benchmark::State& s) { run_series(s, &exp_sin_over_one_minus_x, 50); }
BENCHMARK(BM_SeriesExpSin20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesTan30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesExpSinOverOneMinusX50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
