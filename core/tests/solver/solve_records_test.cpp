/*
 * Checks the solver's error texts and codes, and the records a solve leaves outside its return
 * value. Each record is read by a take call that also empties it, so the record tests first take
 * once and discard the result to start from a known state.
 */
#include "solver/solve_records.hpp"

#include <gtest/gtest.h>

#include "solver/solver_errors.hpp"

namespace veltrane {
namespace {

TEST(SolverErrors, NotPolynomialTextsAndTheOtherVariants) {
  const SolverError e = SolverError::not_polynomial("free symbol 'z' not in variable list");
  EXPECT_EQ(e.display(), "not a polynomial: free symbol 'z' not in variable list");
  EXPECT_EQ(e.code(), "E-SOLVE-001");
  EXPECT_EQ(*e.remediation(),
            "ensure all equations are polynomial or rational in the declared variables; transcendental functions are "
            "not supported");
  SolverError d;
  d.kind = SolverError::Kind::DegreeTooHigh;
  d.degree = 3;
  EXPECT_EQ(d.display(),
            "back-substitution requires solving a degree-3 univariate polynomial (only degree ≤ 2 is currently "
            "supported)");
  SolverError c;
  c.kind = SolverError::Kind::CountMismatch;
  EXPECT_EQ(c.display(), "number of equations must equal number of variables for zero-dimensional solving");
  EXPECT_EQ(c.code(), "E-SOLVE-003");
}

TEST(SolveRecords, SideConditionsAreDeduplicatedAndTakenOnce) {
  (void)solve_tls_take_ids();
  record_side_condition(ExprId{7});
  record_side_condition(ExprId{3});
  // The repeated id adds nothing and does not move the earlier entry: the list stays 7, 3, in
  // order of first recording and not sorted.
  record_side_condition(ExprId{7});
  const auto taken = solve_tls_take_ids();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], SideCondition::non_zero(ExprId{7}));
  EXPECT_EQ(taken[1], SideCondition::non_zero(ExprId{3}));
  EXPECT_TRUE(solve_tls_take_ids().empty());
}

TEST(SolveRecords, UndefinedEquationKeepsTheLastText) {
  (void)solve_tls_take_record();
  EXPECT_EQ(record_undefined_equation("1/(x - x)"), "equation is undefined everywhere: 1/(x - x)");
  // The later text replaces the first. What is stored is the bare "y/0"; the words "equation is
  // undefined everywhere: " appear only in the returned message.
  record_undefined_equation("y/0");
  EXPECT_EQ(solve_tls_take_record(), std::optional<std::string>("y/0"));
  EXPECT_EQ(solve_tls_take_record(), std::nullopt);
  EXPECT_EQ(undefined_equation_message("e"), "equation is undefined everywhere: e");
}

}  // namespace
}  // namespace veltrane
