// The code tables of HolonomicError, HolonomicModularError.
#include "holonomic/holonomic_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using HE = HolonomicError;
using HM = HolonomicModularError;

// E-HOLO-004, shared by both types.
constexpr std::string_view kInvalidInputText = "holonomic: invalid input: {}";
// Both tables carry a row for E-HOLO-004, so its wording is kept in one place and cannot drift
// apart between the two types.
constexpr std::string_view kInvalidInputRemediation =
    "n and k must be distinct symbols; max_order and max_degree must be positive";

// The rows stand in the order of HolonomicError::Kind, from NotProperHypergeometric to
// InvalidInput, and kKinds gives the table its size. A new kind therefore needs its enumerator, a
// larger kKinds and a row at the same position. Each row names detail as the member that goes with
// its text.
constexpr ErrorTable<HE, HE::kKinds> kHolonomicErrorTable{{
    error_row<HE, &HE::detail>("holonomic: not a proper hypergeometric term: {}", "E-HOLO-001",
                               "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b "
                               "and rational c; supported function heads are gamma, factorial, binomial, pochhammer"),
    error_row<HE, &HE::detail>("holonomic: search exhausted: {}", "E-HOLO-002",
                               "raise max_order and/or max_degree in ZeilbergerOpts; if the term genuinely has no "
                               "such recurrence within reach, Zeilberger's algorithm does not apply"),
    error_row<HE, &HE::detail>("holonomic: certificate failed exact verification: {}", "E-HOLO-003",
                               "internal: report the term as a minimal failing example"),
    error_row<HE, &HE::detail>(kInvalidInputText, "E-HOLO-004", kInvalidInputRemediation),
}};

// Again in the order of Kind, but here the codes do not follow the enumerator values: InvalidInput
// is the last kind and carries E-HOLO-004, after 006 to 008. A code must therefore be read from
// its row and not computed from the kind, and E-HOLO-004 alone does not tell which of the two
// types was raised.
constexpr ErrorTable<HM, HM::kKinds> kHolonomicModularErrorTable{{
    error_row<HM, &HM::detail>("holonomic: unsupported modulus: {}", "E-HOLO-006",
                               "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite "
                               "modulus, evaluate at each prime power and recombine by CRT"),
    error_row<HM, &HM::detail>("holonomic: not determined p-adically: {}", "E-HOLO-007",
                               "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more "
                               "initial terms so the evaluation starts past it, use a recurrence whose leading "
                               "coefficient does not vanish there, or accept that the sequence is not p-integral and "
                               "rescale it"),
    error_row<HM, &HM::detail>("holonomic: work limit exceeded: {}", "E-HOLO-008",
                               "lower k, use a smaller prime, or ask for an index the recurrence reaches without "
                               "crossing so many singular steps"),
    error_row<HM, &HM::detail>(kInvalidInputText, "E-HOLO-004", kInvalidInputRemediation),
}};

}  // namespace

// Display, code and remediation have no hand-written bodies here; their content comes from the
// tables, so a change of wording belongs in a row.
VELTRANE_ERROR_FROM_TABLE(HolonomicError, kHolonomicErrorTable)
VELTRANE_ERROR_FROM_TABLE(HolonomicModularError, kHolonomicModularErrorTable)

}  // namespace veltrane
