// Multivariate integer polynomials: a dense trivariate gcd, a sparse
// six-variable gcd and the expand2 product, side by side with Singular on
// the same workloads when it is installed, with the ratio of the two times.
//
//   dense:   g = (1 + x² + y² + z²)⁵ + xyz, a = (1 + x + y + z)¹⁰ + 3,
//            b = (2 + x − y + z)¹⁰ − 5; gcd(a·g, b·g)
//   sparse:  g = 1 + x⁷y + z⁵u³v + w⁹ + xyzuvw + 3x⁴w², a = x³y²z + u⁸ + v⁴w + 2,
//            b = y⁶u − xv³ + w²z⁴ − 5; gcd(a·g, b·g)
//   expand2: (x + y + z + w)¹⁵ · ((x + y + z + w)¹⁵ + w) from its expression
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

// The pool comes first because members are initialised in declaration order and each symbol below
// is created in it. Expressions built through these helpers belong to this pool, so a Vars has to
// outlive their use.
struct Vars {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId u = pool.symbol("u", Domain::Real);
  ExprId v = pool.symbol("v", Domain::Real);
  ExprId w = pool.symbol("w", Domain::Real);
  ExprId I(std::int64_t n) { return pool.integer_i64(n); }
  ExprId pw(ExprId b, std::int64_t e) { return pool.pow(b, I(e)); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  // The conversion result is unwrapped without a check, so e must be a polynomial in exactly the
  // listed variables.
  MultiPoly mp(ExprId e, std::vector<ExprId> vars) {
    return std::move(MultiPoly::from_symbolic(e, std::move(vars), pool).value());
  }
};

// Both products share the factor g, which gives the gcd something to find. They are built
// unexpanded, and mp expands them here, before any timing starts.
std::pair<MultiPoly, MultiPoly> dense_inputs(Vars& s) {
  const std::vector<ExprId> vars{s.x, s.y, s.z};
  const ExprId g = s.add({s.pw(s.add({s.I(1), s.pw(s.x, 2), s.pw(s.y, 2), s.pw(s.z, 2)}), 5), s.mul({s.x, s.y, s.z})});
  const ExprId a = s.add({s.pw(s.add({s.I(1), s.x, s.y, s.z}), 10), s.I(3)});
  // The helpers offer no subtraction, so −y is written as (−1)·y and −5 as a negative integer.
  const ExprId b = s.add({s.pw(s.add({s.I(2), s.x, s.mul({s.I(-1), s.y}), s.z}), 10), s.I(-5)});
  return {s.mp(s.mul({a, g}), vars), s.mp(s.mul({b, g}), vars)};
}

// The variable order matches ring r6 in the Singular script. With 6 terms in g and 4 each in a and
// b, neither product can exceed 24 terms, although degrees reach 16 in x.
std::pair<MultiPoly, MultiPoly> sparse_inputs(Vars& s) {
  const std::vector<ExprId> vars{s.x, s.y, s.z, s.u, s.v, s.w};
  const ExprId g = s.add({s.I(1), s.mul({s.pw(s.x, 7), s.y}), s.mul({s.pw(s.z, 5), s.pw(s.u, 3), s.v}), s.pw(s.w, 9),
                          s.mul({s.x, s.y, s.z, s.u, s.v, s.w}), s.mul({s.I(3), s.pw(s.x, 4), s.pw(s.w, 2)})});
  const ExprId a = s.add({s.mul({s.pw(s.x, 3), s.pw(s.y, 2), s.z}), s.pw(s.u, 8), s.mul({s.pw(s.v, 4), s.w}), s.I(2)});
  const ExprId b = s.add(
      {s.mul({s.pw(s.y, 6), s.u}), s.mul({s.I(-1), s.x, s.pw(s.v, 3)}), s.mul({s.pw(s.w, 2), s.pw(s.z, 4)}), s.I(-5)});
  return {s.mp(s.mul({a, g}), vars), s.mp(s.mul({b, g}), vars)};
}

// The product is returned unexpanded, leaving the whole expansion to the timed conversion. All
// coefficients are positive, so nothing cancels: f² has C(33,3) = 5456 terms of degree 30 and f·w
// has C(19,3) = 969 of degree 16, 6425 in total.
ExprId expand2_expr(Vars& s) {
  const ExprId f = s.pw(s.add({s.x, s.y, s.z, s.w}), 15);
  return s.mul({f, s.add({f, s.w})});
}

// Mean milliseconds per iteration, by workload, for the ratio printed at the end.
std::map<std::string, double>& ours() {
  // Filled by timed and read by report_singular. The keys must equal the labels the Singular
  // script prints, or no ratio appears.
  static std::map<std::string, double> m;
  return m;
}

template <class F>
void timed(benchmark::State& state, const char* name, F&& body) {
  std::size_t n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    ++n;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The library may call a benchmark several times while it settles the iteration count.
  // Assignment keeps the mean of the latest call, and the test avoids dividing by zero when the
  // loop never ran.
  if (n > 0) ours()[name] = ms / static_cast<double>(n);
}

void BM_DenseTrivariateGcd(benchmark::State& state) {
  Vars s;
  const auto [p, q] = dense_inputs(s);
  std::size_t terms = 0;
  timed(state, "dense gcd", [&] {
    auto g = p.gcd(q);
    terms = g->terms.size();
    benchmark::DoNotOptimize(g);
  });
  state.counters["gcd_terms"] = static_cast<double>(terms);
  state.counters["input_terms"] = static_cast<double>(p.terms.size());
}
BENCHMARK(BM_DenseTrivariateGcd)->Unit(benchmark::kMillisecond);

void BM_SparseSixVariableGcd(benchmark::State& state) {
  Vars s;
  const auto [p, q] = sparse_inputs(s);
  std::size_t terms = 0;
  timed(state, "sparse gcd", [&] {
    auto g = p.gcd(q);
    terms = g->terms.size();
    benchmark::DoNotOptimize(g);
  });
  state.counters["gcd_terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_SparseSixVariableGcd)->Unit(benchmark::kMillisecond);

void BM_Expand2(benchmark::State& state) {
  Vars s;
  const ExprId e = expand2_expr(s);
  const std::vector<ExprId> vars{s.x, s.y, s.z, s.w};
  std::size_t terms = 0;
  // Here the conversion is itself the workload, so it sits inside the timed body, unlike in the
  // gcd benchmarks.
  timed(state, "expand2", [&] {
    auto p = MultiPoly::from_symbolic(e, vars, s.pool);
    terms = p->terms.size();
    benchmark::DoNotOptimize(p);
  });
  state.counters["terms"] = static_cast<double>(terms);
}
BENCHMARK(BM_Expand2)->Unit(benchmark::kMillisecond);

// Singular on the same three workloads: each timed over `reps` runs with
// rtimer in microseconds, printed as mean milliseconds.
void report_singular() {
  if (std::system("command -v Singular >/dev/null 2>&1") != 0) {
    std::printf("Singular is not installed: no peer figures (apt-get install singular)\n");
    return;
  }
  // Each timed line prints a label, the elapsed ticks, the repetitions and the term count, the
  // format parsed below. Inputs are expanded before the timer starts for the gcds, while expand2
  // rebuilds f in every repetition.
  const char* script = R"(system("--ticks-per-sec", 1000000);
int reps = 20; int i; int t;
ring r3 = 0, (x,y,z), lp;
poly g = (1+x2+y2+z2)^5 + xyz;
poly a = ((1+x+y+z)^10+3)*g;
poly b = ((2+x-y+z)^10-5)*g;
poly h = gcd(a, b);
t = rtimer; for (i = 1; i <= reps; i++) { h = gcd(a, b); } print("dense gcd " + string(rtimer - t) + " " + string(reps) + " " + string(size(h)));
ring r6 = 0, (x,y,z,u,v,w), lp;
poly g = 1 + x7y + z5u3v + w9 + xyzuvw + 3x4w2;
poly a = (x3y2z + u8 + v4w + 2)*g;
poly b = (y6u - xv3 + w2z4 - 5)*g;
poly h = gcd(a, b);
t = rtimer; for (i = 1; i <= reps; i++) { h = gcd(a, b); } print("sparse gcd " + string(rtimer - t) + " " + string(reps) + " " + string(size(h)));
ring r4 = 0, (x,y,z,w), lp;
poly f; poly e;
t = rtimer; for (i = 1; i <= reps; i++) { f = (x+y+z+w)^15; e = f*(f+w); } print("expand2 " + string(rtimer - t) + " " + string(reps) + " " + string(size(e)));
quit;
)";
  const std::string path = "/tmp/veltrane_multipoly_bench.sing";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(script, f);
  // Closing flushes the buffered script, so it must happen before Singular opens the file.
  std::fclose(f);
  // Empty standard input keeps Singular from waiting at a prompt if the script stops before quit.
  FILE* out = popen(("Singular -q " + path + " </dev/null").c_str(), "r");
  if (out == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    char w1[32] = {0}, w2[32] = {0};
    long long micros = 0, reps = 0, terms = 0;
    std::string name;
    // The two-word form must be tried first. For "expand2 90000 20 6425" it takes 90000 as the
    // second word and runs out after four fields, so the one-word form below reads the line afresh
    // and overwrites the numbers.
    if (std::sscanf(line, "%31s %31s %lld %lld %lld", w1, w2, &micros, &reps, &terms) == 5) {
      name = std::string(w1) + " " + w2;
    } else if (std::sscanf(line, "%31s %lld %lld %lld", w1, &micros, &reps, &terms) == 4) {
      name = w1;
    } else {
      continue;
    }
    // Microseconds over all repetitions become milliseconds per run: 52000 over 20 gives 2.6.
    const double peer = static_cast<double>(micros) / 1000.0 / static_cast<double>(reps);
    // A workload left out by a benchmark filter has no entry, and then only the Singular figure is
    // printed.
    const auto it = ours().find(name);
    if (it == ours().end()) {
      std::printf("Singular %-10s %8.3f ms (%lld terms)\n", name.c_str(), peer, terms);
    } else {
      // A ratio above 1 means Singular was faster; 0.00 stands for a peer time of zero.
      std::printf("Singular %-10s %8.3f ms (%lld terms); veltrane %8.3f ms; ratio veltrane/Singular %.2f\n",
                  name.c_str(), peer, terms, it->second, peer > 0 ? it->second / peer : 0.0);
    }
  }
  pclose(out);
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // This must follow the benchmark run, which records the times it compares.
  veltrane::report_singular();
  return 0;
}
