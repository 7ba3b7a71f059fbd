// The signal-polling worker: one POSIX thread per calling thread, made on the
// first call and kept until the calling thread ends.
//
// The worker is a POSIX thread so that it can have the stack size of the
// engine's stack segments (std::thread cannot choose one). It sleeps on a
// condition variable until the calling thread hands it a call, runs it and
// signals completion through a second condition variable, so a call that
// ends at once does not wait for a polling period and the worker's
// per-thread caches stay warm from one call to the next.
//
// Ownership: the calling thread keeps its worker in thread-local storage; the
// storage's destructor (run when the calling thread ends, or at process exit
// for the main thread) asks the idle worker to stop and joins it. After
// fork() the child has no worker thread, only the inherited handle: a fork
// handler drops it there without touching it (its mutex may have been held
// by the vanished thread), and the next call makes a new worker.
//
// At interpreter exit a daemon thread's call may still be running on its
// worker, which outlives the calling thread (the interpreter stops that
// thread for good when it asks for the lock back). The process would then
// run the static destructors of the engine (its rule tables, registries and
// caches) while the call still reads them. Every call and every queued
// release is counted while it runs outside the interpreter lock, and the
// last step of the interpreter's finalisation cancels what is still
// running and waits (a bounded time) until the count is zero.

#include "binding/interruptible.hpp"

#include <Python.h>
#include <cxxabi.h>
#include <flint/flint.h>
#include <mpfr.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "assume/assume.hpp"
#include "binding/guard.hpp"
#include "budget/budget.hpp"
#include "simplify/stack.hpp"

namespace veltrane::py::interruptible_detail {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{25};

// MPFR keeps per-thread caches (constants at the highest precision asked
// for, scratch integers). A call that ran this long may have grown them
// large, and recomputing them afterwards costs little beside it, so they are
// released after such a call; short calls keep them warm. Their size stays
// bounded by what one call needed.
constexpr std::chrono::milliseconds kReleaseCachesAfter{2};

// How long each side spins before it sleeps: the calling thread for the
// answer of a call just handed over, the worker for the next call after
// answering one. Waking a sleeping thread costs several microseconds on each
// side (on a virtual machine a hundred or more), more than a short engine
// call itself; a spin of this length also covers the Python code a caller
// runs between two calls in a loop, and a call that ends within it.
constexpr std::chrono::microseconds kSpinFor{300};

// The spin of either side, none when the process may run on one processor
// only: there the spinning side holds the processor the other side needs to
// answer it, and each call would last as long as the spinner's turn.
std::chrono::microseconds spin_period() {
  static const std::chrono::microseconds period = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1) {
      return std::chrono::microseconds{0};
    }
    return kSpinFor;
  }();
  return period;
}
// A spinning side gives the processor up this often, so that when the other
// side waits for the same processor it gets it at once.
constexpr std::chrono::microseconds kYieldEvery{10};

// The processor's hint that this is a spin loop.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How many pauses a spin makes between two readings of the clock. ready()
// is asked after each: a pause takes from a few cycles to about 140 (on
// server cores since Skylake), so asking only after a run of them would
// leave the other side's answer unseen for microseconds.
constexpr int kPausesPerClockReading = 8;

// Spins until ready() or until the clock reaches `end`; ready()'s last
// answer.
template <class Ready>
bool spin_until(Ready ready, std::chrono::steady_clock::time_point end) {
  const auto start = std::chrono::steady_clock::now();
  auto next_yield = start + kYieldEvery;
  for (;;) {
    for (int i = 0; i < kPausesPerClockReading; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return ready();
    if (now >= next_yield) {
      sched_yield();
      next_yield = now + kYieldEvery;
    }
  }
}

// The mutex, taken after a few tries without blocking. Each side holds it
// for a few stores only, and the other side, spinning, sees the first of
// them at once and asks for the lock while it is still held: a blocking
// lock would then send both threads through the kernel (to sleep on it and
// to wake the sleeper), which costs more than the call being handed over.
std::unique_lock<std::mutex> lock_soon(std::mutex& m) {
  std::unique_lock<std::mutex> lock(m, std::try_to_lock);
  for (int i = 0; i < 64 && !lock.owns_lock(); ++i) {
    cpu_relax();
    lock.try_lock();
  }
  if (!lock.owns_lock()) lock.lock();
  return lock;
}

// The calls and releases running or about to run outside the interpreter
// lock, on any thread.
std::atomic<std::size_t> g_work_in_flight{0};

void work_ended() { g_work_in_flight.fetch_sub(1, std::memory_order_release); }

// How long the exiting process waits for the calls it has cancelled: the
// engine hears a cancellation within a fraction of a second.
constexpr std::chrono::seconds kExitWait{5};

// The last step of the interpreter's finalisation (no Python object may be
// touched any more): cancels the calls still running and waits until
// every counted call and release has ended.
void settle_work_at_exit() {
  if (g_work_in_flight.load(std::memory_order_acquire) == 0) return;
  request_cancel();
  const auto end = std::chrono::steady_clock::now() + kExitWait;
  while (g_work_in_flight.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// One engine call, as handed to the worker.
struct Job {
  void (*entry)(void*);
  void* context;
  BudgetCellsHandle budget;
  AssumptionStackHandle assumptions;
  std::exception_ptr failure;
  // A short job handed over without polling (run_on_awake_worker): the
  // worker's spin after it ends no later than after the call before it, so
  // such jobs alone, with no engine call between them, do not keep the
  // worker awake.
  bool quiet = false;
  // The job is counted in g_work_in_flight until run_job has run it.
  bool counted = false;
};

// True on a worker thread: a call made there runs in place.
thread_local bool t_on_worker = false;

void run_job(Job& job) {
  try {
    AdoptedBudgetCells budget(job.budget);
    AdoptedAssumptionStack assumptions(job.assumptions);
    job.entry(job.context);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind the thread
  } catch (...) {
    job.failure = std::current_exception();
  }
  if (job.counted) work_ended();
}

class PollingWorker {
 public:
  // A running worker, or null when the operating system refuses the thread.
  static std::unique_ptr<PollingWorker> start() {
    std::unique_ptr<PollingWorker> w(new PollingWorker);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return nullptr;
    const bool started = pthread_attr_setstacksize(&attr, STACK_SEGMENT_BYTES) == 0 &&
                         pthread_create(&w->thread_, &attr, &PollingWorker::thread_main, w.get()) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return nullptr;
    return w;
  }

  // Only an idle worker is destroyed: the calling thread waits for every
  // call it handed over before it can end.
  ~PollingWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    pthread_join(thread_, nullptr);
  }
  PollingWorker(const PollingWorker&) = delete;
  PollingWorker& operator=(const PollingWorker&) = delete;

  // Hands the job over; returns at once.
  void hand(Job& job) {
    {
      const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
      job_ = &job;
      done_ = false;
    }
    wake_.notify_one();
  }

  // True while the worker spins for its next call (it answered an engine
  // call within the spin period, or has just started); false while it sleeps.
  bool awake() const { return awake_.load(std::memory_order_relaxed); }

  // Waits a moment for the job handed over; true when it has ended.
  bool wait_briefly() {
    return spin_until([&] { return done_.load(std::memory_order_acquire); },
                      std::chrono::steady_clock::now() + spin_period());
  }

  // Waits up to `period` for the job handed over; true when it has ended.
  bool wait_for(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, period, [&] { return done_.load(); });
  }

  // Waits for the job handed over to end. A job seen ended (done_ is set
  // after its last write) needs no lock: taking it just then would often
  // find the worker still holding it and put both threads through the
  // kernel.
  void wait() {
    if (done_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_.load(); });
  }

  // False once the thread has left its loop (it was cancelled): such a worker
  // takes no more calls.
  bool usable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !gone_;
  }

  // Queues a release for the worker's next turn; false when it cannot take
  // one (it has left its loop, or holds kMaxReleases already). A spinning
  // worker sees it at once; one that has just fallen asleep is not woken
  // for it, and runs it before its next call or when it stops.
  bool hand_release(void (*release)(void*), void* context) {
    const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
    if (gone_ || release_count_ == kMaxReleases) return false;
    g_work_in_flight.fetch_add(1, std::memory_order_relaxed);
    releases_[release_count_++] = Release{release, context};
    releases_due_.store(true, std::memory_order_release);
    return true;
  }

  // Set while the calling thread has a job on this worker; read and written
  // by the calling thread only.
  bool busy = false;

 private:
  PollingWorker() = default;

  static void* thread_main(void* raw) {
    static_cast<PollingWorker*>(raw)->serve();
    return nullptr;
  }

  // Marks the job done (and the worker gone when the thread is being
  // cancelled), so the calling thread never waits for a job that cannot end.
  struct Finish {
    PollingWorker& w;
    bool leaving = true;
    ~Finish() {
      {
        const std::unique_lock<std::mutex> lock = lock_soon(w.mutex_);
        w.job_ = nullptr;
        w.done_ = true;
        if (leaving) w.gone_ = true;
      }
      w.finished_.notify_one();
    }
  };

  struct Release {
    void (*release)(void*);
    void* context;
  };
  static constexpr std::size_t kMaxReleases = 8;

  void serve() {
    t_on_worker = true;
    auto spin_end = std::chrono::steady_clock::now() + spin_period();
    for (;;) {
      Job* job = nullptr;
      Release releases[kMaxReleases];
      std::size_t release_count = 0;
      {
        const bool ready = spin_until(
            [&] {
              return job_.load(std::memory_order_acquire) != nullptr || stop_.load() ||
                     releases_due_.load(std::memory_order_acquire);
            },
            spin_end);
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        if (!ready) {
          awake_.store(false, std::memory_order_relaxed);
          wake_.wait(lock, [&] { return job_.load() != nullptr || stop_.load() || releases_due_.load(); });
          awake_.store(true, std::memory_order_relaxed);
        }
        // Releases go first: they are short, and none is left behind when a
        // job's thread is cancelled.
        release_count = release_count_;
        std::copy(releases_, releases_ + release_count_, releases);
        release_count_ = 0;
        releases_due_.store(false, std::memory_order_relaxed);
        job = release_count == 0 ? job_.load() : nullptr;
        if (job == nullptr && release_count == 0) break;
      }
      if (job == nullptr) {
        for (std::size_t i = 0; i < release_count; ++i) {
          releases[i].release(releases[i].context);
          work_ended();
        }
        continue;
      }
      Finish finish{*this};
      // Each call starts with the stack tracker of a fresh thread, so how
      // deep it may recurse in place does not depend on earlier calls.
      stack_tracker() = StackTracker{};
      const bool quiet = job->quiet;  // the job is gone once it is marked done
      const auto began = std::chrono::steady_clock::now();
      run_job(*job);
      const auto ended = std::chrono::steady_clock::now();
      if (ended - began >= kReleaseCachesAfter) mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
      if (!quiet) spin_end = ended + spin_period();
      finish.leaving = false;
    }
    // The thread's caches would otherwise outlive it: MPFR's and FLINT's
    // (integers, primes), which FLINT releases only on request.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    flint_cleanup();
  }

  std::mutex mutex_;
  std::condition_variable wake_;      // a job or the stop request
  std::condition_variable finished_;  // the job ended
  // Written under the mutex, read under it or (while spinning) without.
  std::atomic<Job*> job_{nullptr};
  std::atomic<bool> done_{false};
  std::atomic<bool> stop_{false};
  // Releases queued by the calling thread, taken by the worker; written
  // under the mutex, the flag also read while spinning.
  std::atomic<bool> releases_due_{false};
  std::atomic<bool> awake_{true};
  Release releases_[kMaxReleases];
  std::size_t release_count_ = 0;
  bool gone_ = false;
  pthread_t thread_{};
};

// The calling thread's worker. The pointer is trivially destructible, so it
// can still be read while the thread is being torn down; the keeper's
// destructor stops and joins the worker and marks the slot closed.
thread_local PollingWorker* t_worker = nullptr;
thread_local bool t_worker_closed = false;

struct WorkerKeeper {
  bool armed = false;
  ~WorkerKeeper() {
    t_worker_closed = true;
    delete t_worker;
    t_worker = nullptr;
  }
};
thread_local WorkerKeeper t_keeper;

// In the child of fork() only the forking thread exists; its worker did not
// come along. The handle is dropped unused (its memory is the child's to
// lose) so the next call makes a new worker. The calls of the parent's
// other threads did not come along either: none is in flight in the child.
void drop_worker_in_child() {
  t_worker = nullptr;
  g_work_in_flight.store(0, std::memory_order_relaxed);
}

void install_fork_handler() {
  static const bool installed = pthread_atfork(nullptr, nullptr, &drop_worker_in_child) == 0;
  (void)installed;
}

// The calling thread's own worker, made when it has none; null when no
// thread can be made.
PollingWorker* own_worker() {
  if (t_worker != nullptr && !t_worker->usable()) {
    delete t_worker;
    t_worker = nullptr;
  }
  if (t_worker == nullptr) {
    install_fork_handler();
    t_keeper.armed = true;  // makes the keeper, so its destructor runs when the thread ends
    t_worker = PollingWorker::start().release();
  }
  return t_worker;
}

// The exception a signal handler raised, kept while the worker finishes.
struct Interrupt {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  bool set = false;
};

// Takes the interpreter lock back. During interpreter exit the interpreter
// ends a thread that asks for the lock with pthread_exit, whose unwinding
// would reach the call guard, which must not let it pass (the process would
// abort): such a thread sleeps here instead until the exiting process ends
// it. Its call, if still running, goes on undisturbed on the worker.
void take_lock_back(PyThreadState* state) {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    // Only the forced unwind can arrive here (the call is C). It is caught
    // without naming its type: it carries no exception object, and binding
    // a reference to it is undefined.
    for (;;) pause();
  }
}

// Marks the worker busy for the lifetime of the call and waits for its job
// on every exit, also when the calling thread is unwound (the job refers to
// the caller's frame).
class JobInFlight {
 public:
  JobInFlight(PollingWorker& worker, Job& job) : worker_(worker) {
    worker_.busy = true;
    worker_.hand(job);
  }
  ~JobInFlight() {
    worker_.wait();
    worker_.busy = false;
  }
  JobInFlight(const JobInFlight&) = delete;
  JobInFlight& operator=(const JobInFlight&) = delete;

 private:
  PollingWorker& worker_;
};

// Polls for signals every period until the job on `worker` has ended.
void poll_until_done(PollingWorker& worker, Job& job, PyThreadState*& released, Interrupt& interrupt) {
  JobInFlight in_flight(worker, job);
  if (worker.wait_briefly()) return;
  while (!worker.wait_for(kPollPeriod)) {
    if (interrupt.set) continue;
    take_lock_back(released);
    if (PyErr_CheckSignals() < 0) {
      PyErr_Fetch(&interrupt.type, &interrupt.value, &interrupt.traceback);
      interrupt.set = true;
      request_cancel();
    }
    released = PyEval_SaveThread();
  }
}

}  // namespace

void run_on_awake_worker(void (*entry)(void*), void* context) {
  PollingWorker* worker = t_worker;
  if (t_on_worker || t_worker_closed || worker == nullptr || worker->busy || !worker->awake() || !worker->usable()) {
    return entry(context);
  }
  Job job{entry, context, current_budget_cells(), current_assumption_stack(), nullptr, true};
  {
    JobInFlight in_flight(*worker, job);
    worker->wait_briefly();
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

void run_with_signal_polling(void (*entry)(void*), void* context) {
  // On a worker the interpreter lock is not held and the budget and
  // assumptions are already the caller's: the nested call runs in place.
  if (t_on_worker) return entry(context);
  const bool was_cancelled = is_cancelled();
  Job job{entry, context, current_budget_cells(), current_assumption_stack(), nullptr};
  Interrupt interrupt;
  // Counted while the lock is still held, so that the exiting interpreter,
  // once it holds the lock for good, sees every call that left it.
  g_work_in_flight.fetch_add(1, std::memory_order_relaxed);
  job.counted = true;
  // Only a failure to make a worker can end the call before run_job.
  struct Uncount {
    bool armed = true;
    ~Uncount() {
      if (armed) work_ended();
    }
  } uncount;
  PyThreadState* released = PyEval_SaveThread();
  {
    // The thread's own worker, unless it is busy with an outer call of this
    // thread (a call made by a signal handler while the thread polls) or the
    // thread is ending: then a worker for this call alone.
    std::unique_ptr<PollingWorker> extra;
    PollingWorker* worker = nullptr;
    if (t_worker_closed || (t_worker != nullptr && t_worker->busy)) {
      extra = PollingWorker::start();
      worker = extra.get();
    } else {
      worker = own_worker();
    }
    uncount.armed = false;
    if (worker == nullptr) {
      run_job(job);
    } else {
      poll_until_done(*worker, job, released, interrupt);
    }
  }
  take_lock_back(released);
  if (interrupt.set) {
    if (!was_cancelled) clear_cancel();
    PyErr_Restore(interrupt.type, interrupt.value, interrupt.traceback);
    throw PythonError{};
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace veltrane::py::interruptible_detail

namespace veltrane::py {

void release_on_worker(void (*release)(void*), void* context) noexcept {
  using interruptible_detail::t_on_worker;
  using interruptible_detail::t_worker;
  using interruptible_detail::t_worker_closed;
  interruptible_detail::PollingWorker* worker = t_worker;
  if (t_on_worker || t_worker_closed || worker == nullptr || worker->busy || !worker->awake() ||
      !worker->hand_release(release, context)) {
    release(context);
  }
}

void settle_work_at_exit_of_interpreter() {
  static const bool installed = Py_AtExit(&interruptible_detail::settle_work_at_exit) == 0;
  (void)installed;
}

void check_signals_at(std::size_t item) {
  constexpr std::size_t kItemsPerCheck = 4096;
  if (item % kItemsPerCheck == kItemsPerCheck - 1 && PyErr_CheckSignals() < 0) throw PythonError{};
}

}  // namespace veltrane::py
