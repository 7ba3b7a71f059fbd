// Exact 20×20 determinants and inverses, and a symbolic 6×6 determinant,
// side by side with the peers when they are installed:
//   H20  the Hilbert matrix, entries 1/(i + j − 1)
//   R20  ((7i + 13j) mod 19 − 9)/((ij mod 7) + 1), i, j = 1 … 20
// det and inverse against PARI/GP (matdet, M^-1) and Singular (det,
// linalg.lib's inverse); the determinant of the 6×6 matrix of 36 symbols
// against SymPy's berkowitz, with our simplifier call count. Each peer is
// timed inside its own process on the same matrix; the ratio is our time
// over the best peer's. Ours are timed from the matrix of expressions to the
// result's nodes: det through Matrix::det, the inverse through the rational
// grid, FLINT's inverse and the Rational entries of the result.
//
// Row reduction and factorisations of Q20, a 20×20 matrix of random small
// rationals p/q (|p| ≤ 9, 1 ≤ q ≤ 9, a fixed LCG seed): rref against SymPy,
// rank against PARI/GP's matrank (SymPy's rank takes half a minute on it,
// so it is not run), LU against SymPy's LUdecomposition; and the inverse of T6, the 6×6 tridiagonal matrix of 16
// symbols, against SymPy's inv(method='GE') and PARI/GP's M^-1, with our
// simplifier call count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "matrix/decompositions.hpp"
#include "matrix/matrix.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"

namespace veltrane {
namespace {

Matrix hilbert(ExprPool& pool, int n) {
  Matrix m{{}, static_cast<std::size_t>(n), static_cast<std::size_t>(n)};
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) m.entries.push_back(pool.rational_i64(1, i + j - 1));
  }
  return m;
}

Matrix r_matrix(ExprPool& pool, int n) {
  Matrix m{{}, static_cast<std::size_t>(n), static_cast<std::size_t>(n)};
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) m.entries.push_back(pool.rational_i64((7 * i + 13 * j) % 19 - 9, (i * j) % 7 + 1));
  }
  return m;
}

Matrix symbols_matrix(ExprPool& pool, int n) {
  Matrix m{{}, static_cast<std::size_t>(n), static_cast<std::size_t>(n)};
  for (int k = 0; k < n * n; ++k) m.entries.push_back(pool.symbol("a" + std::to_string(k), Domain::Complex));
  return m;
}

// The numerators and denominators of Q20, row-major.
std::vector<std::pair<int, int>> q20_values() {
  std::vector<std::pair<int, int>> out;
  std::uint64_t state = 20261216;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % 1000003);
  };
  for (int k = 0; k < 400; ++k) {
    const int num = next() % 19 - 9;
    const int den = next() % 9 + 1;
    out.emplace_back(num, den);
  }
  return out;
}

Matrix q20(ExprPool& pool) {
  Matrix m{{}, 20, 20};
  for (const auto& [num, den] : q20_values()) m.entries.push_back(pool.rational_i64(num, den));
  return m;
}

// T6: d0 ... d5 on the diagonal, u0 ... u4 above it, l0 ... l4 below it.
Matrix t6(ExprPool& pool) {
  Matrix m{std::vector<ExprId>(36, pool.integer(0)), 6, 6};
  for (int i = 0; i < 6; ++i) {
    m.entries[static_cast<std::size_t>(i * 6 + i)] = pool.symbol("d" + std::to_string(i), Domain::Complex);
    if (i + 1 < 6) {
      m.entries[static_cast<std::size_t>(i * 6 + i + 1)] = pool.symbol("u" + std::to_string(i), Domain::Complex);
      m.entries[static_cast<std::size_t>((i + 1) * 6 + i)] = pool.symbol("l" + std::to_string(i), Domain::Complex);
    }
  }
  return m;
}

ExprId det_of(const Matrix& m, ExprPool& pool) { return m.det(pool).value(); }

Matrix exact_inverse(const Matrix& m, ExprPool& pool) {
  std::optional<RationalGrid> g = rational_grid(m, pool);
  std::optional<RationalGrid> inv = rational_grid_inverse(*g);
  return rational_grid_matrix(*inv, pool);
}

void BM_DetHilbert20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = hilbert(pool, 20);
  for (auto _ : state) benchmark::DoNotOptimize(det_of(m, pool));
}
BENCHMARK(BM_DetHilbert20)->Unit(benchmark::kMillisecond);

void BM_InverseHilbert20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = hilbert(pool, 20);
  for (auto _ : state) benchmark::DoNotOptimize(exact_inverse(m, pool));
}
BENCHMARK(BM_InverseHilbert20)->Unit(benchmark::kMillisecond);

void BM_DetR20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = r_matrix(pool, 20);
  for (auto _ : state) benchmark::DoNotOptimize(det_of(m, pool));
}
BENCHMARK(BM_DetR20)->Unit(benchmark::kMillisecond);

void BM_InverseR20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = r_matrix(pool, 20);
  for (auto _ : state) benchmark::DoNotOptimize(exact_inverse(m, pool));
}
BENCHMARK(BM_InverseR20)->Unit(benchmark::kMillisecond);

// The fraction-free elimination over GMP rationals the FLINT path replaced.
void BM_DetHilbert20Bareiss(benchmark::State& state) {
  ExprPool pool;
  const RationalGrid g = *rational_grid(hilbert(pool, 20), pool);
  for (auto _ : state) benchmark::DoNotOptimize(rational_grid_det_bareiss(g));
}
BENCHMARK(BM_DetHilbert20Bareiss)->Unit(benchmark::kMillisecond);

// A fresh pool per run, so no run reuses the nodes of an earlier one.
void BM_DetSymbolic6(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    const Matrix m = symbols_matrix(pool, 6);
    state.ResumeTiming();
    benchmark::DoNotOptimize(det_of(m, pool));
  }
}
BENCHMARK(BM_DetSymbolic6)->Unit(benchmark::kMillisecond);

void BM_RrefQ20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = q20(pool);
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rref(m, pool).value());
}
BENCHMARK(BM_RrefQ20)->Unit(benchmark::kMillisecond);

void BM_RankQ20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = q20(pool);
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank(m, pool).value());
}
BENCHMARK(BM_RankQ20)->Unit(benchmark::kMillisecond);

void BM_LuQ20(benchmark::State& state) {
  ExprPool pool;
  const Matrix m = q20(pool);
  for (auto _ : state) benchmark::DoNotOptimize(matrix_lu(m, pool).value());
}
BENCHMARK(BM_LuQ20)->Unit(benchmark::kMillisecond);

void BM_InverseT6(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    const Matrix m = t6(pool);
    state.ResumeTiming();
    benchmark::DoNotOptimize(matrix_inverse(m, pool).value());
  }
}
BENCHMARK(BM_InverseT6)->Unit(benchmark::kMillisecond);

// --- side by side -------------------------------------------------------------

double best_ms(const std::function<void()>& f, int repeat) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto t = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The lines the peer printed, each "<name> <value>".
std::string run_capture(const std::string& cmd) {
  FILE* out = popen(cmd.c_str(), "r");
  if (out == nullptr) return {};
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  pclose(out);
  return text;
}

std::optional<double> field(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + name.size() + 1, nullptr);
}

bool write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return true;
}

// Milliseconds per operation, by name (detH, invH, detR, invR).
std::string pari_figures() {
  if (!have("gp")) return {};
  const std::string script =
      "H=mathilbert(20);R=matrix(20,20,i,j,((7*i+13*j)%19-9)/((i*j%7)+1));\n"
      "t=getabstime();for(k=1,200,matdet(H));print(\"detH \",(getabstime()-t)/200.);\n"
      "t=getabstime();for(k=1,20,H^-1);print(\"invH \",(getabstime()-t)/20.);\n"
      "t=getabstime();for(k=1,200,matdet(R));print(\"detR \",(getabstime()-t)/200.);\n"
      "t=getabstime();for(k=1,20,R^-1);print(\"invR \",(getabstime()-t)/20.);\n";
  if (!write_file("/tmp/veltrane_matrix_bench.gp", script)) return {};
  return run_capture("gp -q -s 200000000 /tmp/veltrane_matrix_bench.gp </dev/null 2>/dev/null");
}

// Microseconds per operation from Singular's real-time timer; converted by
// the caller.
std::string singular_figures() {
  if (!have("Singular")) return {};
  const std::string script =
      "LIB \"linalg.lib\";\nring r=0,x,dp;\n"
      "matrix H[20][20]; matrix R[20][20]; int i; int j; int k; number a; number b;\n"
      "for(i=1;i<=20;i++){for(j=1;j<=20;j++){a=1; b=i+j-1; H[i,j]=a/b; a=((7*i+13*j) mod 19)-9; "
      "b=((i*j) mod 7)+1; R[i,j]=a/b;}}\n"
      "system(\"--ticks-per-sec\",1000000);\n"
      "int t=rtimer; for(k=1;k<=5;k++){poly d=det(H);kill d;} print(\"detH \"+string((rtimer-t) div 5));\n"
      "t=rtimer; for(k=1;k<=20;k++){matrix I=inverse(H);kill I;} print(\"invH \"+string((rtimer-t) div 20));\n"
      "t=rtimer; for(k=1;k<=5;k++){poly d=det(R);kill d;} print(\"detR \"+string((rtimer-t) div 5));\n"
      "t=rtimer; for(k=1;k<=20;k++){matrix I=inverse(R);kill I;} print(\"invR \"+string((rtimer-t) div 20));\n"
      "quit;\n";
  if (!write_file("/tmp/veltrane_matrix_bench.sing", script)) return {};
  return run_capture("Singular -q /tmp/veltrane_matrix_bench.sing </dev/null 2>/dev/null");
}

// SymPy's berkowitz determinant of the 6×6 symbol matrix, best of 3, in ms.
std::optional<double> sympy_berkowitz_ms() {
  const std::string script =
      "import time, sympy\n"
      "best = 1e300\n"
      "for _ in range(3):\n"
      "    sympy.core.cache.clear_cache()\n"
      "    m = sympy.Matrix(6, 6, sympy.symbols('a0:36'))\n"
      "    t = time.perf_counter(); m.det(method='berkowitz'); best = min(best, time.perf_counter() - t)\n"
      "print('berkowitz', best * 1000)\n";
  if (!write_file("/tmp/veltrane_matrix_bench.py", script)) return std::nullopt;
  return field(run_capture("python3 /tmp/veltrane_matrix_bench.py 2>/dev/null"), "berkowitz");
}

// One line: ours, then each peer that gave a figure, then ours over the best.
void report(const char* label, double ours,
            std::initializer_list<std::pair<const char*, std::optional<double>>> peers) {
  std::printf("%-14s ours %8.3f ms", label, ours);
  std::optional<double> best;
  for (const auto& [name, ms] : peers) {
    if (!ms) continue;
    std::printf(" | %s %8.3f ms", name, *ms);
    if (!best || *ms < *best) best = ms;
  }
  if (best) std::printf(" | ours / best peer %.2f", ours / *best);
  std::printf("\n");
}

// Q20 as the rows of a Python / GP literal.
std::string q20_literal(bool gp) {
  std::string out = "[";
  const std::vector<std::pair<int, int>> v = q20_values();
  for (int i = 0; i < 20; ++i) {
    if (!gp) out += i > 0 ? ", [" : "[";
    for (int j = 0; j < 20; ++j) {
      const auto& [num, den] = v[static_cast<std::size_t>(i * 20 + j)];
      if (j > 0) out += ", ";
      out += gp ? std::to_string(num) + "/" + std::to_string(den)
                : "sympy.Rational(" + std::to_string(num) + ", " + std::to_string(den) + ")";
    }
    out += gp ? (i + 1 < 20 ? "; " : "") : "]";
  }
  return out + "]";
}

// Milliseconds per operation, by name: rref and lu on Q20 and invT6, from
// SymPy.
std::string sympy_linalg_figures() {
  const std::string script =
      "import time, sympy\n"
      "def best(f, k):\n"
      "    b = 1e300\n"
      "    for _ in range(k):\n"
      "        sympy.core.cache.clear_cache()\n"
      "        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)\n"
      "    return b * 1000\n"
      "Q = sympy.Matrix(" +
      q20_literal(false) +
      ")\n"
      "print('rref', best(lambda: Q.rref(), 20))\n"
      "print('lu', best(lambda: Q.LUdecomposition(), 5))\n"
      "T = sympy.zeros(6, 6)\n"
      "for i in range(6):\n"
      "    T[i, i] = sympy.Symbol('d%d' % i)\n"
      "    if i < 5:\n"
      "        T[i, i + 1] = sympy.Symbol('u%d' % i); T[i + 1, i] = sympy.Symbol('l%d' % i)\n"
      "print('invT6', best(lambda: T.inv(method='GE'), 3))\n";
  if (!write_file("/tmp/veltrane_linalg_bench.py", script)) return {};
  // The symbolic inverse can take minutes in SymPy: the figures printed
  // within the limit are kept.
  return run_capture("timeout 120 python3 -u /tmp/veltrane_linalg_bench.py 2>/dev/null");
}

// Milliseconds per operation from PARI/GP: rank of Q20, inverse of T6.
std::string pari_linalg_figures() {
  if (!have("gp")) return {};
  const std::string script =
      "Q=" + q20_literal(true) +
      ";\n"
      "T=matrix(6,6,i,j,if(i==j,eval(Str(\"d\",i)),if(j==i+1,eval(Str(\"u\",i)),if(i==j+1,eval(Str(\"l\",j)),0))));\n"
      "t=getabstime();for(k=1,2000,matrank(Q));print(\"rank \",(getabstime()-t)/2000.);\n"
      "t=getabstime();for(k=1,20,T^-1);print(\"invT6 \",(getabstime()-t)/20.);\n";
  if (!write_file("/tmp/veltrane_linalg_bench.gp", script)) return {};
  return run_capture("gp -q -s 200000000 /tmp/veltrane_linalg_bench.gp </dev/null 2>/dev/null");
}

void report_linalg_side_by_side() {
  ExprPool pool;
  const Matrix q = q20(pool);
  const double rref_ms = best_ms([&] { (void)matrix_rref(q, pool); }, 50);
  const double rank_ms = best_ms([&] { (void)matrix_rank(q, pool); }, 50);
  const double lu_ms = best_ms([&] { (void)matrix_lu(q, pool); }, 50);
  double inv_ms = 1e300;
  std::uint64_t calls = 0;
  for (int k = 0; k < 3; ++k) {
    ExprPool fresh;
    const Matrix t = t6(fresh);
    const std::uint64_t before = matrix_simplify_count();
    inv_ms = std::min(inv_ms, best_ms([&] { (void)matrix_inverse(t, fresh); }, 1));
    calls = matrix_simplify_count() - before;
  }
  const std::string sympy = sympy_linalg_figures();
  const std::string pari = pari_linalg_figures();
  if (sympy.empty()) std::printf("SymPy is not importable: no SymPy figures\n");
  if (pari.empty()) std::printf("PARI/GP (gp) is not installed: no PARI figures (apt-get install pari-gp)\n");
  report("rref Q20", rref_ms, {{"SymPy", field(sympy, "rref")}});
  report("rank Q20", rank_ms, {{"PARI/GP", field(pari, "rank")}});
  report("LU Q20", lu_ms, {{"SymPy", field(sympy, "lu")}});
  report("inverse T6", inv_ms, {{"SymPy", field(sympy, "invT6")}, {"PARI/GP", field(pari, "invT6")}});
  std::printf("inverse T6: %llu simplifier calls\n", static_cast<unsigned long long>(calls));
}

void report_side_by_side() {
  ExprPool pool;
  const Matrix h = hilbert(pool, 20);
  const Matrix r = r_matrix(pool, 20);
  const double det_h = best_ms([&] { det_of(h, pool); }, 50);
  const double inv_h = best_ms([&] { exact_inverse(h, pool); }, 50);
  const double det_r = best_ms([&] { det_of(r, pool); }, 50);
  const double inv_r = best_ms([&] { exact_inverse(r, pool); }, 50);

  const std::string pari = pari_figures();
  const std::string singular = singular_figures();
  if (pari.empty()) std::printf("PARI/GP (gp) is not installed: no PARI figures (apt-get install pari-gp)\n");
  if (singular.empty()) std::printf("Singular is not installed: no Singular figures (apt-get install singular)\n");
  auto sing_ms = [&](const char* name) -> std::optional<double> {
    std::optional<double> us = field(singular, name);
    if (!us) return std::nullopt;
    return *us / 1000.0;
  };
  report("det H20", det_h, {{"PARI/GP", field(pari, "detH")}, {"Singular", sing_ms("detH")}});
  report("inverse H20", inv_h, {{"PARI/GP", field(pari, "invH")}, {"Singular", sing_ms("invH")}});
  report("det R20", det_r, {{"PARI/GP", field(pari, "detR")}, {"Singular", sing_ms("detR")}});
  report("inverse R20", inv_r, {{"PARI/GP", field(pari, "invR")}, {"Singular", sing_ms("invR")}});

  DetStats stats;
  double det_s = 1e300;
  for (int k = 0; k < 3; ++k) {
    ExprPool fresh;
    const Matrix s = symbols_matrix(fresh, 6);
    DetStats run;
    det_s = std::min(det_s, best_ms([&] { (void)matrix_det_counted(s, fresh, run); }, 1));
    stats = run;
  }
  std::printf("det 6x6 of 36 symbols: ours %.1f ms, %llu simplifier calls", det_s,
              static_cast<unsigned long long>(stats.simplify_calls));
  if (std::optional<double> b = sympy_berkowitz_ms()) {
    std::printf(" | SymPy berkowitz %.1f ms | ours / SymPy %.2f", *b, det_s / *b);
  } else {
    std::printf(" | SymPy is not importable: no peer figure");
  }
  std::printf("\n");
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  veltrane::report_side_by_side();
  veltrane::report_linalg_side_by_side();
  return 0;
}
