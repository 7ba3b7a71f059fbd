// Where the time of one warm integrate() call goes on the rows of
// bench/algebraic_substitution_speed.py, which runs this program and prints
// its split beside the Python figures. Each row is timed twice in one pool:
//   integrate/<row>  the whole driver call
//   route/<row>      the substitution route alone (the route that answers
//                    the row, or the refusal's), as integrate reaches it
// Both carry the phase counters of the substitution routes, in ms per call:
// sub_integration (the recursive integrations in u or t), simplification
// (the route's own), gate (the candidates' checks, their derivatives and
// simplifications included), ansatz (the numeric partial-fraction fit),
// reduction (the generator reductions with their local checks, the
// pullback's splits), and sub_integrations, the route's recursive
// integrations per call. What the phases leave of a call is the driver's and
// the routes' remaining work.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "integrate/algebraic/generator_subst.hpp"
#include "integrate/algebraic/power_pullback.hpp"
#include "integrate/algebraic/substitution_subintegral.hpp"
#include "integrate/integrate_driver.hpp"

namespace veltrane {
namespace {

struct AsbRow {
  const char* name;
  std::function<ExprId(ExprPool&, ExprId)> build;
  RouteResult (*route)(ExprId, ExprId, ExprPool&);
};

ExprId asb_f(ExprPool& p, const char* name, ExprId a) { return p.func(name, {a}); }

const AsbRow kAsbRows[] = {
    {"sqrt(tan(x))", [](ExprPool& p, ExprId x) { return asb_f(p, "sqrt", asb_f(p, "tan", x)); },
     algebraic_substitution},
    {"cos(x)*sqrt(sin(x))",
     [](ExprPool& p, ExprId x) {
       return p.mul({asb_f(p, "cos", x), asb_f(p, "sqrt", asb_f(p, "sin", x))});
     },
     algebraic_substitution},
    {"sqrt(1+exp(x))",
     [](ExprPool& p, ExprId x) {
       return asb_f(p, "sqrt", p.add({p.integer(1), asb_f(p, "exp", x)}));
     },
     algebraic_substitution},
    {"x^2/sqrt(x^6+1)",
     [](ExprPool& p, ExprId x) {
       const ExprId r = asb_f(p, "sqrt", p.add({p.pow(x, p.integer(6)), p.integer(1)}));
       return p.mul({p.pow(x, p.integer(2)), p.pow(r, p.integer(-1))});
     },
     alg_power_pullback},
    {"sin(x)cos(x)sqrt(sin(x)^10+2)",
     [](ExprPool& p, ExprId x) {
       const ExprId s = asb_f(p, "sin", x);
       const ExprId r = asb_f(p, "sqrt", p.add({p.pow(s, p.integer(10)), p.integer(2)}));
       return p.mul({s, asb_f(p, "cos", x), r});
     },
     algebraic_substitution},
};

void asb_report(benchmark::State& state, const SubstitutionTimes& times) {
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  static const char* const kNames[kSubstitutionPhases] = {"sub_integration", "simplification", "gate", "ansatz",
                                                          "reduction"};
  for (std::size_t i = 0; i < kSubstitutionPhases; ++i) state.counters[kNames[i]] = times.seconds[i] * 1e3 / n;
  state.counters["sub_integrations"] = static_cast<double>(times.calls[0]) / n;
}

void BM_Integrate(benchmark::State& state, const AsbRow* row) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId f = row->build(pool, x);
  benchmark::DoNotOptimize(integrate(f, x, pool));  // the first call, outside the timing
  SubstitutionTimes times;
  {
    const SubstitutionTimesScope scope(times);
    for (auto _ : state) benchmark::DoNotOptimize(integrate(f, x, pool));
  }
  asb_report(state, times);
}

void BM_Route(benchmark::State& state, const AsbRow* row) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId f = row->build(pool, x);
  benchmark::DoNotOptimize(row->route(f, x, pool));
  SubstitutionTimes times;
  {
    const SubstitutionTimesScope scope(times);
    for (auto _ : state) benchmark::DoNotOptimize(row->route(f, x, pool));
  }
  asb_report(state, times);
}

const bool kAsbRegistered = [] {
  for (const AsbRow& row : kAsbRows) {
    benchmark::RegisterBenchmark((std::string("integrate/") + row.name).c_str(), BM_Integrate, &row)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("route/") + row.name).c_str(), BM_Route, &row)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
