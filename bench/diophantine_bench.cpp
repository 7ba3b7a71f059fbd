// The Diophantine solver and the Routh–Hurwitz analysis in the engine, one
// whole entry call per iteration on equations built once in one pool:
//   pell61      x² − 61y² = 1            (fundamental unit of 10 digits)
//   circle64    x² + y² = n, n of 64 bits (13,440 integer points)
//   pell119     x² − 2y² = 119           (four classes)
//   routh24     (s + 1)^24 expanded      (integer coefficients, degree 24)
// bench/diophantine_speed.py runs this and the peers side by side.
#include <benchmark/benchmark.h>

#include <vector>

#include "real/routh_hurwitz.hpp"
#include "solver/diophantine.hpp"

namespace veltrane {
namespace {

struct DiophBench {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId sq(ExprId v) { return pool.pow(v, pool.integer(2)); }
  ExprId num(const BigInt& n) { return pool.from_number(ExactNumber{n}); }
};

void run_dioph(benchmark::State& state, ExprId (*make)(DiophBench&)) {
  DiophBench b;
  const ExprId eq = make(b);
  const ExprId vars[] = {b.x, b.y};
  for (auto _ : state) {
    auto r = diophantine(b.pool, eq, vars);
    if (!r.ok()) {
      state.SkipWithError(r.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value().kind);
  }
}

void BM_Pell61(benchmark::State& state) {
  run_dioph(state, [](DiophBench& b) {
    return b.pool.add({b.sq(b.x), b.pool.mul({b.pool.integer(-61), b.sq(b.y)}), b.pool.integer(-1)});
  });
}

void BM_Circle64(benchmark::State& state) {
  run_dioph(state, [](DiophBench& b) {
    return b.pool.add({b.sq(b.x), b.sq(b.y), b.num(BigInt("-18343430614290640625"))});
  });
}

void BM_Pell119(benchmark::State& state) {
  run_dioph(state, [](DiophBench& b) {
    return b.pool.add({b.sq(b.x), b.pool.mul({b.pool.integer(-2), b.sq(b.y)}), b.pool.integer(-119)});
  });
}

void BM_Routh24(benchmark::State& state) {
  ExprPool pool;
  const ExprId s = pool.symbol("s", Domain::Real);
  std::vector<ExprId> terms;
  BigInt c;
  for (unsigned long k = 0; k <= 24; ++k) {
    mpz_bin_uiui(c.get_mpz_t(), 24, k);
    terms.push_back(pool.mul({pool.from_number(ExactNumber{c}), pool.pow(s, pool.integer(static_cast<int>(k)))}));
  }
  const ExprId p = pool.add(terms);
  for (auto _ : state) {
    auto r = routh_hurwitz(p, s, pool);
    if (!r.ok()) {
      state.SkipWithError(r.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value().degree);
  }
}

BENCHMARK(BM_Pell61)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Circle64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pell119)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Routh24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
