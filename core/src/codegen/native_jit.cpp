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

// Every reachable node once, after all of its operands (Add, Mul and Func
// arguments, Pow base then exponent, the BigO argument), with an explicit
// stack so that deep expressions do not nest calls. The parts of folded
// exact numbers (eval/exact_fold.hpp) are not operands: a compound exact
// number is one constant, and the exact operands of a sum or product with
// two or more of them are one constant inside its fold.
std::vector<ExprId> post_order_nodes(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  struct Frame {
    ExprId id;
    std::vector<ExprId> operands;
    std::size_t next = 0;
  };
  auto unfolded = [&](const IdList& args, bool is_add) {
    std::vector<ExprId> ops;
    const bool folded = exact_part(args, is_add, pool).has_value();
    for (ExprId a : args) {
      if (!folded || !pool.is_exact_number(a)) ops.push_back(a);
    }
    return ops;
  };
  auto operands_of = [&](ExprId id) {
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
  };
  std::vector<Frame> stack;
  visited.insert(root);
  stack.push_back({root, operands_of(root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.operands.size()) {
      const ExprId child = top.operands[top.next++];
      if (visited.insert(child).second) stack.push_back({child, operands_of(child)});
      continue;
    }
    order.push_back(top.id);
    stack.pop_back();
  }
  return order;
}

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
  return b.CreateSelect(b.CreateFCmpORD(terms[0], terms[0]), v, llvm::ConstantFP::getNaN(b.getDoubleTy()));
}

// library_pow(x, 2) (square) or library_pow(x, -1) in IR: the
// multiplication's or division's value where the exact value (by fma) lies
// within 7/16 of a unit in its last place and both are normal, else the
// value of slow() (pow's call), computed in a block of its own.
llvm::Value* sure_pow(llvm::IRBuilder<>& b, llvm::Value* x, bool square, const std::function<llvm::Value*()>& slow) {
  llvm::Type* f64 = b.getDoubleTy();
  auto c = [&](double v) { return llvm::ConstantFP::get(f64, v); };
  llvm::Value* a = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x);
  llvm::Value* in_range = b.CreateAnd(b.CreateFCmpOGE(a, c(square ? 0x1p-480 : 0x1p-1000)),
                                      b.CreateFCmpOLE(a, c(square ? 0x1p500 : 0x1p1000)));
  llvm::Value* hi = square ? b.CreateFMul(x, x) : b.CreateFDiv(c(1.0), x);
  llvm::Value* error = nullptr;  // the exact error, in the form library_pow compares
  llvm::Value* h = hi;
  if (square) {
    error = b.CreateIntrinsic(llvm::Intrinsic::fma, {f64}, {x, x, b.CreateFNeg(hi)});
    error = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, error);
  } else {
    h = b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, hi);
    error = b.CreateIntrinsic(llvm::Intrinsic::fma, {f64}, {b.CreateFNeg(hi), x, c(1.0)});
    error = b.CreateFMul(b.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, error), h);
  }
  llvm::Type* i64 = b.getInt64Ty();
  llvm::Value* scale = b.CreateBitCast(b.CreateAnd(b.CreateBitCast(h, i64), b.getInt64(0x7ff0000000000000)), f64);
  llvm::Value* sure = b.CreateAnd(in_range, b.CreateFCmpOLE(error, b.CreateFMul(scale, c(0x1.cp-54))));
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
  llvm::PHINode* v = b.CreatePHI(f64, 2);
  v->addIncoming(hi, from);
  v->addIncoming(called, call_end);
  return v;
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
  // rounded (eval/exact_fold.hpp). Every value below the root (inputs and
  // constants included) is checked to be finite (when_all_finite): a point
  // where one is not gives NaN, as the interpreter does; the root's own
  // value is returned as it is.
  Result<llvm::Value*, JitError> emit(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                      llvm::Value* base, llvm::Value* j, llvm::Value* n) {
    llvm::Type* f64 = b_.getDoubleTy();
    pool_ = &pool;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      llvm::Value* index = b_.CreateAdd(b_.CreateMul(b_.getInt64(k), n), j);
      llvm::Value* addr = b_.CreateGEP(f64, base, index);
      llvm::Value* v = b_.CreateLoad(f64, addr);
      if (inputs[k] != root) check_finite(v);
      values_.insert_or_assign(inputs[k], v);
    }
    const std::vector<ExprId> order = post_order_nodes(root, pool);
    note_trig_pairs(order, pool);
    for (ExprId id : order) {
      if (values_.contains(id)) continue;
      Result<llvm::Value*, JitError> v = emit_value(id);
      if (!v.ok()) return err(std::move(v.error()));
      if (id != root) check_finite(v.value());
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
  // (library_pow's) is written here directly.
  llvm::Value* power(llvm::Value* base, llvm::Value* exp) {
    auto call = [&] { return static_cast<llvm::Value*>(b_.CreateCall(runtime_.table[kJitRuntimePow], {base, exp})); };
    if (const auto* c = llvm::dyn_cast<llvm::ConstantFP>(exp)) {
      if (c->isExactlyValue(2.0) || c->isExactlyValue(-1.0)) return sure_pow(b_, base, c->isExactlyValue(2.0), call);
    }
    return call();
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

// The C library's pow as the interpreter's straight-line program takes it.
double program_pow(double x, double y) { return library_pow(x, y); }

// The IR of an interpreted body's straight-line program at point j: one SSA
// value per step, the interpreter's operations in its order.
Result<llvm::Value*, JitError> emit_program(llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime,
                                            const InterpretedBody& body,
                                            const std::function<llvm::Value*(std::uint32_t)>& load_input) {
  using Kind = InterpretedBody::Step::Kind;
  llvm::Type* f64 = b.getDoubleTy();
  llvm::FunctionType* unary_type = llvm::FunctionType::get(f64, {f64}, false);
  llvm::FunctionType* binary_type = llvm::FunctionType::get(f64, {f64, f64}, false);
  // A pure routine at a fixed address: calls may be shared and moved.
  auto call_address = [&](void* address, llvm::FunctionType* type, std::vector<llvm::Value*> args) {
    llvm::Value* callee =
        b.CreateIntToPtr(b.getInt64(reinterpret_cast<std::uintptr_t>(address)), llvm::PointerType::getUnqual(type));
    llvm::CallInst* call = b.CreateCall(type, callee, args);
    call->setDoesNotAccessMemory();
    call->setDoesNotThrow();
    call->addFnAttr(llvm::Attribute::WillReturn);
    return static_cast<llvm::Value*>(call);
  };
  const std::vector<InterpretedBody::Step>& steps = body.steps;
  auto name_of = [&](const InterpretedBody::Step& st) -> const std::string& { return body.names[st.name]; };
  auto is_unary = [&](const InterpretedBody::Step& st, std::string_view name) {
    return st.kind == Kind::Func && st.count == 1 && st.unary != nullptr && name_of(st) == name;
  };
  // The argument slots of which the program takes both sin and cos.
  absl::flat_hash_map<std::uint32_t, std::uint8_t> trig_uses;
  for (const InterpretedBody::Step& st : steps) {
    if (is_unary(st, "sin")) trig_uses[body.operands[st.first]] |= 1;
    if (is_unary(st, "cos")) trig_uses[body.operands[st.first]] |= 2;
  }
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
            return call_address(reinterpret_cast<void*>(&library_pow_call), binary_type, {x, slot[st.count]});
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

// The body of fn: for j from 0 while j < count, out[j] = the value point(j)
// emits; then return.
Result<Unit, JitError> emit_point_loop(llvm::IRBuilder<>& b, llvm::Function* fn, llvm::Value* out, llvm::Value* count,
                                       const std::function<Result<llvm::Value*, JitError>(llvm::Value*)>& point) {
  llvm::LLVMContext& context = b.getContext();
  llvm::BasicBlock* entry = llvm::BasicBlock::Create(context, "entry", fn);
  llvm::BasicBlock* header = llvm::BasicBlock::Create(context, "header", fn);
  llvm::BasicBlock* body = llvm::BasicBlock::Create(context, "body", fn);
  llvm::BasicBlock* exit = llvm::BasicBlock::Create(context, "exit", fn);
  b.SetInsertPoint(entry);
  b.CreateBr(header);
  b.SetInsertPoint(header);
  llvm::PHINode* j = b.CreatePHI(b.getInt64Ty(), 2, "j");
  j->addIncoming(b.getInt64(0), entry);
  b.CreateCondBr(b.CreateICmpSGE(j, count), exit, body);
  b.SetInsertPoint(body);
  Result<llvm::Value*, JitError> v = point(j);
  if (!v.ok()) return err(std::move(v.error()));
  b.CreateStore(v.value(), b.CreateGEP(b.getDoubleTy(), out, j));
  j->addIncoming(b.CreateAdd(j, b.getInt64(1)), b.GetInsertBlock());
  b.CreateBr(header);
  b.SetInsertPoint(exit);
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
  Result<Unit, JitError> loop = emit_point_loop(b, bulk, bulk->getArg(2), n_points, [&](llvm::Value* j) {
    return NativeEmitter(b, draft.runtime).emit(root, inputs, pool, base, j, n_points);
  });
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
  // The list of column pointers is read by nothing else: its loads leave
  // the loop.
  fn->addParamAttr(0, llvm::Attribute::NoAlias);
  fn->addParamAttr(0, llvm::Attribute::ReadOnly);
  llvm::Value* columns = fn->getArg(0);
  Result<Unit, JitError> loop = emit_point_loop(b, fn, fn->getArg(1), fn->getArg(2), [&](llvm::Value* j) {
    return emit_program(b, draft.runtime, body, [&](std::uint32_t k) -> llvm::Value* {
      llvm::Value* column = b.CreateLoad(f64_ptr, b.CreateConstGEP1_64(f64_ptr, columns, k));
      return b.CreateLoad(f64, b.CreateGEP(f64, column, j));
    });
  });
  if (!loop.ok()) return err(std::move(loop.error()));
  auto done = finish_module(host, std::move(draft), {name});
  if (!done.ok()) return err(std::move(done.error()));
  auto& [addresses, owner] = done.value();
  return NativeProgram(reinterpret_cast<NativeProgram::Entry>(addresses[0]), std::move(owner));
}

}  // namespace veltrane
