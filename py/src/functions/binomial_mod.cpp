// binomial_mod(a, b, p, k): C(a, b) mod p^k in word arithmetic, on the
// signal-polling worker: a call within the work estimate still takes minutes
// for p near 10⁹, and its loops poll the budget and the cancellation flag.

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "holonomic/binomial_mod.hpp"

namespace veltrane::py {

namespace {

// An int (or an object with __index__) in the signed 128-bit range;
// OverflowError outside it.
BinomialLower binomial_lower_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const BigInt v = big_integer_from_py(index.get());
  static const BigInt kHigh = (BigInt(1) << 127) - 1;
  if (v > kHigh || v < -kHigh - 1) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to a signed 128-bit integer");
    throw PythonError{};
  }
  const BigInt magnitude = abs(v);
  __extension__ typedef unsigned __int128 LowerBits;
  LowerBits bits = 0;
  for (int limb = static_cast<int>(mpz_size(magnitude.get_mpz_t())) - 1; limb >= 0; --limb) {
    bits = (bits << 64) | mpz_getlimbn(magnitude.get_mpz_t(), limb);
  }
  return v < 0 ? static_cast<BinomialLower>(~bits + 1) : static_cast<BinomialLower>(bits);
}

}  // namespace

PyObject* py_binomial_mod(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("a"), Param::required("b"), Param::required("p"), Param::required("k")};
  auto [a_arg, b_arg, p_arg, k_arg] = match_arguments("binomial_mod", kParams, args, kwargs);
  const std::uint64_t a = convert_argument("a", [&] { return u64_from_py(a_arg); });
  const BinomialLower b = convert_argument("b", [&] { return binomial_lower_from_py(b_arg); });
  const std::uint64_t p = convert_argument("p", [&] { return u64_from_py(p_arg); });
  const std::uint32_t k = convert_argument("k", [&] { return u32_from_py(k_arg); });
  auto r = run_with_signal_polling([&] { return binomial_mod(a, b, p, k); });
  if (!r.ok()) throw_exception(modular_recurrence_error_to_pyerr(r.error()));
  return check(PyLong_FromUnsignedLongLong(*r));
}

}  // namespace veltrane::py
