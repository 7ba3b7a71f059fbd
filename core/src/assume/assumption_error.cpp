// The code table of AssumptionError.
#include "assume/assumption_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

// AssumptionError has no fields, so all its values compare equal and a single row holds the
// message, code and remediation for each of them.
constexpr ErrorTable<AssumptionError, 1> kAssumptionErrorTable{{
    error_row<AssumptionError>("assumption contradicts the current context", "E-SIMPLIFY-001",
                               "remove the conflicting refinement or create a separate AssumptionContext"),
}};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(AssumptionError, kAssumptionErrorTable)

}  // namespace veltrane
