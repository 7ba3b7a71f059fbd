// The code table of Telescoping2dError.
#include "holonomic/telescoping2d/telescoping2d_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using TE = Telescoping2dError;

// Turns a Telescoping2dError into user-facing text: each row ties a message template, whose {}
// takes the error's detail string, to a stable code and a hint on how to proceed. A detail of "n
// repeated" under E-HOLO-042 reads "telescoping2d: invalid input: n repeated". The table is sized
// by kKinds, so a new error kind needs its row here too.
constexpr ErrorTable<TE, TE::kKinds> kTelescoping2dErrorTable{{
    error_row<TE, &TE::detail>("telescoping2d: not a proper hypergeometric term: {}", "E-HOLO-040",
                               "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with "
                               "integer a, b, c; supported function heads are gamma, factorial, binomial, pochhammer"),
    error_row<TE, &TE::detail>("telescoping2d: search exhausted: {}", "E-HOLO-041",
                               "raise max_order, max_a_degree and/or max_cert_degree in Telescoping2dOpts; if the "
                               "term genuinely has no such double-sum certificate within reach — or needs a "
                               "certificate denominator this module's fixed-denominator ansatz cannot represent — "
                               "this method does not apply"),
    error_row<TE, &TE::detail>("telescoping2d: invalid input: {}", "E-HOLO-042",
                               "n and every bound index must be pairwise distinct symbols, and at least one bound "
                               "index must be supplied"),
}};

}  // namespace

// Must follow the table and stay in this source file, since the unnamed namespace gives the table
// internal linkage.
VELTRANE_ERROR_FROM_TABLE(Telescoping2dError, kTelescoping2dErrorTable)

}  // namespace veltrane
