// Real-root isolation on three degree-100 workloads, side by side with
// PARI/GP's polrootsreal when gp is installed, with the ratio of the times.
//
//   mignotte:   x¹⁰⁰ − 2(100x − 1)²   (4 roots, two of them very close)
//   chebyshev:  T₁₀₀                   (100 roots in (−1, 1))
//   wilkinson:  ∏(x − i), i = 1…100    (100 integer roots)
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "poly/real_roots.hpp"

namespace veltrane {
namespace {

FlintPoly rr_mignotte() {
  FlintPoly p;
  FlintPoly l;
  fmpz_poly_set_coeff_si(l.get(), 0, -1);
  fmpz_poly_set_coeff_si(l.get(), 1, 100);
  fmpz_poly_mul(p.get(), l.get(), l.get());
  fmpz_poly_scalar_mul_si(p.get(), p.get(), -2);
  FlintPoly x100;
  fmpz_poly_set_coeff_si(x100.get(), 100, 1);
  fmpz_poly_add(p.get(), p.get(), x100.get());
  return p;
}

FlintPoly rr_chebyshev() {
  FlintPoly p;
  fmpz_poly_chebyshev_t(p.get(), 100);
  return p;
}

FlintPoly rr_wilkinson() {
  FlintPoly p;
  fmpz_poly_set_si(p.get(), 1);
  FlintPoly l;
  fmpz_poly_set_coeff_si(l.get(), 1, 1);
  for (int i = 1; i <= 100; ++i) {
    fmpz_poly_set_coeff_si(l.get(), 0, -i);
    fmpz_poly_mul(p.get(), p.get(), l.get());
  }
  return p;
}

std::map<std::string, double>& ours() {
  static std::map<std::string, double> m;
  return m;
}

// Process CPU time in milliseconds: gp's getabstime counts CPU time too, so
// the ratio compares like with like on a loaded machine.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void run(benchmark::State& state, const char* name, const FlintPoly& p) {
  std::size_t n = 0;
  std::size_t roots = 0;
  const double t0 = cpu_ms();
  for (auto _ : state) {
    auto r = isolate_real_roots(p);
    roots = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
    ++n;
  }
  const double ms = cpu_ms() - t0;
  if (n > 0) ours()[name] = ms / static_cast<double>(n);
  state.counters["roots"] = static_cast<double>(roots);
}

void BM_Mignotte(benchmark::State& state) { run(state, "mignotte", rr_mignotte()); }
BENCHMARK(BM_Mignotte)->Unit(benchmark::kMillisecond);
void BM_Chebyshev(benchmark::State& state) { run(state, "chebyshev", rr_chebyshev()); }
BENCHMARK(BM_Chebyshev)->Unit(benchmark::kMillisecond);
void BM_Wilkinson(benchmark::State& state) { run(state, "wilkinson", rr_wilkinson()); }
BENCHMARK(BM_Wilkinson)->Unit(benchmark::kMillisecond);

// PARI/GP on the same polynomials: each timed over `reps` runs with
// getabstime (milliseconds), printed as mean milliseconds.
void report_pari() {
  if (std::system("command -v gp >/dev/null 2>&1") != 0) {
    std::printf("gp is not installed: no peer figures (apt-get install pari-gp)\n");
    return;
  }
  const char* script = R"(default(parisize, 100000000);
bench(name, f, reps) = my(t = getabstime(), r); for (i = 1, reps, r = polrootsreal(f)); print(name, " ", getabstime() - t, " ", reps, " ", #r);
bench("mignotte", x^100 - 2*(100*x - 1)^2, 5);
bench("chebyshev", polchebyshev(100), 200);
bench("wilkinson", prod(i = 1, 100, x - i), 500);
quit;
)";
  const std::string path = "/tmp/veltrane_real_roots_bench.gp";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(script, f);
  std::fclose(f);
  FILE* out = popen(("gp -q -f " + path + " </dev/null 2>/dev/null").c_str(), "r");
  if (out == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    char w[32] = {0};
    long long ms = 0, reps = 0, roots = 0;
    if (std::sscanf(line, "%31s %lld %lld %lld", w, &ms, &reps, &roots) != 4) continue;
    const double peer = static_cast<double>(ms) / static_cast<double>(reps);
    const auto it = ours().find(w);
    if (it == ours().end()) {
      std::printf("PARI %-10s %9.4f ms (%lld roots)\n", w, peer, roots);
    } else {
      std::printf("PARI %-10s %9.4f ms (%lld roots); veltrane %9.4f ms; ratio veltrane/PARI %.3f (CPU time)\n", w, peer,
                  roots, it->second, peer > 0 ? it->second / peer : 0.0);
    }
  }
  pclose(out);
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::report_pari();
  return 0;
}
