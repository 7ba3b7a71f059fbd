// The code tables of ParamGroebnerError.
#include "poly/groebner/param_groebner_error.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, ParamGroebnerError::kKinds> kParamGroebnerErrorTable{{
    {"a parametric Gröbner basis needs at least one generator", "E-PARAMGB-001", "pass at least one polynomial"},
    {"generator shape mismatch: expected {} variables and {} parameters, got {} and {}", "E-PARAMGB-002",
     "build every generator against the same variable and parameter lists"},
    {"specialisation needs one value per parameter: expected {}, got {}", "E-PARAMGB-003",
     "supply exactly one value per parameter, in the parameter list's order"},
    {"parameter point is on the degeneracy locus: {} of the basis's conditions vanish there, so this "
     "basis does not describe that point",
     "E-PARAMGB-004",
     "compute the basis directly over ℚ at that parameter point, or move the vanishing factors into "
     "the generators and recompute"},
}};

const ErrorRow& row(const ParamGroebnerError& e) { return kParamGroebnerErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string ParamGroebnerError::display() const {
  switch (kind) {
    case Kind::ShapeMismatch:
      return fill_placeholders(row(*this).text, {std::to_string(expected_vars), std::to_string(expected_params),
                                                 std::to_string(got_vars), std::to_string(got_params)});
    case Kind::ValueCount:
      return fill_placeholders(row(*this).text, {std::to_string(expected_params), std::to_string(got_params)});
    case Kind::DegeneracyLocus:
      return fill_placeholders(row(*this).text, {std::to_string(count)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view ParamGroebnerError::code() const { return row(*this).code; }
std::optional<std::string_view> ParamGroebnerError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
