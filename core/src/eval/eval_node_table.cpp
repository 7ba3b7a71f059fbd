// f64 evaluation over a caller's node table (id -> node value) instead of a
// pool, with the caller's memo: the evaluators of expressions whose nodes
// live outside any pool. They follow the pool evaluator except that an id
// missing from the table has no value, Predicate, quantifier, BigO and
// RootSum nodes have no value, and conditions are decided without the
// decision from constants.

#include <cmath>

#include "base/overloaded.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_internal.hpp"
#include "kernel/children.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

// One evaluator for both entries: with_piecewise selects whether Piecewise
// nodes are evaluated (eval_f64_by_symbol_id) or have no value
// (eval_f64_by_symbol_id_node, the operands of comparisons).
std::optional<double> table_eval(ExprId expr, const NodeTable& table, const F64Bindings& bindings, F64Memo& memo,
                                 bool with_piecewise) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  auto found = table.find(expr);
  if (found == table.end()) return std::nullopt;
  auto child = [&](ExprId c) { return table_eval(c, table, bindings, memo, with_piecewise); };
  bool took_branch = false;  // a Piecewise that took a branch is not memoised

  bool handled = false;
  std::optional<double> value = f64_detail::arithmetic_value(found->second, expr, bindings, child, handled);
  if (!handled) {
    value = std::visit(
        overloaded{
            [&](const node::Piecewise& pw) -> std::optional<double> {
              if (!with_piecewise) return std::nullopt;
              for (const auto& [cond, val] : pw.branches) {
                Truth t = eval_predicate_by_symbol_id(cond, table, bindings, memo);
                if (t == Truth::False) continue;
                if (t == Truth::Undecided) return std::nullopt;
                took_branch = true;
                return child(val);
              }
              return child(pw.otherwise);
            },
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Add, node::Mul, node::Pow,
                      node::Func, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                [](const auto&) -> std::optional<double> { return std::nullopt; }),
        },
        found->second);
  }

  if (value && !took_branch) memo.emplace(expr, *value);
  return value;
}

}  // namespace

std::optional<double> eval_f64_by_symbol_id(ExprId expr, const F64Bindings& bindings, const NodeTable& table,
                                            F64Memo& memo) {
  return table_eval(expr, table, bindings, memo, true);
}

std::optional<double> eval_f64_by_symbol_id_node(ExprId expr, const NodeTable& table, const F64Bindings& bindings,
                                                 F64Memo& memo) {
  return table_eval(expr, table, bindings, memo, false);
}

Truth eval_predicate_by_symbol_id(ExprId expr, const NodeTable& table, const F64Bindings& bindings, F64Memo& memo) {
  auto found = table.find(expr);
  if (found == table.end()) return Truth::Undecided;
  const auto* p = std::get_if<node::Predicate>(&found->second);
  if (p == nullptr) return Truth::Undecided;
  return f64_detail::decide_predicate(
      p->kind, p->args, [&](ExprId a) { return eval_f64_by_symbol_id_node(a, table, bindings, memo); },
      [&](ExprId a) { return eval_predicate_by_symbol_id(a, table, bindings, memo); });
}

}  // namespace veltrane
