// The code table of IntegrateError and the budget-tagged texts.
#include "integrate/integrate_errors.hpp"

#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using IntE = IntegrateError;

constexpr ErrorTable<IntE, IntE::kKinds> kIntegrateErrorTable{{
    error_row<IntE, &IntE::text>("integrate: not implemented: {}", "E-INT-001",
                                 "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; "
                                 "use a numeric integrator for arbitrary functions"),
    error_row<IntE>("integrate: division by zero", "E-INT-002", ""),
    error_row<IntE, &IntE::degree>("integrate: algebraic extension of degree {} is not supported (v1.1 supports only "
                                   "degree-2 / sqrt extensions)",
                                   "E-INT-003",
                                   "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned "
                                   "for v2.0"),
    error_row<IntE, &IntE::text>(
        "integrate: no elementary antiderivative exists: {}", "E-INT-004",
        "this integrand has no closed-form antiderivative in terms of elementary functions; use "
        "a numeric integrator or elliptic-integral library"),
}};

// The budget failure a marked text names by the bracketed code right after
// the marker (bytes 10-23 exactly "[E-BUDGET-001]" ... "[E-BUDGET-003]");
// none for any other text.
std::optional<BudgetExceeded> integrate_marked_budget(const IntegrateError& e) {
  if (!is_budget_text(e)) return std::nullopt;
  const std::string_view rest = std::string_view(e.text).substr(kBudgetMarker.size());
  if (rest.size() < 14 || rest.substr(0, 12) != "[E-BUDGET-00" || rest[13] != ']' || rest[12] < '1' || rest[12] > '3') {
    return std::nullopt;
  }
  BudgetExceeded b{};
  b.kind = static_cast<BudgetExceeded::Kind>(rest[12] - '1');
  return b;
}

}  // namespace

bool is_budget_text(const IntegrateError& e) {
  return e.kind == IntegrateError::Kind::NotImplemented && std::string_view(e.text).starts_with(kBudgetMarker);
}

// A budget failure shows the text after the marker; everything else is the table's.
std::string IntegrateError::display() const {
  if (is_budget_text(*this)) return "integrate: " + text.substr(kBudgetMarker.size());
  return kIntegrateErrorTable.display(*this);
}

// A marked budget failure takes the code and remediation of the budget
// failure it names (the budget's table holds them, so the views outlive b).
std::string_view IntegrateError::code() const {
  if (std::optional<BudgetExceeded> b = integrate_marked_budget(*this)) return b->code();
  return kIntegrateErrorTable.code(*this);
}

std::optional<std::string_view> IntegrateError::remediation() const {
  if (std::optional<BudgetExceeded> b = integrate_marked_budget(*this)) return b->remediation();
  return kIntegrateErrorTable.remediation(*this);
}

std::string_view integrate_error_code(const IntegrateError& e) { return e.code(); }

std::optional<std::string_view> integrate_error_remediation(const IntegrateError& e) { return e.remediation(); }

IntegrateError budget_error_text(const BudgetExceeded& b) {
  std::string text(kBudgetMarker);
  text += '[';
  text += b.code();
  text += "] ";
  text += b.display();
  return IntegrateError::not_implemented(std::move(text));
}

}  // namespace veltrane
