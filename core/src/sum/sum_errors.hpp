#pragma once
// The failures of definite and indefinite sums and products, of the
// order-two recurrence solver and of rsolve. Every variant of a sum or
// product failure carries its family's one remediation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"

namespace veltrane {

// E-SUM-001 ... E-SUM-003.
struct SumError {
  enum class Kind : std::uint8_t { NotHypergeometric = 0, NotGosperSummable = 1, BoundSubstitution = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::NotHypergeometric;
  std::string detail;  // NotHypergeometric, BoundSubstitution
  // Set when the budget or cancellation stopped the work (kind
  // NotGosperSummable): that stop, for the caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const SumError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-PROD-001 ... E-PROD-004.
struct ProductError {
  enum class Kind : std::uint8_t {
    UnsupportedShape = 0,
    FactorisationFailed = 1,
    NonLinearFactor = 2,
    BoundSubstitution = 3
  };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::UnsupportedShape;
  std::string detail;  // UnsupportedShape, BoundSubstitution
  // Set when the budget or cancellation stopped the work (kind
  // UnsupportedShape): that stop, for the caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const ProductError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-REC-001 and E-REC-002.
struct LinearRecurrenceError {
  enum class Kind : std::uint8_t { OrderUnsupported = 0, InitialCount = 1 };
  static constexpr std::size_t kKinds = 2;
  Kind kind = Kind::OrderUnsupported;
  std::uint64_t order = 0;     // OrderUnsupported
  std::uint64_t expected = 0;  // InitialCount
  std::uint64_t got = 0;       // InitialCount
  // Set when the budget or cancellation stopped the work: that stop, for the
  // caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const LinearRecurrenceError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-RSOLVE-001 ... E-RSOLVE-005.
struct RsolveError {
  enum class Kind : std::uint8_t {
    Message = 0,
    Nonlinear = 1,
    NonPolynomialRhs = 2,
    Unsupported = 3,
    InitialValues = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::Message;
  std::string detail;  // Message, NonPolynomialRhs, Unsupported, InitialValues
  // Set when the budget or cancellation stopped the work: that stop, for the
  // caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const RsolveError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
