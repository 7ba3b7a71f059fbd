#include "flint/rational_matrix.hpp"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace veltrane
