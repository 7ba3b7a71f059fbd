#pragma once
// The process-wide fork-join pool of the parallel simplifiers (oneTBB).
//
// One worker per processor, created on first use. Work submitted from a
// thread that is already inside a oneTBB arena (a worker, or a caller that
// entered its own arena) runs in that arena, so parallel calls nest and a
// caller may confine them to fewer threads; work from any other thread (the
// main thread, a stack segment) enters the process-wide arena. An exception
// thrown by a task reaches the thread that waits for it as the same exception.
//
// Every thread that leaves an arena created here frees MPFR's per-thread
// caches, so worker threads never end holding them.

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace veltrane {

// An arena whose threads release MPFR's per-thread caches when they leave it.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide arena, created on first use.
ForkJoinArena& fork_join_arena();

// Runs f where the caller's parallel work belongs: in the caller's arena when
// it is inside one, otherwise in the process-wide arena.
void fork_join_run(const std::function<void()>& f);

// The number of threads the caller's parallel work can use: the concurrency
// of the arena the caller runs in, or of the process-wide arena.
std::size_t fork_join_thread_count();

// Calls body(i) for every i in [0, n) as parallel tasks and waits for all.
void fork_join_for(std::size_t n, const std::function<void(std::size_t)>& body);

}  // namespace veltrane
