#pragma once
// The failures of lattice reduction (LatticeError) and of integer-relation
// guessing (PslqError). A relation search whose reduction fails returns the
// lattice failure inside PslqError, with its E-LAT code, text and
// remediation unchanged. The algorithms that return them live in their own
// files of this module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

// E-LAT-001 ... E-LAT-004; a reduction stopped by the budget (Budget)
// carries the budget's own text, code and remediation.
struct LatticeError {
  enum class Kind : std::uint8_t {
    EmptyBasis = 0,
    RowLengthMismatch = 1,
    InvalidDelta = 2,
    ReductionAborted = 3,
    Budget = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::EmptyBasis;
  std::uint64_t row = 0;       // RowLengthMismatch: 0-based index of the row
  std::uint64_t expected = 0;  // RowLengthMismatch: the first row's length
  std::uint64_t got = 0;       // RowLengthMismatch: this row's length
  BigRat delta;                // InvalidDelta: the rejected factor
  std::uint64_t count = 0;     // ReductionAborted: swaps made
  BudgetExceeded budget{};     // Budget

  bool operator==(const LatticeError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The four lattice failures (E-LAT-001 ... E-LAT-004), then E-PSLQ-001 ...
// E-PSLQ-003.
struct PslqError {
  enum class Kind : std::uint8_t { Lattice = 0, TooFewConstants = 1, MagnitudesVanished = 2, PrecisionTooLow = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::Lattice;
  LatticeError lattice;    // Lattice
  std::uint64_t bits = 0;  // PrecisionTooLow

  bool operator==(const PslqError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
