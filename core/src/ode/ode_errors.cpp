// The code tables of OdeSystemError, OdeError.
#include "ode/ode_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using SE = OdeSystemError;
using OE = OdeError;

// Rows carry no Kind, so position is the only link: row i must describe the enumerator with value
// i, and a new kind needs its enumerator, a raised kKinds and a row at the same place. NameClash =
// 3 is therefore the fourth row; with name "lambda_x" its {} becomes that symbol.
constexpr ErrorTable<SE, SE::kKinds> kOdeSystemErrorTable{{
    error_row<SE>("variable and RHS count mismatch", "E-ODE-001",
                  "the number of state variables must equal the number of right-hand-side expressions"),
    error_row<SE>("ODE is not first-order", "E-ODE-002",
                  "use lower_to_first_order() to reduce higher-order ODEs to first-order form"),
    error_row<SE, &SE::diff>("differentiation error: {}", "E-ODE-003",
                             "check that all functions in the ODE are differentiable; unknown functions block "
                             "lowering"),
    error_row<SE, &SE::name>("generated symbol '{}' is already used; rename the state or parameter", "E-ODE-004", ""),
}};

// The member pointers fill the {} marks from left to right. got and expected share one type, so
// swapping them would still compile and reverse the message: got = 2, expected = 3 reads "has
// length 2 but ODE has 3 state variables".
constexpr ErrorTable<OE, OE::kKinds> kOdeErrorTable{{
    error_row<OE>("ODE system has no state variables", "E-ODE-020", ""),
    error_row<OE>("adaptive step size collapsed below minimum — stiff problem or singularity?", "E-ODE-021",
                  "try a larger rtol/atol or check for singularities in the vector field"),
    error_row<OE>("maximum step count exceeded before reaching t_end", "E-ODE-022",
                  "increase max_steps or use a larger step size"),
    error_row<OE, &OE::value>("vector field produced a non-finite value: {}", "E-ODE-023",
                              "check that the vector field is well-defined on [t_start, t_end]"),
    error_row<OE, &OE::name>("unknown symbol in vector field (not t or a state var): {}", "E-ODE-024",
                             "all symbols in the RHS must be either the time variable or a state variable"),
    error_row<OE, &OE::got, &OE::expected>("initial condition vector has length {} but ODE has {} state variables",
                                           "E-ODE-025", "supply one initial value per state variable"),
    error_row<OE>("t_start must be strictly less than t_end", "E-ODE-026",
                  "set t_end > t_start for forward integration"),
}};

}  // namespace

// These expansions tie the tables to the display, code and remediation members declared in the
// header. They stand outside the unnamed namespace because members of a veltrane type can't be
// defined inside it.
VELTRANE_ERROR_FROM_TABLE(OdeSystemError, kOdeSystemErrorTable)
VELTRANE_ERROR_FROM_TABLE(OdeError, kOdeErrorTable)

}  // namespace veltrane
