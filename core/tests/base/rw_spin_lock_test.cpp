// The spinning reader/writer lock: writers exclude everyone, readers share.
#include "base/rw_spin_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

TEST(RwSpinLock, TryLockRespectsHolders) {
  RwSpinLock mu;
  ASSERT_TRUE(mu.try_lock_shared());
  EXPECT_TRUE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock_shared();
  mu.unlock_shared();
  ASSERT_TRUE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());
  mu.unlock();
  EXPECT_TRUE(mu.try_lock_shared());
  mu.unlock_shared();
}

// Writers keep two plain counters equal; readers must never see them differ.
// More threads than most machines have cores, so waiting also goes through
// the yielding path. ThreadSanitizer reports any access the lock fails to
// order.
TEST(ConcurrencyRwSpinLock, WritersExcludeReadersAndEachOther) {
  RwSpinLock mu;
  long a = 0, b = 0;
  constexpr int kWriters = 6, kReaders = 10, kRounds = 20000;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::unique_lock lock(mu);
        ++a;
        ++b;
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::shared_lock lock(mu);
        if (a != b) torn.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, long{kWriters} * kRounds);
  EXPECT_EQ(b, a);
}

}  // namespace
}  // namespace veltrane
