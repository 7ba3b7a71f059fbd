#pragma once
// The failure of the Laplace, Fourier and Z transforms. Each text ends with
// its code in brackets, and none has a remediation: the bindings raise a
// plain ValueError with the text. A stop of the caller's budget (or the
// cancellation) is its own kind and carries the budget's text and code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"

namespace veltrane {

// E-TRANSFORM-001 ... 003 (Laplace), 011, 012 (Fourier), 101 ... 103 (Z).
struct TransformError {
  enum class Kind : std::uint8_t {
    LaplaceNoRule = 0,
    LaplaceCannotInvert = 1,
    LaplaceSameVariables = 2,
    FourierNoRule = 3,
    FourierSameVariables = 4,
    ZNoRule = 5,
    ZCannotInvert = 6,
    ZSameVariables = 7,
    Budget = 8,  // budget: the refusal of the caller's budget (its own code)
  };
  static constexpr std::size_t kKinds = 8;  // the kinds of the code table; Budget is outside it
  Kind kind = Kind::LaplaceNoRule;
  std::string expr;  // LaplaceNoRule, LaplaceCannotInvert, FourierNoRule, ZNoRule, ZCannotInvert
  std::optional<BudgetExceeded> budget;

  static TransformError of(Kind k, std::string detail = {}) { return {k, std::move(detail), std::nullopt}; }
  static TransformError budget_stop(const BudgetExceeded& b) { return {Kind::Budget, {}, b}; }

  bool operator==(const TransformError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
