#pragma once
// Argument matching of module functions and methods.
//
// A wrapper declares its parameters once, in the order of its text
// signature, and match_arguments sorts the call's positional tuple and
// keyword dictionary into one slot per parameter (a borrowed reference, or
// null for an optional parameter the call left out). A call that does not fit
// the signature raises TypeError before any conversion runs:
//   "<f>() missing 1 required positional argument: 'x'"
//   "<f>() missing 2 required keyword arguments: 'a' and 'b'"
//   "<f>() got an unexpected keyword argument 'k'"
//   "<f>() got multiple values for argument 'x'"
//   "<f>() takes 2 positional arguments but 3 were given"
//   "<f>() takes from 1 to 2 positional arguments but 3 were given"
// where <f> is the function name, or "<Class>.<method>" for a method.
//
// Example:
//   constexpr Param kParams[] = {Param::required("expr"), Param::optional("assumptions")};
//   auto [expr, assumptions] = match_arguments("simplify_log_exp", kParams, args, kwargs);

#include <Python.h>

#include <array>
#include <cstddef>
#include <utility>

#include "binding/guard.hpp"

namespace veltrane::py {

struct Param {
  const char* name;
  bool is_required = true;
  bool is_keyword_only = false;

  static constexpr Param required(const char* n) { return {n, true, false}; }
  static constexpr Param optional(const char* n) { return {n, false, false}; }
  static constexpr Param keyword_only(const char* n) { return {n, false, true}; }
  static constexpr Param required_keyword_only(const char* n) { return {n, true, true}; }
};

// Fills out[0..n) from the call; throws PythonError (TypeError set) when the
// call does not fit. Keyword-only parameters must follow the positional ones.
void match_arguments_into(const char* function, const Param* params, std::size_t n, PyObject* args, PyObject* kwargs,
                          PyObject** out);

template <std::size_t N>
std::array<PyObject*, N> match_arguments(const char* function, const Param (&params)[N], PyObject* args,
                                         PyObject* kwargs) {
  std::array<PyObject*, N> out{};
  match_arguments_into(function, params, N, args, kwargs, out.data());
  return out;
}

// As match_arguments, for a METH_FASTCALL | METH_KEYWORDS call: positional
// values args[0..nargs), then one value per name of the tuple kwnames (null
// without keywords). A call of positional arguments only that fits is sorted
// here inline; any other goes through match_arguments_into, so both
// conventions accept the same calls and raise the same errors.
void match_fast_arguments_into(const char* function, const Param* params, std::size_t n, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

template <std::size_t N>
std::array<PyObject*, N> match_arguments(const char* function, const Param (&params)[N], PyObject* const* args,
                                         Py_ssize_t nargs, PyObject* kwnames) {
  std::array<PyObject*, N> out{};
  std::size_t required = 0;
  std::size_t positional = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (params[i].is_keyword_only) {
      if (params[i].is_required) required = N + 1;  // never satisfied without keywords
      continue;
    }
    ++positional;
    if (params[i].is_required) ++required;
  }
  const auto given = static_cast<std::size_t>(nargs);
  if (kwnames == nullptr && given >= required && given <= positional) [[likely]] {
    for (std::size_t i = 0; i < given; ++i) out[i] = args[i];
    return out;
  }
  match_fast_arguments_into(function, params, N, args, nargs, kwnames, out.data());
  return out;
}

// The argument-error form. Call with the failed conversion's error set: a
// TypeError is replaced by a TypeError "argument '<name>': <its message>"
// whose cause is the cause of the original error; any other error stays.
void prefix_argument_error(const char* name);

// Runs the conversion f of parameter `name`; a Python error it raises goes
// through prefix_argument_error before it propagates.
template <class F>
auto convert_argument(const char* name, F&& f) -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (const PythonError&) {
    prefix_argument_error(name);
    throw;
  }
}

// As convert_argument, for unsigned counts and orders: an OverflowError (a
// negative or too large value) also names the parameter, "argument '<name>':
// <its message>".
void prefix_overflow_error(const char* name);
template <class F>
auto unsigned_argument(const char* name, F&& f) -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (const PythonError&) {
    prefix_overflow_error(name);
    prefix_argument_error(name);
    throw;
  }
}

}  // namespace veltrane::py
