// Differentiation costs: linear in the distinct nodes (deep chains and
// shared DAGs), the polynomial shortcut on a large expanded polynomial, and
// grad's single sweep against one diff per variable. Also the cost of
// building a probed registry. Nothing here is asserted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

// e_{k+1} = (x + k)·(e_k + 1), e_0 = sin(x): every level is offered to the
// polynomial shortcut and refused only because of the sine at the bottom;
// the time per level must not grow with the depth.
void BM_DiffProductChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId e = pool.func("sin", {x});
    for (int k = 0; k < depth; ++k) e = pool.mul({pool.add({x, pool.integer(k)}), pool.add({e, pool.one()})});
    state.ResumeTiming();
    benchmark::DoNotOptimize(diff(e, x, pool));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiffProductChain)->RangeMultiplier(4)->Range(64, 1024)->Complexity()->Unit(benchmark::kMicrosecond);

// e_{k+1} = (e_k + 1)·(e_k + 2): 2^k paths, 3k + 1 distinct nodes.
void BM_DiffSharedDag(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId e = pool.add({pool.func("sin", {x}), pool.integer(1)});
    for (int k = 0; k < levels; ++k) e = pool.mul({pool.add({e, pool.one()}), pool.add({e, pool.integer(2)})});
    state.ResumeTiming();
    benchmark::DoNotOptimize(diff(e, x, pool));
  }
}
BENCHMARK(BM_DiffSharedDag)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

// atan(tanh(atan(…(x)))): each registered function differentiates its
// argument with diff, answered from the running call.
void BM_DiffNestedRegistered(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId e = x;
    for (int k = 0; k < depth; ++k) e = pool.func(k % 2 == 0 ? "atan" : "tanh", {e});
    state.ResumeTiming();
    benchmark::DoNotOptimize(diff(e, x, pool));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiffNestedRegistered)->RangeMultiplier(4)->Range(16, 1024)->Complexity()->Unit(benchmark::kMicrosecond);

// An expanded polynomial of the given degree: one shortcut step.
void BM_DiffPolynomial(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::vector<ExprId> terms;
  for (int k = 0; k <= degree; ++k) terms.push_back(pool.mul({pool.integer(k + 3), pool.pow(x, pool.integer(k))}));
  ExprId p = pool.add(terms);
  for (auto _ : state) benchmark::DoNotOptimize(diff(p, x, pool));
}
BENCHMARK(BM_DiffPolynomial)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);

// sum_i sin(x_i · x_{i+1}): grad over all variables at once, against one
// diff per variable.
struct Ring {
  ExprPool pool;
  std::vector<ExprId> vars;
  ExprId e;
  explicit Ring(int n) {
    for (int k = 0; k < n; ++k) vars.push_back(pool.symbol("x" + std::to_string(k), Domain::Real));
    std::vector<ExprId> terms;
    for (int k = 0; k < n; ++k) terms.push_back(pool.func("sin", {pool.mul({vars[k], vars[(k + 1) % n]})}));
    e = pool.add(terms);
  }
};

void BM_GradAllVariables(benchmark::State& state) {
  Ring r(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(grad(r.e, r.vars, r.pool));
}
BENCHMARK(BM_GradAllVariables)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_DiffEachVariable(benchmark::State& state) {
  Ring r(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (ExprId v : r.vars) benchmark::DoNotOptimize(diff(r.e, v, r.pool));
  }
}
BENCHMARK(BM_DiffEachVariable)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ProbedRegistry(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PrimitiveRegistry::default_registry(true));
}
BENCHMARK(BM_ProbedRegistry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
