// Telescoping2dCertificate and TelescopingMdCertificate: the verified
// results of telescope2d and telescope_md. Immutable; boundary_status
// decides, for a box of constant integer limits, whether the recurrence
// carries over to the multiple sum, on the signal-polling worker. Note the
// difference between the two: `coeffs` is an attribute of the first and a
// method of the second, and only the second has `certs()`.

#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_text.hpp"
#include "convert/expr_object.hpp"
#include "convert/telescoping_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Wraps two kinds of telescoping certificate as Python objects and answers boundary questions
// about them. The plain accessors convert stored ids together with the pool of the same instance.
// Both boundary_status methods turn their limits into ids in that pool, then meet in
// tcert_boundary, which computes the verdict and the range texts. Each then has its own text
// function phrase the side conditions, and tcert_status_dict builds the reply. Certificates,
// indices and limits are matched by position throughout, so their order must agree.
PyObject* new_telescoping2d_certificate_object(Telescoping2dCertificateValue value) {
  return new_instance(require_class(ClassId::Telescoping2dCertificate), std::move(value));
}

// Like its two-dimensional counterpart, it lets a PythonError pass on to the caller and does not
// panic.
PyObject* new_telescoping_md_certificate_object(TelescopingMdCertificateValue value) {
  return new_instance(require_class(ClassId::TelescopingMdCertificate), std::move(value));
}

namespace {

const Telescoping2dCertificateValue& t2c_value(PyObject* self) {
  return instance_value<Telescoping2dCertificateValue>(self);
}
const TelescopingMdCertificateValue& tmc_value(PyObject* self) {
  return instance_value<TelescopingMdCertificateValue>(self);
}

// PyList_SetItem takes over the reference to e even when it fails, so e needs no Ref. If
// new_expr_object throws midway, the list is freed with its remaining slots still empty, which
// CPython allows.
PyObject* tcert_expr_list(PyObject* pool_object, const std::vector<ExprId>& ids) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PyObject* e = new_expr_object(pool_object, ids[i]);
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), e) != 0) throw PythonError{};
  }
  return list.release();
}

// Puts ", " between items and nothing around them; no ids give an empty text, which the reprs show
// as "[]". The caller must already hold the borrow that pool comes from.
std::string tcert_join(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += display_plain(pool, ids[i]);
  }
  return text;
}

// The verdict of the box, with the range texts the side conditions name.
struct TcertVerdict {
  TelescopingBoundaryStatus status;
  // One text per index, in the order of the indices passed to tcert_boundary.
  std::vector<std::string> ranges;
};

// Shared by both certificate types. limits[t] holds the lower and upper limit of indices[t], and
// the last loop reads it unchecked, so callers must supply a pair for each index. The
// two-dimensional method passes two of each; the other checks the count first.
TcertVerdict tcert_boundary(PyObject* pool_object, const std::vector<ExprId>& certs, ExprId term, ExprId n,
                            const std::vector<ExprId>& indices, const std::vector<std::pair<ExprId, ExprId>>& limits) {
  SharedPoolBorrow borrow(pool_object);
  ExprPool& pool = borrow.pool();
  // Flattens the pairs into one list so that a single call can check the depth of all limits.
  std::vector<ExprId> bounds;
  for (const auto& [lo, hi] : limits) {
    bounds.push_back(lo);
    bounds.push_back(hi);
  }
  // Must come before the boundary computation and the rendering, so that a limit nested too deeply
  // ends in a Python exception before either of them walks it.
  if (std::optional<DepthLimitError> deep = check_depth_all(pool, bounds)) {
    throw_exception(depth_error_to_pyerr(*deep));
  }
  TcertVerdict v;
  // The lambda captures by reference, and the borrow stays open during the run, so the pool and
  // the id lists outlive the work.
  v.status = run_with_signal_polling([&] { return telescoping_md_boundary(certs, term, n, indices, limits, pool); });
  for (std::size_t t = 0; t < indices.size(); ++t) {
    // An index j with limits 0 and 10 gives "j = 0..10".
    v.ranges.push_back(render_expr_guarded(pool, indices[t]) + " = " + render_expr_guarded(pool, limits[t].first) +
                       ".." + render_expr_guarded(pool, limits[t].second));
  }
  return v;
}

// Both leading entries come from the same flag, so they cannot disagree. A boundary that is not
// shown to vanish is reported as "unknown", with False for the implication: this means that no
// conclusion was reached, not that the recurrence fails.
PyObject* tcert_status_dict(const TelescopingBoundaryStatus& status, const std::vector<std::string>& conditions) {
  Ref dict = Ref::steal(check(PyDict_New()));
  // Takes over the reference to value. A null value throws through check before the dictionary is
  // touched, and otherwise the dictionary adds its own reference while the Ref drops this one.
  auto put = [&](const char* key, PyObject* value) {
    Ref owned = Ref::steal(check(value));
    if (PyDict_SetItemString(dict.get(), key, owned.get()) != 0) throw PythonError{};
  };
  put("status", unicode_from_text(status.vanishes ? "vanishes" : "unknown"));
  put("implies_sum_recurrence", PyBool_FromLong(status.vanishes ? 1 : 0));
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(conditions.size()))));
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(conditions[i])) != 0) {
      throw PythonError{};
    }
  }
  // release() hands the finished list to put, which then owns it.
  put("side_conditions", list.release());
  return dict.release();
}

// --- Telescoping2dCertificate ---------------------------------------------------

PyObject* t2c_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(t2c_value(self).cert.order)); });
}

PyObject* t2c_coeffs(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const Telescoping2dCertificateValue& v = t2c_value(self);
    return tcert_expr_list(v.pool.get(), v.cert.coeffs);
  });
}

PyObject* t2c_cert1(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return new_expr_object(t2c_value(self).pool.get(), t2c_value(self).cert.cert1); });
}

PyObject* t2c_cert2(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return new_expr_object(t2c_value(self).pool.get(), t2c_value(self).cert.cert2); });
}

// Accepts expressions or plain integers for the four limits, by position or by keyword. They are
// converted in the certificate's own pool, because the ids are later used together with the stored
// term and certificates.
PyObject* t2c_boundary_status(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("j_lo"), Param::required("j_hi"), Param::required("k_lo"),
                                 Param::required("k_hi")};
    auto [jl, jh, kl, kh] = match_arguments("boundary_status", kParams, args, kwargs);
    const Telescoping2dCertificateValue& v = t2c_value(self);
    PyObject* pool_object = v.pool.get();
    // The last argument carries the parameter's name to the converter, so it should match the name
    // in kParams.
    const ExprId j_lo = expr_or_int_to_id(pool_object, jl, "j_lo");
    const ExprId j_hi = expr_or_int_to_id(pool_object, jh, "j_hi");
    const ExprId k_lo = expr_or_int_to_id(pool_object, kl, "k_lo");
    const ExprId k_hi = expr_or_int_to_id(pool_object, kh, "k_hi");
    // The three brace lists run in parallel: cert1, j and the j limits come first, then cert2, k
    // and the k limits. Swapping one list alone would pair limits with the wrong index.
    const TcertVerdict verdict = tcert_boundary(pool_object, {v.cert.cert1, v.cert.cert2}, v.term, v.n, {v.j, v.k},
                                                {{j_lo, j_hi}, {k_lo, k_hi}});
    // Two indices were passed, so ranges has exactly the two entries read here.
    return tcert_status_dict(verdict.status,
                             telescoping2d_boundary_text(verdict.status, verdict.ranges[0], verdict.ranges[1]));
  });
}

PyObject* t2c_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const Telescoping2dCertificateValue& v = t2c_value(self);
    // One borrow covers all the display calls below, and the text is complete before the Python
    // string is made.
    SharedPoolBorrow borrow(v.pool.get());
    const ExprPool& pool = borrow.pool();
    const std::string text = "Telescoping2dCertificate(order=" + std::to_string(v.cert.order) + ", coeffs=[" +
                             tcert_join(pool, v.cert.coeffs) + "], cert1=" + display_plain(pool, v.cert.cert1) +
                             ", cert2=" + display_plain(pool, v.cert.cert2) + ")";
    return unicode_from_text(text);
  });
}

// The flags must match the C signature: with METH_KEYWORDS, CPython calls the function with a
// third argument, and as_cfunction adapts the pointer type to the table's field.
PyMethodDef kTelescoping2dCertificateMethods[] = {
    {"boundary_status", as_cfunction(&t2c_boundary_status), METH_VARARGS | METH_KEYWORDS,
     "boundary_status($self, j_lo, j_hi, k_lo, k_hi)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kTelescoping2dCertificateGetSet[] = {
    {"order", &t2c_order, nullptr, nullptr, nullptr}, {"coeffs", &t2c_coeffs, nullptr, nullptr, nullptr},
    {"cert1", &t2c_cert1, nullptr, nullptr, nullptr}, {"cert2", &t2c_cert2, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kTelescoping2dCertificateSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&t2c_repr)},
    {0, nullptr},
};

// --- TelescopingMdCertificate ---------------------------------------------------

PyObject* tmc_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(tmc_value(self).cert.order)); });
}

PyObject* tmc_coeffs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const TelescopingMdCertificateValue& v = tmc_value(self);
    return tcert_expr_list(v.pool.get(), v.cert.coeffs);
  });
}

PyObject* tmc_certs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const TelescopingMdCertificateValue& v = tmc_value(self);
    return tcert_expr_list(v.pool.get(), v.cert.certs);
  });
}

// Serves both shape errors, a limits argument that is no sequence and an item that is no pair, so
// they give the same message. It does not return, so callers need no branch after it.
[[noreturn]] void tmc_limits_type_error() {
  PyErr_SetString(PyExc_TypeError, "argument 'limits': expected a sequence of (lo, hi) tuples");
  throw PythonError{};
}

// Checks the shape of all items first, then their number, and converts only after that. Malformed
// limits therefore raise before an expression is made from them. With three indices and two pairs
// the message reads "expected 3 (lo, hi) limit pairs, one per bound index, got 2".
PyObject* tmc_boundary_status(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("limits")};
    auto [limits_arg] = match_arguments("boundary_status", kParams, args, kwargs);
    const TelescopingMdCertificateValue& v = tmc_value(self);
    PyObject* pool_object = v.pool.get();
    // str and bytes pass PySequence_Check, so they are ruled out by name. A generator has no item
    // access and is refused as well.
    if (PyUnicode_Check(limits_arg) || PyBytes_Check(limits_arg) || !PySequence_Check(limits_arg)) {
      tmc_limits_type_error();
    }
    const Py_ssize_t count = PySequence_Size(limits_arg);
    // A negative size means that Python has already set an exception; PythonError only carries it
    // on.
    if (count < 0) throw PythonError{};
    // Holds a reference to each tuple until its limits are converted, whatever happens to the
    // caller's sequence meanwhile.
    std::vector<Ref> pairs;
    for (Py_ssize_t i = 0; i < count; ++i) {
      Ref item = Ref::steal(check(PySequence_GetItem(limits_arg, i)));
      // Only tuples count as pairs: (0, 5) is accepted, the list [0, 5] is not.
      if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2) tmc_limits_type_error();
      pairs.push_back(std::move(item));
    }
    const std::size_t m = v.indices.size();
    if (pairs.size() != m) {
      PyErr_Format(PyExc_ValueError, "expected %zu (lo, hi) limit pairs, one per bound index, got %zu", m,
                   pairs.size());
      throw PythonError{};
    }
    std::vector<std::pair<ExprId, ExprId>> limits;
    for (std::size_t t = 0; t < m; ++t) {
      // The labels point at the exact entry: the upper limit of the second pair is "limits[1][1]".
      const std::string lo_label = "limits[" + std::to_string(t) + "][0]";
      const std::string hi_label = "limits[" + std::to_string(t) + "][1]";
      // PyTuple_GetItem returns a borrowed reference, which stays valid because pairs keeps the
      // tuple alive. The size check above guarantees that entries 0 and 1 exist.
      const ExprId lo = expr_or_int_to_id(pool_object, PyTuple_GetItem(pairs[t].get(), 0), lo_label.c_str());
      const ExprId hi = expr_or_int_to_id(pool_object, PyTuple_GetItem(pairs[t].get(), 1), hi_label.c_str());
      limits.emplace_back(lo, hi);
    }
    // limits now has one pair per stored index, as tcert_boundary requires.
    const TcertVerdict verdict = tcert_boundary(pool_object, v.cert.certs, v.term, v.n, v.indices, limits);
    return tcert_status_dict(verdict.status, telescoping_md_boundary_text(verdict.status, verdict.ranges));
  });
}

PyObject* tmc_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const TelescopingMdCertificateValue& v = tmc_value(self);
    SharedPoolBorrow borrow(v.pool.get());
    const ExprPool& pool = borrow.pool();
    const std::string text = "TelescopingMdCertificate(order=" + std::to_string(v.cert.order) + ", coeffs=[" +
                             tcert_join(pool, v.cert.coeffs) + "], certs=[" + tcert_join(pool, v.cert.certs) + "])";
    return unicode_from_text(text);
  });
}

// coeffs and certs take no arguments but must be called; reading them without parentheses yields a
// bound method.
PyMethodDef kTelescopingMdCertificateMethods[] = {
    {"coeffs", as_cfunction(&tmc_coeffs), METH_NOARGS, "coeffs($self)\n--\n\n"},
    {"certs", as_cfunction(&tmc_certs), METH_NOARGS, "certs($self)\n--\n\n"},
    {"boundary_status", as_cfunction(&tmc_boundary_status), METH_VARARGS | METH_KEYWORDS,
     "boundary_status($self, limits)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kTelescopingMdCertificateGetSet[] = {
    {"order", &tmc_order, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kTelescopingMdCertificateSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&tmc_repr)},
    {0, nullptr},
};

}  // namespace

// The two descriptors have the same shape, so each must keep to its own value type and tables; a
// mix would read an instance as the wrong type.
const ClassImpl kTelescoping2dCertificateImpl = {
    instance_size<Telescoping2dCertificateValue>,
    &release_instance<Telescoping2dCertificateValue>,
    kTelescoping2dCertificateSlots,
    kTelescoping2dCertificateMethods,
    kTelescoping2dCertificateGetSet,
    nullptr,
};

const ClassImpl kTelescopingMdCertificateImpl = {
    instance_size<TelescopingMdCertificateValue>,
    &release_instance<TelescopingMdCertificateValue>,
    kTelescopingMdCertificateSlots,
    kTelescopingMdCertificateMethods,
    kTelescopingMdCertificateGetSet,
    nullptr,
};

}  // namespace veltrane::py
