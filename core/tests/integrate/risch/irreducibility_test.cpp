/*
 * Tests the checks that decide whether a radical extension is known to be a field, and the ansatz
 * solver for D(v) + f·v = g over such an extension. The irreducibility functions return true for
 * "unproved", which is weaker than "reducible". The solver is run over ℚ(x)(√x) with small
 * right-hand sides whose solutions can be verified by hand, including one without a solution and
 * one with several.
 */
#include "integrate/risch/irreducibility.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "integrate/risch/alg_rde_ansatz.hpp"
#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;

TEST(RischIrreducibility, SquareTest) {
  struct Case {
    QPoly p;
    bool square;
  };
  // A square needs a square leading coefficient in ℚ as well: 2 + 4x + 2x² = 2(x + 1)² fails
  // because 2 is not a rational square, while 9/4 = (3/2)² passes. Zero counts as a square,
  // trimmed or not.
  const std::vector<Case> cases = {
      {{}, true},
      {QPoly{BigRat(0), BigRat(0)}, true},
      {qp({4}), true},
      {QPoly{BigRat(9, 4)}, true},
      {qp({2}), false},
      {qp({-1}), false},
      {qp({1, 2, 1}), true},
      {qp({1, 4, 4}), true},
      {qp({2, 4, 2}), false},
      {qp({0, 0, 0, 1}), false},
      {qp({1, 0, 1}), false},
      {qp({1, -4, 6, -4, 1}), true},  // (x − 1)⁴
  };
  for (const Case& c : cases) EXPECT_EQ(qpoly_is_square(c.p), c.square) << ::testing::PrintToString(c.p.size());
}

TEST(RischIrreducibility, DefiningPolynomialTests) {
  EXPECT_FALSE(radical_irreducibility_unproved(2, qp({0, 1})));
  EXPECT_FALSE(radical_irreducibility_unproved(2, qp({1, 0, 1})));
  // y² − x² factors, so this must stay unproved, while y³ − x² on the next line is accepted since
  // x² is not a cube. The constant radicand 5 is reported as unproved although y² − 5 has no root
  // in ℚ(x).
  EXPECT_TRUE(radical_irreducibility_unproved(2, qp({0, 0, 1})));
  EXPECT_FALSE(radical_irreducibility_unproved(3, qp({0, 0, 1})));
  EXPECT_TRUE(radical_irreducibility_unproved(2, qp({5})));
  EXPECT_TRUE(radical_irreducibility_unproved(2, {}));
  EXPECT_FALSE(compositum_irreducibility_unproved(qp({0, 1}), qp({1, 1})));
  // √(4x) = 2·√x adds nothing to √x, so the two roots do not generate a field of degree 4.
  EXPECT_TRUE(compositum_irreducibility_unproved(qp({0, 1}), qp({0, 4})));
  EXPECT_TRUE(compositum_irreducibility_unproved(qp({0, 0, 1}), qp({1, 1})));
  EXPECT_FALSE(nested_radical_irreducibility_unproved(qp({0, 1}), qp({0, 1})));
  EXPECT_TRUE(nested_radical_irreducibility_unproved(qp({0, 1}), qp({0, 0, 1})));
  // The arguments are a and b of √(a + √b). Here b = 1 + 2x is not a square, but a² − b = (x + 1)²
  // − (1 + 2x) = x² is, and that alone leaves the case unproved.
  EXPECT_TRUE(nested_radical_irreducibility_unproved(qp({1, 1}), qp({1, 2})));
}

TEST(RischAlgRdeAnsatz, PolynomialTools) {
  EXPECT_EQ(qpoly_lcm(qp({1}), qp({1, 2, 1})), qp({1, 2, 1}));
  EXPECT_EQ(qpoly_lcm(qp({0, 1}), qp({0, 0, 1})), qp({0, 0, 1}));
  EXPECT_EQ(qpoly_monomial(0), qp({1}));
  EXPECT_EQ(qpoly_monomial(3), qp({0, 0, 0, 1}));
}

TEST(RischAlgRdeAnsatz, OutcomesOverTheSquareRootOfX) {
  using AK = AnsatzOutcome::Kind;
  const AlgField sqx = AlgField::radical(2, qp({0, 1}));  // α² = x
  // g = 0: v = 0.
  AnsatzOutcome zero = alg_rde_ansatz_solve(sqx, {}, {}, qp({1}), 2, 2);
  EXPECT_EQ(zero.kind, AK::Solved);
  EXPECT_TRUE(zero.v.empty());
  // D(α) = α/(2x): v = α.
  const AlgElem g = sqx.reduce(AlgElem{rf({0}), rf({1}, {0, 2})});
  AnsatzOutcome root = alg_rde_ansatz_solve(sqx, {}, g, qp({1}), 0, 2);
  ASSERT_EQ(root.kind, AK::Solved);
  EXPECT_TRUE(alg_poly_eq(root.v, AlgElem{rf({0}), rf({1})}));
  // D(v) = 1/x has no solution of the form polynomial + polynomial·α.
  for (std::uint64_t n : {0U, 3U}) {
    // An antiderivative of 1/x needs a logarithm, so raising the degree bound from 0 to 3 must not
    // change the outcome.
    EXPECT_EQ(alg_rde_ansatz_solve(sqx, {}, AlgElem{rf({1}, {0, 1})}, qp({1}), n, 2).kind, AK::Inconsistent);
  }
  // D(v) + v/(2x)·… : f = 1, g = x + 1 gives v = x, found with N = 1.
  AnsatzOutcome lin = alg_rde_ansatz_solve(sqx, sqx.from_i64(1), AlgElem{rf({1, 1})}, qp({1}), 1, 2);
  ASSERT_EQ(lin.kind, AK::Solved);
  EXPECT_TRUE(alg_poly_eq(lin.v, AlgElem{rf({0, 1})}));
  // Several solutions in the ansatz (f = 0, g = 0 plus a constant kernel):
  // the free unknowns are zero.
  AnsatzOutcome free = alg_rde_ansatz_solve(sqx, {}, AlgElem{rf({1})}, qp({1}), 2, 2);
  ASSERT_EQ(free.kind, AK::Solved);
  // D(v) = 1 is solved by x + c for any constant c; setting the free unknown to zero picks v = x
  // and keeps the result deterministic.
  EXPECT_TRUE(alg_poly_eq(free.v, AlgElem{rf({0, 1})}));
}

}  // namespace
}  // namespace veltrane
