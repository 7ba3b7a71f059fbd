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

// sin and cos of one argument in one routine (the C library's sincos, whose
// values are those of sin and cos), called where an expression needs both;
// the pair comes back in two floating-point registers.
struct JitSinCos {
  double sin;
  double cos;
};
JitSinCos jit_runtime_sincos(double x);
inline constexpr std::string_view kJitSinCosSymbol = "veltrane_sincos";

}  // namespace veltrane
