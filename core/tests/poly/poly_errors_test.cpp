/*
 * Pins what a caller sees of the algebra, lattice and number theory errors: message, code and
 * remediation hint. A table builds one error per row, reduces it to plain strings and compares
 * them with literals, so a change of wording or code fails here. Errors that wrap another error
 * matter most, since some report their own code and others pass on the inner one. A separate test
 * checks the second kind for a budget stop during root isolation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "lattice/lattice_errors.hpp"
#include "ntheory/number_theory_error.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {
namespace {

// Common shape for unrelated error types, so that one table can hold them. The message is owned,
// while code and remediation are views whose storage this struct does not keep alive.
struct Row {
  std::string text;
  std::string_view code;
  std::optional<std::string_view> remediation;
};

// Works for a type with display(), code() and remediation(). The table passes temporaries that are
// gone before the rows are read, so both views must point to storage that outlives the error, as
// string literals do.
template <class E>
Row row_of(const E& e) {
  return {e.display(), e.code(), e.remediation()};
}

TEST(AlgebraErrorTables, WrappedAndFilledTexts) {
  const ConversionError symbol = ConversionError::unexpected_symbol("y");
  struct Case {
    Row got;
    const char* text;
    const char* code;
    const char* remediation;  // null: none
  };
  // A wrapped conversion error supplies the text after "not a polynomial: ", yet the code stays
  // the outer E-RES-001. In the prime bound row, doubling in 64 bits would wrap to
  // 18446744073709551614, so the expected 36893488147419103230 shows that wider arithmetic is
  // used.
  const Case cases[] = {
      {row_of(FactorError{FactorError::Kind::ModulusTooSmall}), "modulus must be at least 2", "E-POLY-009",
       "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
      {row_of(ResultantError{ResultantError::Kind::NotAPolynomial, symbol}),
       "not a polynomial: unexpected free symbol 'y' in polynomial expression", "E-RES-001",
       "ensure both arguments are polynomial expressions with integer coefficients in the given variable"},
      // The library failure names its own code inside its text.
      {row_of(ResultantError{ResultantError::Kind::FlintFailure, {}}), "FLINT resultant computation failed (E-RES-003)",
       "E-RES-003", nullptr},
      {row_of(ResultantError{ResultantError::Kind::TooLarge, {}, 1160964048}),
       "resultant too large: its coefficients would need about 1160964048 bits, more than 4194304", "E-RES-004",
       "eliminate between polynomials of lower degree or smaller coefficients"},
      {row_of(RealRootError{RealRootError::Kind::ZeroPolynomial, {}}),
       "zero polynomial has infinitely many roots (E-ROOT-002)", "E-ROOT-002",
       "real_roots is only defined for non-zero polynomials"},
      {row_of(RealRootError{RealRootError::Kind::TaskLimit, {}}), "root isolation exceeded its task limit",
       "E-ROOT-003", "isolate the roots of each factor of the polynomial separately"},
      // 2·T of the largest bound needs 65 bits.
      {row_of(SparseInterpError{SparseInterpError::Kind::PrimeTooSmall, 7, 18446744073709551615ULL}),
       "prime 7 is too small for term_bound 18446744073709551615: need prime > 2·T = 36893488147419103230",
       "E-INTERP-002", "increase the prime so that p > 2 * term_bound"},
      {row_of(SparseGcdError{SparseGcdError::Kind::Crt, {}, ModularError{ModularError::Kind::NoImages, 0}}),
       "CRT lifting failed: CRT lifting requires at least one modular image", "E-INTERP-012",
       "provide more primes or use a larger prime product threshold"},
      {row_of(ModularError{ModularError::Kind::InvalidModulus, 1}), "invalid modulus 1: must be prime ≥ 2", "E-MOD-001",
       "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"},
      // Messages with braces are shown unchanged.
      {row_of(NumberTheoryError{NumberTheoryError::Kind::InvalidArgument, "n must be odd {}"}), "n must be odd {}",
       "E-NT-002", "check parity, positivity, and defined ranges"},
      {row_of(LatticeError{LatticeError::Kind::RowLengthMismatch, 2, 3, 4}),
       "row 2 has length 4; expected ambient dimension 3", "E-LAT-002",
       "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
      // A relation search reports a lattice failure with the lattice code.
      {row_of(PslqError{PslqError::Kind::Lattice, LatticeError{LatticeError::Kind::InvalidDelta}}),
       "LLL Lovász factor δ must lie strictly between ¼ and 1", "E-LAT-003",
       "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
      {row_of(PslqError{PslqError::Kind::PrecisionTooLow, {}, 32}), "precision_bits (32); require ≥64 MPFR bits",
       "E-PSLQ-003", "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.text, c.text);
    EXPECT_EQ(c.got.code, c.code);
    // Null is tested first because building a string_view from a null pointer is undefined. It
    // demands an absent remediation, not an empty one.
    if (c.remediation == nullptr) {
      EXPECT_FALSE(c.got.remediation.has_value()) << c.code;
    } else {
      EXPECT_EQ(c.got.remediation, std::optional<std::string_view>(c.remediation)) << c.code;
    }
  }
}

// A budget stop inside the isolation is shown as the budget's own failure.
TEST(AlgebraErrorTables, RealRootBudgetStopKeepsItsCode) {
  const BudgetExceeded stop = BudgetExceeded::steps(10, 11);
  const RealRootError e{RealRootError::Kind::Budget, {}, stop};
  // Text and remediation are compared with the wrapped stop itself, so its wording may change
  // freely; only the code is fixed here.
  EXPECT_EQ(e.display(), stop.display());
  EXPECT_EQ(e.code(), "E-BUDGET-002");
  EXPECT_EQ(e.remediation(), stop.remediation());
}

}  // namespace
}  // namespace veltrane
