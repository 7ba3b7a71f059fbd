#pragma once
// The failure of the number-theory operations (primality, factorisation,
// totients, Jacobi symbols, modular roots and logarithms, Dirichlet
// characters). The first two variants and CannotFactor carry their
// message, which is shown unchanged. The operations that return it live in their own files of
// this module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-NT-001 ... E-NT-006.
struct NumberTheoryError {
  enum class Kind : std::uint8_t {
    InvalidInput = 0,
    InvalidArgument = 1,
    NoSolution = 2,
    NotPrime = 3,
    RootDegreeUnsupported = 4,
    CannotFactor = 5,  // a factorisation (or the totient on it) that could not be completed
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::InvalidInput;
  std::string message;  // InvalidInput, InvalidArgument, CannotFactor

  bool operator==(const NumberTheoryError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
