// The runtime math routines of native code. Most are the C library's;
// atanh, round and sign are this system's own definitions, so that their
// values do not depend on which C library the process has loaded.

#include "codegen/jit_runtime.hpp"

#include <cmath>

#include "codegen/compiled_fn.hpp"
#include "numeric/kernels_f64.hpp"

namespace veltrane {

// The registry's atanh (numeric/kernels_f64.hpp): ±0.5 · log1p(2|x| / (1 − |x|)).
double jit_runtime_atanh(double x) { return atanh_f64(x); }

// Halfway cases away from zero.
double jit_runtime_round(double x) { return std::round(x); }

// −1 below zero, +1 above, +0.0 otherwise (−0.0 and NaN included).
double jit_runtime_sign(double x) {
  if (x < 0.0) return -1.0;
  if (x > 0.0) return 1.0;
  return 0.0;
}

// The exponent through a volatile: no compiler sees its value here.
[[gnu::noinline]] double library_pow_call(double x, double y) {
  const volatile double exponent = y;
  return std::pow(x, exponent);
}

JitSinCos jit_runtime_sincos(double x) {
  JitSinCos r{};
  ::sincos(x, &r.sin, &r.cos);
  return r;
}

namespace {

double rt_sin(double x) { return std::sin(x); }
double rt_cos(double x) { return std::cos(x); }
double rt_exp(double x) { return std::exp(x); }
double rt_log(double x) { return std::log(x); }
double rt_sqrt(double x) { return std::sqrt(x); }
double rt_tan(double x) { return std::tan(x); }
double rt_abs(double x) { return std::fabs(x); }
// The C library's pow, its squares and reciprocals by library_pow's shortcut.
double rt_pow(double x, double y) { return library_pow(x, y); }
double rt_sinh(double x) { return std::sinh(x); }
double rt_cosh(double x) { return std::cosh(x); }
double rt_tanh(double x) { return std::tanh(x); }
double rt_asin(double x) { return std::asin(x); }
double rt_acos(double x) { return std::acos(x); }
double rt_atan(double x) { return std::atan(x); }
double rt_asinh(double x) { return std::asinh(x); }
double rt_acosh(double x) { return std::acosh(x); }
double rt_floor(double x) { return std::floor(x); }
double rt_ceil(double x) { return std::ceil(x); }

template <class F>
void* rt_address(F* f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

const std::array<JitRuntimeRoutine, kJitRuntimeCount>& jit_runtime_math() {
  static const std::array<JitRuntimeRoutine, kJitRuntimeCount> table = {{
      {"veltrane_sin", "sin", rt_address(&rt_sin), 1},
      {"veltrane_cos", "cos", rt_address(&rt_cos), 1},
      {"veltrane_exp", "exp", rt_address(&rt_exp), 1},
      {"veltrane_log", "log", rt_address(&rt_log), 1},
      {"veltrane_sqrt", "sqrt", rt_address(&rt_sqrt), 1},
      {"veltrane_tan", "tan", rt_address(&rt_tan), 1},
      {"veltrane_abs", "abs", rt_address(&rt_abs), 1},
      {"veltrane_pow", "", rt_address(&rt_pow), 2},
      {"veltrane_sinh", "sinh", rt_address(&rt_sinh), 1},
      {"veltrane_cosh", "cosh", rt_address(&rt_cosh), 1},
      {"veltrane_tanh", "tanh", rt_address(&rt_tanh), 1},
      {"veltrane_asin", "asin", rt_address(&rt_asin), 1},
      {"veltrane_acos", "acos", rt_address(&rt_acos), 1},
      {"veltrane_atan", "atan", rt_address(&rt_atan), 1},
      {"veltrane_asinh", "asinh", rt_address(&rt_asinh), 1},
      {"veltrane_acosh", "acosh", rt_address(&rt_acosh), 1},
      {"veltrane_atanh", "atanh", rt_address(&jit_runtime_atanh), 1},
      {"veltrane_floor", "floor", rt_address(&rt_floor), 1},
      {"veltrane_ceil", "ceil", rt_address(&rt_ceil), 1},
      {"veltrane_round", "round", rt_address(&jit_runtime_round), 1},
      {"veltrane_sign", "sign", rt_address(&jit_runtime_sign), 1},
  }};
  return table;
}

}  // namespace veltrane
