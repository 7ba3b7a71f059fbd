#pragma once
// Deep-recursion stack segments.
//
// The rule engine's passes recurse once per nested node, and the pool accepts
// expressions nested far deeper than an ordinary thread's stack can follow.
// Each thread keeps a StackTracker; at every node visit the engine asks
// should_stay_on_stack, and when the tracker's depth or byte limit is reached
// the node's work continues on a stack segment: a fresh thread with a 16 MiB
// stack that the caller waits for. A segment starts with a tracker allowing
// 768 nested visits or 12 MiB, so a chain of segments follows any depth.
//
// A segment is a new thread working on behalf of the waiting one: it adopts
// the waiting thread's budget cells (frames and step counts), so a budget
// stops deep work as it stops shallow work. Other per-thread state starts
// empty: no assumption scopes of the caller. What the work of a call needs
// (pool, rules, memo, steps, expansion-limit records) it is handed by
// reference, and the caller waits, so the segment's results are the call's.
// A failure on a segment is raised again on the waiting thread as the
// same exception, so it travels up a chain of segments unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltrane {

inline constexpr std::size_t STACK_SEGMENT_BYTES = 16u << 20;

struct StackTracker {
  // Highest stack address seen by a node visit on this thread; 0 for none.
  std::uintptr_t highest_sp = 0;
  // Stack bytes the recursion may use below highest_sp.
  std::uintptr_t byte_budget = 512u << 10;
  // Nested node visits now running in place on this thread.
  std::size_t depth = 0;
  // Nested visits allowed on this thread.
  std::size_t depth_limit = 32;
};

// This thread's tracker.
StackTracker& stack_tracker();

// The tracker of a fresh segment: (none, 12 MiB, 1, 768). The segment's
// worker sets it before doing its node's work.
void start_stack_segment_tracker();

// The stack position of the calling frame.
[[gnu::always_inline]] inline std::uintptr_t current_stack_position() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The decision at one node visit: records `here` as the highest position
// when it is, and answers whether the work may stay on this stack (depth
// below the limit and the bytes used below `highest_sp` under the budget).
bool should_stay_on_stack(StackTracker& tracker, std::uintptr_t here);

// Counts one nested visit in place for the lifetime of the guard.
class StackDepthGuard {
 public:
  explicit StackDepthGuard(StackTracker& tracker) : tracker_(tracker) { ++tracker_.depth; }
  ~StackDepthGuard() {
    if (tracker_.depth > 0) --tracker_.depth;
  }
  StackDepthGuard(const StackDepthGuard&) = delete;
  StackDepthGuard& operator=(const StackDepthGuard&) = delete;

 private:
  StackTracker& tracker_;
};

// Runs entry(context) on a new thread with a STACK_SEGMENT_BYTES stack and
// waits for it. Throws ResourceExhausted "failed to spawn stack segment for
// deep recursion: ..." when the thread cannot be started; an exception thrown by the work is
// thrown again here (a std::exception as itself, anything else as the panic
// "a scoped thread panicked").
void run_on_stack_segment(void (*entry)(void*), void* context);

// The same for any callable; returns what the work returns.
template <class Work>
std::invoke_result_t<Work&> spawn_stack_segment(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    run_on_stack_segment([](void* w) { (*static_cast<std::remove_reference_t<Work>*>(w))(); }, &work);
  } else {
    struct Call {
      std::remove_reference_t<Work>* work;
      std::optional<Result> result;
    } call{&work, std::nullopt};
    run_on_stack_segment(
        [](void* c) {
          auto* self = static_cast<Call*>(c);
          self->result.emplace((*self->work)());
        },
        &call);
    return std::move(*call.result);
  }
}

}  // namespace veltrane
