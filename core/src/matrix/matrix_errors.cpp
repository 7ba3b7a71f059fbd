// The code tables of the matrix errors and of the two reports.
#include "matrix/matrix_errors.hpp"

#include <array>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, MatrixError::kKinds> kMatrixTable{{
    {"dimension mismatch: {}", "E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
    {"matrix is not square", "E-MAT-002",
     "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices"},
    {"matrix is singular, or its determinant could not be proven non-zero", "E-MAT-003",
     "check your system of equations for linear dependence; if the entries are symbolic, substitute concrete values "
     "for the parameters"},
}};

constexpr std::array<ErrorRow, LinearAlgebraError::kKinds> kLinearAlgebraTable{{
    {"operation requires a square matrix", "E-LINALG-001", "pass a square matrix"},
    {"could not compute nullspace basis", "E-LINALG-002", "try a matrix with rational entries or a ℚ-splitting spectrum"},
    {"matrix is not symmetric positive definite", "E-LINALG-003", "Cholesky requires a symmetric positive definite matrix"},
    {"characteristic polynomial: {}", "E-LINALG-004",
     "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
    {"factorization failed: {}", "E-LINALG-005", ""},
    {"irreducible factor of degree {} in minimal polynomial", "E-LINALG-006",
     "minimal polynomial has an irreducible factor of degree > 2"},
    {"matrix entries lie outside the field this routine can work over: a Smith-based decomposition needs rational "
     "constants, and elimination needs entries whose vanishing it can decide",
     "E-LINALG-007",
     "use entries this routine can work over: rational or integer entries for Smith-based decompositions, and entries "
     "whose vanishing is decidable for elimination"},
    {"similarity transform matrix is singular", "E-LINALG-008", "the computed similarity matrix is not invertible"},
    {"matrix entry is not a rational constant", "E-LINALG-009",
     "convert symbolic entries to rationals before calling this routine"},
}};

constexpr std::array<ErrorRow, EigenError::kKinds> kEigenTable{{
    {"eigen decomposition requires a square matrix", "E-EIGEN-001", "pass a square n×n matrix"},
    {"characteristic polynomial: {}", "E-EIGEN-002",
     "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
    {"factorization failed: {}", "E-EIGEN-003", ""},
    {"no usable closed form for a characteristic factor of degree {}: either the factor is irreducible of degree > 3, "
     "for which there is no formula here, or its radicals did not check out as the spectrum",
     "E-EIGEN-004",
     "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension; for a spectrum that "
     "did not verify, substitute concrete entries or use numeric root finding"},
    {"matrix is not diagonalizable over the computed eigenbasis", "E-EIGEN-005",
     "use Jordan-form tooling or restrict to diagonalizable matrices"},
    {"could not compute eigenvectors (nullspace) for this coefficient field", "E-EIGEN-006",
     "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
    {"eigenvector matrix is singular — no diagonal decomposition", "E-EIGEN-007",
     "the computed eigenvectors are linearly dependent; check multiplicities or input"},
}};

constexpr ErrorRow kSpectrumRow{
    "the closed-form eigenvalues [{}] are not roots of the characteristic polynomial when their radicals are read on "
    "principal branches: at z = {} + {}i, Π(z − λ) = {} + {}i but det(zI − A) = {} + {}i. Refusing rather than "
    "returning a spectrum whose correctness depends on a branch convention nothing in the expression records",
    "E-EIGEN-008",
    "substitute concrete numbers for any symbolic entries, or use real_roots / numeric eigenvalues for this matrix"};

constexpr ErrorRow kDeterminantZeroTestRow{
    "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that assumes it is not",
    "E-MAT-004",
    "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute concrete values"};

constexpr ErrorRow kEntryZeroTestRow{
    "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a factorisation or a minimal "
    "polynomial that silently assumes an answer",
    "E-LINALG-010",
    "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values for the parameters"};

template <std::size_t N, class K>
const ErrorRow& row(const std::array<ErrorRow, N>& table, K kind) {
  return table[static_cast<std::size_t>(kind)];
}

const ErrorRow& zero_test_row(bool is_determinant) {
  return is_determinant ? kDeterminantZeroTestRow : kEntryZeroTestRow;
}

}  // namespace

std::string MatrixError::display() const {
  if (kind == Kind::DimensionMismatch) return fill_placeholders(row(kMatrixTable, kind).text, {msg});
  return std::string(row(kMatrixTable, kind).text);
}
std::string_view MatrixError::code() const { return row(kMatrixTable, kind).code; }
std::optional<std::string_view> MatrixError::remediation() const {
  return row(kMatrixTable, kind).remediation_or_none();
}

std::string LinearAlgebraError::display() const {
  const std::string_view text = row(kLinearAlgebraTable, kind).text;
  switch (kind) {
    case Kind::CharPoly:
      return fill_placeholders(text, {conversion.display()});
    case Kind::FactorizationFailed:
      return fill_placeholders(text, {factor.display()});
    case Kind::IrreducibleFactorTooLarge:
      return fill_placeholders(text, {std::to_string(degree)});
    default:
      return std::string(text);
  }
}
std::string_view LinearAlgebraError::code() const { return row(kLinearAlgebraTable, kind).code; }
std::optional<std::string_view> LinearAlgebraError::remediation() const {
  return row(kLinearAlgebraTable, kind).remediation_or_none();
}

std::string EigenError::display() const {
  const std::string_view text = row(kEigenTable, kind).text;
  switch (kind) {
    case Kind::CharacteristicPolynomial:
      return fill_placeholders(text, {conversion.display()});
    case Kind::Factorization:
      return fill_placeholders(text, {factor.display()});
    case Kind::NoClosedForm:
      return fill_placeholders(text, {std::to_string(degree)});
    default:
      return std::string(text);
  }
}
std::string_view EigenError::code() const { return row(kEigenTable, kind).code; }
std::optional<std::string_view> EigenError::remediation() const { return row(kEigenTable, kind).remediation_or_none(); }

std::string ZeroTestError::display() const { return fill_placeholders(zero_test_row(is_determinant).text, {text}); }
std::string_view ZeroTestError::code() const { return zero_test_row(is_determinant).code; }
std::optional<std::string_view> ZeroTestError::remediation() const {
  return zero_test_row(is_determinant).remediation_or_none();
}

std::string SpectrumReport::display() const {
  std::string values;
  for (std::size_t i = 0; i < eigenvalue_texts.size(); ++i) {
    if (i > 0) values += ", ";
    values += eigenvalue_texts[i];
  }
  return fill_placeholders(kSpectrumRow.text,
                           {values, shortest_decimal(z.re), shortest_decimal(z.im), shortest_decimal(product.re),
                            shortest_decimal(product.im), shortest_decimal(determinant.re),
                            shortest_decimal(determinant.im)});
}
std::string_view SpectrumReport::code() const { return kSpectrumRow.code; }
std::optional<std::string_view> SpectrumReport::remediation() const { return kSpectrumRow.remediation_or_none(); }

}  // namespace veltrane
