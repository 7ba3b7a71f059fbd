#include "kernel/pool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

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

}  // namespace
}  // namespace veltrane
