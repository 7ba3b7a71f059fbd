// The code tables of OdeSystemError, OdeError.
#include "ode/ode_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, OdeSystemError::kKinds> kOdeSystemErrorTable{{
    {"variable and RHS count mismatch", "E-ODE-001",
     "the number of state variables must equal the number of right-hand-side expressions"},
    {"ODE is not first-order", "E-ODE-002",
     "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
    {"differentiation error: {}", "E-ODE-003",
     "check that all functions in the ODE are differentiable; unknown functions block lowering"},
}};

const ErrorRow& row(const OdeSystemError& e) { return kOdeSystemErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, OdeError::kKinds> kOdeErrorTable{{
    {"ODE system has no state variables", "E-ODE-020", ""},
    {"adaptive step size collapsed below minimum — stiff problem or singularity?", "E-ODE-021",
     "try a larger rtol/atol or check for singularities in the vector field"},
    {"maximum step count exceeded before reaching t_end", "E-ODE-022", "increase max_steps or use a larger step size"},
    {"vector field produced a non-finite value: {}", "E-ODE-023",
     "check that the vector field is well-defined on [t_start, t_end]"},
    {"unknown symbol in vector field (not t or a state var): {}", "E-ODE-024",
     "all symbols in the RHS must be either the time variable or a state variable"},
    {"initial condition vector has length {} but ODE has {} state variables", "E-ODE-025",
     "supply one initial value per state variable"},
    {"t_start must be strictly less than t_end", "E-ODE-026", "set t_end > t_start for forward integration"},
}};

const ErrorRow& row(const OdeError& e) { return kOdeErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string OdeSystemError::display() const {
  switch (kind) {
    case Kind::Differentiation:
      return fill_placeholders(row(*this).text, {diff.display()});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view OdeSystemError::code() const { return row(*this).code; }
std::optional<std::string_view> OdeSystemError::remediation() const { return row(*this).remediation_or_none(); }

std::string OdeError::display() const {
  switch (kind) {
    case Kind::NonFinite:
      return fill_placeholders(row(*this).text, {value});
    case Kind::UnknownSymbol:
      return fill_placeholders(row(*this).text, {name});
    case Kind::InitialLength:
      return fill_placeholders(row(*this).text, {std::to_string(got), std::to_string(expected)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view OdeError::code() const { return row(*this).code; }
std::optional<std::string_view> OdeError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
