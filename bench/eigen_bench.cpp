// The engine side of bench/eigen_speed.py: the characteristic polynomial of
//   C10  ((3i + 5j + ij) mod 11) − 5, i, j = 1 … 10
// and the eigenvalues of
//   E4a  [[-1/2,1,5/2,3/2],[-1/2,2,3/2,-1/2],[3/2,-2,-3/2,5/2],[2,-3,-2,5]]
// timed from the matrix of expressions to the result's nodes, on the calling
// thread, against PARI/GP's charpoly(M) and factor(charpoly(M)). For
// reference, the general route of rational matrices on C10: reading the
// entries as rationals and FLINT's charpoly over ℚ alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "flint/rational_matrix.hpp"
#include "matrix/eigen.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"

namespace veltrane {
namespace {

// Entries are appended row by row. The sum before % is positive, so the remainder is 0 to 10 and
// an entry lies in −5 to 5: i = 2, j = 1 gives 13 % 11 − 5 = −3. The gp script repeats this
// formula, so a change here must be made there too.
Matrix eigen_bench_c10(ExprPool& pool) {
  Matrix m{{}, 10, 10};
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) m.entries.push_back(pool.integer_i64((3 * i + 5 * j + i * j) % 11 - 5));
  }
  return m;
}

// Numerators and denominators are parallel lists in row order: k = 2 is 5 over 2, the third entry
// of the first row. The gp script spells out the same matrix and must stay equal to it.
Matrix eigen_bench_e4a(ExprPool& pool) {
  const int num[16] = {-1, 1, 5, 3, -1, 2, 3, -1, 3, -2, -3, 5, 2, -3, -2, 5};
  const int den[16] = {2, 1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 1, 1, 1, 1};
  Matrix m{{}, 4, 4};
  for (int k = 0; k < 16; ++k) {
    // Whole entries go in as integer nodes; only those with denominator 2 become rationals, and
    // their numerators are odd, so they are already in lowest terms.
    m.entries.push_back(den[k] == 1 ? pool.integer_i64(num[k]) : pool.rational_i64(num[k], den[k]));
  }
  return m;
}

void BM_CharpolyC10(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = eigen_bench_c10(pool);
  // The matrix is built once, and every iteration works in the same pool as the ones before it.
  for (auto _ : state) benchmark::DoNotOptimize(characteristic_polynomial_lambda_minus_m(m, pool).value());
}
BENCHMARK(BM_CharpolyC10)->Unit(benchmark::kMicrosecond);

void BM_EigenvalsE4a(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = eigen_bench_e4a(pool);
  for (auto _ : state) benchmark::DoNotOptimize(eigenvals(m, pool).value());
}
BENCHMARK(BM_EigenvalsE4a)->Unit(benchmark::kMicrosecond);

// Times each call separately and keeps the smallest, which drops calls slowed by other load on the
// machine. The start value 1e300 is larger than any real time and is what comes back if repeat is
// 0.
double eigen_bench_best_ms(const std::function<void()>& f, int repeat) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto t = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

// The lines gp printed, each "<name> <milliseconds per call>"; empty without gp.
std::string eigen_bench_pari() {
  if (std::system("command -v gp >/dev/null 2>&1") != 0) return {};
  // getabstime counts milliseconds, so each figure is a mean per call over 20000 calls. The dot in
  // 20000. forces a real quotient: an exact one would print as a fraction such as 457/20000, which
  // strtod would read as 457. The script is passed inside single quotes, so it must not contain
  // one.
  const char* script =
      "C=matrix(10,10,i,j,(3*i+5*j+i*j)%11-5);"
      "E=[-1/2,1,5/2,3/2;-1/2,2,3/2,-1/2;3/2,-2,-3/2,5/2;2,-3,-2,5];"
      "t=getabstime();for(k=1,20000,charpoly(C));print(\"charpoly \",(getabstime()-t)/20000.);"
      "t=getabstime();for(k=1,20000,factor(charpoly(E)));print(\"eigenvals \",(getabstime()-t)/20000.);quit\n";
  const std::string cmd = std::string("echo '") + script + "' | gp -q -f 2>/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  if (out == nullptr) return {};
  std::string text;
  // A line longer than the buffer arrives in pieces, which the appending joins again.
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  pclose(out);
  return text;
}

// Finds the name followed by a space and reads the number after it: in "charpoly 0.0123" the name
// has 8 letters, so reading starts at offset 9. An absent name, as in the empty text without gp,
// gives nullopt.
std::optional<double> eigen_bench_field(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + name.size() + 1, nullptr);
}

// A ratio below 1 means our call took less time; without a PARI figure the line ends after ours.
void eigen_bench_line(const char* label, double ours, std::optional<double> pari) {
  std::printf("%-22s ours %8.4f ms", label, ours);
  if (pari) std::printf(" | PARI %8.4f ms | ours / PARI %.2f", *pari, ours / *pari);
  std::printf("\n");
}

void eigen_bench_report() {
  ExprPool pool;
  const Matrix c10 = eigen_bench_c10(pool);
  const Matrix e4a = eigen_bench_e4a(pool);
  const int repeat = 2000;
  // The timed results are discarded, so the grid is computed once more below to feed the FLINT
  // timing.
  const double grid = eigen_bench_best_ms([&] { benchmark::DoNotOptimize(rational_grid(c10, pool)); }, repeat);
  const RationalGrid g = *rational_grid(c10, pool);
  // The rows are joined into one list of 100 rationals before the clock starts, so the FLINT
  // figure leaves out this copying.
  std::vector<BigRat> flat;
  for (const std::vector<BigRat>& row : g) flat.insert(flat.end(), row.begin(), row.end());
  const double flint =
      eigen_bench_best_ms([&] { benchmark::DoNotOptimize(flint_rational_charpoly(flat, 10)); }, repeat);
  const double whole = eigen_bench_best_ms(
      [&] { benchmark::DoNotOptimize(characteristic_polynomial_lambda_minus_m(c10, pool).value()); }, repeat);
  const double eig = eigen_bench_best_ms([&] { benchmark::DoNotOptimize(eigenvals(e4a, pool).value()); }, repeat);
  const std::string pari = eigen_bench_pari();
  if (pari.empty()) std::printf("PARI/GP (gp) is not installed: no PARI figures (apt-get install pari-gp)\n");
  std::printf("C10 by the general route: entries as rationals %.4f ms, FLINT charpoly %.4f ms\n", grid, flint);
  // The names looked up here must match the words the gp script prints.
  eigen_bench_line("charpoly C10", whole, eigen_bench_field(pari, "charpoly"));
  eigen_bench_line("eigenvals E4a", eig, eigen_bench_field(pari, "eigenvals"));
}

}  // namespace
}  // namespace veltrane

// A main of its own lets the comparison follow the registered benchmarks. Initialize must come
// first, since it reads the benchmark flags from argv; a filter given there does not affect the
// report.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::eigen_bench_report();
  return 0;
}
