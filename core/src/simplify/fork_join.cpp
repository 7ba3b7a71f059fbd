// The fork-join pool: oneTBB arenas with an observer that frees MPFR's
// per-thread caches of every thread leaving them.

#include "simplify/fork_join.hpp"

#include <mpfr.h>
#include <oneapi/tbb/parallel_for.h>

namespace veltrane {
namespace {

class MpfrCacheObserver final : public tbb::task_scheduler_observer {
 public:
  explicit MpfrCacheObserver(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
  ~MpfrCacheObserver() override { observe(false); }
  void on_scheduler_exit(bool is_worker) override {
    if (is_worker) mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  }
};

bool inside_an_arena() {
  return tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized;
}

}  // namespace

struct ForkJoinArena::Impl {
  tbb::task_arena arena;
  bool initialized;  // the arena exists before the observer attaches to it
  MpfrCacheObserver observer;
  explicit Impl(int max_threads)
      : arena(max_threads > 0 ? max_threads : tbb::task_arena::automatic),
        initialized((arena.initialize(), true)),
        observer(arena) {}
};

ForkJoinArena::ForkJoinArena(int max_threads) : impl_(std::make_unique<Impl>(max_threads)) {}
ForkJoinArena::~ForkJoinArena() = default;

void ForkJoinArena::execute(const std::function<void()>& f) { impl_->arena.execute(f); }
int ForkJoinArena::max_concurrency() const { return impl_->arena.max_concurrency(); }

ForkJoinArena& fork_join_arena() {
  // Never destroyed: worker threads may still leave it during exit.
  static ForkJoinArena* arena = new ForkJoinArena(0);
  return *arena;
}

void fork_join_run(const std::function<void()>& f) {
  if (inside_an_arena()) {
    f();
  } else {
    fork_join_arena().execute(f);
  }
}

std::size_t fork_join_thread_count() {
  int n = inside_an_arena() ? tbb::this_task_arena::max_concurrency() : fork_join_arena().max_concurrency();
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

void fork_join_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  fork_join_run([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  });
}

}  // namespace veltrane
