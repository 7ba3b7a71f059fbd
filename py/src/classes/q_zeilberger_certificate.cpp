// QZeilbergerCertificate: the result of q_zeilberger, a recurrence
// Σ_i a_i(q^n)·F(n+i, k) = G(n, k+1) − G(n, k) verified exactly in
// ℚ(q)(q^n)(q^k), with its boundary verdict for the sum over all integer k.
// sum_term and specialize_at_root_of_unity answer from the stored proof
// without searching again, on the signal-polling worker.

#include <limits>
#include <string>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/q_zeilberger_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/display.hpp"
#include "module/class_table.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::py {

// The value is moved in whole: certificate, pool, the expression of q and the derivation text that
// the getters return.
PyObject* new_q_zeilberger_certificate_object(QZeilbergerCertificateValue value) {
  return new_instance(require_class(ClassId::QZeilbergerCertificate), std::move(value));
}

// PyNumber_Index accepts ints and objects with __index__ and rejects floats, so 2.0 raises
// TypeError and is not cut to 2. Negative values pass through.
std::int64_t q_i64_from_py(PyObject* obj) {
  Ref index = Ref::steal(check(PyNumber_Index(obj)));
  const long long v = PyLong_AsLongLong(index.get());
  // -1 is both a valid result and the error mark of PyLong_AsLongLong, so only the pending
  // exception tells them apart: the int -1 is returned, while 2**63 leaves OverflowError set and
  // throws.
  if (v == -1 && PyErr_Occurred()) throw PythonError{};
  return static_cast<std::int64_t>(v);
}

namespace {

const QZeilbergerCertificateValue& qzc_value(PyObject* self) {
  return instance_value<QZeilbergerCertificateValue>(self);
}
const qzeil::QZeilbergerCertificate& qzc_cert(PyObject* self) { return qzc_value(self).cert; }

// An engine failure of the certificate's methods: the budget stop first.
template <class T>
T qzc_take(Result<T, QHolonomicError> r, std::optional<BudgetExceeded> stop) {
  // On success the value is moved out and stop is ignored. Callers must therefore not use r again.
  if (r) return std::move(r).value();
  // The stop was read next to the failing engine call and travels here as a plain value. It is
  // recorded before the throw, since nothing after throw_exception runs.
  if (stop) set_last_budget_exceeded(stop);
  throw_exception(budget_first(
      r.error(), [](const QHolonomicError& x) { return engine_error_to_pyerr_as(ExcId::HolonomicError, x); }));
}

PyObject* qzc_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(qzc_cert(self).order)); });
}

PyObject* qzc_probes(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(qzc_cert(self).probes)); });
}

PyObject* qzc_order_is_minimal(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qzc_cert(self).order_is_minimal ? 1 : 0); });
}

// Entry i is the coefficient that multiplies F(n+i, k), so the order of the ids has to be kept.
// Each id is wrapped with the certificate's own pool.
PyObject* qzc_coeffs(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const QZeilbergerCertificateValue& v = qzc_value(self);
    const auto& ids = v.cert.coeff_exprs;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_expr_object(v.pool.get(), ids[i])) != 0)
        throw PythonError{};
    }
    return list.release();
  });
}

PyObject* qzc_certificate(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return new_expr_object(qzc_value(self).pool.get(), qzc_cert(self).certificate_expr); });
}

// Uses the same test as implies_sum_recurrence, so the two attributes cannot disagree. "unknown"
// means that vanishing was not proved, not that it was disproved.
PyObject* qzc_boundary(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded(
      [&] { return unicode_from_text(qzc_cert(self).implies_sum_recurrence() ? "vanishes" : "unknown"); });
}

PyObject* qzc_implies_sum_recurrence(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(qzc_cert(self).implies_sum_recurrence() ? 1 : 0); });
}

// Without a proof the text is the reason stored in the verdict. With one, a fixed sentence is
// returned that ends in the smallest n it covers, so n_min = 2 ends with "n >= 2".
PyObject* qzc_boundary_reason(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const qzeil::QZeilbergerCertificate& c = qzc_cert(self);
    if (!c.implies_sum_recurrence()) return unicode_from_text(c.verdict.reason);
    return unicode_from_text(
        "the summand was proved to have finite support in k and to be finite at every integer k, so the sum over "
        "all integer k obeys the homogeneous recurrence for every n >= " +
        std::to_string(c.n_min));
  });
}

// The window is shown only together with a proved sum recurrence; a window stored beside an
// unproved verdict gives None. The bounds are strings, unlike the integer window of a
// root-of-unity specialization.
PyObject* qzc_support(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const qzeil::QZeilbergerCertificate& c = qzc_cert(self);
    if (!c.implies_sum_recurrence() || !c.verdict.window) Py_RETURN_NONE;
    Ref lo = Ref::steal(unicode_from_text(c.verdict.window->first));
    Ref hi = Ref::steal(unicode_from_text(c.verdict.window->second));
    return check(PyTuple_Pack(2, lo.get(), hi.get()));
  });
}

PyObject* qzc_side_conditions(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return texts_to_pylist(qzc_cert(self).side_conditions()); });
}

PyObject* qzc_derivation(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(qzc_value(self).derivation); });
}

// Evaluates the sum's term from the stored hypergeometric term, then builds and simplifies its
// expression in the certificate's pool. Failures come back as values through Out and become Python
// exceptions only in qzc_take, after the worker has finished.
PyObject* qzc_sum_term(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("n0")};
    auto [n0_arg] = match_arguments("sum_term", kParams, args, kwargs);
    const std::int64_t n0 = unsigned_argument("n0", [&] { return q_i64_from_py(n0_arg); });
    const QZeilbergerCertificateValue& v = qzc_value(self);
    struct Out {
      Result<ExprId, QHolonomicError> value;
      std::optional<BudgetExceeded> stop;
    };
    // Declared outside the block and filled inside it, so the result outlives the pool borrow,
    // which ends before errors are raised or the expression object is made.
    std::optional<Out> out;
    {
      SharedPoolBorrow borrow(v.pool.get());
      ExprPool& pool = borrow.pool();
      // The callback uses pool by reference, so the borrow has to last for the whole run.
      out.emplace(run_with_signal_polling([&]() -> Out {
        auto s = qzeil::q_sum_term_shifted(v.cert.term, n0, v.cert.n_min);
        // The budget stop is read in the same callback, directly after the failed call and before
        // other engine work could replace it.
        if (!s) return Out{err(std::move(s).error()), qzeil::q_last_budget_exceeded()};
        const ExprId e = qzeil::q_shifted_to_expr(pool, v.q, s.value());
        return Out{simplify(e, pool).value, std::nullopt};
      }));
    }
    const ExprId id = qzc_take(std::move(out->value), out->stop);
    return new_expr_object(v.pool.get(), id);
  });
}

// Needs no pool borrow: the engine is given only the certificate, d and n, and its result holds
// polynomials. Expressions are made later, when the new object's methods call qrs_poly.
PyObject* qzc_specialize(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("d"), Param::required("n")};
    auto [d_arg, n_arg] = match_arguments("specialize_at_root_of_unity", kParams, args, kwargs);
    const std::uint32_t d = unsigned_argument("d", [&] { return u32_from_py(d_arg); });
    const std::int64_t n = unsigned_argument("n", [&] { return q_i64_from_py(n_arg); });
    const QZeilbergerCertificateValue& v = qzc_value(self);
    struct Out {
      Result<qzeil::QRootOfUnitySpecialization, QHolonomicError> value;
      std::optional<BudgetExceeded> stop;
    };
    Out out = run_with_signal_polling([&]() -> Out {
      auto s = qzeil::q_specialize_at_root_of_unity(v.cert, d, n);
      // Read only on failure, so a stop left by an earlier call is not attached to a success. It
      // must be settled before s is moved into Out on the next line.
      std::optional<BudgetExceeded> stop = s ? std::nullopt : qzeil::q_last_budget_exceeded();
      return Out{std::move(s), stop};
    });
    QRootOfUnitySpecializationValue value;
    // The result takes its own reference to the pool, so it stays usable after the certificate is
    // gone. If qzc_take throws below, the destructor of value drops that reference.
    value.pool = Ref::borrow(v.pool.get());
    value.q = v.q;
    value.spec = qzc_take(std::move(out.value), out.stop);
    return new_q_root_of_unity_specialization_object(std::move(value));
  });
}

// A minimal certificate of order 1 with a proved boundary and coefficients a and b reads
// "QZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=[a, b])".
PyObject* qzc_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const QZeilbergerCertificateValue& v = qzc_value(self);
    std::string text = "QZeilbergerCertificate(order=" + std::to_string(v.cert.order);
    if (v.cert.order_is_minimal) text += " [minimal]";
    text += ", boundary=";
    text += v.cert.implies_sum_recurrence() ? "vanishes" : "unknown";
    text += ", coeffs=[";
    // One borrow covers the loop, as each coefficient is rendered from the same pool.
    SharedPoolBorrow borrow(v.pool.get());
    const ExprPool& pool = borrow.pool();
    for (std::size_t i = 0; i < v.cert.coeff_exprs.size(); ++i) {
      if (i > 0) text += ", ";
      text += display_plain(pool, v.cert.coeff_exprs[i]);
    }
    return unicode_from_text(text + "])");
  });
}

// Both methods take required arguments only, and the names in the signatures must match the Param
// lists in the functions, which decide what keywords are accepted.
PyMethodDef kQZeilbergerCertificateMethods[] = {
    {"sum_term", as_cfunction(&qzc_sum_term), METH_VARARGS | METH_KEYWORDS, "sum_term($self, n0)\n--\n\n"},
    {"specialize_at_root_of_unity", as_cfunction(&qzc_specialize), METH_VARARGS | METH_KEYWORDS,
     "specialize_at_root_of_unity($self, d, n)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kQZeilbergerCertificateGetSet[] = {
    {"order", &qzc_order, nullptr, nullptr, nullptr},
    {"probes", &qzc_probes, nullptr, nullptr, nullptr},
    {"order_is_minimal", &qzc_order_is_minimal, nullptr, nullptr, nullptr},
    {"coeffs", &qzc_coeffs, nullptr, nullptr, nullptr},
    {"certificate", &qzc_certificate, nullptr, nullptr, nullptr},
    {"boundary", &qzc_boundary, nullptr, nullptr, nullptr},
    {"implies_sum_recurrence", &qzc_implies_sum_recurrence, nullptr, nullptr, nullptr},
    {"boundary_reason", &qzc_boundary_reason, nullptr, nullptr, nullptr},
    {"support", &qzc_support, nullptr, nullptr, nullptr},
    {"side_conditions", &qzc_side_conditions, nullptr, nullptr, nullptr},
    {"derivation", &qzc_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kQZeilbergerCertificateSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&qzc_repr)},
    {0, nullptr},
};

}  // namespace

// Hands the tables to the class set-up; size and release function must match the type used by
// qzc_value.
const ClassImpl kQZeilbergerCertificateImpl = {
    instance_size<QZeilbergerCertificateValue>,
    &release_instance<QZeilbergerCertificateValue>,
    kQZeilbergerCertificateSlots,
    kQZeilbergerCertificateMethods,
    kQZeilbergerCertificateGetSet,
    nullptr,
};

}  // namespace veltrane::py
