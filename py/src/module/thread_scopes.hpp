#pragma once
// The binding side's record of the scopes pushed from Python on each thread.
//
// The engine keeps a budget stack and an assumption stack per thread; these
// records say how many of those frames Python pushed on this thread, so that
// pop_budget and pop_assumptions refuse a pop with no matching push from
// Python whatever the engine stacks hold, and they keep alive the pool
// object of every pushed assumption frame (a frame knows its pool by address
// only).
//
// Thread exit: the records' destructors pop the engine frames still counted.
// The interpreter lock is not held there (the thread's interpreter state is
// already gone), so the pool references are not released on the spot: they
// go to a process-wide pending list, which drain_released_pools empties the
// next time a scope function runs with the lock held. A record is made only
// after its engine stack has been used on the thread, so it is destroyed
// before that stack.
//
// Everything but the destructors runs with the interpreter lock held, on the
// thread that owns the record.

#include <Python.h>

#include <cstdint>

#include "binding/ref.hpp"

namespace veltrane::py {

// Counts one budget frame that the caller has just pushed on the engine
// stack. On a thread whose record is already destroyed (during its own exit)
// the frame is popped again and the call panics.
void note_budget_pushed();
// Uncounts one budget pushed from Python on this thread and pops its engine
// frame; false (nothing changed) when none is counted.
bool pop_counted_budget();

// Keeps `pool_object` alive for the assumption frame the caller has just
// pushed on the engine stack; on a destroyed record as note_budget_pushed.
void note_assumptions_pushed(Ref pool_object);
// Takes the newest pool reference of this thread, pops the engine frame and
// then releases the reference; false (nothing changed) when none is held.
bool pop_counted_assumptions();

// Releases the pool references left by threads that exited with assumption
// frames still pushed. Call with the interpreter lock held.
void drain_released_pools();

}  // namespace veltrane::py
