#pragma once

#include "budget/budget.hpp"

namespace veltrane {

// A budget frame for the length of a test block: every test leaves the
// thread's budget stack as it found it.
struct BudgetScope {
  explicit BudgetScope(const BudgetLimits& l) { push_budget(l); }
  ~BudgetScope() { pop_budget(); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

}  // namespace veltrane
