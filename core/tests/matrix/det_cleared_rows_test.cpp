// The rows of a matrix in one symbol cleared of their denominators: the
// dense univariate ring reads sums of terms c·x^k straight from the nodes,
// the multivariate ring converts every entry as a rational function; both
// must give the same rows and the same multiplier.
#include <gtest/gtest.h>

#include "matrix/det_elimination.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

FlintPoly cleared_row_as_univariate(const FlintMPoly& p) {
  FlintPoly out;
  EXPECT_NE(fmpz_mpoly_get_fmpz_poly(out.get(), p.get(), 0, p.ctx().get()), 0);
  return out;
}

TEST(DetClearedRows, DenseRowsEqualTheRationalFunctionRows) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto q = [&](int n, int d) { return pool.rational_i32(n, d); };
  auto i = [&](int n) { return pool.integer(n); };
  auto pow = [&](int k) { return pool.pow(x, i(k)); };
  // Entries of every form the dense reading takes (numbers, x, x^k, x^0,
  // products with several numbers, sums with rational coefficients, terms
  // that cancel, a large coefficient) and forms it leaves to the general
  // conversion (a power of a sum, a reciprocal).
  const std::vector<ExprId> entries{
      i(-7),
      q(3, 4),
      x,
      pool.add({pool.mul({i(3), x}), i(-5)}),
      pool.add({pool.mul({q(2, 3), pow(2)}), q(-1, 6)}),
      pool.mul({i(2), q(3, 4), pow(3)}),
      pool.add({x, pool.mul({i(-1), x})}),
      pool.add({pool.mul({q(1, 2), x}), pool.mul({q(1, 2), x}), q(5, 2)}),
      pool.mul({pow(0), i(4)}),
      pool.add({pool.mul({pool.integer_i64(1000000000000000000), pool.integer_i64(1000000000000000000), x}), i(1)}),
      pool.pow(pool.add({x, i(1)}), i(2)),
      pool.pow(x, i(-1)),
      pool.add({pool.mul({q(4, 9), pow(2)}), pool.mul({q(2, 3), x})}),
      pool.add({q(1, 6), pool.mul({q(1, 10), pow(5)}), pool.mul({q(1, 15), x})}),
      pool.mul({q(-2, 5), x}),
      pool.add({i(0), pool.mul({i(6), pow(4)})}),
  };
  const std::size_t n = 4;
  std::vector<std::vector<ExprId>> rows(n);
  for (std::size_t k = 0; k < entries.size(); ++k) rows[k / n].push_back(entries[k]);
  const Matrix m = Matrix::from_rows(rows).value();
  const std::vector<ExprId> gens{x};
  const auto dense = cleared_rows_in_one_symbol(m, gens, pool);
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(1);
  const auto sparse = cleared_rows(m, gens, ctx, pool);
  ASSERT_TRUE(dense && dense->ok());
  ASSERT_TRUE(sparse && sparse->ok());
  ASSERT_EQ(dense->value().a.size(), sparse->value().a.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_TRUE(fmpz_poly_equal(dense->value().a[k].get(), cleared_row_as_univariate(sparse->value().a[k]).get()))
        << "entry " << k;
  }
  EXPECT_TRUE(fmpz_poly_equal(dense->value().scale.get(), cleared_row_as_univariate(sparse->value().scale).get()));
}

}  // namespace
}  // namespace veltrane
