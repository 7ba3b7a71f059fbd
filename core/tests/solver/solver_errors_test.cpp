/*
 * Pins the exact text, code and remediation carried by the solver error records. The records nest:
 * a homotopy error holds a solver error, which holds a conversion error, and the outer one passes
 * on the inner text while its kind selects it. They are filled in by hand, so no solver runs here.
 */
#include "solver/solver_errors.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(SolverErrors, HomotopyKeepsTheWrappedSolverCode) {
  HomotopyError e;
  e.kind = HomotopyError::Kind::Solver;
  e.solver.kind = SolverError::Kind::DegreeTooHigh;
  e.solver.degree = 5;
  EXPECT_EQ(e.display(),
            "back-substitution requires solving a degree-5 univariate polynomial (only degree ≤ 2 is currently "
            "supported)");
  EXPECT_EQ(e.code(), "E-SOLVE-002");
  EXPECT_EQ(e.remediation(), e.solver.remediation());

  // e.solver still holds the degree-5 failure, so these checks also show that kind alone decides
  // which record answers.
  e.kind = HomotopyError::Kind::SingularJacobian;
  EXPECT_EQ(e.display(), "singular Jacobian");
  EXPECT_EQ(e.code(), "E-HOMOTOPY-003");
  EXPECT_EQ(*e.remediation(), "try HomotopyOpts::gamma_angle_seed or rescale equations");

  SolverError conv;
  conv.conversion = ConversionError::unsupported_function("sin");
  EXPECT_EQ(conv.display(), "not a polynomial: function 'sin' cannot appear in a polynomial");
}

TEST(SolverErrors, TriangularizeAndTheUndefinedEquationRecord) {
  // rfind from position 0 can match only at the start, so a result of 0 makes this a prefix test.
  const TriangularizeError t{4, 3};
  EXPECT_EQ(t.display().rfind("triangularize: the 4 lex basis generators do not extract to a triangular set — the "
                              "3-polynomial chain",
                              0),
            0u);
  EXPECT_EQ(t.code(), "E-SOLVE-004");

  const UndefinedEquationRecord r{"x/(y - y) = 1"};
  EXPECT_EQ(r.display(), "equation is undefined everywhere: x/(y - y) = 1");
  EXPECT_EQ(r.code(), "E-SOLVE-005");
}

}  // namespace
}  // namespace veltrane
