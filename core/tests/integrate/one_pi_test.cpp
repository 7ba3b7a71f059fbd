// π is one symbol: the kernel's constant folding, the limit engine's
// builders and the integration engine's checks all mean the same node, so
// π made in one place cancels π made in another, and the numeric checks
// evaluate it.
#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "calculus/limit_helpers.hpp"
#include "integrate/integrand_tests.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "transform/fourier.hpp"

namespace veltrane {
namespace {

TEST(OnePi, EveryBuilderMakesTheSamePi) {
  ExprPool pool;
  const ExprId two = pool.integer(2);
  struct Made {
    const char* where;
    ExprId pi;
  };
  const Made made[] = {
      {"the pool", pool.pi_symbol()},
      {"constant folding of 2·arg(I)",
       simplify(pool.mul({two, pool.func("arg", {pool.imaginary_unit()})}), pool).value},
      {"the limit builders' 2·(π/2)", pool.mul({two, half_pi(pool)})},
  };
  for (const Made& p : made) {
    for (const Made& q : made) {
      const ExprId difference = pool.add({p.pi, pool.mul({pool.integer(-1), q.pi})});
      EXPECT_EQ(simplify(difference, pool).value, pool.integer(0))
          << p.where << " - " << q.where << ": " << display_plain(pool, difference);
    }
    EXPECT_EQ(is_finite_real_constant(p.pi, pool), std::numbers::pi) << p.where;
  }
}

// The transforms write π into their closed forms: it is the pool's.
TEST(OnePi, TheFourierTransformUsesThePoolsPi) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId xi = pool.symbol("xi", Domain::Real);
  const ExprId gaussian = pool.func("exp", {pool.mul({pool.integer(-1), pool.pow(x, pool.integer(2))})});
  const Result<ExprId, TransformError> g = fourier_transform(gaussian, x, xi, pool);
  ASSERT_TRUE(g.ok());
  std::set<ExprId> symbols;
  collect_symbols(pool, g.value(), symbols);
  bool has_pi = false;
  for (ExprId s : symbols) {
    if (std::get<node::Symbol>(pool.get(s)).name != "pi") continue;
    has_pi = true;
    EXPECT_EQ(s, pool.pi_symbol());
  }
  EXPECT_TRUE(has_pi) << display_plain(pool, g.value());
}

}  // namespace
}  // namespace veltrane
