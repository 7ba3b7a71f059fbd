// The code table of DiffError.
#include "base/error_table.hpp"
#include "diff/diff.hpp"

namespace veltrane {
namespace {

using DE = DiffError;

// Gives each DiffError its message, code and remediation. The rows follow the order of
// DiffError::Kind, so moving one would attach the wrong code and text to a kind. Rows built with
// &DE::name put the stored function name into the message. Budget has no row, because kKinds is 4
// and its value is 4, so each accessor must branch on it before reaching the table.
constexpr ErrorTable<DE, DE::kKinds> kDiffErrorTable{{
    error_row<DE, &DE::name>("cannot differentiate unknown function '{}'", "E-DIFF-001",
                             "replace a function of your own by its formula with subs, and abs, min or max by a "
                             "piecewise expression, before differentiating"),
    error_row<DE>("cannot differentiate power with non-integer exponent", "E-DIFF-002",
                  "write the power as exp(exponent * log(base)), which diff differentiates"),
    error_row<DE, &DE::name>(
        "diff_forward: unknown function '{}'", "E-DIFF-003",
        "use diff for a function of several arguments such as atan2; replace a function of your own by its formula "
        "with subs, and abs, min or max by a piecewise expression, before differentiating"),
    error_row<DE>("diff_forward: non-integer exponent", "E-DIFF-004",
                  "write the power as exp(exponent * log(base)), which diff_forward differentiates"),
}};

}  // namespace

// A budget stop carries the budget's own text, code and remediation; every
// other kind is a row of the table.
std::string DiffError::display() const {
  // A Budget error can be built without its optional payload; it then reads as a cancellation
  // instead of dereferencing an empty optional.
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).display();
  return kDiffErrorTable.display(*this);
}

std::string_view DiffError::code() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).code();
  // NonIntegerExponent, with value 1, takes the second row and yields E-DIFF-002.
  return kDiffErrorTable.code(*this);
}

std::optional<std::string_view> DiffError::remediation() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).remediation();
  return kDiffErrorTable.remediation(*this);
}

std::string diff_error_text(const DiffError& e) { return e.display(); }

}  // namespace veltrane
