#pragma once
// The failure of multivariate creative telescoping. Only the type lives here
// so far; the algorithm joins this module as it is built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-HOLO-040 ... E-HOLO-042.
struct Telescoping2dError {
  enum class Kind : std::uint8_t { NotProperHypergeometric = 0, SearchExhausted = 1, InvalidInput = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::NotProperHypergeometric;
  std::string detail;  // NotProperHypergeometric, SearchExhausted, InvalidInput

  bool operator==(const Telescoping2dError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
