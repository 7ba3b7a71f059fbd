#pragma once
// The runtime math routines that native code calls, in the order by which
// the code generator refers to them. Every routine takes and returns f64;
// only veltrane_pow takes two arguments. Native code reaches them through
// their addresses, registered under their symbol names.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// pow(x, y) of the C library, whose value it always is. Squares and
// reciprocals are pow's most frequent calls and among its slowest (a whole
// logarithm and exponential each); their correctly rounded values, from one
// multiplication or division, are taken where the exact square or
// reciprocal (known from the exact error of that operation, by fma) lies
// within 7/16 of a unit in the last place of them: the C library's pow
// errs by less than 0.54 of a unit (below 0.51 in this system's own
// measurements), so no other double is within its reach there, and pow
// gives that same double. Near a halfway point, outside the range where
// both values are normal numbers and the error exact, for a value that is
// not finite and for every other exponent, pow itself answers.
//
// The call itself is made out of line, where the compiler knows nothing of
// the exponent: compilers replace pow(x, 2.0) by x·x where they see the 2.0.
double library_pow_call(double x, double y);
inline double library_pow(double x, double y) {
  // 7/16 of the unit in the last place of a positive normal h.
  auto reach = [](double h) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(h) & 0x7ff0000000000000u) * 0x1.cp-54;
  };
  const double a = std::fabs(x);
  // Below a power of two the doubles lie twice as close: there a value that
  // is not exact is left to pow.
  auto power_of_two = [](double h) { return (std::bit_cast<std::uint64_t>(h) & 0x000fffffffffffffu) == 0; };
  if (y == 2.0 && a >= 0x1p-480 && a <= 0x1p500) {
    const double hi = x * x;
    const double err = std::fabs(std::fma(x, x, -hi));
    if (err == 0.0 || (err <= reach(hi) && !power_of_two(hi))) return hi;
  } else if (y == -1.0 && a >= 0x1p-1000 && a <= 0x1p1000) {
    const double hi = 1.0 / x;
    // 1 − hi·x exactly; hi's error is that over x.
    const double h = std::fabs(hi);
    const double err = std::fabs(std::fma(-hi, x, 1.0));
    if (err == 0.0 || (err * h <= reach(h) && !power_of_two(h))) return hi;
  }
  return library_pow_call(x, y);
}

}  // namespace veltrane
