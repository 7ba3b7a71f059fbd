#pragma once
// Registry-driven f64 evaluation: the plain double-precision evaluators the
// engine samples expressions with (numeric checks, plots, eval_expr).
//
//   eval_f64            symbol bindings and a per-call memo
//   eval_expr           eval_f64 with a verdict on finiteness (of every
//                       node it evaluates, not only the result)
//   eval_predicate_f64  three-valued conditions of Piecewise and Predicate
//   eval_f64_at         one variable bound to a number (small expressions
//                       sampled at many points)
//   f64_fn_of_var, box_prescreen_f64
//                       eval_f64_at as a function of one variable, and the
//                       five-point finiteness test of an interval
//   eval_f64_by_symbol_id, eval_f64_by_symbol_id_node,
//   eval_predicate_by_symbol_id
//                       the same over a caller's node table instead of a pool
//
// Every one values the Symbol "pi" as π unless the caller binds it. None of
// them fails with an error: a node that cannot be evaluated (an unbound
// symbol, an unregistered function or one whose f64 value refuses
// its arguments, an undetermined condition, a quantifier or BigO) makes the
// whole result empty. NaN and infinities are values and propagate as IEEE
// arithmetic does; only eval_expr tells them apart. eval_f64, eval_expr
// and the node-table evaluators of a pool fold exact numbers before they
// round them (exact_fold.hpp). A RootSum is valued by
// eval_root_sum (eval/backends.hpp) with the symbol values of the call.
// Functions are valued by the process-wide registries
// (primitive/registry.hpp): the probed one for eval_f64 and the node-table
// evaluators, the unprobed one for eval_f64_at.
//
// The evaluators recurse once per nesting level of the expression; callers
// that evaluate outside input check its depth first (check_depth).

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "eval/eval_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"  // Truth

namespace veltrane {

// Symbol values, keyed by the id of the Symbol node (never by name).
using F64Bindings = absl::flat_hash_map<ExprId, double, KeyedIntHash>;
// Values of evaluated nodes; only values that exist are stored.
using F64Memo = absl::flat_hash_map<ExprId, double, KeyedIntHash>;
// Node values by id, standing in for a pool.
using NodeTable = absl::flat_hash_map<ExprId, ExprNode, KeyedIntHash>;

// Runs eval_f64_node with a fresh memo.
std::optional<double> eval_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool);
// The recursion of eval_f64 with the caller's memo. A Piecewise that takes
// one of its branches is not stored (only one that falls to its default is),
// so a later visit decides its conditions again.
std::optional<double> eval_f64_node(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo);
// eval_f64, then NotEvaluable for no value and NotFinite when the value, or
// the value of any node evaluated on the way (a log of 0, a division by 0,
// an overflow), is NaN or ±∞.
Result<double, EvalExprError> eval_expr(ExprId expr, const F64Bindings& bindings, const ExprPool& pool);
// A decision from numeric constants first (eval_const_predicate_node), then
// the predicate's own evaluation; a node that is not a Predicate is
// undecided. Comparisons are IEEE comparisons of their operands' values
// (NaN makes all but Ne false); And and Or stop at the first operand that is
// not their neutral answer, an undecided one included.
Truth eval_predicate_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo);

// The value with `var` (whatever its kind) bound to x. π is π; every other
// Symbol, Piecewise, Predicate, quantifiers and BigO have no value. Integers and
// Rationals convert by truncation toward zero (GMP's mpz_get_d and
// mpq_get_d), unlike eval_f64. Small expressions are evaluated without any
// hash map; one whose paths through shared nodes grow long is evaluated
// again with a memo, which gives the same value.
std::optional<double> eval_f64_at(ExprId expr, ExprId var, double x, const ExprPool& pool);

// x -> eval_f64_at(expr, var, x) when that value exists and is finite.
struct F64PointFn {
  ExprId expr;
  ExprId var;
  const ExprPool* pool;
  std::optional<double> operator()(double x) const;
};
F64PointFn f64_fn_of_var(ExprId expr, ExprId var, const ExprPool& pool);

// (a, b) -> true when the point function is finite at a + t·(b − a) for
// t = 0.02, 0.25, 0.5, 0.75, 0.98, tried in that order.
struct F64BoxPrescreen {
  F64PointFn fn;
  bool operator()(double a, double b) const;
};
F64BoxPrescreen box_prescreen_f64(ExprId expr, ExprId var, const ExprPool& pool);

// eval_f64_node over a node table: an id missing from the table has no
// value, Piecewise conditions go through eval_predicate_by_symbol_id, and
// Predicate, quantifier, BigO and RootSum nodes have no value.
std::optional<double> eval_f64_by_symbol_id(ExprId expr, const F64Bindings& bindings, const NodeTable& table,
                                            F64Memo& memo);
// The same without Piecewise (no value there): the operands of comparisons.
std::optional<double> eval_f64_by_symbol_id_node(ExprId expr, const NodeTable& table, const F64Bindings& bindings,
                                                 F64Memo& memo);
// The predicate evaluation of eval_predicate_f64 without the decision from
// constants; a missing id or a node that is not a Predicate is undecided.
Truth eval_predicate_by_symbol_id(ExprId expr, const NodeTable& table, const F64Bindings& bindings, F64Memo& memo);

}  // namespace veltrane
