// The code table of NumberTheoryError.
#include "ntheory/number_theory_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using NE = NumberTheoryError;

// Pairs the kinds of NumberTheoryError with their display text, code and remedy. The rows stand in
// the order of the Kind enumerators, so the two must be changed together. Rows naming &NE::message
// show the text the error carries through "{}"; the other three have fixed wording, so a message
// stored with NoSolution, such as "interrupted", has no place in its row.
constexpr ErrorTable<NE, NE::kKinds> kTable{{
    error_row<NE, &NE::message>("{}", "E-NT-001",
                                "pass arbitrary-precision integers as decimal strings without spaces"),
    error_row<NE, &NE::message>("{}", "E-NT-002", "check parity, positivity, and defined ranges"),
    error_row<NE>("no discrete logarithm or modular root exists", "E-NT-003",
                  "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"),
    error_row<NE>("operation requires a prime modulus", "E-NT-004",
                  "use a prime field modulus where the FLINT primitives apply"),
    error_row<NE>("nth root modulo p requires k=2 or gcd(k,p−1)=1", "E-NT-005",
                  "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"),
    error_row<NE, &NE::message>("{}", "E-NT-006",
                                "composite parts of at most 192 bits are split, larger ones only when ECM finds a "
                                "factor (reliably one of up to about 15 digits)"),
}};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(NumberTheoryError, kTable)

}  // namespace veltrane
