#pragma once
// The failures of creative telescoping (HolonomicError) and of modular
// recurrence evaluation (HolonomicModularError, whose invalid input shares
// E-HOLO-004 with creative telescoping; there is no E-HOLO-005). Only the
// types live here so far; the algorithms join this module as they are built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  bool operator==(const HolonomicError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-HOLO-006 ... E-HOLO-008, then E-HOLO-004.
struct HolonomicModularError {
  enum class Kind : std::uint8_t { UnsupportedModulus = 0, NotPAdic = 1, WorkLimit = 2, InvalidInput = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::UnsupportedModulus;
  std::string detail;  // UnsupportedModulus, NotPAdic, WorkLimit, InvalidInput

  bool operator==(const HolonomicModularError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
