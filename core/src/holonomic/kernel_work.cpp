// The per-thread work counter of the integer kernels and its abort slot.
//
// A tick, while the counter is armed: a filled slot aborts at once without
// counting; otherwise the count goes up by one (saturating), and the tick
// aborts when the count passes the work limit, when the budget check fails
// or (except on a gcd's entry) when the operand is larger than the size
// guard. The reason is recorded in the slot, which stays filled, so every
// later tick aborts too, until the caller that armed the counter takes it.
// While it is not armed, a PolledKernelWork scope makes every tick poll the
// budget alone (no count, no size guard): a stop found there is kept in the
// scope's slot and aborts every later tick of the scope.
#include <limits>

#include "holonomic/int_poly_kernels.hpp"

namespace veltrane {
namespace {

thread_local KernelWorkCounter t_kernel_counter;
thread_local std::optional<KernelAbort> t_kernel_abort;
thread_local bool t_kernel_polled = false;
thread_local std::optional<BudgetExceeded> t_polled_stop;

// The tick of an unarmed counter: the budget's poll inside a
// PolledKernelWork scope, nothing outside one.
bool polled_tick() {
  if (!t_kernel_polled) return false;
  if (t_polled_stop) return true;
  t_polled_stop = poll_budget();
  return t_polled_stop.has_value();
}

}  // namespace

KernelWorkCounter& work_counter_slot() { return t_kernel_counter; }

std::optional<KernelAbort>& kernel_abort_slot() { return t_kernel_abort; }

void set_work_counter(KernelWorkCounter state) {
  t_kernel_counter = state;
  t_kernel_abort.reset();
}

std::optional<KernelAbort> take_kernel_abort() {
  std::optional<KernelAbort> out = std::move(t_kernel_abort);
  t_kernel_abort.reset();
  return out;
}

PolledKernelWork::PolledKernelWork() : saved_polled_(t_kernel_polled), saved_stop_(std::move(t_polled_stop)) {
  t_kernel_polled = true;
  t_polled_stop.reset();
}

PolledKernelWork::~PolledKernelWork() {
  t_kernel_polled = saved_polled_;
  t_polled_stop = std::move(saved_stop_);
}

std::optional<BudgetExceeded> PolledKernelWork::stop() const { return t_polled_stop; }

bool kernel_work_entry_tick() {
  if (!t_kernel_counter.armed) return polled_tick();
  if (t_kernel_abort) return true;
  std::uint64_t& count = t_kernel_counter.count;
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
  if (count > kKernelWorkLimit) {
    t_kernel_abort = KernelAbort::work_limit(count);
    return true;
  }
  if (std::optional<BudgetExceeded> e = check_budget()) {
    t_kernel_abort = KernelAbort::budget_failed(*e);
    return true;
  }
  return false;
}

std::optional<BudgetExceeded> kernel_budget_stop() {
  if (!t_kernel_counter.armed) return polled_tick() ? t_polled_stop : std::nullopt;
  if (t_kernel_abort && t_kernel_abort->kind == KernelAbort::Kind::BudgetFailed) return t_kernel_abort->budget;
  std::optional<BudgetExceeded> e = poll_budget();
  if (e && !t_kernel_abort) t_kernel_abort = KernelAbort::budget_failed(*e);
  return e;
}

bool kernel_work_tick(std::uint64_t size) {
  if (!t_kernel_counter.armed) return polled_tick();
  if (kernel_work_entry_tick()) return true;
  if (size > kKernelSizeLimit) {
    t_kernel_abort = KernelAbort::size_limit(size);
    return true;
  }
  return false;
}

}  // namespace veltrane
