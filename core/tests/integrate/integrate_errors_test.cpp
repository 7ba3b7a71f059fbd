#include "integrate/integrate_errors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

IntegrateError not_implemented(std::string text) {
  IntegrateError e;
  e.kind = IntegrateError::Kind::NotImplemented;
  e.text = std::move(text);
  return e;
}

TEST(IntegrateErrors, BudgetMarkerTakesTheBudgetCode) {
  const IntegrateError steps = not_implemented("[[budget]][E-BUDGET-002] rule search stopped");
  EXPECT_TRUE(steps.is_budget_failure());
  EXPECT_EQ(steps.display(), "integrate: [E-BUDGET-002] rule search stopped");
  EXPECT_EQ(steps.code(), "E-BUDGET-002");
  EXPECT_EQ(steps.remediation(), BudgetExceeded::steps(1, 2).remediation());

  // A marker without one of the three budget codes keeps E-INT-001's.
  for (const char* text : {"[[budget]]no code", "[[budget]][E-BUDGET-004] memory", "[[budget]][E-BUDGET-00"}) {
    const IntegrateError e = not_implemented(text);
    EXPECT_TRUE(e.is_budget_failure()) << text;
    EXPECT_EQ(e.code(), "E-INT-001") << text;
  }

  const IntegrateError plain = not_implemented("sec(x)");
  EXPECT_FALSE(plain.is_budget_failure());
  EXPECT_EQ(plain.display(), "integrate: not implemented: sec(x)");
  // The marker only counts at the start.
  EXPECT_FALSE(not_implemented("x [[budget]]").is_budget_failure());
}

TEST(IntegrateErrors, OtherVariants) {
  IntegrateError e;
  e.kind = IntegrateError::Kind::DivisionByZero;
  EXPECT_EQ(e.display(), "integrate: division by zero");
  EXPECT_EQ(e.code(), "E-INT-002");
  EXPECT_FALSE(e.remediation().has_value());
  e.kind = IntegrateError::Kind::AlgebraicDegree;
  e.degree = 3;
  EXPECT_EQ(e.display(),
            "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / sqrt "
            "extensions)");

  ResidueError r;
  r.kind = ResidueError::Kind::PoleOrderTooHigh;
  r.order = 40;
  EXPECT_EQ(r.display(), "residue: pole order 40 too high");
  EXPECT_EQ(r.code(), "E-RESIDUE-003");
}

}  // namespace
}  // namespace veltrane
