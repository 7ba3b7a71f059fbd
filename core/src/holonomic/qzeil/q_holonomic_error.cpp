// The code table of QHolonomicError.
#include "holonomic/qzeil/q_holonomic_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using QE = QHolonomicError;

// The rows stand in the order of the Kind enumerators, 0 to 4, with codes rising from E-HOLO-020
// to E-HOLO-024. A new kind needs its row at the matching position and a larger kKinds, which
// fixes the table's length. Every row names detail as the member behind its {} placeholder, so
// whoever raises the error should fill detail with the specific cause.
constexpr ErrorTable<QE, QE::kKinds> kQHolonomicErrorTable{{
    error_row<QE, &QE::detail>("q-holonomic: not a q-hypergeometric term: {}", "E-HOLO-020",
                               "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a "
                               "degree-2 exponent in n and k, and rational functions of q, q**n and q**k; a bare n or "
                               "k outside an exponent is not q-hypergeometric"),
    error_row<QE, &QE::detail>("q-holonomic: search exhausted: {}", "E-HOLO-021",
                               "raise max_order and/or max_degree; if the sum genuinely satisfies no such "
                               "q-recurrence, q-Zeilberger does not apply"),
    error_row<QE, &QE::detail>("q-holonomic: certificate failed exact verification: {}", "E-HOLO-022",
                               "internal: report the term as a minimal failing example"),
    error_row<QE, &QE::detail>("q-holonomic: invalid input: {}", "E-HOLO-023",
                               "q, n and k must be three distinct symbols; max_order and max_degree must be at least "
                               "1; a q-Pochhammer base step must be at least 1"),
    error_row<QE, &QE::detail>("q-holonomic: unsupported: {}", "E-HOLO-024",
                               "the term is q-hypergeometric in shape but its shift quotient is not a rational "
                               "function of q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this "
                               "family applies; close the branch"),
}};

}  // namespace

// Ties the table to display, code and remediation, which the header only declares; wording and
// codes are therefore changed in the rows above.
VELTRANE_ERROR_FROM_TABLE(QHolonomicError, kQHolonomicErrorTable)

}  // namespace veltrane
