// The fork-join pool: oneTBB arenas with an observer that tracks which arena
// a worker is in and frees MPFR's per-thread caches of every worker leaving.

#include "base/fork_join.hpp"

#include <mpfr.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#if defined(VELTRANE_TSAN_TASK_EDGES)
#include <sanitizer/tsan_interface.h>
#endif

namespace veltrane {
namespace {

// Happens-before edges across the scheduler, for ThreadSanitizer builds
// (this unit is then not instrumented and the scheduler library never is):
// the submitting thread releases before handing work over, the thread
// running it acquires; and back when the work is done.
#if defined(VELTRANE_TSAN_TASK_EDGES)
void edge_release(void* at) { __tsan_release(at); }
void edge_acquire(void* at) { __tsan_acquire(at); }
#else
void edge_release(void*) {}
void edge_acquire(void*) {}
#endif

// Releases on `at` when the scope ends, also when it ends by an exception.
struct ReleaseOnExit {
  void* at;
  ~ReleaseOnExit() { edge_release(at); }
};
// Acquires on `at` when the scope ends, also when it ends by an exception.
struct AcquireOnExit {
  void* at;
  ~AcquireOnExit() { edge_acquire(at); }
};

// The arena this thread belongs to (inside execute, as a worker, or
// inherited by a stack segment); null for the process-wide one.
thread_local ForkJoinArena::Impl* t_home = nullptr;
// This thread is inside an arena (as a worker or inside execute).
thread_local bool t_inside = false;
thread_local bool t_is_worker = false;
// The innermost segment scope of this thread, if it is a stack segment.
thread_local ForkJoinSegmentScope* t_segment = nullptr;

}  // namespace

struct ForkJoinArena::Impl {
  class Observer final : public tbb::task_scheduler_observer {
   public:
    Observer(tbb::task_arena& arena, Impl* owner) : tbb::task_scheduler_observer(arena), owner_(owner) {
      observe(true);
    }
    ~Observer() override { observe(false); }
    void on_scheduler_entry(bool is_worker) override {
      if (!is_worker) return;
      t_home = owner_;
      t_inside = true;
      t_is_worker = true;
    }
    void on_scheduler_exit(bool is_worker) override {
      if (!is_worker) return;
      t_home = nullptr;
      t_inside = false;
      t_is_worker = false;
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    }

   private:
    Impl* owner_;
  };

  tbb::task_arena arena;
  int threads;
  Observer observer;

  explicit Impl(int max_threads)
      : arena(max_threads > 0 ? max_threads : tbb::task_arena::automatic),
        threads((arena.initialize(), arena.max_concurrency())),
        observer(arena, this) {}

  void execute(const std::function<void()>& f) {
    // A thread already inside this arena runs the work in place.
    if (t_inside && t_home == this) return f();
    int handover = 0, done = 0;
    AcquireOnExit acquire_done{&done};
    edge_release(&handover);
    arena.execute([&] {
      edge_acquire(&handover);
      ReleaseOnExit release_done{&done};
      // The functor may run on the caller or, when the arena has no free
      // slot, on one of its workers: the state saved and set is that of the
      // thread running it, and a worker stays a worker.
      struct Restore {
        ForkJoinArena::Impl* home;
        bool inside, worker;
        ~Restore() {
          t_home = home;
          t_inside = inside;
          t_is_worker = worker;
        }
      } restore{t_home, t_inside, t_is_worker};
      t_is_worker = t_is_worker && t_home == this;
      t_home = this;
      t_inside = true;
      f();
    });
  }
};

ForkJoinArena::ForkJoinArena(int max_threads) : impl_(std::make_unique<Impl>(max_threads)) {}
ForkJoinArena::~ForkJoinArena() = default;

void ForkJoinArena::execute(const std::function<void()>& f) { impl_->execute(f); }
int ForkJoinArena::max_concurrency() const { return impl_->threads; }

ForkJoinArena& fork_join_arena() {
  // Never destroyed: workers may still be leaving it while the process exits.
  static ForkJoinArena* arena = new ForkJoinArena(0);
  return *arena;
}

std::size_t fork_join_thread_count() {
  int n = 1;
  if (t_inside && t_home) {
    n = t_home->threads;
  } else if (t_segment) {
    n = static_cast<int>(t_segment->threads());
  } else {
    n = fork_join_arena().max_concurrency();
  }
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

void fork_join_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  auto parallel = [&] {
    int handover = 0, done = 0;
    AcquireOnExit acquire_done{&done};
    edge_release(&handover);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
      edge_acquire(&handover);
      ReleaseOnExit release_done{&done};
      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  };
  if (t_inside && t_home) {
    if (t_home->threads <= 1) {
      for (std::size_t i = 0; i < n; ++i) body(i);
      return;
    }
    return parallel();
  }
  if (t_segment) {
    if (t_segment->threads() <= 1) {
      for (std::size_t i = 0; i < n; ++i) body(i);
      return;
    }
    return t_segment->arena().execute(parallel);
  }
  fork_join_arena().execute(parallel);
}

ForkJoinInheritance fork_join_inheritance() {
  bool inline_only = (t_inside && t_is_worker) || (t_segment && t_segment->threads() <= 1);
  return ForkJoinInheritance{fork_join_thread_count(), inline_only};
}

ForkJoinSegmentScope::ForkJoinSegmentScope(ForkJoinInheritance inherited) : inherited_(inherited), outer_(t_segment) {
  t_segment = this;
}

ForkJoinSegmentScope::~ForkJoinSegmentScope() { t_segment = outer_; }

ForkJoinArena& ForkJoinSegmentScope::arena() {
  if (!arena_) arena_ = std::make_unique<ForkJoinArena>(static_cast<int>(inherited_.threads));
  return *arena_;
}

}  // namespace veltrane
