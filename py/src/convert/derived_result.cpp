/*
 * Packs an engine result for Python and derives from it the step records, the derivation text, the
 * Lean text and the two dicts that report on certification and verification. make_derived_result
 * fills the pack, a caller then sets the recorded operation, and new_derived_result_object moves
 * the whole into a Python object. Step texts are cached in the value's mutable fields and the
 * derivation text is built from them, while the Lean text is computed anew at each call. Both dict
 * builders begin with derived_result_certificate, so they agree on what counts as certified.
 */
#include "convert/derived_result.hpp"

#include <variant>

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "codegen/lean_export.hpp"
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

// Takes over the caller's reference to value even when the insertion fails, so a fresh object can
// be passed straight from its constructor. PyDict_SetItemString adds a reference of its own. A
// null from a failed constructor meets check before it can reach the dict.
void set_item(PyObject* dict, const char* key, PyObject* value) {
  Ref owned = Ref::steal(check(value));
  check_status(PyDict_SetItemString(dict, key, owned.get()));
}

PyObject* new_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }

// The count is raised because set_item drops one reference to whatever it is given.
PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

// A limit certificate states f → L at the point its shape implies (0 or
// +∞); it certifies the recorded limit only when that is the recorded point.
bool limit_text_matches_point(const std::string& text, ExprPool& pool, const LimitRecord& rec) {
  // The shape is recognised by the exact arrow characters in the text, and a text with neither
  // shape is refused. For a limit recorded at 2 whose text speaks of x→0, the node is an Integer
  // but not 0, so the answer is false and lean_text_of returns "".
  if (text.find("lim_{x\u21920}") != std::string::npos) {
    // Only an Integer node counts as the point 0 here; a Float or Rational zero is refused.
    const auto* i = std::get_if<node::Integer>(&pool.get(rec.point));
    return i != nullptr && i->value == 0;
  }
  if (text.find("lim_{x\u2192+\u221e}") != std::string::npos) return rec.point == pool.pos_infinity();
  return false;
}

// The engine text of a result, computed on the worker.
std::string lean_text_of(const DerivedResultValue& r, ExprPool& pool, bool for_to_lean) {
  // A recorded operation takes precedence over the log: once its writer has run, its answer is
  // final, and an empty text does not fall through to derivation_to_lean.
  if (r.integral_record) {
    return derivative_to_lean(r.value, r.integral_record->integrand, r.integral_record->var, pool);
  }
  if (r.definite_integral_record) {
    const DefiniteIntegralRecord& d = *r.definite_integral_record;
    return integral_to_lean(pool, d.integrand, d.var, d.lower, d.upper);
  }
  if (r.limit_record) {
    std::string text = limit_to_lean(pool, r.limit_record->expr, r.limit_record->var, r.limit_record->value);
    if (!text.empty() && !limit_text_matches_point(text, pool, *r.limit_record)) return {};
    return text;
  }
  if (r.sum_record) return gosper_sum_to_lean(pool, r.sum_record->term, r.sum_record->index, r.sum_record->bounds);
  if (r.product_record) {
    const ProductRecord& p = *r.product_record;
    return factorial_product_to_lean(pool, p.term, p.index, p.lower, p.upper);
  }
  if (r.log.steps.empty() && !for_to_lean) return {};
  std::optional<ExprId> var;
  // The flag decides, not the id, since diff_variable is 0 when no variable was given.
  if (r.has_diff_variable != 0) var = r.diff_variable;
  return derivation_to_lean(r.log, pool, var);
}

// The steps the Lean step test rejects (computed on the worker).
std::vector<std::size_t> blocking_step_indices(const DerivedResultValue& r) {
  // The borrow is taken before the worker starts and outlives it, because the lambda uses the pool
  // by reference.
  SharedPoolBorrow borrow(r.pool.get());
  ExprPool& pool = borrow.pool();
  std::optional<ExprId> var;
  if (r.has_diff_variable != 0) var = r.diff_variable;
  return run_with_signal_polling([&] {
    std::vector<std::size_t> out;
    // The positions are zero-based and also index derived_steps, which holds one record per log
    // step in the same order.
    for (std::size_t i = 0; i < r.log.steps.size(); ++i) {
      if (!lean_certifiability(pool, r.log.steps[i], var)) out.push_back(i);
    }
    return out;
  });
}

}  // namespace

// Takes a plain pool reference, so the caller holds the borrow, as derived_steps does.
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

// The returned reference points into the cache inside r and must not outlive it. If rendering
// throws, the cache stays empty and the next read tries again.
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
  // The value is read before the log is moved away; the other order would read a moved-from log.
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

// Looks at this one node and simplifies nothing, so an unevaluated 1 - 1 is not a zero literal.
bool is_zero_literal(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.get_num() == 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.is_zero();
  return false;
}

std::string derived_result_lean_text(const DerivedResultValue& r, bool for_to_lean,
                                     std::optional<BudgetExceeded>* stop) {
  SharedPoolBorrow borrow(r.pool.get());
  ExprPool& pool = borrow.pool();
  std::optional<BudgetExceeded> stopped;
  std::string text = run_with_signal_polling([&] {
    std::string t = lean_text_of(r, pool, for_to_lean);
    stopped = budget_stop_reached();
    return t;
  });
  // A text from a stopped writer is dropped even when it is not empty, so a partial one cannot
  // pass for a certificate. *stop is written only in this case and otherwise keeps what the caller
  // put there.
  if (stopped) {
    if (stop != nullptr) *stop = stopped;
    return {};
  }
  if (lean_has_placeholder(text)) return {};
  return text;
}

std::optional<std::string> derived_result_certificate(const DerivedResultValue& r) {
  // No stop is passed, so a writer halted by its budget looks the same here as a result without a
  // certificate.
  std::string text = derived_result_lean_text(r, false);
  if (text.empty()) return std::nullopt;
  return text;
}

PyObject* derived_result_certificate_status(const DerivedResultValue& r) {
  const bool certified = derived_result_certificate(r).has_value();
  // This reason remains when there is neither a recorded operation nor a logged step.
  const char* reason = "withheld_no_derivation";
  if (certified) {
    reason = "emitted";
  } else if (r.limit_record) {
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
  Ref blocking = Ref::steal(check(PyList_New(0)));
  // Comparing through string_view compares the characters, not the pointers. The list can stay
  // empty even with this reason, for instance when each step passes the test but the text held a
  // placeholder.
  if (!certified && std::string_view(reason) == "withheld_uncertifiable_step") {
    const std::vector<RenderedStep>& steps = derived_steps(r);
    for (std::size_t i : blocking_step_indices(r)) {
      Ref entry = Ref::steal(check(PyDict_New()));
      // The index counts from 0 while the derivation text counts from 1, so index 0 is the line
      // "step 1".
      set_item(entry.get(), "index", PyLong_FromSize_t(i));
      set_item(entry.get(), "rule", unicode_from_text(steps[i].rule));
      set_item(entry.get(), "before", unicode_from_text(steps[i].before));
      set_item(entry.get(), "after", unicode_from_text(steps[i].after));
      check_status(PyList_Append(blocking.get(), entry.get()));
    }
  }
  Ref dict = Ref::steal(check(PyDict_New()));
  set_item(dict.get(), "certifiable", new_bool(certified));
  set_item(dict.get(), "reason", PyUnicode_FromString(reason));
  // release hands the list's only reference to set_item, which drops it after the insertion.
  set_item(dict.get(), "blocking_steps", blocking.release());
  return dict.release();
}

// Evidence is settled in layers, each overwriting the one before: the certificate, then the
// antiderivative check, then the limit check. artifact_format follows the certificate alone, so an
// integral can be "exactly_verified" and still have None there.
PyObject* derived_result_verification(const DerivedResultValue& r) {
  // An indefinite integral is checked here against the integrand it was
  // recorded with, and a limit says what the engine's check of its value
  // found; otherwise a result with a certificate is "certificate_available"
  // and one without is unverified.
  const bool certified = derived_result_certificate(r).has_value();
  const char* status = certified ? "certificate_available" : "unverified";
  const char* evidence = certified ? "derivation_log" : "none";
  const char* method = "derivation_log";
  if (r.integral_record) {
    // Declared outside the block so that the answer outlives the borrow, which ends with the
    // check.
    VerificationStatus check_status_value = VerificationStatus::NotVerified;
    {
      // The check may expand F′ − f: it runs on the signal-polling worker.
      SharedPoolBorrow borrow(r.pool.get());
      ExprPool& pool = borrow.pool();
      check_status_value = run_with_signal_polling([&] {
        return antiderivative_verification(r.value, r.integral_record->integrand, r.integral_record->var, pool);
      });
    }
    // NotVerified matches neither branch and leaves the status the certificate gave.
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

  // This replaces "certificate_available" too, though artifact_format still says "lean4" for such
  // a limit.
  if (r.limit_record && r.limit_record->numerically_checked) {
    status = "numerically_checked";
    evidence = "limit_ball_enclosures";
    method = "ball_arithmetic_samples";
  }

  Ref conditions = Ref::steal(check(PyList_New(0)));
  // Conditions are gathered in step order, and one that several steps share is listed once for
  // each.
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
  set_item(dict.get(), "artifact_format", certified ? PyUnicode_FromString("lean4") : none());
  set_item(dict.get(), "side_conditions", conditions.release());
  set_item(dict.get(), "method", PyUnicode_FromString(method));
  return dict.release();
}

}  // namespace veltrane::py
