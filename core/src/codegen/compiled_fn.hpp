#pragma once
// Compiled functions: an expression of a fixed, ordered list of inputs turned
// into an f64 function that is called at one point or over whole batches.
//
//   compile_expr         picks the body: the interpreter for small
//                        expressions (at most 64 distinct nodes), native code
//                        (native_jit.cpp) otherwise, and the interpreter
//                        again when native code cannot be made, so compiling
//                        never fails for the caller; in Auto mode also the
//                        interpreter for more than kMaxNativeNodes distinct
//                        nodes, whose native code would take LLVM minutes and
//                        gigabytes to make (and that work cannot be stopped)
//   count_dag_nodes      the distinct nodes the backend choice counts
//   build_interpreted_fn a body that owns copies of the nodes it evaluates
//   compile_native       machine code through LLVM's ORC JIT
//   CompiledFn           call (one point), call_batch (one column per
//                        input), call_batch_flat (input-major), and
//                        call_batch_par (the points on the fork-join pool)
//   compile_native_program  machine code of an interpreted body's
//                        straight-line program, with the interpreter's own
//                        operations, for the batches of Auto mode
//
// A CompiledFn's values never change after it is built (the one thing it
// adds later is the native code of Auto mode's interpreter, made once by
// its first large batch); it is shared by reference counting and may be
// called from several threads at once. Its interpreter
// never touches the pool again, and its native code lives exactly as long
// as the function.
//
// Inputs are taken as given values, whatever their kind: both bodies look an
// input's id up before computing a node, so an input that is a compound
// subexpression takes the supplied value; of an input listed twice, the
// later position's value is taken (every position keeps its argument). A
// symbol that is not an input, an unknown function or one given a number of
// arguments it has no value for are refused when compiling (E-JIT-001 ...
// E-JIT-003), and so is a node that a compiled function values at no point:
// a RootSum, a quantifier, BigO, a predicate used as a value rather than
// as a condition, or a constant whose double is finite only because rounding
// moved a pole off its argument, tan(π/2) or 1/sin(π) (E-JIT-005), and a constant whose value (an exact number
// folded exactly, or a function of constants) is past the range of doubles,
// which would make every point pass an infinite value (E-JIT-006). Points the interpreter still cannot value (an
// undecided condition, a value on the way that is not finite) give NaN.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

class Primitive;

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

// A failure of compile_expr or of native code. The first four kinds are
// failures to make native code; compile_expr answers every one of them with
// the interpreter, so they reach nobody but the tests and the cache's
// callers. The last four are refusals of the expression itself, made before
// any body is built: a compiled function never returns NaN for a reason
// known at compile time.
struct JitError {
  enum class Kind : std::uint8_t {
    UnsupportedNode = 0,  // "unsupported expression node: {}"
    CompilationFailed,    // "JIT compilation failed: {}"
    Init,                 // "LLVM native target initialisation failed: {}"
    NotAvailable,         // "JIT not available: {}"
    UnknownFunction,      // E-JIT-001, detail: the Func node
    WrongArity,           // E-JIT-002, detail: the Func node; count: its arguments
    UnboundSymbol,        // E-JIT-003, detail: the symbol's name
    NoValue,              // E-JIT-005, detail: the node (a RootSum, quantifier, BigO, or predicate as a value)
    PastDoubleRange,      // E-JIT-006, detail: the constant
  };
  static constexpr std::size_t kKinds = 9;
  Kind kind;
  std::string detail;
  std::string count{};  // WrongArity

  bool operator==(const JitError&) const = default;
  std::string display() const;
  std::string_view code() const;  // empty for the first four kinds
  std::optional<std::string_view> remediation() const;
  // One of the refusals of the expression (a code of its own).
  bool is_refusal() const { return kind >= Kind::UnknownFunction; }
};

// Why root over inputs cannot be compiled into a function that has a value
// wherever its parts do, or none: an input listed twice, then, walking the
// nodes as the interpreter does (an input's operands are not visited), a
// symbol that is not an input (the symbol "pi" excepted: it is π unless it
// is bound), a function the registry does not know or whose f64 value
// exists for no argument list of this length (tried at three sample points),
// a RootSum, Forall, Exists or BigO node, or a Predicate in the place of a
// value (a Piecewise condition and the operands of And, Or and Not are
// conditions).
std::optional<JitError> compile_refusal(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);

// The interpreter's program: copies of every node reachable from the root.
struct InterpretedBody {
  std::vector<ExprId> inputs;
  NodeTable nodes;
  ExprId root = 0;

  // The same evaluation as a straight-line program, made when every node it
  // reaches (stopping at inputs) is a number, symbol, sum, product, power or
  // function: one step per node in post order, each writing its own slot.
  struct Step {
    enum class Kind : std::uint8_t { Constant, Input, Unbound, Add, Mul, Pow, Func };
    Kind kind;
    std::uint32_t first = 0;  // Input: the value index; Add, Mul, Func: the first operand in `operands`; Pow: base
    std::uint32_t count = 0;  // Add, Mul, Func: the number of operands; Pow: exponent slot
    double constant = 0.0;
    std::uint32_t name = 0;                // Func: its index in `names`
    const Primitive* primitive = nullptr;  // Func: the registry's entry of that name (none: no value)
    double (*unary)(double) = nullptr;     // Func of one argument: the entry's plain function, if it has one
  };
  std::vector<Step> steps;              // empty: the node-table evaluator
  std::vector<std::uint32_t> operands;  // slots
  std::vector<std::string> names;

  // The operand slots of a sum, product or function step; null for the
  // other kinds, whose `first` is no index into `operands` (and a program
  // without operands has no array to point into).
  const std::uint32_t* operands_of(const Step& st) const {
    const bool has = st.kind == Step::Kind::Add || st.kind == Step::Kind::Mul || st.kind == Step::Kind::Func;
    return has && st.count > 0 ? operands.data() + st.first : nullptr;
  }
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

// Machine code of an interpreted body's straight-line program over columns:
// out[j] = the program's value at (columns[0][j], columns[1][j], ...) for
// every j below count. Owns the code module.
class NativeProgram {
 public:
  using Entry = void (*)(const double* const* columns, double* out, std::int64_t count);
  NativeProgram(Entry entry, std::shared_ptr<void> module) : entry_(entry), module_(std::move(module)) {}
  Entry entry() const { return entry_; }

 private:
  Entry entry_;
  std::shared_ptr<void> module_;
};

// Native code of an interpreted body's straight-line program (empty steps
// or a step without a plain f64 routine: a JitError). Its values are the
// interpreter's at every point: the same operations in the same order, the
// registry's own f64 routines called by address, the C library's pow for
// every power, sin and cos of one argument from one sincos call (the same
// values), sqrt the IEEE square root; and the same check of the values
// below the root (native_jit.cpp).
Result<NativeProgram, JitError> compile_native_program(const InterpretedBody& body);

class CompiledFn {
 public:
  // With native_batches, a batch of at least kNativeBatchPoints points (and
  // every batch after one) runs native code of the straight-line program,
  // made on first use and kept: the interpreter's values, without its
  // dispatch; calls of one point stay interpreted, and a program that
  // cannot be made native stays interpreted everywhere.
  CompiledFn(std::size_t n_inputs, InterpretedBody body, bool native_batches = false);
  CompiledFn(std::size_t n_inputs, NativeBody body);

  std::size_t n_inputs() const { return n_inputs_; }
  bool is_native() const { return native_.has_value(); }

  // The value at one point; the number of values must be n_inputs (a panic
  // "expected {} inputs, got {}" otherwise).
  double call(std::span<const double> values) const;
  // out[i] = f(arrays[0][i], arrays[1][i], ...). One array per input, each
  // as long as out (panics "expected {} input arrays, got {}" and "all input
  // arrays must have the same length"). A function without inputs fills
  // every slot with its constant value. The points are evaluated in chunks
  // of kBatchChunk, and the budget and cancellation are checked before each
  // chunk: a stop returns the BudgetExceeded, with the chunks before it
  // written and the rest of out unchanged.
  Status<BudgetExceeded> call_batch(std::span<const std::span<const double>> arrays, std::span<double> out) const;
  // The same over one input-major array: the value of input j at point i is
  // inputs_flat[j * out.size() + i] (panic "inputs_flat length {} !=
  // n_inputs({}) * n_points({})" on a length mismatch).
  Status<BudgetExceeded> call_batch_flat(std::span<const double> inputs_flat, std::span<double> out) const;
  // call_batch with the chunks as tasks on the process-wide fork-join pool.
  // The calling thread's budget is checked before every chunk it runs
  // itself, cancellation before every chunk; after a stop no further chunk
  // starts.
  Status<BudgetExceeded> call_batch_par(std::span<const std::span<const double>> arrays, std::span<double> out) const;

  static constexpr std::size_t kBatchChunk = 4096;
  // The batch size from which an interpreted body's batches pay for making
  // its native code (some 50 to 150 ms, once, for its blocks and its loop of
  // single points; the interpreter takes 75 to 300 ns a point on the small
  // expressions it serves, the native code 5 to 60).
  static constexpr std::size_t kNativeBatchPoints = 1 << 17;

 private:
  // The native code of the straight-line program, made at most once.
  struct BatchNative {
    std::once_flag once;
    std::atomic<bool> made{false};
    std::optional<NativeProgram> program;
  };

  double interpret(const double* values) const;
  void check_arrays(std::span<const std::span<const double>> arrays, std::size_t n_points) const;
  // The program code a batch of n_points runs (none: the native body, or
  // the interpreter).
  const NativeProgram* batch_program(std::size_t n_points) const;
  // out[lo, lo + len) from the columns (one pointer per input, indexed by
  // point), through program when there is one.
  void run_chunk(const NativeProgram* program, const double* const* columns, std::size_t lo, std::size_t len,
                 double* out) const;
  Status<BudgetExceeded> run_columns(const double* const* columns, std::size_t n_points, double* out) const;

  std::size_t n_inputs_;
  std::optional<InterpretedBody> interpreted_;
  std::optional<NativeBody> native_;
  std::shared_ptr<BatchNative> batch_native_;  // with native_batches only
};

using CompiledFnRef = std::shared_ptr<const CompiledFn>;

// The number of distinct nodes reachable from root through Add, Mul and Func
// arguments, Pow base and exponent and the BigO argument (a Piecewise counts
// as one node).
std::size_t count_dag_nodes(ExprId root, const ExprPool& pool);

// The interpreter's program for root over inputs, and the compiled function
// that runs it.
InterpretedBody interpreted_body(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);
CompiledFn build_interpreted_fn(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);

// One call of an interpreted body by symbol: the i-th input takes the i-th
// value for every i below the shorter list (extra values are ignored, inputs
// without a value stay unbound), evaluated through the body's node table
// with a fresh memo; NaN when the point has no value. Unlike
// CompiledFn::call it accepts any number of values, which is what a caller
// that pairs values with symbols itself needs.
double interpreted_fn_call(const InterpretedBody& fn, std::span<const double> values);

// Native code of root over inputs (native_jit.cpp).
Result<CompiledFn, JitError> compile_native(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool);

// Auto: the interpreter for at most 64 distinct nodes and no hint above 16,
// else native code; Interpreter and Native force a body. A native failure
// falls back to the interpreter silently; the only errors are the refusals
// of compile_refusal, made before either body is tried.
Result<CompiledFnRef, JitError> compile_expr(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                             const CompileOptions& options = {});

// The runtime routines native code calls, by their table index (0 sin ...
// 20 sign); exposed so that tests can check the system's own definitions.
double jit_runtime_atanh(double x);
double jit_runtime_round(double x);
double jit_runtime_sign(double x);

}  // namespace veltrane
