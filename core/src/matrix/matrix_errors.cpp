// The code tables of the matrix errors and of the two reports.
#include "matrix/matrix_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using MA = MatrixError;
using LA = LinearAlgebraError;
using EI = EigenError;
using ZT = ZeroTestError;
using SR = SpectrumReport;

// Fills the {} of the row for a missing closed form. That text depends on three fields together,
// so the row names a function where others name a single member.
std::string la_no_closed_form(const LA& e) { return no_closed_form_text(e.cause, e.degree, e.zero_test); }
// The same adapter for EigenError; both go through no_closed_form_text, so the two error types
// describe a cause in the same words.
std::string eigen_no_closed_form(const EI& e) { return no_closed_form_text(e.cause, e.degree, e.zero_test); }

// A row holds the message, the code and the advice, in that order. The template arguments after
// the error type supply the values for the {} marks, and a message without marks has none. No row
// names the kind it belongs to, so its position is what ties it to one: a new kind needs its row
// at the matching place and a larger kKinds. The code E-MAT-004 is already taken, by the
// determinant row of kZeroTestTable.
constexpr ErrorTable<MA, MA::kKinds> kMatrixTable{{
    error_row<MA, &MA::msg>("dimension mismatch: {}", "E-MAT-001",
                            "ensure all rows have the same column count and operand dimensions match"),
    error_row<MA>("matrix is not square", "E-MAT-002",
                  "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices"),
    error_row<MA>("matrix is singular, or its determinant could not be proven non-zero", "E-MAT-003",
                  "check your system of equations for linear dependence; if the entries are symbolic, substitute "
                  "concrete values for the parameters"),
}};

// The codes jump from E-LINALG-009 to E-LINALG-011 because E-LINALG-010 belongs to the undecided
// entry in kZeroTestTable. Codes are written out in each row and do not follow from its position,
// so a new row needs one that none of the tables uses.
constexpr ErrorTable<LA, LA::kKinds> kLinearAlgebraTable{{
    error_row<LA>("operation requires a square matrix", "E-LINALG-001", "pass a square matrix"),
    error_row<LA>("could not compute nullspace basis", "E-LINALG-002",
                  "try a matrix with rational entries or a ℚ-splitting spectrum"),
    error_row<LA>("matrix is not symmetric positive definite", "E-LINALG-003",
                  "Cholesky requires a symmetric positive definite matrix"),
    error_row<LA, &LA::conversion>("characteristic polynomial: {}", "E-LINALG-004",
                                   "entries must simplify to rationals so det(λI−M) is a polynomial in λ"),
    error_row<LA, &LA::factor>("factorization failed: {}", "E-LINALG-005", ""),
    error_row<LA, &la_no_closed_form>("no usable closed form for {}", "E-LINALG-006",
                                      "substitute concrete entries, or use numeric eigenvalues for this matrix"),
    error_row<LA>("matrix entries lie outside the field this routine can work over: a Smith-based decomposition "
                  "needs rational constants, and elimination needs entries whose vanishing it can decide",
                  "E-LINALG-007",
                  "use entries this routine can work over: rational or integer entries for Smith-based "
                  "decompositions, and entries whose vanishing is decidable for elimination"),
    error_row<LA>("similarity transform matrix is singular", "E-LINALG-008",
                  "the computed similarity matrix is not invertible"),
    error_row<LA>("matrix entry is not a rational constant", "E-LINALG-009",
                  "convert symbolic entries to rationals before calling this routine"),
    error_row<LA, &LA::column>("QR needs linearly independent columns: column {} (counted from 0) is zero or a "
                               "linear combination of the columns before it, so no orthonormal Q exists",
                               "E-LINALG-011",
                               "drop the dependent columns first (column_space gives an independent set), or use "
                               "rank and nullspace to study the dependency"),
}};

// Several rows mirror kLinearAlgebraTable (square matrix, characteristic polynomial,
// factorization, closed form) under codes and advice of their own, so a change of wording in one
// table usually concerns the other as well. E-EIGEN-008 is in kSpectrumTable.
constexpr ErrorTable<EI, EI::kKinds> kEigenTable{{
    error_row<EI>("eigen decomposition requires a square matrix", "E-EIGEN-001", "pass a square n×n matrix"),
    error_row<EI, &EI::conversion>("characteristic polynomial: {}", "E-EIGEN-002",
                                   "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"),
    error_row<EI, &EI::factor>("factorization failed: {}", "E-EIGEN-003", ""),
    error_row<EI, &eigen_no_closed_form>(
        "no usable closed form for {}", "E-EIGEN-004",
        "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension; for a spectrum "
        "that did not verify, substitute concrete entries or use numeric root finding"),
    error_row<EI>("matrix is not diagonalizable over the computed eigenbasis", "E-EIGEN-005",
                  "use Jordan-form tooling or restrict to diagonalizable matrices"),
    error_row<EI>("could not compute eigenvectors (nullspace) for this coefficient field", "E-EIGEN-006",
                  "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"),
    error_row<EI>("eigenvector matrix is singular — no diagonal decomposition", "E-EIGEN-007",
                  "the computed eigenvectors are linearly dependent; check multiplicities or input"),
}};

// The determinant's row, then the entry's.
constexpr ErrorTable<ZT, 2> kZeroTestTable{
    {{
        error_row<ZT, &ZT::text>(
            "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that assumes it is not",
            "E-MAT-004",
            "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute concrete "
            "values"),
        error_row<ZT, &ZT::text>(
            "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a factorisation or a "
            "minimal polynomial that silently assumes an answer",
            "E-LINALG-010",
            "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values for the "
            "parameters"),
    }},
    [](const ZT& e) -> std::size_t { return e.is_determinant ? 0 : 1; }};

// Joins the texts with a comma and a space; the brackets around them stand in the message. The
// texts 1 and 2 give "1, 2" and print as [1, 2], and an empty list prints as [].
std::string eigenvalue_list(const SR& r) {
  std::string values;
  for (std::size_t i = 0; i < r.eigenvalue_texts.size(); ++i) {
    if (i > 0) values += ", ";
    values += r.eigenvalue_texts[i];
  }
  return values;
}
// The six numbers, each in the shortest decimal form that reads back as the same double.
std::string z_re(const SR& r) { return shortest_decimal(r.z.re); }
// These values sit one level down, in the re and im of a member, which a single pointer to member
// cannot reach. Each therefore has a small function that the row can name as a template argument.
std::string z_im(const SR& r) { return shortest_decimal(r.z.im); }
std::string product_re(const SR& r) { return shortest_decimal(r.product.re); }
std::string product_im(const SR& r) { return shortest_decimal(r.product.im); }
std::string determinant_re(const SR& r) { return shortest_decimal(r.determinant.re); }
std::string determinant_im(const SR& r) { return shortest_decimal(r.determinant.im); }

// The seven functions fill the seven {} marks from left to right: the list, then the real and
// imaginary parts of z, of the product and of the determinant. They all return strings, so two of
// them in the wrong order would still compile and print numbers under the wrong label. A reworded
// message has to keep this order.
constexpr ErrorTable<SR, 1> kSpectrumTable{{
    error_row<SR, &eigenvalue_list, &z_re, &z_im, &product_re, &product_im, &determinant_re, &determinant_im>(
        "the closed-form eigenvalues [{}] are not roots of the characteristic polynomial when their radicals are read "
        "on principal branches: at z = {} + {}i, Π(z − λ) = {} + {}i but det(zI − A) = {} + {}i. Refusing rather "
        "than returning a spectrum whose correctness depends on a branch convention nothing in the expression "
        "records",
        "E-EIGEN-008",
        "substitute concrete numbers for any symbolic entries, or use real_roots / numeric eigenvalues for this "
        "matrix"),
}};

}  // namespace

// Gives the phrase that completes "no usable closed form for {}", which is why it starts in lower
// case and without a verb of its own. The meaning of `degree` depends on the cause: for
// IrreducibleFactor it is the degree of that factor, otherwise that of the whole characteristic
// polynomial. An irreducible factor of degree 5 reads "an irreducible characteristic factor of
// degree 5: there are radical formulas only up to degree 3".
std::string no_closed_form_text(NoClosedFormCause cause, std::uint64_t degree,
                                const std::optional<ZeroTestError>& zero_test) {
  const std::string d = std::to_string(degree);
  // The common opening of every cause that concerns the whole polynomial; each of them appends its
  // reason after the colon.
  const std::string whole = "the characteristic polynomial of degree " + d + ": ";
  // Without a default branch, compilers that check switches over enumerations can warn when a new
  // cause has no text here.
  switch (cause) {
    case NoClosedFormCause::IrreducibleFactor:
      return "an irreducible characteristic factor of degree " + d + ": there are radical formulas only up to degree 3";
    case NoClosedFormCause::Unfactored:
      return whole +
             "its coefficients are not rational functions of symbols, so it is not factored, and the formulas for "
             "such coefficients (degrees 2 and 3) do not apply to it";
    case NoClosedFormCause::RootsNotSeparated:
      // The only cause that reads zero_test. When it is present, its text names the expression
      // whose vanishing was left open, so the reader knows what to rewrite or substitute; without
      // it the sentence ends earlier.
      if (zero_test) {
        return whole + "whether two of its roots coincide is undecided (whether `" + zero_test->text +
               "` is zero is not decided)";
      }
      return whole + "whether two of its roots coincide is undecided";
    case NoClosedFormCause::SpectrumCheck: return whole + "its radicals did not check out as the spectrum";
  }
  // Reached only by a value that matches none of the cases. C++ lets an enumeration hold such a
  // value, so the function still needs a return after the switch.
  return whole;
}

// Each line ties one error type to its table. They stand after the unnamed namespace because the
// error types belong to veltrane itself, while the tables stay private to this source and are
// still visible here. A further error type needs both a table above and a line here.
VELTRANE_ERROR_FROM_TABLE(MatrixError, kMatrixTable)
VELTRANE_ERROR_FROM_TABLE(LinearAlgebraError, kLinearAlgebraTable)
VELTRANE_ERROR_FROM_TABLE(EigenError, kEigenTable)
VELTRANE_ERROR_FROM_TABLE(ZeroTestError, kZeroTestTable)
VELTRANE_ERROR_FROM_TABLE(SpectrumReport, kSpectrumTable)

}  // namespace veltrane
