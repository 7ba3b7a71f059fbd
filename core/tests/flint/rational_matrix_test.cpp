#include "flint/rational_matrix.hpp"

#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <vector>

#include "budget/budget.hpp"
#include "flint/rational_rref_solve.hpp"

namespace veltrane {
namespace {

// [[2, 1], [1, 1/2]]·X = B has no solution (singular); [[2, 1], [0, 3]]·X =
// [[1, 0], [3, 6]] has X = [[0, −1], [1, 2]].
TEST(FlintRationalSolve, SolvesOrRefusesSingular) {
  const std::vector<BigRat> regular = {BigRat(2), BigRat(1), BigRat(0), BigRat(3)};
  const std::vector<BigRat> rhs = {BigRat(1), BigRat(0), BigRat(3), BigRat(6)};
  auto x = flint_rational_solve(regular, rhs, 2, 2);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(*x, (std::vector<BigRat>{BigRat(0), BigRat(-1), BigRat(1), BigRat(2)}));
  const std::vector<BigRat> singular = {BigRat(2), BigRat(1), BigRat(1), BigRat(1, 2)};
  EXPECT_FALSE(flint_rational_solve(singular, rhs, 2, 2).has_value());
  EXPECT_TRUE(flint_rational_solve({}, {}, 0, 0)->empty());
}

using RrefKind = RrefSolveOutcome::Kind;

BigInt rref_test_prime(int index) {
  mp_limb_t p = UWORD(1) << 25;
  for (int i = 0; i <= index; ++i) p = n_nextprime(p, 1);
  BigInt out;
  mpz_set_ui(out.get_mpz_t(), p);
  return out;
}

// [p, 1]·x = 1 with p the first prime tried: modulo p the first column
// vanishes, so that prime makes column 1 the pivot and answers [0, 1]. The
// certificate rejects it, and the next prime gives elimination's [1/p, 0].
TEST(RationalRrefSolve, CertificateRejectsAPrimeThatLosesAPivot) {
  const BigInt p = rref_test_prime(0);
  const RrefSolveOutcome r = rational_rref_solve({{BigRat(p), BigRat(1)}}, {BigRat(1)}, 2);
  ASSERT_EQ(r.kind, RrefKind::Solved);
  EXPECT_EQ(r.solution, (std::vector<BigRat>{BigRat(BigInt(1), p), BigRat(0)}));
  // A pivot that every prime tried loses leaves the system undecided.
  const BigInt all = p * rref_test_prime(1) * rref_test_prime(2);
  EXPECT_EQ(rational_rref_solve({{BigRat(all), BigRat(1)}}, {BigRat(1)}, 2).kind, RrefKind::Undecided);
  // Inconsistency modulo the lost pivot's prime is not taken as a proof:
  // [[p, 0], [0, 0]]·x = [1, 0] is solvable.
  const RrefSolveOutcome q =
      rational_rref_solve({{BigRat(p), BigRat(0)}, {BigRat(0), BigRat(0)}}, {BigRat(1), BigRat(0)}, 2);
  ASSERT_EQ(q.kind, RrefKind::Solved);
  EXPECT_EQ(q.solution, (std::vector<BigRat>{BigRat(BigInt(1), p), BigRat(0)}));
}

TEST(RationalRrefSolve, InconsistentZeroAndStopped) {
  // x + y = 1, 2x + 2y = 3.
  EXPECT_EQ(rational_rref_solve({{BigRat(1), BigRat(1)}, {BigRat(2), BigRat(2)}}, {BigRat(1), BigRat(3)}, 2).kind,
            RrefKind::Inconsistent);
  // 0·x = 1.
  EXPECT_EQ(rational_rref_solve({{BigRat(0)}}, {BigRat(1)}, 1).kind, RrefKind::Inconsistent);
  const RrefSolveOutcome z = rational_rref_solve({{BigRat(0), BigRat(0)}}, {BigRat(0)}, 2);
  ASSERT_EQ(z.kind, RrefKind::Solved);
  EXPECT_EQ(z.solution, (std::vector<BigRat>{BigRat(0), BigRat(0)}));
  request_cancel();
  const RrefSolveOutcome s = rational_rref_solve({{BigRat(1, 3), BigRat(2)}}, {BigRat(1)}, 2);
  clear_cancel();
  EXPECT_EQ(s.kind, RrefKind::Stopped);
  EXPECT_TRUE(s.stop);
}

// Rows of one unknown fix it and are substituted into the others, in a
// cascade: x₀ = 1, x₀ + x₁ = 3, 2x₁ + x₂ = 5, x₂ + x₃ = 7 gives [1, 2, 1, 6];
// a further x₂ = 2 contradicts the cascade; x₀ + x₁ = 1 alone has elimination's
// [1, 0].
TEST(RationalRrefSolve, SparseRowsOfOneUnknownCascade) {
  using Row = SparseRationalRow;
  std::vector<Row> rows = {Row{{0, BigRat(1)}}, Row{{0, BigRat(1)}, {1, BigRat(1)}},
                           Row{{1, BigRat(2)}, {2, BigRat(1)}}, Row{{2, BigRat(1)}, {3, BigRat(1)}}};
  std::vector<BigRat> rhs = {BigRat(1), BigRat(3), BigRat(5), BigRat(7)};
  const RrefSolveOutcome r = rational_rref_solve_sparse(rows, rhs, 4);
  ASSERT_EQ(r.kind, RrefKind::Solved);
  EXPECT_EQ(r.solution, (std::vector<BigRat>{BigRat(1), BigRat(2), BigRat(1), BigRat(6)}));
  rows.push_back(Row{{2, BigRat(1)}});
  rhs.push_back(BigRat(2));
  EXPECT_EQ(rational_rref_solve_sparse(rows, rhs, 4).kind, RrefKind::Inconsistent);
  const RrefSolveOutcome f = rational_rref_solve_sparse({Row{{0, BigRat(1)}, {1, BigRat(1)}}}, {BigRat(1)}, 2);
  ASSERT_EQ(f.kind, RrefKind::Solved);
  EXPECT_EQ(f.solution, (std::vector<BigRat>{BigRat(1), BigRat(0)}));
}

}  // namespace
}  // namespace veltrane
