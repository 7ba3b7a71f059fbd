#pragma once
// The failures of real algebra: cylindrical algebraic decomposition
// (CadError, whose wrapped failures keep the code and remediation of their
// own family) and sum-of-squares certificates (SosError). The algorithms
// that return them live in their own files of this module.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff.hpp"
#include "logic/formula.hpp"
#include "poly/poly_errors.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

// Wrapped conversion, derivative, resultant, real-root, formula failures; E-CAD-001.
struct CadError {
  enum class Kind : std::uint8_t { Conversion = 0, Diff = 1, Resultant = 2, RealRoot = 3, Formula = 4, Message = 5 };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::Conversion;
  ConversionError conversion{};  // Conversion
  DiffError diff{};              // Diff
  ResultantError resultant{};    // Resultant
  RealRootError real_root{};     // RealRoot
  FormulaError formula{};        // Formula
  std::string message;           // Message

  bool operator==(const CadError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-SOS-001 ... E-SOS-005.
struct SosError {
  enum class Kind : std::uint8_t {
    NotPolynomial = 0,
    NoCertificate = 1,
    Negative = 2,
    InvalidInput = 3,
    VerificationFailed = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NotPolynomial;
  std::string detail;  // NotPolynomial, NoCertificate, Negative, InvalidInput, VerificationFailed

  bool operator==(const SosError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
