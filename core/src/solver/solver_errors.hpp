#pragma once
// The failures of equation solving: symbolic solving (SolverError, defined
// with the polynomial converter in poly/groebner/solver_error.hpp), the
// triangular-set refusal (TriangularizeError), homotopy continuation
// (HomotopyError, whose first variant is a solver failure reported with its
// own E-SOLVE code) and Diophantine equations (DiophantineError); and the
// per-thread record of an equation that is undefined everywhere
// (E-SOLVE-005), which the error mapper raises in place of the bare failure.
// The solvers that return them live in their own files of this module.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.hpp"
#include "poly/groebner/solver_error.hpp"

namespace veltrane {

// A wrapped solver failure (its E-SOLVE code), then E-HOMOTOPY-002 ... 004,
// a stop of the budget or the cancellation (with the budget's own text and
// code), and E-HOMOTOPY-005, a system with infinitely many complex
// solutions.
struct HomotopyError {
  enum class Kind : std::uint8_t {
    Solver = 0,
    PathBudget = 1,
    SingularJacobian = 2,
    TrackerFailed = 3,
    Budget = 4,
    PositiveDimensional = 5
  };
  static constexpr std::size_t kKinds = 6;
  Kind kind = Kind::Solver;
  SolverError solver{};         // Solver
  std::uint64_t paths = 0;      // PathBudget
  std::string message;          // TrackerFailed
  BudgetExceeded budget{};      // Budget
  std::uint64_t dimension = 0;  // PositiveDimensional: of the complex solution set

  bool operator==(const HomotopyError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-DIOPH-001 ... E-DIOPH-004, and a stop of the budget or the cancellation
// (carried with the budget's own text and code).
struct DiophantineError {
  enum class Kind : std::uint8_t {
    Message = 0,
    NonIntegerCoefficients = 1,
    Unsupported = 2,
    NoSolution = 3,
    Budget = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::Message;
  std::string message;      // Message, Unsupported
  BudgetExceeded budget{};  // Budget

  bool operator==(const DiophantineError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-SOLVE-004: the lex basis does not extract to a triangular set.
struct TriangularizeError {
  std::uint64_t generators = 0;  // lex basis generators
  std::uint64_t chain = 0;       // polynomials of the extracted chain

  bool operator==(const TriangularizeError&) const = default;
  std::string display() const;
  std::string_view code() const;  // E-SOLVE-004
  std::optional<std::string_view> remediation() const;
};

// E-SOLVE-005: an equation whose denominator simplifies to zero; the solver
// returns it in its result.
struct UndefinedEquationRecord {
  std::string equation;  // plain text of the equation

  bool operator==(const UndefinedEquationRecord&) const = default;
  std::string display() const;
  std::string_view code() const;  // E-SOLVE-005
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
