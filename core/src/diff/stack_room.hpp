#pragma once
// Stack room for the differentiation recursions (internal to diff).
//
// diff and diff_forward recurse once per nesting level, and the depth guard
// admits expressions nested 2048 deep, more than an ordinary stack follows
// in every build. Each level asks the thread's StackTracker, as the rule
// engine does; when the room is used up the level's work continues on a
// stack segment (a fresh thread with a large stack that the caller waits
// for). Per-thread state the work relies on must be set again inside the
// work, since the segment starts with none.

#include "simplify/stack.hpp"

namespace veltrane::diff_detail {

template <class Work>
auto with_stack_room(Work&& work) {
  StackTracker& tracker = stack_tracker();
  if (should_stay_on_stack(tracker, current_stack_position())) {
    StackDepthGuard guard(tracker);
    return work();
  }
  return spawn_stack_segment([&] {
    start_stack_segment_tracker();
    return work();
  });
}

}  // namespace veltrane::diff_detail
