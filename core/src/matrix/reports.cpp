// The per-thread report slots of matrix code: one pending zero-test report
// and one pending spectrum report per thread. A slot is only read or
// written by these functions, none of which calls out while touching it.
#include "kernel/display.hpp"
#include "matrix/matrix_errors.hpp"

namespace veltrane {
namespace {

thread_local std::optional<ZeroTestError> t_zero_test_report;
thread_local std::optional<SpectrumReport> t_spectrum_report;

}  // namespace

void record_zero_test_report(const ExprPool& pool, ExprId e, bool is_determinant) {
  ZeroTestError report{display_plain(pool, e), is_determinant};
  t_zero_test_report = std::move(report);
}

void clear_zero_test_report() { t_zero_test_report.reset(); }

std::optional<ZeroTestError> take_zero_test_report() { return std::exchange(t_zero_test_report, std::nullopt); }

void store_spectrum_report(SpectrumReport report) { t_spectrum_report = std::move(report); }

void clear_spectrum_report() { t_spectrum_report.reset(); }

std::optional<SpectrumReport> take_spectrum_report() { return std::exchange(t_spectrum_report, std::nullopt); }

}  // namespace veltrane
