// Gröbner bases over ℚ through the public entries: the grevlex entry and
// the signature entry on cyclic-5, cyclic-6, katsura-6 and katsura-7
// (katsura-n in n + 1 variables), and the lex entry (grevlex, then FGLM) on
// cyclic-6 and katsura-6. Each row reports the size of the reduced basis it
// found; a run still going after 60 s is stopped by a wall-clock budget and
// reported as such. bench/groebner_speed.py runs this binary beside
// Singular and prints the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "../core/tests/poly/gbpoly_fixture.hpp"
#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

void run_grevlex(benchmark::State& state, const std::vector<GbPoly>& system) {
  std::size_t size = 0;
  for (auto _ : state) {
    push_budget(BudgetLimits{std::chrono::seconds(60), std::nullopt, std::nullopt, std::nullopt});
    auto basis = groebner_buchberger_entry(system, kGrevlex);
    pop_budget();
    if (!basis.ok()) {
      state.SkipWithError(basis.error().display().c_str());
      return;
    }
    size = basis->polys.size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["basis"] = static_cast<double>(size);
}

void BM_Cyclic5Grevlex(benchmark::State& state) { run_grevlex(state, gbtest::cyclic(5)); }
void BM_Cyclic6Grevlex(benchmark::State& state) { run_grevlex(state, gbtest::cyclic(6)); }
void BM_Katsura6Grevlex(benchmark::State& state) { run_grevlex(state, gbtest::katsura(6)); }
void BM_Katsura7Grevlex(benchmark::State& state) { run_grevlex(state, gbtest::katsura(7)); }

// A row of another entry: `basis` runs it once and gives the basis size, or
// nothing when the budget stopped it.
void run_entry(benchmark::State& state, const std::function<std::optional<std::size_t>()>& basis) {
  std::size_t size = 0;
  for (auto _ : state) {
    push_budget(BudgetLimits{std::chrono::seconds(60), std::nullopt, std::nullopt, std::nullopt});
    auto got = basis();
    pop_budget();
    if (!got) {
      state.SkipWithError("stopped by the budget");
      return;
    }
    size = *got;
    benchmark::DoNotOptimize(size);
  }
  state.counters["basis"] = static_cast<double>(size);
}

// The signature-based basis in grevlex on the same systems.
void run_signature(benchmark::State& state, const std::vector<GbPoly>& system) {
  run_entry(state, [&]() -> std::optional<std::size_t> {
    auto b = groebner_f5_entry(system, kGrevlex);
    if (!b.ok()) return std::nullopt;
    return b->polys.size();
  });
}

// The lex basis: a grevlex basis, then FGLM for these zero-dimensional
// ideals.
void run_lex(benchmark::State& state, const std::vector<GbPoly>& system) {
  run_entry(state, [&]() -> std::optional<std::size_t> {
    auto b = groebner_lex(system);
    if (!b.ok()) return std::nullopt;
    return b->polys.size();
  });
}

void BM_Cyclic5Signature(benchmark::State& state) { run_signature(state, gbtest::cyclic(5)); }
void BM_Cyclic6Signature(benchmark::State& state) { run_signature(state, gbtest::cyclic(6)); }
void BM_Katsura6Signature(benchmark::State& state) { run_signature(state, gbtest::katsura(6)); }
void BM_Katsura7Signature(benchmark::State& state) { run_signature(state, gbtest::katsura(7)); }
void BM_Cyclic6LexFglm(benchmark::State& state) { run_lex(state, gbtest::cyclic(6)); }
void BM_Katsura6LexFglm(benchmark::State& state) { run_lex(state, gbtest::katsura(6)); }

BENCHMARK(BM_Cyclic5Signature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cyclic6Signature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Katsura6Signature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Katsura7Signature)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Cyclic6LexFglm)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Katsura6LexFglm)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Cyclic5Grevlex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cyclic6Grevlex)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Katsura6Grevlex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Katsura7Grevlex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
