#pragma once
// Expression builders and polynomial helpers shared by the multivariate
// polynomial tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poly/multipoly.hpp"

namespace veltrane::test {

class MultiPolyFixture : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  std::vector<ExprId> xy{x, y};

  ExprId I(std::int64_t n) { return pool.integer_i64(n); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, std::int64_t e) { return pool.pow(b, I(e)); }
  ExprId neg(ExprId e) { return mul({I(-1), e}); }

  // The polynomial of expr over vars; the conversion must succeed.
  MultiPoly mp(ExprId expr, std::vector<ExprId> vars) {
    auto r = MultiPoly::from_symbolic(expr, std::move(vars), pool);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? std::move(*r) : MultiPoly{};
  }
  MultiPoly mxy(ExprId expr) { return mp(expr, xy); }
  std::string text(const MultiPoly& p) { return multipoly_text(p, pool); }
};

}  // namespace veltrane::test
