#pragma once
// Compiled functions: an expression of a fixed, ordered list of inputs turned
// into an f64 function that is called at one point or over whole batches.
//
//   compile_expr         picks the body: the interpreter for small
//                        expressions (at most 64 distinct nodes), native code
//                        (native_jit.cpp) otherwise, and the interpreter
//                        again when native code cannot be made, so compiling
//                        never fails for the caller
//   count_dag_nodes      the distinct nodes the backend choice counts
//   build_interpreted_fn a body that owns copies of the nodes it evaluates
//   compile_native       machine code through LLVM's ORC JIT
//   CompiledFn           call (one point), call_batch (one column per
//                        input), call_batch_flat (input-major), and
//                        call_batch_par (the points on the fork-join pool)
//
// A CompiledFn never changes after it is built and is shared by reference
// counting; it may be called from several threads at once. Its interpreter
// never touches the pool again, and its native code lives exactly as long
// as the function.
//
// Inputs are taken as given values, whatever their kind: both bodies look an
// input's id up before computing a node, so an input that is a compound
// subexpression takes the supplied value (the later of two equal inputs
// wins). Points the interpreter cannot value (an unbound symbol, a function
// without an f64 value, an undecided condition, a predicate, quantifier, BigO
// or RootSum) give NaN.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

enum class CompileMode : std::uint8_t {
  Interpreter = 0,
  Native = 1,
  Auto = 2,
};

struct CompileOptions {
  // In Auto mode, a hint above 16 asks for native code whatever the size.
  std::optional<std::size_t> size_hint;
  CompileMode mode = CompileMode::Auto;

  bool operator==(const CompileOptions&) const = default;
};

// A failure to make native code; compile_expr answers every one of them with
// the interpreter, so it reaches nobody but the tests and the cache's callers.
struct JitError {
  enum class Kind : std::uint8_t {
    UnsupportedNode = 0,  // "unsupported expression node: {}"
    CompilationFailed,    // "JIT compilation failed: {}"
    Init,                 // "LLVM native target initialisation failed: {}"
    NotAvailable,         // "JIT not available: {}"
  };
  Kind kind;
  std::string detail;

  std::string display() const;
};

// The interpreter's program: copies of every node reachable from the root.
struct InterpretedBody {
  std::vector<ExprId> inputs;
  NodeTable nodes;
  ExprId root = 0;
};

// Machine code made by compile_native; owns the code module.
class NativeBody {
 public:
  using ScalarEntry = double (*)(const double* values, std::int64_t count);
  using BulkEntry = void (*)(const double* inputs_flat, std::int64_t n_inputs, double* out, std::int64_t n_points);

  // `module` is the owner of the code behind both entries.
  NativeBody(ScalarEntry scalar, BulkEntry bulk, std::shared_ptr<void> module)
      : scalar_(scalar), bulk_(bulk), module_(std::move(module)) {}

  ScalarEntry scalar() const { return scalar_; }
  BulkEntry bulk() const { return bulk_; }

 private:
  ScalarEntry scalar_;
  BulkEntry bulk_;
  std::shared_ptr<void> module_;
};

class CompiledFn {
 public:
  CompiledFn(std::size_t n_inputs, InterpretedBody body);
  CompiledFn(std::size_t n_inputs, NativeBody body);

  std::size_t n_inputs() const { return n_inputs_; }
  bool is_native() const { return native_.has_value(); }

  // The value at one point; the number of values must be n_inputs (a panic
  // "expected {} inputs, got {}" otherwise).
  double call(std::span<const double> values) const;
  // out[i] = f(arrays[0][i], arrays[1][i], ...). One array per input, each
  // as long as out (panics "expected {} input arrays, got {}" and "all input
  // arrays must have the same length"). A function without inputs fills
  // every slot with its constant value.
  void call_batch(std::span<const std::span<const double>> arrays, std::span<double> out) const;
  // The same over one input-major array: the value of input j at point i is
  // inputs_flat[j * out.size() + i] (panic "inputs_flat length {} !=
  // n_inputs({}) * n_points({})" on a length mismatch).
  void call_batch_flat(std::span<const double> inputs_flat, std::span<double> out) const;
  // call_batch with one task per point on the process-wide fork-join pool.
  void call_batch_par(std::span<const std::span<const double>> arrays, std::span<double> out) const;

 private:
  double interpret(const double* values) const;
  void check_arrays(std::span<const std::span<const double>> arrays, std::size_t n_points) const;

  std::size_t n_inputs_;
  std::optional<InterpretedBody> interpreted_;
  std::optional<NativeBody> native_;
};

using CompiledFnRef = std::shared_ptr<const CompiledFn>;

// The number of distinct nodes reachable from root through Add, Mul and Func
// arguments, Pow base and exponent and the BigO argument (a Piecewise counts
// as one node).
std::size_t count_dag_nodes(ExprId root, const ExprPool& pool);

CompiledFn build_interpreted_fn(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);

// Native code of root over inputs (native_jit.cpp).
Result<CompiledFn, JitError> compile_native(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);

// Auto: the interpreter for at most 64 distinct nodes and no hint above 16,
// else native code; Interpreter and Native force a body. A native failure
// falls back to the interpreter silently, so the result is always a value.
Result<CompiledFnRef, JitError> compile_expr(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                             const CompileOptions& options = {});

// The runtime routines native code calls, by their table index (0 sin ...
// 20 sign); exposed so that tests can check the system's own definitions.
double jit_runtime_atanh(double x);
double jit_runtime_round(double x);
double jit_runtime_sign(double x);

}  // namespace veltrane
