#pragma once
// The failure of q-Zeilberger (q_zeilberger.hpp returns it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-HOLO-020 ... E-HOLO-024.
struct QHolonomicError {
  enum class Kind : std::uint8_t {
    NotQHypergeometric = 0,
    SearchExhausted = 1,
    VerificationFailed = 2,
    InvalidInput = 3,
    Unsupported = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NotQHypergeometric;
  std::string detail;  // NotQHypergeometric, SearchExhausted, VerificationFailed, InvalidInput, Unsupported

  bool operator==(const QHolonomicError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
