#pragma once
// Assumptions the engines run under.
//
// Two forms reach the engines:
//   - predicate facts (x > 0, y = 3, ...) about the expressions of one pool,
//     made visible to every engine on the calling thread by pushing a frame
//     on the thread's assumption stack; the sign query and the binding
//     lookup read them;
//   - SideCondition lists (x > 0, y ≠ 0), which only the assumption-guarded
//     rebuild of the simplifier reads.
// An Assumptions record holds both: the predicates a caller refined it with,
// and the positive and non-zero side conditions they state.
//
// The stack is per thread. Stack segments and fork-join workers are other
// threads, so the engine work running there sees an empty stack.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "assume/assumption_error.hpp"
#include "base/result.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The sign class the engines exchange. Undetermined says nothing: the value
// may be negative, zero, positive or not real at all.
enum class Sign : std::uint8_t { Negative = 0, Zero = 1, Positive = 2, Undetermined = 255 };

// One pushed scope: a private copy of the predicate facts and the identity
// (address) of the pool their ids belong to. The frame does not own the
// pool; whoever pushes keeps it alive until the frame is popped.
struct AssumptionFrame {
  std::vector<ExprId> facts;
  const ExprPool* pool;
};

// (symbol, number): an equation between a Symbol and an Integer, Rational
// or Float node stated by a fact.
using SymbolBinding = std::pair<ExprId, ExprId>;

// --- the per-thread stack ----------------------------------------------------------
//
// The stack sits behind a borrow flag: a push or pop while a query is
// walking it, or a query while it is being changed, is an invariant
// violation (panic), as is any access while the thread is being torn down.

// Appends the frame {copy of `facts`, &pool}.
void push_assumption_frame(const std::vector<ExprId>& facts, const ExprPool& pool);
inline void push_assumptions(const std::vector<ExprId>& facts, const ExprPool& pool) {
  push_assumption_frame(facts, pool);
}
// Removes the newest frame. On an empty stack nothing happens and the answer
// is false; callers that must refuse an unmatched pop report it themselves.
bool pop_assumptions();

// A thread working on behalf of a thread waiting for it (the interruptible
// worker of the Python bindings) adopts the waiting thread's stack for the
// lifetime of the adoption, so the caller's scopes hold there too. Only one
// of the two threads uses the stack at a time.
struct AssumptionStackHandle {
  void* stack = nullptr;
};
// The stack the calling thread uses now (its own, or the one it adopted).
AssumptionStackHandle current_assumption_stack();
class AdoptedAssumptionStack {
 public:
  explicit AdoptedAssumptionStack(AssumptionStackHandle handle);
  ~AdoptedAssumptionStack();
  AdoptedAssumptionStack(const AdoptedAssumptionStack&) = delete;
  AdoptedAssumptionStack& operator=(const AdoptedAssumptionStack&) = delete;

 private:
  void* saved_;
};

// --- queries over the stack ------------------------------------------------------------

// The sign of `expr` under the facts of this thread's frames for `pool`
// (newest frame first, facts in order), falling back on the structure of
// the node. Inspects at most 25 nesting levels (depth 0 to 24); anything
// deeper is undetermined. Callers pass depth 0.
Sign sign_under_assumptions(ExprId expr, const ExprPool& pool, unsigned depth = 0);

// Appends the (symbol, number) equations of this thread's frames for `pool`,
// oldest frame first, facts in order.
void assumption_facts_lookup(const ExprPool& pool, std::vector<SymbolBinding>& out);

// --- readers of one fact ------------------------------------------------------------------

// The sign of `expr` that this one fact states: expr < 0, expr > 0,
// expr = 0 and their mirrored forms against a zero number; the first
// conjunct of an And that says something. Non-strict relations, ≠ and
// everything else state nothing (Undetermined).
Sign fact_sign(ExprId fact, ExprId expr, const ExprPool& pool);
// The positive and non-zero side conditions stated by a fact: x > 0 and
// 0 < x give positive x; x ≠ 0 and 0 ≠ x give non-zero x; an And gives the
// conditions of its conjuncts in order; anything else none.
std::vector<SideCondition> fact_side_conditions(ExprId fact, const ExprPool& pool);
inline std::vector<SideCondition> side_conditions_of_predicate(ExprId fact, const ExprPool& pool) {
  return fact_side_conditions(fact, pool);
}
// The conditions of the arguments of an And, concatenated in order.
std::vector<SideCondition> side_conditions_of_conjunction(const ExprPool& pool, const std::vector<ExprId>& args);
// Appends (symbol, number) for an equation x = n or n = x, and for each
// conjunct of an And in order.
void collect_symbol_bindings(ExprId fact, const ExprPool& pool, std::vector<SymbolBinding>& out);
inline void collect_symbol_equalities(ExprId fact, const ExprPool& pool, std::vector<SymbolBinding>& out) {
  collect_symbol_bindings(fact, pool, out);
}
// An Integer or Rational node of value 0 (Floats never count).
bool is_zero_number(ExprId expr, const ExprPool& pool);

// --- explicit assumption records --------------------------------------------------------------

// A pool-scoped set of accepted predicates and the side conditions they
// state. It only grows; a refused refinement leaves it unchanged. The ids
// belong to the pool passed to every method (the caller keeps them in one
// pool).
class Assumptions {
 public:
  // Accepts `predicate` unless the held predicates together with it are
  // unsatisfiable (an undecided answer accepts). On acceptance the
  // predicate is appended and each side condition it states is appended
  // unless an equal one is held already.
  Status<AssumptionError> refine(ExprId predicate, ExprPool& pool);

  // The default simplification with the held side conditions and the
  // domain facts of the expression's symbols, so that the guarded rewrites
  // they authorise apply (each step carries the conditions it used).
  DerivationLog simplify(ExprId expr, ExprPool& pool) const;

  // True when a positive side condition on exactly `expr` is held, or
  // `expr` is a Symbol of domain Positive. Nothing else is derived.
  bool is_positive(ExprId expr, const ExprPool& pool) const;

  // The accepted predicates, in the order they were accepted.
  const std::vector<ExprId>& predicates() const { return predicates_; }
  // The side conditions derived from them, without duplicates.
  const std::vector<SideCondition>& facts() const { return facts_; }

 private:
  std::vector<ExprId> predicates_;
  std::vector<SideCondition> facts_;
};

}  // namespace veltrane
