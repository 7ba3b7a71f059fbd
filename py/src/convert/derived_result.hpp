#pragma once
// DerivedResult: an engine result (value and derivation log) packed for
// Python, with its pool.
//
// Every binding whose engine call returns a DerivationLog packs it with
// make_derived_result, sets at most one recorded operation (the bindings of
// limit, integrate, integrate_definite, sum_indefinite, sum_definite and
// product_definite), and returns new_derived_result_object of the value. The
// derivation text and the step records are rendered once, here, so reading
// them later never walks the expressions again; expressions nested deeper
// than 2048 are rendered as "<expression too deep to render: depth N>".
//
// Certificates and evidence: the certificate, its status and the
// verification dict are derived from the stored fields at each access: the
// Lean writer of the recorded operation (or of the derivation log) runs
// again on the signal-polling worker each time.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

// One derivation step as text.
struct RenderedStep {
  std::string rule;
  std::string before;
  std::string after;
  std::vector<std::string> side_conditions;
};

// The operations a binding may record on its result, ids of the result's pool
// in the argument order of the producing call.
// The limit of expr as var tends to point from `direction` (0 two-sided,
// 1 from above, 2 from below) is `value`.
struct LimitRecord {
  ExprId expr;
  ExprId var;
  ExprId point;
  ExprId value = 0;
  std::uint8_t direction = 0;
  // The engine's ball enclosures near the point bore the value out.
  bool numerically_checked = false;
};
struct IntegralRecord {
  ExprId integrand;
  ExprId var;
};
struct DefiniteIntegralRecord {
  ExprId integrand;
  ExprId var;
  ExprId lower;
  ExprId upper;
};
struct ProductRecord {
  ExprId term;
  ExprId index;
  ExprId lower;
  ExprId upper;
};
struct SumRecord {
  ExprId term;
  ExprId index;
  // (lower, upper) for a definite sum with a finite upper bound; none for an
  // indefinite sum.
  std::optional<std::pair<ExprId, ExprId>> bounds;
};

// The step texts and the derivation text are rendered on first use (under
// the interpreter lock, which every reader holds): a long log of a large
// expression costs its rendering only when someone reads it, not at the end
// of every engine call.
struct DerivedResultValue {
  mutable std::optional<std::vector<RenderedStep>> rendered_steps;
  mutable std::optional<std::string> rendered_derivation;
  DerivationLog log;
  ExprId value = 0;
  Ref pool;                             // the ExprPool object that issued every id above
  std::uint32_t has_diff_variable = 0;  // 1 when diff_variable is present
  ExprId diff_variable = 0;
  std::optional<LimitRecord> limit_record;
  std::optional<IntegralRecord> integral_record;
  std::optional<DefiniteIntegralRecord> definite_integral_record;
  std::optional<ProductRecord> product_record;
  std::optional<SumRecord> sum_record;
};

// The rendered steps and derivation text of a result, made on first use
// under a shared borrow of its pool.
const std::vector<RenderedStep>& derived_steps(const DerivedResultValue& r);
const std::string& derived_derivation(const DerivedResultValue& r);

// Packs a log: takes the log over (the texts are rendered on first use). Differentiation passes 1 and its variable;
// every other caller passes 0 and 0. Does not fail.
DerivedResultValue make_derived_result(DerivationLog log, PyObject* pool_object, std::uint32_t diff_flag,
                                       ExprId diff_variable);
// The Python object of a packed result; a failure to create it panics.
PyObject* new_derived_result_object(DerivedResultValue value);

bool is_derived_result_object(PyObject* obj);
// The value of a DerivedResult object; obj must be one.
const DerivedResultValue& derived_result_value(PyObject* obj);

// One RenderedStep per step of the log, in order.
std::vector<RenderedStep> render_derived_steps(const DerivationLog& log, const ExprPool& pool);

// True for an Integer 0, a Rational with numerator 0 and a Float ±0 (a NaN is
// not zero); false for every other node.
bool is_zero_literal(const ExprPool& pool, ExprId id);

// The Lean text of the result: the writer of its recorded operation, else
// of its derivation log; "" when there is none or it holds a placeholder.
// With for_to_lean an empty log still gives its rfl file; otherwise an
// empty log has no certificate. Runs on the signal-polling worker (the
// lock released; Ctrl-C raises). A budget that stopped the writer is
// stored in *stop when stop is given (the text is then "").
std::string derived_result_lean_text(const DerivedResultValue& r, bool for_to_lean,
                                     std::optional<BudgetExceeded>* stop = nullptr);
// The certificate getter's answer: the text, or none for "".
std::optional<std::string> derived_result_certificate(const DerivedResultValue& r);

// {"certifiable", "reason", "blocking_steps"} (new reference; throws PythonError).
PyObject* derived_result_certificate_status(const DerivedResultValue& r);
// {"status", "evidence", "externally_verified", "artifact_format",
// "side_conditions", "method"} (new reference; throws PythonError).
PyObject* derived_result_verification(const DerivedResultValue& r);

}  // namespace veltrane::py
