/*
 * Pins the exact texts and codes of the calculus error types. Each test sets the fields of one
 * error object by hand, then changes its kind or a nested cause and reads display() and code()
 * again, so both must follow the current fields. Errors that wrap another one differ in what they
 * pass on: some keep the inner text under their own code, while a budget stop passes on both.
 */
#include "calculus/calculus_errors.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(CalculusErrors, SeriesTruncationNamesItsCause) {
  SeriesError e;
  e.kind = SeriesError::Kind::Truncated;
  e.truncation.computed = 3;
  e.truncation.requested = 8;
  EXPECT_EQ(e.display(),
            "series expansion stopped after 3 of 8 Taylor coefficients (internal work ceiling); refusing to return a "
            "shorter series labelled with the requested order, which would understate the O(.) remainder");
  EXPECT_EQ(e.code(), "E-SERIES-003");
  // The cause replaces "internal work ceiling" inside the parentheses. "budget:" appears twice
  // because the wrapper's label precedes a text that starts with the same word.
  e.truncation.cause = BudgetExceeded::cancelled();
  EXPECT_NE(e.display().find("coefficients (budget: budget: operation was cancelled);"), std::string::npos);
  // The flag outranks the cause set above: the kind is still Truncated, yet the code moves from
  // 003 to 004. rfind with position 0 tests for a prefix.
  e.truncation.indeterminate = true;
  EXPECT_EQ(e.code(), "E-SERIES-004");
  EXPECT_EQ(e.display().rfind("coefficient 3 of 8 is an indeterminate form", 0), 0u);

  // The outer kind stays at its default, which forwards the Taylor error's text but reports a
  // series code.
  SeriesError taylor;
  taylor.taylor.kind = TaylorError::Kind::Diff;
  taylor.taylor.diff = DiffError::unsupported_function("f");
  EXPECT_EQ(taylor.display(), "cannot differentiate unknown function 'f'");
  EXPECT_EQ(taylor.code(), "E-SERIES-001");
}

TEST(CalculusErrors, LimitWrapsKeepLimitCodes) {
  LimitError e;
  e.kind = LimitError::Kind::Series;
  EXPECT_EQ(e.display(),
            "series order must be >= 1 and reachable: the expansion is not available at the order requested");
  EXPECT_EQ(e.code(), "E-LIMIT-001");
  e.kind = LimitError::Kind::Diff;
  e.diff = DiffError::non_integer_exponent();
  EXPECT_EQ(e.display(), "cannot differentiate power with non-integer exponent");
  EXPECT_EQ(e.code(), "E-LIMIT-002");

  const LimitSignNote note{"k", "k - 1"};
  EXPECT_EQ(note.display(),
            "the sign of `k` is unknown, and the limit depends on it (the sign of `k - 1` decides it); assume `k > 0` "
            "or `k < 0`");
  EXPECT_EQ(note.code(), "E-LIMIT-006");
}

TEST(CalculusErrors, PuiseuxReasonsAndBudget) {
  PuiseuxError e;
  e.kind = PuiseuxError::Kind::NoExpansion;
  e.obstruction = Obstruction::RamificationTooLarge;
  EXPECT_EQ(e.display(),
            "no Puiseux expansion at this point: the ramification index exceeds the largest this engine can verify an "
            "expansion at");
  EXPECT_EQ(e.code(), "E-SERIES-005");
  e.kind = PuiseuxError::Kind::Unverified;
  e.verification = Verification::ResidualDecay;
  EXPECT_EQ(e.display(),
            "a Puiseux expansion was computed and withheld because it could not be verified: the truncation residual "
            "does not decay at the claimed rate");
  // The braces must come out unchanged, so a message is never treated as a format string.
  e.kind = PuiseuxError::Kind::Message;
  e.message = "x {}";
  EXPECT_EQ(e.display(), "x {}");
  EXPECT_EQ(e.code(), "E-SERIES-001");
  e.kind = PuiseuxError::Kind::Budget;
  e.budget = BudgetExceeded::steps(10, 11);
  EXPECT_EQ(e.code(), "E-BUDGET-002");
  EXPECT_EQ(e.display(), e.budget.display());
}

}  // namespace
}  // namespace veltrane
