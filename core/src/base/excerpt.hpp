#pragma once
// Error texts quote what the caller passed (a name, a path, a number's
// digits, an expression's text). A quoted argument can be megabytes long, so
// texts meant for people are cut to an excerpt that keeps the start and the
// end (where the rest of the sentence usually is).

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane {

// Texts up to this many bytes are kept whole.
inline constexpr std::size_t kExcerptLimit = 512;

// `text` itself when it has at most kExcerptLimit bytes; otherwise its first
// 300 and last 120 bytes (each moved to a UTF-8 character boundary) joined by
// "…".
std::string excerpt(std::string_view text);

}  // namespace veltrane
