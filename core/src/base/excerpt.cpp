/*
 * Shortens long text to its two ends; both cuts can only widen the gap, so neither piece exceeds
 * its limit.
 */
#include "base/excerpt.hpp"

namespace veltrane {

namespace {

constexpr std::size_t kHead = 300;
constexpr std::size_t kTail = 120;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptLimit) return std::string(text);
  // text[head] is the first byte dropped: a three-byte character starting at 299 moves head to
  // 299.
  std::size_t head = kHead;
  while (head > 0 && continuation(text[head])) --head;
  std::size_t tail = text.size() - kTail;
  while (tail < text.size() && continuation(text[tail])) ++tail;
  std::string out;
  out.reserve(head + 3 + (text.size() - tail));
  out.append(text.substr(0, head));
  out.append("\u2026");
  out.append(text.substr(tail));
  return out;
}

}  // namespace veltrane
