#pragma once
// The failures of ODE system construction and lowering (OdeSystemError) and
// of numerical integration (OdeError). The algorithms that return them live
// in their own files of this module.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff.hpp"

namespace veltrane {

// E-ODE-001 ... E-ODE-004.
struct OdeSystemError {
  enum class Kind : std::uint8_t { CountMismatch = 0, NotFirstOrder = 1, Differentiation = 2, NameClash = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::CountMismatch;
  DiffError diff{};  // Differentiation
  std::string name;  // NameClash: the generated symbol name already in use

  bool operator==(const OdeSystemError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-ODE-020 ... E-ODE-026.
struct OdeError {
  enum class Kind : std::uint8_t {
    NoStateVariables = 0,
    StepCollapsed = 1,
    MaxSteps = 2,
    NonFinite = 3,
    UnknownSymbol = 4,
    InitialLength = 5,
    TimeOrder = 6
  };
  static constexpr std::size_t kKinds = 7;
  Kind kind = Kind::NoStateVariables;
  std::string value;           // NonFinite
  std::string name;            // UnknownSymbol
  std::uint64_t got = 0;       // InitialLength
  std::uint64_t expected = 0;  // InitialLength

  bool operator==(const OdeError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
