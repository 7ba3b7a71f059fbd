/*
 * Fills error texts in one left-to-right pass and prints doubles in fixed notation; a count
 * mismatch or a full buffer panics, so no partial text is returned.
 */
#include "base/error_table.hpp"

#include <charconv>
#include <cmath>

#include "base/panic.hpp"

namespace veltrane {

std::string fill_placeholders(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  const std::string_view* next = values.begin();
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = pattern.find("{}", from);
    if (at == std::string_view::npos) break;
    if (next == values.end()) panic("fill_placeholders: more placeholders than values");
    out.append(pattern, from, at - from);
    out.append(*next++);
    // The search resumes in the pattern, past these two characters, so a "{}" inside an inserted
    // value is never taken for a placeholder.
    from = at + 2;
  }
  if (next != values.end()) panic("fill_placeholders: more values than placeholders");
  out.append(pattern, from, std::string_view::npos);
  return out;
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of the shortest round-trip digits: at most 308 digits
  // before the point and 1074 after it, plus sign and point.
  char buffer[1100];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc{}) panic("shortest_decimal: buffer too small");
  // to_chars writes no terminating null, so r.ptr marks the end of the digits.
  return std::string(buffer, r.ptr);
}

}  // namespace veltrane
