// The signal-polling worker: one POSIX thread per call, joined before the
// call returns.
//
// The worker is a POSIX thread so that it can have the stack size of the
// engine's stack segments (std::thread cannot choose one). Completion is
// signalled through a condition variable, so a call that ends at once does
// not wait for a polling period.

#include "binding/interruptible.hpp"

#include <Python.h>
#include <cxxabi.h>
#include <mpfr.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "assume/assume.hpp"
#include "binding/guard.hpp"
#include "budget/budget.hpp"
#include "simplify/stack.hpp"

namespace veltrane::py::interruptible_detail {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{25};

struct WorkerRun {
  void (*entry)(void*);
  void* context;
  BudgetCellsHandle budget;
  AssumptionStackHandle assumptions;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

void run_work(WorkerRun& run) {
  try {
    AdoptedBudgetCells budget(run.budget);
    AdoptedAssumptionStack assumptions(run.assumptions);
    run.entry(run.context);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind the thread
  } catch (...) {
    run.failure = std::current_exception();
  }
}

void* worker_main(void* raw) {
  auto* run = static_cast<WorkerRun*>(raw);
  run_work(*run);
  // MPFR keeps per-thread caches; a worker that ends without releasing them
  // would leak them.
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->done = true;
  }
  run->finished.notify_one();
  return nullptr;
}

// Starts the worker; false when the operating system refuses the thread.
bool start_worker(pthread_t& thread, WorkerRun& run) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setstacksize(&attr, STACK_SEGMENT_BYTES) == 0 &&
                 pthread_create(&thread, &attr, worker_main, &run) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

// The exception a signal handler raised, kept while the worker finishes.
struct Interrupt {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  bool set = false;
};

}  // namespace

void run_with_signal_polling(void (*entry)(void*), void* context) {
  const bool was_cancelled = is_cancelled();
  WorkerRun run{entry, context, current_budget_cells(), current_assumption_stack(), nullptr, {}, {}, false};
  Interrupt interrupt;
  PyThreadState* released = PyEval_SaveThread();
  pthread_t thread{};
  if (!start_worker(thread, run)) {
    run_work(run);
  } else {
    std::unique_lock<std::mutex> lock(run.mutex);
    while (!run.done) {
      if (run.finished.wait_for(lock, kPollPeriod, [&] { return run.done; })) break;
      if (interrupt.set) continue;
      lock.unlock();
      PyEval_RestoreThread(released);
      if (PyErr_CheckSignals() < 0) {
        PyErr_Fetch(&interrupt.type, &interrupt.value, &interrupt.traceback);
        interrupt.set = true;
        request_cancel();
      }
      released = PyEval_SaveThread();
      lock.lock();
    }
    lock.unlock();
    pthread_join(thread, nullptr);
  }
  PyEval_RestoreThread(released);
  if (interrupt.set) {
    if (!was_cancelled) clear_cancel();
    PyErr_Restore(interrupt.type, interrupt.value, interrupt.traceback);
    throw PythonError{};
  }
  if (run.failure) std::rethrow_exception(run.failure);
}

}  // namespace veltrane::py::interruptible_detail
