// The resultant in y of (x + y + 1)^12 + x^3·y - 7 and (x - y + 2)^11 +
// y^5 - 3x (degree 132 in x, coefficients of about 300 bits), from the
// expressions to the result expression, side by side with PARI/GP's
// polresultant on the same polynomials when gp is installed (the figure the
// ratio compares against; the target is at most twice PARI/GP's time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/display.hpp"
#include "poly/resultant.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

struct ResultantBenchInput {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p, q;

  ResultantBenchInput() {
    auto I = [&](int n) { return pool.integer(n); };
    p = pool.add({pool.pow(pool.add({x, y, I(1)}), I(12)), pool.mul({pool.pow(x, I(3)), y}), I(-7)});
    q = pool.add({pool.pow(pool.add({x, pool.mul({I(-1), y}), I(2)}), I(11)), pool.pow(y, I(5)), pool.mul({I(-3), x})});
  }
};

void BM_ResultantBivariate(benchmark::State& state) {
  ResultantBenchInput in;
  for (auto _ : state) {
    auto r = resultant(in.p, in.q, in.y, in.pool);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ResultantBivariate)->Unit(benchmark::kMillisecond);
// The two conversions from expressions alone.
void BM_ConvertOnly(benchmark::State& state) {
  ResultantBenchInput in;
  std::vector<ExprId> vars{in.x, in.y};
  for (auto _ : state) {
    auto a = MultiPoly::from_expr(in.p, vars, in.pool);
    auto b = MultiPoly::from_expr(in.q, vars, in.pool);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_ConvertOnly)->Unit(benchmark::kMillisecond);
// FLINT's multivariate resultant alone, the route for three and more
// variables.
void BM_FlintOnly(benchmark::State& state) {
  ResultantBenchInput in;
  std::vector<ExprId> vars{in.x, in.y};
  auto a = MultiPoly::from_expr(in.p, vars, in.pool);
  auto b = MultiPoly::from_expr(in.q, vars, in.pool);
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(2);
  const FlintMPoly fp = terms_to_flint(*a, ctx);
  const FlintMPoly fq = terms_to_flint(*b, ctx);
  for (auto _ : state) {
    auto r = flint_mpoly_resultant(fp, fq, 1);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FlintOnly)->Unit(benchmark::kMillisecond);

// Our own mean time per call in milliseconds, measured outside the library.
double own_ms() {
  ResultantBenchInput in;
  const int reps = 20;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) benchmark::DoNotOptimize(resultant(in.p, in.q, in.y, in.pool));
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / reps;
}

void report_pari() {
  const double ours = own_ms();
  std::printf("veltrane resultant: %.3f ms\n", ours);
  if (std::system("command -v gp >/dev/null 2>&1") != 0) {
    std::printf("PARI/GP (gp) is not installed: no peer figures (apt-get install pari-gp)\n");
    return;
  }
  const char* script = "/tmp/veltrane_resultant_bench.gp";
  FILE* f = std::fopen(script, "w");
  if (f == nullptr) return;
  std::fprintf(f,
               "p=(x+y+1)^12+x^3*y-7;q=(x-y+2)^11+y^5-3*x;t=getabstime();"
               "for(i=1,50,polresultant(p,q,y));print((getabstime()-t)/50.);\n");
  std::fclose(f);
  FILE* out = popen("gp -q -s 200000000 /tmp/veltrane_resultant_bench.gp </dev/null", "r");
  if (out == nullptr) return;
  char buf[128] = {0};
  const bool got = std::fgets(buf, sizeof buf, out) != nullptr;
  pclose(out);
  if (!got) return;
  const double pari = std::atof(buf);
  std::printf("PARI/GP polresultant: %.3f ms\n", pari);
  if (pari > 0) std::printf("ratio veltrane / PARI/GP: %.2f (target <= 2)\n", ours / pari);
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::report_pari();
  return 0;
}
