// The Risch differential equation solvers alone, on the two workloads that
// bench/risch_rde_speed.py times beside SymPy's rischDE:
//   solve_poly_rde      y′ + y = x¹⁰⁰
//   solve_rde_rational  y′ + (2/x)·y = g, g of degree 100 with the
//                       coefficients (37·i mod 19) − 9, leading 1
// Each row also reports whether the solution came back (solved = 1). Two
// more rows time the canonical form of tower elements.
#include <benchmark/benchmark.h>

#include "integrate/risch/poly_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower.hpp"

namespace veltrane {
namespace {

QPoly rde_bench_g100() {
  QPoly g(101);
  for (long i = 0; i <= 100; ++i) g[static_cast<std::size_t>(i)] = (37 * i) % 19 - 9;
  g[100] = 1;
  return g;
}

void BM_SolvePolyRde_X100(benchmark::State& state) {
  QPoly g(101);
  g[100] = 1;
  const QPoly f{BigRat(1)};
  bool solved = false;
  for (auto _ : state) {
    std::optional<QPoly> y = solve_poly_rde(1, f, g);
    solved = y.has_value();
    benchmark::DoNotOptimize(y);
  }
  state.counters["solved"] = solved ? 1 : 0;
}
BENCHMARK(BM_SolvePolyRde_X100)->Unit(benchmark::kMicrosecond);

void BM_SolveRdeRational_2OverX_Deg100(benchmark::State& state) {
  const QPoly g = rde_bench_g100();
  const QPoly fn{BigRat(2)}, fd{BigRat(0), BigRat(1)}, one{BigRat(1)};
  bool solved = false;
  for (auto _ : state) {
    RdeRationalResult y = solve_rde_rational(fn, fd, g, one);
    solved = y.ok() && y->has_value();
    benchmark::DoNotOptimize(y);
  }
  state.counters["solved"] = solved ? 1 : 0;
}
BENCHMARK(BM_SolveRdeRational_2OverX_Deg100)->Unit(benchmark::kMicrosecond);

// The canonical form's cost: (x·t + 1/(x + 1))²⁰ and its derivative on an
// exponential level, every step through TExpr::make.
TExpr rde_bench_tower_base() {
  const TExpr x = TExpr::from_ratfn(RatFn::from_poly(QPoly{BigRat(0), BigRat(1)}));
  const TExpr c = TExpr::from_ratfn(RatFn::make(QPoly{BigRat(1)}, QPoly{BigRat(1), BigRat(1)}));
  return TExpr::add(TExpr::mul(x, TExpr::generator()), c);
}

void BM_TowerPow20(benchmark::State& state) {
  const TExpr a = rde_bench_tower_base();
  for (auto _ : state) benchmark::DoNotOptimize(texpr_pow(a, 20));
}
BENCHMARK(BM_TowerPow20)->Unit(benchmark::kMicrosecond);

void BM_TowerDerivativeOfQuotient(benchmark::State& state) {
  const TExpr a = rde_bench_tower_base();
  const TExpr q = TExpr::mul(*texpr_pow(a, 5), *texpr_pow(TExpr::add(a, TowerField::one()), -3));
  const RatFn eta = RatFn::from_i64(1);
  for (auto _ : state) benchmark::DoNotOptimize(texpr_derivative_exp(eta, q));
}
BENCHMARK(BM_TowerDerivativeOfQuotient)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
