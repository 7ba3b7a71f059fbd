// The code table of NumberTheoryError.
#include "ntheory/number_theory_error.hpp"

#include <array>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, NumberTheoryError::kKinds> kTable{{
    {"{}", "E-NT-001", "pass arbitrary-precision integers as decimal strings without spaces"},
    {"{}", "E-NT-002", "check parity, positivity, and defined ranges"},
    {"no discrete logarithm or modular root exists", "E-NT-003",
     "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"operation requires a prime modulus", "E-NT-004", "use a prime field modulus where the FLINT primitives apply"},
    {"nth root modulo p requires k=2 or gcd(k,p−1)=1", "E-NT-005",
     "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
}};

const ErrorRow& row(NumberTheoryError::Kind k) { return kTable[static_cast<std::size_t>(k)]; }

}  // namespace

std::string NumberTheoryError::display() const {
  if (kind == Kind::InvalidInput || kind == Kind::InvalidArgument) return fill_placeholders(row(kind).text, {message});
  return std::string(row(kind).text);
}
std::string_view NumberTheoryError::code() const { return row(kind).code; }
std::optional<std::string_view> NumberTheoryError::remediation() const { return row(kind).remediation_or_none(); }

}  // namespace veltrane
