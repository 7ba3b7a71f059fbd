#pragma once
// The failure of the number-theory operations (primality, factorisation,
// totients, Jacobi symbols, modular roots and logarithms, Dirichlet
// characters). The first two variants carry their message, which is shown
// unchanged. The operations that return it live in their own files of
// this module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"

namespace veltrane {

// E-NT-001 ... E-NT-005.
struct NumberTheoryError {
  enum class Kind : std::uint8_t {
    InvalidInput = 0,
    InvalidArgument = 1,
    NoSolution = 2,
    NotPrime = 3,
    RootDegreeUnsupported = 4,
    Budget = 5,
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::InvalidInput;
  std::string message;      // InvalidInput, InvalidArgument
  BudgetExceeded budget{};  // Budget: a test refused on its predicted duration, with the budget's own text

  bool operator==(const NumberTheoryError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
