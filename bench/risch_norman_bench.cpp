// The Risch–Norman route phase by phase, on ∫ x⁶⁴·eˣ (the largest power of x
// a ring element accepts) and ∫ x³·log²x: where one attempt spends its
// time. Each phase runs on the outputs of the previous ones, made once
// outside the timed loop, in a pool that has seen them before; "whole" is
// integrate_parallel_risch itself. The FreshPool benchmarks run one whole
// attempt per iteration in a new pool, as a first call does, and report the
// mean microseconds of each phase as counters; NewThread runs them on a new
// thread per attempt, as the Python binding does (its signal-polling
// worker), where the simplifier inside assemble and diff runs several times
// slower than on a warm thread.
// Nothing here is asserted; bench/risch_norman_speed.py compares the whole
// route with SymPy and Maxima.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/risch_norman_ansatz.hpp"
#include "integrate/risch_norman_entry.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct RnBenchCase {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId f = 0;
  ExpLogRing ring;
  RingElement g;
  AnsatzBasis basis;
  AnsatzColumns columns;
  ScaledAnsatz scaled;
  AnsatzSystem system;
  std::vector<BigRat> values;
  ExprId F = 0;

  explicit RnBenchCase(bool exp_case) {
    f = exp_case ? pool.mul({pool.pow(x, pool.integer(64)), pool.func("exp", {x})})
                 : pool.mul({pool.pow(x, pool.integer(3)), pool.pow(pool.func("log", {x}), pool.integer(2))});
    f = simplify(f, pool).value;
    ring = risch_norman_ring(f, x, pool).value();
    g = expr_to_ring_element(ring, f, pool, 0).value();
    basis = ansatz_basis(ring, g.numer, g.denom).value();
    columns = ansatz_columns(g.denom, ring, basis).value();
    scaled = common_denominator(columns.shared_denominator, columns.columns, g).value();
    system = build_linear_system(scaled).value();
    values = std::get<AnsatzSolved>(solve_ansatz_system(system)).values;
    F = assemble_antiderivative(ring, columns.columns, values, g.denom, pool).value();
  }
};

RnBenchCase& rn_case(bool exp_case) {
  static RnBenchCase e(true);
  static RnBenchCase l(false);
  return exp_case ? e : l;
}

enum class Phase { Simplify, Ring, Element, BasisColumns, CommonDenominator, System, Solve, Assemble, Gate, Whole };

void run_phase(benchmark::State& state, bool exp_case, Phase phase) {
  RnBenchCase& c = rn_case(exp_case);
  for (auto _ : state) {
    switch (phase) {
      case Phase::Simplify: benchmark::DoNotOptimize(simplify(c.f, c.pool)); break;
      case Phase::Ring: benchmark::DoNotOptimize(risch_norman_ring(c.f, c.x, c.pool)); break;
      case Phase::Element: benchmark::DoNotOptimize(expr_to_ring_element(c.ring, c.f, c.pool, 0)); break;
      case Phase::BasisColumns: {
        auto b = ansatz_basis(c.ring, c.g.numer, c.g.denom);
        benchmark::DoNotOptimize(ansatz_columns(c.g.denom, c.ring, *b));
        break;
      }
      case Phase::CommonDenominator:
        benchmark::DoNotOptimize(common_denominator(c.columns.shared_denominator, c.columns.columns, c.g));
        break;
      case Phase::System: benchmark::DoNotOptimize(build_linear_system(c.scaled)); break;
      case Phase::Solve: benchmark::DoNotOptimize(solve_ansatz_system(c.system)); break;
      case Phase::Assemble:
        benchmark::DoNotOptimize(assemble_antiderivative(c.ring, c.columns.columns, c.values, c.g.denom, c.pool));
        break;
      case Phase::Gate: {
        const ExprId d = simplify(diff_value(c.F, c.x, c.pool).value(), c.pool).value;
        auto dr = expr_to_ring_element(c.ring, d, c.pool, 0);
        benchmark::DoNotOptimize(RationalFunction::sub(std::move(*dr), c.g));
        break;
      }
      case Phase::Whole: benchmark::DoNotOptimize(integrate_parallel_risch(c.f, c.x, c.pool)); break;
    }
  }
}

#define RN_BENCH(name, exp_case, phase)                                              \
  void BM_RischNorman_##name(benchmark::State& s) { run_phase(s, exp_case, phase); } \
  BENCHMARK(BM_RischNorman_##name)->Unit(benchmark::kMicrosecond)

constexpr int kPhases = 11;
const char* const kPhaseNames[kPhases] = {"simplify",           "ring",          "element",  "basis+columns",
                                          "common_denominator", "system",        "solve",    "assemble",
                                          "gate_diff",          "gate_simplify", "gate_ring"};

// One attempt in a new pool, each phase's microseconds added to totals.
void rn_fresh_attempt(bool exp_case, double* totals) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId raw = exp_case
                         ? pool.mul({pool.pow(x, pool.integer(64)), pool.func("exp", {x})})
                         : pool.mul({pool.pow(x, pool.integer(3)), pool.pow(pool.func("log", {x}), pool.integer(2))});
  auto t = std::chrono::steady_clock::now();
  int k = 0;
  auto lap = [&] {
    const auto now = std::chrono::steady_clock::now();
    totals[k++] += std::chrono::duration<double, std::micro>(now - t).count();
    t = now;
  };
  const ExprId f = simplify(raw, pool).value;
  lap();
  ExpLogRing ring = risch_norman_ring(f, x, pool).value();
  lap();
  RingElement g = expr_to_ring_element(ring, f, pool, 0).value();
  lap();
  AnsatzBasis basis = ansatz_basis(ring, g.numer, g.denom).value();
  AnsatzColumns columns = ansatz_columns(g.denom, ring, basis).value();
  lap();
  ScaledAnsatz scaled = common_denominator(columns.shared_denominator, columns.columns, g).value();
  lap();
  AnsatzSystem system = build_linear_system(scaled).value();
  lap();
  std::vector<BigRat> values = std::get<AnsatzSolved>(solve_ansatz_system(system)).values;
  lap();
  const ExprId F = assemble_antiderivative(ring, columns.columns, values, g.denom, pool).value();
  lap();
  const ExprId raw_d = diff_value(F, x, pool).value();
  lap();
  const ExprId d = simplify(raw_d, pool).value;
  lap();
  benchmark::DoNotOptimize(RationalFunction::sub(expr_to_ring_element(ring, d, pool, 0).value(), g));
  lap();
}

// One attempt per iteration in a new pool, on the benchmark's thread or on a
// new thread (as the Python binding runs it, on its signal-polling worker).
void run_fresh_pool(benchmark::State& state, bool exp_case, bool new_thread) {
  double totals[kPhases] = {};
  for (auto _ : state) {
    if (new_thread) {
      std::thread worker([&] { rn_fresh_attempt(exp_case, totals); });
      worker.join();
    } else {
      rn_fresh_attempt(exp_case, totals);
    }
  }
  for (int k = 0; k < kPhases; ++k)
    state.counters[kPhaseNames[k]] = totals[k] / static_cast<double>(state.iterations());
}

void BM_RischNorman_X64Exp_FreshPool(benchmark::State& s) { run_fresh_pool(s, true, false); }
void BM_RischNorman_X64Exp_NewThreadPhases(benchmark::State& s) { run_fresh_pool(s, true, true); }
BENCHMARK(BM_RischNorman_X64Exp_NewThreadPhases)->Unit(benchmark::kMicrosecond);
void BM_RischNorman_X3Log2_FreshPool(benchmark::State& s) { run_fresh_pool(s, false, false); }
BENCHMARK(BM_RischNorman_X64Exp_FreshPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RischNorman_X3Log2_FreshPool)->Unit(benchmark::kMicrosecond);

// The whole attempt in a fresh pool on a new thread per iteration, as the
// Python binding runs it (on its signal-polling worker).
void BM_RischNorman_X64Exp_NewThread(benchmark::State& state) {
  for (auto _ : state) {
    std::thread worker([] {
      ExprPool pool;
      const ExprId x = pool.symbol("x", Domain::Real);
      const ExprId f = pool.mul({pool.pow(x, pool.integer(64)), pool.func("exp", {x})});
      benchmark::DoNotOptimize(integrate_parallel_risch(f, x, pool));
    });
    worker.join();
  }
}
BENCHMARK(BM_RischNorman_X64Exp_NewThread)->Unit(benchmark::kMicrosecond);

RN_BENCH(X64Exp_Simplify, true, Phase::Simplify);
RN_BENCH(X64Exp_Ring, true, Phase::Ring);
RN_BENCH(X64Exp_Element, true, Phase::Element);
RN_BENCH(X64Exp_BasisColumns, true, Phase::BasisColumns);
RN_BENCH(X64Exp_CommonDenominator, true, Phase::CommonDenominator);
RN_BENCH(X64Exp_System, true, Phase::System);
RN_BENCH(X64Exp_Solve, true, Phase::Solve);
RN_BENCH(X64Exp_Assemble, true, Phase::Assemble);
RN_BENCH(X64Exp_Gate, true, Phase::Gate);
RN_BENCH(X64Exp_Whole, true, Phase::Whole);
RN_BENCH(X3Log2_Whole, false, Phase::Whole);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
