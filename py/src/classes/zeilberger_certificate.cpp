// ZeilbergerCertificate: the result of zeilberger, a recurrence
// Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k) verified exactly, with the
// boundary verdict for the stored range. Immutable; boundary_at decides
// another range without searching again, and the side conditions are
// formed on each access from the stored analysis.

#include <string>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_text.hpp"
#include "convert/expr_object.hpp"
#include "convert/zeilberger_certificate_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Takes over the value, including its pool reference. A failed creation is left to propagate as an
// exception, so the caller needs a guard around it.
PyObject* new_zeilberger_certificate_object(ZeilbergerCertificateValue value) {
  return new_instance(require_class(ClassId::ZeilbergerCertificate), std::move(value));
}

namespace {

// The reference points into the instance, and it is const because no getter or method changes a
// certificate; it must not outlive self.
const ZeilbergerCertificateValue& zc_value(PyObject* self) { return instance_value<ZeilbergerCertificateValue>(self); }

// An id means something only in the pool it came from, so the new Expr is always tied to the pool
// stored with the certificate.
PyObject* zc_expr(PyObject* self, ExprId id) { return new_expr_object(zc_value(self).pool.get(), id); }

// All ids must belong to `pool_object`. If creating an expression throws midway, `list` frees the
// part already filled.
PyObject* zc_expr_list(PyObject* pool_object, const std::vector<ExprId>& ids) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PyObject* e = new_expr_object(pool_object, ids[i]);
    // PyList_SetItem takes over the reference to `e` even when it fails, so there is nothing to
    // release before the throw.
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), e) != 0) throw PythonError{};
  }
  return list.release();
}

PyObject* zc_text_list(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(texts.size()))));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), unicode_from_text(texts[i])) != 0) throw PythonError{};
  }
  return list.release();
}

// Puts a verdict into words. `attribute` matters only for a nonzero boundary: with witness 3 the
// stored verdict reads "... b(3) != 0 in exact arithmetic", while boundary_at passes false and the
// text stops after "!= 0".
std::string zc_reason(const BoundaryVerdict& v, bool attribute) {
  if (std::holds_alternative<BoundaryVanishes>(v)) {
    return "the boundary difference was proved to vanish in exact arithmetic";
  }
  if (const auto* nz = std::get_if<BoundaryNonzero>(&v)) {
    return "the boundary difference is not identically zero: b(" + std::to_string(nz->witness) + ") != 0" +
           (attribute ? " in exact arithmetic" : "");
  }
  // Reached only when the two tests above fail. A further alternative in BoundaryVerdict would
  // need its own branch, as std::get throws for any other type.
  return std::get<BoundaryUnknown>(v).reason;
}

// None stands for both a vanishing and an undecided boundary, so a caller has to read the verdict
// word to tell the two apart.
PyObject* zc_rhs(PyObject* pool_object, const BoundaryVerdict& v) {
  if (const auto* nz = std::get_if<BoundaryNonzero>(&v)) return new_expr_object(pool_object, nz->rhs);
  Py_RETURN_NONE;
}

// An absent bound becomes None, which keeps it distinct from a bound of 0.
PyObject* zc_valid_from(const BoundaryAnalysis& a) {
  if (!a.valid_from) Py_RETURN_NONE;
  return check(PyLong_FromLongLong(*a.valid_from));
}

// The limits are parameters and not read from the certificate, so the same code serves the stored
// range and the one given to boundary_at. Limits that render as 0 and n give the range text "k =
// 0..n". It takes its own pool borrow.
std::vector<std::string> zc_side_conditions(PyObject* pool_object, const BoundaryAnalysis& a, ExprId lo, ExprId hi) {
  SharedPoolBorrow borrow(pool_object);
  const ExprPool& pool = borrow.pool();
  const std::string range = "k = " + render_expr_guarded(pool, lo) + ".." + render_expr_guarded(pool, hi);
  return zeilberger_side_conditions(a, range, pool);
}

PyObject* zc_n(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return zc_expr(self, zc_value(self).n); });
}

PyObject* zc_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromUnsignedLongLong(zc_value(self).relation.order)); });
}

PyObject* zc_order_is_minimal(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return PyBool_FromLong(zc_value(self).relation.order_is_minimal ? 1 : 0); });
}

PyObject* zc_coeffs(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    return zc_expr_list(v.pool.get(), v.relation.coeffs);
  });
}

PyObject* zc_certificate(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return zc_expr(self, zc_value(self).relation.certificate); });
}

PyObject* zc_boundary_term(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return zc_expr(self, zc_value(self).boundary_term); });
}

PyObject* zc_limits(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    // The pool is given once for each limit; both limits live in the certificate's pool.
    return expr_pair_to_pytuple(v.pool.get(), v.k_lo, v.pool.get(), v.k_hi);
  });
}

PyObject* zc_boundary(PyObject* self, void* /*closure*/) noexcept {
  // boundary_at and the repr take the verdict word from the same function, so the three spellings
  // agree.
  return call_guarded([&] { return unicode_from_text(boundary_verdict_word(zc_value(self).boundary.verdict)); });
}

PyObject* zc_boundary_rhs(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    return zc_rhs(v.pool.get(), v.boundary.verdict);
  });
}

PyObject* zc_boundary_reason(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(zc_reason(zc_value(self).boundary.verdict, true)); });
}

PyObject* zc_boundary_valid_from(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return zc_valid_from(zc_value(self).boundary); });
}

PyObject* zc_certificate_poles(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    return zc_expr_list(v.pool.get(), v.boundary.certificate_poles);
  });
}

PyObject* zc_implies_sum_recurrence(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    // Only an undecided verdict gives False. A nonzero boundary still settles the recurrence for
    // the sum, with boundary_rhs as its right-hand side.
    return PyBool_FromLong(std::holds_alternative<BoundaryUnknown>(zc_value(self).boundary.verdict) ? 0 : 1);
  });
}

PyObject* zc_side_conditions_get(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    return zc_text_list(zc_side_conditions(v.pool.get(), v.boundary, v.k_lo, v.k_hi));
  });
}

PyObject* zc_derivation(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(zc_value(self).derivation); });
}

// Decides the boundary for new limits and returns a dictionary, leaving the stored verdict and
// limits untouched. The limits are turned into ids of the certificate's pool first, then checked
// for depth, then analysed; the Python values are built last, after the borrow has ended.
PyObject* zc_boundary_at(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("k_lo"), Param::required("k_hi")};
    auto [lo_arg, hi_arg] = match_arguments("boundary_at", kParams, args, kwargs);
    const ZeilbergerCertificateValue& v = zc_value(self);
    PyObject* pool_object = v.pool.get();
    const ExprId lo = expr_or_int_to_id(pool_object, lo_arg, "k_lo");
    const ExprId hi = expr_or_int_to_id(pool_object, hi_arg, "k_hi");
    // Declared outside the block so that the analysis survives the end of the borrow. The ids in
    // it belong to the same pool and are wrapped as expressions further down.
    BoundaryAnalysis a;
    {
      SharedPoolBorrow borrow(pool_object);
      ExprPool& pool = borrow.pool();
      // The limits come from the caller and may be nested to any depth, so they are checked before
      // the engine works on them; too deep a limit raises a Python error.
      if (std::optional<DepthLimitError> deep = check_depth_all(pool, {lo, hi})) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      const std::optional<std::pair<ExprId, ExprId>> range{{lo, hi}};
      // Relation, term and variables are the stored ones and only the range is new, which is what
      // spares a second search. The pool is passed as mutable here, unlike in the read-only
      // helpers.
      a = run_with_signal_polling([&] { return zeilberger_boundary(v.relation, v.term, v.n, v.k, range, pool); });
    }
    const std::vector<std::string> conditions = zc_side_conditions(pool_object, a, lo, hi);
    Ref dict = Ref::steal(check(PyDict_New()));
    // PyDict_SetItemString adds its own reference, unlike PyList_SetItem, so `owned` has to drop
    // the one made at creation or each value would leak.
    auto put = [&](const char* key, PyObject* value) {
      Ref owned = Ref::steal(check(value));
      if (PyDict_SetItemString(dict.get(), key, owned.get()) != 0) throw PythonError{};
    };
    put("boundary", unicode_from_text(boundary_verdict_word(a.verdict)));
    // The keys are shorter than the matching attributes: "rhs", "reason" and "valid_from"
    // correspond to boundary_rhs, boundary_reason and boundary_valid_from.
    put("rhs", zc_rhs(pool_object, a.verdict));
    put("reason", unicode_from_text(zc_reason(a.verdict, false)));
    put("valid_from", zc_valid_from(a));
    put("certificate_poles", zc_expr_list(pool_object, a.certificate_poles));
    put("side_conditions", zc_text_list(conditions));
    return dict.release();
  });
}

PyObject* zc_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const ZeilbergerCertificateValue& v = zc_value(self);
    // A minimal order 1 gives "order=1 [minimal]"; without the flag the bracket is left out, which
    // makes no claim that a smaller order exists.
    std::string text = "ZeilbergerCertificate(order=" + std::to_string(v.relation.order);
    if (v.relation.order_is_minimal) text += " [minimal]";
    text += ", boundary=";
    text += boundary_verdict_word(v.boundary.verdict);
    text += ", coeffs=[";
    {
      // Only the expression texts need the pool, so the borrow covers just those and ends before
      // the Python string is created.
      SharedPoolBorrow borrow(v.pool.get());
      const ExprPool& pool = borrow.pool();
      for (std::size_t i = 0; i < v.relation.coeffs.size(); ++i) {
        if (i > 0) text += ", ";
        text += display_plain(pool, v.relation.coeffs[i]);
      }
      text += "], certificate=" + display_plain(pool, v.relation.certificate) + ")";
    }
    return unicode_from_text(text);
  });
}

PyMethodDef kZeilbergerCertificateMethods[] = {
    {"boundary_at", as_cfunction(&zc_boundary_at), METH_VARARGS | METH_KEYWORDS,
     "boundary_at($self, k_lo, k_hi)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// No entry has a setter, so every attribute is read-only. The null entry ends the table.
PyGetSetDef kZeilbergerCertificateGetSet[] = {
    {"n", &zc_n, nullptr, nullptr, nullptr},
    {"order", &zc_order, nullptr, nullptr, nullptr},
    {"order_is_minimal", &zc_order_is_minimal, nullptr, nullptr, nullptr},
    {"coeffs", &zc_coeffs, nullptr, nullptr, nullptr},
    {"certificate", &zc_certificate, nullptr, nullptr, nullptr},
    {"boundary_term", &zc_boundary_term, nullptr, nullptr, nullptr},
    {"limits", &zc_limits, nullptr, nullptr, nullptr},
    {"boundary", &zc_boundary, nullptr, nullptr, nullptr},
    {"boundary_rhs", &zc_boundary_rhs, nullptr, nullptr, nullptr},
    {"boundary_reason", &zc_boundary_reason, nullptr, nullptr, nullptr},
    {"boundary_valid_from", &zc_boundary_valid_from, nullptr, nullptr, nullptr},
    {"certificate_poles", &zc_certificate_poles, nullptr, nullptr, nullptr},
    {"implies_sum_recurrence", &zc_implies_sum_recurrence, nullptr, nullptr, nullptr},
    {"side_conditions", &zc_side_conditions_get, nullptr, nullptr, nullptr},
    {"derivation", &zc_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With no str slot, str() falls back to the repr.
const PyType_Slot kZeilbergerCertificateSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&zc_repr)},
    {0, nullptr},
};

}  // namespace

// The value type named here must be the one that zc_value reads, since it fixes both the instance
// size and the destructor that drops the pool reference.
const ClassImpl kZeilbergerCertificateImpl = {
    instance_size<ZeilbergerCertificateValue>,
    &release_instance<ZeilbergerCertificateValue>,
    kZeilbergerCertificateSlots,
    kZeilbergerCertificateMethods,
    kZeilbergerCertificateGetSet,
    nullptr,
};

}  // namespace veltrane::py
