// The code table of TransformError.
#include "transform/transform_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using TrE = TransformError;

// Supplies the text, code and remediation of a transform failure, from a table for the eight
// ordinary kinds and from the budget object for a stop. The rows stand in the order of the Kind
// values 0 to 7, and those naming expr have a {} placeholder for it. Budget has the value 8, past
// the last row, so the three accessors branch on it before they reach the table.
constexpr ErrorTable<TrE, TrE::kKinds> kTransformErrorTable{{
    error_row<TrE, &TrE::expr>("laplace_transform: no rule for {} [E-TRANSFORM-001]", "E-TRANSFORM-001", ""),
    error_row<TrE, &TrE::expr>("inverse_laplace_transform: cannot invert {} [E-TRANSFORM-002]", "E-TRANSFORM-002", ""),
    error_row<TrE>("laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]", "E-TRANSFORM-003",
                   ""),
    error_row<TrE, &TrE::expr>("fourier_transform: no rule for {} [E-TRANSFORM-011]", "E-TRANSFORM-011", ""),
    error_row<TrE>("fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]", "E-TRANSFORM-012",
                   ""),
    error_row<TrE, &TrE::expr>("z_transform: no rule for {} [E-TRANSFORM-101]", "E-TRANSFORM-101", ""),
    error_row<TrE, &TrE::expr>("inverse_z_transform: cannot invert {} [E-TRANSFORM-102]", "E-TRANSFORM-102", ""),
    error_row<TrE>("z_transform: index and frequency variables must differ [E-TRANSFORM-103]", "E-TRANSFORM-103", ""),
}};

}  // namespace

// A budget stop carries the budget's own text, code and remediation; every
// other kind is a row of the table.
std::string TransformError::display() const {
  // A Budget error built without a budget value reads as a cancellation, so the empty optional is
  // not dereferenced.
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).display();
  return kTransformErrorTable.display(*this);
}

std::string_view TransformError::code() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).code();
  return kTransformErrorTable.code(*this);
}

std::optional<std::string_view> TransformError::remediation() const {
  if (kind == Kind::Budget) return (budget ? *budget : BudgetExceeded::cancelled()).remediation();
  return kTransformErrorTable.remediation(*this);
}

}  // namespace veltrane
