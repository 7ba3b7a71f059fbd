// The code tables of HolonomicError, HolonomicModularError.
#include "holonomic/holonomic_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, HolonomicError::kKinds> kHolonomicErrorTable{{
    {"holonomic: not a proper hypergeometric term: {}", "E-HOLO-001",
     "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b and "
     "rational c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"holonomic: search exhausted: {}", "E-HOLO-002",
     "raise max_order and/or max_degree in ZeilbergerOpts; if the term genuinely has no such "
     "recurrence within reach, Zeilberger's algorithm does not apply"},
    {"holonomic: certificate failed exact verification: {}", "E-HOLO-003",
     "internal: report the term as a minimal failing example"},
    {"holonomic: invalid input: {}", "E-HOLO-004",
     "n and k must be distinct symbols; max_order and max_degree must be positive"},
}};

const ErrorRow& row(const HolonomicError& e) { return kHolonomicErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, HolonomicModularError::kKinds> kHolonomicModularErrorTable{{
    {"holonomic: unsupported modulus: {}", "E-HOLO-006",
     "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, "
     "evaluate at each prime power and recombine by CRT"},
    {"holonomic: not determined p-adically: {}", "E-HOLO-007",
     "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more initial "
     "terms so the evaluation starts past it, use a recurrence whose leading coefficient does not "
     "vanish there, or accept that the sequence is not p-integral and rescale it"},
    {"holonomic: work limit exceeded: {}", "E-HOLO-008",
     "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing so "
     "many singular steps"},
    {"holonomic: invalid input: {}", "E-HOLO-004",
     "n and k must be distinct symbols; max_order and max_degree must be positive"},
}};

const ErrorRow& row(const HolonomicModularError& e) {
  return kHolonomicModularErrorTable[static_cast<std::size_t>(e.kind)];
}

}  // namespace

std::string HolonomicError::display() const {
  switch (kind) {
    case Kind::NotProperHypergeometric:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::SearchExhausted:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::VerificationFailed:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InvalidInput:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view HolonomicError::code() const { return row(*this).code; }
std::optional<std::string_view> HolonomicError::remediation() const { return row(*this).remediation_or_none(); }

std::string HolonomicModularError::display() const {
  switch (kind) {
    case Kind::UnsupportedModulus:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::NotPAdic:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::WorkLimit:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InvalidInput:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view HolonomicModularError::code() const { return row(*this).code; }
std::optional<std::string_view> HolonomicModularError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
