// Native code of an expression through LLVM 14's ORC JIT (LLJIT).
//
// Each compile builds one LLVM module with two exported functions,
//   void   veltrane_eval_bulk(const double* inputs_flat, int64 n_inputs,
//                             double* out, int64 n_points)
//   double veltrane_eval(const double* values, int64 count)
// (their names carry the compile's serial number, as every compile adds its
// module to one JIT of the process). The expression is emitted once, into the
// loop body of the bulk entry, which reads the input-major array at
// inputs_flat[k · n_points + j] with its counter j a phi of the loop header;
// the scalar entry is the bulk entry over one point (count 1 gives index k),
// so both perform the same operations in the same order, and the machine
// code of the expression is made once. Those operations are the
// interpreter's: inputs are loaded first (the later of two equal inputs
// wins), every other node in post order, sums folded from +0.0 and products
// from 1.0, powers through veltrane_pow, and one-argument functions through
// the 21 runtime routines, registered with the JIT by address (it resolves no
// symbol of the process by itself). Powers with the constant exponents 2 and
// -1 take veltrane_pow's shortcut (library_pow's: the multiplication or
// division where that is pow's value) written out in the code, and sin and
// cos of one argument are one call of veltrane_sincos,
// whose values are those of sin and cos. Every runtime routine is declared a
// pure function of its arguments, so the optimiser shares repeated calls and
// moves calls on values that do not change from point to point out of the
// loop.
//
// An interpreted body's straight-line program gets one function over
// columns: blocks of kBlockPoints points, each run as a few loops across the
// block (ProgramBlockEmitter, its arithmetic over vectors of kLaneCount
// doubles), then the points left one at a time. No value anywhere is
// rounded differently for being computed in a vector: no fast-math flag is
// set, the only fused multiply-adds are the exact errors of the shortcuts
// below, and the target machine fuses nothing.
//
// The JIT (host target, static relocation, speed optimisation), its target
// machine and the runtime symbols are set up once per process; a compile
// optimises its module with the O2 function pipeline and adds it under a
// resource tracker of its own, which the CompiledFn keeps: releasing the
// function removes its code. Optimisation and code generation share the
// target machine and run one compile at a time.
//
// This is the only file that includes LLVM headers: they are slow to parse.

#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "codegen/compiled_fn.hpp"
#include "codegen/jit_runtime.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

std::string llvm_error_text(llvm::Error e) { return llvm::toString(std::move(e)); }

JitError jit_failure(JitError::Kind kind, std::string detail) { return JitError{kind, std::move(detail), {}}; }

// The operands of a node as the native code reads them (Add, Mul and Func
// arguments, Pow base then exponent, the BigO argument). The parts of
// folded exact numbers (eval/exact_fold.hpp) are not operands: a compound
// exact number is one constant, and the exact operands of a sum or product
// with two or more of them are one constant inside its fold.
std::vector<ExprId> native_operands(ExprId id, const ExprPool& pool) {
  auto unfolded = [&](const IdList& args, bool is_add) {
    std::vector<ExprId> ops;
    const bool folded = exact_part(args, is_add, pool).has_value();
    for (ExprId a : args) {
      if (!folded || !pool.is_exact_number(a)) ops.push_back(a);
    }
    return ops;
  };
  std::vector<ExprId> ops;
  if (is_compound_exact_number(id, pool) && exact_number_value(id, pool)) return ops;
  const ExprNode& n = pool.get(id);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    ops = unfolded(a->args, true);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    ops = unfolded(m->args, false);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    ops = f->args;
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    ops = {p->base, p->exp};
  } else if (const auto* o = std::get_if<node::BigO>(&n)) {
    ops = {o->arg};
  }
  return ops;
}

// Every reachable node once, after all of its operands, with an explicit
// stack so that deep expressions do not nest calls.
std::vector<ExprId> post_order_nodes(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  struct Frame {
    ExprId id;
    std::vector<ExprId> operands;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  visited.insert(root);
  stack.push_back({root, native_operands(root, pool)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.operands.size()) {
      const ExprId child = top.operands[top.next++];
      if (visited.insert(child).second) stack.push_back({child, native_operands(child, pool)});
      continue;
    }
    order.push_back(top.id);
    stack.pop_back();
  }
  return order;
}

// Values of points side by side: one point as a double, or several as a
// vector of doubles. Every operation on a vector acts on each lane as the
// one-point code does on its double (the same IEEE operations, nothing
// fused or reordered).
class Lanes {
 public:
  Lanes(llvm::IRBuilder<>& b, unsigned width) : b_(b), width_(width) {}

  llvm::IRBuilder<>& builder() const { return b_; }
  unsigned width() const { return width_; }
  bool scalar() const { return width_ == 1; }
  llvm::Type* type() const {
    llvm::Type* f64 = b_.getDoubleTy();
    return scalar() ? f64 : static_cast<llvm::Type*>(llvm::FixedVectorType::get(f64, width_));
  }
  llvm::Type* int_type() const {
    llvm::Type* i64 = b_.getInt64Ty();
    return scalar() ? i64 : static_cast<llvm::Type*>(llvm::FixedVectorType::get(i64, width_));
  }
  llvm::Value* constant(double v) const { return llvm::ConstantFP::get(type(), v); }
  llvm::Value* int_constant(std::uint64_t v) const { return llvm::ConstantInt::get(int_type(), v); }
  // The values of the points at address, address + 1, ...
  llvm::Value* load(llvm::Value* address) const {
    return b_.CreateAlignedLoad(type(), points_at(address), llvm::Align(8));
  }
  void store(llvm::Value* v, llvm::Value* address) const {
    b_.CreateAlignedStore(v, points_at(address), llvm::Align(8));
  }

 private:
  // The pointer to a double as a pointer to the lanes' type.
  llvm::Value* points_at(llvm::Value* address) const {
    return scalar() ? address : b_.CreatePointerCast(address, llvm::PointerType::getUnqual(type()));
  }

  llvm::IRBuilder<>& b_;
  unsigned width_;
};

// The points of one vector.
constexpr unsigned kLaneCount = 4;

// v when every value of the list is finite, else NaN: the sum of their
// v − v (0 for a finite value, NaN otherwise) added pairwise, so that the
// additions of one point form a tree rather than one long chain.
llvm::Value* when_all_finite(llvm::IRBuilder<>& b, std::vector<llvm::Value*> values, llvm::Value* v) {
  std::vector<llvm::Value*> terms;
  terms.reserve(values.size());
  for (llvm::Value* x : values) terms.push_back(b.CreateFSub(x, x));
  while (terms.size() > 1) {
    std::vector<llvm::Value*> next;
    for (std::size_t k = 0; k + 1 < terms.size(); k += 2) next.push_back(b.CreateFAdd(terms[k], terms[k + 1]));
    if (terms.size() % 2 == 1) next.push_back(terms.back());
    terms = std::move(next);
  }
  if (terms.empty()) return v;
  return b.CreateSelect(b.CreateFCmpORD(terms[0], terms[0]), v, llvm::ConstantFP::getNaN(v->getType()));
}

// The shortcut of library_pow(x, 2) (square) or library_pow(x, -1) for
// every lane: the multiplication's or division's value, and whether it is
// sure to be pow's: where it is exact, or where the exact value (by fma)
// lies within 7/16 of a unit in its last place, both are normal and the
// value is no power of two.
struct SurePow {
  llvm::Value* value;
  llvm::Value* sure;
};
SurePow sure_pow_shortcut(const Lanes& lanes, llvm::Value* x, bool square) {
  llvm::IRBuilder<>& b = lanes.builder();
  auto c = [&](double v) { return lanes.constant(v); };
  llvm::Value* a = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x);
  llvm::Value* in_range = b.CreateAnd(b.CreateFCmpOGE(a, c(square ? 0x1p-480 : 0x1p-1000)),
                                      b.CreateFCmpOLE(a, c(square ? 0x1p500 : 0x1p1000)));
  llvm::Value* hi = square ? b.CreateFMul(x, x) : b.CreateFDiv(c(1.0), x);
  llvm::Value* error = nullptr;    // the exact error
  llvm::Value* reached = nullptr;  // the error in the form library_pow compares with the reach
  llvm::Value* h = hi;
  if (square) {
    error = b.CreateIntrinsic(llvm::Intrinsic::fma, {lanes.type()}, {x, x, b.CreateFNeg(hi)});
    error = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, error);
    reached = error;
  } else {
    h = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, hi);
    error = b.CreateIntrinsic(llvm::Intrinsic::fma, {lanes.type()}, {b.CreateFNeg(hi), x, c(1.0)});
    error = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, error);
    reached = b.CreateFMul(error, h);
  }
  llvm::Value* bits = b.CreateBitCast(h, lanes.int_type());
  llvm::Value* scale = b.CreateBitCast(b.CreateAnd(bits, lanes.int_constant(0x7ff0000000000000)), lanes.type());
  llvm::Value* power_of_two =
      b.CreateICmpEQ(b.CreateAnd(bits, lanes.int_constant(0x000fffffffffffff)), lanes.int_constant(0));
  llvm::Value* near =
      b.CreateAnd(b.CreateFCmpOLE(reached, b.CreateFMul(scale, c(0x1.cp-54))), b.CreateNot(power_of_two));
  return {hi, b.CreateAnd(in_range, b.CreateOr(b.CreateFCmpOEQ(error, c(0.0)), near))};
}

// library_pow(x, 2) (square) or library_pow(x, -1) in IR: the shortcut's
// value where it is sure, else the value of slow() (pow's call), computed
// in a block of its own.
llvm::Value* sure_pow(llvm::IRBuilder<>& b, llvm::Value* x, bool square, const std::function<llvm::Value*()>& slow) {
  const auto [hi, sure] = sure_pow_shortcut(Lanes(b, 1), x, square);
  llvm::Function* fn = b.GetInsertBlock()->getParent();
  llvm::BasicBlock* from = b.GetInsertBlock();
  llvm::BasicBlock* call = llvm::BasicBlock::Create(b.getContext(), "pow_call", fn);
  llvm::BasicBlock* join = llvm::BasicBlock::Create(b.getContext(), "pow_join", fn);
  b.CreateCondBr(sure, join, call);
  b.SetInsertPoint(call);
  llvm::Value* called = slow();
  llvm::BasicBlock* call_end = b.GetInsertBlock();
  b.CreateBr(join);
  b.SetInsertPoint(join);
  llvm::PHINode* v = b.CreatePHI(b.getDoubleTy(), 2);
  v->addIncoming(hi, from);
  v->addIncoming(called, call_end);
  return v;
}

// The C library's pow as the interpreter's straight-line program takes it.
double program_pow(double x, double y) { return library_pow(x, y); }

// The C library's pow and sincos themselves, called by address where the
// shortcut of a square or reciprocal is not sure and where a block needs
// both sin and cos of its points (native code calls them by address, so no
// compiler sees the exponent).
void* c_library_pow() { return reinterpret_cast<void*>(static_cast<double (*)(double, double)>(&::pow)); }
void* c_library_sincos() { return reinterpret_cast<void*>(static_cast<void (*)(double, double*, double*)>(&::sincos)); }

// The call of a pure routine at a fixed address: calls may be shared and
// moved.
llvm::Value* call_pure(llvm::IRBuilder<>& b, void* address, llvm::FunctionType* type,
                       const std::vector<llvm::Value*>& args) {
  llvm::Value* callee =
      b.CreateIntToPtr(b.getInt64(reinterpret_cast<std::uintptr_t>(address)), llvm::PointerType::getUnqual(type));
  llvm::CallInst* call = b.CreateCall(type, callee, args);
  call->setDoesNotAccessMemory();
  call->setDoesNotThrow();
  call->addFnAttr(llvm::Attribute::WillReturn);
  return call;
}

// The slots of which a straight-line program takes both sin and cos (bit 1
// sin, bit 2 cos), and whether a step is the one-argument function name.
bool is_unary_step(const InterpretedBody& body, const InterpretedBody::Step& st, std::string_view name) {
  return st.kind == InterpretedBody::Step::Kind::Func && st.count == 1 && st.unary != nullptr &&
         body.names[st.name] == name;
}
absl::flat_hash_map<std::uint32_t, std::uint8_t> trig_uses_of(const InterpretedBody& body) {
  absl::flat_hash_map<std::uint32_t, std::uint8_t> uses;
  for (const InterpretedBody::Step& st : body.steps) {
    if (is_unary_step(body, st, "sin")) uses[body.operands[st.first]] |= 1;
    if (is_unary_step(body, st, "cos")) uses[body.operands[st.first]] |= 2;
  }
  return uses;
}

// The runtime routines as declared in one module: the 21 of the table by
// index, and the sin-and-cos pair.
struct NativeRuntimeDecls {
  std::array<llvm::Function*, kJitRuntimeCount> table{};
  llvm::Function* sincos = nullptr;
};

// The IR of the expression: the value table from node id to SSA value.
class NativeEmitter {
 public:
  NativeEmitter(llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime) : b_(b), runtime_(runtime) {}

  // Inputs at base[k · n + j]. Exact numbers are folded before they are
  // rounded (eval/exact_fold.hpp). Every value below the root (the inputs
  // the expression reads and constants included) is checked to be finite
  // (when_all_finite): a point where one is not gives NaN, as the
  // interpreter does; the root's own value is returned as it is. An input
  // the expression never reads is not checked: its value cannot reach the
  // root.
  Result<llvm::Value*, JitError> emit(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                      llvm::Value* base, llvm::Value* j, llvm::Value* n) {
    llvm::Type* f64 = b_.getDoubleTy();
    pool_ = &pool;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      llvm::Value* index = b_.CreateAdd(b_.CreateMul(b_.getInt64(k), n), j);
      llvm::Value* addr = b_.CreateGEP(f64, base, index);
      values_.insert_or_assign(inputs[k], b_.CreateLoad(f64, addr));
    }
    const std::vector<ExprId> order = post_order_nodes(root, pool);
    note_trig_pairs(order, pool);
    // The nodes a point reads: the operands of a compound input are
    // translated (they must be translatable) but never read, so their values
    // are not checked.
    absl::flat_hash_set<ExprId, KeyedIntHash> read{root};
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (!read.contains(*it) || values_.contains(*it)) continue;
      for (ExprId op : native_operands(*it, pool)) read.insert(op);
    }
    for (ExprId id : order) {
      if (auto input = values_.find(id); input != values_.end()) {
        if (id != root && read.contains(id)) check_finite(input->second);
        continue;
      }
      Result<llvm::Value*, JitError> v = emit_value(id);
      if (!v.ok()) return err(std::move(v.error()));
      if (id != root && read.contains(id)) check_finite(v.value());
      values_.emplace(id, v.value());
    }
    auto it = values_.find(root);
    if (it == values_.end()) return err(jit_failure(JitError::Kind::CompilationFailed, "root node not emitted"));
    return when_all_finite(b_, std::move(checked_), it->second);
  }

 private:
  static constexpr std::uint8_t kSinUse = 1;
  static constexpr std::uint8_t kCosUse = 2;

  // The arguments of which the expression computes both sin and cos.
  void note_trig_pairs(const std::vector<ExprId>& order, const ExprPool& pool) {
    absl::flat_hash_map<ExprId, std::uint8_t, KeyedIntHash> uses;
    for (ExprId id : order) {
      if (values_.contains(id)) continue;
      const auto* f = std::get_if<node::Func>(&pool.get(id));
      if (f == nullptr || f->args.size() != 1) continue;
      if (f->name == "sin") uses[f->args[0]] |= kSinUse;
      if (f->name == "cos") uses[f->args[0]] |= kCosUse;
    }
    for (const auto& [arg, bits] : uses) {
      if (bits == (kSinUse | kCosUse)) paired_.emplace(arg, nullptr);
    }
  }

  // sin (part 0) or cos (part 1) of a paired argument, from its one sincos call.
  llvm::Value* trig_part(ExprId arg_id, llvm::Value* arg, unsigned part) {
    llvm::Value*& pair = paired_[arg_id];
    if (pair == nullptr) pair = b_.CreateCall(runtime_.sincos, {arg});
    return b_.CreateExtractValue(pair, {part});
  }

  llvm::Value* lookup(ExprId id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : it->second;
  }

  void check_finite(llvm::Value* v) { checked_.push_back(v); }

  // A compound exact number is the constant of its rounded exact value;
  // every other node its operation.
  Result<llvm::Value*, JitError> emit_value(ExprId id) {
    if (is_compound_exact_number(id, *pool_)) {
      if (std::optional<BigRat> q = exact_number_value(id, *pool_)) {
        return static_cast<llvm::Value*>(llvm::ConstantFP::get(b_.getDoubleTy(), rational_to_f64(*q)));
      }
    }
    return emit_node(pool_->get(id));
  }

  Result<llvm::Value*, JitError> fold(const std::vector<ExprId>& args, bool is_add) {
    llvm::Value* acc = llvm::ConstantFP::get(b_.getDoubleTy(), is_add ? 0.0 : 1.0);
    const std::optional<ExactPart> part = exact_part(args, is_add, *pool_);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const ExprId a = args[i];
      if (part && pool_->is_exact_number(a)) {
        if (i != part->first) continue;
        llvm::Value* c = llvm::ConstantFP::get(b_.getDoubleTy(), part->value);
        acc = is_add ? b_.CreateFAdd(acc, c) : b_.CreateFMul(acc, c);
        continue;
      }
      llvm::Value* v = lookup(a);
      if (v == nullptr) {
        return err(jit_failure(JitError::Kind::CompilationFailed, is_add ? "missing Add child" : "missing Mul child"));
      }
      acc = is_add ? b_.CreateFAdd(acc, v) : b_.CreateFMul(acc, v);
    }
    return acc;
  }

  // veltrane_pow(base, exp), whose shortcut for the exponents 2 and -1
  // (library_pow's) is written here directly, with its call of pow where
  // the shortcut is not sure.
  llvm::Value* power(llvm::Value* base, llvm::Value* exp) {
    if (const auto* c = llvm::dyn_cast<llvm::ConstantFP>(exp)) {
      if (c->isExactlyValue(2.0) || c->isExactlyValue(-1.0)) {
        llvm::Type* f64 = b_.getDoubleTy();
        return sure_pow(b_, base, c->isExactlyValue(2.0), [&] {
          return call_pure(b_, c_library_pow(), llvm::FunctionType::get(f64, {f64, f64}, false), {base, exp});
        });
      }
    }
    return b_.CreateCall(runtime_.table[kJitRuntimePow], {base, exp});
  }

  Result<llvm::Value*, JitError> emit_node(const ExprNode& n) {
    llvm::Type* f64 = b_.getDoubleTy();
    return std::visit(
        [&](const auto& v) -> Result<llvm::Value*, JitError> {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, node::Symbol>) {
            // π, when it is not an input, is the constant π.
            if (is_pi_symbol(v)) return static_cast<llvm::Value*>(llvm::ConstantFP::get(f64, std::numbers::pi));
            return err(jit_failure(JitError::Kind::UnsupportedNode, "unbound symbol '" + v.name + "'"));
          } else if constexpr (std::is_same_v<T, node::Integer>) {
            return static_cast<llvm::Value*>(llvm::ConstantFP::get(f64, integer_to_f64(v.value)));
          } else if constexpr (std::is_same_v<T, node::Rational>) {
            return static_cast<llvm::Value*>(llvm::ConstantFP::get(f64, rational_to_f64(v.value)));
          } else if constexpr (std::is_same_v<T, node::Float>) {
            return static_cast<llvm::Value*>(llvm::ConstantFP::get(f64, v.value.to_f64()));
          } else if constexpr (std::is_same_v<T, node::Add>) {
            return fold(v.args, true);
          } else if constexpr (std::is_same_v<T, node::Mul>) {
            return fold(v.args, false);
          } else if constexpr (std::is_same_v<T, node::Pow>) {
            llvm::Value* base = lookup(v.base);
            if (base == nullptr) return err(jit_failure(JitError::Kind::CompilationFailed, "missing Pow base"));
            llvm::Value* exp = lookup(v.exp);
            if (exp == nullptr) return err(jit_failure(JitError::Kind::CompilationFailed, "missing Pow exp"));
            return power(base, exp);
          } else if constexpr (std::is_same_v<T, node::Func>) {
            if (v.args.size() != 1) return err(jit_failure(JitError::Kind::UnsupportedNode, node_debug(ExprNode(v))));
            llvm::Value* arg = lookup(v.args[0]);
            if (arg == nullptr) return err(jit_failure(JitError::Kind::CompilationFailed, "missing Func arg"));
            if ((v.name == "sin" || v.name == "cos") && paired_.contains(v.args[0])) {
              return trig_part(v.args[0], arg, v.name == "sin" ? 0u : 1u);
            }
            const auto& table = jit_runtime_math();
            for (std::size_t i = 0; i < table.size(); ++i) {
              if (table[i].arity == 1 && table[i].func_name == v.name) {
                return static_cast<llvm::Value*>(b_.CreateCall(runtime_.table[i], {arg}));
              }
            }
            return err(jit_failure(JitError::Kind::UnsupportedNode, "function '" + v.name + "'"));
          } else {
            return err(jit_failure(JitError::Kind::UnsupportedNode, node_debug(ExprNode(v))));
          }
        },
        n);
  }

  llvm::IRBuilder<>& b_;
  const NativeRuntimeDecls& runtime_;
  const ExprPool* pool_ = nullptr;
  std::vector<llvm::Value*> checked_;  // the values below the root
  absl::flat_hash_map<ExprId, llvm::Value*, KeyedIntHash> values_;
  // Paired argument -> its sincos call (null until the first of the two).
  absl::flat_hash_map<ExprId, llvm::Value*, KeyedIntHash> paired_;
};

// The IR of an interpreted body's straight-line program at point j: one SSA
// value per step, the interpreter's operations in its order.
Result<llvm::Value*, JitError> emit_program(llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime,
                                            const InterpretedBody& body,
                                            const std::function<llvm::Value*(std::uint32_t)>& load_input) {
  using Kind = InterpretedBody::Step::Kind;
  llvm::Type* f64 = b.getDoubleTy();
  llvm::FunctionType* unary_type = llvm::FunctionType::get(f64, {f64}, false);
  llvm::FunctionType* binary_type = llvm::FunctionType::get(f64, {f64, f64}, false);
  auto call_address = [&](void* address, llvm::FunctionType* type, const std::vector<llvm::Value*>& args) {
    return call_pure(b, address, type, args);
  };
  const std::vector<InterpretedBody::Step>& steps = body.steps;
  auto name_of = [&](const InterpretedBody::Step& st) -> const std::string& { return body.names[st.name]; };
  auto is_unary = [&](const InterpretedBody::Step& st, std::string_view name) { return is_unary_step(body, st, name); };
  absl::flat_hash_map<std::uint32_t, std::uint8_t> trig_uses = trig_uses_of(body);
  absl::flat_hash_map<std::uint32_t, llvm::Value*> sincos_of;
  std::vector<llvm::Value*> slot(steps.size(), nullptr);
  std::vector<llvm::Value*> checked;  // the values below the root
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InterpretedBody::Step& st = steps[i];
    const std::uint32_t* ops = body.operands_of(st);
    llvm::Value* v = nullptr;
    switch (st.kind) {
      case Kind::Constant: v = llvm::ConstantFP::get(f64, st.constant); break;
      case Kind::Input: v = load_input(st.first); break;
      case Kind::Unbound: return err(jit_failure(JitError::Kind::UnsupportedNode, "unbound symbol"));
      case Kind::Add:
      case Kind::Mul: {
        const bool add = st.kind == Kind::Add;
        v = llvm::ConstantFP::get(f64, add ? 0.0 : 1.0);
        for (std::uint32_t k = 0; k < st.count; ++k)
          v = add ? b.CreateFAdd(v, slot[ops[k]]) : b.CreateFMul(v, slot[ops[k]]);
        break;
      }
      case Kind::Pow: {
        // pow's values, squares and reciprocals included (they differ from
        // the multiplication's and the division's at about one point in a
        // thousand): library_pow's, with its shortcut for a constant
        // exponent 2 or -1 written out here and its call of pow where the
        // shortcut is not sure.
        const InterpretedBody::Step& e = steps[st.count];
        llvm::Value* x = slot[st.first];
        if (e.kind == Kind::Constant && (e.constant == 2.0 || e.constant == -1.0)) {
          v = sure_pow(b, x, e.constant == 2.0, [&] {
            return call_address(c_library_pow(), binary_type, {x, slot[st.count]});
          });
        } else {
          v = call_address(reinterpret_cast<void*>(&program_pow), binary_type, {x, slot[st.count]});
        }
        break;
      }
      case Kind::Func: {
        if (st.count != 1 || st.unary == nullptr) {
          return err(jit_failure(JitError::Kind::UnsupportedNode, "function '" + name_of(st) + "'"));
        }
        llvm::Value* arg = slot[ops[0]];
        const bool sin = is_unary(st, "sin");
        if ((sin || is_unary(st, "cos")) && trig_uses[ops[0]] == 3) {
          llvm::Value*& pair = sincos_of[ops[0]];
          if (pair == nullptr) pair = b.CreateCall(runtime.sincos, {arg});
          v = b.CreateExtractValue(pair, {sin ? 0u : 1u});
        } else if (is_unary(st, "sqrt")) {
          v = b.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, arg);
        } else {
          v = call_address(reinterpret_cast<void*>(st.unary), unary_type, {arg});
        }
        break;
      }
    }
    slot[i] = v;
    if (i + 1 < steps.size()) checked.push_back(v);
  }
  if (steps.empty()) return err(jit_failure(JitError::Kind::CompilationFailed, "root node not emitted"));
  return when_all_finite(b, std::move(checked), slot.back());
}

// The points one block of the straight-line program takes.
constexpr unsigned kBlockPoints = 128;

// The IR of an interpreted body's straight-line program over the
// kBlockPoints points from j on, in a few loops across the whole block. A
// run of steps of arithmetic (sums, products, square roots, inputs,
// constants) is one loop of kLaneCount points a pass, its values in
// registers; a value that a later loop reads is written to a row of the
// block's values in stack memory (a row is reused once its value has no
// later use). A library call is a loop of one point a pass over its rows,
// so that no value waits in a register across a call. A square or
// reciprocal ends its run: the run takes the shortcut's values and notes
// the points where they are not sure, and a loop over those points alone
// calls pow. Per point the operations and their order are emit_program's,
// and so are the values: the check of the values below the root is a
// running sum of v − v per point (NaN after a value that is not finite),
// NaN exactly where emit_program's tree of the same terms is.
class ProgramBlockEmitter {
 public:
  // columns: input k's array; entry: the function's first block, where the
  // rows are allocated.
  ProgramBlockEmitter(llvm::IRBuilder<>& b, const InterpretedBody& body, std::vector<llvm::Value*> columns,
                      llvm::BasicBlock* entry)
      : b_(b), body_(body), columns_(std::move(columns)), entry_(entry), vector_(b, kLaneCount), scalar_(b, 1) {}

  Result<Unit, JitError> emit(llvm::Value* j, llvm::Value* out) {
    using Kind = InterpretedBody::Step::Kind;
    const std::vector<InterpretedBody::Step>& steps = body_.steps;
    const std::size_t n = steps.size();
    llvm::Type* f64 = b_.getDoubleTy();
    llvm::FunctionType* unary_type = llvm::FunctionType::get(f64, {f64}, false);
    llvm::FunctionType* binary_type = llvm::FunctionType::get(f64, {f64, f64}, false);
    j_ = j;
    // The last step that reads each step's value (the root: past the end).
    last_use_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint32_t k : operands(steps[i])) last_use_[k] = i;
    }
    last_use_[n - 1] = n;
    const absl::flat_hash_map<std::uint32_t, std::uint8_t> trig_uses = trig_uses_of(body_);
    absl::flat_hash_map<std::uint32_t, std::array<std::size_t, 2>> sincos_steps;  // slot -> its sin and cos steps
    for (std::size_t i = 0; i < n; ++i) {
      const InterpretedBody::Step& st = steps[i];
      const bool sin = is_unary_step(body_, st, "sin");
      if (!sin && !is_unary_step(body_, st, "cos")) continue;
      const std::uint32_t arg = body_.operands[st.first];
      if (trig_uses.at(arg) == 3) sincos_steps[arg][sin ? 0 : 1] = i;
    }
    rows_.assign(n, Row{});
    check_ = row_memory();
    std::vector<std::size_t> run;  // the steps of the current run
    for (std::size_t i = 0; i < n; ++i) {
      const InterpretedBody::Step& st = steps[i];
      Row& row = rows_[i];
      switch (st.kind) {
        case Kind::Constant:
          row.constant = st.constant;
          constant_not_finite_ = constant_not_finite_ || (i + 1 < n && !std::isfinite(st.constant));
          continue;
        case Kind::Unbound: return err(jit_failure(JitError::Kind::UnsupportedNode, "unbound symbol"));
        case Kind::Input:
        case Kind::Add:
        case Kind::Mul: run.push_back(i); continue;
        case Kind::Pow: {
          const InterpretedBody::Step& e = steps[st.count];
          if (e.kind == Kind::Constant && (e.constant == 2.0 || e.constant == -1.0)) {
            run.push_back(i);
            emit_run(run, out, false);
            llvm::Value* exponent = llvm::ConstantFP::get(f64, e.constant);
            call_unsure(st.first, row.base, [&](llvm::Value* x) {
              return call_pure(b_, c_library_pow(), binary_type, {x, exponent});
            });
            if (i + 1 < n) pending_.push_back(i);
            free_after(i);
            continue;
          }
          emit_run(run, out, false);
          row.base = row_memory();
          over_block(scalar_, [&](llvm::Value* p) {
            llvm::Value* v = call_pure(b_, reinterpret_cast<void*>(&program_pow), binary_type,
                                       {load(scalar_, st.first, p), load(scalar_, st.count, p)});
            scalar_.store(v, b_.CreateGEP(f64, row.base, p));
          });
          break;
        }
        case Kind::Func: {
          if (st.count != 1 || st.unary == nullptr) {
            return err(jit_failure(JitError::Kind::UnsupportedNode, "function '" + body_.names[st.name] + "'"));
          }
          if (is_unary_step(body_, st, "sqrt")) {
            run.push_back(i);
            continue;
          }
          const std::uint32_t arg = body_.operands[st.first];
          const bool sin = is_unary_step(body_, st, "sin");
          auto pair = sincos_steps.find(arg);
          const bool paired = pair != sincos_steps.end() && (sin || is_unary_step(body_, st, "cos"));
          // The second of a pair has its row from the first: the run goes on.
          if (!paired || row.base == nullptr) emit_run(run, out, false);
          if (paired) {
            // The first of the two writes both rows from one sincos call.
            if (row.base == nullptr) {
              Row& sin_row = rows_[pair->second[0]];
              Row& cos_row = rows_[pair->second[1]];
              sin_row.base = row_memory();
              cos_row.base = row_memory();
              over_block(scalar_, [&](llvm::Value* p) {
                llvm::Type* f64_ptr = llvm::PointerType::getUnqual(f64);
                llvm::FunctionType* type = llvm::FunctionType::get(b_.getVoidTy(), {f64, f64_ptr, f64_ptr}, false);
                llvm::Value* callee =
                    b_.CreateIntToPtr(b_.getInt64(reinterpret_cast<std::uintptr_t>(c_library_sincos())),
                                      llvm::PointerType::getUnqual(type));
                b_.CreateCall(
                    type, callee,
                    {load(scalar_, arg, p), b_.CreateGEP(f64, sin_row.base, p), b_.CreateGEP(f64, cos_row.base, p)});
              });
            }
          } else {
            row.base = row_memory();
            over_block(scalar_, [&](llvm::Value* p) {
              llvm::Value* v = call_pure(b_, reinterpret_cast<void*>(st.unary), unary_type, {load(scalar_, arg, p)});
              scalar_.store(v, b_.CreateGEP(f64, row.base, p));
            });
          }
          break;
        }
      }
      // A called step: its values are checked by the next run.
      if (i + 1 < n) pending_.push_back(i);
      free_after(i);
    }
    emit_run(run, out, true);
    return Unit{};
  }

 private:
  // A step's values: a row (from the block's first point), or a constant.
  struct Row {
    llvm::Value* base = nullptr;
    double constant = 0.0;
  };

  // The value slots a step reads.
  std::vector<std::uint32_t> operands(const InterpretedBody::Step& st) const {
    if (st.kind == InterpretedBody::Step::Kind::Pow) return {st.first, st.count};
    const std::uint32_t* ops = body_.operands_of(st);
    return ops == nullptr ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>(ops, ops + st.count);
  }

  // The loop of a run of arithmetic steps (cleared after): every value of the run that a later step reads is
  // written to its row; the values of the run and those pending from the
  // calls before it are added to the check; a run whose last step is a
  // square or reciprocal writes the shortcut's values, notes the points
  // where they are not sure, and leaves their check to a later run. The
  // final run also writes out[j + p]: the root's value where the check is
  // not NaN, else NaN.
  void emit_run(std::vector<std::size_t>& run, llvm::Value* out, bool final) {
    using Kind = InterpretedBody::Step::Kind;
    const std::vector<InterpretedBody::Step>& steps = body_.steps;
    const std::size_t n = steps.size();
    if (run.empty() && pending_.empty() && !final) return;
    llvm::Type* f64 = b_.getDoubleTy();
    llvm::Type* i32 = b_.getInt32Ty();
    const std::size_t last = run.empty() ? 0 : run.back();
    const bool ends_in_pow = !run.empty() && steps[last].kind == Kind::Pow;
    // The rows of the values read after the run: by later steps, and by
    // the calls of pow of a closing square or reciprocal (its base).
    const std::size_t pow_base = ends_in_pow ? steps[last].first : n;
    for (std::size_t i : run) {
      if (steps[i].kind == Kind::Input) {
        rows_[i].base = b_.CreateGEP(f64, columns_[steps[i].first], j_);
      } else if ((last_use_[i] > last && !(final && i + 1 == n)) || (ends_in_pow && (i == last || i == pow_base))) {
        rows_[i].base = row_memory();
      }
    }
    llvm::Value* list = nullptr;
    if (ends_in_pow) {
      prepare_unsure();
      list = b_.CreateConstGEP2_64(unsure_->getAllocatedType(), unsure_, 0, 0);
      b_.CreateStore(b_.getInt32(0), unsure_count_);
    }
    const bool first_check = !check_written_;
    check_written_ = true;
    over_block(vector_, [&](llvm::Value* p) {
      absl::flat_hash_map<std::size_t, llvm::Value*> local;
      auto value = [&](std::uint32_t k) {
        auto it = local.find(k);
        return it != local.end() ? it->second : load(vector_, k, p);
      };
      llvm::Value* sum = vector_.constant(0.0);
      auto check = [&](llvm::Value* v) { sum = b_.CreateFAdd(sum, b_.CreateFSub(v, v)); };
      for (std::size_t k : pending_) check(load(vector_, static_cast<std::uint32_t>(k), p));
      for (std::size_t i : run) {
        const InterpretedBody::Step& st = steps[i];
        const std::vector<std::uint32_t> ops = operands(st);
        llvm::Value* v = nullptr;
        if (st.kind == Kind::Input) {
          v = vector_.load(b_.CreateGEP(f64, rows_[i].base, p));
        } else if (st.kind == Kind::Add || st.kind == Kind::Mul) {
          const bool add = st.kind == Kind::Add;
          v = vector_.constant(add ? 0.0 : 1.0);
          for (std::uint32_t k : ops) v = add ? b_.CreateFAdd(v, value(k)) : b_.CreateFMul(v, value(k));
        } else if (st.kind == Kind::Func) {
          v = b_.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, value(ops[0]));
        } else {
          const SurePow shortcut = sure_pow_shortcut(vector_, value(st.first), steps[st.count].constant == 2.0);
          v = shortcut.value;
          // Every lane's point is written at the end of the list, which
          // grows only past the points that are not sure.
          llvm::Value* count = b_.CreateLoad(i32, unsure_count_);
          for (unsigned l = 0; l < kLaneCount; ++l) {
            llvm::Value* point = b_.CreateTrunc(b_.CreateAdd(p, b_.getInt64(l)), i32);
            b_.CreateStore(point, b_.CreateGEP(i32, list, count));
            count = b_.CreateAdd(count, b_.CreateZExt(b_.CreateNot(b_.CreateExtractElement(shortcut.sure, l)), i32));
          }
          b_.CreateStore(count, unsure_count_);
        }
        local.emplace(i, v);
        if (i + 1 < n && !(ends_in_pow && i == last)) check(v);
        if (st.kind != Kind::Input && rows_[i].base != nullptr) {
          vector_.store(v, b_.CreateGEP(f64, rows_[i].base, p));
        }
      }
      llvm::Value* at = b_.CreateGEP(f64, check_, p);
      llvm::Value* total = first_check ? sum : b_.CreateFAdd(vector_.load(at), sum);
      if (!final) {
        vector_.store(total, at);
        return;
      }
      llvm::Value* nan = vector_.constant(std::numeric_limits<double>::quiet_NaN());
      llvm::Value* result = nan;
      if (!constant_not_finite_) result = b_.CreateSelect(b_.CreateFCmpORD(total, total), value(n - 1), nan);
      vector_.store(result, b_.CreateGEP(f64, b_.CreateGEP(f64, out, j_), p));
    });
    pending_.clear();
    for (std::size_t i : run) {
      if (!(ends_in_pow && i == last)) free_after(i);
    }
    run.clear();
  }

  // Frees the rows that step i read for the last time.
  void free_after(std::size_t i) {
    std::vector<std::uint32_t> read = operands(body_.steps[i]);
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    for (std::uint32_t k : read) {
      if (last_use_[k] == i && rows_[k].base != nullptr && body_.steps[k].kind != InterpretedBody::Step::Kind::Input) {
        free_.push_back(rows_[k].base);
      }
    }
  }

  // A row of kBlockPoints doubles: a free one, else a new one.
  llvm::Value* row_memory() {
    if (!free_.empty()) {
      llvm::Value* r = free_.back();
      free_.pop_back();
      return r;
    }
    llvm::IRBuilder<> at(entry_, entry_->getFirstInsertionPt());
    llvm::AllocaInst* a = at.CreateAlloca(llvm::ArrayType::get(b_.getDoubleTy(), kBlockPoints));
    a->setAlignment(llvm::Align(64));
    return at.CreateConstGEP2_64(a->getAllocatedType(), a, 0, 0);
  }

  void prepare_unsure() {
    if (unsure_ != nullptr) return;
    llvm::IRBuilder<> at(entry_, entry_->getFirstInsertionPt());
    unsure_ = at.CreateAlloca(llvm::ArrayType::get(b_.getInt32Ty(), kBlockPoints));
    unsure_count_ = at.CreateAlloca(b_.getInt32Ty());
  }

  // Step k's values at the block's points from p on.
  llvm::Value* load(const Lanes& lanes, std::uint32_t k, llvm::Value* p) {
    const Row& r = rows_[k];
    if (r.base == nullptr) return lanes.constant(r.constant);
    return lanes.load(b_.CreateGEP(b_.getDoubleTy(), r.base, p));
  }

  // body(p) for p = 0, w, 2w, ... below kBlockPoints, w the lanes' width.
  void over_block(const Lanes& lanes, const std::function<void(llvm::Value*)>& body) {
    llvm::LLVMContext& context = b_.getContext();
    llvm::Function* fn = b_.GetInsertBlock()->getParent();
    llvm::BasicBlock* from = b_.GetInsertBlock();
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(context, "block_loop", fn);
    llvm::BasicBlock* after = llvm::BasicBlock::Create(context, "block_after", fn);
    b_.CreateBr(loop);
    b_.SetInsertPoint(loop);
    llvm::PHINode* p = b_.CreatePHI(b_.getInt64Ty(), 2, "p");
    p->addIncoming(b_.getInt64(0), from);
    body(p);
    llvm::Value* next = b_.CreateAdd(p, b_.getInt64(lanes.width()));
    p->addIncoming(next, b_.GetInsertBlock());
    b_.CreateCondBr(b_.CreateICmpULT(next, b_.getInt64(kBlockPoints)), loop, after);
    b_.SetInsertPoint(after);
  }

  // dst[p] = slow(step base's value at p) for each point p the last run
  // noted as not sure.
  void call_unsure(std::uint32_t base, llvm::Value* dst, const std::function<llvm::Value*(llvm::Value*)>& slow) {
    llvm::Type* i32 = b_.getInt32Ty();
    llvm::LLVMContext& context = b_.getContext();
    llvm::Function* fn = b_.GetInsertBlock()->getParent();
    llvm::Value* list = b_.CreateConstGEP2_64(unsure_->getAllocatedType(), unsure_, 0, 0);
    llvm::BasicBlock* from = b_.GetInsertBlock();
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(context, "unsure_loop", fn);
    llvm::BasicBlock* after = llvm::BasicBlock::Create(context, "unsure_after", fn);
    llvm::Value* count = b_.CreateLoad(i32, unsure_count_);
    b_.CreateCondBr(b_.CreateICmpEQ(count, b_.getInt32(0)), after, loop);
    b_.SetInsertPoint(loop);
    llvm::PHINode* k = b_.CreatePHI(i32, 2, "k");
    k->addIncoming(b_.getInt32(0), from);
    llvm::Value* point = b_.CreateZExt(b_.CreateLoad(i32, b_.CreateGEP(i32, list, k)), b_.getInt64Ty());
    scalar_.store(slow(load(scalar_, base, point)), b_.CreateGEP(b_.getDoubleTy(), dst, point));
    llvm::Value* next = b_.CreateAdd(k, b_.getInt32(1));
    k->addIncoming(next, b_.GetInsertBlock());
    b_.CreateCondBr(b_.CreateICmpULT(next, count), loop, after);
    b_.SetInsertPoint(after);
  }

  llvm::IRBuilder<>& b_;
  const InterpretedBody& body_;
  std::vector<llvm::Value*> columns_;
  llvm::BasicBlock* entry_;
  Lanes vector_;
  Lanes scalar_;
  llvm::Value* j_ = nullptr;
  std::vector<std::size_t> last_use_;
  std::vector<Row> rows_;
  std::vector<llvm::Value*> free_;
  std::vector<std::size_t> pending_;  // called steps whose values the next run checks
  llvm::Value* check_ = nullptr;
  bool check_written_ = false;
  bool constant_not_finite_ = false;
  llvm::AllocaInst* unsure_ = nullptr;
  llvm::AllocaInst* unsure_count_ = nullptr;
};

// The process's JIT, its target machine and the runtime symbols.
struct NativeJitHost {
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::unique_ptr<llvm::TargetMachine> tm;
  std::mutex mutex;  // one optimisation and code generation at a time
  std::atomic<std::uint64_t> serial{0};
};

// The host, made on first use and never destroyed (compiled functions may be
// released while the process exits); the reason when it cannot be made.
Result<NativeJitHost*, JitError> make_native_jit_host() {
  if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter()) {
    return err(
        jit_failure(JitError::Kind::Init, "host target lookup: no native target is registered for this processor"));
  }
  llvm::Expected<llvm::orc::JITTargetMachineBuilder> jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
  if (!jtmb) {
    return err(jit_failure(JitError::Kind::Init, "host target lookup: " + llvm_error_text(jtmb.takeError())));
  }
  jtmb->setRelocationModel(llvm::Reloc::Static);
  jtmb->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
  // No multiplication and addition is fused into one rounding: every value
  // is that of the operations as emitted.
  llvm::TargetOptions options = jtmb->getOptions();
  options.AllowFPOpFusion = llvm::FPOpFusion::Strict;
  jtmb->setOptions(options);
  llvm::Expected<std::unique_ptr<llvm::TargetMachine>> tm = jtmb->createTargetMachine();
  if (!tm) {
    return err(jit_failure(JitError::Kind::CompilationFailed, "target machine: " + llvm_error_text(tm.takeError())));
  }
  llvm::Expected<std::unique_ptr<llvm::orc::LLJIT>> jit =
      llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(*jtmb).create();
  if (!jit) {
    return err(jit_failure(JitError::Kind::CompilationFailed, "JIT creation: " + llvm_error_text(jit.takeError())));
  }
  llvm::orc::SymbolMap symbols;
  auto define = [&](std::string_view name, void* address) {
    symbols[(*jit)->mangleAndIntern(llvm::StringRef(name.data(), name.size()))] = llvm::JITEvaluatedSymbol(
        llvm::pointerToJITTargetAddress(address), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable);
  };
  for (const JitRuntimeRoutine& r : jit_runtime_math()) define(r.symbol, r.address);
  define(kJitSinCosSymbol, reinterpret_cast<void*>(&jit_runtime_sincos));
  // The optimiser turns loops that fill or copy rows of doubles into calls
  // of these.
  define("memset", reinterpret_cast<void*>(static_cast<void* (*)(void*, int, std::size_t)>(&std::memset)));
  define("memcpy", reinterpret_cast<void*>(static_cast<void* (*)(void*, const void*, std::size_t)>(&std::memcpy)));
  define("memmove", reinterpret_cast<void*>(static_cast<void* (*)(void*, const void*, std::size_t)>(&std::memmove)));
  if (llvm::Error e = (*jit)->getMainJITDylib().define(llvm::orc::absoluteSymbols(std::move(symbols)))) {
    return err(jit_failure(JitError::Kind::CompilationFailed, "runtime symbols: " + llvm_error_text(std::move(e))));
  }
  auto* host = new NativeJitHost;
  host->jit = std::move(*jit);
  host->tm = std::move(*tm);
  return host;
}

const Result<NativeJitHost*, JitError>& native_jit_host() {
  static const Result<NativeJitHost*, JitError>* host = new Result<NativeJitHost*, JitError>(make_native_jit_host());
  return *host;
}

// The O2 simplification of each function (the module passes that inline and
// specialise across functions have nothing to do here).
void optimise_module(llvm::Module& module, llvm::TargetMachine* tm) {
  llvm::LoopAnalysisManager lam;
  llvm::FunctionAnalysisManager fam;
  llvm::CGSCCAnalysisManager cgam;
  llvm::ModuleAnalysisManager mam;
  llvm::PassBuilder pb(tm);
  pb.registerModuleAnalyses(mam);
  pb.registerCGSCCAnalyses(cgam);
  pb.registerFunctionAnalyses(fam);
  pb.registerLoopAnalyses(lam);
  pb.crossRegisterProxies(lam, fam, cgam, mam);
  llvm::ModulePassManager mpm = pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
  mpm.run(module, mam);
}

// Keeps a compile's code in the JIT; removes it when the last holder goes.
struct NativeCodeOwner {
  NativeJitHost* host;
  llvm::orc::ResourceTrackerSP tracker;
  NativeCodeOwner(NativeJitHost* h, llvm::orc::ResourceTrackerSP t) : host(h), tracker(std::move(t)) {}
  NativeCodeOwner(const NativeCodeOwner&) = delete;
  NativeCodeOwner& operator=(const NativeCodeOwner&) = delete;
  ~NativeCodeOwner() {
    std::lock_guard<std::mutex> lock(host->mutex);
    llvm::consumeError(tracker->remove());
  }
};

// A module under construction, with the runtime routines declared.
struct ModuleDraft {
  std::unique_ptr<llvm::LLVMContext> context;
  std::unique_ptr<llvm::Module> module;
  NativeRuntimeDecls runtime;
};

ModuleDraft start_module(llvm::orc::LLJIT& jit) {
  ModuleDraft d;
  d.context = std::make_unique<llvm::LLVMContext>();
  d.module = std::make_unique<llvm::Module>("veltrane_fn", *d.context);
  d.module->setDataLayout(jit.getDataLayout());
  d.module->setTargetTriple(jit.getTargetTriple().str());
  llvm::Type* f64 = llvm::Type::getDoubleTy(*d.context);
  // Pure functions of their arguments: calls may be shared and moved.
  auto declare = [&](llvm::FunctionType* fty, std::string_view name) {
    llvm::Function* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage,
                                               llvm::StringRef(name.data(), name.size()), d.module.get());
    f->setDoesNotAccessMemory();
    f->setDoesNotThrow();
    f->addFnAttr(llvm::Attribute::WillReturn);
    return f;
  };
  const auto& table = jit_runtime_math();
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<llvm::Type*> params(table[i].arity, f64);
    d.runtime.table[i] = declare(llvm::FunctionType::get(f64, params, false), table[i].symbol);
  }
  d.runtime.sincos =
      declare(llvm::FunctionType::get(llvm::StructType::get(*d.context, {f64, f64}), {f64}, false), kJitSinCosSymbol);
  return d;
}

// One kind of pass of a point loop: emit writes out[j, j + width).
struct PointPass {
  unsigned width;
  std::function<Result<Unit, JitError>(llvm::Value* j)> emit;
};

// The pass of one point that stores the value point(j) emits into out[j].
PointPass one_point_pass(llvm::IRBuilder<>& b, llvm::Value* out,
                         std::function<Result<llvm::Value*, JitError>(llvm::Value*)> point) {
  return {1, [&b, out, point = std::move(point)](llvm::Value* j) -> Result<Unit, JitError> {
            Result<llvm::Value*, JitError> v = point(j);
            if (!v.ok()) return err(std::move(v.error()));
            b.CreateStore(v.value(), b.CreateGEP(b.getDoubleTy(), out, j));
            return Unit{};
          }};
}

// The rest of fn's body, from the end of its entry block on: for j from 0,
// each pass in turn while as many points as it takes are left (the last
// pass takes one point); then return. Every pass emits the same operations
// per point, so every point has the same value whichever pass takes it.
Result<Unit, JitError> emit_point_loop(llvm::IRBuilder<>& b, llvm::Function* fn, llvm::Value* count,
                                       const std::vector<PointPass>& passes) {
  llvm::LLVMContext& context = b.getContext();
  llvm::BasicBlock* from = b.GetInsertBlock();
  llvm::Value* start = b.getInt64(0);
  for (const PointPass& pass : passes) {
    llvm::BasicBlock* header = llvm::BasicBlock::Create(context, "header", fn);
    llvm::BasicBlock* body = llvm::BasicBlock::Create(context, "body", fn);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(context, "done", fn);
    b.CreateBr(header);
    b.SetInsertPoint(header);
    llvm::PHINode* j = b.CreatePHI(b.getInt64Ty(), 2, "j");
    j->addIncoming(start, from);
    llvm::Value* next = b.CreateAdd(j, b.getInt64(pass.width));
    b.CreateCondBr(b.CreateICmpSGT(next, count), done, body);
    b.SetInsertPoint(body);
    Result<Unit, JitError> emitted = pass.emit(j);
    if (!emitted.ok()) return err(std::move(emitted.error()));
    j->addIncoming(next, b.GetInsertBlock());
    b.CreateBr(header);
    b.SetInsertPoint(done);
    from = done;
    start = j;
  }
  b.CreateRetVoid();
  return Unit{};
}

// The finished module verified, optimised and added to the JIT: the
// addresses of the named functions, and the owner of their code.
Result<std::pair<std::vector<std::uintptr_t>, std::shared_ptr<void>>, JitError> finish_module(
    NativeJitHost* host, ModuleDraft draft, const std::vector<std::string>& names) {
  std::string verify_text;
  llvm::raw_string_ostream verify_stream(verify_text);
  if (llvm::verifyModule(*draft.module, &verify_stream)) {
    verify_stream.flush();
    return err(jit_failure(JitError::Kind::CompilationFailed, "module verification: " + verify_text));
  }
  llvm::orc::LLJIT& jit = *host->jit;
  std::lock_guard<std::mutex> lock(host->mutex);
  optimise_module(*draft.module, host->tm.get());
  llvm::orc::ResourceTrackerSP tracker = jit.getMainJITDylib().createResourceTracker();
  // Code of a failed compile does not stay in the JIT.
  auto discard = [&](std::string text) {
    llvm::consumeError(tracker->remove());
    return err(jit_failure(JitError::Kind::CompilationFailed, std::move(text)));
  };
  if (llvm::Error e =
          jit.addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(draft.module), std::move(draft.context)))) {
    return discard(llvm_error_text(std::move(e)));
  }
  std::vector<std::uintptr_t> addresses;
  for (const std::string& name : names) {
    llvm::Expected<llvm::JITEvaluatedSymbol> sym = jit.lookup(name);
    if (!sym) return discard(llvm_error_text(sym.takeError()));
    addresses.push_back(static_cast<std::uintptr_t>(sym->getAddress()));
  }
  auto owner = std::make_shared<NativeCodeOwner>(host, tracker);
  return std::pair(std::move(addresses), std::shared_ptr<void>(owner, owner.get()));
}

}  // namespace

Result<CompiledFn, JitError> compile_native(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  const Result<NativeJitHost*, JitError>& made = native_jit_host();
  if (!made.ok()) return err(made.error());
  NativeJitHost* host = made.value();
  const std::string suffix = "." + std::to_string(host->serial.fetch_add(1));
  const std::string scalar_name = "veltrane_eval" + suffix;
  const std::string bulk_name = "veltrane_eval_bulk" + suffix;
  ModuleDraft draft = start_module(*host->jit);
  llvm::IRBuilder<> b(*draft.context);
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* i64 = b.getInt64Ty();
  llvm::Type* f64_ptr = llvm::PointerType::getUnqual(f64);

  // veltrane_eval_bulk(inputs_flat, n_inputs, out, n_points), reading input
  // k of point j at inputs_flat[k · n_points + j].
  llvm::Function* bulk =
      llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), {f64_ptr, i64, f64_ptr, i64}, false),
                             llvm::Function::ExternalLinkage, bulk_name, draft.module.get());
  bulk->addFnAttr(llvm::Attribute::NoInline);
  llvm::Value* base = bulk->getArg(0);
  llvm::Value* n_points = bulk->getArg(3);
  b.SetInsertPoint(llvm::BasicBlock::Create(*draft.context, "entry", bulk));
  Result<Unit, JitError> loop =
      emit_point_loop(b, bulk, n_points, {one_point_pass(b, bulk->getArg(2), [&](llvm::Value* j) {
                        return NativeEmitter(b, draft.runtime).emit(root, inputs, pool, base, j, n_points);
                      })});
  if (!loop.ok()) return err(std::move(loop.error()));

  // veltrane_eval(values, count) -> f64: the bulk entry over one point.
  {
    auto* fty = llvm::FunctionType::get(f64, {f64_ptr, i64}, false);
    llvm::Function* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, scalar_name, draft.module.get());
    b.SetInsertPoint(llvm::BasicBlock::Create(*draft.context, "entry", f));
    llvm::Value* slot = b.CreateAlloca(f64);
    b.CreateCall(bulk, {f->getArg(0), f->getArg(1), slot, b.getInt64(1)});
    b.CreateRet(b.CreateLoad(f64, slot));
  }

  auto done = finish_module(host, std::move(draft), {scalar_name, bulk_name});
  if (!done.ok()) return err(std::move(done.error()));
  auto& [addresses, owner] = done.value();
  NativeBody native(reinterpret_cast<NativeBody::ScalarEntry>(addresses[0]),
                    reinterpret_cast<NativeBody::BulkEntry>(addresses[1]), std::move(owner));
  return CompiledFn(inputs.size(), std::move(native));
}

Result<NativeProgram, JitError> compile_native_program(const InterpretedBody& body) {
  if (body.steps.empty()) return err(jit_failure(JitError::Kind::UnsupportedNode, "no straight-line program"));
  const Result<NativeJitHost*, JitError>& made = native_jit_host();
  if (!made.ok()) return err(made.error());
  NativeJitHost* host = made.value();
  const std::string name = "veltrane_program." + std::to_string(host->serial.fetch_add(1));
  ModuleDraft draft = start_module(*host->jit);
  llvm::IRBuilder<> b(*draft.context);
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* f64_ptr = llvm::PointerType::getUnqual(f64);
  llvm::Type* column_list = llvm::PointerType::getUnqual(f64_ptr);
  // program(columns, out, count): out[j] from columns[k][j].
  llvm::Function* fn =
      llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), {column_list, f64_ptr, b.getInt64Ty()}, false),
                             llvm::Function::ExternalLinkage, name, draft.module.get());
  // The list of column pointers is read by nothing else.
  fn->addParamAttr(0, llvm::Attribute::NoAlias);
  fn->addParamAttr(0, llvm::Attribute::ReadOnly);
  llvm::Value* out = fn->getArg(1);
  // Blocks of kBlockPoints points, then the points left one at a time.
  llvm::BasicBlock* entry = llvm::BasicBlock::Create(*draft.context, "entry", fn);
  b.SetInsertPoint(entry);
  std::vector<llvm::Value*> columns;
  for (std::size_t k = 0; k < body.inputs.size(); ++k) {
    columns.push_back(b.CreateLoad(f64_ptr, b.CreateConstGEP1_64(f64_ptr, fn->getArg(0), k)));
  }
  ProgramBlockEmitter blocks(b, body, columns, entry);
  PointPass block_pass{kBlockPoints, [&](llvm::Value* j) { return blocks.emit(j, out); }};
  PointPass point_pass = one_point_pass(b, out, [&](llvm::Value* j) {
    return emit_program(b, draft.runtime, body,
                        [&](std::uint32_t k) { return b.CreateLoad(f64, b.CreateGEP(f64, columns[k], j)); });
  });
  Result<Unit, JitError> loop = emit_point_loop(b, fn, fn->getArg(2), {block_pass, point_pass});
  if (!loop.ok()) return err(std::move(loop.error()));
  auto done = finish_module(host, std::move(draft), {name});
  if (!done.ok()) return err(std::move(done.error()));
  auto& [addresses, owner] = done.value();
  return NativeProgram(reinterpret_cast<NativeProgram::Entry>(addresses[0]), std::move(owner));
}

}  // namespace veltrane
