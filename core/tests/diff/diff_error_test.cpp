/*
 * Builds DiffError values straight from their factories and compares message, code and remediation
 * with a table of expected strings, so no expression or pool is needed.
 */
#include <gtest/gtest.h>

#include "diff/diff.hpp"

namespace veltrane {
namespace {

TEST(DiffError, TextsCodesAndRemediations) {
  struct Case {
    DiffError e;
    const char* text;
    const char* code;
    const char* remediation;
  };
  // The names are plain text to the factories: 'tan' serves in a refusal here although
  // diff_forward does differentiate tan.
  const Case cases[] = {
      {DiffError::unsupported_function("f"), "cannot differentiate unknown function 'f'", "E-DIFF-001",
       "replace a function of your own by its formula with subs, and abs, min or max by a piecewise expression, before "
       "differentiating"},
      {DiffError::non_integer_exponent(), "cannot differentiate power with non-integer exponent", "E-DIFF-002",
       "write the power as exp(exponent * log(base)), which diff differentiates"},
      {DiffError::forward_unsupported_function("tan"), "diff_forward: unknown function 'tan'", "E-DIFF-003",
       "use diff for a function of several arguments such as atan2; replace a function of your own by its formula with "
       "subs, and abs, min or max by a piecewise expression, before differentiating"},
      {DiffError::forward_non_integer_exponent(), "diff_forward: non-integer exponent", "E-DIFF-004",
       "write the power as exp(exponent * log(base)), which diff_forward differentiates"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.display(), c.text);
    // The free function and display() are held to the same string, so a change of wording must
    // reach both.
    EXPECT_EQ(diff_error_text(c.e), c.text);
    EXPECT_EQ(c.e.code(), c.code);
    // Dereferencing an empty optional is undefined, so a missing remediation ends the test here,
    // leaving later rows unchecked.
    ASSERT_TRUE(c.e.remediation().has_value());
    EXPECT_EQ(*c.e.remediation(), c.remediation);
  }
  // The name is quoted exactly as stored, even when empty or unusual.
  EXPECT_EQ(DiffError::unsupported_function("").display(), "cannot differentiate unknown function ''");
  // The name's own quote is not escaped, so the message ends in two quotes.
  EXPECT_EQ(DiffError::unsupported_function("ψ'").display(), "cannot differentiate unknown function 'ψ''");
}

}  // namespace
}  // namespace veltrane
