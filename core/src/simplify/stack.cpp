// Stack segments: the per-thread tracker and the segment threads.
//
// std::thread cannot choose its stack size, so a segment is a POSIX thread
// created with a 16 MiB stack attribute. The caller joins it at once: the
// work borrows the caller's data (pool, rule list, memo, step list), and the
// join both waits for it and publishes everything the segment wrote.

#include "simplify/stack.hpp"

#include <cxxabi.h>
#include <mpfr.h>
#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "base/panic.hpp"
#include "budget/budget.hpp"

namespace veltrane {
namespace {

thread_local StackTracker t_tracker;

// The operating system refused the thread or its stack: reported as the
// resource shortage it is, not as a broken invariant.
[[noreturn]] void spawn_failed(int error) {
  throw ResourceExhausted(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(error) +
                          " (error " + std::to_string(error) + ")");
}

// The thread attributes of a segment, destroyed on every path.
class SegmentAttributes {
 public:
  SegmentAttributes() {
    if (int rc = pthread_attr_init(&attr_); rc != 0) spawn_failed(rc);
    if (int rc = pthread_attr_setstacksize(&attr_, STACK_SEGMENT_BYTES); rc != 0) {
      pthread_attr_destroy(&attr_);
      spawn_failed(rc);
    }
  }
  ~SegmentAttributes() { pthread_attr_destroy(&attr_); }
  SegmentAttributes(const SegmentAttributes&) = delete;
  SegmentAttributes& operator=(const SegmentAttributes&) = delete;
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_;
};

struct SegmentRun {
  void (*entry)(void*);
  void* context;
  // The waiting thread's budget cells: the segment works on its behalf, so
  // its budget frames and step counts are the segment's too.
  BudgetCellsHandle budget;
  std::exception_ptr failure;
  bool failed_without_message = false;
};

void* segment_main(void* raw) {
  auto* run = static_cast<SegmentRun*>(raw);
  try {
    AdoptedBudgetCells adopted(run->budget);
    run->entry(run->context);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind the thread
  } catch (const std::exception&) {
    run->failure = std::current_exception();
  } catch (...) {
    run->failed_without_message = true;
  }
  // MPFR keeps per-thread caches (constants, scratch); a segment thread that
  // ends without releasing them would leak them.
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  return nullptr;
}

// A started segment thread, joined when the scope ends.
class JoinedThread {
 public:
  JoinedThread(const SegmentAttributes& attrs, SegmentRun& run) {
    if (int rc = pthread_create(&thread_, attrs.get(), segment_main, &run); rc != 0) spawn_failed(rc);
  }
  ~JoinedThread() { pthread_join(thread_, nullptr); }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

 private:
  pthread_t thread_;
};

}  // namespace

StackTracker& stack_tracker() { return t_tracker; }

void start_stack_segment_tracker() { t_tracker = StackTracker{0, 12u << 20, 1, 768}; }

bool should_stay_on_stack(StackTracker& tracker, std::uintptr_t here) {
  // Stacks grow downwards: the bytes in use are the distance below the
  // highest position this thread has recorded.
  std::uintptr_t used = tracker.highest_sp > here ? tracker.highest_sp - here : 0;
  if (here > tracker.highest_sp) tracker.highest_sp = here;
  return tracker.depth < tracker.depth_limit && used < tracker.byte_budget;
}

void run_on_stack_segment(void (*entry)(void*), void* context) {
  SegmentRun run{entry, context, current_budget_cells(), nullptr, false};
  {
    SegmentAttributes attrs;
    JoinedThread thread(attrs, run);
  }
  if (run.failure) std::rethrow_exception(run.failure);
  if (run.failed_without_message) panic("a scoped thread panicked");
}

}  // namespace veltrane
