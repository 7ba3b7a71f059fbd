// CertifiedSolution: one real solution of solve_numerical with its
// evidence (enclosing balls, residual, α estimate, certificate). No
// constructor; no comparison or hashing of its own; immutable.

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/arb_ball_object.hpp"
#include "convert/basic.hpp"
#include "convert/certified_solution_object.hpp"
#include "convert/expr_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Gives Python access to a numerical solution and supplies the texts that go with it: the residual
// format used by the repr, and the warnings about a solution list that may lack entries. The
// factory moves the whole value into the instance, and the getters and methods read it from there.
// Lists and dicts are made anew on each call, so changing one does not touch the stored solution.
std::string certified_residual_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const double a = std::fabs(v);
  // Fixed notation covers zero and magnitudes from 1e-4 up to but not including 1e16. Thus 0.0001
  // stays "0.0001" while 0.00005 goes through the scientific branch and becomes "5e-5". Zero has
  // to be excluded by hand because it is below 1e-4.
  if (a >= 1e16 || (a < 1e-4 && a != 0)) {
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string text(buf, r.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    // to_chars writes a sign and at least two exponent digits. The plus sign and leading zeros are
    // dropped: "1e+16" becomes "1e16" and "2.5e-07" becomes "2.5e-7". The loop below keeps the
    // last digit even if it is zero.
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same double. The
  // range test above keeps the fixed form short enough for the buffer; 1e300 would need 301
  // digits.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  // A whole number comes out without a point, so 3 becomes "3.0" and marks the value as a float.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Issues up to three separate warnings, in this order. PyErr_WarnEx returns non-zero when the
// warning filters turn a warning into an exception; that exception is already set, so PythonError
// is thrown and the later warnings are not issued. Callers must be ready for the throw.
void warn_homotopy_incomplete(std::uint64_t given_up, std::uint64_t paths, bool finiteness_unproven,
                              std::uint64_t out_of_range) {
  if (given_up != 0) {
    const std::string text = "homotopy continuation gave up " + std::to_string(given_up) + " of " +
                             std::to_string(paths) + " paths; the solution list may be incomplete";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw PythonError{};
  }
  if (finiteness_unproven) {
    const char* text =
        "homotopy continuation could not show that the system has finitely many solutions; the solution list may "
        "be incomplete";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text, 1) != 0) throw PythonError{};
  }
  // Worded as "is incomplete" and not "may be", since these solutions were found and are known to
  // be left out.
  if (out_of_range != 0) {
    const std::string text = "homotopy continuation found " + std::to_string(out_of_range) +
                             " real solutions with a coordinate beyond the double range, which a float cannot hold; "
                             "the solution list is incomplete";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw PythonError{};
  }
}

PyObject* new_certified_solution_object(CertifiedSolutionValue v) {
  return new_instance(require_class(ClassId::CertifiedSolution), std::move(v));
}

namespace {

const CertifiedSolutionValue& cs_value(PyObject* self) { return instance_value<CertifiedSolutionValue>(self); }

PyObject* cs_coordinates(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const std::vector<double>& c = cs_value(self).solution.coordinates;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(c.size()))));
    for (std::size_t i = 0; i < c.size(); ++i) {
      // The result can be ignored: the index lies within a list just made, and check has already
      // thrown if the float could not be created.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(c[i])));  // steals
    }
    return list.release();
  });
}

PyObject* cs_smale_alpha(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const std::optional<double>& a = cs_value(self).solution.smale_alpha;
    // The caller will own what it gets, so None is handed out as a new reference like the float
    // below.
    if (!a) return Py_NewRef(Py_None);
    return check(PyFloat_FromDouble(*a));
  });
}

PyObject* cs_max_residual(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyFloat_FromDouble(cs_value(self).solution.max_residual)); });
}

PyObject* cs_smale_certified(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return Py_NewRef(cs_value(self).solution.smale_certified ? Py_True : Py_False); });
}

PyObject* cs_to_dict(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const CertifiedSolutionValue& v = cs_value(self);
    Ref dict = Ref::steal(check(PyDict_New()));
    // Pairs coordinates with variables by position and stops at the shorter of the two: three
    // coordinates with two ids give two entries.
    for (std::size_t i = 0; i < v.solution.coordinates.size() && i < v.var_ids.size(); ++i) {
      Ref key = Ref::steal(new_expr_object(v.pool.get(), v.var_ids[i]));
      Ref value = Ref::steal(check(PyFloat_FromDouble(v.solution.coordinates[i])));
      // The dict takes its own references to key and value, so both Refs release theirs on each
      // pass. The call can fail, because the key has to be hashed.
      if (PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) throw PythonError{};
    }
    return dict.release();
  });
}

PyObject* cs_enclosures(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const std::vector<ArbBall>& balls = cs_value(self).solution.enclosures;
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(balls.size()))));
    for (std::size_t i = 0; i < balls.size(); ++i) {
      // The factory takes a ball by value, so a clone is passed and the stored enclosure remains
      // for the next call.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_arb_ball_object(balls[i].clone()));  // steals
    }
    return list.release();
  });
}

PyObject* cs_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const CertifiedSolution& s = cs_value(self).solution;
    // A residual of 0.00000025 with a certificate reads CertifiedSolution(residual=2.5e-7,
    // certified=true). The flag is in lower case, unlike Python's own True.
    return unicode_from_text("CertifiedSolution(residual=" + certified_residual_text(s.max_residual) +
                             ", certified=" + (s.smale_certified ? "true" : "false") + ")");
  });
}

// Both are methods and need a call, unlike the plain attributes in the next table.
PyMethodDef kCertifiedSolutionMethods[] = {
    {"to_dict", &cs_to_dict, METH_NOARGS, "to_dict($self)\n--\n\n"},
    {"enclosures", &cs_enclosures, METH_NOARGS, "enclosures($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kCertifiedSolutionGetSet[] = {
    {"coordinates", &cs_coordinates, nullptr, nullptr, nullptr},
    {"smale_alpha", &cs_smale_alpha, nullptr, nullptr, nullptr},
    {"max_residual", &cs_max_residual, nullptr, nullptr, nullptr},
    {"smale_certified", &cs_smale_certified, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kCertifiedSolutionSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&cs_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kCertifiedSolutionImpl = {
    instance_size<CertifiedSolutionValue>,
    &release_instance<CertifiedSolutionValue>,
    kCertifiedSolutionSlots,
    kCertifiedSolutionMethods,
    kCertifiedSolutionGetSet,
    nullptr,
};

}  // namespace veltrane::py
