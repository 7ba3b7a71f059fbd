/*
 * Derives the default shard count from the hardware threads.
 */
#include "base/sharded_map.hpp"

#include <thread>

namespace veltrane {

std::size_t default_shard_count() {
  static const std::size_t count = [] {
    std::size_t threads = std::thread::hardware_concurrency();
    // Zero means the thread count is unknown.
    if (threads == 0) threads = 1;
    // For example, 6 threads give bit_ceil(24) = 32.
    std::size_t n = std::bit_ceil(4 * threads);
    return n < 2 ? std::size_t{2} : n;
  }();
  return count;
}

}  // namespace veltrane
