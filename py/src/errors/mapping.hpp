#pragma once
// Turning engine error values into Python exceptions.
//
// Every coded exception of the module is built the same way: the class, the
// diagnostic code "E-<AREA>-<NNN>", the engine error's display text and an
// optional remediation sentence give
//   args        ("[<code>] <text>\nRemediation: <remediation>",)
//               or ("[<code>] <text>",) without a remediation
//   code        the code
//   remediation the sentence, or None
//   span        None
// An engine error type that carries display(), code() and remediation()
// (the module's error convention) maps with one call of
// engine_error_to_pyerr_as; families whose code depends on more than the
// variant (thread-local records, wrapped errors) pick the code themselves and
// call coded_exception.
//
// Mappers may be called without the interpreter lock (after an engine call
// that released it): they take it for as long as they run. The result is an
// exception ready to raise; nothing is raised until the binding calls raise().

#include <Python.h>

#include <optional>
#include <string_view>

#include "binding/ref.hpp"
#include "module/exceptions.hpp"

namespace veltrane::py {

// An exception to raise: its type, the instance and the instance's traceback.
struct PyException {
  Ref type;
  Ref value;
  Ref traceback;

  // Makes it the current Python error and returns null, so a wrapper can end
  // with `return std::move(e).raise();`. Takes the lock if needed.
  PyObject* raise() &&;
  // The pending Python error, taken out (the error indicator is cleared).
  static PyException fetch();
};

// The text is cut to an excerpt unless `whole` (a text built by the engine
// whose every line is a contract, such as a search trace).
PyException coded_exception(PyObject* cls, std::string_view code, std::string_view text,
                            std::optional<std::string_view> remediation, bool whole = false);
PyException coded_exception(ExcId cls, std::string_view code, std::string_view text,
                            std::optional<std::string_view> remediation, bool whole = false);

template <class E>
PyException engine_error_to_pyerr_as(ExcId cls, const E& e) {
  return coded_exception(cls, e.code(), e.display(), e.remediation());
}

}  // namespace veltrane::py
