#pragma once
// The runtime math routines that native code calls, in the order by which
// the code generator refers to them. Every routine takes and returns f64;
// only veltrane_pow takes two arguments. Native code reaches them through
// their addresses, registered under their symbol names.

#include <array>
#include <cstddef>
#include <string_view>

namespace veltrane {

struct JitRuntimeRoutine {
  std::string_view symbol;     // "veltrane_sin", ...
  std::string_view func_name;  // the one-argument Func name it serves; empty for pow
  void* address;
  unsigned arity;
};

inline constexpr std::size_t kJitRuntimeCount = 21;
inline constexpr std::size_t kJitRuntimePow = 7;

const std::array<JitRuntimeRoutine, kJitRuntimeCount>& jit_runtime_math();

}  // namespace veltrane
