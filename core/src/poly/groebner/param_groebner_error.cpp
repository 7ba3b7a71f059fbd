// The code table of ParamGroebnerError.
#include "poly/groebner/param_groebner_error.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using PG = ParamGroebnerError;

// Rows stand in the order of the Kind enumerators, 0 to 3, and kKinds fixes their number, so a new
// kind needs its enumerator, kKinds and a row here changed together. The member pointers fill the
// braces from left to right: 2 variables and 1 parameter expected, 3 and 1 got, reads "expected 2
// variables and 1 parameters, got 3 and 1".
constexpr ErrorTable<PG, PG::kKinds> kParamGroebnerErrorTable{{
    error_row<PG>("a parametric Gröbner basis needs at least one generator", "E-PARAMGB-001",
                  "pass at least one polynomial"),
    error_row<PG, &PG::expected_vars, &PG::expected_params, &PG::got_vars, &PG::got_params>(
        "generator shape mismatch: expected {} variables and {} parameters, got {} and {}", "E-PARAMGB-002",
        "build every generator against the same variable and parameter lists"),
    error_row<PG, &PG::expected_params, &PG::got_params>(
        "specialisation needs one value per parameter: expected {}, got {}", "E-PARAMGB-003",
        "supply exactly one value per parameter, in the parameter list's order"),
    error_row<PG, &PG::count>("parameter point is on the degeneracy locus: {} of the basis's conditions vanish there, "
                              "so this basis does not describe that point",
                              "E-PARAMGB-004",
                              "compute the basis directly over ℚ at that parameter point, or move the vanishing "
                              "factors into the generators and recompute"),
}};

}  // namespace

// Stands outside the unnamed namespace because member functions declared in veltrane can't be
// defined inside it.
VELTRANE_ERROR_FROM_TABLE(ParamGroebnerError, kParamGroebnerErrorTable)

}  // namespace veltrane
