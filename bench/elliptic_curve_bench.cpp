// Exact elliptic-curve arithmetic: ec_torsion_order of (2, 3) on
// Y² = X³ + 1 (order 6) and of (3, 5) on Y² = X³ − 2 (infinite order, all
// twelve multiples formed), then PARI's ellorder on the same points when gp
// is installed, with the ratio peer / ours. Target: at most 1 µs per call
// on these small points.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_timing.hpp"
#include "integrate/algebraic/elliptic_curve.hpp"

namespace veltrane {
namespace {

WeierstrassCurve ecb_curve(long A, long B) { return WeierstrassCurve{BigRat(A), BigRat(B)}; }
EcPoint ecb_point(long x, long y) { return EcPoint::affine(BigRat(x), BigRat(y)); }

void BM_TorsionOrderSix(benchmark::State& state) {
  const WeierstrassCurve c = ecb_curve(0, 1);
  const EcPoint P = ecb_point(2, 3);
  for (auto _ : state) benchmark::DoNotOptimize(ec_torsion_order(c, P));
}
BENCHMARK(BM_TorsionOrderSix);

void BM_TorsionOrderInfinite(benchmark::State& state) {
  const WeierstrassCurve c = ecb_curve(0, -2);
  const EcPoint P = ecb_point(3, 5);
  for (auto _ : state) benchmark::DoNotOptimize(ec_torsion_order(c, P));
}
BENCHMARK(BM_TorsionOrderInfinite);

void BM_Multiple(benchmark::State& state) {
  const WeierstrassCurve c = ecb_curve(0, -2);
  const EcPoint P = ecb_point(3, 5);
  for (auto _ : state) benchmark::DoNotOptimize(ec_mul(c, 100, P));
}
BENCHMARK(BM_Multiple);

// PARI's time per ellorder call in µs, or −1 without gp.
double ecb_pari_us(const char* curve, const char* point) {
  const std::string script = std::string("E=ellinit(") + curve + "); P=" + point +
                             "; t=getabstime(); for(i=1,200000, ellorder(E,P)); print((getabstime()-t)*1000.0/200000)";
  return bench_process_number("echo '" + script + "' | gp -q -f 2>/dev/null");
}

void ecb_compare() {
  struct Row {
    const char* name;
    long A, B, x, y;
    const char* pari_curve;
    const char* pari_point;
  };
  for (const Row& r : {Row{"(2, 3) on Y^2 = X^3 + 1, order 6", 0, 1, 2, 3, "[0,1]", "[2,3]"},
                       Row{"(3, 5) on Y^2 = X^3 - 2, infinite order", 0, -2, 3, 5, "[0,-2]", "[3,5]"}}) {
    const WeierstrassCurve c = ecb_curve(r.A, r.B);
    const EcPoint P = ecb_point(r.x, r.y);
    const double ours = bench_best_us([&] { benchmark::DoNotOptimize(ec_torsion_order(c, P)); }, 20000);
    std::printf("ec_torsion_order %s: %.3f us (target 1 us)", r.name, ours);
    const double pari = ecb_pari_us(r.pari_curve, r.pari_point);
    if (pari > 0) std::printf(" | PARI ellorder %.3f us (%.2fx)", pari, pari / ours);
    std::printf("\n");
  }
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  veltrane::ecb_compare();
  return 0;
}
