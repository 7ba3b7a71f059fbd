// The code tables of IdealError.
#include "ideal/ideal_error.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, IdealError::kKinds> kIdealErrorTable{{
    {"ideal generators must be non-empty", "E-IDEAL-001", "pass at least one generator"},
    {"inconsistent n_vars across generators", "E-IDEAL-002",
     "all generators must be polynomials in the same variable list"},
    {"primary decomposition exceeded recursion depth", "E-IDEAL-003",
     "the saturation split recursed past its depth limit; simplify the generating set"},
    {"{}", "E-IDEAL-004", "report the generating set as a minimal failing example"},
}};

const ErrorRow& row(const IdealError& e) { return kIdealErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string IdealError::display() const {
  switch (kind) {
    case Kind::Message:
      return fill_placeholders(row(*this).text, {message});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view IdealError::code() const { return row(*this).code; }
std::optional<std::string_view> IdealError::remediation() const { return row(*this).remediation_or_none(); }

std::string_view IdealRefusal::code() const { return kind == Kind::Radical ? "E-IDEAL-005" : "E-IDEAL-006"; }
std::optional<std::string_view> IdealRefusal::remediation() const {
  if (kind == Kind::Radical) {
    return "radical is certified for monomial, principal and zero-dimensional ideals; intersect the associated primes "
           "of a primary decomposition if one is available";
  }
  return "primary decomposition is certified for monomial and principal ideals, for saturation/CRT splits of them, and "
         "for shape-position zero-dimensional ideals; no general algorithm is implemented";
}


}  // namespace veltrane
