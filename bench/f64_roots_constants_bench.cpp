// The double-precision root finder on (x² + 1)(x² + 4) and the constant
// recogniser on 0.75, 3√2/7, 1.5√17 and on π (which runs every search in
// full before its exact fallback), then numpy.roots and mpmath.identify on
// the same inputs when python3 has them, with the ratio peer / ours.
// Targets: degree 4 at most 10 µs, the recogniser at most 0.2 ms in the
// worst case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "bench_timing.hpp"
#include "integrate/algebraic/f64_constant.hpp"
#include "integrate/algebraic/f64_poly_roots.hpp"

namespace veltrane {
namespace {

std::map<std::string, double>& fc_ours() {
  static std::map<std::string, double> m;
  return m;
}

void BM_QuarticRoots(benchmark::State& state) {
  const std::vector<double> c{4, 0, 5, 0, 1};
  for (auto _ : state) benchmark::DoNotOptimize(f64_poly_complex_roots(c));
}
BENCHMARK(BM_QuarticRoots);

void BM_Recognize(benchmark::State& state, double x) {
  ExprPool pool;
  for (auto _ : state) benchmark::DoNotOptimize(recognize_f64_constant(pool, x));
}
BENCHMARK_CAPTURE(BM_Recognize, three_quarters, 0.75);
BENCHMARK_CAPTURE(BM_Recognize, three_sqrt2_over_7, 3 * std::sqrt(2.0) / 7);
BENCHMARK_CAPTURE(BM_Recognize, three_halves_sqrt17, 1.5 * std::sqrt(17.0));
BENCHMARK_CAPTURE(BM_Recognize, pi_worst_case, M_PI);

double fc_peer_us(const char* code) {
  return bench_process_number(std::string("python3 -c \"") + code + "\" 2>/dev/null");
}

void fc_compare() {
  ExprPool pool;
  const std::vector<double> c{4, 0, 5, 0, 1};
  fc_ours()["roots"] = bench_best_us([&] { benchmark::DoNotOptimize(f64_poly_complex_roots(c)); }, 20000);
  fc_ours()["identify"] = bench_best_us(
      [&] {
        benchmark::DoNotOptimize(recognize_f64_constant(pool, 0.75));
        benchmark::DoNotOptimize(recognize_f64_constant(pool, 3 * std::sqrt(2.0) / 7));
        benchmark::DoNotOptimize(recognize_f64_constant(pool, 1.5 * std::sqrt(17.0)));
      },
      200);
  fc_ours()["pi"] = bench_best_us([&] { benchmark::DoNotOptimize(recognize_f64_constant(pool, M_PI)); }, 200);
  const double np = fc_peer_us(
      "import timeit, numpy; print(min(timeit.repeat(lambda: numpy.roots([1,0,5,0,4]), number=2000, "
      "repeat=5))/2000*1e6)");
  const double mp = fc_peer_us(
      "import timeit, math, mpmath; f=lambda: [mpmath.identify(v, ['sqrt(2)','sqrt(17)']) for v in "
      "(0.75, 3*math.sqrt(2)/7, 1.5*math.sqrt(17))]; print(min(timeit.repeat(f, number=5, repeat=3))/5*1e6)");
  std::printf("f64_poly_complex_roots, degree 4: %.2f us (target 10 us)", fc_ours()["roots"]);
  if (np > 0) std::printf(" | numpy.roots %.2f us (%.1fx)", np, np / fc_ours()["roots"]);
  std::printf("\nrecognize_f64_constant, 0.75 + 3*sqrt(2)/7 + 1.5*sqrt(17): %.2f us", fc_ours()["identify"]);
  if (mp > 0) std::printf(" | mpmath.identify %.0f us (%.0fx)", mp, mp / fc_ours()["identify"]);
  std::printf("\nrecognize_f64_constant, pi (every rule in full): %.2f us (target 200 us)\n", fc_ours()["pi"]);
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::fc_compare();
  return 0;
}
