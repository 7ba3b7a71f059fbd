// The q-side arithmetic: cyclotomic polynomials Φ₅₁₂ = q²⁵⁶ + 1 and Φ₁₀₅
// (which has a coefficient −2), and the exact shift quotients of the
// summand qbinomial(n, k)·q^(k(k−1)/2) in k and in n by 1 and by 3, parsed
// once outside the loop, with the largest coefficient size of each quotient. bench/qzeil_speed.py runs this binary
// beside PARI and SymPy for the cyclotomic rows and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "holonomic/qzeil/cyclotomic.hpp"
#include "holonomic/qzeil/q_term.hpp"

namespace veltrane::qzeil {
namespace {

void BM_Cyclotomic512(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cyclotomic_polynomial(512));
}
BENCHMARK(BM_Cyclotomic512);

void BM_Cyclotomic105(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cyclotomic_polynomial(105));
}
BENCHMARK(BM_Cyclotomic105);

// What any dense result of Φ₅₁₂ costs before a coefficient is set: 257
// rationals built and destroyed (each allocates its denominator).
void BM_Rationals257(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::vector<BigRat>(257));
}
BENCHMARK(BM_Rationals257);

QHypergeometricTerm qbinomial_summand() {
  ExprPool pool;
  const ExprId q = pool.symbol("q", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Integer);
  const ExprId k = pool.symbol("k", Domain::Integer);
  const ExprId tri = pool.mul({pool.rational_i64(1, 2), k, pool.add({k, pool.integer(-1)})});
  const ExprId f = pool.mul({pool.func("qbinomial", {n, k}), pool.pow(q, tri)});
  return parse_q_hypergeometric_term(f, QParseContext{pool, q, n, k}, 0).value();
}

// The largest term count of a coefficient of the quotient, against the
// 6000-rational ceiling of the division.
double max_terms(const QzFrac& f) {
  std::uint64_t w = 0;
  for (const QzPoly* p : {&f.num, &f.den}) {
    for (const QFieldFrac& c : p->coeffs) w = std::max(w, qfield_frac_term_count(c));
  }
  return static_cast<double>(w);
}

void BM_QBinomialKQuotient(benchmark::State& state) {
  const QHypergeometricTerm t = qbinomial_summand();
  for (auto _ : state) benchmark::DoNotOptimize(q_term_k_quotient(t));
  state.counters["max_terms"] = max_terms(q_term_k_quotient(t).value());
}
BENCHMARK(BM_QBinomialKQuotient)->Unit(benchmark::kMillisecond);

void BM_QBinomialNQuotient(benchmark::State& state) {
  const QHypergeometricTerm t = qbinomial_summand();
  for (auto _ : state) benchmark::DoNotOptimize(q_term_n_quotient(t, state.range(0)));
  state.counters["max_terms"] = max_terms(q_term_n_quotient(t, state.range(0)).value());
}
BENCHMARK(BM_QBinomialNQuotient)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane::qzeil

BENCHMARK_MAIN();
