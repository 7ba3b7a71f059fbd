// Cost of the rewrite engine: a heavily shared expression graph (the memo
// keeps a pass linear in distinct nodes, not in tree size), a wide sum, a
// chain deep enough to run on a chain of stack segments, term collection on
// a wide sum, expansion, and shared graphs under the whole default rule list;
// and of the assumption-guarded rebuild that follows every simplification of
// an expression with a Positive or NonZero symbol, both when nothing is
// rewritten (the common case) and when guarded rewrites and congruence merges
// run across the expression. Reports times and node rates; nothing here is
// asserted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// e_{k+1} = f(e_k, e_k) with a foldable constant at each level: k distinct
// nodes per level, a tree of 2^k leaves.
void BM_SimplifySharedGraph(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId e = pool.symbol("x", Domain::Real);
    for (int i = 0; i < levels; ++i) {
      ExprId c = pool.add({pool.integer(i), pool.integer(1)});
      e = pool.func("f", {e, pool.mul({c, e})});
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(simplify(e, pool));
  }
  state.counters["levels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * levels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimplifySharedGraph)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sum of n products 1·x_i·1 and n integers: mul_one at every term,
// add_zero and const_fold at the root.
void wide_sum_bench(benchmark::State& state, Domain domain) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    std::vector<ExprId> terms;
    for (int i = 0; i < n; ++i) {
      ExprId xi = pool.symbol("x" + std::to_string(i), domain);
      terms.push_back(pool.mul({pool.one(), xi, pool.one()}));
      terms.push_back(pool.integer(i % 7));
    }
    ExprId e = pool.add(terms);
    state.ResumeTiming();
    benchmark::DoNotOptimize(simplify(e, pool));
  }
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n, benchmark::Counter::kIsRate);
}

void BM_SimplifyWideSum(benchmark::State& state) { wide_sum_bench(state, Domain::Real); }
BENCHMARK(BM_SimplifyWideSum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pow(...Pow(x, 1)..., 1): one rewrite per level, about one stack segment
// per 768 levels.
void BM_SimplifyDeepChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId e = pool.symbol("x", Domain::Real);
    for (int i = 0; i < depth; ++i) e = pool.pow(e, pool.one());
    state.ResumeTiming();
    benchmark::DoNotOptimize(simplify(e, pool));
  }
  state.counters["levels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * depth, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimplifyDeepChain)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sum of n terms c·x_j over n/8 distinct symbols x_j, each symbol met
// eight times with a different integer coefficient: one collection at the
// root, one hash lookup per term.
void BM_CollectWideSum(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    std::vector<ExprId> symbols;
    for (int j = 0; j < n / 8; ++j) symbols.push_back(pool.symbol("x" + std::to_string(j), Domain::Real));
    std::vector<ExprId> terms;
    for (int i = 0; i < n; ++i) terms.push_back(pool.mul({pool.integer(i % 5 + 1), symbols[i % symbols.size()]}));
    ExprId e = pool.add(terms);
    state.ResumeTiming();
    benchmark::DoNotOptimize(simplify(e, pool));
  }
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CollectWideSum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// (x_1 + … + x_m)², expanded and collected: m² products.
void BM_ExpandSquare(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    std::vector<ExprId> terms;
    for (int i = 0; i < m; ++i) terms.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
    ExprId e = pool.pow(pool.add(terms), pool.integer(2));
    state.ResumeTiming();
    benchmark::DoNotOptimize(simplify_expanded(e, pool));
  }
  state.counters["products/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * m * m, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExpandSquare)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// Thirty levels of a heavily shared graph, 2^30 paths through a few nodes
// per level, under the default rules (argument 0) or with expansion (1):
//   family 0: e' = e·e          (collected into powers of x + y)
//   family 1: e' = e + e        (collected into multiples)
//   family 2: e' = e·(e + 1)    (with expansion: bounded by the size limits)
//   family 3: e' = sin(e) + e·e
void BM_SimplifySharedThirtyLevels(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const bool expand = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId e = pool.add({pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)});
    for (int k = 0; k < 30; ++k) {
      switch (family) {
        case 0: e = pool.intern(node::Mul{{e, e}}); break;
        case 1: e = pool.intern(node::Add{{e, e}}); break;
        case 2: e = pool.mul({e, pool.add({e, pool.one()})}); break;
        default: e = pool.add({pool.func("sin", {e}), pool.intern(node::Mul{{e, e}})}); break;
      }
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(expand ? simplify_expanded(e, pool) : simplify(e, pool));
  }
}
BENCHMARK(BM_SimplifySharedThirtyLevels)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The wide sum again with Positive symbols: the same passes, then the guarded
// rebuild, which finds nothing to rewrite.
void BM_SimplifyWideSumPositive(benchmark::State& state) { wide_sum_bench(state, Domain::Positive); }
BENCHMARK(BM_SimplifyWideSumPositive)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild alone on n terms f(log(x_i·y), exp(log(x_i))) over Positive
// symbols: two guarded rewrites per term, and the rebuilt terms are
// congruent to the originals.
void BM_ColoredRebuildRewrites(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExprPool pool;
    ExprId y = pool.symbol("y", Domain::Positive);
    std::vector<ExprId> terms;
    for (int i = 0; i < n; ++i) {
      ExprId xi = pool.symbol("x" + std::to_string(i), Domain::Positive);
      ExprId lg = pool.func("log", {pool.mul({xi, y})});
      terms.push_back(pool.func("f", {lg, pool.func("exp", {pool.func("log", {xi})})}));
    }
    ExprId e = pool.add(terms);
    std::vector<SideCondition> facts = collect_domain_facts(pool, e);
    state.ResumeTiming();
    benchmark::DoNotOptimize(colored_rebuild(e, pool, facts));
  }
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColoredRebuildRewrites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
