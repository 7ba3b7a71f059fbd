#include "convert/derived_result.hpp"

#include <variant>

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "integrate/antiderivative_check.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// "step <n>: <rule> applied to <before> → <after>", each side condition
// appended as "  [<condition>]", lines joined by "\n"; "(no steps)" for none.
// The same text as the kernel's fmt_derivation_log, from the texts already
// rendered (and depth-guarded) for the step records.
std::string derivation_text(const std::vector<RenderedStep>& steps) {
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RenderedStep& s = steps[i];
    if (i > 0) out += '\n';
    out += "step ";
    out += std::to_string(i + 1);
    out += ": ";
    out += s.rule;
    out += " applied to ";
    out += s.before;
    out += " \u2192 ";
    out += s.after;
    for (const std::string& c : s.side_conditions) {
      out += "  [";
      out += c;
      out += ']';
    }
  }
  return out;
}

void set_item(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(check(value));
  check_status(PyDict_SetItemString(dict, key, owned.get()));
}

PyObject* new_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }

PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

}  // namespace

std::vector<RenderedStep> render_derived_steps(const DerivationLog& log, const ExprPool& pool) {
  std::vector<RenderedStep> out;
  out.reserve(log.steps.size());
  for (const DerivationStep& s : log.steps) {
    RenderedStep r{s.rule, render_expr_guarded(pool, s.before), render_expr_guarded(pool, s.after), {}};
    r.side_conditions.reserve(s.side_conditions.size());
    for (const SideCondition& c : s.side_conditions) r.side_conditions.push_back(format_side_condition(pool, c));
    out.push_back(std::move(r));
  }
  return out;
}

const std::vector<RenderedStep>& derived_steps(const DerivedResultValue& r) {
  if (!r.rendered_steps) {
    SharedPoolBorrow borrow(r.pool.get());
    r.rendered_steps = render_derived_steps(r.log, borrow.pool());
  }
  return *r.rendered_steps;
}

const std::string& derived_derivation(const DerivedResultValue& r) {
  if (!r.rendered_derivation) r.rendered_derivation = derivation_text(derived_steps(r));
  return *r.rendered_derivation;
}

DerivedResultValue make_derived_result(DerivationLog log, PyObject* pool_object, std::uint32_t diff_flag,
                                       ExprId diff_variable) {
  DerivedResultValue r;
  r.value = log.value;
  r.log = std::move(log);
  r.pool = Ref::borrow(pool_object);
  r.has_diff_variable = diff_flag;
  r.diff_variable = diff_variable;
  return r;
}

PyObject* new_derived_result_object(DerivedResultValue value) {
  try {
    return new_instance(require_class(ClassId::DerivedResult), std::move(value));
  } catch (const PythonError&) {
    panic("failed to create a DerivedResult object");
  }
}

bool is_derived_result_object(PyObject* obj) { return is_instance_of(obj, ClassId::DerivedResult); }

const DerivedResultValue& derived_result_value(PyObject* obj) { return instance_value<DerivedResultValue>(obj); }

bool is_zero_literal(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.get_num() == 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.is_zero();
  return false;
}

PyObject* derived_result_certificate_status(const DerivedResultValue& r) {
  // No Lean emitter is built, so nothing is certifiable; the reason names
  // what an emitter would have had to certify.
  const char* reason = "withheld_no_derivation";
  if (r.limit_record) {
    reason = "withheld_tendsto_shape";
  } else if (r.sum_record) {
    reason = "withheld_gosper_shape";
  } else if (r.product_record) {
    reason = "withheld_product_shape";
  } else if (r.integral_record || r.definite_integral_record) {
    reason = "withheld_integration_shape";
  } else if (!r.log.steps.empty()) {
    reason = "withheld_uncertifiable_step";
  }
  Ref dict = Ref::steal(check(PyDict_New()));
  set_item(dict.get(), "certifiable", new_bool(false));
  set_item(dict.get(), "reason", PyUnicode_FromString(reason));
  // The blocking steps are the ones the Lean step test rejects; without that
  // test no single step is singled out, and the list stays empty.
  set_item(dict.get(), "blocking_steps", PyList_New(0));
  return dict.release();
}

PyObject* derived_result_verification(const DerivedResultValue& r) {
  // No result carries a certificate (no Lean emitter is built). An
  // indefinite integral is checked here against the integrand it was
  // recorded with; every other result is unverified, with its derivation
  // log as the method.
  const char* status = "unverified";
  const char* evidence = "none";
  const char* method = "derivation_log";
  if (r.integral_record) {
    VerificationStatus check_status_value = VerificationStatus::NotVerified;
    {
      SharedPoolBorrow borrow(r.pool.get());
      check_status_value =
          antiderivative_verification(r.value, r.integral_record->integrand, r.integral_record->var, borrow.pool());
    }
    if (check_status_value == VerificationStatus::Exact) {
      status = "exactly_verified";
      evidence = "antiderivative_derivative_identity";
      method = "in_kernel_symbolic_residual";
    } else if (check_status_value == VerificationStatus::Numeric) {
      status = "numerically_checked";
      evidence = "antiderivative_numeric_samples";
      method = "floating_point_samples";
    }
  }

  Ref conditions = Ref::steal(check(PyList_New(0)));
  for (const RenderedStep& s : derived_steps(r)) {
    for (const std::string& c : s.side_conditions) {
      Ref text = Ref::steal(unicode_from_text(c));
      check_status(PyList_Append(conditions.get(), text.get()));
    }
  }
  Ref dict = Ref::steal(check(PyDict_New()));
  set_item(dict.get(), "status", PyUnicode_FromString(status));
  set_item(dict.get(), "evidence", PyUnicode_FromString(evidence));
  set_item(dict.get(), "externally_verified", new_bool(false));
  set_item(dict.get(), "artifact_format", none());
  set_item(dict.get(), "side_conditions", conditions.release());
  set_item(dict.get(), "method", PyUnicode_FromString(method));
  return dict.release();
}

}  // namespace veltrane::py
