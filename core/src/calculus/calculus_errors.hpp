#pragma once
// The failures of limits (LimitError), Taylor series (TaylorError, and the
// truncation report SeriesTruncation that series leaves beside it), Puiseux
// series (PuiseuxError), formal power series (FpsError), asymptotic
// expansion (AsymptoticError), and the
// per-thread note the limit engine leaves when an undecided parameter sign
// decided a limit (E-LIMIT-006).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "budget/budget.hpp"
#include "diff/diff.hpp"

namespace veltrane {

// Why no Puiseux expansion exists at the point (the reason in E-SERIES-005).
enum class Obstruction : std::uint8_t {
  LogOfVanishing = 0,
  EssentialSingularity = 1,
  RamificationTooLarge = 2,
  UnsupportedShape = 3,
  IndeterminateCoefficient = 4,
};
std::string_view obstruction_text(Obstruction o);

// Which check withheld a computed Puiseux expansion (the reason in E-SERIES-006).
enum class Verification : std::uint8_t { ResidualDecay = 0, NothingMeasured = 1, PowerMismatch = 2 };
std::string_view verification_text(Verification v);

// A failed Taylor expansion: order unreachable (E-SERIES-002) or a failed derivative (E-SERIES-001).
struct TaylorError {
  enum class Kind : std::uint8_t { OrderUnreachable = 0, Diff = 1, InfinitePoint = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::OrderUnreachable;
  DiffError diff{};  // Diff

  bool operator==(const TaylorError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-LIMIT-001 ... E-LIMIT-005, and E-LIMIT-007 for an expression that holds
// ∞ − ∞.
struct LimitError {
  enum class Kind : std::uint8_t {
    Series = 0,
    Diff = 1,
    TwoSidedPole = 2,
    DepthExceeded = 3,
    NotComputable = 4,
    InfinityDifference = 5,
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::Series;
  TaylorError series{};  // Series
  DiffError diff{};      // Diff

  bool operator==(const LimitError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// puiseux_series: a budget failure, then E-SERIES-002, 001, 005, 003, 006.
struct PuiseuxError {
  enum class Kind : std::uint8_t {
    Budget = 0,
    OrderTooSmall = 1,
    Message = 2,
    NoExpansion = 3,
    NotReached = 4,
    Unverified = 5
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::Budget;
  BudgetExceeded budget{};      // Budget
  std::string message;          // Message
  Obstruction obstruction{};    // NoExpansion
  Verification verification{};  // Unverified

  bool operator==(const PuiseuxError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The truncation failure of series: the expansion stopped after `computed`
// of `requested` coefficients, because of a budget (cause) or the internal
// work ceiling (no cause) — E-SERIES-003 — or, with `indeterminate`, at a
// coefficient that is an indeterminate form — E-SERIES-004. A budget cause is
// raised as the budget failure by the error mapper.
struct SeriesTruncation {
  std::uint64_t computed = 0;
  std::uint64_t requested = 0;
  std::optional<BudgetExceeded> cause;
  bool indeterminate = false;

  bool operator==(const SeriesTruncation&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The failure of series: a Taylor failure or a truncation.
struct SeriesError {
  enum class Kind : std::uint8_t { Taylor = 0, Truncated = 1 };
  static constexpr std::size_t kKinds = 2;
  Kind kind = Kind::Taylor;
  TaylorError taylor;           // Taylor
  SeriesTruncation truncation;  // Truncated

  bool operator==(const SeriesError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The failure of a formal power series: a precondition of a constructor or
// an operation, a failed expansion of an expression, or a budget stop while
// coefficients were computed. The texts carry no code: the bindings raise
// them as plain ValueError, except Budget, raised as the budget failure.
struct FpsError {
  enum class Kind : std::uint8_t {
    DenominatorVanishes = 0,
    NotAnalytic = 1,
    NonRationalCoefficient = 2,
    RequiresZeroConstant = 3,
    RequiresUnitConstant = 4,
    RequiresNonzeroConstant = 5,
    SeriesFailed = 6,
    Budget = 7,
  };
  static constexpr std::size_t kKinds = 8;
  Kind kind = Kind::DenominatorVanishes;
  std::string text;         // SeriesFailed
  BudgetExceeded budget{};  // Budget

  static FpsError of(Kind k) { return {k, {}, {}}; }
  static FpsError series_failed(std::string t) { return {Kind::SeriesFailed, std::move(t), {}}; }
  static FpsError budget_stop(BudgetExceeded b) { return {Kind::Budget, {}, b}; }

  bool operator==(const FpsError&) const = default;
  std::string display() const;
  std::string_view code() const;  // empty, or the budget code for Budget
  std::optional<std::string_view> remediation() const;
};

// The failures of asymptotic_expand and of the asymptotic code built on it;
// no code: the bindings raise the text as a plain ValueError.
struct AsymptoticError {
  enum class Kind : std::uint8_t {
    NTermsTooSmall = 0,
    NoSeries = 1,
    Differentiation = 2,
    GateRejected = 3,
    ScaleUnsupported = 4,
    Budget = 5,
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::NTermsTooSmall;
  DiffError diff{};         // Differentiation
  BudgetExceeded budget{};  // Budget: the budget's own text, code and remediation

  static AsymptoticError of(Kind k) { return {k, {}, {}}; }
  static AsymptoticError budget_stop(const BudgetExceeded& b) { return {Kind::Budget, {}, b}; }

  bool operator==(const AsymptoticError&) const = default;
  std::string display() const;
  std::string_view code() const;  // empty
  std::optional<std::string_view> remediation() const;
};

// The parameter whose unknown sign decided a limit (E-LIMIT-006): the plain
// texts of the parameter and of the expression whose sign decides. A limit
// returns it in its result; the binding keeps the last one for Python.
struct LimitSignNote {
  std::string parameter;
  std::string deciding;

  bool operator==(const LimitSignNote&) const = default;
  std::string display() const;
  std::string_view code() const;  // E-LIMIT-006
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
