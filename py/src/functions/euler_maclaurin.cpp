// euler_maclaurin(summand, k, a, n, *, corrections=2) for Python: the
// Euler–Maclaurin expansion of Σ_{k=a}^{n} summand as n → ∞, as an
// AsymptoticReport.
//
// Every expression argument passes the depth guard, and k and n must be
// symbols (TypeError naming the argument); the engine runs on the
// signal-polling worker without the interpreter lock. The reference sums
// cost one evaluation per integer from a to 1024, so `a` must lie in
// [−10⁶, 63] (the first check point is 64); outside it a ValueError names
// `a`. A decline of the engine raises a plain ValueError with its text.

#include <cstdint>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "convert/asymptotic_report_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "sum/euler_maclaurin.hpp"

namespace veltrane::py {

namespace {

constexpr Param kEulerMaclaurinParams[] = {Param::required("summand"), Param::required("k"), Param::required("a"),
                                           Param::required("n"), Param::keyword_only("corrections")};
constexpr std::int64_t kEmLowestStart = -1000000;
constexpr std::int64_t kEmHighestStart = 63;

std::int64_t em_i64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

}  // namespace

PyObject* py_euler_maclaurin(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  auto [summand_arg, k_arg, a_arg, n_arg, corrections_arg] =
      match_arguments("euler_maclaurin", kEulerMaclaurinParams, args, kwargs);
  const ExprHandle summand = convert_argument("summand", [&] { return extract_expr_arg(summand_arg); });
  PyObject* pool_object = summand.pool.get();
  const ExprId k_id = symbol_argument(pool_object, "k", k_arg);
  const std::int64_t a = unsigned_argument("a", [&] { return em_i64_from_py(a_arg); });
  const ExprHandle n = convert_argument("n", [&] { return extract_expr_arg(n_arg); });
  const std::uint64_t corrections =
      corrections_arg == nullptr ? 2 : unsigned_argument("corrections", [&] { return u64_from_py(corrections_arg); });
  require_same_pool(pool_object, n.pool.get());
  require_symbol(pool_object, "n", n.id);
  if (corrections > kEulerMaclaurinMaxCorrections) {
    PyErr_Format(
        PyExc_ValueError, "argument 'corrections': at most %llu Bernoulli correction terms are supported (got %llu)",
        static_cast<unsigned long long>(kEulerMaclaurinMaxCorrections), static_cast<unsigned long long>(corrections));
    throw PythonError{};
  }
  if (n.id == k_id) {
    PyErr_SetString(PyExc_ValueError, "argument 'n': the upper bound must differ from the summation variable k");
    throw PythonError{};
  }
  if (a < kEmLowestStart || a > kEmHighestStart) {
    const std::string text = "argument 'a': the lower bound must lie in [" + std::to_string(kEmLowestStart) + ", " +
                             std::to_string(kEmHighestStart) + "] (the reference sums run from a to 1024), got " +
                             std::to_string(a);
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw PythonError{};
  }
  std::optional<Result<AsymptoticReport, AsymptoticError>> result;
  {
    SharedPoolBorrow borrow(pool_object);
    if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), {summand.id, k_id, n.id})) {
      throw_exception(depth_error_to_pyerr(*deep));
    }
    ExprPool& pool = borrow.pool();
    result.emplace(
        run_with_signal_polling([&] { return euler_maclaurin(summand.id, k_id, a, n.id, corrections, pool); }));
  }
  if (!result->ok()) raise_asymptotic_error(result->error());
  return new_asymptotic_report_object(pool_object, std::move(result->value()));
}

}  // namespace veltrane::py
