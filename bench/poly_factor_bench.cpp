// Factorisation of the Swinnerton-Dyer polynomials S6, S7, S8 (degrees 64,
// 128, 256) through UniPoly, side by side with PARI/GP's factor() on the
// same polynomials when gp is installed, and the decimal bridge between GMP
// and FLINT on coefficients of 10, 100 and 10,000 digits.
//
// S_k is the product of (x ± √2 ± √3 ± … ± √p_k) over all signs, built by
// resultants: S_k(x) = Res_y(S_{k-1}(x - y), y² - p_k) = A² - p_k·B² where
// S_{k-1}(x + y) = A(x) + B(x)·y modulo y² - p_k.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flint/flint.hpp"
#include "poly/factor_z.hpp"

namespace veltrane {
namespace {

FlintPoly swinnerton_dyer(int k) {
  static const long primes[] = {2, 3, 5, 7, 11, 13, 17, 19};
  FlintPoly s = fmpz_poly_from_i64s(std::vector<std::int64_t>{-2, 0, 1});
  for (int i = 1; i < k; ++i) {
    const long p = primes[i];
    // Horner in ℤ[x][y]/(y² - p): (a + b·y)(x + y) = (a·x + p·b) + (a + b·x)·y.
    FlintPoly a, b, t, u;
    Fmpz c, a0;
    for (slong j = s.degree(); j >= 0; --j) {
      fmpz_poly_shift_left(t.get(), a.get(), 1);
      fmpz_poly_scalar_mul_si(u.get(), b.get(), p);
      fmpz_poly_add(t.get(), t.get(), u.get());  // a·x + p·b
      fmpz_poly_shift_left(u.get(), b.get(), 1);
      fmpz_poly_add(b.get(), a.get(), u.get());  // a + b·x
      fmpz_poly_swap(a.get(), t.get());
      fmpz_poly_get_coeff_fmpz(c.get(), s.get(), j);
      fmpz_poly_get_coeff_fmpz(a0.get(), a.get(), 0);
      fmpz_add(a0.get(), a0.get(), c.get());
      fmpz_poly_set_coeff_fmpz(a.get(), 0, a0.get());
    }
    fmpz_poly_sqr(t.get(), a.get());
    fmpz_poly_sqr(u.get(), b.get());
    fmpz_poly_scalar_mul_si(u.get(), u.get(), p);
    fmpz_poly_sub(s.get(), t.get(), u.get());
  }
  return s;
}

void BM_FactorSwinnertonDyer(benchmark::State& state) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const UniPoly p{swinnerton_dyer(static_cast<int>(state.range(0))), x};
  std::size_t factors = 0;
  for (auto _ : state) {
    auto f = fmpz_poly_factor_z(p);
    factors = f->factors.size();
    benchmark::DoNotOptimize(f);
  }
  state.counters["degree"] = static_cast<double>(p.degree());
  state.counters["factors"] = static_cast<double>(factors);
}
BENCHMARK(BM_FactorSwinnertonDyer)->DenseRange(6, 8)->Unit(benchmark::kMillisecond);

// The same through expressions: S_k converted from its expression, factored
// and the factors converted back.
void BM_FactorSwinnertonDyerFromExpr(benchmark::State& state) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = int_poly_to_expr(UniPoly{swinnerton_dyer(static_cast<int>(state.range(0))), x}, pool);
  for (auto _ : state) {
    auto p = UniPoly::from_symbolic(e, x, pool);
    auto f = fmpz_poly_factor_z(*p);
    for (const auto& [g, m] : f->factors) benchmark::DoNotOptimize(int_poly_to_expr(g, pool));
  }
}
BENCHMARK(BM_FactorSwinnertonDyerFromExpr)->DenseRange(6, 8)->Unit(benchmark::kMillisecond);

void BM_DecimalBridgeRoundTrip(benchmark::State& state) {
  const std::string digits(static_cast<std::size_t>(state.range(0)), '7');
  const BigInt n(digits, 10);
  for (auto _ : state) benchmark::DoNotOptimize(fmpz_to_integer(integer_to_fmpz(n)));
}
BENCHMARK(BM_DecimalBridgeRoundTrip)->Arg(10)->Arg(100)->Arg(10000);

// PARI/GP's factor() on the same polynomials, timed inside gp.
void report_pari() {
  if (std::system("command -v gp >/dev/null 2>&1") != 0) {
    std::printf("PARI/GP (gp) is not installed: no peer figures (apt-get install pari-gp)\n");
    return;
  }
  for (int k = 6; k <= 8; ++k) {
    std::string coeffs;
    const FlintPoly s = swinnerton_dyer(k);
    std::string text;
    for (slong j = s.degree(); j >= 0; --j) {
      text.clear();
      fmpz_to_string(fmpz_poly_coeff(s, j).get(), text);
      coeffs += (coeffs.empty() ? "" : ",") + text;
    }
    const std::string script = "/tmp/veltrane_sd" + std::to_string(k) + ".gp";
    FILE* f = std::fopen(script.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "p=Pol([%s]);t=getabstime();for(i=1,3,factor(p));print((getabstime()-t)/3);\n", coeffs.c_str());
    std::fclose(f);
    const std::string cmd = "gp -q -s 200000000 " + script + " </dev/null";
    FILE* out = popen(cmd.c_str(), "r");
    if (out == nullptr) return;
    char buf[128] = {0};
    const bool got = std::fgets(buf, sizeof buf, out) != nullptr;
    pclose(out);
    if (got)
      std::printf("PARI/GP factor(S%d): %s ms\n", k, std::string(buf).substr(0, std::string(buf).find('\n')).c_str());
  }
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::report_pari();
  return 0;
}
