// Compiled functions: the backend choice, the interpreted body and every
// evaluation entry.
//
// The interpreter is the node-table evaluator of eval/ over copies of the
// nodes, so a compiled function never reads its pool again. Its memo is
// seeded with the inputs before each point: every input, a compound one
// included, is then a given value exactly as in native code, where inputs are
// loaded before any node is computed. The memo is reused (emptied between
// points, keeping its capacity): one per batch, one per thread for single
// points and the parallel batch.

#include "codegen/compiled_fn.hpp"

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/panic.hpp"
#include "simplify/fork_join.hpp"

namespace veltrane {

std::string JitError::display() const {
  switch (kind) {
    case Kind::UnsupportedNode: return "unsupported expression node: " + detail;
    case Kind::CompilationFailed: return "JIT compilation failed: " + detail;
    case Kind::Init: return "LLVM native target initialisation failed: " + detail;
    case Kind::NotAvailable: return "JIT not available: " + detail;
  }
  return detail;
}

CompiledFn::CompiledFn(std::size_t n_inputs, InterpretedBody body)
    : n_inputs_(n_inputs), interpreted_(std::move(body)) {}

CompiledFn::CompiledFn(std::size_t n_inputs, NativeBody body) : n_inputs_(n_inputs), native_(std::move(body)) {}

namespace {

const F64Bindings& compiled_no_bindings() {
  static const F64Bindings empty;
  return empty;
}

// One point of the interpreter with the caller's memo, which is emptied
// first and then holds the inputs (a later equal id replacing an earlier
// value).
double compiled_interpret_with(const InterpretedBody& body, const double* values, F64Memo& memo) {
  memo.clear();
  for (std::size_t k = 0; k < body.inputs.size(); ++k) memo.insert_or_assign(body.inputs[k], values[k]);
  std::optional<double> v = eval_f64_by_symbol_id(body.root, compiled_no_bindings(), body.nodes, memo);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double CompiledFn::interpret(const double* values) const {
  // One memo per thread, emptied for every point: an evaluation never waits
  // for other work, so no second evaluation can start on this thread while
  // the memo is in use.
  thread_local F64Memo memo;
  return compiled_interpret_with(*interpreted_, values, memo);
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

void CompiledFn::call_batch(std::span<const std::span<const double>> arrays, std::span<double> out) const {
  check_arrays(arrays, out.size());
  std::vector<double> flat;
  flat.reserve(arrays.size() * out.size());
  for (const auto& a : arrays) flat.insert(flat.end(), a.begin(), a.end());
  call_batch_flat(flat, out);
}

void CompiledFn::call_batch_flat(std::span<const double> inputs_flat, std::span<double> out) const {
  const std::size_t n_points = out.size();
  if (inputs_flat.size() != n_inputs_ * n_points) {
    panic("inputs_flat length " + std::to_string(inputs_flat.size()) + " != n_inputs(" + std::to_string(n_inputs_) +
          ") * n_points(" + std::to_string(n_points) + ")");
  }
  if (n_points == 0) return;
  if (native_) {
    native_->bulk()(inputs_flat.data(), static_cast<std::int64_t>(n_inputs_), out.data(),
                    static_cast<std::int64_t>(n_points));
    return;
  }
  std::vector<double> row(n_inputs_, 0.0);
  F64Memo memo;
  for (std::size_t i = 0; i < n_points; ++i) {
    for (std::size_t j = 0; j < n_inputs_; ++j) row[j] = inputs_flat[i + j * n_points];
    out[i] = compiled_interpret_with(*interpreted_, row.data(), memo);
  }
}

void CompiledFn::call_batch_par(std::span<const std::span<const double>> arrays, std::span<double> out) const {
  check_arrays(arrays, out.size());
  constexpr std::size_t kInline = 16;
  fork_join_for(out.size(), [&](std::size_t i) {
    // The point's values, gathered in input order.
    std::array<double, kInline> small{};
    std::vector<double> large;
    double* point = small.data();
    if (n_inputs_ > kInline) {
      large.resize(n_inputs_);
      point = large.data();
    }
    for (std::size_t j = 0; j < n_inputs_; ++j) point[j] = arrays[j][i];
    out[i] = native_ ? native_->scalar()(point, static_cast<std::int64_t>(n_inputs_)) : interpret(point);
  });
}

std::size_t count_dag_nodes(ExprId root, const ExprPool& pool) {
  absl::flat_hash_set<ExprId, KeyedIntHash> seen;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprNode& n = pool.get(id);
    if (const auto* a = std::get_if<node::Add>(&n)) {
      stack.insert(stack.end(), a->args.begin(), a->args.end());
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      stack.insert(stack.end(), m->args.begin(), m->args.end());
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      stack.insert(stack.end(), f->args.begin(), f->args.end());
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      stack.push_back(p->base);
      stack.push_back(p->exp);
    } else if (const auto* o = std::get_if<node::BigO>(&n)) {
      stack.push_back(o->arg);
    }
  }
  return seen.size();
}

CompiledFn build_interpreted_fn(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  InterpretedBody body;
  body.inputs = inputs;
  body.root = root;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (body.nodes.contains(id)) continue;
    const ExprNode& n = pool.get(id);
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
    body.nodes.emplace(id, n);
  }
  return CompiledFn(inputs.size(), std::move(body));
}

Result<CompiledFnRef, JitError> compile_expr(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                             const CompileOptions& options) {
  bool native = false;
  switch (options.mode) {
    case CompileMode::Auto: {
      const bool hint_small = !options.size_hint || *options.size_hint <= 16;
      native = !(count_dag_nodes(root, pool) <= 64 && hint_small);
      break;
    }
    case CompileMode::Interpreter: native = false; break;
    case CompileMode::Native: native = true; break;
  }
  if (native) {
    Result<CompiledFn, JitError> made = compile_native(root, inputs, pool);
    if (made.ok()) return std::make_shared<const CompiledFn>(std::move(made.value()));
  }
  return std::make_shared<const CompiledFn>(build_interpreted_fn(root, inputs, pool));
}

}  // namespace veltrane
