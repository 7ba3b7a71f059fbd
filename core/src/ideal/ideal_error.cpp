// The code tables of IdealError and IdealRefusal.
#include "ideal/ideal_error.hpp"

#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using IE = IdealError;
using IR = IdealRefusal;

// Ties each failure kind of the ideal operations to its display text, code and remedy. No row
// names its kind, so the match rests on position: a new row must follow the order of the kinds. A
// row with a member pointer puts that member in place of {}; a failure built with degree 40 reads
// "a generator of degree 40". Codes run across both tables, which is why 007 stands here after
// 004.
constexpr ErrorTable<IE, IE::kKinds> kIdealErrorTable{{
    error_row<IE>("ideal generators must be non-empty", "E-IDEAL-001", "pass at least one generator"),
    error_row<IE>("inconsistent n_vars across generators", "E-IDEAL-002",
                  "all generators must be polynomials in the same variable list"),
    error_row<IE>("primary decomposition exceeded recursion depth", "E-IDEAL-003",
                  "the saturation split recursed past its depth limit; simplify the generating set"),
    error_row<IE, &IE::message>("{}", "E-IDEAL-004", "report the generating set as a minimal failing example"),
    error_row<IE, &IE::degree>(
        "primary decomposition needs the factorisation over ℤ of a generator of degree {}: one library call that "
        "neither a budget nor Ctrl-C can stop, predicted to take more than ten minutes; refused before it starts",
        "E-IDEAL-007",
        "lower the degree first (substitute y = x^k when only powers of x^k occur), or factor the generator by "
        "other means and decompose the ideals of its factors"),
}};

// The text recorded with the refusal is the whole message; only code and remedy are fixed, radical
// first, primary decomposition second.
constexpr ErrorTable<IR, IR::kKinds> kIdealRefusalTable{{
    error_row<IR, &IR::text>("{}", "E-IDEAL-005",
                             "radical is certified for monomial, principal and zero-dimensional ideals; intersect the "
                             "associated primes of a primary decomposition if one is available"),
    error_row<IR, &IR::text>("{}", "E-IDEAL-006",
                             "primary decomposition is certified for monomial and principal ideals, for "
                             "saturation/CRT splits of them, and for shape-position zero-dimensional ideals; no "
                             "general algorithm is implemented"),
}};

}  // namespace

// The tables have internal linkage, so these expansions must stay in this file, below them.
VELTRANE_ERROR_FROM_TABLE(IdealError, kIdealErrorTable)
VELTRANE_ERROR_FROM_TABLE(IdealRefusal, kIdealRefusalTable)

}  // namespace veltrane
