#include "base/siphash.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

namespace veltrane {
namespace {

HashKeys draw_keys() {
  HashKeys keys{0, 0};
  unsigned char* out = reinterpret_cast<unsigned char*>(&keys);
  std::size_t got = 0;
  while (got < sizeof keys) {
    ssize_t n = getrandom(out + got, sizeof keys - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: fall back to the clock and the address of a local,
      // which still differs between threads and runs.
      auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      keys.k0 ^= t * 0x9E3779B97F4A7C15ULL;
      keys.k1 ^= reinterpret_cast<std::uintptr_t>(&keys) ^ (t << 17);
      break;
    }
  }
  return keys;
}

}  // namespace

HashKeys next_thread_hash_keys() {
  thread_local HashKeys keys = draw_keys();
  HashKeys current = keys;
  keys.k0 += 1;
  return current;
}

}  // namespace veltrane
