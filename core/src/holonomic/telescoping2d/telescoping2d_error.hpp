#pragma once
// The failure of multivariate creative telescoping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"

namespace veltrane {

// E-HOLO-040 ... E-HOLO-042.
struct Telescoping2dError {
  enum class Kind : std::uint8_t { NotProperHypergeometric = 0, SearchExhausted = 1, InvalidInput = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::NotProperHypergeometric;
  std::string detail;  // NotProperHypergeometric, SearchExhausted, InvalidInput
  // Set when the budget or cancellation stopped the search (kind
  // SearchExhausted): that stop, for the caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const Telescoping2dError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
