// The per-thread assumption stack: push, pop and the binding lookup.
//
// The stack is a thread_local list of frames with a borrow count: -1 while
// a push or pop changes it, the number of active readers otherwise. A
// conflicting access can only come from re-entrancy and is a panic, not a
// silent race with itself. A second, trivially destructible thread_local
// flag outlives the stack's destructor, so an access during thread teardown
// is detected instead of touching a destroyed object.

#include "assume/scope_internal.hpp"
#include "base/panic.hpp"

namespace veltrane {
namespace {

thread_local bool t_stack_torn_down = false;

struct ThreadStack {
  std::vector<AssumptionFrame> frames;
  int borrow = 0;  // -1: being written; n > 0: n readers
  ~ThreadStack() { t_stack_torn_down = true; }
};

thread_local ThreadStack t_stack;
// The stack adopted from a waiting thread, if any.
thread_local ThreadStack* t_adopted = nullptr;

ThreadStack& stack() {
  if (t_adopted != nullptr) return *t_adopted;
  if (t_stack_torn_down) panic("assumption stack accessed while its thread is being torn down");
  return t_stack;
}

// Exclusive access for the lifetime of the guard.
class WriteBorrow {
 public:
  WriteBorrow() : s_(stack()) {
    if (s_.borrow != 0) panic("already borrowed");
    s_.borrow = -1;
  }
  ~WriteBorrow() { s_.borrow = 0; }
  WriteBorrow(const WriteBorrow&) = delete;
  WriteBorrow& operator=(const WriteBorrow&) = delete;
  std::vector<AssumptionFrame>& frames() { return s_.frames; }

 private:
  ThreadStack& s_;
};

}  // namespace

namespace assume_internal {

StackReader::StackReader() {
  ThreadStack& s = stack();
  if (s.borrow < 0) panic("already mutably borrowed");
  ++s.borrow;
  frames_ = &s.frames;
}

StackReader::~StackReader() { --stack().borrow; }

}  // namespace assume_internal

AssumptionStackHandle current_assumption_stack() { return AssumptionStackHandle{&stack()}; }

AdoptedAssumptionStack::AdoptedAssumptionStack(AssumptionStackHandle handle) : saved_(t_adopted) {
  t_adopted = static_cast<ThreadStack*>(handle.stack);
}

AdoptedAssumptionStack::~AdoptedAssumptionStack() { t_adopted = static_cast<ThreadStack*>(saved_); }

void push_assumption_frame(const std::vector<ExprId>& facts, const ExprPool& pool) {
  WriteBorrow w;
  w.frames().push_back(AssumptionFrame{facts, &pool});
}

bool pop_assumptions() {
  WriteBorrow w;
  if (w.frames().empty()) return false;
  w.frames().pop_back();
  return true;
}

void assumption_facts_lookup(const ExprPool& pool, std::vector<SymbolBinding>& out) {
  assume_internal::StackReader reader;
  for (const AssumptionFrame& frame : reader.frames()) {
    if (frame.pool != &pool) continue;
    for (ExprId fact : frame.facts) collect_symbol_bindings(fact, pool, out);
  }
}

}  // namespace veltrane
