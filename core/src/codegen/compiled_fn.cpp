// Compiled functions: the backend choice, the interpreted body and every
// evaluation entry.
//
// The interpreter works on copies of the nodes, so a compiled function never
// reads its pool again. Bodies of numbers, symbols, sums, products, powers
// and functions run as a straight-line program with the node-table
// evaluator's arithmetic; the others (Piecewise, predicates, ...) run through
// that evaluator of eval/. Its memo is
// seeded with the inputs before each point: every input, a compound one
// included, is then a given value exactly as in native code, where inputs are
// loaded before any node is computed. The memo is reused (emptied between
// points, keeping its capacity): one per thread.
//
// Batches run in chunks of kBatchChunk points, the budget and cancellation
// checked before each; native code takes a whole chunk in one call of its
// bulk entry, and the straight-line program runs a chunk in blocks of
// points, one step across a whole block at a time, calling the plain f64
// function of a one-argument primitive directly.

#include "codegen/compiled_fn.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <mutex>
#include <thread>
#include <string>
#include <utility>

#include "base/error_table.hpp"
#include "base/fork_join.hpp"
#include "base/panic.hpp"
#include "codegen/jit_runtime.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"  // rational_to_f64
#include "primitive/registry.hpp"

namespace veltrane {

namespace {

using JE = JitError;

constexpr ErrorTable<JE, JE::kKinds> kJitErrorTable{{
    error_row<JE, &JE::detail>("unsupported expression node: {}", "", ""),
    error_row<JE, &JE::detail>("JIT compilation failed: {}", "", ""),
    error_row<JE, &JE::detail>("LLVM native target initialisation failed: {}", "", ""),
    error_row<JE, &JE::detail>("JIT not available: {}", "", ""),
    error_row<JE, &JE::detail>("cannot compile {}: no function of that name has a numeric value", "E-JIT-001",
                               "use a function of the registry (sin, exp, gamma, ...), or replace the unknown "
                               "function by an expression before compiling"),
    error_row<JE, &JE::detail, &JE::count>("cannot compile {}: the function has no numeric value with {} argument(s)",
                                           "E-JIT-002", "call the function with the number of arguments it takes"),
    error_row<JE, &JE::detail>("cannot compile: the symbol '{}' is not among the inputs", "E-JIT-003",
                               "add the symbol to the input list, or substitute a number for it before compiling"),
    error_row<JE, &JE::detail>("cannot compile {}: a compiled function has no value for it at any point", "E-JIT-005",
                               "evaluate it with eval_expr, or replace it by an expression with a numeric value "
                               "before compiling"),
    error_row<JE, &JE::detail>("cannot compile: the constant {} is past the range of doubles, so every point "
                               "would pass an infinite value",
                               "E-JIT-006",
                               "evaluate with eval_expr, which takes such values from ball arithmetic, or rescale "
                               "the expression so that its constants fit in a double"),
}};

// Pushes the operands the interpreter evaluates: Add, Mul and Func
// arguments, Pow base and exponent, each Piecewise condition and value and
// its default, Predicate arguments.
void compiled_push_operands(const ExprNode& n, std::vector<ExprId>& stack) {
  if (const auto* a = std::get_if<node::Add>(&n)) {
    stack.insert(stack.end(), a->args.begin(), a->args.end());
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    stack.insert(stack.end(), m->args.begin(), m->args.end());
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    stack.insert(stack.end(), f->args.begin(), f->args.end());
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    stack.push_back(p->base);
    stack.push_back(p->exp);
  } else if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    for (const auto& [cond, val] : pw->branches) {
      stack.push_back(cond);
      stack.push_back(val);
    }
    stack.push_back(pw->otherwise);
  } else if (const auto* pr = std::get_if<node::Predicate>(&n)) {
    stack.insert(stack.end(), pr->args.begin(), pr->args.end());
  }
}

}  // namespace

// A constant function value or power whose double is finite while its ball
// is not, though the balls of its operands are: a pole that rounding has
// moved off its argument. tan(π/2) is 1.6e16 in doubles and 1/sin(π)
// 8.2e15, and every point would pass that number. Refused as having no
// value (E-JIT-005).
// At 128, 512 and 2048 bits alike: a value that is only too close to a
// pole for one precision (1/sinh(10^-130) with the 10^-130 a difference of
// exact numbers) is not refused.
std::optional<JitError> rounded_away_pole(ExprId id, const std::vector<ExprId>& operands, const ExprPool& pool) {
  for (std::uint32_t bits : {128u, 512u, 2048u}) {
    BallBindings ctx(bits);
    const std::optional<ArbBall> ball = eval_ball(ctx, id, pool);
    if (!ball || !ball->is_non_finite()) return std::nullopt;
    // Each operand is known closely (to 2^-64 of its size, or of 1 near
    // 0): a wide ball (the arc tangent of a huge value) is a loss of
    // knowledge, not a pole.
    for (ExprId c : operands) {
      const std::optional<ArbBall> b = eval_ball(ctx, c, pool);
      if (!b || b->is_non_finite()) return std::nullopt;
      const double mid = std::fabs(b->mid.to_f64()), rad = b->rad.to_f64();
      if (!(rad <= std::ldexp(std::max(mid, 1.0), -64))) return std::nullopt;
    }
  }
  return JitError{JitError::Kind::NoValue, display_plain(pool, id), {}};
}

// A constant subexpression (no input, no symbol but π) whose double is not
// finite though its operands' doubles are, while ball arithmetic, which has
// no such range, finds it finite: exp(1000) in exp(1000)·exp(−1000)·x.
// Every point would pass the infinite value. One pass after the operands,
// each node once; the same pass refuses a rounded-away pole (above).
std::optional<JitError> constant_past_double_range(ExprId root,
                                                   const absl::flat_hash_set<ExprId, KeyedIntHash>& input_set,
                                                   const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> constant;
  F64Memo values;
  const F64Bindings no_bindings;
  // Each check evaluates the node's ball afresh: a bounded number of them.
  constexpr std::size_t kPoleChecks = 64;
  std::size_t pole_checks = 0;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::vector<ExprId> operands;
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    stack.pop_back();
    if (constant.contains(id)) continue;
    const ExprNode& n = pool.get(id);
    if (input_set.contains(id)) {
      constant.emplace(id, false);
      continue;
    }
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      constant.emplace(id, s->name == "pi");
      continue;
    }
    operands.clear();
    if (!pool.is_exact_number(id)) compiled_push_operands(n, operands);
    if (!expanded) {
      stack.emplace_back(id, true);
      for (ExprId c : operands) {
        if (!constant.contains(c)) stack.emplace_back(c, false);
      }
      continue;
    }
    bool is_constant = true;
    bool operands_finite = true;
    for (ExprId c : operands) {
      is_constant = is_constant && constant.at(c);
      if (auto it = values.find(c); it != values.end()) operands_finite = operands_finite && std::isfinite(it->second);
    }
    constant.emplace(id, is_constant);
    if (!is_constant || pool.is_exact_number(id)) continue;
    const std::optional<double> v = eval_f64_node(id, no_bindings, pool, values);
    // A pole rounded away shows as a large finite double (tan(π/2) is
    // 1.6e16): only such values are checked.
    if (v && std::isfinite(*v) && std::fabs(*v) >= 0x1p32 && operands_finite && pole_checks < kPoleChecks &&
        (std::holds_alternative<node::Func>(n) || std::holds_alternative<node::Pow>(n))) {
      ++pole_checks;
      if (std::optional<JitError> pole = rounded_away_pole(id, operands, pool)) return pole;
      continue;
    }
    if (!v || std::isfinite(*v) || !operands_finite) continue;
    BallBindings ctx(128);
    const std::optional<ArbBall> ball = eval_ball(ctx, id, pool);
    if (ball && !ball->is_non_finite()) return JitError{JitError::Kind::PastDoubleRange, display_plain(pool, id), {}};
  }
  return std::nullopt;
}

VELTRANE_ERROR_FROM_TABLE(JitError, kJitErrorTable)

std::optional<JitError> compile_refusal(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  const absl::flat_hash_set<ExprId, KeyedIntHash> input_set(inputs.begin(), inputs.end());
  const PrimitiveRegistry& registry = global_registry();
  // (node, in the place of a condition): a Predicate has a value only there.
  absl::flat_hash_set<std::pair<ExprId, bool>> seen;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::vector<ExprId> operands;
  while (!stack.empty()) {
    const auto [id, condition] = stack.back();
    stack.pop_back();
    if (!seen.insert({id, condition}).second || input_set.contains(id)) continue;
    const ExprNode& n = pool.get(id);
    // An exact number is rounded once, as a whole (eval/exact_fold.hpp).
    if (pool.is_exact_number(id)) {
      if (std::optional<BigRat> q = exact_number_value(id, pool); q && !std::isfinite(rational_to_f64(*q))) {
        return JitError{JitError::Kind::PastDoubleRange, display_plain(pool, id), {}};
      }
      continue;
    }
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->name != "pi") return JitError{JitError::Kind::UnboundSymbol, s->name, {}};
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      const Primitive* prim = registry.find(f->name);
      if (prim == nullptr || !registry.capabilities(f->name).has(PrimitiveCapabilities::kNumericF64)) {
        return JitError{JitError::Kind::UnknownFunction, display_plain(pool, id), {}};
      }
      // The registry's f64 values answer only for the function's arities.
      bool has_value = false;
      for (double sample : {0.375, 1.625, -2.25}) {
        const std::vector<double> args(f->args.size(), sample);
        has_value = has_value || prim->numeric_f64(std::span<const double>(args)).has_value();
      }
      if (!has_value) {
        return JitError{JitError::Kind::WrongArity, display_plain(pool, id), std::to_string(f->args.size())};
      }
    } else if (std::holds_alternative<node::RootSum>(n) || std::holds_alternative<node::Forall>(n) ||
               std::holds_alternative<node::Exists>(n) || std::holds_alternative<node::BigO>(n) ||
               (std::holds_alternative<node::Predicate>(n) && !condition)) {
      return JitError{JitError::Kind::NoValue, display_plain(pool, id), {}};
    }
    // The operands: a Piecewise's conditions and the operands of And, Or and
    // Not stand in the place of conditions, every other operand in that of
    // a value.
    if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
      for (const auto& [cond, val] : pw->branches) {
        stack.emplace_back(cond, true);
        stack.emplace_back(val, false);
      }
      stack.emplace_back(pw->otherwise, false);
      continue;
    }
    const auto* pr = std::get_if<node::Predicate>(&n);
    const bool logical = pr != nullptr && (pr->kind == PredicateKind::And || pr->kind == PredicateKind::Or ||
                                           pr->kind == PredicateKind::Not);
    operands.clear();
    compiled_push_operands(n, operands);
    // The exact operands of a sum or product are combined exactly and
    // rounded once: that value, not each operand's, must be a double.
    const auto* sum = std::get_if<node::Add>(&n);
    const auto* product = std::get_if<node::Mul>(&n);
    if (sum != nullptr || product != nullptr) {
      const IdList& args = sum != nullptr ? sum->args : product->args;
      if (std::optional<ExactPart> part = exact_part(args, sum != nullptr, pool)) {
        if (!std::isfinite(part->value)) {
          return JitError{JitError::Kind::PastDoubleRange, display_plain(pool, args[part->first]), {}};
        }
        std::erase_if(operands, [&](ExprId c) { return pool.is_exact_number(c); });
      }
    }
    for (ExprId c : operands) stack.emplace_back(c, logical);
  }
  return constant_past_double_range(root, input_set, pool);
}

namespace {

// The registry's f64 value of a Func step at its argument values.
inline std::optional<double> compiled_func_value(const InterpretedBody::Step& st, std::span<const double> args) {
  if (st.unary != nullptr) return st.unary(args[0]);
  if (st.primitive == nullptr) return std::nullopt;
  return st.primitive->numeric_f64(args);
}

// The straight-line program at one point: the node-table evaluator's
// operations (sums from 0.0, products from 1.0 left to right, the C library's
// pow, the registry's f64 functions), and NaN as soon as a node has no value
// or a node below the root a value that is not finite (a pole or an overflow
// on the way leaves the point without a value, even when a later step would
// make it finite again); the root's own value is returned as it is, ±∞
// included.
double compiled_run_steps(const InterpretedBody& body, const double* values) {
  absl::InlinedVector<double, 64> slots(body.steps.size());
  absl::InlinedVector<double, 4> args;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < body.steps.size(); ++i) {
    const InterpretedBody::Step& st = body.steps[i];
    const std::uint32_t* ops = body.operands_of(st);
    double v = 0.0;
    switch (st.kind) {
      case InterpretedBody::Step::Kind::Constant: v = st.constant; break;
      case InterpretedBody::Step::Kind::Input: v = values[st.first]; break;
      case InterpretedBody::Step::Kind::Unbound: return nan;
      case InterpretedBody::Step::Kind::Add:
        v = 0.0;
        for (std::uint32_t k = 0; k < st.count; ++k) v += slots[ops[k]];
        break;
      case InterpretedBody::Step::Kind::Mul:
        v = 1.0;
        for (std::uint32_t k = 0; k < st.count; ++k) v *= slots[ops[k]];
        break;
      case InterpretedBody::Step::Kind::Pow: v = library_pow(slots[st.first], slots[st.count]); break;
      case InterpretedBody::Step::Kind::Func: {
        args.clear();
        for (std::uint32_t k = 0; k < st.count; ++k) args.push_back(slots[ops[k]]);
        std::optional<double> r = compiled_func_value(st, std::span<const double>(args));
        if (!r) return nan;
        v = *r;
        break;
      }
    }
    if (!std::isfinite(v) && i + 1 < body.steps.size()) return nan;
    slots[i] = v;
  }
  return slots.back();
}

// The points of one block of the straight-line program, and the most steps
// a program run by blocks may have: its rows stay within 2 MiB per thread,
// and a longer program runs point by point.
constexpr std::size_t kStepBlock = 256;
constexpr std::size_t kMostBlockSteps = 1024;

// Whole-block loops over rows that never overlap (every step writes a row
// of its own): fixed-length loops the compiler vectorises.
inline void block_add(double* __restrict dst, const double* __restrict a) {
  for (std::size_t p = 0; p < kStepBlock; ++p) dst[p] += a[p];
}
inline void block_mul(double* __restrict dst, const double* __restrict a) {
  for (std::size_t p = 0; p < kStepBlock; ++p) dst[p] *= a[p];
}
inline void block_check(double* __restrict check, const double* __restrict row) {
  for (std::size_t p = 0; p < kStepBlock; ++p) check[p] += row[p] - row[p];
}

// The straight-line program over the points [lo, lo + len) of the columns
// (len at most kStepBlock), step by step across the block: each step runs
// its operation over every point before the next step starts, so the
// dispatch on the step's kind is paid once per block and the loops of sums
// and products vectorise. Per point the operations and their order are
// those of compiled_run_steps, and so is the answer: values below the root
// are checked as in native code, through a running sum of v − v per point
// (0 while every value is finite, NaN after one that is not, or after a
// function without a value), and such a point gives NaN. Steps after a bad
// value still run at that point, and a short last block runs on padding
// past len; both only compute values that are dropped.
void compiled_run_steps_block(const InterpretedBody& body, const double* const* columns, std::size_t lo,
                              std::size_t len, double* out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n_steps = body.steps.size();
  // One row of kStepBlock values per step; an input's row is its column
  // itself, unless the block is short.
  thread_local std::vector<double> rows;
  thread_local std::vector<const double*> row_of;
  rows.resize(n_steps * kStepBlock);
  row_of.assign(n_steps, nullptr);
  alignas(64) std::array<double, kStepBlock> check{};
  absl::InlinedVector<double, 4> args;
  for (std::size_t i = 0; i < n_steps; ++i) {
    const InterpretedBody::Step& st = body.steps[i];
    const std::uint32_t* ops = body.operands_of(st);
    double* dst = rows.data() + i * kStepBlock;
    const double* row = dst;
    switch (st.kind) {
      case InterpretedBody::Step::Kind::Constant: std::fill(dst, dst + kStepBlock, st.constant); break;
      case InterpretedBody::Step::Kind::Input:
        if (len == kStepBlock) {
          row = columns[st.first] + lo;
        } else {
          std::copy(columns[st.first] + lo, columns[st.first] + lo + len, dst);
          std::fill(dst + len, dst + kStepBlock, 0.0);
        }
        break;
      case InterpretedBody::Step::Kind::Unbound: std::fill(out + lo, out + lo + len, nan); return;
      case InterpretedBody::Step::Kind::Add:
      case InterpretedBody::Step::Kind::Mul: {
        const bool add = st.kind == InterpretedBody::Step::Kind::Add;
        std::fill(dst, dst + kStepBlock, add ? 0.0 : 1.0);
        for (std::uint32_t k = 0; k < st.count; ++k) {
          if (add) {
            block_add(dst, row_of[ops[k]]);
          } else {
            block_mul(dst, row_of[ops[k]]);
          }
        }
        break;
      }
      case InterpretedBody::Step::Kind::Pow: {
        const double* b = row_of[st.first];
        const double* e = row_of[st.count];
        for (std::size_t p = 0; p < kStepBlock; ++p) dst[p] = library_pow(b[p], e[p]);
        break;
      }
      case InterpretedBody::Step::Kind::Func: {
        if (st.unary != nullptr) {
          const double* a = row_of[ops[0]];
          for (std::size_t p = 0; p < kStepBlock; ++p) dst[p] = st.unary(a[p]);
          break;
        }
        for (std::size_t p = 0; p < kStepBlock; ++p) {
          args.clear();
          for (std::uint32_t k = 0; k < st.count; ++k) args.push_back(row_of[ops[k]][p]);
          const std::optional<double> r = compiled_func_value(st, std::span<const double>(args));
          if (r) {
            dst[p] = *r;
          } else {
            dst[p] = 0.0;
            check[p] = nan;
          }
        }
        break;
      }
    }
    row_of[i] = row;
    if (i + 1 < n_steps) block_check(check.data(), row);
  }
  const double* root = row_of[n_steps - 1];
  for (std::size_t p = 0; p < len; ++p) out[lo + p] = check[p] == check[p] ? root[p] : nan;
}

// The straight-line program of body (left empty when a node it reaches is of
// another kind).
void compiled_make_steps(InterpretedBody& body) {
  using Step = InterpretedBody::Step;
  absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash> input_index;
  for (std::size_t k = 0; k < body.inputs.size(); ++k) input_index.insert_or_assign(body.inputs[k], k);
  absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash> slot;
  std::vector<Step> steps;
  std::vector<std::uint32_t> operands;
  std::vector<std::string> names;
  auto children = [&](ExprId id) -> std::vector<ExprId> {
    if (input_index.contains(id)) return {};
    const ExprNode& n = body.nodes.at(id);
    if (const auto* a = std::get_if<node::Add>(&n)) return a->args;
    if (const auto* m = std::get_if<node::Mul>(&n)) return m->args;
    if (const auto* f = std::get_if<node::Func>(&n)) return f->args;
    if (const auto* p = std::get_if<node::Pow>(&n)) return {p->base, p->exp};
    return {};
  };
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({body.root, children(body.root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const ExprId kid = top.kids[top.next++];
      if (!slot.contains(kid)) stack.push_back({kid, children(kid)});
      continue;
    }
    const ExprId id = top.id;
    std::vector<ExprId> kids = std::move(top.kids);
    stack.pop_back();
    if (slot.contains(id)) continue;
    Step st{Step::Kind::Constant};
    auto list_operands = [&] {
      st.first = static_cast<std::uint32_t>(operands.size());
      st.count = static_cast<std::uint32_t>(kids.size());
      for (ExprId k : kids) operands.push_back(slot.at(k));
    };
    if (auto it = input_index.find(id); it != input_index.end()) {
      st.kind = Step::Kind::Input;
      st.first = it->second;
    } else {
      const ExprNode& n = body.nodes.at(id);
      if (const auto* s = std::get_if<node::Symbol>(&n)) {
        // π, when it is not an input, is the constant π.
        if (is_pi_symbol(*s)) {
          st.constant = std::numbers::pi;
        } else {
          st.kind = Step::Kind::Unbound;
        }
      } else if (const auto* i = std::get_if<node::Integer>(&n)) {
        st.constant = integer_to_f64(i->value);
      } else if (const auto* q = std::get_if<node::Rational>(&n)) {
        st.constant = rational_to_f64(q->value);
      } else if (const auto* fl = std::get_if<node::Float>(&n)) {
        st.constant = fl->value.to_f64();
      } else if (std::holds_alternative<node::Add>(n)) {
        st.kind = Step::Kind::Add;
        list_operands();
      } else if (std::holds_alternative<node::Mul>(n)) {
        st.kind = Step::Kind::Mul;
        list_operands();
      } else if (std::holds_alternative<node::Pow>(n)) {
        st.kind = Step::Kind::Pow;
        st.first = slot.at(kids[0]);
        st.count = slot.at(kids[1]);
      } else if (const auto* f = std::get_if<node::Func>(&n)) {
        st.kind = Step::Kind::Func;
        st.name = static_cast<std::uint32_t>(names.size());
        st.primitive = global_registry().find(f->name);
        if (st.primitive != nullptr && kids.size() == 1) st.unary = st.primitive->unary_f64();
        names.push_back(f->name);
        list_operands();
      } else {
        return;  // Piecewise and the other kinds: the node-table evaluator
      }
    }
    slot.emplace(id, static_cast<std::uint32_t>(steps.size()));
    steps.push_back(st);
  }
  body.steps = std::move(steps);
  body.operands = std::move(operands);
  body.names = std::move(names);
}

double compiled_interpret_with(const InterpretedBody& body, const double* values, F64Bindings& bindings,
                               F64Memo& memo) {
  if (!body.steps.empty()) return compiled_run_steps(body, values);
  // Every input is a Symbol node of the table (interpreted_body), so the
  // inputs are bound rather than memoised and the memo ends up holding
  // exactly the values this point read: an input on a branch not taken, or
  // not used at all, is never met.
  bindings.clear();
  for (std::size_t k = 0; k < body.inputs.size(); ++k) bindings.insert_or_assign(body.inputs[k], values[k]);
  memo.clear();
  std::optional<double> v = eval_f64_by_symbol_id(body.root, bindings, body.nodes, memo);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!v) return nan;
  // As in the straight-line program: every value met below the root must be
  // finite.
  for (const auto& [id, value] : memo) {
    if (id != body.root && !std::isfinite(value)) return nan;
  }
  return *v;
}

}  // namespace

CompiledFn::CompiledFn(std::size_t n_inputs, InterpretedBody body, bool native_batches)
    : n_inputs_(n_inputs), interpreted_(std::move(body)) {
  // A program of more steps than a block holds stays interpreted: its
  // machine code would cost more to make than a batch saves.
  const std::size_t steps = interpreted_->steps.size();
  if (native_batches && steps != 0 && steps <= kMostBlockSteps) batch_native_ = std::make_shared<BatchNative>();
}

CompiledFn::CompiledFn(std::size_t n_inputs, NativeBody body) : n_inputs_(n_inputs), native_(std::move(body)) {}

double CompiledFn::interpret(const double* values) const {
  // One memo per thread, emptied for every point: an evaluation never waits
  // for other work, so no second evaluation can start on this thread while
  // the memo is in use.
  thread_local F64Bindings bindings;
  thread_local F64Memo memo;
  return compiled_interpret_with(*interpreted_, values, bindings, memo);
}

double CompiledFn::call(std::span<const double> values) const {
  if (values.size() != n_inputs_) {
    panic("expected " + std::to_string(n_inputs_) + " inputs, got " + std::to_string(values.size()));
  }
  if (native_) return native_->scalar()(values.data(), static_cast<std::int64_t>(values.size()));
  return interpret(values.data());
}

void CompiledFn::check_arrays(std::span<const std::span<const double>> arrays, std::size_t n_points) const {
  if (arrays.size() != n_inputs_) {
    panic("expected " + std::to_string(n_inputs_) + " input arrays, got " + std::to_string(arrays.size()));
  }
  for (const auto& a : arrays) {
    if (a.size() != n_points) panic("all input arrays must have the same length");
  }
}

const NativeProgram* CompiledFn::batch_program(std::size_t n_points) const {
  if (!batch_native_) return nullptr;
  BatchNative& lazy = *batch_native_;
  if (!lazy.made.load(std::memory_order_acquire)) {
    if (n_points < kNativeBatchPoints) return nullptr;
    std::call_once(lazy.once, [&] {
      Result<NativeProgram, JitError> made = compile_native_program(*interpreted_);
      if (made.ok()) lazy.program.emplace(std::move(made.value()));
      lazy.made.store(true, std::memory_order_release);
    });
  }
  return lazy.program ? &*lazy.program : nullptr;
}

void CompiledFn::run_chunk(const NativeProgram* program, const double* const* columns, std::size_t lo, std::size_t len,
                           double* out) const {
  if (program != nullptr) {
    thread_local std::vector<const double*> from;
    from.resize(n_inputs_);
    for (std::size_t k = 0; k < n_inputs_; ++k) from[k] = columns[k] + lo;
    program->entry()(from.data(), out + lo, static_cast<std::int64_t>(len));
    return;
  }
  if (native_) {
    // The bulk entry reads input k of point j at base[k · len + j]: one
    // column is read in place, several are gathered into the chunk's own
    // input-major block first.
    static const double no_inputs = 0.0;
    const auto count = static_cast<std::int64_t>(len);
    const auto n_in = static_cast<std::int64_t>(n_inputs_);
    if (n_inputs_ == 0) {
      native_->bulk()(&no_inputs, n_in, out + lo, count);
    } else if (n_inputs_ == 1) {
      native_->bulk()(columns[0] + lo, n_in, out + lo, count);
    } else {
      thread_local std::vector<double> block;
      block.resize(n_inputs_ * len);
      for (std::size_t k = 0; k < n_inputs_; ++k) {
        std::copy(columns[k] + lo, columns[k] + lo + len, block.begin() + static_cast<std::ptrdiff_t>(k * len));
      }
      native_->bulk()(block.data(), n_in, out + lo, count);
    }
    return;
  }
  if (!interpreted_->steps.empty() && interpreted_->steps.size() <= kMostBlockSteps) {
    for (std::size_t b = lo; b < lo + len; b += kStepBlock) {
      compiled_run_steps_block(*interpreted_, columns, b, std::min(kStepBlock, lo + len - b), out);
    }
    return;
  }
  constexpr std::size_t kInline = 16;
  std::array<double, kInline> small{};
  std::vector<double> large;
  double* point = small.data();
  if (n_inputs_ > kInline) {
    large.resize(n_inputs_);
    point = large.data();
  }
  for (std::size_t i = lo; i < lo + len; ++i) {
    for (std::size_t j = 0; j < n_inputs_; ++j) point[j] = columns[j][i];
    out[i] = interpret(point);
  }
}

Status<BudgetExceeded> CompiledFn::run_columns(const double* const* columns, std::size_t n_points, double* out) const {
  const NativeProgram* program = batch_program(n_points);
  for (std::size_t lo = 0; lo < n_points; lo += kBatchChunk) {
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(*stop);
    run_chunk(program, columns, lo, std::min(kBatchChunk, n_points - lo), out);
  }
  return Unit{};
}

Status<BudgetExceeded> CompiledFn::call_batch(std::span<const std::span<const double>> arrays,
                                              std::span<double> out) const {
  check_arrays(arrays, out.size());
  std::vector<const double*> columns;
  columns.reserve(arrays.size());
  for (const auto& a : arrays) columns.push_back(a.data());
  return run_columns(columns.data(), out.size(), out.data());
}

Status<BudgetExceeded> CompiledFn::call_batch_flat(std::span<const double> inputs_flat, std::span<double> out) const {
  const std::size_t n_points = out.size();
  if (inputs_flat.size() != n_inputs_ * n_points) {
    panic("inputs_flat length " + std::to_string(inputs_flat.size()) + " != n_inputs(" + std::to_string(n_inputs_) +
          ") * n_points(" + std::to_string(n_points) + ")");
  }
  std::vector<const double*> columns;
  columns.reserve(n_inputs_);
  for (std::size_t k = 0; k < n_inputs_; ++k) columns.push_back(inputs_flat.data() + k * n_points);
  return run_columns(columns.data(), n_points, out.data());
}

Status<BudgetExceeded> CompiledFn::call_batch_par(std::span<const std::span<const double>> arrays,
                                                  std::span<double> out) const {
  check_arrays(arrays, out.size());
  const std::size_t n_points = out.size();
  if (n_points == 0) return Unit{};
  std::vector<const double*> columns;
  columns.reserve(arrays.size());
  for (const auto& a : arrays) columns.push_back(a.data());
  // Enough chunks for every worker to take several, none above kBatchChunk,
  // each a whole number of 256 points (the blocks of the interpreter and of
  // native code fit in it, so only the last chunk has points left over).
  const std::size_t tasks = 8 * fork_join_thread_count();
  const std::size_t even = ((n_points + tasks - 1) / tasks + 255) / 256 * 256;
  const std::size_t chunk = std::clamp<std::size_t>(even, 256, kBatchChunk);
  const std::size_t n_chunks = (n_points + chunk - 1) / chunk;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  std::mutex stop_mutex;
  std::optional<BudgetExceeded> first_stop;
  const NativeProgram* program = batch_program(n_points);
  fork_join_for(n_chunks, [&](std::size_t c) {
    if (stopped.load(std::memory_order_relaxed)) return;
    // Budgets belong to the thread that pushed them; cancellation is the
    // process's.
    std::optional<BudgetExceeded> stop =
        std::this_thread::get_id() == caller
            ? check_budget()
            : (is_cancelled() ? std::optional(BudgetExceeded::cancelled()) : std::nullopt);
    if (stop) {
      std::lock_guard<std::mutex> lock(stop_mutex);
      if (!first_stop) first_stop = stop;
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    const std::size_t lo = c * chunk;
    run_chunk(program, columns.data(), lo, std::min(chunk, n_points - lo), out.data());
  });
  if (first_stop) return err(*first_stop);
  return Unit{};
}

std::size_t count_dag_nodes(ExprId root, const ExprPool& pool) {
  absl::flat_hash_set<ExprId, KeyedIntHash> seen;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprNode& n = pool.get(id);
    if (const auto* o = std::get_if<node::BigO>(&n)) {
      stack.push_back(o->arg);
    } else {
      compiled_push_operands(n, stack);
    }
  }
  return seen.size();
}

namespace {

// Exact numbers folded before they are rounded (eval/exact_fold.hpp), in the
// body's own copies: a compound exact number becomes the Float of its
// rounded value, and a sum or product with two or more exact operands gets
// one new operand, a Float of their exact combination rounded once, in the
// place of the first of them. The new operands take ids above every id of
// the body and of its inputs.
void fold_exact_numbers(InterpretedBody& body, const ExprPool& pool) {
  auto rounded = [](double v) { return ExprNode(node::Float{BigFloat::from_f64(53, v)}); };
  ExprId next_id = 0;
  for (const auto& [id, n] : body.nodes) next_id = std::max(next_id, id);
  for (ExprId in : body.inputs) next_id = std::max(next_id, in);
  ++next_id;
  std::vector<std::pair<ExprId, ExprNode>> added;
  for (auto& [id, n] : body.nodes) {
    if (is_compound_exact_number(id, pool)) {
      if (std::optional<BigRat> q = exact_number_value(id, pool)) n = rounded(rational_to_f64(*q));
      continue;
    }
    IdList* args = nullptr;
    bool is_add = false;
    if (auto* a = std::get_if<node::Add>(&n)) {
      args = &a->args;
      is_add = true;
    } else if (auto* m = std::get_if<node::Mul>(&n)) {
      args = &m->args;
    }
    if (args == nullptr) continue;
    const std::optional<ExactPart> part = exact_part(*args, is_add, pool);
    if (!part) continue;
    std::vector<ExprId> kept;
    for (std::size_t i = 0; i < args->size(); ++i) {
      if (i == part->first) {
        kept.push_back(next_id);
      } else if (!pool.is_exact_number((*args)[i])) {
        kept.push_back((*args)[i]);
      }
    }
    added.emplace_back(next_id++, rounded(part->value));
    *args = IdList(kept);
  }
  for (auto& [id, n] : added) body.nodes.emplace(id, std::move(n));
}

}  // namespace

InterpretedBody interpreted_body(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  InterpretedBody body;
  body.inputs = inputs;
  body.root = root;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (body.nodes.contains(id)) continue;
    const ExprNode& n = pool.get(id);
    compiled_push_operands(n, stack);
    body.nodes.emplace(id, n);
  }
  fold_exact_numbers(body, pool);
  compiled_make_steps(body);
  // An input is a given value, whatever its kind: in the table it becomes a
  // Symbol node, bound by its id at every call, so the node-table evaluator
  // never computes a compound input from its operands (the steps above look
  // inputs up first on their own).
  for (const ExprId id : body.inputs) {
    auto it = body.nodes.find(id);
    if (it != body.nodes.end() && !std::holds_alternative<node::Symbol>(it->second)) {
      it->second = node::Symbol{Name("input"), Domain::Real};
    }
  }
  return body;
}

CompiledFn build_interpreted_fn(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  return CompiledFn(inputs.size(), interpreted_body(root, inputs, pool));
}

double interpreted_fn_call(const InterpretedBody& fn, std::span<const double> values) {
  F64Bindings bindings;
  const std::size_t n = std::min(fn.inputs.size(), values.size());
  for (std::size_t k = 0; k < n; ++k) bindings.insert_or_assign(fn.inputs[k], values[k]);
  F64Memo memo;
  std::optional<double> v = eval_f64_by_symbol_id(fn.root, bindings, fn.nodes, memo);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

// Above this many distinct nodes Auto mode keeps the interpreter.
constexpr std::size_t kMaxNativeNodes = 1 << 14;

Result<CompiledFnRef, JitError> compile_expr(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                             const CompileOptions& options) {
  if (std::optional<JitError> refused = compile_refusal(root, inputs, pool)) return err(std::move(*refused));
  bool native = false;
  switch (options.mode) {
    case CompileMode::Auto: {
      const bool hint_small = !options.size_hint || *options.size_hint <= 16;
      const std::size_t nodes = count_dag_nodes(root, pool);
      native = !(nodes <= 64 && hint_small) && nodes <= kMaxNativeNodes;
      break;
    }
    case CompileMode::Interpreter: native = false; break;
    case CompileMode::Native: native = true; break;
  }
  if (native) {
    Result<CompiledFn, JitError> made = compile_native(root, inputs, pool);
    if (made.ok()) return std::make_shared<const CompiledFn>(std::move(made.value()));
  }
  // Auto mode's interpreter takes native code for its large batches.
  return std::make_shared<const CompiledFn>(inputs.size(), interpreted_body(root, inputs, pool),
                                            options.mode == CompileMode::Auto);
}

}  // namespace veltrane
