/*
 * Binds the arguments of a Python call to a table of parameters, writing one borrowed pointer per
 * parameter in table order, or null for an optional one that was not given. The
 * tuple-and-dictionary form does the matching; the vectorcall form repacks its values and passes
 * them on, so both give the same messages. A mismatch sets a Python exception and then throws
 * PythonError. The two prefix functions run later, while a conversion error is pending, and
 * rewrite it to name the argument.
 */
#include "binding/args.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/ref.hpp"

namespace veltrane::py {

namespace {

// The message quotes keyword names the caller chose: long ones are cut.
[[noreturn]] void type_error(const std::string& message) {
  // The exception must be set before the throw: PythonError carries no details, so the message
  // lives only in the interpreter's error state.
  PyErr_SetString(PyExc_TypeError, excerpt(message).c_str());
  throw PythonError{};
}

// 'a'; 'a' and 'b'; 'a', 'b' and 'c'
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

[[noreturn]] void missing(const char* function, const std::vector<const char*>& names, const char* kind) {
  std::string message = std::string(function) + "() missing " + std::to_string(names.size()) + " required " + kind +
                        (names.size() == 1 ? " argument: " : " arguments: ") + quoted_list(names);
  type_error(message);
}

}  // namespace

// The array out needs room for n entries. After a throw it may be partly filled and must not be
// used.
void match_arguments_into(const char* function, const Param* params, std::size_t n, PyObject* args, PyObject* kwargs,
                          PyObject** out) {
  std::size_t positional = 0;
  std::size_t required_positional = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Positional parameters must come before keyword-only ones in the table, because the i-th
    // positional value is stored straight into out[i].
    if (params[i].is_keyword_only) continue;
    ++positional;
    if (params[i].is_required) ++required_positional;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;

  const Py_ssize_t given = args == nullptr ? 0 : PyTuple_Size(args);
  if (given < 0) throw PythonError{};
  if (static_cast<std::size_t>(given) > positional) {
    std::string message = std::string(function) + "() takes ";
    // With two positional parameters of which one is required, this reads "from 1 to 2".
    if (required_positional == positional) {
      message += std::to_string(positional);
    } else {
      message += "from " + std::to_string(required_positional) + " to " + std::to_string(positional);
    }
    message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    type_error(message);
  }
  for (Py_ssize_t i = 0; i < given; ++i) out[i] = PyTuple_GetItem(args, i);

  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) type_error(std::string(function) + "() keywords must be strings");
      Py_ssize_t len = 0;
      const char* name = PyUnicode_AsUTF8AndSize(key, &len);
      if (name == nullptr) throw PythonError{};
      // The value n means that no parameter has this name.
      std::size_t slot = n;
      for (std::size_t i = 0; i < n; ++i) {
        // Comparing lengths first keeps a keyword with an embedded null character from matching a
        // shorter name.
        if (std::strlen(params[i].name) == static_cast<std::size_t>(len) &&
            std::memcmp(params[i].name, name, static_cast<std::size_t>(len)) == 0) {
          slot = i;
          break;
        }
      }
      if (slot == n) {
        type_error(std::string(function) + "() got an unexpected keyword argument '" + std::string(name, len) + "'");
      }
      // The slot is already filled when a positional value took it, as in f(1, a=2) where a is the
      // first parameter.
      if (out[slot] != nullptr) {
        type_error(std::string(function) + "() got multiple values for argument '" + params[slot].name + "'");
      }
      out[slot] = value;
    }
  }

  std::vector<const char*> absent;
  for (std::size_t i = 0; i < n; ++i) {
    if (!params[i].is_keyword_only && params[i].is_required && out[i] == nullptr) absent.push_back(params[i].name);
  }
  if (!absent.empty()) missing(function, absent, "positional");
  // The list is empty again here, since the call above throws otherwise. Missing positional
  // arguments are therefore reported first, and the two kinds never share a message.
  for (std::size_t i = 0; i < n; ++i) {
    if (params[i].is_keyword_only && params[i].is_required && out[i] == nullptr) absent.push_back(params[i].name);
  }
  if (!absent.empty()) missing(function, absent, "keyword");
}

// The array holds nargs positional values followed by one value for each name in kwnames. nargs
// must be the plain count, with the vectorcall offset flag already removed.
void match_fast_arguments_into(const char* function, const Param* params, std::size_t n, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  // The values stay owned by the caller's argument array: the tuple and the
  // dictionary only present them in the other convention's form.
  Ref positional = Ref::steal(check(PyTuple_New(nargs)));
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    // PyTuple_SetItem takes over a reference, so the borrowed one needs its own count first.
    // PyDict_SetItem below adds its own.
    Py_INCREF(args[i]);
    PyTuple_SetItem(positional.get(), i, args[i]);
  }
  Ref keywords;
  if (kwnames != nullptr) {
    const Py_ssize_t count = PyTuple_Size(kwnames);
    if (count < 0) throw PythonError{};
    keywords = Ref::steal(check(PyDict_New()));
    for (Py_ssize_t i = 0; i < count; ++i) {
      check_status(PyDict_SetItem(keywords.get(), PyTuple_GetItem(kwnames, i), args[nargs + i]));
    }
  }
  match_arguments_into(function, params, n, positional.get(), keywords.get(), out);
}

// Needs a pending exception. Errors other than TypeError pass through untouched, while a subclass
// of TypeError is replaced by a plain TypeError.
void prefix_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // Fetching may yield a bare message instead of an exception object, and reading the cause below
  // needs a real instance.
  PyErr_NormalizeException(&type, &value, &tb);
  Ref old_type = Ref::steal(type);
  Ref old = Ref::steal(value);
  Ref old_tb = Ref::steal(tb);

  Ref text = Ref::steal(old ? PyObject_Str(old.get()) : nullptr);
  if (!text) return;  // the failure of str() is the error now
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!message) return;
  Ref replacement = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  if (!replacement) return;
  // PyException_GetCause returns a new reference and PyException_SetCause takes it over, so
  // nothing is released here. The old traceback is not carried over.
  if (PyObject* cause = PyException_GetCause(old.get())) PyException_SetCause(replacement.get(), cause);
  PyErr_SetObject(PyExc_TypeError, replacement.get());
}

// Does the same for OverflowError, but the replacement does not keep the original's cause.
void prefix_overflow_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref old_type = Ref::steal(type);
  Ref old = Ref::steal(value);
  Ref old_tb = Ref::steal(tb);
  Ref text = Ref::steal(old ? PyObject_Str(old.get()) : nullptr);
  if (!text) return;
  PyErr_Format(PyExc_OverflowError, "argument '%s': %U", name, text.get());
}

}  // namespace veltrane::py
