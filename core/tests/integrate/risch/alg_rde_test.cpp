#include "integrate/risch/alg_rde.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using risch_test::rf;
using ARK = AlgRdeError::Kind;

TEST(RischAlgRde, QuickSearchAndProofs) {
  const AlgField sqx = AlgField::radical(2, qp({0, 1}));  // α² = x
  // g = 0: v = 0 at the first trial.
  auto zero = solve_alg_rde(sqx, {}, {}, false);
  ASSERT_TRUE(zero && zero->has_value());
  EXPECT_TRUE((*zero)->empty());
  // D(α) = α/(2x).
  auto root = solve_alg_rde(sqx, {}, sqx.reduce(AlgElem{rf({0}), rf({1}, {0, 2})}), false);
  ASSERT_TRUE(root && root->has_value());
  EXPECT_TRUE(alg_poly_eq(**root, AlgElem{rf({0}), rf({1})}));
  // ∫dx/x is not in ℚ(x, √x): a proof over a proved field, refused otherwise.
  const AlgElem inv_x{rf({1}, {0, 1})};
  auto none = solve_alg_rde(sqx, {}, inv_x, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto unproved = solve_alg_rde(sqx, {}, inv_x, true);
  ASSERT_FALSE(unproved);
  EXPECT_EQ(unproved.error().kind, ARK::MinpolyNotProvedIrreducible);
  // f = 1 ∈ ℚ(x), g = (x + 3/2)·α: v = x·α.
  const AlgElem g{rf({0}), rf({3, 2}, {2})};
  auto red = solve_alg_rde_reduced(sqx, rf({1}), g, false);
  ASSERT_TRUE(red) << red.error();
  ASSERT_TRUE(red->has_value());
  EXPECT_TRUE(alg_poly_eq(**red, AlgElem{rf({0}), rf({0, 1})}));
}

// Solutions past the first degrees, on a later denominator, or on a larger
// field: the search still returns the checked v of the first trial that has
// one.
TEST(RischAlgRde, QuickSearchFindsLaterTrials) {
  struct Case {
    const char* what;
    AlgField field;
    AlgElem v;
  };
  const AlgField sqx = AlgField::radical(2, qp({0, 1}));       // α² = x
  const AlgField deg9 = AlgField::radical(9, qp({0, 1}));      // α⁹ = x
  const AlgField cubic = AlgField::radical(3, qp({1, 0, 1}));  // α³ = x² + 1
  const std::vector<Case> cases = {
      {"x^3 a", sqx, AlgElem{rf({0}), rf({0, 0, 0, 1})}},
      {"a/x", sqx, AlgElem{rf({0}), rf({1}, {0, 1})}},
      {"x^4 a^2 + 1/x", deg9, AlgElem{rf({1}, {0, 1}), rf({0}), rf({0, 0, 0, 0, 1})}},
      {"x^5 a - a^2/(x^2+1)", cubic, AlgElem{rf({0}), rf({0, 0, 0, 0, 0, 1}), rf({-1}, {1, 0, 1})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AlgElem v = c.field.reduce(c.v);
    const AlgElem g = c.field.derivative(v);
    auto got = solve_alg_rde(c.field, {}, g, false);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_TRUE(alg_poly_eq(**got, v));
  }
}

TEST(RischAlgRde, CompleteMethodRefusals) {
  // Degree 9 with no quick solution.
  const AlgField deg9 = AlgField::radical(9, qp({0, 1}));
  auto nine = solve_alg_rde(deg9, {}, AlgElem{rf({1}, {0, 1})}, false);
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().kind, ARK::NoCompleteBound);
  // f with a double pole: M has a denominator x².
  const AlgField sqx = AlgField::radical(2, qp({0, 1}));
  auto dbl = solve_alg_rde(sqx, sqx.reduce(rf({1}, {0, 0, 1})), AlgElem{rf({1}, {0, 1})}, false);
  ASSERT_FALSE(dbl);
  EXPECT_EQ(dbl.error().kind, ARK::NoCompleteBound);
}

TEST(RischAlgRde, Determinants) {
  const std::vector<std::vector<BigRat>> zero_col = {{BigRat(0), BigRat(1)}, {BigRat(0), BigRat(2)}};
  EXPECT_EQ(rational_det(zero_col, 2), 0);
  const std::vector<std::vector<BigRat>> swap = {{BigRat(0), BigRat(1)}, {BigRat(1), BigRat(0)}};
  EXPECT_EQ(rational_det(swap, 2), -1);
  // det [[x, 1], [1, x]] = x² − 1; a zero row gives the zero polynomial.
  const QPolyMatrix a = {{qp({0, 1}), qp({1})}, {qp({1}), qp({0, 1})}};
  EXPECT_EQ(det_by_interpolation(a, 2), qp({-1, 0, 1}));
  const QPolyMatrix z = {{qp({0, 1}), qp({1})}, {QPoly{}, QPoly{}}};
  EXPECT_TRUE(det_by_interpolation(z, 2).empty());
  EXPECT_EQ(qpoly_eval(qp({1, 2, 3}), BigRat(2)), 17);
  EXPECT_EQ(qpoly_eval({}, BigRat(5)), 0);
  EXPECT_EQ(weighted_degree_at_infinity({rf({1}), rf({0, 1})}, 0, 1, 2, 1), 3);
  EXPECT_FALSE(weighted_degree_at_infinity({}, 0, 1, 2, 1).has_value());
}

}  // namespace
}  // namespace veltrane
