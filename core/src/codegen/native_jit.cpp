// Native code of an expression through LLVM 14's ORC JIT (LLJIT).
//
// Each compile builds one LLVM module with two exported functions,
//   double veltrane_eval(const double* values, int64 count)
//   void   veltrane_eval_bulk(const double* inputs_flat, int64 n_inputs,
//                             double* out, int64 n_points)
// optimises it with the O2 pipeline and hands it to a JIT of its own (host
// target, static relocation), which then owns the machine code; the
// CompiledFn keeps that JIT alive. Both functions compute the same
// operations in the same order as the interpreter: inputs are loaded first
// (the later of two equal inputs wins), every other node in post order, sums
// folded from +0.0 and products from 1.0, every power through veltrane_pow,
// and one-argument functions through the 21 runtime routines, which are
// registered with the JIT by address (it resolves no symbol of the process
// by itself). The bulk loop reads the input-major array at
// inputs_flat[k · n_points + j] with its counter j a phi of the loop header.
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
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "codegen/compiled_fn.hpp"
#include "codegen/jit_runtime.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

std::string llvm_error_text(llvm::Error e) { return llvm::toString(std::move(e)); }

JitError jit_failure(JitError::Kind kind, std::string detail) { return JitError{kind, std::move(detail)}; }

// The native target and its printer, set up once per process.
bool native_target_ready(std::string& failure) {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = !llvm::InitializeNativeTarget() && !llvm::InitializeNativeTargetAsmPrinter(); });
  if (!ready) failure = "no native target is registered for this processor";
  return ready;
}

// Every reachable node once, after all of its operands (Add, Mul and Func
// arguments, Pow base then exponent, the BigO argument), with an explicit
// stack so that deep expressions do not nest calls.
std::vector<ExprId> post_order_nodes(ExprId root, const ExprPool& pool) {
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  struct Frame {
    ExprId id;
    std::vector<ExprId> operands;
    std::size_t next = 0;
  };
  auto operands_of = [&](ExprId id) {
    std::vector<ExprId> ops;
    const ExprNode& n = pool.get(id);
    if (const auto* a = std::get_if<node::Add>(&n)) {
      ops = a->args;
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      ops = m->args;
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

// The IR of one entry: the value table from node id to SSA value.
class NativeEmitter {
 public:
  NativeEmitter(llvm::IRBuilder<>& b, const std::array<llvm::Function*, kJitRuntimeCount>& runtime)
      : b_(b), runtime_(runtime) {}

  // scalar: inputs at base[k]; bulk: at base[k · n + j].
  Result<llvm::Value*, JitError> emit(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                      llvm::Value* base, llvm::Value* j, llvm::Value* n) {
    llvm::Type* f64 = b_.getDoubleTy();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      llvm::Value* index = nullptr;
      if (j == nullptr) {
        index = b_.getInt64(k);
      } else {
        index = b_.CreateAdd(b_.CreateMul(b_.getInt64(k), n), j);
      }
      llvm::Value* addr = b_.CreateGEP(f64, base, index);
      values_.insert_or_assign(inputs[k], b_.CreateLoad(f64, addr));
    }
    for (ExprId id : post_order_nodes(root, pool)) {
      if (values_.contains(id)) continue;
      Result<llvm::Value*, JitError> v = emit_node(pool.get(id));
      if (!v.ok()) return err(std::move(v.error()));
      values_.emplace(id, v.value());
    }
    auto it = values_.find(root);
    if (it == values_.end()) return err(jit_failure(JitError::Kind::CompilationFailed, "root node not emitted"));
    return it->second;
  }

 private:
  llvm::Value* lookup(ExprId id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : it->second;
  }

  Result<llvm::Value*, JitError> fold(const std::vector<ExprId>& args, bool is_add) {
    llvm::Value* acc = llvm::ConstantFP::get(b_.getDoubleTy(), is_add ? 0.0 : 1.0);
    for (ExprId a : args) {
      llvm::Value* v = lookup(a);
      if (v == nullptr) {
        return err(jit_failure(JitError::Kind::CompilationFailed, is_add ? "missing Add child" : "missing Mul child"));
      }
      acc = is_add ? b_.CreateFAdd(acc, v) : b_.CreateFMul(acc, v);
    }
    return acc;
  }

  Result<llvm::Value*, JitError> emit_node(const ExprNode& n) {
    llvm::Type* f64 = b_.getDoubleTy();
    return std::visit(
        [&](const auto& v) -> Result<llvm::Value*, JitError> {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, node::Symbol>) {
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
            return static_cast<llvm::Value*>(b_.CreateCall(runtime_[kJitRuntimePow], {base, exp}));
          } else if constexpr (std::is_same_v<T, node::Func>) {
            if (v.args.size() != 1) return err(jit_failure(JitError::Kind::UnsupportedNode, node_debug(ExprNode(v))));
            llvm::Value* arg = lookup(v.args[0]);
            if (arg == nullptr) return err(jit_failure(JitError::Kind::CompilationFailed, "missing Func arg"));
            const auto& table = jit_runtime_math();
            for (std::size_t i = 0; i < table.size(); ++i) {
              if (table[i].arity == 1 && table[i].func_name == v.name) {
                return static_cast<llvm::Value*>(b_.CreateCall(runtime_[i], {arg}));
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
  const std::array<llvm::Function*, kJitRuntimeCount>& runtime_;
  absl::flat_hash_map<ExprId, llvm::Value*, KeyedIntHash> values_;
};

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

}  // namespace

Result<CompiledFn, JitError> compile_native(ExprId root, const std::vector<ExprId>& inputs, const ExprPool& pool) {
  std::string init_failure;
  if (!native_target_ready(init_failure)) {
    return err(jit_failure(JitError::Kind::Init, "host target lookup: " + init_failure));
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

  // The runtime routines, by address.
  const auto& table = jit_runtime_math();
  llvm::orc::SymbolMap symbols;
  for (const JitRuntimeRoutine& r : table) {
    symbols[(*jit)->mangleAndIntern(llvm::StringRef(r.symbol.data(), r.symbol.size()))] = llvm::JITEvaluatedSymbol(
        llvm::pointerToJITTargetAddress(r.address), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable);
  }
  if (llvm::Error e = (*jit)->getMainJITDylib().define(llvm::orc::absoluteSymbols(std::move(symbols)))) {
    return err(jit_failure(JitError::Kind::CompilationFailed, "runtime symbols: " + llvm_error_text(std::move(e))));
  }

  auto context = std::make_unique<llvm::LLVMContext>();
  auto module = std::make_unique<llvm::Module>("veltrane_fn", *context);
  module->setDataLayout((*jit)->getDataLayout());
  module->setTargetTriple((*tm)->getTargetTriple().str());
  llvm::IRBuilder<> b(*context);
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* i64 = b.getInt64Ty();
  llvm::Type* f64_ptr = llvm::PointerType::getUnqual(f64);

  std::array<llvm::Function*, kJitRuntimeCount> runtime{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<llvm::Type*> params(table[i].arity, f64);
    auto* fty = llvm::FunctionType::get(f64, params, false);
    llvm::Function* f =
        llvm::Function::Create(fty, llvm::Function::ExternalLinkage,
                               llvm::StringRef(table[i].symbol.data(), table[i].symbol.size()), module.get());
    // Pure functions of their arguments: calls may be shared and moved.
    f->setDoesNotAccessMemory();
    f->setDoesNotThrow();
    f->addFnAttr(llvm::Attribute::WillReturn);
    runtime[i] = f;
  }

  // veltrane_eval(values, count) -> f64
  {
    auto* fty = llvm::FunctionType::get(f64, {f64_ptr, i64}, false);
    llvm::Function* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, "veltrane_eval", module.get());
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(*context, "entry", f);
    b.SetInsertPoint(entry);
    NativeEmitter emitter(b, runtime);
    Result<llvm::Value*, JitError> v = emitter.emit(root, inputs, pool, f->getArg(0), nullptr, nullptr);
    if (!v.ok()) return err(std::move(v.error()));
    b.CreateRet(v.value());
  }

  // veltrane_eval_bulk(inputs_flat, n_inputs, out, n_points)
  {
    auto* fty = llvm::FunctionType::get(b.getVoidTy(), {f64_ptr, i64, f64_ptr, i64}, false);
    llvm::Function* f =
        llvm::Function::Create(fty, llvm::Function::ExternalLinkage, "veltrane_eval_bulk", module.get());
    llvm::Value* base = f->getArg(0);
    llvm::Value* out = f->getArg(2);
    llvm::Value* n_points = f->getArg(3);
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(*context, "entry", f);
    llvm::BasicBlock* header = llvm::BasicBlock::Create(*context, "header", f);
    llvm::BasicBlock* body = llvm::BasicBlock::Create(*context, "body", f);
    llvm::BasicBlock* exit = llvm::BasicBlock::Create(*context, "exit", f);
    b.SetInsertPoint(entry);
    b.CreateBr(header);
    b.SetInsertPoint(header);
    llvm::PHINode* j = b.CreatePHI(i64, 2, "j");
    j->addIncoming(b.getInt64(0), entry);
    b.CreateCondBr(b.CreateICmpSGE(j, n_points), exit, body);
    b.SetInsertPoint(body);
    NativeEmitter emitter(b, runtime);
    Result<llvm::Value*, JitError> v = emitter.emit(root, inputs, pool, base, j, n_points);
    if (!v.ok()) return err(std::move(v.error()));
    b.CreateStore(v.value(), b.CreateGEP(f64, out, j));
    llvm::Value* next = b.CreateAdd(j, b.getInt64(1));
    j->addIncoming(next, b.GetInsertBlock());
    b.CreateBr(header);
    b.SetInsertPoint(exit);
    b.CreateRetVoid();
  }

  std::string verify_text;
  llvm::raw_string_ostream verify_stream(verify_text);
  if (llvm::verifyModule(*module, &verify_stream)) {
    verify_stream.flush();
    return err(jit_failure(JitError::Kind::CompilationFailed, "module verification: " + verify_text));
  }
  optimise_module(*module, tm->get());

  if (llvm::Error e = (*jit)->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
    return err(jit_failure(JitError::Kind::CompilationFailed, llvm_error_text(std::move(e))));
  }
  llvm::Expected<llvm::JITEvaluatedSymbol> scalar = (*jit)->lookup("veltrane_eval");
  if (!scalar) return err(jit_failure(JitError::Kind::CompilationFailed, llvm_error_text(scalar.takeError())));
  llvm::Expected<llvm::JITEvaluatedSymbol> bulk = (*jit)->lookup("veltrane_eval_bulk");
  if (!bulk) return err(jit_failure(JitError::Kind::CompilationFailed, llvm_error_text(bulk.takeError())));

  std::shared_ptr<llvm::orc::LLJIT> owner(std::move(*jit));
  NativeBody native(reinterpret_cast<NativeBody::ScalarEntry>(static_cast<std::uintptr_t>(scalar->getAddress())),
                    reinterpret_cast<NativeBody::BulkEntry>(static_cast<std::uintptr_t>(bulk->getAddress())),
                    std::shared_ptr<void>(owner, owner.get()));
  return CompiledFn(inputs.size(), std::move(native));
}

}  // namespace veltrane
