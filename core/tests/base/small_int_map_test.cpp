#include "base/small_int_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace veltrane {
namespace {

// Every key inserted stays found with its first value, before the inline
// list fills, when it moves to the hash map and after; a key met again is
// not inserted twice.
TEST(SmallIntMap, KeysKeepTheirFirstValueAcrossTheMoveToTheHashMap) {
  SmallIntMap<std::uint32_t, int, 4> map;
  EXPECT_EQ(map.find(7), map.end());
  for (std::uint32_t k = 0; k < 40; ++k) {
    EXPECT_TRUE(map.emplace(3 * k + 1, static_cast<int>(k)));
    EXPECT_FALSE(map.emplace(3 * k + 1, -1));
    for (std::uint32_t j = 0; j <= k; ++j) {
      const auto* hit = map.find(3 * j + 1);
      ASSERT_NE(hit, map.end()) << "key " << 3 * j + 1 << " after " << k + 1 << " insertions";
      EXPECT_EQ(hit->second, static_cast<int>(j));
    }
    EXPECT_EQ(map.find(3 * k + 2), map.end());
  }
}

}  // namespace
}  // namespace veltrane
