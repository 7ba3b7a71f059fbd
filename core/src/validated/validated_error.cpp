// The code tables of ValidatedError.
#include "validated/validated_error.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, ValidatedError::kKinds> kValidatedErrorTable{{
    {"no rigorous Taylor model rule for {}", "E-VALIDATED-001",
     "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, asin, "
     "acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth nodes "
     "cannot be Taylor-modelled"},
    {"symbol `{}` has no interval in the box", "E-VALIDATED-002",
     "give every free symbol an interval in the box argument"},
    {"domain violation on the box: {}", "E-VALIDATED-003",
     "shrink the box so the argument stays strictly inside the function's domain, or split the box "
     "around the singularity and bound each piece separately"},
    {"enclosure is not finite: {}", "E-VALIDATED-004",
     "raise the working precision, lower the Taylor order, or shrink the box — the intermediate "
     "enclosure overflowed"},
    {"invalid request: {}", "E-VALIDATED-005", "check that lo <= hi for every variable and that order >= 1"},
}};

const ErrorRow& row(const ValidatedError& e) { return kValidatedErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string ValidatedError::display() const {
  switch (kind) {
    case Kind::NoTaylorRule:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::MissingInterval:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::DomainViolation:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::NotFinite:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InvalidRequest:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view ValidatedError::code() const { return row(*this).code; }
std::optional<std::string_view> ValidatedError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
