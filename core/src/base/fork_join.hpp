#pragma once
// The process-wide fork-join pool (oneTBB) of the parallel simplifiers and
// of the other engine work that splits into independent tasks.
//
// One worker per processor, created on first use. Work submitted from a
// thread that is inside one of these arenas (a worker, or a caller inside
// execute) runs in that arena, so parallel calls nest and a caller may
// confine them to fewer threads; work from any other thread enters the
// process-wide arena. An exception thrown by a task reaches the thread that
// waits for it as the same exception.
//
// Stack segments: a segment is a plain thread its spawner blocks on, so the
// spawner keeps its arena slot without running tasks. A segment therefore
// never waits for a slot in its spawner's arena: one spawned by a pool
// worker runs its parallel work inline, and one spawned by any other thread
// runs it in an arena of its own (created on first use, same number of
// threads as the spawner's), where it is the master and always progresses,
// helped by whichever workers are idle.
//
// Every worker that leaves an arena created here frees MPFR's per-thread
// caches, so worker threads never end holding them.

#include <cstddef>
#include <functional>
#include <memory>

namespace veltrane {

// An arena whose workers release MPFR's per-thread caches when they leave it.
class ForkJoinArena {
 public:
  // max_threads 0: one thread per processor.
  explicit ForkJoinArena(int max_threads = 0);
  ~ForkJoinArena();
  ForkJoinArena(const ForkJoinArena&) = delete;
  ForkJoinArena& operator=(const ForkJoinArena&) = delete;

  // Runs f inside the arena and waits for it.
  void execute(const std::function<void()>& f);
  int max_concurrency() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide arena, created on first use.
ForkJoinArena& fork_join_arena();

// The number of threads the caller's parallel work can use: the concurrency
// of the arena the caller belongs to, or of the process-wide arena.
std::size_t fork_join_thread_count();

// Calls body(i) for every i in [0, n) as parallel tasks and waits for all.
void fork_join_for(std::size_t n, const std::function<void(std::size_t)>& body);

// What a stack segment inherits from the thread that spawns it: capture it
// on the spawning thread, install it on the segment for the segment's work.
struct ForkJoinInheritance {
  std::size_t threads = 1;
  bool inline_only = false;
};
ForkJoinInheritance fork_join_inheritance();
class ForkJoinSegmentScope {
 public:
  explicit ForkJoinSegmentScope(ForkJoinInheritance inherited);
  ~ForkJoinSegmentScope();
  ForkJoinSegmentScope(const ForkJoinSegmentScope&) = delete;
  ForkJoinSegmentScope& operator=(const ForkJoinSegmentScope&) = delete;

  std::size_t threads() const { return inherited_.inline_only ? 1 : inherited_.threads; }
  // The segment's own arena, created on first use.
  ForkJoinArena& arena();

 private:
  ForkJoinInheritance inherited_;
  ForkJoinSegmentScope* outer_;
  std::unique_ptr<ForkJoinArena> arena_;
};

}  // namespace veltrane
