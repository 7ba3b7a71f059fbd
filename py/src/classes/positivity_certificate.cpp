// PositivityCertificate: the verified proof that a polynomial is
// non-negative, as returned by sos_decompose and prove_nonneg. No
// constructor; immutable. verify and to_lean run on the signal-polling
// worker.

#include <optional>
#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/positivity_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"
#include "real/lean_export.hpp"
#include "real/sos_budget.hpp"

namespace veltrane::py {

namespace {

// As the reference points at the value held by self, it is good only while that object lives.
const PositivityCertificateValue& certificate_value_of(PyObject* self) {
  return instance_value<PositivityCertificateValue>(self);
}

const PositivityCertificate& certificate_of(PyObject* self) { return certificate_value_of(self).certificate; }

PyObject* certificate_kind(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(std::string(certificate_kind_text(certificate_of(self).kind))); });
}

PyObject* certificate_degree(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLong(certificate_of(self).degree)); });
}

// The number is worked out from the certificate on each read; no separate count is kept that could
// drift from it.
PyObject* certificate_squares(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(certificate_num_squares(certificate_of(self)))); });
}

PyObject* certificate_identity_text(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(certificate_identity(certificate_of(self))); });
}

PyObject* certificate_claim_text(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(certificate_claim(certificate_of(self))); });
}

PyObject* certificate_log(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const std::vector<std::string>& log = certificate_of(self).log;
    // A new list is made for each read, so changes a caller makes to it do not reach the
    // certificate's log.
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(log.size()))));
    for (std::size_t i = 0; i < log.size(); ++i) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(log[i]));  // steals
    }
    return list.release();
  });
}

PyObject* certificate_expression_attr(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const PositivityCertificateValue& v = certificate_value_of(self);
    // Declared outside the block so that the id outlives the borrow. The Python object is then
    // created from the pool after the borrow has ended.
    ExprId id = 0;
    {
      SharedPoolBorrow borrow(v.pool.get());
      id = certificate_expression(v.certificate, borrow.pool());
    }
    return new_expr_object(v.pool.get(), id);
  });
}

// Runs the check again on the stored certificate. The outcome is True or an exception, so a caller
// never has to test for False.
PyObject* certificate_verify(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const PositivityCertificate& c = certificate_of(self);
    // Carries the failure text and the budget record out of the polled lambda in one value, since
    // both have to be gathered there.
    struct Checked {
      std::optional<std::string> failure;
      std::optional<BudgetExceeded> stop;
    };
    Checked checked = run_with_signal_polling([&] {
      // The order here is clear, verify, take. Clearing first means that a record found afterwards
      // comes from this verification and not from earlier work.
      clear_budget_exceeded();
      std::optional<std::string> failure = verify_certificate(c);
      return Checked{std::move(failure), take_budget_exceeded()};
    });
    if (checked.failure) {
      // The budget record is put back before the exception is built, so that it goes with this
      // failure. After a successful check it is simply dropped.
      set_last_budget_exceeded(checked.stop);
      throw_exception(sos_error_to_pyerr(SosError{SosError::Kind::VerificationFailed, *checked.failure}));
    }
    Py_RETURN_TRUE;
  });
}

PyObject* certificate_to_lean_text(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const PositivityCertificate& c = certificate_of(self);
    // An empty optional means there is no Lean text for this certificate, which Python sees as
    // None and not as an error. The string object is made only after the polled run has returned.
    std::optional<std::string> text = run_with_signal_polling([&] { return certificate_to_lean(c); });
    if (!text) Py_RETURN_NONE;
    return unicode_from_text(*text);
  });
}

// The text comes whole from certificate_repr, so a change to its format belongs there.
PyObject* certificate_repr_text(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(certificate_repr(certificate_of(self))); });
}

PyMethodDef kPositivityCertificateMethods[] = {
    {"verify", &certificate_verify, METH_NOARGS, "verify($self)\n--\n\n"},
    {"to_lean", &certificate_to_lean_text, METH_NOARGS, "to_lean($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// All setters are null, so the attributes are read-only. Each getter builds its Python value anew
// on every access.
PyGetSetDef kPositivityCertificateGetSet[] = {
    {"kind", &certificate_kind, nullptr, nullptr, nullptr},
    {"degree", &certificate_degree, nullptr, nullptr, nullptr},
    {"num_squares", &certificate_squares, nullptr, nullptr, nullptr},
    {"identity", &certificate_identity_text, nullptr, nullptr, nullptr},
    {"claim", &certificate_claim_text, nullptr, nullptr, nullptr},
    {"log", &certificate_log, nullptr, nullptr, nullptr},
    {"expression", &certificate_expression_attr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kPositivityCertificateSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&certificate_repr_text)},
    {0, nullptr},
};

}  // namespace

// Moves the certificate into the new instance. Failing to create it panics, so callers get a
// usable object or do not return at all.
PyObject* new_positivity_certificate_object(PositivityCertificateValue v) {
  try {
    return new_instance(require_class(ClassId::PositivityCertificate), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a PositivityCertificate object");
  }
}

// Size and release function must be instantiated for the same value type, because the second
// destroys what the first made room for.
const ClassImpl kPositivityCertificateImpl = {
    instance_size<PositivityCertificateValue>,
    &release_instance<PositivityCertificateValue>,
    kPositivityCertificateSlots,
    kPositivityCertificateMethods,
    kPositivityCertificateGetSet,
    nullptr,
};

}  // namespace veltrane::py
