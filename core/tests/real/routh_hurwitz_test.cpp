/*
 * Checks a Routh array builder that turns a polynomial in s, with numeric or symbolic
 * coefficients, into a first column and a condition for all roots to lie in the open left
 * half-plane. Tests build polynomials in the fixture's pool, pass them through run, and read the
 * column directly or evaluate the condition exactly through holds. Random integer polynomials
 * compare that condition with roots found numerically, and the last tests fix the degree limit and
 * the refusal messages.
 */
#include "real/routh_hurwitz.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "eval/backends.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

class Routh : public ::testing::Test {
 protected:
  // The symbols below are created in this pool during initialisation, so it has to stay first.
  ExprPool pool;
  ExprId s = pool.symbol("s", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);

  ExprId sp(std::int32_t k) { return k == 1 ? s : pool.pow(s, pool.integer(k)); }
  // Σ coeffs[k]·s^k with integer coefficients.
  ExprId int_poly(const std::vector<std::int64_t>& coeffs) {
    // Coefficients are in ascending order; zeros leave no term and the constant carries no power,
    // so {3, 2} becomes 2·s + 3.
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < coeffs.size(); ++k) {
      if (coeffs[k] == 0) continue;
      const ExprId ck = pool.integer_i64(coeffs[k]);
      terms.push_back(k == 0 ? ck : pool.mul({ck, sp(static_cast<std::int32_t>(k))}));
    }
    return pool.add(terms);
  }

  RouthResult run(ExprId p) {
    auto r = routh_hurwitz(p, s, pool);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? std::move(r).value() : RouthResult{};
  }

  std::string text(ExprId e) { return display_plain(pool, e); }

  // The parameter b hides the fixture's symbol b in here. A failed evaluation also returns false,
  // but it fails the expectation first, so it cannot pass for an unstable polynomial.
  bool holds(const RouthResult& r, const RationalBindings& b = {}) {
    auto v = evaluate_predicate_exact(routh_condition_expr(r, pool), pool, b);
    EXPECT_TRUE(v.ok());
    return v.ok() && v.value();
  }
};

TEST_F(Routh, SymbolicCoefficients) {
  const RouthResult q = run(pool.add({sp(2), pool.mul({a, s}), b}));
  EXPECT_EQ(q.degree, 2u);
  ASSERT_EQ(q.first_column.size(), 3u);
  EXPECT_EQ(q.first_column[0], pool.integer(1));
  EXPECT_EQ(q.first_column[1], a);
  EXPECT_EQ(q.first_column[2], b);
  // The leading 1 adds no conjunct of its own; a and b alone decide.
  EXPECT_EQ(routh_condition_expr(q, pool), pool.pred_and({pool.gt(a, pool.integer(0)), pool.gt(b, pool.integer(0))}));

  const RouthResult cubic = run(pool.add({sp(3), pool.mul({a, sp(2)}), pool.mul({b, s}), c}));
  ASSERT_EQ(cubic.first_column.size(), 4u);
  EXPECT_EQ(cubic.first_column[3], c);
  // a·b − c in the third row, positive exactly when a·b > c.
  for (const auto& [av, bv, cv, want] : std::vector<std::tuple<int, int, int, bool>>{
           {2, 3, 5, true}, {2, 3, 6, false}, {2, 3, 7, false}, {-1, 3, 1, false}, {1, 1, 0, false}}) {
    RationalBindings env;
    env[a] = BigRat(av);
    env[b] = BigRat(bv);
    env[c] = BigRat(cv);
    EXPECT_EQ(holds(cubic, env), want) << av << " " << bv << " " << cv;
    auto third = evaluate_exact(cubic.first_column[2], pool, env);
    ASSERT_TRUE(third.ok());
    // The entry is not divided by the pivot a: for 2, 3, 5 it is 6 − 5 = 1, where the usual array
    // has 1/2. For 2, 3, 6 it is 0, which the strict comparison refuses.
    EXPECT_EQ(third.value(), BigRat(av * bv - cv));
  }
}

TEST_F(Routh, NumbersAndSigns) {
  const RouthResult five = run(pool.integer(5));
  EXPECT_EQ(five.degree, 0u);
  EXPECT_EQ(five.first_column, std::vector<ExprId>{pool.integer(5)});
  EXPECT_TRUE(holds(five));

  const RouthResult lin = run(int_poly({3, 2}));
  EXPECT_EQ(lin.first_column, (std::vector<ExprId>{pool.integer(2), pool.integer(3)}));
  EXPECT_EQ(
      text(routh_condition_expr(lin, pool)),
      text(pool.pred_and({pool.gt(pool.integer(2), pool.integer(0)), pool.gt(pool.integer(3), pool.integer(0))})));
  // −s² − s − 1 is stable: it is negated before the array is built.
  EXPECT_TRUE(holds(run(int_poly({-1, -1, -1}))));
  // s² − s² + s + 1 is s + 1: its zero leading coefficient is dropped.
  const RouthResult lower = run(pool.add({sp(2), pool.mul({pool.integer(-1), sp(2)}), s, pool.integer(1)}));
  EXPECT_EQ(lower.degree, 1u);
  EXPECT_TRUE(holds(lower));
  // √2·s² + s + 1: √2 is a generator of the coefficients, and its sign
  // decides.
  const RouthResult root2 =
      run(pool.add({pool.mul({pool.pow(pool.integer(2), pool.rational_i32(1, 2)), sp(2)}), s, pool.integer(1)}));
  EXPECT_EQ(root2.degree, 2u);
  // s³ + s² + s + 1 has roots ±i: a zero pivot, not stable.
  const RouthResult axis = run(int_poly({1, 1, 1, 1}));
  EXPECT_FALSE(holds(axis));
  // The third row gives 1·1 − 1·1 = 0, and a zero is what the column has to end in.
  EXPECT_EQ(axis.first_column.back(), pool.integer(0));
}

// A symbolic leading coefficient: stable when every entry has one sign.
TEST_F(Routh, SymbolicLeadingCoefficient) {
  const RouthResult r = run(pool.add({pool.mul({a, sp(2)}), pool.mul({b, s}), c}));
  for (const auto& [av, bv, cv, want] : std::vector<std::tuple<int, int, int, bool>>{
           {1, 2, 3, true}, {-1, -2, -3, true}, {-1, 2, 3, false}, {1, -2, 3, false}, {-2, -1, 1, false}}) {
    RationalBindings env;
    env[a] = BigRat(av);
    env[b] = BigRat(bv);
    env[c] = BigRat(cv);
    EXPECT_EQ(holds(r, env), want) << av << " " << bv << " " << cv;
  }
}

// The condition agrees with the roots on random integer polynomials: all
// roots in the open left half-plane, found by Durand–Kerner in doubles.
bool roots_in_left_half_plane(const std::vector<std::int64_t>& c) {
  // The coefficients are in ascending order. There must be at least two and the last must be
  // non-zero, as p divides by it to make the polynomial monic.
  const std::size_t n = c.size() - 1;
  std::vector<std::complex<double>> z(n);
  // Powers of one complex number of modulus about 0.985 give distinct starting points; two equal
  // points would put a zero in the divisor d.
  for (std::size_t k = 0; k < n; ++k) z[k] = std::pow(std::complex<double>(0.4, 0.9), static_cast<double>(k));
  auto p = [&](std::complex<double> x) {
    std::complex<double> v = 0;
    for (std::size_t k = c.size(); k-- > 0;) v = v * x + static_cast<double>(c[k]) / static_cast<double>(c[n]);
    return v;
  };
  // A fixed number of sweeps stands in for a convergence test. Each z[i] is updated in place, so
  // later roots in the same sweep already use it.
  for (int it = 0; it < 2000; ++it) {
    for (std::size_t i = 0; i < n; ++i) {
      std::complex<double> d = 1;
      for (std::size_t j = 0; j < n; ++j)
        if (j != i) d *= z[i] - z[j];
      z[i] -= p(z[i]) / d;
    }
  }
  // A real part within 1e-9 of zero counts as on the axis, matching a condition that is strict.
  for (const auto& r : z)
    if (r.real() >= -1e-9) return false;
  return true;
}

TEST_F(Routh, AgreesWithTheRoots) {
  std::mt19937 rng(1704);
  int stable = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + rng() % 6;
    std::vector<std::int64_t> co(n + 1);
    // Values run from 1 − 6 = −5 to 9 and are mostly positive, because a stable polynomial needs
    // coefficients of one sign.
    for (auto& v : co) v = static_cast<std::int64_t>(rng() % 9) + 1 - (rng() % 4 == 0 ? 6 : 0);
    // Keeps the degree at n and the root finder's division defined.
    if (co[n] == 0) co[n] = 1;
    const bool want = roots_in_left_half_plane(co);
    stable += want ? 1 : 0;
    EXPECT_EQ(holds(run(int_poly(co))), want) << "trial " << trial;
  }
  // Guards against agreement on unstable inputs alone.
  EXPECT_GT(stable, 20);
}

TEST_F(Routh, DegreeCap) {
  // 25 coefficients make degree 24, which is accepted; 26 make degree 25, which is not.
  std::vector<std::int64_t> c24(25, 1), c25(26, 1);
  const RouthResult r = run(int_poly(c24));
  EXPECT_EQ(r.degree, 24u);
  auto refused = routh_hurwitz(int_poly(c25), s, pool);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "CAD: Routh: characteristic polynomial degree exceeds the supported cap");
  EXPECT_EQ(refused.error().code(), "E-CAD-001");
}

TEST_F(Routh, Refusals) {
  const ExprId k = pool.symbol("k", Domain::Real);
  // Nothing is expanded on the caller's behalf: (s + 1)² and 2·(s + 1) are polynomials in s, yet
  // both are refused, with different texts.
  const std::vector<std::pair<ExprId, std::string>> cases = {
      {pool.pow(pool.add({s, pool.integer(1)}), pool.integer(2)), "Routh: not a polynomial in the analysis variable"},
      {pool.mul({pool.integer(2), pool.add({s, pool.integer(1)})}),
       "Routh: characteristic polynomial is not polynomial in the analysis variable"},
      {pool.add({pool.pow(s, pool.rational_i32(1, 2)), pool.integer(1)}),
       "Routh: not a polynomial in the analysis variable"},
  };
  for (const auto& [p, msg] : cases) {
    auto r = routh_hurwitz(p, s, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "CAD: " + msg);
  }
  // The coefficient sin(k) fails during conversion, and the CAD error passes on a conversion code
  // instead of E-CAD-001.
  auto conv = routh_hurwitz(pool.add({pool.mul({pool.func("sin", {k}), s}), pool.integer(1)}), s, pool);
  ASSERT_FALSE(conv.ok());
  EXPECT_EQ(conv.error().kind, CadError::Kind::Conversion);
  EXPECT_EQ(conv.error().code(), "E-POLY-006");
}

}  // namespace
}  // namespace veltrane
