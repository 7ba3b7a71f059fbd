/*
 * Builds Python exceptions from a code, a text and an optional remediation, and moves errors
 * between the interpreter's error indicator and an owning PyException. The ExcId overload looks up
 * the class and passes it to the PyObject* overload, which creates the instance and sets its
 * attributes. If the instance can't be created, the failure goes through the error indicator and
 * comes back by fetch.
 */
#include "errors/mapping.hpp"

#include <string>

#include "base/excerpt.hpp"
#include "binding/gil.hpp"
#include "binding/guard.hpp"

namespace veltrane::py {

namespace {

PyObject* unicode_from(std::string_view s) {
  // Malformed UTF-8 turns into U+FFFD instead of failing, so bad bytes in a text don't cost the
  // caller the coded exception.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// The exception of an internal failure while building a coded exception:
// the panic exception, with the failure as its context (made by raise_panic).
PyException internal_failure(std::string_view code) {
  raise_panic(std::string("could not create the exception for ") + std::string(code));
  return PyException::fetch();
}

// Sets an attribute; a failure is discarded so the next one still runs.
void set_attr_or_ignore(PyObject* obj, const char* name, PyObject* value) {
  if (value == nullptr || PyObject_SetAttrString(obj, name, value) < 0) PyErr_Clear();
}

}  // namespace

PyObject* PyException::raise() && {
  HeldGil gil;
  // PyErr_Restore steals all three references, hence release(): keeping them here would drop each
  // one twice.
  PyErr_Restore(type.release(), value.release(), traceback.release());
  return nullptr;
}

PyException PyException::fetch() {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  PyErr_Fetch(&t, &v, &tb);
  // The fetched value may be a bare message or null; normalizing makes it an instance of the type.
  // No lock is taken here, so the caller must hold it.
  PyErr_NormalizeException(&t, &v, &tb);
  if (v != nullptr && tb != nullptr) PyException_SetTraceback(v, tb);
  return PyException{Ref::steal(t), Ref::steal(v), Ref::steal(tb)};
}

PyException coded_exception(PyObject* cls, std::string_view code, std::string_view text,
                            std::optional<std::string_view> remediation, bool whole) {
  HeldGil gil;
  // A null class stands for a failed lookup: the error it left pending is returned instead.
  if (cls == nullptr) return PyException::fetch();
  Ref klass = Ref::borrow(cls);

  std::string message;
  message += '[';
  message += code;
  message += "] ";
  // A text that quotes a long argument is cut to an excerpt.
  message += whole ? std::string(text) : excerpt(text);
  if (remediation) {
    message += "\nRemediation: ";
    message += *remediation;
  }

  Ref py_message = Ref::steal(unicode_from(message));
  if (!py_message) return internal_failure(code);
  Ref instance = Ref::steal(PyObject_CallFunctionObjArgs(klass.get(), py_message.get(), nullptr));
  if (!instance) return internal_failure(code);

  Ref py_code = Ref::steal(unicode_from(code));
  set_attr_or_ignore(instance.get(), "code", py_code.get());
  // Unlike a missing remediation, which gives None, a failed conversion gives null, and the
  // attribute is then skipped.
  Ref py_remediation = remediation ? Ref::steal(unicode_from(*remediation)) : Ref::borrow(Py_None);
  set_attr_or_ignore(instance.get(), "remediation", py_remediation.get());
  set_attr_or_ignore(instance.get(), "span", Py_None);

  Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())));
  Ref traceback = Ref::steal(PyException_GetTraceback(instance.get()));
  return PyException{std::move(type), std::move(instance), std::move(traceback)};
}

PyException coded_exception(ExcId cls, std::string_view code, std::string_view text,
                            std::optional<std::string_view> remediation, bool whole) {
  // The class lookup needs the lock before the other overload takes it.
  HeldGil gil;
  return coded_exception(exception_type(cls), code, text, remediation, whole);
}

}  // namespace veltrane::py
