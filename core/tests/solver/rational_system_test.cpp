/*
 * Checks how an expression becomes a numerator, a denominator and a re-test polynomial, and how
 * the conversion refuses what it cannot expand. The fixture builds expressions in one pool, and
 * results are compared with polynomials parsed in the same variable order. Failures come back in
 * the result; an identically zero denominator also leaves a record, read by a separate take call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../poly/gbpoly_fixture.hpp"
#include "../support/budget_scope.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "solver/solve.hpp"
#include "solver/solve_records.hpp"

namespace veltrane {
namespace {

class RationalSystem : public ::testing::Test {
 protected:
  // Declared first because the initializers of x and y below use it, and members initialize in
  // declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId base, std::int64_t e) { return pool.pow(base, i(e)); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  ExprId xm1() { return add({x, i(-1)}); }
  // An integer of some 10,000 limbs.
  ExprId huge() { return pool.intern(node::Integer{BigInt(1) << 640000}); }
  // x, then e ↦ e^2 + e repeated `k` times: degree 2^k from 2k + 1 nodes.
  ExprId squared_sums(int k) {
    ExprId e = x;
    // Both uses of e name the same node, so the expression stays small while the degree doubles
    // each round: k = 3 gives degree 8.
    for (int j = 0; j < k; ++j) e = add({pw(e, 2), e});
    return e;
  }
};

TEST_F(RationalSystem, NumeratorDenominatorAndRetest) {
  struct Case {
    ExprId e;
    const char* n;
    const char* d;
    const char* k;
  };
  const std::vector<ExprId> xy{x, y};
  // Fractions are not reduced: x/(x-1) - 1/(x-1) becomes x(x-1) - (x-1) over (x-1)^2, both x^2 -
  // 2x + 1. The re-test keeps what was divided by even when it leaves the denominator: 1/(1/(x-1))
  // has denominator 1 but re-test x - 1, and x^-3 re-tests x rather than x^3. The float 2.5 enters
  // exactly as 5/2.
  const std::vector<Case> cases = {
      {add({mul({x, inv(xm1())}), mul({i(-1), inv(xm1())})}), "x^2 - 2*x + 1", "x^2 - 2*x + 1", "x^2 - 2*x + 1"},
      {add({mul({add({x, mul({i(-1), y})}), inv(y)}), mul({x, y})}), "x*y^2 + x - y", "y", "y"},
      {pw(x, -3), "1", "x^3", "x"},
      {inv(inv(xm1())), "x - 1", "1", "x - 1"},
      {pw(x, 0), "1", "1", "1"},
      {pw(i(0), 0), "1", "1", "1"},
      {mul({pool.float_(53, 2.5), x}), "5/2*x", "1", "1"},
  };
  for (const Case& c : cases) {
    auto r = rational_system_to_polys(c.e, xy, pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->numerator, gbtest::parse(c.n, "xy")) << c.n;
    EXPECT_EQ(r->denominator, gbtest::parse(c.d, "xy")) << c.d;
    EXPECT_EQ(r->retest, gbtest::parse(c.k, "xy")) << c.k;
  }
}

// A polynomial expression, small (taken straight to its numerator) or past
// the small size (a shared square of 80 terms, taken node by node), has the
// numerator expr_to_gbpoly gives and denominator and re-test 1.
TEST_F(RationalSystem, PolynomialsHaveDenominatorAndRetestOne) {
  std::vector<ExprId> terms;
  // The exponent pairs repeat with period 15, so the 80 terms collect into 15 monomials; the
  // constant one gets 1 + 16 + 31 + 46 + 61 + 76 = 231.
  for (int k = 0; k < 80; ++k) terms.push_back(mul({i(k + 1), pw(x, k % 5), pw(y, k % 3)}));
  const ExprId wide = add(terms);
  const std::vector<ExprId> cases = {
      add({add({x, i(1)}), mul({i(-1), i(2)})}),
      mul({pw(add({x, mul({q(1, 2), y})}), 3), add({y, i(-2)})}),
      pw(add({x, y}), 0),
      add({x, mul({i(-1), x})}),
      mul({wide, wide}),
  };
  const std::vector<ExprId> xy{x, y};
  for (ExprId e : cases) {
    auto r = rational_system_to_polys(e, xy, pool);
    auto direct = expr_to_gbpoly(e, xy, pool);
    ASSERT_TRUE(r.ok() && direct.ok());
    EXPECT_EQ(r->numerator, *direct);
    EXPECT_EQ(r->denominator, gbtest::parse("1", "xy"));
    EXPECT_EQ(r->retest, gbtest::parse("1", "xy"));
  }
}

TEST_F(RationalSystem, RefusalsNameWhatIsNotPolynomial) {
  const ExprId z = pool.symbol("z", Domain::Real);
  // Neither y nor z is in this list, yet x^y is reported for its exponent and not for the free
  // symbol.
  const std::vector<ExprId> xs{x};
  struct Case {
    ExprId e;
    const char* text;
  };
  // The largest exponent accepted is 2^32 - 1, so x^(2^32 - 1) times x goes past it by one
  // although each factor fits. An infinite float is refused even under a power of -1, where it
  // might otherwise pass for 0.
  const std::vector<Case> cases = {
      {pool.pow(x, pool.rational_i32(1, 2)), "symbolic or non-integer exponent"},
      {pool.pow(x, y), "symbolic or non-integer exponent"},
      {pool.func("sin", {x}), "function 'sin' is not a polynomial"},
      {pw(x, std::int64_t{1} << 32), "integer exponent too large to expand"},
      {pw(x, -(std::int64_t{1} << 32)), "integer exponent too large to expand"},
      // An expansion this large is refused rather than run.
      {pw(add({x, i(1)}), std::int64_t{1} << 24), "integer exponent too large to expand"},
      {mul({pw(x, (std::int64_t{1} << 32) - 1), x}), "integer exponent too large to expand"},
      {mul({add({x, huge()}), add({x, i(2), huge()})}), "product too large to multiply out"},
      {pool.lt(x, i(1)), "unsupported expression node"},
      {z, "free symbol 'z' not in variable list"},
      {add({x, pool.float_(53, std::nan(""))}), "the float coefficient NaN has no finite value"},
      {pw(add({x, pool.float_(53, -HUGE_VAL)}), -1), "the float coefficient -inf has no finite value"},
  };
  for (const Case& c : cases) {
    auto r = rational_system_to_polys(c.e, xs, pool);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text, c.text);
  }
  const std::vector<ExprId> xy{x, y};
  EXPECT_FALSE(rational_system_to_polys(pool.pow(x, y), xy, pool).ok());
  // 2^32 − 1 passes: x raised to it is one monomial.
  auto big = rational_system_to_polys(pw(x, (std::int64_t{1} << 32) - 1), xs, pool);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->numerator.size(), 1u);
  EXPECT_EQ(big->numerator.exponents(0)[0], 0xFFFFFFFFu);
}

TEST_F(RationalSystem, AnExpansionPastTheBudgetIsRefusedBeforeItStarts) {
  // The hour allowed is not used up: the stop has to come from the predicted cost of expanding a
  // polynomial of degree 2^40, not from elapsed time.
  BudgetScope scope({std::chrono::hours(1), std::nullopt, std::nullopt, std::nullopt});
  auto r = rational_system_to_polys(squared_sums(40), std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().budget_stop().has_value()) << r.error().display();
  EXPECT_GT(r.error().budget_stop()->predicted, Duration{0});
}

TEST_F(RationalSystem, IdenticallyZeroDenominatorSetsTheRecord) {
  (void)solve_tls_take_record();
  auto r = rational_system_to_polys(inv(add({x, mul({i(-1), x})})), std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "not a polynomial: equation is undefined everywhere: a denominator is identically zero");
  // The record holds the bare cause, without the two prefixes that display() shows, and taking it
  // leaves nothing behind for a later test.
  EXPECT_EQ(solve_tls_take_record(), std::optional<std::string>("a denominator is identically zero"));
}

TEST_F(RationalSystem, PowersBySquaring) {
  const GbPoly p = gbtest::parse("x + 1", "x");
  // 5 is 101 in binary, so squaring twice gives p^4 and one more factor p completes it; the
  // coefficients are the binomials 1, 5, 10, 10, 5, 1.
  EXPECT_EQ(gbpoly_pow_by_squaring(p, 5), gbtest::parse("x^5 + 5*x^4 + 10*x^3 + 10*x^2 + 5*x + 1", "x"));
  EXPECT_EQ(gbpoly_pow_by_squaring(GbPoly(1), 0), gbtest::parse("1", "x"));
  EXPECT_EQ(gbpoly_mul_skip_one(p, gbtest::parse("1", "x")), p);
}

}  // namespace
}  // namespace veltrane
