// compile_native in a build without LLVM: every expression is interpreted.

#include "codegen/compiled_fn.hpp"

namespace veltrane {

Result<CompiledFn, JitError> compile_native(ExprId /*root*/, const std::vector<ExprId>& /*inputs*/,
                                            const ExprPool& /*pool*/) {
  return err(JitError{JitError::Kind::NotAvailable, "this build has no native code generator", {}});
}

Result<NativeProgram, JitError> compile_native_program(const InterpretedBody& /*body*/) {
  return err(JitError{JitError::Kind::NotAvailable, "this build has no native code generator", {}});
}

}  // namespace veltrane
