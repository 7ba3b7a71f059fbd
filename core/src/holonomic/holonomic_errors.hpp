#pragma once
// The failures of creative telescoping (HolonomicError) and of modular
// recurrence evaluation (HolonomicModularError, whose invalid input shares
// E-HOLO-004 with creative telescoping; there is no E-HOLO-005).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "budget/budget.hpp"

namespace veltrane {

// E-HOLO-001 ... E-HOLO-004.
struct HolonomicError {
  enum class Kind : std::uint8_t {
    NotProperHypergeometric = 0,
    SearchExhausted = 1,
    VerificationFailed = 2,
    InvalidInput = 3
  };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::NotProperHypergeometric;
  std::string detail;  // NotProperHypergeometric, SearchExhausted, VerificationFailed, InvalidInput
  // Set when the budget or cancellation stopped the search (kind
  // SearchExhausted): that stop, for the caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const HolonomicError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The refusal and search-exhausted values of an error type whose first two
// variants are, in this order, "not a term of the class" and "search
// exhausted" (HolonomicError and the errors of the q-analogue and
// multi-index parsers).
template <class E, std::uint8_t Variant>
E holonomic_variant(std::string detail) {
  E e;
  e.kind = static_cast<typename E::Kind>(Variant);
  e.detail = std::move(detail);
  return e;
}
template <class E = HolonomicError>
E holonomic_refusal(std::string detail) {
  return holonomic_variant<E, 0>(std::move(detail));
}
template <class E = HolonomicError>
E holonomic_exhausted(std::string detail) {
  return holonomic_variant<E, 1>(std::move(detail));
}
// The resource limits the term parsers share: a gamma shift a·s that does
// not fit 64 bits, and an exponent that does not fit (or whose power would
// be too large to form).
template <class E = HolonomicError>
E gamma_shift_overflow() {
  return holonomic_exhausted<E>("gamma shift overflow");
}
template <class E = HolonomicError>
E exponent_too_large() {
  return holonomic_exhausted<E>("exponent too large");
}

// E-HOLO-006 ... E-HOLO-008, then E-HOLO-004.
struct HolonomicModularError {
  enum class Kind : std::uint8_t { UnsupportedModulus = 0, NotPAdic = 1, WorkLimit = 2, InvalidInput = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::UnsupportedModulus;
  std::string detail;  // UnsupportedModulus, NotPAdic, WorkLimit, InvalidInput
  // Set when the budget or cancellation stopped the evaluation (kind
  // WorkLimit): that stop, for the caller to report instead.
  std::optional<BudgetExceeded> budget;

  bool operator==(const HolonomicModularError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
