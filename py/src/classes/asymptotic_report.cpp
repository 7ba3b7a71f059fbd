// AsymptoticReport: an asymptotic expansion with its evidence (hypotheses
// and their status, rigour, the numeric check rows and the derivation). It
// is immutable and keeps the pool of its terms alive; every getter builds
// new Python objects.

#include <cmath>
#include <string>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/asymptotic_report_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Presents a finished report as read-only Python attributes. The factory moves the report into the
// instance with a new reference to its pool, which the terms need because they are stored as ids
// and become Expr objects only on request. The list getters written out here share one pattern: a
// list of the final size is made under an owning Ref, filled slot by slot and released to the
// caller, so that an error part-way frees what was built.
PyObject* new_asymptotic_report_object(PyObject* pool_object, AsymptoticReport report) {
  return new_instance(require_class(ClassId::AsymptoticReport),
                      AsymptoticReportValue{Ref::borrow(pool_object), std::move(report)});
}

namespace {

const AsymptoticReportValue& report_value(PyObject* self) { return instance_value<AsymptoticReportValue>(self); }

PyObject* report_str(const std::string& s) { return unicode_from_text(s); }

// Stores the new reference item at index i of a pre-sized list (the list takes it).
void report_set_item(PyObject* list, Py_ssize_t i, PyObject* item) {
  // PyList_SetItem takes over the item even when it fails, so nothing is left to release before
  // the throw.
  if (PyList_SetItem(list, i, item) != 0) throw PythonError{};
}

// PyTuple_SetItem also takes over the item, but it works only on a tuple with a single reference.
// Fill a tuple before sharing it.
void report_set_tuple_item(PyObject* tuple, Py_ssize_t i, PyObject* item) {
  if (PyTuple_SetItem(tuple, i, item) != 0) throw PythonError{};
}

// A two-way choice: every value other than NumericallyConsistent gives the second text, so a
// further enumerator would need a case of its own here.
const char* rigor_text(AsymptoticReport::Rigor r) {
  return r == AsymptoticReport::Rigor::NumericallyConsistent ? "numerically_consistent" : "proved_under_hypotheses";
}

PyObject* ar_method(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return report_str(report_value(self).report.method); });
}

PyObject* ar_terms(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const AsymptoticReportValue& v = report_value(self);
    return ids_to_expr_list(v.pool.get(), v.report.terms);
  });
}

PyObject* ar_leading(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const AsymptoticReportValue& v = report_value(self);
    // Calling front() on an empty vector is undefined, so a report without terms answers None.
    if (v.report.terms.empty()) Py_RETURN_NONE;
    return new_expr_object(v.pool.get(), v.report.terms.front());
  });
}

PyObject* ar_rigor(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyUnicode_FromString(rigor_text(report_value(self).report.rigor))); });
}

// (status, statement): the engine's (statement, status) turned round.
PyObject* ar_hypotheses(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const auto& hyps = report_value(self).report.hypotheses;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(hyps.size()))));
    for (std::size_t i = 0; i < hyps.size(); ++i) {
      // As in rigor_text, one value is tested and everything else takes the other text: whatever
      // is not Assumed reads as "checked".
      const char* status = hyps[i].second == AsymptoticReport::Status::Assumed ? "assumed" : "checked";
      Ref st = Ref::steal(check(PyUnicode_FromString(status)));
      Ref text = Ref::steal(report_str(hyps[i].first));
      // PyTuple_Pack takes its own references, unlike the SetItem calls, so st and text keep
      // theirs and drop them at the end of each pass.
      report_set_item(list.get(), static_cast<Py_ssize_t>(i), check(PyTuple_Pack(2, st.get(), text.get())));
    }
    return list.release();
  });
}

PyObject* ar_all_checked(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    // Stops at the first hypothesis that is not Checked. With no hypotheses the loop does not run
    // and the answer is True.
    for (const auto& h : report_value(self).report.hypotheses)
      if (h.second != AsymptoticReport::Status::Checked) Py_RETURN_FALSE;
    Py_RETURN_TRUE;
  });
}

PyObject* ar_verification(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const auto& rows = report_value(self).report.verification;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(rows.size()))));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Each row becomes a tuple of four floats, the last being the relative error that
      // ar_max_relative_error reads. The tuple stays under a Ref until it is full, and release
      // then hands it to the list.
      Ref t = Ref::steal(check(PyTuple_New(4)));
      for (Py_ssize_t j = 0; j < 4; ++j)
        report_set_tuple_item(t.get(), j, check(PyFloat_FromDouble(rows[i][static_cast<std::size_t>(j)])));
      report_set_item(list.get(), static_cast<Py_ssize_t>(i), t.release());
    }
    return list.release();
  });
}

// The largest relative error, passing over NaN rows while another row has a
// number; None without rows.
PyObject* ar_max_relative_error(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    const auto& rows = report_value(self).report.verification;
    if (rows.empty()) Py_RETURN_NONE;
    // NaN stands for "no number yet". Since a comparison with NaN is false, the isnan(best) test
    // is what lets the first number in: errors NaN, 0.02, 0.5, 0.1 take best from NaN to 0.02 to
    // 0.5, where it stays. If every row holds NaN, the result is NaN and not None.
    double best = std::nan("");
    for (const auto& row : rows)
      if (!std::isnan(row[3]) && (std::isnan(best) || row[3] > best)) best = row[3];
    return check(PyFloat_FromDouble(best));
  });
}

PyObject* ar_derivation(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const auto& lines = report_value(self).report.derivation;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(lines.size()))));
    // If making a string throws, the slots not yet filled are still null, which the list's own
    // clean-up accepts.
    for (std::size_t i = 0; i < lines.size(); ++i)
      report_set_item(list.get(), static_cast<Py_ssize_t>(i), report_str(lines[i]));
    return list.release();
  });
}

PyObject* ar_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const AsymptoticReport& r = report_value(self).report;
    // quoted_literal works on Python strings, so both texts are converted first and held by Refs
    // until the message is complete. The terms appear only as a count.
    Ref method = Ref::steal(report_str(r.method));
    Ref rigor = Ref::steal(check(PyUnicode_FromString(rigor_text(r.rigor))));
    return unicode_from_text("AsymptoticReport(method=" + quoted_literal(method.get()) + ", terms=" +
                             std::to_string(r.terms.size()) + ", rigor=" + quoted_literal(rigor.get()) + ")");
  });
}

PyMethodDef kAsymptoticReportMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

// With no setters, assigning to one of these attributes raises AttributeError.
PyGetSetDef kAsymptoticReportGetSet[] = {
    {"method", &ar_method, nullptr, nullptr, nullptr},
    {"terms", &ar_terms, nullptr, nullptr, nullptr},
    {"leading", &ar_leading, nullptr, nullptr, nullptr},
    {"rigor", &ar_rigor, nullptr, nullptr, nullptr},
    {"hypotheses", &ar_hypotheses, nullptr, nullptr, nullptr},
    {"all_hypotheses_checked", &ar_all_checked, nullptr, nullptr, nullptr},
    {"verification", &ar_verification, nullptr, nullptr, nullptr},
    {"max_relative_error", &ar_max_relative_error, nullptr, nullptr, nullptr},
    {"derivation", &ar_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Lists no Py_tp_new: the instances made in this code come from new_asymptotic_report_object.
const PyType_Slot kAsymptoticReportSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&ar_repr)},
    {0, nullptr},
};

}  // namespace

// The size and the release function must name the same value type as report_value, because all
// three deal with the same stored object.
const ClassImpl kAsymptoticReportImpl = {
    instance_size<AsymptoticReportValue>,
    &release_instance<AsymptoticReportValue>,
    kAsymptoticReportSlots,
    kAsymptoticReportMethods,
    kAsymptoticReportGetSet,
    nullptr,
};

}  // namespace veltrane::py
