// The code tables of CadError, SosError.
#include "real/real_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using CE = CadError;
using SE = SosError;

// The wrapped failures keep their own text, code and remediation.
constexpr ErrorTable<CE, CE::kKinds> kCadErrorTable{{
    forwarded_row<CE, &CE::conversion>(),
    forwarded_row<CE, &CE::diff>(),
    forwarded_row<CE, &CE::resultant>(),
    forwarded_row<CE, &CE::real_root>(),
    forwarded_row<CE, &CE::formula>(),
    error_row<CE, &CE::message>("CAD: {}", "E-CAD-001",
                                "use a purely polynomial constraint in one or two real variables with at most a "
                                "2-quantifier prefix; deeper nesting and full multivariate QE are incremental"),
}};

// The rows name no kind, so their position is what ties them to one; keep the order when adding or
// moving a row. All five fill the braces from `detail`: the detail "sin(x)" in the first row reads
// "sos: not a polynomial: sin(x)". Callers must keep the second and third rows apart: E-SOS-002
// leaves the inequality undecided, while E-SOS-003 refutes it with a witness point. E-SOS-005
// reports a certificate that was found but did not pass the exact check, which is an internal
// failure rather than bad input.
constexpr ErrorTable<SE, SE::kKinds> kSosErrorTable{{
    error_row<SE, &SE::detail>("sos: not a polynomial: {}", "E-SOS-001",
                               "positivity certificates are for polynomials in the listed variables; expand or clear "
                               "denominators first, and pass every symbol that occurs as a variable"),
    error_row<SE, &SE::detail>(
        "sos: no certificate found: {}", "E-SOS-002",
        "record this as unknown, not as a closed branch: read the 'what the search actually did' trace in the message "
        "first — a line marked NOT SEARCHED is a size ceiling that fired, not a search that came up empty — then "
        "raise basis_degree (unconstrained) or level (constrained); this is not a proof that no SOS decomposition "
        "exists, and still less that the inequality is false — veltrane.decide is the complete (and far more "
        "expensive) fallback"),
    error_row<SE, &SE::detail>("sos: the target is negative somewhere: {}", "E-SOS-003",
                               "the witness point in the message satisfies the constraints and makes the target "
                               "negative; the claim is false as stated"),
    error_row<SE, &SE::detail>("sos: invalid input: {}", "E-SOS-004",
                               "pass at least one variable, and keep basis_degree/level within the supported range"),
    error_row<SE, &SE::detail>("sos: certificate failed exact verification: {}", "E-SOS-005",
                               "internal: report the target and constraints as a minimal failing example"),
}};

}  // namespace

// Expanded outside the unnamed namespace, so that what the macro defines for the two error types
// can be linked from other sources, while the tables stay private to this one.
VELTRANE_ERROR_FROM_TABLE(CadError, kCadErrorTable)
VELTRANE_ERROR_FROM_TABLE(SosError, kSosErrorTable)

}  // namespace veltrane
