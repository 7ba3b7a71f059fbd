/*
 * Decodes a UTF-8 name one code point at a time and stops at the first one in the refused ranges.
 */
#include "kernel/names.hpp"

namespace veltrane {

namespace {

bool forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<char32_t> forbidden_name_char(std::string_view name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    std::size_t len = 1;
    char32_t c = b;
    if (b >= 0xC0 && b < 0xE0) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF8) {
      len = 4;
      c = b & 0x07;
    } else if (b >= 0x80) {
      ++i;  // a stray continuation byte
      continue;
    }
    // A sequence cut off by the end of the text ends the scan; the loop below would read past the
    // end.
    if (n - i < len) break;
    // Each continuation byte adds six bits: E2 80 AE gives 0x2, 0x80, then 0x202E, which is
    // refused.
    for (std::size_t k = 1; k < len; ++k) c = c << 6 | (p[i + k] & 0x3F);
    if (forbidden(c)) return c;
    i += len;
  }
  return std::nullopt;
}

}  // namespace veltrane
