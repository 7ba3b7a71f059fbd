#include "integrate/algebraic/genus2_torsion_log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/residue_divisor.hpp"

namespace veltrane {
namespace {

QPoly gtl_poly(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

BigRat gtl_q(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// Fields y, x, residue, branch, ramification, kind.
ResiduePlace gtl_place(long x, long y, BigRat residue, std::uint8_t kind = 0) {
  return ResiduePlace{BigRat(y), BigRat(x), std::move(residue), 0, 1, kind};
}

struct Genus2LogFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  // B = c/(x·P): the differential c·dx/(x·√P).
  std::vector<RatFn> over_x_sqrt(const QPoly& p, const BigRat& c) {
    return {RatFn::from_i64(0), RatFn::make(QPoly{c}, qpoly_mul(gtl_poly({0, 1}), p))};
  }
  // (1/5)·log((√P − 1)/(√P + 1)).
  ExprId expected_log(const QPoly& p, const BigRat& c) {
    const ExprId y = pool.func("sqrt", {qpoly_to_expr(p, x, pool)});
    const ExprId q =
        pool.mul({pool.add({y, pool.integer(-1)}), pool.pow(pool.add({y, pool.integer(1)}), pool.integer(-1))});
    return pool.mul({rational_to_expr(pool, c), pool.func("log", {q})});
  }
};

// ∫ dx/(x·√(x⁵ + 1)) = ⅕·log((√(x⁵+1) − 1)/(√(x⁵+1) + 1)) from the places and
// order the residue divisor and the torsion search give; the same with the
// leading coefficient 2 (the monic model is Y² = X⁵ + 16), and with
// residues ½ and −½ (L = 2, so c = 1/10).
TEST_F(Genus2LogFixture, TorsionLogarithms) {
  struct Case {
    const char* what;
    QPoly p;
    BigRat scale;  // the integrand is scale·dx/(x·√P)
    BigRat c;      // the expected coefficient of the logarithm
  };
  const std::vector<Case> cases = {
      {"x⁵ + 1", gtl_poly({1, 0, 0, 0, 0, 1}), gtl_q(1), gtl_q(1, 5)},
      {"2x⁵ + 1", gtl_poly({1, 0, 0, 0, 0, 2}), gtl_q(1), gtl_q(1, 5)},
      {"half residues", gtl_poly({1, 0, 0, 0, 0, 1}), gtl_q(1, 2), gtl_q(1, 10)},
  };
  for (const Case& c : cases) {
    const std::vector<RatFn> integrand = over_x_sqrt(c.p, c.scale);
    const std::optional<ResidueDivisor> divisor = residue_divisor(2, c.p, integrand);
    ASSERT_TRUE(divisor.has_value()) << c.what;
    const TorsionVerdict order = find_order(2, c.p, divisor->places);
    ASSERT_EQ(order, TorsionVerdict::torsion(5)) << c.what;
    DerivationLog log;
    const std::optional<ExprId> f =
        genus2_coates_torsion_log(c.p, divisor->places, order.order, integrand, x, pool, log);
    ASSERT_TRUE(f.has_value()) << c.what;
    ASSERT_EQ(log.steps.size(), 1U) << c.what;
    EXPECT_STREQ(log.steps[0].rule, "genus2_coates_torsion_log");
    EXPECT_EQ(log.steps[0].before, pool.func("sqrt", {qpoly_to_expr(c.p, x, pool)}));
    EXPECT_EQ(log.steps[0].after, *f);
    // The same function as the closed form, not only up to a constant.
    const ExprId g = expected_log(c.p, c.c);
    for (double xv : {0.3, 0.8, 1.7, 3.1}) {
      const std::optional<double> fv = eval_f64_at(*f, x, xv, pool);
      const std::optional<double> gv = eval_f64_at(g, x, xv, pool);
      ASSERT_TRUE(fv && gv) << c.what << " at " << xv;
      EXPECT_NEAR(*fv, *gv, 1e-10 * (1 + std::abs(*gv))) << c.what << " at " << xv;
    }
  }
}

TEST_F(Genus2LogFixture, NotFound) {
  const QPoly quintic = gtl_poly({1, 0, 0, 0, 0, 1});
  const std::vector<ResiduePlace> pair = {gtl_place(0, -1, gtl_q(-1)), gtl_place(0, 1, gtl_q(1))};
  const std::vector<RatFn> integrand = over_x_sqrt(quintic, gtl_q(1));
  // dx/(x√P) + d(√P): the residues are those of the logarithm, which alone
  // is no antiderivative any more.
  const RatFn extra = RatFn::make(gtl_poly({0, 0, 0, 0, 5}), qpoly_scale(quintic, gtl_q(2)));
  const std::vector<RatFn> with_algebraic_part = {RatFn::from_i64(0), RatFn::add(integrand[1], extra)};
  struct Case {
    const char* what;
    QPoly p;
    std::vector<ResiduePlace> places;
    std::uint64_t order;
    std::vector<RatFn> integrand;
  };
  const std::vector<Case> cases = {
      {"even degree", gtl_poly({1, 0, 0, 0, 0, 0, 1}), pair, 5, integrand},
      {"only the place at infinity", quintic, {gtl_place(0, 0, gtl_q(1), 1)}, 5, integrand},
      {"no finite place", quintic, {}, 5, integrand},
      {"the order too small: not principal", quintic, pair, 1, integrand},
      {"an algebraic part is missing", quintic, pair, 5, with_algebraic_part},
      {"places off the curve", quintic, {gtl_place(1, 1, gtl_q(1)), gtl_place(1, -1, gtl_q(-1))}, 5, integrand},
  };
  for (const Case& c : cases) {
    DerivationLog log;
    EXPECT_FALSE(genus2_coates_torsion_log(c.p, c.places, c.order, c.integrand, x, pool, log).has_value()) << c.what;
    EXPECT_TRUE(log.steps.empty()) << c.what;
  }
}

}  // namespace
}  // namespace veltrane
