// The code tables of IntegrateError, ResidueError.
#include "integrate/integrate_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, IntegrateError::kKinds> kIntegrateErrorTable{{
    {"integrate: not implemented: {}", "E-INT-001",
     "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a "
     "numeric integrator for arbitrary functions"},
    {"integrate: division by zero", "E-INT-002", ""},
    {"integrate: algebraic extension of degree {} is not supported (v1.1 supports only degree-2 / sqrt "
     "extensions)",
     "E-INT-003", "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"integrate: no elementary antiderivative exists: {}", "E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric "
     "integrator or elliptic-integral library"},
}};

const ErrorRow& row(const IntegrateError& e) { return kIntegrateErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, ResidueError::kKinds> kResidueErrorTable{{
    {"residue: not a rational function of the variable", "E-RESIDUE-001",
     "input must be a rational function of the variable over ℚ"},
    {"residue: zero denominator", "E-RESIDUE-002", "denominator must be non-zero"},
    {"residue: pole order {} too high", "E-RESIDUE-003",
     "pole order exceeds supported bound; essential singularities are out of scope"},
    {"residue: division by zero during extraction", "E-RESIDUE-004",
     "division by zero during Laurent coefficient extraction"},
}};

const ErrorRow& row(const ResidueError& e) { return kResidueErrorTable[static_cast<std::size_t>(e.kind)]; }

// The E-BUDGET code right after the marker: "[E-BUDGET-001]" ... "[E-BUDGET-003]".
std::optional<BudgetExceeded::Kind> marked_budget_kind(std::string_view rest) {
  if (rest.size() < 14 || rest.substr(0, 11) != "[E-BUDGET-0" || rest[13] != ']' || rest[12] < '1' || rest[12] > '3' ||
      rest[11] != '0') {
    return std::nullopt;
  }
  return static_cast<BudgetExceeded::Kind>(rest[12] - '1');
}

// Remediation of a budget kind, from the budget's own table.
std::optional<std::string_view> budget_remediation(BudgetExceeded::Kind kind) {
  BudgetExceeded e{};
  e.kind = kind;
  return e.remediation();
}

}  // namespace

std::string ResidueError::display() const {
  switch (kind) {
    case Kind::PoleOrderTooHigh:
      return fill_placeholders(row(*this).text, {std::to_string(order)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view ResidueError::code() const { return row(*this).code; }
std::optional<std::string_view> ResidueError::remediation() const { return row(*this).remediation_or_none(); }

bool IntegrateError::is_budget_failure() const {
  return kind == Kind::NotImplemented && std::string_view(text).starts_with(kBudgetMarker);
}

std::string IntegrateError::display() const {
  switch (kind) {
    case Kind::NotImplemented:
      if (is_budget_failure()) return "integrate: " + text.substr(kBudgetMarker.size());
      return fill_placeholders(row(*this).text, {text});
    case Kind::AlgebraicDegree:
      return fill_placeholders(row(*this).text, {std::to_string(degree)});
    case Kind::NonElementary:
      return fill_placeholders(row(*this).text, {text});
    case Kind::DivisionByZero:
      break;
  }
  return std::string(row(*this).text);
}

std::string_view IntegrateError::code() const {
  if (is_budget_failure()) {
    if (std::optional<BudgetExceeded::Kind> k =
            marked_budget_kind(std::string_view(text).substr(kBudgetMarker.size()))) {
      BudgetExceeded e{};
      e.kind = *k;
      return e.code();
    }
  }
  return row(*this).code;
}

std::optional<std::string_view> IntegrateError::remediation() const {
  if (is_budget_failure()) {
    if (std::optional<BudgetExceeded::Kind> k =
            marked_budget_kind(std::string_view(text).substr(kBudgetMarker.size()))) {
      return budget_remediation(*k);
    }
  }
  return row(*this).remediation_or_none();
}

}  // namespace veltrane
