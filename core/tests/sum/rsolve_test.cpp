/*
 * Pins down, through exact rationals and error texts, the stages of solving a linear recurrence in
 * n: bringing an equation to monic form, finding the characteristic roots, building the
 * homogeneous solution and fitting its constants to initial values. An equation is passed as one
 * expression that is taken to equal zero. Normalized coefficients run from the highest shift down,
 * while polynomials are listed from the constant term up, so the order matters when a case is
 * added. Expressions are compared by id, so both sides of a comparison must come from the
 * fixture's pool.
 */
#include "sum/rsolve.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

struct Rsolve : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId f(std::int64_t s) { return pool.func("f", {pool.add({n, pool.integer_i64(s)})}); }
  ExprId f0() { return pool.func("f", {n}); }
  ExprId q(std::int64_t a, std::int64_t b = 1) { return pool.rational_i64(a, b); }
  ExprId sum(std::vector<ExprId> t) { return pool.add(std::move(t)); }
  ExprId times(ExprId c, ExprId e) { return pool.mul({c, e}); }

  // A refusal is recorded without ending the test, and the empty record returned then makes the
  // caller's own checks fail as well.
  NormalizedRecurrence normalized(ExprId eq) {
    auto r = normalize_recurrence(pool, eq, n, "f");
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : NormalizedRecurrence{};
  }
  // Success comes back as the text "ok", so an equation that is accepted by mistake shows up as a
  // plain text mismatch.
  std::string failure(ExprId eq) {
    auto r = normalize_recurrence(pool, eq, n, "f");
    return r.ok() ? std::string("ok") : r.error().display();
  }
};

std::vector<BigRat> rats(std::initializer_list<BigRat> v) { return v; }

TEST_F(Rsolve, NormalizesShiftsCoefficientsAndRhs) {
  NormalizedRecurrence a = normalized(sum({f(1), times(q(-2), f0())}));
  EXPECT_EQ(a.coeffs, rats({1, -2}));
  EXPECT_EQ(a.top_shift, 1);
  EXPECT_TRUE(a.rhs.is_zero());

  // The rhs n is moved down by 2.
  NormalizedRecurrence b = normalized(sum({f(2), times(q(-1), f(1)), times(q(-1), f0()), times(q(-1), n)}));
  // The equation has −n on the left, so n goes to the right with its sign turned; replacing n by n
  // − 2 gives −2 + n.
  EXPECT_EQ(b.coeffs, rats({1, -1, -1}));
  EXPECT_EQ(b.top_shift, 2);
  EXPECT_EQ(b.rhs.coeffs, rats({-2, 1}));

  // n/2 moved down by 1 and divided by the leading 2: n/4 − 1/4, exactly.
  NormalizedRecurrence c = normalized(sum({times(q(2), f(1)), times(q(-1), f0()), times(q(-1, 2), n)}));
  EXPECT_EQ(c.coeffs, rats({1, BigRat(-1, 2)}));
  EXPECT_EQ(c.rhs.coeffs, rats({BigRat(-1, 4), BigRat(1, 4)}));

  // Negative shifts: f(n) − f(n − 3) has order 3 and top shift 0.
  NormalizedRecurrence d = normalized(sum({f0(), times(q(-1), f(-3))}));
  // The shifts −1 and −2 do not occur in the equation, and their places are filled with 0.
  EXPECT_EQ(d.coeffs, rats({1, 0, 0, -1}));
  EXPECT_EQ(d.top_shift, 0);
}

TEST_F(Rsolve, NormalizationRefusals) {
  // The index −n has coefficient −1, and the constant index 3 below has coefficient 0; both break
  // the same rule.
  EXPECT_EQ(failure(pool.func("f", {times(q(-1), n)})),
            "rsolve: recurrence variable must appear with coefficient 1 in each index");
  EXPECT_EQ(failure(pool.func("f", {q(3)})),
            "rsolve: recurrence variable must appear with coefficient 1 in each index");
  EXPECT_EQ(failure(sum({times(n, f(1)), times(q(-1), f0())})),
            "rsolve: unsupported: f((n + 1)) is multiplied by n, which is not a rational number; rsolve solves linear "
            "recurrences with constant rational coefficients only");
  EXPECT_EQ(failure(sum({times(pool.func("sin", {n}), f(1)), f0()})),
            "rsolve: unsupported: f((n + 1)) is multiplied by sin(n), which is not a rational number; rsolve solves "
            "linear recurrences with constant rational coefficients only");
  EXPECT_EQ(failure(sum({times(f0(), f(1)), q(-1)})), "rsolve: nonlinear term in sequence variable");
  // The call rfind(prefix, 0) yields 0 just when the message starts with the prefix, so the
  // wording after it is left open.
  EXPECT_EQ(failure(sum({f(1), pool.func("g", {n})})).rfind("rsolve: non-polynomial rhs: ", 0), 0u);
  EXPECT_EQ(failure(sum({f(1), pool.func("sin", {f0()})})), "rsolve: right-hand side still references the sequence");
  EXPECT_EQ(failure(sum({f(1), pool.pow(n, pool.integer(100000))})),
            "rsolve: unsupported: right-hand side of degree 100000 is beyond this solver");
}

TEST_F(Rsolve, OrderTwoCharacteristicDegenerateAndComplex) {
  auto zero = rsolve_order2_characteristic(pool, 1, 0, 0, n);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().display(), "rsolve: unsupported: degenerate characteristic (double root at 0)");
  // 2x² + 2 has the roots ±i.
  auto complex = rsolve_order2_characteristic(pool, 2, 0, 2, n);
  ASSERT_FALSE(complex.ok());
  EXPECT_EQ(complex.error().display(), "rsolve: unsupported: complex roots");
  // A common factor changes nothing: 3·(x − 2)² gives 2^n and n·2^n.
  auto dbl = rsolve_order2_characteristic(pool, 3, -12, 12, n);
  ASSERT_TRUE(dbl.ok());
  const ExprId two_n = pool.pow(pool.integer(2), n);
  EXPECT_EQ(dbl.value().first, two_n);
}

TEST_F(Rsolve, RationalRootsAscendingWithMultiplicities) {
  struct Case {
    std::vector<BigRat> chi;  // ascending
    std::vector<std::pair<BigRat, std::uint64_t>> roots;
  };
  const std::vector<Case> cases = {
      {{-6, 11, -6, 1}, {{1, 1}, {2, 1}, {3, 1}}},
      {{-30, 31, -10, 1}, {{2, 1}, {3, 1}, {5, 1}}},
      {{-1, 3, -3, 1}, {{1, 3}}},
      {{1, -3, 0, 4}, {{-1, 1}, {BigRat(1, 2), 2}}},
      // (x − 2)(x² − 1/4): the roots ±1/2 come out of the rational search.
      {{BigRat(1, 2), BigRat(-1, 4), -2, 1}, {{BigRat(-1, 2), 1}, {BigRat(1, 2), 1}, {2, 1}}},
      // x(x − 1)(x − 2): χ(0) = 0 admits only ±1/q candidates; the leftover
      // x² − 2x is split by its square discriminant.
      {{0, 2, -3, 1}, {{1, 1}, {2, 1}, {0, 1}}},
  };
  // The order of the roots is compared too. In the last case the search finds 1, and the leftover
  // quadratic then adds 2 and 0, so that list is not ascending as a whole.
  for (const Case& c : cases) {
    RatUniPoly chi;
    chi.coeffs = c.chi;
    auto r = characteristic_rational_roots(chi);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value(), c.roots);
  }
  // In turn: x³ − 2 has no rational root; x(x − 2)(x − 3) has three, but with χ(0) = 0 neither 1
  // nor −1 is among them, so nothing is split off; (x − 1)(x² + 1) leaves a complex pair; (x −
  // 1)(x² − 2) leaves the irrational ±√2.
  const std::vector<std::pair<std::vector<BigRat>, std::string>> refusals = {
      {{-2, 0, 0, 1}, "rsolve: unsupported: characteristic leftover degree 3"},
      {{0, 6, -5, 1}, "rsolve: unsupported: characteristic leftover degree 3"},
      {{-1, 1, -1, 1}, "rsolve: unsupported: complex characteristic roots"},
      {{2, -2, -1, 1}, "rsolve: unsupported: order-3+ with irreducible quadratic characteristic tail"},
  };
  for (const auto& [coeffs, text] : refusals) {
    RatUniPoly chi;
    chi.coeffs = coeffs;
    auto r = characteristic_rational_roots(chi);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), text);
  }
}

TEST_F(Rsolve, RepeatedRootTermsCarryPowersOfN) {
  // The coefficients are those of (x − 1)³, highest power first. A root of multiplicity 3 needs
  // three independent terms and so three constants, numbered from C0.
  auto h = homogeneous_solution(pool, NormalizedRecurrence{rats({1, -3, 3, -1}), {}, 3}, n);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(h.value().constants.size(), 3u);
  EXPECT_EQ(h.value().constants[2], pool.symbol("C2", Domain::Real));
}

TEST_F(Rsolve, InitialValuesThatFixNothingAreRefused) {
  // f(n) = 0·f(n − 1) (order one with root 0): the value at 3 says nothing of C0.
  const NormalizedRecurrence rec{rats({1, 0}), {}, 1};
  // Order one accepts the root 0, unlike the double root at 0 in the order-two solver, so the
  // refusal comes from the fitting step.
  auto h = homogeneous_solution(pool, rec, n);
  ASSERT_TRUE(h.ok());
  auto fit =
      fit_initial_values(pool, rec, n, h.value().expr, h.value().constants, pool.integer(0), {{3, pool.integer(1)}});
  ASSERT_FALSE(fit.ok());
  EXPECT_EQ(fit.error().display(),
            "rsolve: initial values: the initial values at indices 3 do not determine the constants");
}

TEST_F(Rsolve, PolynomialHelpers) {
  // (x − 2)³ = −8 + 12x − 6x² + x³, listed from the constant term up.
  EXPECT_EQ(shifted_power_poly(3, 2).coeffs, rats({-8, 12, -6, 1}));
  EXPECT_EQ(shifted_power_poly(0, 1).coeffs, rats({1}));
  // Reversal turns the 0 at the front into a zero leading coefficient, which has to be dropped to
  // leave degree 2.
  EXPECT_EQ(reversed_poly(rats({0, 1, -5, 6})).coeffs, rats({6, -5, 1}));
  // Reversal takes highest-first coefficients to a polynomial: 1, −5, 6 becomes x² − 5x + 6, and 9
  // − 15 + 6 = 0 at x = 3.
  EXPECT_EQ(ratunipoly_eval(reversed_poly(rats({1, -5, 6})), 3), 0);
  // The second row is twice the first, so the system is consistent but has no unique solution, and
  // that counts as no result.
  EXPECT_FALSE(gauss_jordan_solve({{1, 2}, {2, 4}}, {1, 2}).has_value());
  // The first pivot is 0, so the rows must be exchanged: 2x = 4 and y = 3.
  EXPECT_EQ(*gauss_jordan_solve({{0, 1}, {2, 0}}, {3, 4}), rats({2, 3}));
}

TEST_F(Rsolve, LinearRecurrenceOrderOneAndDoubleRoot) {
  auto a = solve_linear_recurrence_homogeneous(pool, n, {-2, 1}, {pool.integer(3)});
  ASSERT_TRUE(a.ok());
  // 4, −4, 1 are the coefficients of a perfect square, so one root occurs twice and two initial
  // values go with its two constants.
  auto b = solve_linear_recurrence_homogeneous(pool, n, {4, -4, 1}, {pool.integer(1), pool.integer(4)});
  ASSERT_TRUE(b.ok());
  auto c = solve_linear_recurrence_homogeneous(pool, n, {1, 0, 1}, {pool.integer(1), pool.integer(4)});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().display(), "recurrence order 2 is not supported (max 2)");
}

}  // namespace
}  // namespace veltrane
