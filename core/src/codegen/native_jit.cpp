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
// -1 are the multiplication and division veltrane_pow itself answers them
// with, and sin and cos of one argument are one call of veltrane_sincos,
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
  // constants included) is checked to be finite, through one running sum of
  // v − v (0 for a finite v, NaN otherwise): a point where one is not gives
  // NaN, as the interpreter does; the root's own value is returned as it is.
  Result<llvm::Value*, JitError> emit(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                      llvm::Value* base, llvm::Value* j, llvm::Value* n) {
    llvm::Type* f64 = b_.getDoubleTy();
    pool_ = &pool;
    checks_ = llvm::ConstantFP::get(f64, 0.0);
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
    llvm::Value* all_finite = b_.CreateFCmpORD(checks_, checks_);
    return b_.CreateSelect(all_finite, it->second, llvm::ConstantFP::getNaN(f64));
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

  void check_finite(llvm::Value* v) { checks_ = b_.CreateFAdd(checks_, b_.CreateFSub(v, v)); }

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

  // veltrane_pow(base, exp), whose answer to the exponents 2 and -1 is the
  // one multiplication or division written here directly.
  llvm::Value* power(llvm::Value* base, llvm::Value* exp) {
    if (const auto* c = llvm::dyn_cast<llvm::ConstantFP>(exp)) {
      if (c->isExactlyValue(2.0)) return b_.CreateFMul(base, base);
      if (c->isExactlyValue(-1.0)) return b_.CreateFDiv(llvm::ConstantFP::get(b_.getDoubleTy(), 1.0), base);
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
  llvm::Value* checks_ = nullptr;  // the running sum of v − v
  absl::flat_hash_map<ExprId, llvm::Value*, KeyedIntHash> values_;
  // Paired argument -> its sincos call (null until the first of the two).
  absl::flat_hash_map<ExprId, llvm::Value*, KeyedIntHash> paired_;
};

// The C library's pow, called by the interpreter's straight-line program.
double program_pow(double x, double y) { return std::pow(x, y); }

// The IR of an interpreted body's straight-line program at point j: one SSA
// value per step, the interpreter's operations in its order.
Result<llvm::Value*, JitError> emit_program(llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime,
                                            const InterpretedBody& body, llvm::Value* base, llvm::Value* j,
                                            llvm::Value* n) {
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
  llvm::Value* checks = llvm::ConstantFP::get(f64, 0.0);  // the running sum of v − v
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InterpretedBody::Step& st = steps[i];
    const std::uint32_t* ops = body.operands.data() + st.first;
    llvm::Value* v = nullptr;
    switch (st.kind) {
      case Kind::Constant: v = llvm::ConstantFP::get(f64, st.constant); break;
      case Kind::Input: {
        llvm::Value* index = b.CreateAdd(b.CreateMul(b.getInt64(st.first), n), j);
        v = b.CreateLoad(f64, b.CreateGEP(f64, base, index));
        break;
      }
      case Kind::Unbound: return err(jit_failure(JitError::Kind::UnsupportedNode, "unbound symbol"));
      case Kind::Add:
      case Kind::Mul: {
        const bool add = st.kind == Kind::Add;
        v = llvm::ConstantFP::get(f64, add ? 0.0 : 1.0);
        for (std::uint32_t k = 0; k < st.count; ++k)
          v = add ? b.CreateFAdd(v, slot[ops[k]]) : b.CreateFMul(v, slot[ops[k]]);
        break;
      }
      case Kind::Pow:
        // Squares and reciprocals too: pow's value differs from the
        // multiplication's and the division's at about one point in a
        // thousand.
        v = call_address(reinterpret_cast<void*>(&program_pow), binary_type, {slot[st.first], slot[st.count]});
        break;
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
    if (i + 1 < steps.size()) checks = b.CreateFAdd(checks, b.CreateFSub(v, v));
  }
  if (steps.empty()) return err(jit_failure(JitError::Kind::CompilationFailed, "root node not emitted"));
  llvm::Value* all_finite = b.CreateFCmpORD(checks, checks);
  return b.CreateSelect(all_finite, slot.back(), llvm::ConstantFP::getNaN(f64));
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

// The IR of the value at point j of the input-major array at base with n
// points.
using NativePointEmitter = std::function<Result<llvm::Value*, JitError>(
    llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime, llvm::Value* base, llvm::Value* j, llvm::Value* n)>;

// The module of both entries around emit_point's value, optimised and added
// to the JIT.
Result<NativeBody, JitError> make_native_body(const NativePointEmitter& emit_point) {
  const Result<NativeJitHost*, JitError>& made = native_jit_host();
  if (!made.ok()) return err(made.error());
  NativeJitHost* host = made.value();
  llvm::orc::LLJIT& jit = *host->jit;
  const std::string suffix = "." + std::to_string(host->serial.fetch_add(1));
  const std::string scalar_name = "veltrane_eval" + suffix;
  const std::string bulk_name = "veltrane_eval_bulk" + suffix;

  auto context = std::make_unique<llvm::LLVMContext>();
  auto module = std::make_unique<llvm::Module>("veltrane_fn", *context);
  module->setDataLayout(jit.getDataLayout());
  module->setTargetTriple(jit.getTargetTriple().str());
  llvm::IRBuilder<> b(*context);
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* i64 = b.getInt64Ty();
  llvm::Type* f64_ptr = llvm::PointerType::getUnqual(f64);

  // Pure functions of their arguments: calls may be shared and moved.
  auto declare = [&](llvm::FunctionType* fty, std::string_view name) {
    llvm::Function* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage,
                                               llvm::StringRef(name.data(), name.size()), module.get());
    f->setDoesNotAccessMemory();
    f->setDoesNotThrow();
    f->addFnAttr(llvm::Attribute::WillReturn);
    return f;
  };
  const auto& table = jit_runtime_math();
  NativeRuntimeDecls runtime;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<llvm::Type*> params(table[i].arity, f64);
    runtime.table[i] = declare(llvm::FunctionType::get(f64, params, false), table[i].symbol);
  }
  runtime.sincos =
      declare(llvm::FunctionType::get(llvm::StructType::get(*context, {f64, f64}), {f64}, false), kJitSinCosSymbol);

  // veltrane_eval_bulk(inputs_flat, n_inputs, out, n_points)
  llvm::Function* bulk =
      llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), {f64_ptr, i64, f64_ptr, i64}, false),
                             llvm::Function::ExternalLinkage, bulk_name, module.get());
  bulk->addFnAttr(llvm::Attribute::NoInline);
  {
    llvm::Value* base = bulk->getArg(0);
    llvm::Value* out = bulk->getArg(2);
    llvm::Value* n_points = bulk->getArg(3);
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(*context, "entry", bulk);
    llvm::BasicBlock* header = llvm::BasicBlock::Create(*context, "header", bulk);
    llvm::BasicBlock* body = llvm::BasicBlock::Create(*context, "body", bulk);
    llvm::BasicBlock* exit = llvm::BasicBlock::Create(*context, "exit", bulk);
    b.SetInsertPoint(entry);
    b.CreateBr(header);
    b.SetInsertPoint(header);
    llvm::PHINode* j = b.CreatePHI(i64, 2, "j");
    j->addIncoming(b.getInt64(0), entry);
    b.CreateCondBr(b.CreateICmpSGE(j, n_points), exit, body);
    b.SetInsertPoint(body);
    Result<llvm::Value*, JitError> v = emit_point(b, runtime, base, j, n_points);
    if (!v.ok()) return err(std::move(v.error()));
    b.CreateStore(v.value(), b.CreateGEP(f64, out, j));
    llvm::Value* next = b.CreateAdd(j, b.getInt64(1));
    j->addIncoming(next, b.GetInsertBlock());
    b.CreateBr(header);
    b.SetInsertPoint(exit);
    b.CreateRetVoid();
  }

  // veltrane_eval(values, count) -> f64: the bulk entry over one point.
  {
    auto* fty = llvm::FunctionType::get(f64, {f64_ptr, i64}, false);
    llvm::Function* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, scalar_name, module.get());
    b.SetInsertPoint(llvm::BasicBlock::Create(*context, "entry", f));
    llvm::Value* slot = b.CreateAlloca(f64);
    b.CreateCall(bulk, {f->getArg(0), f->getArg(1), slot, b.getInt64(1)});
    b.CreateRet(b.CreateLoad(f64, slot));
  }

  std::string verify_text;
  llvm::raw_string_ostream verify_stream(verify_text);
  if (llvm::verifyModule(*module, &verify_stream)) {
    verify_stream.flush();
    return err(jit_failure(JitError::Kind::CompilationFailed, "module verification: " + verify_text));
  }

  std::lock_guard<std::mutex> lock(host->mutex);
  optimise_module(*module, host->tm.get());
  llvm::orc::ResourceTrackerSP tracker = jit.getMainJITDylib().createResourceTracker();
  // Code of a failed compile does not stay in the JIT.
  auto discard = [&](std::string text) {
    llvm::consumeError(tracker->remove());
    return err(jit_failure(JitError::Kind::CompilationFailed, std::move(text)));
  };
  if (llvm::Error e = jit.addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
    return discard(llvm_error_text(std::move(e)));
  }
  llvm::Expected<llvm::JITEvaluatedSymbol> scalar_sym = jit.lookup(scalar_name);
  if (!scalar_sym) return discard(llvm_error_text(scalar_sym.takeError()));
  llvm::Expected<llvm::JITEvaluatedSymbol> bulk_sym = jit.lookup(bulk_name);
  if (!bulk_sym) return discard(llvm_error_text(bulk_sym.takeError()));

  auto owner = std::make_shared<NativeCodeOwner>(host, tracker);
  return NativeBody(reinterpret_cast<NativeBody::ScalarEntry>(static_cast<std::uintptr_t>(scalar_sym->getAddress())),
                    reinterpret_cast<NativeBody::BulkEntry>(static_cast<std::uintptr_t>(bulk_sym->getAddress())),
                    std::shared_ptr<void>(owner, owner.get()));
}

}  // namespace

Result<CompiledFn, JitError> compile_native(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  Result<NativeBody, JitError> made =
      make_native_body([&](llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime, llvm::Value* base, llvm::Value* j,
                           llvm::Value* n) { return NativeEmitter(b, runtime).emit(root, inputs, pool, base, j, n); });
  if (!made.ok()) return err(std::move(made.error()));
  return CompiledFn(inputs.size(), std::move(made.value()));
}

Result<NativeBody, JitError> compile_native_program(const InterpretedBody& body) {
  if (body.steps.empty()) return err(jit_failure(JitError::Kind::UnsupportedNode, "no straight-line program"));
  return make_native_body([&](llvm::IRBuilder<>& b, const NativeRuntimeDecls& runtime, llvm::Value* base,
                              llvm::Value* j, llvm::Value* n) { return emit_program(b, runtime, body, base, j, n); });
}

}  // namespace veltrane
