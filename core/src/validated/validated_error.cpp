// The code table of ValidatedError.
#include "validated/validated_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using VE = ValidatedError;

// The rows stand in the order of the Kind values: DomainViolation = 2 is the third row and carries
// E-VALIDATED-003. A new kind needs its enumerator, a larger kKinds and a row at the matching
// position. Each row names detail as the field that goes with its {} placeholder.
constexpr ErrorTable<VE, VE::kKinds> kValidatedErrorTable{{
    error_row<VE, &VE::detail>("no rigorous Taylor model rule for {}", "E-VALIDATED-001",
                               "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, "
                               "tan, asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise "
                               "and non-smooth nodes cannot be Taylor-modelled"),
    error_row<VE, &VE::detail>("symbol `{}` has no interval in the box", "E-VALIDATED-002",
                               "give every free symbol an interval in the box argument"),
    error_row<VE, &VE::detail>("domain violation on the box: {}", "E-VALIDATED-003",
                               "shrink the box so the argument stays strictly inside the function's domain, or split "
                               "the box around the singularity and bound each piece separately"),
    error_row<VE, &VE::detail>("enclosure is not finite: {}", "E-VALIDATED-004",
                               "raise the working precision, lower the Taylor order, or shrink the box — the "
                               "intermediate enclosure overflowed"),
    error_row<VE, &VE::detail>("invalid request: {}", "E-VALIDATED-005",
                               "check that lo <= hi for every variable and that order >= 1"),
}};

}  // namespace

// The header only declares display, code and remediation, and no body for them is written by hand
// here. The line stands outside the unnamed namespace because ValidatedError belongs to veltrane
// itself.
VELTRANE_ERROR_FROM_TABLE(ValidatedError, kValidatedErrorTable)

}  // namespace veltrane
