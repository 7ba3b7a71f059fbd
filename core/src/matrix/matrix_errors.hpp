#pragma once
// The failures of matrix code and the reports that explain some of them.
//
//   MatrixError         construction, arithmetic, determinant, inverse
//   LinearAlgebraError  row reduction, factorisations, spaces, canonical forms
//   EigenError          characteristic polynomial, eigenvalues and vectors
//   ZeroTestError       a zero test that could not be decided (E-MAT-004 for
//                       a determinant, E-LINALG-010 for an entry)
//   SpectrumReport      closed-form eigenvalues that failed the numeric check
//                       of the characteristic polynomial (E-EIGEN-008)
//
// A refusal caused by an undecided zero test or a failed spectrum check
// carries its report in the error it returns; the error mappers raise the
// report, when there is one, instead of the bare error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "poly/poly_errors.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

struct ZeroTestError {
  std::string text;  // plain text of the expression whose vanishing was not decided
  bool is_determinant = false;

  bool operator==(const ZeroTestError&) const = default;
  std::string display() const;
  std::string_view code() const;  // E-MAT-004 or E-LINALG-010
  std::optional<std::string_view> remediation() const;
};

struct ComplexValue {
  double re = 0;
  double im = 0;
  bool operator==(const ComplexValue&) const = default;
};

struct SpectrumReport {
  std::vector<std::string> eigenvalue_texts;  // one per claimed eigenvalue, repetitions included
  ComplexValue z;                             // the probe point
  ComplexValue product;                       // Π(z − λ)
  ComplexValue determinant;                   // det(zI − A)

  bool operator==(const SpectrumReport&) const = default;
  // The eigen-root message: the eigenvalue texts and the six numbers, each
  // in the shortest decimal form that reads back as the same double.
  std::string display() const;
  std::string_view code() const;  // E-EIGEN-008
  std::optional<std::string_view> remediation() const;
};

// E-MAT-001 ... E-MAT-003, in variant order.
struct MatrixError {
  enum class Kind : std::uint8_t { DimensionMismatch = 0, NotSquare = 1, SingularMatrix = 2 };
  static constexpr std::size_t kKinds = 3;
  Kind kind = Kind::DimensionMismatch;
  std::string msg;  // DimensionMismatch
  // SingularMatrix: the undecided zero test behind the refusal, if that was
  // its cause.
  std::optional<ZeroTestError> zero_test;
  // The budget or cancellation stop that ended the work, whatever the kind;
  // the error mappers raise it as BudgetExceededError.
  std::optional<BudgetExceeded> budget;

  static MatrixError dimension_mismatch(std::string m) { return {Kind::DimensionMismatch, std::move(m)}; }
  static MatrixError not_square() { return {Kind::NotSquare, {}}; }
  static MatrixError budget_stop(BudgetExceeded e) { return {Kind::SingularMatrix, {}, std::nullopt, e}; }

  bool operator==(const MatrixError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// Why a spectrum has no usable closed form (EigenError NoClosedForm and
// the LinearAlgebraError it becomes); the text names this cause only.
enum class NoClosedFormCause : std::uint8_t {
  // A factor of degree ≥ 4, irreducible over ℚ or over the rational
  // functions of the entries' symbols.
  IrreducibleFactor = 0,
  // Coefficients that are not rational functions of symbols (so not
  // factored), and no formula for symbolic coefficients applied.
  Unfactored = 1,
  // Whether two roots coincide is undecided; zero_test names the quantity.
  RootsNotSeparated = 2,
  // The closed forms failed the numeric check; spectrum holds the report.
  SpectrumCheck = 3,
};

// What follows "no usable closed form for " in both errors' texts.
std::string no_closed_form_text(NoClosedFormCause cause, std::uint64_t degree,
                                const std::optional<ZeroTestError>& zero_test);

// E-LINALG-001 ... E-LINALG-009, then E-LINALG-011 (E-LINALG-010 is the
// entry row of ZeroTestError).
struct LinearAlgebraError {
  enum class Kind : std::uint8_t {
    SquareRequired = 0,
    NullspaceFailed = 1,
    NotPositiveDefinite = 2,
    CharPoly = 3,             // conversion
    FactorizationFailed = 4,  // factor
    IrreducibleFactorTooLarge = 5,
    UnsupportedField = 6,
    SingularSimilarity = 7,
    NonRationalEntry = 8,
    DependentColumn = 9,  // column
  };
  static constexpr std::size_t kKinds = 10;
  Kind kind = Kind::SquareRequired;
  ConversionError conversion;
  FactorError factor;
  std::uint64_t degree = 0;  // IrreducibleFactorTooLarge
  // IrreducibleFactorTooLarge: why the spectrum has no closed form.
  NoClosedFormCause cause = NoClosedFormCause::IrreducibleFactor;
  std::uint64_t column = 0;  // DependentColumn: its index, counted from 0
  // UnsupportedField: the undecided zero test behind the refusal, if any;
  // IrreducibleFactorTooLarge: the one of RootsNotSeparated.
  std::optional<ZeroTestError> zero_test;
  // IrreducibleFactorTooLarge: the failed spectrum check behind it, if any.
  std::optional<SpectrumReport> spectrum;
  // The budget or cancellation stop that ended the work, whatever the kind;
  // the error mappers raise it as BudgetExceededError.
  std::optional<BudgetExceeded> budget;

  static LinearAlgebraError unsupported_field(std::optional<ZeroTestError> report) {
    LinearAlgebraError e{Kind::UnsupportedField};
    e.zero_test = std::move(report);
    return e;
  }
  static LinearAlgebraError budget_stop(BudgetExceeded stop) {
    LinearAlgebraError e{Kind::UnsupportedField};
    e.budget = stop;
    return e;
  }
  static LinearAlgebraError dependent_column(std::uint64_t column) {
    LinearAlgebraError e{Kind::DependentColumn};
    e.column = column;
    return e;
  }

  bool operator==(const LinearAlgebraError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// E-EIGEN-001 ... E-EIGEN-007.
struct EigenError {
  enum class Kind : std::uint8_t {
    NotSquare = 0,
    CharacteristicPolynomial = 1,  // conversion
    Factorization = 2,             // factor
    NoClosedForm = 3,
    NotDiagonalizable = 4,
    EigenvectorsFailed = 5,
    SingularEigenvectorMatrix = 6,
  };
  static constexpr std::size_t kKinds = 7;
  Kind kind = Kind::NotSquare;
  ConversionError conversion;
  FactorError factor;
  std::uint64_t degree = 0;                                        // NoClosedForm
  NoClosedFormCause cause = NoClosedFormCause::IrreducibleFactor;  // NoClosedForm
  // NoClosedForm: the failed spectrum check behind it, if that was its
  // cause (raised as E-EIGEN-008).
  std::optional<SpectrumReport> spectrum;
  // EigenvectorsFailed: the undecided zero test behind it; NoClosedForm of a
  // symbolic spectrum: the quantity (discriminant or difference of two
  // roots) whose vanishing was not decided.
  std::optional<ZeroTestError> zero_test;
  // The budget or cancellation stop that ended the work, whatever the kind.
  std::optional<BudgetExceeded> budget;

  static EigenError of(Kind k) { return EigenError{k}; }
  static EigenError no_closed_form(std::uint64_t d, NoClosedFormCause cause) {
    EigenError e{Kind::NoClosedForm};
    e.degree = d;
    e.cause = cause;
    return e;
  }
  static EigenError budget_stop(BudgetExceeded stop) {
    EigenError e{Kind::NoClosedForm};
    e.budget = stop;
    return e;
  }

  bool operator==(const EigenError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The zero-test report of the expression e: its display_plain text and
// whether it was a determinant.
ZeroTestError zero_test_report(const ExprPool& pool, ExprId e, bool is_determinant);

// The refusal of an entry e whose vanishing the zero test left undecided:
// the unsupported-field error with e's report, or the budget's stop when
// one has been reached (the simplifier and the zero test stop on the budget
// with what they reached, so their "undecided" then means "stopped").
LinearAlgebraError undecided_entry_error(const ExprPool& pool, ExprId e);

// The text of a failed spectrum check: the claimed eigenvalues, the probe
// point and the two values that disagree there.
std::string eigen_root_check_message(const SpectrumReport& r);

}  // namespace veltrane
