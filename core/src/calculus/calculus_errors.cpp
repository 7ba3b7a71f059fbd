// The code tables of TaylorError, LimitError, PuiseuxError.
#include "calculus/calculus_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, TaylorError::kKinds> kTaylorErrorTable{{
    {"series order must be >= 1 and reachable: the expansion is not available at the order requested", "E-SERIES-002",
     "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the "
     "expansion exceeded the work ceiling — ask for a lower order, or simplify the expression so its "
     "derivatives close"},
    {"{}", "E-SERIES-001", "ensure all functions are registered primitives with differentiation rules"},
}};

const ErrorRow& row(const TaylorError& e) { return kTaylorErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, LimitError::kKinds> kLimitErrorTable{{
    {"{}", "E-LIMIT-001",
     "increase truncation order indirectly by simplifying the expression, or rewrite using standard "
     "limits"},
    {"{}", "E-LIMIT-002", "ensure primitives have differentiation rules, or simplify before taking the limit"},
    {"two-sided limit undefined at this pole; pass direction Plus or Minus", "E-LIMIT-003",
     "use LimitDirection::Plus or Minus matching the desired one-sided approach"},
    {"limit refinement depth exceeded", "E-LIMIT-004",
     "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions"},
    {"limit could not be computed with current rules", "E-LIMIT-005",
     "limit could not be computed — try manual algebra, or the expression may involve oscillation or "
     "non-comparable growth not yet handled"},
}};

const ErrorRow& row(const LimitError& e) { return kLimitErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, PuiseuxError::kKinds> kPuiseuxErrorTable{{
    {"{}", "", ""},
    {"puiseux order must be >= 1 (exclusive truncation exponent in h)", "E-SERIES-002",
     "pass order >= 1 (exclusive truncation exponent in h)"},
    {"{}", "E-SERIES-001", "ensure all functions are registered primitives with differentiation rules"},
    {"no Puiseux expansion at this point: {}", "E-SERIES-005",
     "a logarithm of a vanishing quantity (`sqrt(x)*log x`) needs a Puiseux-log/transseries type this "
     "engine does not have, and an essential singularity has no truncation exponent at all: factor the "
     "log term out by hand, or expand about a nearby regular point. A ramification index past the "
     "verifiable range is the third reading — a Python `Fraction` exponent reaches the kernel through "
     "`f64` and is not the fraction you wrote; build it with `pow_expr(pool.rational(p, q))`"},
    {"the Puiseux expansion did not reach the requested order within the work ceiling; refusing to "
     "return a shorter series under the requested O(.) label",
     "E-SERIES-003", "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes"},
    {"a Puiseux expansion was computed and withheld because it could not be verified: {}", "E-SERIES-006",
     "ask for a lower order, or expand about a point where the function is real and its heads have "
     "numeric kernels; an unverified expansion is withheld rather than returned"},
}};

const ErrorRow& row(const PuiseuxError& e) { return kPuiseuxErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::string_view kObstructionTexts[] = {
    "the expansion contains a logarithm of a quantity vanishing at the point (log x, sqrt(x)*log x). That is a "
    "Puiseux-log / transseries term, not a Puiseux series, and this engine has no representation for one",
    "a function head is applied to something with a pole at the point (exp(1/x), sin(1/x)); no truncation exponent "
    "bounds the remainder",
    "the ramification index exceeds the largest this engine can verify an expansion at",
    "the expression contains a shape the expander does not implement (a variable exponent, a piecewise, an "
    "unexpandable head)",
    "a coefficient is an indeterminate form (0/0, 0^-1, log 0) rather than a number",
};

constexpr std::string_view kVerificationTexts[] = {
    "the truncation residual does not decay at the claimed rate",
    "neither the function nor the series could be evaluated near the expansion point, so nothing was measured",
    "raising the series to the ramification index disagreed with the independently computed expansion of the same "
    "power",
};

constexpr ErrorRow kTruncatedRow{
    "series expansion stopped after {} of {} Taylor coefficients ({}); refusing to return a shorter series labelled "
    "with the requested order, which would understate the O(.) remainder",
    "E-SERIES-003",
    "ask for a lower order, raise the budget, or rewrite the expression so its repeated derivatives close (nested "
    "radicals grow by a constant factor per coefficient)"};

constexpr ErrorRow kIndeterminateRow{
    "coefficient {} of {} is an indeterminate form (0/0, 1/0, log(0) or similar), not a number: the expansion point "
    "is a singularity this expansion cannot resolve. Refusing to return a series whose coefficients evaluate to NaN "
    "or infinity",
    "E-SERIES-004",
    "the expansion point is a branch point, an essential singularity, or a removable one this engine cannot cancel: "
    "cancel the singular factor by hand (`cancel`/`together`), expand about a nearby regular point, or use `limit` "
    "for the single value you need"};

const ErrorRow& truncation_row(const SeriesTruncation& t) {
  return t.indeterminate ? kIndeterminateRow : kTruncatedRow;
}

}  // namespace

std::string TaylorError::display() const {
  switch (kind) {
    case Kind::Diff:
      return fill_placeholders(row(*this).text, {diff.display()});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view TaylorError::code() const { return row(*this).code; }
std::optional<std::string_view> TaylorError::remediation() const { return row(*this).remediation_or_none(); }

std::string_view obstruction_text(Obstruction o) { return kObstructionTexts[static_cast<std::size_t>(o)]; }
std::string_view verification_text(Verification v) { return kVerificationTexts[static_cast<std::size_t>(v)]; }

std::string LimitError::display() const {
  switch (kind) {
    case Kind::Series:
      return series.display();
    case Kind::Diff:
      return diff.display();
    default:
      return std::string(row(*this).text);
  }
}
std::string_view LimitError::code() const { return row(*this).code; }
std::optional<std::string_view> LimitError::remediation() const { return row(*this).remediation_or_none(); }

std::string SeriesTruncation::display() const {
  if (indeterminate) {
    return fill_placeholders(kIndeterminateRow.text, {std::to_string(computed), std::to_string(requested)});
  }
  const std::string why = cause ? "budget: " + cause->display() : std::string("internal work ceiling");
  return fill_placeholders(kTruncatedRow.text, {std::to_string(computed), std::to_string(requested), why});
}
std::string_view SeriesTruncation::code() const { return truncation_row(*this).code; }
std::optional<std::string_view> SeriesTruncation::remediation() const {
  return truncation_row(*this).remediation_or_none();
}

std::string PuiseuxError::display() const {
  switch (kind) {
    case Kind::Budget:
      return budget.display();
    case Kind::Message:
      return message;
    case Kind::NoExpansion:
      return fill_placeholders(row(*this).text, {obstruction_text(obstruction)});
    case Kind::Unverified:
      return fill_placeholders(row(*this).text, {verification_text(verification)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view PuiseuxError::code() const { return kind == Kind::Budget ? budget.code() : row(*this).code; }
std::optional<std::string_view> PuiseuxError::remediation() const {
  return kind == Kind::Budget ? budget.remediation() : row(*this).remediation_or_none();
}

std::string LimitSignNote::display() const {
  return fill_placeholders(
      "the sign of `{}` is unknown, and the limit depends on it (the sign of `{}` decides it); assume `{} > 0` or "
      "`{} < 0`",
      {parameter, deciding, parameter, parameter});
}
std::optional<std::string_view> LimitSignNote::remediation() const {
  return "state the sign of the parameter — `Assumptions.refine(pool.gt(k, pool.integer(0)))`, or declare it with "
         "`Domain.Positive` — and retry inside `veltrane.context(assumptions=…)`";
}

}  // namespace veltrane
