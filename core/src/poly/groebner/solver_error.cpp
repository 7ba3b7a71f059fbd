// The code table of SolverError.
#include "poly/groebner/solver_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using SE = SolverError;

// A non-empty text wins; only when it is empty is the conversion error's own display used, so an
// error carrying both shows just the text.
std::string not_polynomial_reason(const SE& e) { return e.text.empty() ? e.conversion.display() : e.text; }

// The template argument of a row supplies the value for the {} in its message: a function for the
// first, a data member for the second, so degree 3 reads "degree-3 univariate polynomial". The
// third has no placeholder and takes none.
constexpr ErrorTable<SE, SE::kKinds> kSolverErrorTable{{
    error_row<SE, &not_polynomial_reason>("not a polynomial: {}", "E-SOLVE-001",
                                          "ensure all equations are polynomial or rational in the declared "
                                          "variables; transcendental functions are not supported"),
    error_row<SE, &SE::degree>("back-substitution requires solving a degree-{} univariate polynomial (only degree ≤ "
                               "2 is currently supported)",
                               "E-SOLVE-002",
                               "degree > 2 univariate solving is not yet implemented symbolically; retry with "
                               "numeric=True or method=\"homotopy\""),
    error_row<SE>("number of equations must equal number of variables for zero-dimensional solving", "E-SOLVE-003",
                  "provide one equation per variable for zero-dimensional system solving"),
}};

}  // namespace

// Stays in this source file because the table has internal linkage.
VELTRANE_ERROR_FROM_TABLE(SolverError, kSolverErrorTable)

}  // namespace veltrane
