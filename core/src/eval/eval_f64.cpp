// The memoised f64 evaluator. Each distinct node is evaluated once per call
// (the memo), so the cost is linear in the distinct nodes of the DAG; the
// conditions of Piecewise nodes share the memo. A Piecewise that takes a
// branch is not memoised, only one that falls to its default.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/overloaded.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_internal.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
#include "primitive/registry.hpp"

namespace veltrane {

std::optional<double> eval_f64_node(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  auto child = [&](ExprId c) { return eval_f64_node(c, bindings, pool, memo); };
  bool took_branch = false;  // a Piecewise that took a branch is not memoised

  bool handled = false;
  std::optional<double> value = f64_detail::arithmetic_value(pool.get(expr), expr, bindings, child, handled, &pool);
  if (!handled) {
    value = std::visit(overloaded{
                           [&](const node::Piecewise& pw) -> std::optional<double> {
                             for (const auto& [cond, val] : pw.branches) {
                               Truth t = eval_predicate_f64(cond, bindings, pool, memo);
                               if (t == Truth::False) continue;
                               if (t == Truth::Undecided) return std::nullopt;
                               took_branch = true;
                               return eval_f64_node(val, bindings, pool, memo);
                             }
                             return child(pw.otherwise);
                           },
                           [&](const node::Predicate&) -> std::optional<double> {
                             switch (eval_predicate_f64(expr, bindings, pool, memo)) {
                               case Truth::False: return 0.0;
                               case Truth::True: return 1.0;
                               case Truth::Undecided: break;
                             }
                             return std::nullopt;
                           },
                           // The other symbols of the body keep their values, as (v, 0).
                           [&](const node::RootSum& rs) -> std::optional<double> {
                             ComplexBindings complex;
                             complex.reserve(bindings.size());
                             for (const auto& [id, v] : bindings) complex.emplace(id, Complex64{v, 0.0});
                             return eval_root_sum(rs.poly, rs.var, rs.body, complex, pool);
                           },
                           // Quantifiers and BigO have no value (the arithmetic kinds were
                           // valued above).
                           for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Add, node::Mul,
                                     node::Pow, node::Func, node::Forall, node::Exists, node::BigO>(
                               [](const auto&) -> std::optional<double> { return std::nullopt; }),
                       },
                       pool.get(expr));
  }

  if (value && !took_branch) memo.emplace(expr, *value);
  return value;
}

std::optional<double> eval_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  F64Memo memo;
  return eval_f64_node(expr, bindings, pool, memo);
}

namespace {

// Whether every free symbol of expr (π aside) has a binding.
bool every_symbol_bound(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  std::vector<ExprId> symbols;
  collect_free_symbols(pool, expr, symbols);
  return std::all_of(symbols.begin(), symbols.end(), [&](ExprId s) { return bindings.contains(s); });
}

// An intermediate past the range of doubles (exp(1000), 10^1000) is no pole:
// balls have no such range, so the expression is evaluated again in ball
// arithmetic, and its value is taken when the ball settles every bit of the
// double. A pole (log 0, 1/0) has no enclosure, so the point stays
// undefined.
std::optional<double> value_past_the_double_range(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  for (std::uint32_t p : {128u, 512u}) {
    BallBindings ctx(p);
    for (const auto& [id, v] : bindings) {
      if (!std::isfinite(v)) return std::nullopt;
      insert_ball_binding(ctx, id, ArbBall::from_f64(v, p));
    }
    std::optional<ArbBall> b = eval_ball(ctx, expr, pool);
    if (!b || b->is_non_finite()) return std::nullopt;
    if (b->is_exact() || b->accuracy_bits() >= 64) {
      const double d = b->mid_f64();
      return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<double, EvalExprError> eval_expr(ExprId expr, const F64Bindings& bindings, const ExprPool& pool) {
  F64Memo memo;
  std::optional<double> v = eval_f64_node(expr, bindings, pool, memo);
  // A value that passed through a pole or an overflow (log 0, 1/0) is not
  // the value of the expression at this point, even when a later step makes
  // it finite again (1/(1 + 1/0) = 0): every node evaluated must be finite,
  // or the value is the one ball arithmetic settles past the double range.
  bool finite = !v || std::isfinite(*v);
  for (const auto& [id, value] : memo) finite = finite && std::isfinite(value);
  if (!v) {
    // No value at all: an unbound symbol or an unsupported node, unless a
    // node overflowed on the way and a function then refused the infinity
    // (lambert_w of Γ(147)²): that one is settled past the double range, or
    // it is not finite there.
    if (finite || !every_symbol_bound(expr, bindings, pool))
      return err(EvalExprError{EvalExprError::Kind::NotEvaluable});
  } else if (finite) {
    return *v;
  }
  if (std::optional<double> wide = value_past_the_double_range(expr, bindings, pool)) return *wide;
  return err(EvalExprError{EvalExprError::Kind::NotFinite});
}

Truth eval_predicate_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo) {
  Truth constant = eval_const_predicate_node(expr, pool);
  if (constant != Truth::Undecided) return constant;
  const auto* p = std::get_if<node::Predicate>(&pool.get(expr));
  if (p == nullptr) return Truth::Undecided;
  return f64_detail::decide_predicate(
      p->kind, p->args, [&](ExprId a) { return eval_f64_node(a, bindings, pool, memo); },
      [&](ExprId a) { return eval_predicate_f64(a, bindings, pool, memo); });
}

}  // namespace veltrane
