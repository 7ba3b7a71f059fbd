// The bounded ansatz of D v + f·v = g over F(θ), θⁿ = a, F = ℚ(x)(eˣ), on
// degree-48 data (so the x-degree bound is the cap 48), a = t + x⁴⁸ + 1,
// for n = 2 and n = 3:
//   f = [], g = [0, x⁴⁸]: no solution of the ansatz's shape, every
//     candidate denominator is eliminated;
//   f = [], g = D(x⁴⁸·θ): solvable;
//   f = θ (coupling the θ-coordinates), g = [x⁴⁸, x⁴⁸]: no solution;
//   f = θ, g = D v + θ·v for v = x⁴⁸ + x⁴⁸·θ: solvable.
// Each row reports whether a solution came back (solved = 1). The last rows
// time the four radical sub-routes of the Risch stage declining on
// x·√(eˣ+1), together and one by one. bench/risch_radical_tower_speed.py
// prints these figures beside the Python ones.
#include <benchmark/benchmark.h>

#include "integrate/risch/exp_algebraic.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "integrate/risch/tower_rde.hpp"

namespace veltrane {
namespace {

TExpr trb_x_pow(std::size_t k) {
  QPoly p(k + 1, BigRat(0));
  p[k] = 1;
  return TExpr::from_ratfn(RatFn::make(std::move(p), qpoly_one()));
}

void trb_run(benchmark::State& state, bool solvable) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const TowerLevel level{TowerLevel::Kind::Exp, RatFn::from_i64(1)};
  const TExpr a = TExpr::add(TExpr::add(TExpr::generator(), trb_x_pow(48)), TowerField::one());
  RadCoords g{TowerField::zero(), trb_x_pow(48)};
  if (solvable) {
    // D(x⁴⁸·θ) = (48x⁴⁷ + x⁴⁸·a′/(n·a))·θ.
    const RadCoords v{TowerField::zero(), trb_x_pow(48)};
    g = *radical_coords_derivative(level, a, static_cast<std::size_t>(n), v);
  }
  bool solved = false;
  for (auto _ : state) {
    TowerRdeOutcome<RadCoords> r = solve_rde_over_tower(level, n, a, {}, g);
    solved = r.value.has_value();
    benchmark::DoNotOptimize(r);
  }
  state.counters["solved"] = solved ? 1 : 0;
}

void BM_TowerRde_Deg48_NoSolution(benchmark::State& state) { trb_run(state, false); }
void BM_TowerRde_Deg48_Solvable(benchmark::State& state) { trb_run(state, true); }
// f = [0, 1] (a multiple of θ) couples the θ-coordinates: one dense system
// of 4·n·49 unknowns per candidate; g = [x⁴⁸, x⁴⁸].
void BM_TowerRde_Deg48_Coupled(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const TowerLevel level{TowerLevel::Kind::Exp, RatFn::from_i64(1)};
  const TExpr a = TExpr::add(TExpr::add(TExpr::generator(), trb_x_pow(48)), TowerField::one());
  const RadCoords f{TowerField::zero(), TowerField::one()};
  const RadCoords g{trb_x_pow(48), trb_x_pow(48)};
  bool solved = false;
  for (auto _ : state) {
    TowerRdeOutcome<RadCoords> r = solve_rde_over_tower(level, n, a, f, g);
    solved = r.value.has_value();
    benchmark::DoNotOptimize(r);
  }
  state.counters["solved"] = solved ? 1 : 0;
}

// The coupled equation with a solution: g = D v + θ·v for v = x⁴⁸ + x⁴⁸·θ.
void BM_TowerRde_Deg48_CoupledSolvable(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto nn = static_cast<std::size_t>(n);
  const TowerLevel level{TowerLevel::Kind::Exp, RatFn::from_i64(1)};
  const TExpr a = TExpr::add(TExpr::add(TExpr::generator(), trb_x_pow(48)), TowerField::one());
  const RadCoords f{TowerField::zero(), TowerField::one()};
  const RadCoords v{trb_x_pow(48), trb_x_pow(48)};
  const RadCoords d = *radical_coords_derivative(level, a, nn, v);
  const RadCoords p = radical_coords_mul(a, nn, f, v);
  RadCoords g(nn, TowerField::zero());
  for (std::size_t i = 0; i < nn; ++i) g[i] = TExpr::add(d[i], p[i]);
  bool solved = false;
  for (auto _ : state) {
    TowerRdeOutcome<RadCoords> r = solve_rde_over_tower(level, n, a, f, g);
    solved = r.value.has_value();
    benchmark::DoNotOptimize(r);
  }
  state.counters["solved"] = solved ? 1 : 0;
}

BENCHMARK(BM_TowerRde_Deg48_Coupled)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TowerRde_Deg48_CoupledSolvable)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TowerRde_Deg48_NoSolution)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TowerRde_Deg48_Solvable)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

// The four radical sub-routes of the Risch stage all declining on x·√(eˣ+1).
void BM_RadicalRoutes_FullDecline(benchmark::State& state) {
  int declined = 0;
  for (auto _ : state) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId f = pool.mul({x, pool.func("sqrt", {pool.add({pool.func("exp", {x}), pool.integer(1)})})});
    declined = 0;
    for (auto route : {&risch_radical_over_transcendental, &exp_times_radical_route, &risch_exp_of_algebraic,
                       &risch_radical_over_exp_subst}) {
      declined += route(f, x, pool).kind == RouteOutcome::Kind::Declined ? 1 : 0;
    }
  }
  state.counters["declined"] = declined;
}
BENCHMARK(BM_RadicalRoutes_FullDecline)->Unit(benchmark::kMillisecond);

// Each route alone on the same integrand (0: radical over the level, 1: exp
// times a radical, 2: exp of an algebraic function, 3: the substitution).
void BM_RadicalRoutes_OneRoute(benchmark::State& state) {
  using Route = RouteOutcome (*)(ExprId, ExprId, ExprPool&);
  const Route routes[] = {&risch_radical_over_transcendental, &exp_times_radical_route, &risch_exp_of_algebraic,
                          &risch_radical_over_exp_subst};
  const Route route = routes[state.range(0)];
  for (auto _ : state) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId f = pool.mul({x, pool.func("sqrt", {pool.add({pool.func("exp", {x}), pool.integer(1)})})});
    benchmark::DoNotOptimize(route(f, x, pool).kind);
  }
}
BENCHMARK(BM_RadicalRoutes_OneRoute)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane
BENCHMARK_MAIN();
