#include "kernel/pool.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <new>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/panic.hpp"

namespace veltrane {
namespace {

TEST(Pool, InterningTheSameValueTwiceGivesOneId) {
  ExprPool pool;
  ExprId a = pool.symbol("x", Domain::Real);
  auto n = pool.len();
  ExprId b = pool.symbol("x", Domain::Real);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool.len(), n);
}

TEST(Pool, IdentityDistinguishesEveryField) {
  ExprPool pool;
  ExprId x_real = pool.symbol("x", Domain::Real);
  EXPECT_NE(x_real, pool.symbol("x", Domain::Positive));
  EXPECT_NE(x_real, pool.intern(node::Symbol{"x", Domain::Real, false}));
  EXPECT_NE(pool.integer(2), pool.rational_i32(2, 1));

  ExprId pz = pool.float_(53, 0.0), nz = pool.float_(53, -0.0);
  EXPECT_NE(pz, nz);
  EXPECT_EQ(pool.float_(53, std::nan("")), pool.float_(53, -std::nan("")));
  EXPECT_NE(pool.float_(53, 1.5), pool.float_(64, 1.5));
  EXPECT_EQ(pool.float_(53, 1.5), pool.float_(53, 1.5));

  ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  EXPECT_NE(pool.intern(node::Add{{a, b}}), pool.intern(node::Add{{b, a}}));
  EXPECT_NE(pool.intern(node::Add{{a, b}}), pool.intern(node::Mul{{a, b}}));
}

// Every way of asking for a Symbol "pi" gives the one π, commutative and of
// domain Positive; other names keep their domain and flag.
TEST(Pool, EveryPiIsTheOnePi) {
  ExprPool pool;
  const ExprId pi = pool.pi_symbol();
  for (Domain d : {Domain::Real, Domain::Positive, Domain::Complex, Domain::Integer}) {
    EXPECT_EQ(pool.symbol("pi", d), pi);
    EXPECT_EQ(pool.symbol("pi", d, false), pi);
  }
  const auto& s = std::get<node::Symbol>(pool.get(pi));
  EXPECT_EQ(s.domain, Domain::Positive);
  EXPECT_TRUE(s.commutative);
  EXPECT_TRUE(is_pi_symbol(pool, pi));
  EXPECT_NE(pool.symbol("pi2", Domain::Real), pi);
  EXPECT_FALSE(is_pi_symbol(pool, pool.symbol("Pi", Domain::Real)));
  EXPECT_FALSE(pool.is_commutative(pool.symbol("q", Domain::Real, false)));
}

TEST(Pool, NanFloatHasClearSign) {
  ExprPool pool;
  ExprId n = pool.float_(53, -std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(std::get<node::Float>(pool.get(n)).value.sign_bit());
}

TEST(Pool, BucketLayout) {
  ExprPool pool;
  for (int i = 0; i < 28; ++i) pool.integer(i);
  EXPECT_EQ(pool.len(), 28u);
  for (int i = 28; i < 40; ++i) EXPECT_EQ(pool.integer(i), static_cast<ExprId>(i));
  EXPECT_EQ(pool.integer(32), 32u);
  EXPECT_EQ(pool.kind(31), NodeKind::Integer);
  EXPECT_EQ(pool.published_prefix(), pool.len());
}

TEST(Pool, DepthAndCommutativity) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId two = pool.integer(2);
  EXPECT_EQ(pool.depth(x), 1u);
  EXPECT_EQ(pool.depth(pool.add({x, pool.pow(x, two)})), 3u);
  ExprId empty = pool.add({});
  EXPECT_EQ(pool.depth(empty), 1u);
  EXPECT_TRUE(pool.is_commutative(empty));

  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  EXPECT_FALSE(pool.is_commutative(pool.mul({x, A})));
  EXPECT_FALSE(pool.is_commutative(pool.pow(A, two)));
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(x, two), pool.integer(-1)}), A, x});
  EXPECT_TRUE(pool.is_commutative(rs));
}

// The flags a node keeps of what lies at or below it, node kind by kind:
// commutativity and exactness hold when they hold for every child, the
// others when they hold for one.
TEST(Pool, NodeFlagsFollowTheChildren) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId inf = pool.pos_infinity();
  const ExprId nan = pool.float_(53, std::nan(""));
  const ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  const ExprId two = pool.integer(2);
  const ExprId half = pool.rational_i32(1, 2);
  struct Case {
    ExprId e;
    bool comm, non_finite, infinity, domain_fact, exact;
  };
  const Case cases[] = {
      {x, true, false, false, false, false},
      {p, true, false, false, true, false},
      {inf, true, false, true, true, false},
      {nan, true, true, false, false, false},
      {A, false, false, false, false, false},
      {half, true, false, false, false, true},
      {pool.add({two, half}), true, false, false, false, true},
      {pool.add({}), true, false, false, false, false},
      {pool.mul({half, x}), true, false, false, false, false},
      {pool.mul({x, A}), false, false, false, false, false},
      {pool.pow(half, two), true, false, false, false, true},
      {pool.pow(two, half), true, false, false, false, false},
      {pool.func("sin", {pool.add({x, inf})}), true, false, true, true, false},
      {pool.func("exp", {nan}), true, true, false, false, false},
      {pool.big_o(pool.pow(p, two)), true, false, false, true, false},
      {pool.lt(x, A), false, false, false, false, false},
      {pool.piecewise({{pool.lt(x, two), p}}, nan), true, true, false, true, false},
      {pool.forall(x, pool.lt(x, two)), true, false, false, false, false},
      {pool.intern(node::RootSum{pool.add({pool.pow(x, two), pool.integer(-1)}), p, x}), true, false, false, true,
       false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(pool.is_commutative(c.e), c.comm) << i;
    EXPECT_EQ(pool.holds_non_finite_float(c.e), c.non_finite) << i;
    EXPECT_EQ(pool.holds_infinity(c.e), c.infinity) << i;
    EXPECT_EQ(pool.holds_domain_fact(c.e), c.domain_fact) << i;
    EXPECT_EQ(pool.is_exact_number(c.e), c.exact) << i;
  }
}

TEST(Pool, OutOfRangeIdsPanic) {
  ExprPool pool;
  pool.symbol("x", Domain::Real);
  EXPECT_THROW(pool.get(static_cast<ExprId>(pool.len())), Panic);
  EXPECT_THROW(pool.get(1000000), Panic);
  try {
    pool.depth(5);
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "ExprPool: ExprId out of range");
  }
  // A child that is not published is refused while computing the metadata.
  EXPECT_THROW(pool.intern(node::Pow{0, 99}), Panic);
  EXPECT_EQ(pool.len(), 1u);
}

// Small integers are answered from a table once known; every route to an
// integer must still meet the same id, inside and just outside that range.
TEST(Pool, IntegersGetOneIdByEveryConstructor) {
  ExprPool pool;
  for (long v : {-65L, -64L, -1L, 0L, 1L, 7L, 255L, 256L, 100000L}) {
    ExprId first = pool.intern(node::Integer{BigInt(v)});
    EXPECT_EQ(pool.integer(static_cast<std::int32_t>(v)), first) << v;
    EXPECT_EQ(pool.integer_i64(v), first) << v;
    BigRat q(BigInt(2 * v), BigInt(2));
    q.canonicalize();
    EXPECT_EQ(rational_to_expr(pool, q), first) << v;
    EXPECT_EQ(pool.intern(node::Integer{BigInt(v)}), first) << v;
  }
  EXPECT_EQ(pool.len(), 9u);
  // The same when integer_i64 makes the node (its candidate borrows a limb
  // of its own frame): the stored value is the integer, up to both ends of
  // the machine range.
  ExprPool fresh;
  const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t v : {std::int64_t{-65}, std::int64_t{-64}, std::int64_t{0}, std::int64_t{255}, std::int64_t{256},
                         std::int64_t{1} << 40, extremes[0], extremes[1]}) {
    const ExprId made = fresh.integer_i64(v);
    EXPECT_EQ(std::get<node::Integer>(fresh.get(made)).value, BigInt(static_cast<long>(v))) << v;
    EXPECT_EQ(fresh.intern(node::Integer{BigInt(static_cast<long>(v))}), made) << v;
    EXPECT_EQ(fresh.integer_i64(v), made) << v;
  }
}

// pow, func, a + b, a·b and reduced_rational_of_words look their node up from its
// fields before they make a candidate: whichever way a node is made first,
// the other way finds it, in the starter table and in the shards.
TEST(Pool, PowersFunctionsPairsAndWordRationalsGetOneIdByEveryConstructor) {
  for (int filler : {0, 200}) {
    ExprPool pool;
    for (int i = 0; i < filler; ++i) pool.symbol("s" + std::to_string(i), Domain::Real);
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId y = pool.symbol("y", Domain::Real);
    const ExprId three = pool.integer(3);
    // Made by the constructor first, then interned as given.
    const ExprId p = pool.pow(x, three);
    const ExprId s = pool.add({y, x});
    const ExprId m = pool.mul({three, y});
    const ExprId q = reduced_rational_of_words(pool, -7, 12);
    const ExprId f = pool.func("sin", {x});
    const ExprId g = pool.func("a_name_past_the_inline_bytes", {x, y, three});
    const std::uint64_t n = pool.len();
    EXPECT_EQ(pool.intern(node::Func{"sin", IdList{x}}), f) << filler;
    EXPECT_EQ(pool.intern(node::Func{"a_name_past_the_inline_bytes", IdList{x, y, three}}), g) << filler;
    EXPECT_EQ(pool.intern(node::Pow{x, three}), p) << filler;
    EXPECT_EQ(pool.intern(node::Add{IdList{x, y}}), s) << filler;
    EXPECT_EQ(pool.intern(node::Mul{IdList{y, three}}), m) << filler;
    EXPECT_EQ(pool.rational_i64(-7, 12), q) << filler;
    EXPECT_EQ(pool.len(), n) << filler;
    // Interned first, then made by the constructor; words at both ends of
    // their range.
    const ExprId p2 = pool.intern(node::Pow{y, x});
    const ExprId s2 = pool.intern(node::Add{IdList{y, p}});
    const ExprId m2 = pool.intern(node::Mul{IdList{x, p}});
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min() + 1;
    const std::uint64_t widest = std::numeric_limits<std::uint64_t>::max();
    const ExprId q2 = pool.intern(node::Rational{BigRat(BigInt(static_cast<long>(lowest)), BigInt(widest))});
    const ExprId q3 = pool.rational_i64(5, 3);
    const ExprId f2 = pool.intern(node::Func{"another_name_past_the_inline_bytes", IdList{p}});
    const std::uint64_t n2 = pool.len();
    EXPECT_EQ(pool.func("another_name_past_the_inline_bytes", {p}), f2) << filler;
    EXPECT_EQ(pool.pow(y, x), p2) << filler;
    EXPECT_EQ(pool.add({p, y}), s2) << filler;
    EXPECT_EQ(pool.mul({p, x}), m2) << filler;
    EXPECT_EQ(reduced_rational_of_words(pool, lowest, widest), q2) << filler;
    EXPECT_EQ(reduced_rational_of_words(pool, 5, 3), q3) << filler;
    EXPECT_EQ(pool.len(), n2) << filler;
    // Equal fields of another kind are another node.
    EXPECT_NE(pool.mul({y, x}), s) << filler;
    EXPECT_NE(reduced_rational_of_words(pool, 7, 12), q) << filler;
    EXPECT_NE(pool.func("cos", {x}), f) << filler;
    EXPECT_NE(pool.func("sin", {y}), f) << filler;
  }
}

// Every length takes its own sorting method; each must agree with std::sort,
// duplicates and ids with their top bits set included.
TEST(Pool, SortIdsAscendingAgreesWithStdSortAtEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{20}, std::size_t{21}, std::size_t{4095},
                        std::size_t{4096}, std::size_t{100000}}) {
    for (ExprId range : {ExprId{50}, ExprId{0xFFFFFFFEu}}) {
      std::vector<ExprId> ids(n);
      for (ExprId& v : ids) v = static_cast<ExprId>(rng() % range);
      std::vector<ExprId> want = ids;
      std::sort(want.begin(), want.end());
      sort_ids_ascending(ids);
      EXPECT_EQ(ids, want) << n << " " << range;
    }
  }
}

// This process's address space in bytes, from /proc/self/status; 0 where
// the system does not say.
std::uint64_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// The pool's address space grows with the nodes it holds: a pool of 40k
// nodes holds a few MiB, one of 200k nodes well under 128 MiB (its store and
// index tables, with their room to grow), and no growth reserves address
// space for tables the pool does not have. Measured in a process of its own
// (started for this test alone): there a thread left by another test cannot
// reserve address space (a new malloc arena, a stack) while it is read.
// Exits with 0 when every bound holds, with the failed check's number
// otherwise.
[[noreturn]] void grow_a_pool_and_measure_its_address_space() {
  const std::uint64_t before = address_space_bytes();
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  constexpr int kSums = 100000;
  std::vector<ExprId> sums;
  for (int k = 0; k < kSums; ++k) {
    sums.push_back(pool.add({x, pool.integer(1000 + k)}));
    if (k == 20000 && address_space_bytes() - before >= (std::uint64_t{16} << 20)) std::exit(1);
  }
  if (address_space_bytes() - before >= (std::uint64_t{128} << 20)) std::exit(2);
  if (pool.len() != 1u + 2u * kSums) std::exit(3);
  for (int k = 0; k < kSums; k += 7) {
    if (pool.add({x, pool.integer(1000 + k)}) != sums[k]) std::exit(4);
  }
  std::exit(pool.len() == 1u + 2u * kSums ? 0 : 5);
}

TEST(Pool, AddressSpaceGrowsWithTheNodesHeld) {
  if (address_space_bytes() == 0) GTEST_SKIP() << "no /proc/self/status";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(grow_a_pool_and_measure_its_address_space(), ::testing::ExitedWithCode(0), "");
}

// Built with AddressSanitizer or ThreadSanitizer: GCC says so with a macro,
// Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Grows a pool under an address-space limit of 64 MiB more than the process
// has until an allocation is refused; writes the refusal's text to stderr and
// exits with 0.
[[noreturn]] void grow_a_pool_until_refused() {
  alarm(120);
  rlimit limit{};
  limit.rlim_cur = address_space_bytes() + (std::uint64_t{64} << 20);
  limit.rlim_max = RLIM_INFINITY;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  try {
    for (std::int64_t k = 0;; ++k) (void)pool.add({x, pool.integer(1000 + k)});
  } catch (const std::bad_alloc& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(0);
  }
}

// Under an address-space limit a growing pool meets a refusal that says what
// the memory was for and how much was asked.
TEST(PoolDeathTest, ARefusedAllocationSaysWhatItWasForAndItsSize) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators end the process on a refusal";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(grow_a_pool_until_refused(), ::testing::ExitedWithCode(0),
              "cannot allocate [0-9]+ bytes for .*expression pool");
}

TEST(Concurrency, ManyThreadsInternOverlappingNodes) {
  ExprPool pool;
  constexpr int kThreads = 8, kNodes = 4000;
  std::vector<std::vector<ExprId>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ExprId x = pool.symbol("x", Domain::Real);
      for (int i = 0; i < kNodes; ++i) {
        // Every thread interns the same values in a different order.
        int k = (i * 7 + t * 131) % kNodes;
        ExprId n = pool.integer(k);
        ids[t].push_back(pool.add({x, n}));
        (void)pool.get(ids[t].back());
      }
    });
  }
  for (auto& th : threads) th.join();
  // One symbol, kNodes integers, kNodes sums.
  EXPECT_EQ(pool.len(), 1u + 2u * kNodes);
  EXPECT_EQ(pool.published_prefix(), pool.len());
  ExprId x = pool.symbol("x", Domain::Real);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kNodes; ++i) {
      int k = (i * 7 + t * 131) % kNodes;
      EXPECT_EQ(ids[t][i], pool.add({x, pool.integer(k)}));
    }
  }
}

// A shard is made on its first insertion: threads released together on a
// fresh pool (past its starter table) meet on shards nobody has made yet,
// and still agree on each id.
TEST(Concurrency, ThreadsMeetingOnUnmadeShardsOfAFreshPoolAgree) {
  constexpr int kThreads = 4, kPools = 50, kNames = 12, kFill = 100;
  for (int round = 0; round < kPools; ++round) {
    ExprPool pool;
    for (int k = 0; k < kFill; ++k) pool.integer(1000 + k);
    std::latch start(kThreads);
    std::vector<std::vector<ExprId>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int k = 0; k < kNames; ++k) ids[t].push_back(pool.symbol("s" + std::to_string(k), Domain::Real));
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(pool.len(), static_cast<std::uint64_t>(kFill + kNames));
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t], ids[0]) << round;
  }
}

// A pool's first nodes share one table, and the insertion that would
// overfill it moves them into the shards: threads released together on
// fresh pools intern overlapping nodes (names and argument lists long enough
// for the arena among them) in different orders across that move, agree on
// every id, and make each node once; the nodes from before the move are
// still found after it.
TEST(Concurrency, ThreadsInterningAcrossTheMoveToTheShardsAgree) {
  constexpr int kThreads = 4, kPools = 30, kNodes = 300;
  for (int round = 0; round < kPools; ++round) {
    ExprPool pool;
    auto build = [&](int k) {
      const ExprId s = pool.symbol("a_symbol_with_a_long_name_" + std::to_string(k % 100), Domain::Real);
      if (k < 100) return s;
      return pool.add({s, pool.integer(k), pool.symbol("y", Domain::Real), pool.symbol("z", Domain::Real)});
    };
    std::latch start(kThreads);
    std::vector<std::vector<ExprId>> ids(kThreads, std::vector<ExprId>(kNodes));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kNodes; ++i) {
          const int k = t % 2 == 0 ? (i * 7 + t * 31) % kNodes : kNodes - 1 - (i * 7 + t * 31) % kNodes;
          ids[t][k] = build(k);
        }
      });
    }
    for (auto& th : threads) th.join();
    // 100 symbols, y, z, and per sum an integer and the sum.
    ASSERT_EQ(pool.len(), 102u + 2u * (kNodes - 100)) << round;
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(ids[t], ids[0]) << round;
    for (int k = 0; k < kNodes; ++k) ASSERT_EQ(build(k), ids[0][k]) << round;
    ASSERT_EQ(pool.len(), 102u + 2u * (kNodes - 100)) << round;
  }
}

// Enough nodes that the index's tables grow past a page (mapped, and retired
// while other threads may still probe them) and the store is backed ahead of
// the inserts; long names and long argument lists go to the shards' arenas.
TEST(Concurrency, ManyThreadsGrowTheIndexAndStoreTogether) {
  ExprPool pool;
  constexpr int kThreads = 8, kTerms = 40000;
  std::vector<std::vector<ExprId>> ids(kThreads);
  auto build = [&](int k) {
    ExprId s = pool.symbol("a_rather_long_symbol_" + std::to_string(k), Domain::Real);
    ExprId n = pool.integer(1000 + k);
    ExprId p = pool.mul({s, n, pool.symbol("y", Domain::Real), pool.symbol("z", Domain::Real)});
    return pool.add({p, s});
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTerms; ++i) ids[t].push_back(build((i * 13 + t * 4099) % kTerms));
    });
  }
  for (auto& th : threads) th.join();
  // y, z, and per term a symbol, an integer, a product and a sum.
  EXPECT_EQ(pool.len(), 2u + 4u * kTerms);
  EXPECT_EQ(pool.published_prefix(), pool.len());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kTerms; i += 97) {
      const int k = (i * 13 + t * 4099) % kTerms;
      ASSERT_EQ(ids[t][i], build(k)) << t << " " << i;
      const auto& sum = std::get<node::Add>(pool.get(ids[t][i]));
      ASSERT_EQ(sum.args.size(), 2u);
    }
  }
  EXPECT_EQ(pool.len(), 2u + 4u * kTerms);
}

}  // namespace
}  // namespace veltrane
