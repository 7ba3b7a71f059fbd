// The walks of the integration engine over expressions with heavy sharing:
// each level of (e + 1)·(e + 2) doubles the number of paths to the bottom,
// so sixty levels are only walkable when a shared node is visited once.
#include <gtest/gtest.h>

#include "integrate/antiderivative_check.hpp"
#include "integrate/definite_soundness.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/tower_generators.hpp"

namespace veltrane {
namespace {

ExprId sw_doubling_tower(ExprId bottom, int levels, ExprPool& pool) {
  ExprId e = bottom;
  for (int k = 0; k < levels; ++k) {
    e = pool.mul({pool.add({e, pool.integer(1)}), pool.add({e, pool.integer(2)})});
  }
  return e;
}

TEST(SharedWalks, EveryWalkVisitsASharedNodeOnce) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId ex = pool.func("exp", {x});
  const ExprId e = sw_doubling_tower(pool.mul({y, ex}), 60, pool);

  EXPECT_FALSE(is_polynomial_in_var(e, x, pool));
  EXPECT_TRUE(is_polynomial_in_var(sw_doubling_tower(x, 60, pool), x, pool));
  EXPECT_FALSE(contains_inverse_trig(e, pool));
  EXPECT_FALSE(contains_infinity_or_zero_division(e, pool));
  EXPECT_FALSE(contains_var_radical(e, x, pool));
  EXPECT_FALSE(independent_of(e, x, pool));

  std::vector<ExprId> params;
  free_parameters(e, x, pool.pos_infinity(), pool, params);
  EXPECT_EQ(params, std::vector<ExprId>{y});
  params.clear();
  F64Bindings env;
  collect_free_parameters(e, x, pool, params, env);
  EXPECT_EQ(params, std::vector<ExprId>{y});

  EXPECT_EQ(exp_log_generators(e, x, pool), (std::vector<TowerGenerator>{{TowerGenerator::Exp, x, ex}}));
}

}  // namespace
}  // namespace veltrane
