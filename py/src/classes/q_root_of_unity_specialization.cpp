// QRootOfUnitySpecialization: the verdict on carrying a proved q-recurrence
// over to q a primitive d-th root of unity, with the specialised sums and
// coefficients as residues mod Φ_d, shown as expressions in q. Values the
// verdict does not license are refused with ValueError.

#include <string>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/q_zeilberger_objects.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane::py {

// The value arrives complete, with its pool and the expression of q, since qrs_poly needs both to
// show any polynomial later.
PyObject* new_q_root_of_unity_specialization_object(QRootOfUnitySpecializationValue value) {
  return new_instance(require_class(ClassId::QRootOfUnitySpecialization), std::move(value));
}

namespace {

using QRStatus = qzeil::QRootOfUnitySpecialization::Status;

// The reference points into the instance, so it is valid only while self is alive; the getters use
// it within one call.
const QRootOfUnitySpecializationValue& qrs_value(PyObject* self) {
  return instance_value<QRootOfUnitySpecializationValue>(self);
}
const qzeil::QRootOfUnitySpecialization& qrs_spec(PyObject* self) { return qrs_value(self).spec; }

// There is no default case, so compilers can warn when a new status is added. The return after the
// switch covers a value outside the three names and gives the word that claims least.
const char* qrs_status_word(QRStatus s) {
  switch (s) {
    case QRStatus::Specializes: return "specializes";
    case QRStatus::Obstructed: return "obstructed";
    case QRStatus::Unknown: return "unknown";
  }
  return "unknown";
}

// Turns a stored polynomial into an expression in q. The id is made in the pool the instance
// carries, under a borrow that ends before the Python object is created; the initial 0 is always
// overwritten before use.
PyObject* qrs_poly(PyObject* self, const RatUniPoly& p) {
  const QRootOfUnitySpecializationValue& v = qrs_value(self);
  ExprId id = 0;
  {
    SharedPoolBorrow borrow(v.pool.get());
    id = ratunipoly_to_expr(borrow.pool(), v.q, p);
  }
  return new_expr_object(v.pool.get(), id);
}

// Shared by the methods that take a shift. An omitted i arrives as a null pointer and means 0,
// which has to agree with the i=0 shown in the signatures of the method table.
std::uint64_t qrs_index(PyObject* args, PyObject* kwargs, const char* method) {
  constexpr Param kParams[] = {Param::optional("i")};
  auto [i_arg] = match_arguments(method, kParams, args, kwargs);
  if (i_arg == nullptr) return 0;
  return unsigned_argument("i", [&] { return u64_from_py(i_arg); });
}

// Sets the Python error first and then throws, because PythonError carries no text of its own
// here. PyErr_SetString copies the text, so a temporary string may be passed.
[[noreturn]] void qrs_raise(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw PythonError{};
}

// sum_value and coefficient: refused unless the status is "specializes".
PyObject* qrs_value_at(PyObject* self, PyObject* args, PyObject* kwargs, const char* method, bool sums) {
  // The index is converted before the status is looked at, so a malformed i is reported even when
  // no value exists.
  const std::uint64_t i = qrs_index(args, kwargs, method);
  const qzeil::QRootOfUnitySpecialization& s = qrs_spec(self);
  // This test must stay ahead of the lookup: it keeps stored entries from being handed out under
  // another status, and the message quotes both the status word and the reason.
  if (!s.specializes()) {
    qrs_raise(PyExc_ValueError, std::string("the specialisation is \"") + qrs_status_word(s.status) +
                                    "\", so no specialised value exists: " + s.reason);
  }
  const auto& values = sums ? s.sums : s.coefficients;
  // Both lists are checked because coefficients may be shorter than sums. A recurrence of order 2
  // has three sums, so i may be 0, 1 or 2, and i = 3 raises IndexError naming order 2. The order
  // is sums.size() - 1, and the test for an empty list keeps that unsigned subtraction from
  // wrapping round.
  if (i >= s.sums.size() || i >= values.size()) {
    qrs_raise(PyExc_IndexError, "shift index " + std::to_string(i) + " is out of range for a recurrence of order " +
                                    std::to_string(s.sums.empty() ? 0 : s.sums.size() - 1));
  }
  return qrs_poly(self, values[i]);
}

PyObject* qrs_d(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLong(qrs_spec(self).d)); });
}

PyObject* qrs_n(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromLongLong(qrs_spec(self).n)); });
}

PyObject* qrs_status(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(qrs_status_word(qrs_spec(self).status)); });
}

PyObject* qrs_specializes(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qrs_spec(self).specializes() ? 1 : 0); });
}

PyObject* qrs_reason(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(qrs_spec(self).reason); });
}

PyObject* qrs_is_vacuous(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qrs_spec(self).is_vacuous() ? 1 : 0); });
}

PyObject* qrs_leading(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qrs_spec(self).leading_coefficient_survives() ? 1 : 0); });
}

PyObject* qrs_termwise(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qrs_spec(self).is_termwise_regular ? 1 : 0); });
}

PyObject* qrs_shrinks(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qrs_spec(self).support_shrinks() ? 1 : 0); });
}

// The window is optional: None when absent, otherwise a pair of ints. Both bounds are held by
// Refs, since PyTuple_Pack adds references of its own, and a failure on the second bound then
// still frees the first.
PyObject* qrs_window(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const auto& w = qrs_spec(self).window;
    if (!w) Py_RETURN_NONE;
    Ref lo = Ref::steal(check(PyLong_FromLongLong(w->first)));
    Ref hi = Ref::steal(check(PyLong_FromLongLong(w->second)));
    return check(PyTuple_Pack(2, lo.get(), hi.get()));
  });
}

PyObject* qrs_effective_support(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const auto& ks = qrs_spec(self).effective_support;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ks.size()))));
    for (std::size_t i = 0; i < ks.size(); ++i) {
      // check runs while the arguments are evaluated, so a failed integer throws before the list
      // is touched. The new integer is stolen by PyList_SetItem and needs no Ref.
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromLongLong(ks[i]))) != 0)
        throw PythonError{};
    }
    return list.release();
  });
}

// The list is worked out from the specialization at each access and not stored, so every read
// returns a new list.
PyObject* qrs_side_conditions(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return texts_to_pylist(qzeil::q_root_of_unity_side_conditions(qrs_spec(self))); });
}

// Answers under any status, because the refusal lives in qrs_value_at and this goes straight to
// qrs_poly.
PyObject* qrs_modulus(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return qrs_poly(self, qrs_spec(self).modulus); });
}

// The last argument picks the list: true reads the sums, and qrs_coefficient passes false to read
// the coefficients through the same checks.
PyObject* qrs_sum_value(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return qrs_value_at(self, args, kwargs, "sum_value", true); });
}

PyObject* qrs_coefficient(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return qrs_value_at(self, args, kwargs, "coefficient", false); });
}

// Unlike sum_value, this does not look at the status, so it can still answer when the
// specialization is obstructed. It is bounded by its own list.
PyObject* qrs_sum_valuation(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    const std::uint64_t i = qrs_index(args, kwargs, "sum_valuation");
    const auto& vals = qrs_spec(self).valuations;
    if (i >= vals.size()) qrs_raise(PyExc_IndexError, "shift index " + std::to_string(i) + " is out of range");
    // An entry may itself be empty, which gives None; an index beyond the list raises IndexError
    // instead. The bounds test has to come first, since vals[i] is not checked.
    if (!vals[i]) Py_RETURN_NONE;
    return check(PyLong_FromLongLong(*vals[i]));
  });
}

// Builds the text from stored data without borrowing the pool. With d=3, n=5, status specializes
// and a last coefficient of zero it reads "QRootOfUnitySpecialization(d=3, n=5,
// status=specializes, leading coefficient vanishes)".
PyObject* qrs_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const qzeil::QRootOfUnitySpecialization& s = qrs_spec(self);
    std::string text = "QRootOfUnitySpecialization(d=" + std::to_string(s.d) + ", n=" + std::to_string(s.n) +
                       ", status=" + qrs_status_word(s.status);
    // A vacuous result suppresses the note on the leading coefficient, so at most one of the two
    // appears. An empty coefficient list counts as vanishing and is tested first, because back()
    // on an empty vector is undefined.
    if (s.is_vacuous()) {
      text += ", vacuous";
    } else if (s.specializes() && (s.coefficients.empty() || s.coefficients.back().is_zero())) {
      text += ", leading coefficient vanishes";
    }
    if (s.support_shrinks()) text += ", support shrinks";
    return unicode_from_text(text + ")");
  });
}

// as_cfunction is needed because functions with keywords take three parameters while the table
// field has the type of a two-parameter function; METH_KEYWORDS tells CPython to pass the third.
// The docstrings follow the "--" form from which inspect reads the signature.
PyMethodDef kQRootOfUnitySpecializationMethods[] = {
    {"modulus", &qrs_modulus, METH_NOARGS, "modulus($self)\n--\n\n"},
    {"sum_value", as_cfunction(&qrs_sum_value), METH_VARARGS | METH_KEYWORDS, "sum_value($self, i=0)\n--\n\n"},
    {"coefficient", as_cfunction(&qrs_coefficient), METH_VARARGS | METH_KEYWORDS, "coefficient($self, i=0)\n--\n\n"},
    {"sum_valuation", as_cfunction(&qrs_sum_valuation), METH_VARARGS | METH_KEYWORDS,
     "sum_valuation($self, i=0)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kQRootOfUnitySpecializationGetSet[] = {
    {"d", &qrs_d, nullptr, nullptr, nullptr},
    {"n", &qrs_n, nullptr, nullptr, nullptr},
    {"status", &qrs_status, nullptr, nullptr, nullptr},
    {"specializes", &qrs_specializes, nullptr, nullptr, nullptr},
    {"reason", &qrs_reason, nullptr, nullptr, nullptr},
    {"is_vacuous", &qrs_is_vacuous, nullptr, nullptr, nullptr},
    {"leading_coefficient_survives", &qrs_leading, nullptr, nullptr, nullptr},
    {"is_termwise_regular", &qrs_termwise, nullptr, nullptr, nullptr},
    {"support_shrinks", &qrs_shrinks, nullptr, nullptr, nullptr},
    {"window", &qrs_window, nullptr, nullptr, nullptr},
    {"effective_support", &qrs_effective_support, nullptr, nullptr, nullptr},
    {"side_conditions", &qrs_side_conditions, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kQRootOfUnitySpecializationSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&qrs_repr)},
    {0, nullptr},
};

}  // namespace

// Ties the tables above to the class. All the template arguments must be the type that qrs_value
// reads from the instance.
const ClassImpl kQRootOfUnitySpecializationImpl = {
    instance_size<QRootOfUnitySpecializationValue>,
    &release_instance<QRootOfUnitySpecializationValue>,
    kQRootOfUnitySpecializationSlots,
    kQRootOfUnitySpecializationMethods,
    kQRootOfUnitySpecializationGetSet,
    nullptr,
};

}  // namespace veltrane::py
