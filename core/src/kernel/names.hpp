#pragma once
// Names of symbols and functions travel verbatim into every rendering (plain
// text, Unicode, LaTeX, DOT) and into the pool file. A name that holds a
// control character or a bidirectional formatting character could end a DOT
// label, break a line of output or reorder what a reader sees, so such
// names are refused where symbols and functions are named from outside:
// the pool's symbol and func constructors, and function names in a pool
// file. A component model's name is its caller's text, whatever it holds,
// and its port and state symbols carry it: the pool file writes such
// symbol names and reads them back as they are.

#include <optional>
#include <string_view>

namespace veltrane {

// The first code point of the UTF-8 text `name` that a name must not hold:
// the C0 controls U+0000..U+001F, DEL U+007F, the C1 controls
// U+0080..U+009F, the line and paragraph separators U+2028 and U+2029, and
// the bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069). None when the name is clean. Bytes that
// are not valid UTF-8 are skipped (the callers check UTF-8 separately).
std::optional<char32_t> forbidden_name_char(std::string_view name);

}  // namespace veltrane
