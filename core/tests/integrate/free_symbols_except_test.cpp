/*
 * Checks the collection of the symbols in an expression apart from two excluded ids, which may be
 * whole subexpressions. Each table row gets a fresh output vector, compared exactly, so order and
 * duplicates count.
 */
#include "integrate/free_symbols_except.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

TEST(FreeSymbolsExcept, ReportsSymbolsInDiscoveryOrder) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  const ExprId c = pool.symbol("c", Domain::Real);
  // Fills the second exclusion slot in each case; it occurs in none of the expressions, so only x1
  // has an effect.
  const ExprId inf = pool.pos_infinity();
  const ExprId x_plus_c = pool.add({x, c});
  struct Case {
    const char* what;
    ExprId e;
    ExprId x1;
    ExprId x2;
    std::vector<ExprId> expected;
  };
  // In sin(b)^(a + b) the base is visited before the exponent, giving {b, a}, with the second b
  // dropped.
  const Case cases[] = {
      {"a·x + b·x", pool.add({pool.mul({a, x}), pool.mul({b, x})}), x, inf, {a, b}},
      {"the excluded id itself", x, x, inf, {}},
      {"a number", pool.integer(7), x, inf, {}},
      {"a symbol only inside a Piecewise", pool.add({x, pool.piecewise({{pool.lt(a, x), b}}, c)}), x, inf, {}},
      {"powers and functions, repeats once", pool.pow(pool.func("sin", {b}), pool.add({a, b})), x, inf, {b, a}},
      // An excluded compound hides its symbols only where it occurs.
      {"a compound excluded id", pool.mul({pool.func("exp", {x_plus_c}), c}), x_plus_c, inf, {c}},
      {"a compound excluded id, elsewhere absent", pool.func("exp", {x_plus_c}), x_plus_c, inf, {}},
  };
  for (const Case& t : cases) {
    std::vector<ExprId> out;
    collect_free_symbols_except(t.e, t.x1, t.x2, pool, out);
    EXPECT_EQ(out, t.expected) << t.what;
  }
}

}  // namespace
}  // namespace veltrane
