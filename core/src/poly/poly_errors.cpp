// The code tables of the polynomial errors.
#include "poly/poly_errors.hpp"

#include <array>

#include "base/error_table.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, FactorError::kKinds> kFactorTable{{
    {"cannot factor the zero polynomial", "E-POLY-008", "factorization is only defined for non-zero polynomials"},
    {"modulus must be at least 2", "E-POLY-009", "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
    {"polynomial factorization failed internally (FLINT)", "E-POLY-010",
     "report the polynomial as a minimal failing example"},
}};

constexpr std::array<ErrorRow, ResultantError::kKinds> kResultantTable{{
    {"not a polynomial: {}", "E-RES-001",
     "ensure both arguments are polynomial expressions with integer coefficients in the given variable"},
    {"FLINT resultant computation failed (E-RES-003)", "E-RES-003", ""},
}};

constexpr std::array<ErrorRow, RealRootError::kKinds> kRealRootTable{{
    {"not a polynomial: {}", "E-ROOT-001",
     "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"zero polynomial has infinitely many roots (E-ROOT-002)", "E-ROOT-002",
     "real_roots is only defined for non-zero polynomials"},
}};

constexpr std::array<ErrorRow, SparseInterpError::kKinds> kSparseInterpTable{{
    {"invalid prime {}: must be a prime ≥ 3", "E-INTERP-001", "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
    {"prime {} is too small for term_bound {}: need prime > 2·T = {}", "E-INTERP-002",
     "increase the prime so that p > 2 * term_bound"},
    {"could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent",
     "E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"},
    {"Vandermonde system is singular; try a different seed or a larger prime", "E-INTERP-004",
     "retry with a different seed or use a larger prime"},
}};

constexpr std::array<ErrorRow, SparseGcdError::kKinds> kSparseGcdTable{{
    {"polynomials have incompatible variable lists", "E-INTERP-010",
     "ensure both polynomials share the same variable list in the same order"},
    {"interpolation step failed: {}", "E-INTERP-011",
     "retry with a larger term_bound, degree_bound, or a different seed"},
    {"CRT lifting failed: {}", "E-INTERP-012", "provide more primes or use a larger prime product threshold"},
}};

constexpr std::array<ErrorRow, ModularError::kKinds> kModularTable{{
    {"invalid modulus {}: must be prime ≥ 2", "E-MOD-001", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
    {"polynomials have incompatible variable lists or moduli", "E-MOD-002",
     "ensure all images share the same variable ordering and modulus"},
    {"CRT lifting requires at least one modular image", "E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
    {"rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)", "E-MOD-004",
     "provide more modular images so the prime product M exceeds 2 * max_coeff²"},
}};

template <std::size_t N, class K>
const ErrorRow& row(const std::array<ErrorRow, N>& table, K kind) {
  return table[static_cast<std::size_t>(kind)];
}

// 2·T exactly (T is a 64-bit bound, so 2·T may need 65 bits).
std::string twice_text(std::uint64_t t) {
  BigInt v(static_cast<unsigned long>(t));
  v *= 2;
  return v.get_str();
}

}  // namespace

std::string FactorError::display() const { return std::string(row(kFactorTable, kind).text); }
std::string_view FactorError::code() const { return row(kFactorTable, kind).code; }
std::optional<std::string_view> FactorError::remediation() const {
  return row(kFactorTable, kind).remediation_or_none();
}

std::string ResultantError::display() const {
  if (kind == Kind::NotAPolynomial) return fill_placeholders(row(kResultantTable, kind).text, {conversion.display()});
  return std::string(row(kResultantTable, kind).text);
}
std::string_view ResultantError::code() const { return row(kResultantTable, kind).code; }
std::optional<std::string_view> ResultantError::remediation() const {
  return row(kResultantTable, kind).remediation_or_none();
}

std::string RealRootError::display() const {
  if (kind == Kind::NotPolynomial) return fill_placeholders(row(kRealRootTable, kind).text, {conversion.display()});
  return std::string(row(kRealRootTable, kind).text);
}
std::string_view RealRootError::code() const { return row(kRealRootTable, kind).code; }
std::optional<std::string_view> RealRootError::remediation() const {
  return row(kRealRootTable, kind).remediation_or_none();
}

std::string SparseInterpError::display() const {
  const std::string_view text = row(kSparseInterpTable, kind).text;
  switch (kind) {
    case Kind::InvalidPrime:
      return fill_placeholders(text, {std::to_string(prime)});
    case Kind::PrimeTooSmall:
      return fill_placeholders(text, {std::to_string(prime), std::to_string(term_bound), twice_text(term_bound)});
    case Kind::RootsNotFound:
    case Kind::SingularSystem:
      break;
  }
  return std::string(text);
}
std::string_view SparseInterpError::code() const { return row(kSparseInterpTable, kind).code; }
std::optional<std::string_view> SparseInterpError::remediation() const {
  return row(kSparseInterpTable, kind).remediation_or_none();
}

std::string SparseGcdError::display() const {
  const std::string_view text = row(kSparseGcdTable, kind).text;
  switch (kind) {
    case Kind::Interpolation:
      return fill_placeholders(text, {interpolation.display()});
    case Kind::Crt:
      return fill_placeholders(text, {crt.display()});
    case Kind::IncompatibleVariables:
      break;
  }
  return std::string(text);
}
std::string_view SparseGcdError::code() const { return row(kSparseGcdTable, kind).code; }
std::optional<std::string_view> SparseGcdError::remediation() const {
  return row(kSparseGcdTable, kind).remediation_or_none();
}

std::string ModularError::display() const {
  if (kind == Kind::InvalidModulus) return fill_placeholders(row(kModularTable, kind).text, {std::to_string(modulus)});
  return std::string(row(kModularTable, kind).text);
}
std::string_view ModularError::code() const { return row(kModularTable, kind).code; }
std::optional<std::string_view> ModularError::remediation() const {
  return row(kModularTable, kind).remediation_or_none();
}

}  // namespace veltrane
