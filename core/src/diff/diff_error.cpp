// The code table of DiffError.
#include "base/error_table.hpp"
#include "diff/diff.hpp"

namespace veltrane {
namespace {

using DE = DiffError;

constexpr ErrorTable<DE, DE::kKinds> kDiffErrorTable{{
    error_row<DE, &DE::name>("cannot differentiate unknown function '{}'", "E-DIFF-001",
                             "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"),
    error_row<DE>("cannot differentiate power with non-integer exponent", "E-DIFF-002",
                  "symbolic exponents require the chain rule; use diff_forward for non-integer powers"),
    error_row<DE, &DE::name>("diff_forward: unknown function '{}'", "E-DIFF-003",
                             "register the function in PrimitiveRegistry with diff_forward implemented"),
    error_row<DE>("diff_forward: non-integer exponent", "E-DIFF-004",
                  "substitute concrete values first; diff_forward requires integer exponents"),
}};

}  // namespace

// A budget stop carries the budget's own text, code and remediation; every
// other kind is a row of the table.
std::string DiffError::display() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).display();
  return kDiffErrorTable.display(*this);
}

std::string_view DiffError::code() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).code();
  return kDiffErrorTable.code(*this);
}

std::optional<std::string_view> DiffError::remediation() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).remediation();
  return kDiffErrorTable.remediation(*this);
}

std::string diff_error_text(const DiffError& e) { return e.display(); }

}  // namespace veltrane
