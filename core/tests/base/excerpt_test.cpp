/*
 * Checks that excerpt returns short text unchanged and shortens long text by replacing its middle
 * with an ellipsis, within a byte limit and without splitting a UTF-8 character.
 */
#include "base/excerpt.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(Excerpt, ShortTextsStayWholeAndLongOnesKeepBothEnds) {
  EXPECT_EQ(excerpt(""), "");
  const std::string limit(kExcerptLimit, 'a');
  // A text of exactly the limit is not cut.
  EXPECT_EQ(excerpt(limit), limit);

  const std::string text = "function '" + std::string(10'000'000, 'x') + "' is not supported by this evaluator";
  const std::string cut = excerpt(text);
  EXPECT_LE(cut.size(), kExcerptLimit);
  EXPECT_EQ(cut.rfind("function 'xxx", 0), 0u);
  EXPECT_NE(cut.find("x\u2026x"), std::string::npos);
  EXPECT_TRUE(cut.ends_with("xxx' is not supported by this evaluator"));
}

TEST(Excerpt, CutsAtCharacterBoundaries) {
  // Two-byte characters at every position: no cut may split one.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "\u00e9";
  const std::string cut = excerpt(text);
  const std::string ellipsis = "\u2026";
  const std::size_t at = cut.find(ellipsis);
  ASSERT_NE(at, std::string::npos);
  // Each character takes two bytes and starts at an even offset, so an odd count before or after
  // the three-byte ellipsis would mean half a character.
  EXPECT_EQ(at % 2, 0u);
  EXPECT_EQ((cut.size() - at - ellipsis.size()) % 2, 0u);
  for (std::size_t i = 0; i < at; i += 2) EXPECT_EQ(cut.substr(i, 2), "\u00e9");
}

}  // namespace
}  // namespace veltrane
