// RecurrenceAsymptotics: the Poincaré–Perron analysis of a P-recursive
// sequence with its fitted connection constant, returned by
// asymptotics_from_recurrence. It has no constructor and never changes after
// creation; the getters only convert the stored record.

#include <charconv>
#include <string>

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/asymptotic_report_object.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/recurrence_asymptotics_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Converts the stored analysis, fit and exact expressions of one instance into fresh Python
// objects. The callbacks fetch the C++ value through rcav inside call_guarded, then pass single
// fields to small converters that return a new reference or throw PythonError. A missing optional
// becomes None along the way, so a sequence without a fit or a growth rate still answers its
// getters. The evidence dictionary and the repr reuse the same converters, which keeps them in
// agreement with the attributes. The tables at the end tie these functions to the Python type.
const RecurrenceAsymptoticsValue& rcav(PyObject* self) { return instance_value<RecurrenceAsymptoticsValue>(self); }

// Only an empty optional gives None; a stored 0.0 stays the float 0.0. Both paths hand the caller
// a new reference.
PyObject* rca_float(std::optional<double> v) {
  if (!v) Py_RETURN_NONE;
  return check(PyFloat_FromDouble(*v));
}

PyObject* rca_bool(bool v) { return check(PyBool_FromLong(v ? 1 : 0)); }

// The unsigned conversion keeps values above the signed 64-bit range positive.
PyObject* rca_u64(std::optional<std::uint64_t> v) {
  if (!v) Py_RETURN_NONE;
  return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(*v)));
}

// An ExprId is an index that has meaning only with its own pool, so the new object gets the pool
// stored beside the id.
PyObject* rca_expr(const RecurrenceAsymptoticsValue& v, std::optional<ExprId> id) {
  if (!id) Py_RETURN_NONE;
  return new_expr_object(v.pool.get(), *id);
}

// Flattens "no fit" and "fit with a constant" into one optional, so the getter, the evidence and
// the repr treat a missing fit alike.
std::optional<double> rca_constant(const RecurrenceAsymptoticsValue& v) {
  if (!v.record.fit) return std::nullopt;
  return v.record.fit->constant;
}

// Builds one (re, im, modulus, multiplicity) tuple per root, in stored order. A simple root at -2
// gives (-2.0, 0.0, 2.0, 1). The list starts empty and grows, so a throw in the middle leaves no
// unfilled slot behind.
PyObject* rca_roots_list(const RecurrenceAsymptoticsValue& v) {
  Ref list = Ref::steal(check(PyList_New(0)));
  for (const CharacteristicRoot& r : v.record.analysis.roots) {
    // Py_BuildValue is variadic and converts nothing itself: "K" reads an unsigned long long, so
    // the cast must stay in step with the format.
    Ref t = Ref::steal(
        check(Py_BuildValue("(dddK)", r.re, r.im, r.modulus, static_cast<unsigned long long>(r.multiplicity))));
    // PyList_Append takes its own reference, so the Ref still has to drop the one it holds.
    if (PyList_Append(list.get(), t.get()) != 0) throw PythonError{};
  }
  return list.release();
}

// Uses the signed conversion, so a negative index keeps its sign.
PyObject* rca_singular_list(const RecurrenceAsymptoticsValue& v) {
  Ref list = Ref::steal(check(PyList_New(0)));
  for (std::int64_t i : v.record.analysis.singular_indices) {
    Ref x = Ref::steal(check(PyLong_FromLongLong(static_cast<long long>(i))));
    if (PyList_Append(list.get(), x.get()) != 0) throw PythonError{};
  }
  return list.release();
}

// Takes over the caller's reference to value. PyDict_SetItemString adds its own reference and does
// not steal, so the Ref drops the extra one on success and on failure alike. Pass a new reference
// here; a borrowed one would be released once too often.
void rca_set(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(value);
  if (PyDict_SetItemString(dict, key, owned.get()) != 0) throw PythonError{};
}

// Writes the shortest digits that read back as the same double, with "None" for an empty optional.
// 0.1 gives "0.1", while 2.0 gives "2", without the ".0" that Python prints. The longest such text
// has 24 characters, well within the buffer. to_chars adds no terminator, so the length comes from
// r.ptr.
std::string rca_shortest(std::optional<double> v) {
  if (!v) return "None";
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, *v);
  return std::string(buf, r.ptr);
}

// Makes one getter whose body runs inside the guarded lambda with v already bound. A body may hold
// several statements, but a comma outside parentheses would be taken as another macro argument.
#define RA_GETTER(name, body)                                  \
  PyObject* name(PyObject* self, void* /*closure*/) noexcept { \
    return call_guarded([&]() -> PyObject* {                   \
      const RecurrenceAsymptoticsValue& v = rcav(self);        \
      body                                                     \
    });                                                        \
  }

// Without a fit, the constant, its drift and its fitting index read None, but the converged flag
// reads False. follows_dominant_root has three states: None when undecided, else True or False.
// The two exact forms come from the wrapper value and not from the record, so they can be None
// while the float is present.
RA_GETTER(rca_get_order, return rca_u64(v.record.analysis.order);)
RA_GETTER(rca_get_degree, return rca_u64(v.record.analysis.coefficient_degree);)
RA_GETTER(rca_get_verdict, return unicode_from_text(std::string(recurrence_verdict_name(v.record.analysis.verdict)));)
RA_GETTER(rca_get_reason, return unicode_from_text(poincare_perron_reason(v.record.analysis.verdict));)
RA_GETTER(rca_get_growth, return rca_float(v.record.analysis.growth_rate);)
RA_GETTER(rca_get_growth_exact, return rca_expr(v, v.growth_rate_exact);)
RA_GETTER(rca_get_alpha, return rca_float(v.record.analysis.polynomial_exponent);)
RA_GETTER(rca_get_alpha_exact, return rca_expr(v, v.polynomial_exponent_exact);)
RA_GETTER(rca_get_constant, return rca_float(rca_constant(v));)
RA_GETTER(rca_get_converged, return rca_bool(v.record.fit && v.record.fit->converged);)
RA_GETTER(rca_get_drift,
          return rca_float(v.record.fit ? std::optional<double>(v.record.fit->relative_drift) : std::nullopt);)
RA_GETTER(rca_get_fitted_at,
          return rca_u64(v.record.fit ? std::optional<std::uint64_t>(v.record.fit->fitted_at) : std::nullopt);)
RA_GETTER(rca_get_follows, if (!v.record.follows_dominant_root) Py_RETURN_NONE;
          return rca_bool(*v.record.follows_dominant_root);)
RA_GETTER(rca_get_leading, return rca_expr(v, v.record.leading_term);)
RA_GETTER(rca_get_complete, return rca_bool(v.record.analysis.singular_indices_complete);)
RA_GETTER(rca_get_max_error, return rca_float(v.record.max_relative_error());)

#undef RA_GETTER

PyObject* rca_roots(PyObject* self, PyObject* /*unused*/) noexcept {
  // The list is new on each call, so a caller who changes it does not touch the record.
  return call_guarded([&] { return rca_roots_list(rcav(self)); });
}

PyObject* rca_singular_indices(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return rca_singular_list(rcav(self)); });
}

// Sorts the results by origin: "derived" holds what the analysis gives, "fitted" what comes from
// the numeric fit. The verdicts that compare the two stay at the top level. refit_at is reported
// here and has no attribute of its own.
PyObject* rca_evidence(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RecurrenceAsymptoticsValue& v = rcav(self);
    const RecurrenceAnalysis& a = v.record.analysis;
    const std::optional<ConnectionFit>& fit = v.record.fit;
    Ref derived = Ref::steal(check(PyDict_New()));
    rca_set(derived.get(), "order", rca_u64(a.order));
    rca_set(derived.get(), "verdict", unicode_from_text(std::string(recurrence_verdict_name(a.verdict))));
    rca_set(derived.get(), "growth_rate", rca_float(a.growth_rate));
    rca_set(derived.get(), "polynomial_exponent", rca_float(a.polynomial_exponent));
    rca_set(derived.get(), "roots", rca_roots_list(v));
    rca_set(derived.get(), "singular_indices", rca_singular_list(v));
    Ref fitted = Ref::steal(check(PyDict_New()));
    rca_set(fitted.get(), "connection_constant", rca_float(rca_constant(v)));
    rca_set(fitted.get(), "converged", rca_bool(fit && fit->converged));
    rca_set(fitted.get(), "relative_drift", rca_float(fit ? std::optional<double>(fit->relative_drift) : std::nullopt));
    rca_set(fitted.get(), "fitted_at", rca_u64(fit ? std::optional<std::uint64_t>(fit->fitted_at) : std::nullopt));
    rca_set(fitted.get(), "refit_at", rca_u64(fit ? std::optional<std::uint64_t>(fit->refit_at) : std::nullopt));
    Ref out = Ref::steal(check(PyDict_New()));
    // release() passes the only local reference on to rca_set, so both inner dictionaries must be
    // complete before this point.
    rca_set(out.get(), "derived", derived.release());
    rca_set(out.get(), "fitted", fitted.release());
    if (v.record.follows_dominant_root) {
      rca_set(out.get(), "follows_dominant_root", rca_bool(*v.record.follows_dominant_root));
    } else {
      // rca_set consumes a reference, so None needs a new one here.
      rca_set(out.get(), "follows_dominant_root", Py_NewRef(Py_None));
    }
    rca_set(out.get(), "max_relative_error", rca_float(v.record.max_relative_error()));
    return out.release();
  });
}

PyObject* rca_report(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RecurrenceAsymptoticsValue& v = rcav(self);
    return new_asymptotic_report_object(v.pool.get(), v.record.report());
  });
}

// Without a growth rate the text stops after the verdict. Otherwise it lists three numbers, each
// of which may print as None: rate 2, exponent -0.5 and no fit end in "growth_rate=2,
// polynomial_exponent=-0.5, connection_constant=None [fitted])".
PyObject* rca_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const RecurrenceAsymptoticsValue& v = rcav(self);
    const RecurrenceAnalysis& a = v.record.analysis;
    const std::string verdict(recurrence_verdict_name(a.verdict));
    if (!a.growth_rate) return unicode_from_text("RecurrenceAsymptotics(verdict=" + verdict + ", no growth law)");
    return unicode_from_text("RecurrenceAsymptotics(verdict=" + verdict +
                             ", growth_rate=" + rca_shortest(a.growth_rate) +
                             ", polynomial_exponent=" + rca_shortest(a.polynomial_exponent) +
                             ", connection_constant=" + rca_shortest(rca_constant(v)) + " [fitted])");
  });
}

// The "name($self)\n--\n\n" form lets CPython read the text as a signature for introspection. The
// null entry ends the table, so new methods go above it.
PyMethodDef kRecurrenceAsymptoticsMethods[] = {
    {"roots", &rca_roots, METH_NOARGS, "roots($self)\n--\n\n"},
    {"singular_indices", &rca_singular_indices, METH_NOARGS, "singular_indices($self)\n--\n\n"},
    {"evidence", &rca_evidence, METH_NOARGS, "evidence($self)\n--\n\n"},
    {"report", &rca_report, METH_NOARGS, "report($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes each attribute read-only; assigning to one raises AttributeError.
PyGetSetDef kRecurrenceAsymptoticsGetSet[] = {
    {"order", &rca_get_order, nullptr, nullptr, nullptr},
    {"coefficient_degree", &rca_get_degree, nullptr, nullptr, nullptr},
    {"verdict", &rca_get_verdict, nullptr, nullptr, nullptr},
    {"verdict_reason", &rca_get_reason, nullptr, nullptr, nullptr},
    {"growth_rate", &rca_get_growth, nullptr, nullptr, nullptr},
    {"growth_rate_exact", &rca_get_growth_exact, nullptr, nullptr, nullptr},
    {"polynomial_exponent", &rca_get_alpha, nullptr, nullptr, nullptr},
    {"polynomial_exponent_exact", &rca_get_alpha_exact, nullptr, nullptr, nullptr},
    {"connection_constant", &rca_get_constant, nullptr, nullptr, nullptr},
    {"connection_constant_converged", &rca_get_converged, nullptr, nullptr, nullptr},
    {"connection_constant_drift", &rca_get_drift, nullptr, nullptr, nullptr},
    {"connection_constant_fitted_at", &rca_get_fitted_at, nullptr, nullptr, nullptr},
    {"follows_dominant_root", &rca_get_follows, nullptr, nullptr, nullptr},
    {"leading_term", &rca_get_leading, nullptr, nullptr, nullptr},
    {"singular_indices_complete", &rca_get_complete, nullptr, nullptr, nullptr},
    {"max_relative_error", &rca_get_max_error, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kRecurrenceAsymptoticsSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&rca_repr)},
    {0, nullptr},
};

}  // namespace

// Takes the value by move. A PythonError from the class lookup or the allocation passes on to the
// caller, which must be ready for it.
PyObject* new_recurrence_asymptotics_object(RecurrenceAsymptoticsValue value) {
  return new_instance(require_class(ClassId::RecurrenceAsymptotics), std::move(value));
}

// The size, the release function and rcav must name the same value type, because the instance
// memory is laid out, read and destroyed as that type.
const ClassImpl kRecurrenceAsymptoticsImpl = {
    instance_size<RecurrenceAsymptoticsValue>,
    &release_instance<RecurrenceAsymptoticsValue>,
    kRecurrenceAsymptoticsSlots,
    kRecurrenceAsymptoticsMethods,
    kRecurrenceAsymptoticsGetSet,
    nullptr,
};

}  // namespace veltrane::py
