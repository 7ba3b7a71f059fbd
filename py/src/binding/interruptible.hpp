#pragma once
// Interruptible engine calls.
//
// A long engine call (simplification, differentiation, substitution,
// evaluation, and the later analysis entries) must not hold the interpreter
// lock for its whole run, or Ctrl-C waits until it ends. run_with_signal_polling
// runs the call on a worker thread and keeps the calling thread polling:
//   1. the calling thread (holding the lock on entry) notes whether the
//      process-wide cancellation flag is already set, releases the lock and
//      hands the call to its worker thread (one per calling thread, made on
//      the first call and kept until the calling thread ends), which adopts
//      the caller's budget frames and assumption scopes for the call (so they
//      hold for the work) and runs it;
//   2. every 25 ms until the worker has finished, the calling thread takes
//      the lock, runs Python's pending-signal check and gives the lock back;
//      the first exception a signal handler raised (normally
//      KeyboardInterrupt) is kept, and the cancellation flag is set so the
//      engine stops at its next check; later signals are not checked;
//   3. the calling thread always waits for the worker to finish the call,
//      and takes the lock back;
//   4. after an interrupt the flag is cleared again unless it was set before
//      the call, the engine's answer is dropped and the kept exception is
//      raised; otherwise the call's answer is returned, or the exception it
//      threw is thrown again on the calling thread, exactly as if the call
//      had run there.
// The work must not touch any Python object: it runs without the lock. The
// caller keeps every Python object the work reads from (the pool object and
// its borrow) alive and borrowed until the call returns. When the operating
// system refuses the worker thread, the call runs on the calling thread
// (still without the lock), only without the polling. A call made while the
// thread's worker is busy with an outer call of the same thread (from a
// signal handler run by the polling) gets a worker of its own; a call made on
// a worker thread itself runs there in place.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltrane::py {

namespace interruptible_detail {
void run_with_signal_polling(void (*entry)(void*), void* context);
void run_on_awake_worker(void (*entry)(void*), void* context);
}  // namespace interruptible_detail

// Runs work() on the calling thread's worker when that worker is idle and
// awake (still spinning after a call), otherwise here, and returns what it
// returns or throws what it throws. The interpreter lock stays held and
// nothing is polled, so the work must be short and touch no Python object.
// For engine objects the worker's calls go on to fill (a new pool): their
// memory is then made, filled and (release_on_worker) given back by one
// thread, instead of each block and cache line moving between two.
template <class Work>
std::invoke_result_t<Work&> run_on_awake_worker(Work&& work);

// Hands release(context) to the calling thread's worker and returns at
// once when that worker is idle and awake (it then runs it within
// moments), or runs it here (no worker made yet, busy with an outer call,
// asleep, or ending; or a few releases not yet run). For the teardown of
// engine objects that the worker filled (a pool and its nodes): there they
// are still in the worker's caches, their blocks go back to the allocator
// of the thread that made them, and the caller does not wait. release must
// not touch any Python object nor throw.
void release_on_worker(void (*release)(void*), void* context) noexcept;

// Makes the interpreter's finalisation end by cancelling the engine calls
// still running on workers (a daemon thread's) and waiting for them, before
// the process runs the engine's static destructors. Called once, with the
// interpreter lock held, when the module is made.
void settle_work_at_exit_of_interpreter();

// A loop that builds a long result under the interpreter lock (one Python
// object per element) stays interruptible: every 4096 items it runs Python's
// pending signal handlers, and an exception one of them raises ends the
// loop (PythonError).
void check_signals_at(std::size_t item);

namespace interruptible_detail {

// Runs work() through run(entry, context) and returns what it returns.
template <class Work>
std::invoke_result_t<Work&> run_through(void (*run)(void (*)(void*), void*), Work& work) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    run([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  } else {
    struct Call {
      Work* work;
      std::optional<Result> result;
    } call{&work, std::nullopt};
    run(
        [](void* c) {
          auto* self = static_cast<Call*>(c);
          self->result.emplace((*self->work)());
        },
        &call);
    return std::move(*call.result);
  }
}

}  // namespace interruptible_detail

// Runs work() as described above and returns what it returns.
template <class Work>
std::invoke_result_t<Work&> run_with_signal_polling(Work&& work) {
  return interruptible_detail::run_through(&interruptible_detail::run_with_signal_polling, work);
}

template <class Work>
std::invoke_result_t<Work&> run_on_awake_worker(Work&& work) {
  return interruptible_detail::run_through(&interruptible_detail::run_on_awake_worker, work);
}

}  // namespace veltrane::py
