// LLL reduction of a 50×51 knapsack lattice [I₅₀ | a] with random 60-bit aᵢ,
// and the integer-relation search for the degree-6 minimal polynomial of
// 2^(1/3) + √3 at 200 digits, side by side with PARI/GP's qflll and algdep
// on the same inputs when gp is installed.
#include <benchmark/benchmark.h>

#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "lattice/lll.hpp"

namespace veltrane {
namespace {

// The generator has a fixed seed, so each call yields the same weights and the PARI run in
// report_pari gets the lattice timed here. Shifting a 64-bit draw right by 4 leaves a value below
// 2^60.
std::vector<BigInt> knapsack_weights(int n) {
  std::mt19937_64 rng(60);
  std::vector<BigInt> a;
  for (int i = 0; i < n; ++i) a.emplace_back(std::to_string(rng() >> 4), 10);
  return a;
}

// Row i is the i-th unit vector followed by a[i], so the identity block keeps the n rows linearly
// independent.
LatticeRows knapsack(int n) {
  const std::vector<BigInt> a = knapsack_weights(n);
  LatticeRows rows(n, std::vector<BigInt>(n + 1));
  for (int i = 0; i < n; ++i) {
    rows[i][i] = 1;
    rows[i][n] = a[i];
  }
  return rows;
}

void BM_LllKnapsack(benchmark::State& state) {
  const LatticeRows rows = knapsack(static_cast<int>(state.range(0)));
  std::size_t max_bits = 0;
  for (auto _ : state) {
    auto r = lat_lll_reduce_rows(rows);
    // Reset on each pass, so the counter describes one reduction rather than a running maximum.
    // The scan over the entries is part of the timed loop.
    max_bits = 0;
    for (const auto& row : *r) {
      for (const BigInt& v : row) max_bits = std::max(max_bits, mpz_sizeinbase(v.get_mpz_t(), 2));
    }
  }
  state.counters["max_entry_bits"] = static_cast<double>(max_bits);
}
BENCHMARK(BM_LllKnapsack)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_GuessMinimalPolynomial(benchmark::State& state) {
  const mpfr_prec_t prec = 700;
  mpfr_t a, t;
  mpfr_init2(a, prec);
  mpfr_init2(t, prec);
  mpfr_set_ui(a, 2, MPFR_RNDN);
  mpfr_cbrt(a, a, MPFR_RNDN);
  mpfr_sqrt_ui(t, 3, MPFR_RNDN);
  mpfr_add(a, a, t, MPFR_RNDN);
  // Sized once up front because ptrs keeps addresses of its elements, which a reallocation would
  // invalidate. Degree 6 needs the seven powers a^0 to a^6, one for each coefficient of x^6 - 9x^4
  // - 4x^3 + 27x^2 - 36x - 23.
  std::vector<__mpfr_struct> powers(7);
  std::vector<const __mpfr_struct*> ptrs;
  for (int i = 0; i < 7; ++i) {
    mpfr_init2(&powers[i], prec);
    mpfr_pow_ui(&powers[i], a, static_cast<unsigned long>(i), MPFR_RNDN);
    ptrs.push_back(&powers[i]);
  }
  for (auto _ : state) benchmark::DoNotOptimize(guess_integer_relation(ptrs, 664, std::nullopt));
  for (auto& p : powers) mpfr_clear(&p);
  mpfr_clear(a);
  mpfr_clear(t);
}
BENCHMARK(BM_GuessMinimalPolynomial)->Unit(benchmark::kMillisecond);

void report_pari() {
  if (std::system("command -v gp >/dev/null 2>&1") != 0) {
    std::printf("PARI/GP (gp) is not installed: no peer figures (apt-get install pari-gp)\n");
    return;
  }
  std::string a;
  for (const BigInt& w : knapsack_weights(50)) a += (a.empty() ? "" : ",") + w.get_str();
  FILE* f = std::fopen("/tmp/veltrane_lattice.gp", "w");
  if (f == nullptr) return;
  // qflll reduces columns, so M is the transpose of the rows built by knapsack: 51×50, with the
  // weights in its last row.
  std::fprintf(f,
               "a=[%s];n=50;M=matrix(n+1,n,i,j,if(i<=n,i==j,a[j]));"
               "t=getabstime();for(k=1,5,qflll(M));print(\"PARI/GP qflll 50x51: \",(getabstime()-t)/5.,\" ms\");"
               "\ndefault(realprecision,200);"
               "x=2^(1/3)+sqrt(3);t=getabstime();for(k=1,20,algdep(x,6));"
               "print(\"PARI/GP algdep degree 6 at 200 digits: \",(getabstime()-t)/20.,\" ms\");\n",
               a.c_str());
  std::fclose(f);
  // gp writes straight to the shared output, so buffered text must go out first to keep the lines
  // in order.
  std::fflush(stdout);
  (void)std::system("gp -q /tmp/veltrane_lattice.gp </dev/null");
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::report_pari();
  return 0;
}
