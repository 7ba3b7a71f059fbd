// The code table of BudgetExceeded.
#include "base/error_table.hpp"
#include "budget/budget.hpp"

namespace veltrane {
namespace {

using BE = BudgetExceeded;

// The limit that elapsed, or the limit a step was refused ahead of: the
// time used so far and the prediction that made the step refuse are said
// apart.
std::string wall_clock_text(const BE& e) {
  // Tested first because unpolled_step also sets `predicted`: further down, its ceiling in
  // `limit_time` would be reported as a wall-clock limit that somebody had set.
  if (e.unbounded) {
    return fill_placeholders(
        "budget exceeded: no wall-clock limit is set, and the next step cannot be interrupted: it is predicted to "
        "take {}, longer than the {} such a step may run without one",
        {format_duration(e.predicted), format_duration(e.limit_time)});
  }
  // Zero stands for a limit that has already elapsed. predicted_wall_clock raises a step shorter
  // than 1ns to 1ns, so a refusal ahead of time does not end up in this branch.
  if (e.predicted == Duration{0}) {
    return fill_placeholders("budget exceeded: wall-clock limit {} elapsed ({} elapsed)",
                             {format_duration(e.limit_time), format_duration(e.elapsed)});
  }
  // With a limit of 2s, 1.5s used and a step of 1s, this says that the limit 2s would pass, with
  // 1.5s elapsed and the step predicted to take 1s.
  return fill_placeholders(
      "budget exceeded: wall-clock limit {} would pass before the next step ends ({} elapsed, the step predicted "
      "to take {})",
      {format_duration(e.limit_time), format_duration(e.elapsed), format_duration(e.predicted)});
}

// The room that was short: what the address-space limit leaves beyond what
// is mapped, or the memory the machine has free.
std::string address_space_text(const BE& e) {
  // machine_memory_short keeps the needed bytes in `reserve` and the free bytes in `limit`, and
  // leaves `taken` at 0, so the mapped-bytes wording below would not fit it.
  if (e.machine_memory) {
    return fill_placeholders(
        "budget exceeded: refusing an operation that needs {} bytes, more than the {} bytes of memory the machine "
        "has free \u2014 the allocation that would follow cannot fail safely, GMP and the C++ allocator both abort",
        {std::to_string(e.reserve), std::to_string(e.limit)});
  }
  // The arguments follow the sentence, not the order of the fields: address_space(1000, 900, 200)
  // reads as 900 of 1000 bytes mapped, reserve 200 bytes.
  return fill_placeholders(
      "budget exceeded: refusing before the process address-space limit ({} of {} bytes mapped, reserve {} bytes) "
      "\u2014 the allocation that would follow cannot fail safely, GMP and the C++ allocator both abort",
      {std::to_string(e.taken), std::to_string(e.limit), std::to_string(e.reserve)});
}

// The rows stand in the order of Kind, from WallClock = 0 with E-BUDGET-001 to AddressSpace = 4
// with E-BUDGET-005; a new kind needs its row at the matching place and a larger kKinds. Rows
// whose wording depends on the fields take their whole text from a function through a single
// placeholder.
constexpr ErrorTable<BE, BE::kKinds> kBudgetExceededTable{{
    error_row<BE, &wall_clock_text>(
        "{}", "E-BUDGET-001",
        "raise Budget(wall_ms=...), or accept a heuristic/numeric result for this candidate instead of an exact one"),
    error_row<BE, &BE::limit, &BE::taken>("budget exceeded: step limit {} reached ({} steps taken)", "E-BUDGET-002",
                                          "raise Budget(max_steps=...), or accept a partial/heuristic result for "
                                          "this candidate instead of an exact one"),
    error_row<BE>("budget: operation was cancelled", "E-BUDGET-003",
                  "call veltrane.clear_cancel() (Python) or budget::clear_cancel() (C++) before starting the next "
                  "candidate"),
    error_row<BE, &BE::limit, &BE::taken>(
        "budget exceeded: exact-arithmetic memory limit {} bytes reached ({} bytes held live)", "E-BUDGET-004",
        "raise Budget(max_bytes=...), or ask for a smaller problem (fewer unknowns, a lower order/degree) \u2014 the "
        "exact coefficients, not the shape of the system, are what grew"),
    error_row<BE, &address_space_text>(
        "{}", "E-BUDGET-005",
        "raise the process address-space limit (ulimit -v, or the container/cgroup memory limit) or free memory, "
        "or ask for a smaller problem \u2014 this refusal replaces the uncatchable abort that would otherwise follow"),
}};

}  // namespace

// Placed after the unnamed namespace closes, since BudgetExceeded belongs to veltrane, yet in this
// source file, the only one that can name the table.
VELTRANE_ERROR_FROM_TABLE(BudgetExceeded, kBudgetExceededTable)

}  // namespace veltrane
