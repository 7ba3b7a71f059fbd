#pragma once
// The failure of the Laplace, Fourier and Z transforms. Each text ends with
// its code in brackets, and none has a remediation: the bindings raise a
// plain ValueError with the text. Only the type lives here so far; the
// transforms join this module as they are built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    ZSameVariables = 7
  };
  static constexpr std::size_t kKinds = 8;
  Kind kind = Kind::LaplaceNoRule;
  std::string expr;  // LaplaceNoRule, LaplaceCannotInvert, FourierNoRule, ZNoRule, ZCannotInvert

  bool operator==(const TransformError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
