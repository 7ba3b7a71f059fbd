// The per-thread budget-stop slot of the positivity searches.
#include "real/sos_budget.hpp"

#include <utility>

namespace veltrane {
namespace {

thread_local std::optional<BudgetExceeded> t_sos_budget_stop;

}  // namespace

void record_budget_stop(const BudgetExceeded& stop) { t_sos_budget_stop = stop; }

std::optional<BudgetExceeded> take_budget_exceeded() { return std::exchange(t_sos_budget_stop, std::nullopt); }

std::optional<BudgetExceeded> last_budget_exceeded() { return t_sos_budget_stop; }

void clear_budget_exceeded() { t_sos_budget_stop.reset(); }

// A passing check leaves the slot as it was, so true does not mean that no earlier stop is stored.
// On false the bool drops the stop's details, and the slot keeps them for the entry.
bool sos_budget_ok() {
  std::optional<BudgetExceeded> stop = check_budget();
  if (!stop) return true;
  record_budget_stop(*stop);
  return false;
}

}  // namespace veltrane
