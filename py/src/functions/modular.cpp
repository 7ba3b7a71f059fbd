// modular_reduce, modular_lift_crt, modular_rational_reconstruction,
// modular_mignotte_bound, modular_select_lucky_prime and
// factor_univariate_mod_p: the building blocks of multi-modular algorithms
// for Python. Integers that may exceed a word cross as decimal str, primes
// as int. All of them hold the interpreter lock throughout.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "budget/budget.hpp"
#include "convert/basic.hpp"
#include "convert/numbers.hpp"
#include "convert/poly_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "functions/functions.hpp"
#include "poly/factor_mod_p.hpp"
#include "poly/modular.hpp"

namespace veltrane::py {

namespace {

// Sets the Python error first and then throws, so the C++ exception carries no message of its own.
// Being noreturn, it lets callers such as modular_decimal use the checked value right after the
// test.
[[noreturn]] void modular_value_error(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  throw PythonError{};
}

// Unwraps an engine result: an error becomes the mapped Python exception and is thrown, so code
// after the call holds a value. The result is taken by value, so a named one has to be moved in.
template <class T>
T modular_take(Result<T, ModularError> r) {
  if (!r) throw_exception(modular_error_to_pyerr(r.error()));
  return std::move(*r);
}

// A decimal str argument (TypeError naming it otherwise), parsed; ValueError
// "invalid integer for <what>" when it is not an integer.
BigInt modular_decimal(const char* name, PyObject* obj, const char* invalid) {
  // Only the text conversion runs under convert_argument. A parse failure is raised outside it
  // with the caller's fixed message, which is why the error for n_str speaks of n.
  const std::string text = convert_argument(name, [&] { return text_from_py(obj); });
  std::optional<BigInt> v = parse_decimal_literal(text);
  if (!v) modular_value_error(invalid);
  return std::move(*v);
}

// The whole loop runs inside convert_argument, so an element that does not convert is reported
// through the same path as an argument that is not a sequence.
std::vector<std::uint64_t> modular_u64_list(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    std::vector<std::uint64_t> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(u64_from_py(item.get()));
    return out;
  });
}

// PyNumber_Index accepts int and objects with __index__ but refuses float, so 2.0 raises TypeError
// instead of being truncated.
std::int64_t modular_i64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long long v = PyLong_AsLongLong(index.get());
  // -1 is both a legal value and the error return of PyLong_AsLongLong, so only a pending error
  // tells them apart. An integer outside the signed 64-bit range ends here with OverflowError.
  if (v == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

}  // namespace

PyObject* py_modular_reduce(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("poly"), Param::required("p")};
  auto [poly_arg, p_arg] = match_arguments("modular_reduce", kParams, args, kwargs);
  // The lambda spells out its reference return type because deduction would drop the reference and
  // return a copy of the polynomial value.
  const MultiPolyValue& poly =
      convert_argument("poly", [&]() -> const MultiPolyValue& { return multi_poly_from_py(poly_arg); });
  const std::uint64_t p = convert_argument("p", [&] { return u64_from_py(p_arg); });
  MultiPolyFp reduced = modular_take(modular_reduce(poly.poly(), p));
  return new_multi_poly_fp_object(std::move(reduced), poly.pool.get());
}

PyObject* py_modular_lift_crt(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("polys"), Param::required("primes")};
  auto [polys_arg, primes_arg] = match_arguments("modular_lift_crt", kParams, args, kwargs);
  std::vector<Ref> items = convert_argument("polys", [&] { return sequence_items(polys_arg); });
  std::vector<const MultiPolyFpValue*> polys;
  polys.reserve(items.size());
  // The pointers collected here refer to values reached through the elements. The vector items
  // keeps a reference to each element until the function returns, which covers the last use of
  // polys in the return statement.
  for (const Ref& item : items) {
    polys.push_back(
        &convert_argument("polys", [&]() -> const MultiPolyFpValue& { return multi_poly_fp_from_py(item.get()); }));
  }
  const std::vector<std::uint64_t> primes = modular_u64_list("primes", primes_arg);
  // The lists are paired by index, primes[i] being the modulus of polys[i]. Two empty lists pass
  // this test and go on to the engine.
  if (polys.size() != primes.size()) modular_value_error("polys and primes must have the same length");
  // The Chinese remainder theorem needs pairwise coprime moduli: the first
  // prime that repeats an earlier one is named.
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t q : primes) {
    // insert reports false in second when the value is already present. For primes 7, 5, 5, 7 the
    // loop stops at the second 5 and names 5, since 7 repeats only later.
    if (!seen.insert(q).second) {
      PyErr_Format(PyExc_ValueError, "argument 'primes': the primes must be distinct (%llu appears twice)",
                   static_cast<unsigned long long>(q));
      throw PythonError{};
    }
  }
  std::vector<ModularImage> images;
  images.reserve(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) images.emplace_back(polys[i]->poly, primes[i]);
  // On the signal-polling worker, polled between its combination steps.
  NodePoll poll;
  Result<MultiPoly, ModularError> r = run_with_signal_polling([&] { return modular_lift_crt(images, &poll); });
  // The stop is tested before the result is unwrapped, so an interrupted run raises
  // BudgetExceededError whatever r holds.
  if (poll.stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *poll.stop));
  MultiPoly lifted = modular_take(std::move(r));
  // The lifted polynomial gets the pool of the first input. With no inputs front() would be
  // undefined, so a null pool is passed instead.
  return new_multi_poly_object(std::move(lifted), polys.empty() ? nullptr : polys.front()->pool.get());
}

PyObject* py_modular_rational_reconstruction(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("n_str"), Param::required("m_str")};
  auto [n_arg, m_arg] = match_arguments("modular_rational_reconstruction", kParams, args, kwargs);
  const BigInt n = modular_decimal("n_str", n_arg, "invalid integer for n");
  const BigInt m = modular_decimal("m_str", m_arg, "invalid integer for m");
  NodePoll poll;
  std::optional<std::pair<BigInt, BigInt>> r =
      run_with_signal_polling([&] { return modular_rational_reconstruction(n, m, &poll); });
  // This test has to precede the one for an empty result: otherwise a search cut short could be
  // returned as None, the answer for a search that found no pair.
  if (poll.stop) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *poll.stop));
  if (!r) Py_RETURN_NONE;
  Ref a = Ref::steal(unicode_from_text(r->first.get_str()));
  Ref b = Ref::steal(unicode_from_text(r->second.get_str()));
  // PyTuple_Pack takes its own references to both strings, so a and b still release theirs on
  // return, also when the packing fails.
  return check(PyTuple_Pack(2, a.get(), b.get()));
}

PyObject* py_modular_mignotte_bound(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("poly")};
  auto [poly_arg] = match_arguments("modular_mignotte_bound", kParams, args, kwargs);
  const MultiPolyValue& poly =
      convert_argument("poly", [&]() -> const MultiPolyValue& { return multi_poly_from_py(poly_arg); });
  const BigInt bound = modular_mignotte_bound(poly.poly());
  // Its decimal digits are one GMP call that no poll reaches, of some
  // log2(n) products of its size: a bound of a billion bits takes minutes.
  const auto bits = static_cast<std::uint64_t>(mpz_sizeinbase(bound.get_mpz_t(), 2));
  // bits / 64 is the size in 64-bit words, and adding 2 keeps the logarithm at 1 or more for tiny
  // bounds. For 65408 bits it is log2(1022 + 2) = 10, so the estimate is ten products of that
  // size.
  const double ns = double(integer_product_duration(bits, bits).count()) * std::log2(double(bits) / 64 + 2);
  // The estimate is checked before the conversion starts because nothing can stop it midway.
  // Capping at 1e18 keeps the cast from double within std::int64_t, whose maximum is about 9.2e18;
  // a larger value would make the cast undefined.
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(Duration(std::int64_t(std::min(ns, 1e18))))) {
    throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
  }
  return unicode_from_text(run_with_signal_polling([&] { return bound.get_str(); }));
}

PyObject* py_modular_select_lucky_prime(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("avoid_divisor_str"), Param::required("used")};
  auto [avoid_arg, used_arg] = match_arguments("modular_select_lucky_prime", kParams, args, kwargs);
  const BigInt avoid = modular_decimal("avoid_divisor_str", avoid_arg, "invalid integer for avoid_divisor");
  const std::vector<std::uint64_t> used = modular_u64_list("used", used_arg);
  // A failed selection throws inside modular_take, before any Python integer is created; check
  // then covers only a failure to build that integer.
  return check(PyLong_FromUnsignedLongLong(modular_take(select_lucky_prime(avoid, used))));
}

PyObject* py_factor_univariate_mod_p(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  constexpr Param kParams[] = {Param::required("coeffs"), Param::required("modulus")};
  auto [coeffs_arg, modulus_arg] = match_arguments("factor_univariate_mod_p", kParams, args, kwargs);
  // Coefficients are read as signed 64-bit integers, so negative ones are accepted, while the
  // modulus is read as unsigned.
  const std::vector<std::int64_t> coeffs = convert_argument("coeffs", [&] {
    std::vector<std::int64_t> out;
    for (const Ref& item : sequence_items(coeffs_arg)) out.push_back(modular_i64_from_py(item.get()));
    return out;
  });
  const std::uint64_t modulus = convert_argument("modulus", [&] { return u64_from_py(modulus_arg); });
  Result<UniPolyFactorModP, FactorError> r = factor_univariate_mod_p(coeffs, modulus);
  // modular_take accepts only ModularError, so the FactorError of this engine is mapped here by
  // its own converter.
  if (!r) throw_exception(factor_error_to_pyerr(r.error()));
  return new_uni_poly_factor_mod_p_object(std::move(*r));
}

}  // namespace veltrane::py
