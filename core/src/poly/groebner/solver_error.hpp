#pragma once
// SolverError: the failure of equation solving and of the conversions of
// expressions into polynomials of a polynomial system. It lives beside the
// Gröbner engine because the converter that produces it is used by the
// ideal code as well as by the solvers; solver/solver_errors.hpp, which
// holds the errors that wrap it, includes this header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "poly/uni_poly.hpp"

namespace veltrane {

// E-SOLVE-001 ... E-SOLVE-003.
struct SolverError {
  enum class Kind : std::uint8_t { NotPolynomial = 0, DegreeTooHigh = 1, CountMismatch = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::NotPolynomial;
  ConversionError conversion{};  // NotPolynomial, when `text` is empty
  std::uint64_t degree = 0;      // DegreeTooHigh
  // NotPolynomial: what is not polynomial, in words ("free symbol 'z' not in
  // variable list"); when empty, the conversion error says it.
  std::string text;

  static SolverError not_polynomial(std::string why) {
    SolverError e;
    e.text = std::move(why);
    return e;
  }
  // NotPolynomial for the reason a polynomial conversion gave.
  static SolverError not_polynomial(ConversionError why) {
    SolverError e;
    e.conversion = std::move(why);
    return e;
  }
  // An expression that holds ∞, which would otherwise read as one more
  // symbol (and x + ∞ − ∞ as x).
  static SolverError infinity() { return not_polynomial(ConversionError::of(ConversionError::Kind::Infinity)); }

  // The budget's stop when a conversion ended on it (NotPolynomial with the
  // conversion's budget stop and no text of its own); none otherwise.
  std::optional<BudgetExceeded> budget_stop() const {
    if (kind == Kind::NotPolynomial && text.empty()) return conversion.budget;
    return std::nullopt;
  }

  bool operator==(const SolverError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
