#pragma once
// The budget stop of the positivity searches.
//
// The searches (the exact simplex, the numeric SDP continuation, the
// expansion of a target's powers) do not fail on a budget stop: they record
// the stop here and end with "no certificate" (an IterationLimit outcome, the
// vector reached so far, a conversion message). The entry that ran them
// empties the slot when it starts, and the binding takes the slot after the
// call to raise the budget error in place of "no certificate".
//
// The slot is per thread: it belongs to the thread that ran the search. A
// caller that runs the search on another thread (the signal-polling worker of
// the bindings) takes the slot on that thread, inside the work it hands over.

#include <optional>

#include "budget/budget.hpp"

namespace veltrane {

// Stores the stop, replacing any earlier one.
void record_budget_stop(const BudgetExceeded& stop);
// The stored stop, leaving the slot empty.
std::optional<BudgetExceeded> take_budget_exceeded();
// The stored stop, leaving it in place.
std::optional<BudgetExceeded> last_budget_exceeded();
void clear_budget_exceeded();
// check_budget; on a stop records it and returns false.
bool sos_budget_ok();

}  // namespace veltrane
