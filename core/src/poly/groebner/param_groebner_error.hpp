#pragma once
// The failure of parametric Gröbner bases and their specialisation
// (parametric_groebner.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-PARAMGB-001 ... E-PARAMGB-004.
struct ParamGroebnerError {
  enum class Kind : std::uint8_t { NoGenerators = 0, ShapeMismatch = 1, ValueCount = 2, DegeneracyLocus = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::NoGenerators;
  std::uint64_t expected_vars = 0;    // ShapeMismatch
  std::uint64_t expected_params = 0;  // ShapeMismatch, ValueCount
  std::uint64_t got_vars = 0;         // ShapeMismatch
  std::uint64_t got_params = 0;       // ShapeMismatch, ValueCount
  std::uint64_t count = 0;            // DegeneracyLocus

  bool operator==(const ParamGroebnerError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
