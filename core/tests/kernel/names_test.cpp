#include "kernel/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(Names, ControlAndBidiCharactersAreFound) {
  struct Case {
    std::string name;
    std::optional<char32_t> found;
  };
  const Case cases[] = {
      {"x", std::nullopt},
      {"", std::nullopt},
      {"y\u00e9\u03c0_1", std::nullopt},
      {"\u00a0", std::nullopt},  // no-break space is printable
      {"\u200d", std::nullopt},  // zero-width joiner is used by some scripts
      {std::string("a\0b", 3), U'\0'},
      {"a\nb", U'\n'},
      {"a\rb", U'\r'},
      {"\a", U'\a'},
      {"\t", U'\t'},
      {"x\x7f", U'\x7f'},
      {"x\u0085", U'\u0085'},  // NEL, a C1 control
      {"x\u009f", U'\u009f'},
      {"ab\u202ecd", U'\u202e'},
      {"\u202a", U'\u202a'},
      {"\u2066x", U'\u2066'},
      {"\u2069", U'\u2069'},
      {"\u200e", U'\u200e'},
      {"\u200f", U'\u200f'},
      {"\u061c", U'\u061c'},
      {"\u2028", U'\u2028'},
      {"\u2029", U'\u2029'},
      {"ok\u202f", std::nullopt},  // narrow no-break space, just past the overrides
      {"\xff\n", U'\n'},           // stray bytes are skipped, not trusted
  };
  for (const Case& c : cases) EXPECT_EQ(forbidden_name_char(c.name), c.found) << c.name;
}

}  // namespace
}  // namespace veltrane
