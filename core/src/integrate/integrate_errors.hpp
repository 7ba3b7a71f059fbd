#pragma once
// The failures of integration (IntegrateError); those of residues
// (ResidueError) belong to the residue engine (poly/residue.hpp).
//
// A not-implemented text that begins with the marker "[[budget]]" is a
// budget failure carried through the integrators as an ordinary error
// value, so that a later route's error cannot replace it. budget_error_text
// writes it as the marker, the budget code in square brackets and a blank,
// then the budget failure's own text:
//
//   "[[budget]][E-BUDGET-002] budget exceeded: step limit 10 reached (11 steps taken)"
//    bytes 0-9  10-23         24 ...
//
// Its display is "integrate: " and the text after the marker; its code and
// remediation are those of the bracketed E-BUDGET-001, -002 or -003 (those of
// E-INT-001 when anything else follows the marker); the error mapper raises
// every marked text as a budget failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "poly/residue.hpp"

namespace veltrane {

// E-INT-001 ... E-INT-004, in variant order.
struct IntegrateError {
  enum class Kind : std::uint8_t {
    NotImplemented = 0,
    DivisionByZero = 1,
    UnsupportedExtensionDegree = 2,
    NonElementary = 3,
  };
  static constexpr std::size_t kKinds = 4;
  Kind kind = Kind::NotImplemented;
  std::string text;          // NotImplemented, NonElementary (the reason)
  std::uint32_t degree = 0;  // UnsupportedExtensionDegree

  static IntegrateError not_implemented(std::string text) { return {Kind::NotImplemented, std::move(text), 0}; }
  static IntegrateError division_by_zero() { return {Kind::DivisionByZero, {}, 0}; }
  static IntegrateError unsupported_extension_degree(std::uint32_t degree) {
    return {Kind::UnsupportedExtensionDegree, {}, degree};
  }
  static IntegrateError non_elementary(std::string reason) { return {Kind::NonElementary, std::move(reason), 0}; }

  bool operator==(const IntegrateError&) const = default;
  std::string display() const;
  std::string_view code() const;  // always 9 or 12 bytes
  std::optional<std::string_view> remediation() const;
};

inline constexpr std::string_view kBudgetMarker = "[[budget]]";

// A NotImplemented whose text starts with the budget marker (the marker alone
// counts, whatever follows it).
bool is_budget_text(const IntegrateError& e);
// The diagnostic code and the remediation sentence (e.code(), e.remediation()).
std::string_view integrate_error_code(const IntegrateError& e);
std::optional<std::string_view> integrate_error_remediation(const IntegrateError& e);
// The budget-tagged NotImplemented that carries `b` through the integrators.
IntegrateError budget_error_text(const BudgetExceeded& b);

}  // namespace veltrane
