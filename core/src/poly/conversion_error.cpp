// The code table of ConversionError.
#include "base/error_table.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

using CE = ConversionError;

// Pairs each kind of conversion failure with its message, a stable code and a remedy text. The
// members given as template arguments fill the '{}' marks of the message from left to right, so
// their number and order must match: the gcd row takes degree first, then bytes. No row names its
// Kind; the tie is by position, so a new kind needs its row at the matching place and a larger
// kKinds. Codes are not row numbers: the eighth row carries E-POLY-011.
constexpr ErrorTable<CE, CE::kKinds> kConversionErrorTable{{
    error_row<CE, &CE::name>("unexpected free symbol '{}' in polynomial expression", "E-POLY-001",
                             "pass all free variables in the `vars` argument to poly_normal"),
    error_row<CE>("non-integer coefficient (rational or float) in polynomial", "E-POLY-002",
                  "rational/float coefficients not allowed; multiply through by the denominator"),
    error_row<CE>("negative exponent yields a rational function, not a polynomial", "E-POLY-003",
                  "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"),
    error_row<CE>("exponent exceeds u32::MAX", "E-POLY-004",
                  "exponent exceeds u32::MAX; consider working with rational functions"),
    error_row<CE>("exponent is not a constant integer", "E-POLY-005",
                  "symbolic exponents are not supported; substitute concrete values first"),
    error_row<CE, &CE::name>("function '{}' cannot appear in a polynomial", "E-POLY-006",
                             "not a polynomial; wrap in the function only after rational reduction"),
    error_row<CE>("denominator is zero", "E-POLY-007", ""),
    error_row<CE, &CE::degree, &CE::bytes>(
        "cancelling common factors needs a polynomial gcd of degree {} in one variable, about {} bytes of work: "
        "past what this routine takes on",
        "E-POLY-011",
        "lower the degree first (substitute y = x^k when only powers of x^k occur), or cancel the known factor "
        "by hand"),
    error_row<CE>("the expression holds \u221E, which is not a number: it has no polynomial or rational-function form",
                  "E-POLY-012",
                  "take a limit where \u221E stands for a value approached, or substitute a finite value"),
}};

}  // namespace

// Has to stay in this source file and below the table, which has internal linkage and cannot be
// named from elsewhere.
VELTRANE_ERROR_FROM_TABLE(ConversionError, kConversionErrorTable)

}  // namespace veltrane
