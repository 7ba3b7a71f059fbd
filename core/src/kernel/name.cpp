/*
 * Makes a name's own copy of a text, inline or on the heap.
 */
#include "kernel/name.hpp"

#include <limits>

#include "base/panic.hpp"

namespace veltrane {

void Name::init(const char* p, std::size_t n) {
  if (n <= kInlineMax) {
    std::memset(buf_, 0, sizeof buf_);
    // An empty string_view may carry a null p, which memcpy must not be given.
    if (n != 0) std::memcpy(buf_, p, n);
    buf_[15] = static_cast<char>(kInlineMax - n);
    return;
  }
  if (n > std::numeric_limits<std::uint32_t>::max()) panic("Name: text too long");
  auto* block = new char[n + 1];
  std::memcpy(block, p, n);
  block[n] = '\0';
  set_long(block, n, kHeap);
}

}  // namespace veltrane
