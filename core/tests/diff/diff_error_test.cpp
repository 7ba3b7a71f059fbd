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
  const Case cases[] = {
      {DiffError::unsupported_function("f"), "cannot differentiate unknown function 'f'", "E-DIFF-001",
       "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
      {DiffError::non_integer_exponent(), "cannot differentiate power with non-integer exponent", "E-DIFF-002",
       "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
      {DiffError::forward_unsupported_function("tan"), "diff_forward: unknown function 'tan'", "E-DIFF-003",
       "register the function in PrimitiveRegistry with diff_forward implemented"},
      {DiffError::forward_non_integer_exponent(), "diff_forward: non-integer exponent", "E-DIFF-004",
       "substitute concrete values first; diff_forward requires integer exponents"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.display(), c.text);
    EXPECT_EQ(diff_error_text(c.e), c.text);
    EXPECT_EQ(c.e.code(), c.code);
    ASSERT_TRUE(c.e.remediation().has_value());
    EXPECT_EQ(*c.e.remediation(), c.remediation);
  }
  // The name is quoted exactly as stored, even when empty or unusual.
  EXPECT_EQ(DiffError::unsupported_function("").display(), "cannot differentiate unknown function ''");
  EXPECT_EQ(DiffError::unsupported_function("ψ'").display(), "cannot differentiate unknown function 'ψ''");
}

}  // namespace
}  // namespace veltrane
