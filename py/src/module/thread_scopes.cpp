#include "module/thread_scopes.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "assume/assume.hpp"
#include "base/panic.hpp"
#include "budget/budget.hpp"

namespace veltrane::py {

namespace {

// --- the pending list -------------------------------------------------------------
//
// Pool references handed over by exiting threads. Allocated once and never
// destroyed: a thread may exit while the process is already running its
// static destructors.
struct PendingPools {
  std::mutex mutex;
  std::vector<PyObject*> refs;
  std::atomic<bool> non_empty{false};
};

PendingPools& pending_pools() {
  static auto* pending = new PendingPools;
  return *pending;
}

void hand_over(std::vector<PyObject*>&& refs) {
  if (refs.empty()) return;
  PendingPools& p = pending_pools();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.refs.insert(p.refs.end(), refs.begin(), refs.end());
  p.non_empty.store(true, std::memory_order_release);
}

// --- the records ------------------------------------------------------------------
//
// Each record is a function-local thread_local made on first use; the flags
// beside it are trivially destructible, so they can still be read while the
// thread is being torn down and tell whether the record exists (a pop on a
// thread that never pushed does not make one) and whether it is gone.

thread_local bool t_budgets_live = false;
thread_local bool t_budgets_destroyed = false;

struct BudgetRecord {
  std::uint64_t pushed = 0;
  bool borrowed = false;

  BudgetRecord() { t_budgets_live = true; }
  ~BudgetRecord() {
    for (; pushed > 0; --pushed) veltrane::pop_budget();
    t_budgets_live = false;
    t_budgets_destroyed = true;
  }
  BudgetRecord(const BudgetRecord&) = delete;
  BudgetRecord& operator=(const BudgetRecord&) = delete;
};

BudgetRecord& budget_record() {
  thread_local BudgetRecord record;
  return record;
}

thread_local bool t_pools_live = false;
thread_local bool t_pools_destroyed = false;

struct AssumptionPoolRecord {
  std::vector<PyObject*> pools;  // strong references, newest last
  bool borrowed = false;

  AssumptionPoolRecord() { t_pools_live = true; }
  ~AssumptionPoolRecord() {
    // The interpreter lock is not held here: pop the engine frames now and
    // leave the references to the next holder of the lock.
    for (std::size_t i = 0; i < pools.size(); ++i) veltrane::pop_assumptions();
    hand_over(std::move(pools));
    t_pools_live = false;
    t_pools_destroyed = true;
  }
  AssumptionPoolRecord(const AssumptionPoolRecord&) = delete;
  AssumptionPoolRecord& operator=(const AssumptionPoolRecord&) = delete;
};

AssumptionPoolRecord& pool_record() {
  thread_local AssumptionPoolRecord record;
  return record;
}

// Single-owner access to a record: a second access while one is active can
// only be re-entrancy, an invariant violation.
class RecordBorrow {
 public:
  explicit RecordBorrow(bool& flag) : flag_(flag) {
    if (flag_) panic("per-thread scope record already borrowed");
    flag_ = true;
  }
  ~RecordBorrow() { flag_ = false; }
  RecordBorrow(const RecordBorrow&) = delete;
  RecordBorrow& operator=(const RecordBorrow&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void note_budget_pushed() {
  if (t_budgets_destroyed) {
    veltrane::pop_budget();
    panic("push_budget called while its thread is exiting");
  }
  BudgetRecord& r = budget_record();
  RecordBorrow borrow(r.borrowed);
  ++r.pushed;
}

bool pop_counted_budget() {
  if (!t_budgets_live) return false;
  BudgetRecord& r = budget_record();
  RecordBorrow borrow(r.borrowed);
  if (r.pushed == 0) return false;
  --r.pushed;
  veltrane::pop_budget();
  return true;
}

void note_assumptions_pushed(Ref pool_object) {
  if (t_pools_destroyed) {
    veltrane::pop_assumptions();
    panic("push_assumptions called while its thread is exiting");
  }
  AssumptionPoolRecord& r = pool_record();
  RecordBorrow borrow(r.borrowed);
  r.pools.push_back(pool_object.release());
}

bool pop_counted_assumptions() {
  if (!t_pools_live) return false;
  AssumptionPoolRecord& r = pool_record();
  Ref newest;
  {
    RecordBorrow borrow(r.borrowed);
    if (r.pools.empty()) return false;
    newest = Ref::steal(r.pools.back());
    r.pools.pop_back();
    veltrane::pop_assumptions();
  }
  // Pop first, release second: the frame must not outlive its pool.
  return true;
}

void drain_released_pools() {
  PendingPools& p = pending_pools();
  if (!p.non_empty.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> refs;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    refs.swap(p.refs);
    p.non_empty.store(false, std::memory_order_release);
  }
  for (PyObject* o : refs) Py_DECREF(o);
}

}  // namespace veltrane::py
