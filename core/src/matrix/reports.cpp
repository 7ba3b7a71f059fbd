// The zero-test report of an expression, rendered once when the refusal is
// made, so that the error carries plain text and no pool reference.
#include "kernel/display.hpp"
#include "matrix/matrix_errors.hpp"

namespace veltrane {

ZeroTestError zero_test_report(const ExprPool& pool, ExprId e, bool is_determinant) {
  return ZeroTestError{display_plain(pool, e), is_determinant};
}

LinearAlgebraError undecided_entry_error(const ExprPool& pool, ExprId e) {
  if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return LinearAlgebraError::budget_stop(*stop);
  return LinearAlgebraError::unsupported_field(zero_test_report(pool, e, false));
}

std::string eigen_root_check_message(const SpectrumReport& r) { return r.display(); }

}  // namespace veltrane
