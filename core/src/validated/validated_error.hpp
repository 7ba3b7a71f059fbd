#pragma once
// The failure of the validated-numerics operations (bounds on boxes,
// verified signs, integrals and root exclusion). Only the type lives here
// so far; the algorithms join this module as they are built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-VALIDATED-001 ... E-VALIDATED-005.
struct ValidatedError {
  enum class Kind : std::uint8_t {
    NoTaylorRule = 0,
    MissingInterval = 1,
    DomainViolation = 2,
    NotFinite = 3,
    InvalidRequest = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NoTaylorRule;
  std::string detail;  // NoTaylorRule, MissingInterval, DomainViolation, NotFinite, InvalidRequest

  bool operator==(const ValidatedError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
