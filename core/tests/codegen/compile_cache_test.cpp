// The compile cache: hits, misses, keys and their pool, clear.
#include "codegen/compile_cache.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

TEST(CompileCache, ASecondRequestSharesTheFirstFunction) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId sq = pool.pow(x, pool.integer(2));
  CompileCache cache;
  EXPECT_EQ(cache.stats().hit_rate, 0.0);
  EXPECT_FALSE(cache.contains(sq, {x}, pool));
  CompiledFnRef first = cache.compile(sq, {x}, pool).value();
  EXPECT_TRUE(cache.contains(sq, {x}, pool));
  CompiledFnRef second = cache.compile(sq, {x}, pool).value();
  EXPECT_EQ(first.get(), second.get());
  CompileCacheStats s = cache.stats();
  EXPECT_EQ(s.len, 1u);
  EXPECT_EQ(s.compiles, 1u);
  EXPECT_EQ(s.hits, 1u);
  EXPECT_EQ(s.hit_rate, 0.5);

  // The input order and the options are part of the key.
  const ExprId sum = pool.add({x, y});
  (void)cache.compile(sum, {x, y}, pool);
  (void)cache.compile(sum, {y, x}, pool);
  (void)cache.compile(sum, {y, x}, pool, {std::nullopt, CompileMode::Native});
  EXPECT_EQ(cache.len(), 4u);

  cache.clear();
  EXPECT_TRUE(cache.is_empty());
  EXPECT_FALSE(cache.contains(sq, {x}, pool));
  s = cache.stats();
  EXPECT_EQ(s.compiles, 4u);
  EXPECT_EQ(s.hits, 1u);
  EXPECT_EQ(s.hit_rate, 0.2);
  // A function handed out before clear still works.
  EXPECT_EQ(first->call(std::vector<double>{3.0}), 9.0);
}

TEST(CompileCache, EqualIdsOfTwoPoolsAreTwoEntries) {
  // The same id means x² in one pool and x + 1 in the other.
  ExprPool a, b;
  const ExprId xa = a.symbol("x", Domain::Real);
  const ExprId xb = b.symbol("x", Domain::Real);
  ASSERT_EQ(xa, xb);
  const ExprId ea = a.pow(xa, a.integer(2));
  const ExprId eb = b.add({xb, b.integer(1)});
  ASSERT_EQ(ea, eb);
  CompileCache cache;
  EXPECT_EQ(cache.compile(ea, {xa}, a).value()->call(std::vector<double>{3.0}), 9.0);
  EXPECT_FALSE(cache.contains(eb, {xb}, b));
  EXPECT_EQ(cache.compile(eb, {xb}, b).value()->call(std::vector<double>{3.0}), 4.0);
  EXPECT_EQ(cache.len(), 2u);
}

}  // namespace
}  // namespace veltrane
