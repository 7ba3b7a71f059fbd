// The fork-join and level-scheduled strategies against the sequential
// engine, the strategy choice, and the level walk's child set.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "base/fork_join.hpp"
#include "budget/budget.hpp"
#include "rule_test_support.hpp"
#include "simplify/parallel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct ParallelCancelGuard {
  ~ParallelCancelGuard() { clear_cancel(); }
};

struct StepKey {
  std::string rule;
  ExprId before, after;
  bool operator==(const StepKey&) const = default;
};

std::vector<StepKey> keys(const DerivationLog& log) {
  std::vector<StepKey> out;
  for (const DerivationStep& s : log.steps) out.push_back({s.rule, s.before, s.after});
  return out;
}

class ParallelSimplify : public RuleTest {
 protected:
  ExprId p = pool.symbol("p", Domain::Positive);

  std::vector<ExprId> syms(int n, const char* prefix = "s") {
    std::vector<ExprId> out;
    for (int i = 0; i < n; ++i) out.push_back(pool.symbol(prefix + std::to_string(i), Domain::Real));
    return out;
  }
  // A sum of n products 2·s_i·3·(s_i + 0), as written.
  ExprId wide(int count) {
    std::vector<ExprId> terms;
    for (ExprId s : syms(count)) terms.push_back(raw_mul({n(2), s, n(3), raw_add({s, n(0)})}));
    return raw_add(terms);
  }
  // ((…(x + 1)·1 + 1)·1 …) of the given depth.
  ExprId deep(int depth) {
    ExprId e = x;
    for (int i = 0; i < depth; ++i) e = raw_mul({raw_add({e, n(1), n(0)}), n(1)});
    return e;
  }

  std::vector<std::pair<const char*, ExprId>> inputs() {
    return {
        {"symbol", x},
        {"normal form", pool.add({x, y})},
        {"identities", raw_add({raw_mul({x, n(1)}), n(0), raw_mul({y, n(0)})})},
        {"constants", raw_add({n(2), n(3), raw_mul({n(4), q(1, 2)}), x})},
        {"like terms", raw_add({x, raw_mul({n(2), x}), y, raw_mul({n(3), y}), z})},
        {"powers", pool.intern(node::Pow{raw_mul({x, n(1)}), n(1)})},
        {"function", pool.func("sin", {raw_add({x, n(0)})})},
        {"piecewise", pool.piecewise({{pool.gt(raw_add({x, n(0)}), n(0)), raw_add({y, n(0)})}}, raw_mul({z, n(1)}))},
        {"wide", wide(40)},
        {"deep", deep(200)},
        {"positive", pool.func("sqrt", {pool.pow(p, n(2))})},
    };
  }
};

TEST_F(ParallelSimplify, BothStrategiesAgreeWithTheSequentialEngine) {
  for (auto [label, e] : inputs()) {
    SCOPED_TRACE(label);
    DerivationLog seq = simplify(e, pool);
    EXPECT_EQ(simplify_redex(e, pool).value, seq.value) << show(simplify_redex(e, pool).value);
    EXPECT_EQ(simplify_par(e, pool).value, seq.value) << show(simplify_par(e, pool).value);
  }
}

TEST_F(ParallelSimplify, LevelScheduledLogIsTheSameOnAnyThreadCount) {
  for (auto [label, e] : inputs()) {
    SCOPED_TRACE(label);
    std::vector<StepKey> reference = keys(simplify_redex(e, pool));
    for (int threads : {1, 3, 8}) {
      ForkJoinArena arena(threads);
      std::vector<StepKey> got;
      arena.execute([&] { got = keys(simplify_redex(e, pool)); });
      EXPECT_EQ(got, reference) << threads << " threads";
    }
  }
}

// Sums narrow and wide enough for the parallel screen of the rules at a
// sum: the screen must let through exactly the rules that fire, here with
// the one term that makes a rule fire far from the terms it meets.
class ConcurrencyWideSums : public ParallelSimplify, public ::testing::WithParamInterface<int> {};

TEST_P(ConcurrencyWideSums, AgreeWithTheSequentialEngine) {
  const int count = GetParam();
  std::vector<ExprId> s = syms(count);
  std::vector<ExprId> normal;
  for (ExprId t : s) normal.push_back(pool.mul({n(2), t}));
  const ExprId nc_a = pool.intern(node::Symbol{"nc_a", Domain::Real, false});
  const ExprId nc_b = pool.intern(node::Symbol{"nc_b", Domain::Real, false});
  auto with = [&](std::vector<ExprId> extra) {
    std::vector<ExprId> terms = normal;
    terms.insert(terms.end(), extra.begin(), extra.end());
    return raw_add(terms);
  };
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"distinct terms", pool.add(normal)},
      {"like terms far apart", with({s[0]})},
      {"terms that cancel", with({pool.mul({n(-2), s[1]})})},
      {"a zero coefficient", with({raw_mul({n(0), x})})},
      {"a zero term", with({n(0)})},
      {"two numbers", with({n(1), q(1, 2)})},
      {"a nested sum", with({pool.add({x, y})})},
      {"unsorted terms", raw_add(normal)},
      {"terms simplified first", wide(count)},
      {"a zero rational coefficient", with({raw_mul({pool.intern(node::Rational{BigRat(0)}), y})})},
      {"a product of numbers", with({raw_mul({n(2), q(1, 3)})})},
      {"an infinite term and its like", with({pool.pos_infinity(), raw_mul({n(2), pool.pos_infinity()})})},
      {"like terms, one behind a nested product", with({raw_mul({n(3), raw_mul({x, y})}), raw_mul({n(5), y, x})})},
      {"non-commuting factors in both orders", with({raw_mul({n(2), nc_a, nc_b}), raw_mul({n(3), nc_b, nc_a})})},
      // Products that become a sum at their own node, where the rules are
      // then tried on that sum.
      {"a sum times one", raw_mul({with({s[0], n(0)}), n(1)})},
      {"minus a sum", raw_mul({n(-1), with({s[1], n(2)})})},
      {"a sum to the first power", pool.intern(node::Pow{raw_add(normal), n(1)})},
  };
  ForkJoinArena arena(8);
  ForkJoinArena one(1);
  for (auto [label, e] : cases) {
    SCOPED_TRACE(label);
    DerivationLog seq = simplify(e, pool);
    DerivationLog par, redex, redex_one;
    arena.execute([&] {
      par = simplify_par(e, pool);
      redex = simplify_redex(e, pool);
    });
    one.execute([&] { redex_one = simplify_redex(e, pool); });
    EXPECT_EQ(par.value, seq.value);
    EXPECT_EQ(keys(par), keys(seq));
    EXPECT_EQ(redex.value, seq.value);
    EXPECT_EQ(keys(redex), keys(redex_one));
  }
}

INSTANTIATE_TEST_SUITE_P(Concurrency, ConcurrencyWideSums, ::testing::Values(6, static_cast<int>(WIDE_SUM_MIN) + 900));

TEST_F(ParallelSimplify, NormalFormTakesOnePassWithAnEmptyLog) {
  ExprId e = pool.add({x, pool.mul({n(2), y})});
  for (auto* f : {&simplify_redex, &simplify_par}) {
    DerivationLog log = f(e, pool);
    EXPECT_EQ(log.value, e);
    EXPECT_TRUE(log.steps.empty());
  }
}

TEST_F(ParallelSimplify, ForkJoinStepsComeInArgumentOrder) {
  // Each argument s_i·1 becomes the existing symbol s_i, so no id depends on
  // which worker ran first and the whole log must equal the sequential one.
  std::vector<ExprId> terms;
  for (ExprId s : syms(64)) terms.push_back(raw_mul({s, n(1)}));
  ExprId e = raw_add(terms);
  EXPECT_EQ(keys(simplify_par(e, pool)), keys(simplify(e, pool)));
}

TEST_F(ParallelSimplify, PiecewiseConditionsAreNotRewritten) {
  ExprId cond = pool.gt(raw_add({x, n(0)}), n(0));
  ExprId e = pool.piecewise({{cond, raw_add({y, n(0)})}}, raw_mul({z, n(1)}));
  for (auto* f : {&simplify_redex, &simplify_par}) {
    const auto& pw = std::get<node::Piecewise>(pool.get(f(e, pool).value));
    EXPECT_EQ(pw.branches[0].first, cond);
    EXPECT_EQ(pw.branches[0].second, y);
    EXPECT_EQ(pw.otherwise, z);
  }
}

TEST_F(ParallelSimplify, PositiveSymbolsReachTheGuardedRebuild) {
  ExprId e = pool.func("sqrt", {pool.pow(p, n(2))});
  for (auto* f : {&simplify_redex, &simplify_par}) EXPECT_EQ(f(e, pool).value, p);
  // With no pass at all the rebuild still runs on the input.
  SimplifyConfig none;
  none.max_passes = 0;
  DerivationLog log = redex_simplify(e, pool, none);
  EXPECT_EQ(log.value, p);
  EXPECT_FALSE(log.steps.empty());
  EXPECT_EQ(redex_simplify(raw_add({x, n(0)}), pool, none).value, raw_add({x, n(0)}));
}

// The domain facts of the result come from wherever its symbols sit: the
// strategies skip the fact walk only when their last pass showed it finds
// nothing, so the guarded rebuild must run exactly when the sequential
// engine's does.
TEST_F(ParallelSimplify, DomainFactsAreFoundWhereverTheSymbolSits) {
  ExprId nz = pool.symbol("nz", Domain::NonZero);
  auto sorted = [](std::vector<StepKey> k) {
    std::sort(k.begin(), k.end(), [](const StepKey& a, const StepKey& b) {
      return std::tie(a.rule, a.before, a.after) < std::tie(b.rule, b.before, b.after);
    });
    return k;
  };
  // exp(log p) = p holds for positive p only, so only the guarded rebuild,
  // given the fact, rewrites it.
  ExprId exp_log_p = pool.func("exp", {pool.func("log", {p})});
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"no fact symbol", wide(40)},
      {"in a value", raw_add({wide(40), exp_log_p})},
      {"only in a condition", pool.piecewise({{pool.gt(exp_log_p, n(0)), raw_add({y, n(0)})}}, raw_mul({z, n(1)}))},
      {"only as a bound variable", pool.forall(p, raw_add({raw_mul({x, n(1)}), n(0)}))},
      {"non-zero deep in a wide sum", raw_add({wide(40), raw_mul({pool.pow(nz, n(0)), x})})},
      {"in a product", raw_mul({n(2), exp_log_p, raw_add({x, n(0)})})},
  };
  for (auto [label, e] : cases) {
    SCOPED_TRACE(label);
    DerivationLog seq = simplify(e, pool);
    DerivationLog par = simplify_par(e, pool);
    DerivationLog redex = simplify_redex(e, pool);
    EXPECT_EQ(par.value, seq.value);
    EXPECT_EQ(keys(par), keys(seq));
    EXPECT_EQ(redex.value, seq.value);
    EXPECT_EQ(sorted(keys(redex)), sorted(keys(seq)));
  }
}

TEST_F(ParallelSimplify, ForkJoinRunsToItsFixpointDespiteCancellation) {
  ParallelCancelGuard guard;
  request_cancel();
  ExprId e = wide(10);
  clear_cancel();
  ExprId expected = simplify(e, pool).value;
  request_cancel();
  EXPECT_EQ(simplify_par(e, pool).value, expected);
}

TEST_F(ParallelSimplify, HeightsAndWalkChildren) {
  std::vector<std::uint32_t> heights(pool.len(), NO_HEIGHT);
  EXPECT_EQ(node_height_from_children(pool.get(x), heights), 0u);
  ExprId s = pool.add({x, y});
  EXPECT_EQ(node_height_from_children(pool.get(s), heights), NO_HEIGHT);
  heights.assign(pool.len(), NO_HEIGHT);
  heights[x] = 0;
  heights[y] = 4;
  EXPECT_EQ(node_height_from_children(pool.get(s), heights), 5u);

  // Piecewise conditions, bound variables and RootSum parts are no children.
  ExprId cond = pool.gt(x, n(0));
  ExprId pw = pool.piecewise({{cond, y}}, z);
  ExprId fa = pool.forall(a, b);
  ExprId rs = pool.intern(node::RootSum{pool.add({x, n(1)}), x, y});
  std::vector<std::uint8_t> visited(pool.len(), 0);
  struct Row {
    ExprId e;
    std::vector<ExprId> children;
  };
  for (const Row& r : std::vector<Row>{{pw, {y, z}}, {fa, {b}}, {rs, {}}, {pool.pow(x, y), {x, y}}}) {
    std::vector<WalkEntry> stack;
    push_unvisited_children(pool.get(r.e), visited, stack);
    std::vector<ExprId> got;
    for (const WalkEntry& w : stack) got.push_back(w.id);
    EXPECT_EQ(got, r.children) << show(r.e);
  }
  visited[y] = 1;
  std::vector<WalkEntry> stack;
  push_unvisited_children(pool.get(pw), visited, stack);
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].id, z);
}

// Below a wide root the level walk runs in parallel: it must list the same
// nodes, at the same heights, in the same order as the walk on one thread,
// here with subterms shared by terms far apart (met first in another
// part of the walk), repeated terms and a deep chain below many terms.
class ConcurrencyLevelWalk : public ParallelSimplify {};

TEST_F(ConcurrencyLevelWalk, ParallelWalkMatchesTheSerialWalk) {
  auto serial_walk = [&](ExprId root, std::vector<std::uint32_t>& heights, bool& fact_walk) {
    std::vector<std::vector<ExprId>> levels;
    heights.assign(pool.len(), NO_HEIGHT);
    std::vector<std::uint8_t> visited(pool.len(), 0);
    fact_walk = false;
    std::vector<WalkEntry> stack{{root, false}};
    while (!stack.empty()) {
      WalkEntry e = stack.back();
      stack.pop_back();
      const ExprNode& node = pool.get(e.id);
      if (e.expanded) {
        std::uint32_t h = node_height_from_children(node, heights);
        heights[e.id] = h;
        if (levels.size() <= h) levels.resize(h + 1);
        levels[h].push_back(e.id);
      } else if (!visited[e.id]) {
        visited[e.id] = 1;
        fact_walk = fact_walk || needs_domain_fact_walk(node);
        stack.push_back({e.id, true});
        push_unvisited_children(node, visited, stack);
      }
    }
    return levels;
  };
  const int count = 6000;
  std::vector<ExprId> s = syms(count);
  ExprId chain = deep(40);
  std::vector<ExprId> shared_terms;
  for (int i = 0; i < count; ++i) {
    ExprId t = raw_mul({n(2), s[i], pool.func("f", {s[(i * 7919) % count]})});
    if (i % 97 == 0) t = raw_add({t, chain});
    shared_terms.push_back(t);
  }
  shared_terms.push_back(shared_terms[10]);
  shared_terms.insert(shared_terms.begin() + 3, shared_terms[count - 5]);
  std::vector<ExprId> with_facts = shared_terms;
  with_facts[count / 2] = pool.func("sqrt", {pool.pow(p, n(2))});
  const std::vector<std::pair<const char*, ExprId>> cases = {
      {"products sharing constants", wide(count)},
      {"shared subterms, repeats and a chain", raw_add(shared_terms)},
      {"a domain fact in one term", raw_add(with_facts)},
  };
  ForkJoinArena arena(8);
  for (auto [label, root] : cases) {
    SCOPED_TRACE(label);
    std::vector<std::uint32_t> heights;
    bool fact_walk = false;
    std::vector<std::vector<ExprId>> expected = serial_walk(root, heights, fact_walk);
    LevelWalk w;
    arena.execute([&] { walk_levels(root, pool, w); });
    std::vector<std::vector<ExprId>> got;
    for (const auto& level : w.levels) got.emplace_back(level.begin(), level.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::vector<std::uint32_t>(w.heights.begin(), w.heights.end()), heights);
    EXPECT_EQ(w.domain_fact_walk, fact_walk);
  }
}

TEST_F(ParallelSimplify, StrategyChoice) {
  auto sum_of = [&](int k) {
    std::vector<ExprId> terms = syms(k, "t");
    return pool.add(terms);
  };
  ForkJoinArena small(4);
  small.execute([&] {
    EXPECT_EQ(fork_join_thread_count(), 4u);
    EXPECT_TRUE(simplify_strategy(sum_of(40), pool));
  });
  ForkJoinArena big(8);
  big.execute([&] {
    EXPECT_EQ(fork_join_thread_count(), 8u);
    EXPECT_TRUE(simplify_strategy(x, pool));
    EXPECT_FALSE(simplify_strategy(sum_of(20), pool));  // 21 nodes on 2 levels
    EXPECT_FALSE(simplify_strategy(sum_of(15), pool));  // exactly 8 per level
    EXPECT_TRUE(simplify_strategy(sum_of(14), pool));   // 7.5 per level
    EXPECT_TRUE(simplify_strategy(deep(50), pool));
  });
}

TEST_F(ParallelSimplify, AutoFollowsTheStrategy) {
  ExprId e = wide(30);
  ForkJoinArena small(2);
  small.execute([&] { EXPECT_EQ(keys(simplify_auto(e, pool)), keys(simplify_redex(e, pool))); });
  ForkJoinArena big(8);
  big.execute([&] {
    ASSERT_FALSE(simplify_strategy(e, pool));
    EXPECT_EQ(simplify_auto(e, pool).value, simplify_par(e, pool).value);
  });
}

TEST_F(ParallelSimplify, OutOfRangeIdPanics) {
  ExprId bad = static_cast<ExprId>(pool.len() + 10);
  EXPECT_THROW(simplify_redex(bad, pool), Panic);
}

TEST(ConcurrencyParallelSimplify, SharedPoolFromManyCallers) {
  ExprPool pool;
  std::vector<ExprId> terms;
  for (int i = 0; i < 200; ++i) {
    ExprId s = pool.symbol("u" + std::to_string(i % 50), Domain::Real);
    terms.push_back(pool.intern(node::Mul{{pool.integer(2), s, pool.integer(3)}}));
  }
  ExprId e = pool.intern(node::Add{terms});
  ExprId expected = simplify(e, pool).value;
  std::vector<ExprId> got(6);
  fork_join_for(got.size(), [&](std::size_t i) {
    got[i] = (i % 2 == 0) ? simplify_par(e, pool).value : simplify_redex(e, pool).value;
  });
  for (ExprId g : got) EXPECT_EQ(g, expected);
}

TEST(ConcurrencyParallelSimplify, DeepBranchesOnStackSegmentsUnderWideNodes) {
  // Sixteen chains, each level a sum of four arguments, deep enough that
  // every worker continues on stack segments which again meet wide sums.
  ExprPool pool;
  ExprId zero = pool.integer(0), one = pool.integer(1);
  std::vector<ExprId> chains;
  for (int c = 0; c < 16; ++c) {
    ExprId e = pool.symbol("c" + std::to_string(c), Domain::Real);
    ExprId y = pool.symbol("d" + std::to_string(c), Domain::Real);
    for (int level = 0; level < 150; ++level) {
      e = pool.intern(node::Add{{pool.intern(node::Mul{{e, one}}), y, zero, pool.func("g", {e})}});
    }
    chains.push_back(e);
  }
  ExprId e = pool.intern(node::Add{chains});
  ExprId expected = simplify(e, pool).value;
  EXPECT_EQ(simplify_par(e, pool).value, expected);
  ForkJoinArena two(2);
  two.execute([&] { EXPECT_EQ(simplify_par(e, pool).value, expected); });
}

// Each task of a level of 8 waits (up to a few seconds) until tasks have
// started on two threads: run in order on one thread, every wait would time
// out. A level of 7 must run in order on the calling thread. The processors
// counted are those the process may run on (the process-wide arena's
// concurrency follows the affinity mask; hardware_concurrency does not), as
// the scheduler gives an arena of 8 no worker on a process pinned to one.
TEST(ConcurrencyParallelSimplify, LevelsOfEightRunInParallelAndSmallerOnesInline) {
  if (fork_join_arena().max_concurrency() < 2) GTEST_SKIP() << "needs two processors";
  ForkJoinArena arena(8);
  arena.execute([] {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    run_level(PARALLEL_LEVEL_MIN - 1, [&](std::size_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));

    std::mutex mu;
    std::set<std::thread::id> threads;
    std::atomic<bool> two_threads{false};
    std::atomic<std::size_t> ran{0};
    run_level(PARALLEL_LEVEL_MIN, [&](std::size_t) {
      {
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
        if (threads.size() >= 2) two_threads.store(true);
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!two_threads.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      ran.fetch_add(1);
    });
    EXPECT_EQ(ran.load(), PARALLEL_LEVEL_MIN);
    EXPECT_TRUE(two_threads.load());
  });
}

// The parallel join splits the joined steps into runs that start and end
// inside lists: every step must land once, in list order, after the steps
// already there, whatever the list lengths.
TEST(ConcurrencyParallelSimplify, JoinedStepsKeepListOrder) {
  const std::vector<std::pair<const char*, std::vector<std::size_t>>> shapes = {
      {"below the parallel threshold", {3, 0, 7}},
      {"one long list", {3 * PARALLEL_JOIN_RUN + 5}},
      {"lists crossing run boundaries",
       {PARALLEL_JOIN_RUN - 1, 2, 0, 0, PARALLEL_JOIN_RUN + 3, 1, 2 * PARALLEL_JOIN_RUN}},
      {"many short lists", std::vector<std::size_t>(3000, 5)},
  };
  ForkJoinArena arena(8);
  for (const auto& [label, sizes] : shapes) {
    SCOPED_TRACE(label);
    std::vector<std::vector<DerivationStep>> lists;
    ExprId next = 0;
    for (std::size_t size : sizes) {
      std::vector<DerivationStep>& l = lists.emplace_back();
      for (std::size_t i = 0; i < size; ++i) l.push_back({"r", next, next + 1, {}}), ++next;
    }
    std::vector<DerivationStep> to{{"earlier", 7, 7, {}}};
    arena.execute([&] {
      join_steps_par(to, lists, [](std::vector<DerivationStep>& l) -> std::vector<DerivationStep>& { return l; });
    });
    ASSERT_EQ(to.size(), std::size_t{next} + 1);
    EXPECT_STREQ(to[0].rule, "earlier");
    for (ExprId i = 0; i < next; ++i) ASSERT_EQ(to[i + 1].before, i) << "at " << i;
    for (const auto& l : lists) EXPECT_EQ(l.capacity(), 0u);
  }
}

TEST(ConcurrencyParallelSimplify, WorkerExceptionsReachTheCaller) {
  EXPECT_THROW(fork_join_for(64,
                             [](std::size_t i) {
                               if (i == 17) panic("boom");
                             }),
               Panic);
}

}  // namespace
}  // namespace veltrane
