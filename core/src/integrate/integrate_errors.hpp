#pragma once
// The failures of integration (IntegrateError); those of residues
// (ResidueError) belong to the residue engine (poly/residue.hpp). A not-implemented text that begins with the marker
// "[[budget]]" is a budget failure carried through the integrators: its
// display is "integrate: " and the text after the marker, and its code and
// remediation are those of the bracketed E-BUDGET-001, -002 or -003 right
// after the marker (E-INT-001's when none follows); the error mapper raises
// it as a budget failure. Only the types live here so far; the integrators
// join this module as they are built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "poly/residue.hpp"

namespace veltrane {

// E-INT-001 ... E-INT-004.
struct IntegrateError {
  enum class Kind : std::uint8_t { NotImplemented = 0, DivisionByZero = 1, AlgebraicDegree = 2, NonElementary = 3 };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::NotImplemented;
  std::string text;          // NotImplemented, NonElementary
  std::uint64_t degree = 0;  // AlgebraicDegree

  bool operator==(const IntegrateError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
  // A not-implemented text that starts with the budget marker.
  bool is_budget_failure() const;
};

inline constexpr std::string_view kBudgetMarker = "[[budget]]";

}  // namespace veltrane
