/*
 * Checks how integration and residue errors turn into display text, a code and advice. A budget
 * stop travels inside a not-implemented error, as text that starts with a marker and a bracketed
 * code; budget_error_text writes that form, and is_budget_text, the display and the code lookup
 * take it apart. Handmade texts test the readers first, then real budget failures go through the
 * writer and back, and the remaining error kinds come last.
 */
#include "integrate/integrate_errors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

// Expected advice for the texts in the table below that resolve to the general code E-INT-001.
constexpr std::string_view kGeneralRemediation =
    "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a numeric integrator "
    "for arbitrary functions";

TEST(IntegrateErrors, BudgetTaggedTexts) {
  struct Case {
    std::string text;
    bool tagged;
    std::string display;
    std::string_view code;
  };
  // Being tagged and having a budget code are separate questions. A text that starts with the
  // marker is tagged and loses the marker in its display, but codes 001 to 003 are taken only in
  // brackets right after it. Thus 004, a code cut short and one in round brackets stay tagged and
  // still report E-INT-001.
  const Case cases[] = {
      {"[[budget]][E-BUDGET-002] rule search stopped", true, "integrate: [E-BUDGET-002] rule search stopped",
       "E-BUDGET-002"},
      {"[[budget]][E-BUDGET-001] x", true, "integrate: [E-BUDGET-001] x", "E-BUDGET-001"},
      {"[[budget]][E-BUDGET-003]", true, "integrate: [E-BUDGET-003]", "E-BUDGET-003"},
      // The marker alone: tagged, but no budget code to take.
      {"[[budget]]", true, "integrate: ", "E-INT-001"},
      {"[[budget]][E-BUDGET-004] memory", true, "integrate: [E-BUDGET-004] memory", "E-INT-001"},
      {"[[budget]][E-BUDGET-005] mapped", true, "integrate: [E-BUDGET-005] mapped", "E-INT-001"},
      {"[[budget]][E-BUDGET-00", true, "integrate: [E-BUDGET-00", "E-INT-001"},
      {"[[budget]](E-BUDGET-002) x", true, "integrate: (E-BUDGET-002) x", "E-INT-001"},
      // Nine bytes of the marker are not the marker.
      {"[[budget]", false, "integrate: not implemented: [[budget]", "E-INT-001"},
      {"x [[budget]]", false, "integrate: not implemented: x [[budget]]", "E-INT-001"},
      {"sec(x)", false, "integrate: not implemented: sec(x)", "E-INT-001"},
  };
  for (const Case& c : cases) {
    const IntegrateError e = IntegrateError::not_implemented(c.text);
    EXPECT_EQ(is_budget_text(e), c.tagged) << c.text;
    EXPECT_EQ(e.display(), c.display) << c.text;
    EXPECT_EQ(integrate_error_code(e), c.code) << c.text;
    if (c.code == "E-INT-001") {
      EXPECT_EQ(integrate_error_remediation(e), kGeneralRemediation) << c.text;
    }
  }
  // The text holds the code but no limits, so the advice cannot depend on them and the numbers 1
  // and 2 are arbitrary.
  EXPECT_EQ(integrate_error_remediation(IntegrateError::not_implemented("[[budget]][E-BUDGET-002] x")),
            BudgetExceeded::steps(1, 2).remediation());
  // Only a not-implemented text carries the marker.
  EXPECT_FALSE(is_budget_text(IntegrateError::non_elementary("[[budget]][E-BUDGET-002] x")));
}

// budget_error_text writes what the readers above take apart: the code lands
// in bytes 10-23, and the display is the budget's own text after it.
TEST(IntegrateErrors, BudgetErrorTextRoundTrips) {
  const BudgetExceeded failures[] = {
      BudgetExceeded::wall_clock(std::chrono::milliseconds(5), std::chrono::milliseconds(7)),
      BudgetExceeded::steps(10, 11),
      BudgetExceeded::cancelled(),
  };
  for (const BudgetExceeded& b : failures) {
    const IntegrateError e = budget_error_text(b);
    // This must stop the test on failure, because substr below throws if the text is shorter than
    // ten bytes.
    ASSERT_TRUE(is_budget_text(e));
    // The marker takes ten bytes, and twelve for the code plus two brackets make fourteen.
    EXPECT_EQ(e.text.substr(10, 14), "[" + std::string(b.code()) + "]");
    EXPECT_EQ(e.display(), "integrate: [" + std::string(b.code()) + "] " + b.display());
    EXPECT_EQ(e.code(), b.code());
    EXPECT_EQ(e.remediation(), b.remediation());
  }
  // The full text is spelled out because a round trip would still pass if writer and readers
  // changed together.
  EXPECT_EQ(budget_error_text(BudgetExceeded::steps(10, 11)).text,
            "[[budget]][E-BUDGET-002] budget exceeded: step limit 10 reached (11 steps taken)");
}

TEST(IntegrateErrors, OtherVariants) {
  const IntegrateError zero = IntegrateError::division_by_zero();
  EXPECT_EQ(zero.display(), "integrate: division by zero");
  EXPECT_EQ(zero.code(), "E-INT-002");
  // Division by zero has no advice to offer, so the optional is empty rather than an empty string.
  EXPECT_FALSE(zero.remediation().has_value());

  // The degree passed in has to appear in the display, while the advice is fixed text.
  const IntegrateError degree = IntegrateError::unsupported_extension_degree(3);
  EXPECT_EQ(degree.display(),
            "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / sqrt "
            "extensions)");
  EXPECT_EQ(degree.code(), "E-INT-003");
  EXPECT_EQ(degree.remediation(),
            "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0");

  // The caller's reason is appended unchanged after a fixed prefix.
  const IntegrateError ne = IntegrateError::non_elementary("exp(x^2) is not integrable in elementary terms");
  EXPECT_EQ(ne.display(),
            "integrate: no elementary antiderivative exists: exp(x^2) is not integrable in elementary terms");
  EXPECT_EQ(ne.code(), "E-INT-004");
  EXPECT_TRUE(ne.remediation().has_value());

  ResidueError r;
  r.kind = ResidueError::Kind::PoleOrderTooHigh;
  r.order = 7;
  EXPECT_EQ(r.display(), "residue: pole order 7 too high");
  EXPECT_EQ(r.code(), "E-RESIDUE-003");
  // The same object is reused with its order still 7; the new kind's display must leave that
  // number out.
  r.kind = ResidueError::Kind::ExtractionDivisionByZero;
  EXPECT_EQ(r.display(), "residue: division by zero during extraction");
  EXPECT_EQ(r.code(), "E-RESIDUE-004");
}

}  // namespace
}  // namespace veltrane
