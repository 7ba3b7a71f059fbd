// The characteristic polynomial by one prime against FLINT's multimodular
// one, its refusal when the coefficient bound is too large, and the
// polynomial expression of rational matrices: already in the simplifier's
// form, whichever route computed it.
#include "matrix/hessenberg_charpoly.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "eigen_fixture.hpp"
#include "flint/rational_matrix.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

std::vector<BigRat> flint_reference(const std::vector<std::int64_t>& a, std::size_t n) {
  std::vector<BigRat> q;
  for (std::int64_t v : a) q.emplace_back(BigInt(static_cast<long>(v)));
  return flint_rational_charpoly(q, n);
}

TEST(HessenbergCharpoly, AgreesWithFlint) {
  struct Case {
    std::size_t n;
    std::vector<std::int64_t> a;
  };
  std::vector<Case> cases = {
      {0, {}},
      {1, {-7}},
      {2, {1, 2, 3, 4}},
      // A zero subdiagonal entry: the pivot comes from a lower row (a swap).
      {3, {1, 2, 3, 0, 4, 5, 6, 7, 8}},
      // A column already clear below the subdiagonal, and a zero row.
      {4, {2, 0, 1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 5, 1, -2}},
      // Nilpotent: λ⁴.
      {4, {0, 1, 2, 3, 0, 0, 4, 5, 0, 0, 0, 6, 0, 0, 0, 0}},
      // Entries of size 2^40.
      {2, {std::int64_t{1} << 40, -(std::int64_t{1} << 40), 3, -5}},
  };
  // ((3i + 5j + ij) mod 11) − 5, i, j = 1 … 10.
  Case c10{10, {}};
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) c10.a.push_back((3 * i + 5 * j + i * j) % 11 - 5);
  }
  cases.push_back(c10);
  for (const Case& c : cases) {
    const std::optional<std::vector<std::int64_t>> got = hessenberg_charpoly_small(c.a, c.n).value();
    ASSERT_TRUE(got.has_value()) << "n = " << c.n;
    const std::vector<BigRat> want = flint_reference(c.a, c.n);
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(BigRat(BigInt(static_cast<long>((*got)[k]))), want[k]);
  }
  // Coefficients that may reach the prime's size are left to FLINT.
  const std::vector<std::int64_t> big = {std::numeric_limits<std::int64_t>::min(), 1, 1, std::int64_t{1} << 62};
  EXPECT_FALSE(hessenberg_charpoly_small(big, 2).value().has_value());
  std::vector<std::int64_t> wide(30 * 30);
  for (std::size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<std::int64_t>(k % 7) * 1000 - 3000;
  EXPECT_FALSE(hessenberg_charpoly_small(wide, 30).value().has_value());
}

class CharpolyForm : public EigenFixture {};

// The polynomial of a rational matrix is built without the simplifier: it
// must be the simplifier's fixed point, and simplifying it must add no node.
TEST_F(CharpolyForm, RationalMatricesGiveTheSimplifiedSum) {
  const ExprId huge = pool.intern(node::Integer{BigInt("1180591620717411303424")});
  std::vector<Matrix> cases = {
      ints({{0}}),
      ints({{5}}),
      ints({{0, 1}, {0, 0}}),
      ints({{1, 2}, {3, 4}}),
      ints({{0, 1}, {1, 0}}),
      ints({{2, 1, -3}, {0, 2, 3}, {7, 0, 2}}),
      ints({{0, 1, 2}, {0, 0, 3}, {0, 0, 0}}),
      rows({{r(-1, 2), n(1), r(5, 2), r(3, 2)},
            {r(-1, 2), n(2), r(3, 2), r(-1, 2)},
            {r(3, 2), n(-2), r(-3, 2), r(5, 2)},
            {n(2), n(-3), n(-2), n(5)}}),
      rows({{r(1, 3), r(1, 7)}, {r(-2, 5), r(9, 4)}}),
      // Entries beyond 64 bits, and an Add of rationals: FLINT's route.
      rows({{huge, n(1)}, {n(3), huge}}),
      rows({{pool.add({r(1, 2), n(3)}), n(1)}, {n(2), n(0)}}),
  };
  std::vector<std::vector<long>> c10(10, std::vector<long>(10));
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) c10[i - 1][j - 1] = (3 * i + 5 * j + i * j) % 11 - 5;
  }
  cases.push_back(ints(c10));
  for (const Matrix& m : cases) {
    const auto [poly, lambda] = characteristic_polynomial_lambda_minus_m(m, pool).value();
    const std::uint64_t before = pool.len();
    EXPECT_EQ(simplify(poly, pool).value, poly) << m.fmt(pool) << ": " << display_plain(pool, poly);
    EXPECT_EQ(pool.len(), before) << m.fmt(pool);
    // The same polynomial as the internal consumers' exact one.
    const CharPoly c = characteristic_polynomial(m, pool).value();
    ASSERT_TRUE(c.exact.has_value());
    const ExprId renamed =
        simplify_expanded(pool.add({c.poly, pool.mul({n(-1), subs(poly, SubsMapping{{lambda, c.lambda}}, pool)})}),
                          pool)
            .value;
    EXPECT_EQ(expr_rational_value(pool, renamed), BigRat(0)) << m.fmt(pool);
  }
}

}  // namespace
}  // namespace veltrane
