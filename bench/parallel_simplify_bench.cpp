// The parallel strategies against the sequential engine: a wide sum of
// products (the fork-join strategy splits its arguments, the level-scheduled
// one runs its product level in parallel) and a deep balanced tree of
// ternary sums (the fork-join strategy splits the sums whose arguments are
// deep, the level-scheduled one runs its levels in parallel), each on one
// thread and on all threads. Reports the times, and
// for the parallel strategies the speed-up over the sequential engine.
//
// The sequential engine's run also reports the share of its processor time
// that the rules at the root take (every pass tries them there once, on one
// thread, while a parallel strategy's other threads wait), and the processor
// time of the parallel strategies' screened rules at that root; both are
// thread processor times, which other load on the machine hardly changes.
//
// Argument 0: the expression (0 wide sum, 1 deep tree); argument 1: threads
// (0 = all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/fork_join.hpp"
#include "kernel/pool.hpp"
#include "simplify/parallel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// 10^5 products 1·x_i·2·(y_i + 0)·3, as written: every product folds its
// constants, drops the zero and the one, and the sum is re-ordered.
ExprId wide_sum(ExprPool& pool) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 100000; ++i) {
    ExprId xi = pool.symbol("x" + std::to_string(i), Domain::Real);
    ExprId yi = pool.symbol("y" + std::to_string(i), Domain::Real);
    ExprId inner = pool.intern(node::Add{{yi, pool.integer(0)}});
    terms.push_back(pool.intern(node::Mul{{pool.one(), xi, pool.integer(2), inner, pool.integer(3)}}));
  }
  return pool.intern(node::Add{std::move(terms)});
}

// A balanced tree of depth 17: every inner node is (l·1 + r + 0), every
// leaf a distinct symbol.
ExprId deep_tree(ExprPool& pool) {
  std::vector<ExprId> level;
  for (int i = 0; i < (1 << 17); ++i) level.push_back(pool.symbol("t" + std::to_string(i), Domain::Real));
  while (level.size() > 1) {
    std::vector<ExprId> up;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      ExprId l = pool.intern(node::Mul{{level[i], pool.one()}});
      up.push_back(pool.intern(node::Add{{l, level[i + 1], pool.integer(0)}}));
    }
    level = std::move(up);
  }
  return level[0];
}

// Processor seconds of this thread.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The root's share of a sequential run, and the screened rules' processor
// seconds at the root, on a fresh pool.
void root_rules_counters(bool tree, benchmark::State& state) {
  auto pool = std::make_unique<ExprPool>();
  ExprId e = tree ? deep_tree(*pool) : wide_sum(*pool);
  double start = thread_seconds();
  DerivationLog log = simplify(e, *pool);
  double total = thread_seconds() - start;
  RuleList rules = default_rules(SimplifyConfig{});
  std::vector<DerivationStep> steps;
  ExpansionLimits limits;
  start = thread_seconds();
  benchmark::DoNotOptimize(apply_rules_at_node(log.value, *pool, rules, steps, limits));
  double root = thread_seconds() - start;
  ForkJoinArena one(1);
  start = thread_seconds();
  one.execute([&] { benchmark::DoNotOptimize(apply_rules_par(log.value, *pool, rules, steps, limits)); });
  double screened = thread_seconds() - start;
  state.counters["root-rules share"] = 2 * root / total;
  state.counters["root rules ms"] = 1e3 * root;
  state.counters["screened ms"] = 1e3 * screened;
}

// Seconds of one run of `strategy` on a fresh pool, in `arena`.
double seconds_of(DerivationLog (*strategy)(ExprId, ExprPool&), bool tree, ForkJoinArena& arena) {
  auto pool = std::make_unique<ExprPool>();
  ExprId e = tree ? deep_tree(*pool) : wide_sum(*pool);
  auto start = std::chrono::steady_clock::now();
  arena.execute([&] { benchmark::DoNotOptimize(strategy(e, *pool)); });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the strategy; a parallel one also reports its speed-up over the
// sequential engine on the same expression.
template <DerivationLog (*Strategy)(ExprId, ExprPool&)>
void run(benchmark::State& state) {
  const bool tree = state.range(0) == 1;
  const int threads = static_cast<int>(state.range(1));
  ForkJoinArena arena(threads);
  double fastest = 0;
  for (auto _ : state) {
    double s = seconds_of(Strategy, tree, arena);
    state.SetIterationTime(s);
    fastest = fastest == 0 ? s : std::min(fastest, s);
  }
  if (Strategy == &simplify) root_rules_counters(tree, state);
  if (Strategy != &simplify) {
    // Fastest against fastest: this machine's noise only ever adds time.
    ForkJoinArena one(1);
    double sequential = std::min(seconds_of(&simplify, tree, one), seconds_of(&simplify, tree, one));
    state.counters["speed-up"] = sequential / fastest;
  }
  state.SetLabel(std::string(tree ? "deep tree" : "wide sum") + ", " + std::to_string(arena.max_concurrency()) +
                 " threads");
}

void BM_Sequential(benchmark::State& state) { run<&simplify>(state); }
void BM_ForkJoin(benchmark::State& state) { run<&simplify_par>(state); }
void BM_LevelScheduled(benchmark::State& state) { run<&simplify_redex>(state); }

#define VELTRANE_PAR_ARGS \
  ->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_Sequential)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ForkJoin) VELTRANE_PAR_ARGS;
BENCHMARK(BM_LevelScheduled) VELTRANE_PAR_ARGS;
#undef VELTRANE_PAR_ARGS

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
