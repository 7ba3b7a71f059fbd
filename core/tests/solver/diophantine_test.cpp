/*
 * Tests integer solutions of equations in two variables: linear equations, circles and Pell-type
 * equations, along with the sum-of-two-squares and Pell helpers used on their own. Equations are
 * built from coefficient lists, passed to diophantine with the variables in the order x, y, and
 * the answers are mostly checked by substituting them back in exact rational arithmetic. Other
 * results are compared with a direct search or with known counts. The remaining tests pin the
 * refusals, where the error kind, code or message matters because a refusal must not be mistaken
 * for a proof that no solution exists.
 */
#include "solver/diophantine.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "budget/budget.hpp"
#include "eval/backends.hpp"

namespace veltrane {
namespace {

using SK = DiophantineSolution::Kind;
using DK = DiophantineError::Kind;

// c·x^i·y^j
struct Term {
  std::int64_t c;
  // Exponents of x and y, both 0 for the constant term: {-2, 0, 2} is -2·y² and {-5, 0, 0} is -5.
  std::uint32_t i, j;
};

class Dioph : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  // Builds the sum that is to equal zero. The coefficient is kept as a factor even when it is 0 or
  // 1, so {0, 1, 0} puts 0·x into the expression and the solver has to cope with it. A variable
  // with exponent 0 is left out and one with exponent 1 appears without a power.
  ExprId poly(const std::vector<Term>& terms) {
    std::vector<ExprId> sum;
    for (const Term& t : terms) {
      std::vector<ExprId> f{pool.integer_i64(t.c)};
      if (t.i > 0) f.push_back(t.i == 1 ? x : pool.pow(x, pool.integer(static_cast<std::int32_t>(t.i))));
      if (t.j > 0) f.push_back(t.j == 1 ? y : pool.pow(y, pool.integer(static_cast<std::int32_t>(t.j))));
      sum.push_back(f.size() == 1 ? f[0] : pool.mul(f));
    }
    return pool.add(sum);
  }

  // A failed evaluation is recorded but does not end the test; the odd value -999999 is returned
  // so that later comparisons are unlikely to pass by accident.
  BigRat value(ExprId e, const RationalBindings& b = {}) {
    auto v = evaluate_exact(e, pool, b);
    EXPECT_TRUE(v.ok());
    return v.ok() ? v.value() : BigRat(-999999);
  }

  // The equation at the point (x, y).
  BigRat at(ExprId eq, const BigRat& xv, const BigRat& yv) {
    RationalBindings b;
    b[x] = xv;
    b[y] = yv;
    return value(eq, b);
  }

  // The order x, y fixes the meaning of the results: index 0 of a point or family belongs to x. If
  // the solver refuses, the failure is recorded with its message and an empty solution is
  // returned, so callers check the kind before reading more.
  DiophantineSolution solve(ExprId eq) {
    const ExprId vars[] = {x, y};
    auto r = diophantine(pool, eq, vars);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? r.value() : DiophantineSolution{};
  }

  // Counterpart of solve: here a solution is the failure, and the error is returned for
  // inspection.
  DiophantineError refuse(ExprId eq) {
    const ExprId vars[] = {x, y};
    auto r = diophantine(pool, eq, vars);
    EXPECT_FALSE(r.ok());
    return r.ok() ? DiophantineError{} : r.error();
  }

  // Every family satisfies the equation at t = −3 … 3.
  void expect_families_solve(ExprId eq, const DiophantineSolution& s) {
    // A fatal assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(s.kind, SK::ParametricLinear);
    ASSERT_FALSE(s.families.empty());
    // The parametric pair has to repeat the first family, so both ways of reading the answer
    // agree.
    EXPECT_EQ(s.parametric[0], s.families[0][0]);
    EXPECT_EQ(s.parametric[1], s.families[0][1]);
    for (const auto& f : s.families) {
      // For entries linear in t, substitution gives a polynomial in t of degree at most two. Three
      // zeros would already make it vanish everywhere, so seven values leave room to spare.
      for (int t = -3; t <= 3; ++t) {
        RationalBindings b;
        b[s.parameter] = BigRat(t);
        EXPECT_EQ(at(eq, value(f[0], b), value(f[1], b)), 0) << "t = " << t;
      }
    }
  }

  // Returns the numerator alone, so it suits only values known to be integers: 5/2 would come back
  // as 5.
  BigInt int_of(ExprId e) { return value(e).get_num(); }
};

TEST_F(Dioph, LinearFamilies) {
  // Includes a common factor, 12x - 18y + 30 = 6·(2x - 3y + 5), and equations that fix a single
  // variable: 7x - 21 gives x = 3 with y free, and 0·x + 4y + 8 gives y = -2 with x free.
  const std::vector<std::vector<Term>> cases = {
      {{1, 1, 0}, {2, 0, 1}, {-5, 0, 0}}, {{-1, 1, 0}, {-1, 0, 1}, {5, 0, 0}}, {{12, 1, 0}, {-18, 0, 1}, {30, 0, 0}},
      {{7, 1, 0}, {-21, 0, 0}},           {{0, 1, 0}, {4, 0, 1}, {8, 0, 0}},
  };
  for (const auto& c : cases) {
    const ExprId eq = poly(c);
    expect_families_solve(eq, solve(eq));
  }
  // x + 2y − 5: x(t) = 5 + 2·_t, y(t) = 0 + (−1)·1·_t, numbers not folded.
  const DiophantineSolution s = solve(poly({{1, 1, 0}, {2, 0, 1}, {-5, 0, 0}}));
  // Asking the pool for the same name and domain again yields the same id, which is what lets the
  // test compare the parameter directly.
  const ExprId t = pool.symbol("_t", Domain::Integer);
  EXPECT_EQ(s.parameter, t);
  EXPECT_EQ(s.parametric[0], pool.add({pool.integer(5), pool.mul({pool.integer(2), t})}));
  EXPECT_EQ(s.parametric[1], pool.add({pool.integer(0), pool.mul({pool.integer(-1), pool.integer(1), t})}));
  // −x − y + 5 starts at (0, 5).
  const DiophantineSolution m = solve(poly({{-1, 1, 0}, {-1, 0, 1}, {5, 0, 0}}));
  RationalBindings zero;
  zero[m.parameter] = BigRat(0);
  EXPECT_EQ(value(m.parametric[0], zero), 0);
  EXPECT_EQ(value(m.parametric[1], zero), 5);
}

TEST_F(Dioph, NoSolutionAndConstants) {
  // gcd(6, 4) = 2 does not divide 5.
  EXPECT_EQ(solve(poly({{6, 1, 0}, {4, 0, 1}, {-5, 0, 0}})).kind, SK::NoSolution);
  EXPECT_EQ(solve(poly({{7, 0, 0}})).kind, SK::NoSolution);
  // x - x cancels to the zero polynomial, which every pair satisfies. No solution kind expresses
  // that, so it is refused, unlike the constant 7 above, which has no solution.
  const DiophantineError zero = refuse(poly({{1, 1, 0}, {-1, 1, 0}}));
  EXPECT_EQ(zero.display(), "diophantine: unsupported: zero polynomial");
  // Dividing by 2 leaves x² + y² = 3, which is not a sum of two squares. The next equation asks
  // for a sum of -3.
  EXPECT_EQ(solve(poly({{2, 2, 0}, {2, 0, 2}, {-6, 0, 0}})).kind, SK::NoSolution);
  EXPECT_EQ(solve(poly({{1, 2, 0}, {1, 0, 2}, {3, 0, 0}})).kind, SK::NoSolution);
}

TEST_F(Dioph, CirclePointsWithSigns) {
  // The second equation is the first one negated and must give the same points.
  for (const auto& eq : {poly({{1, 2, 0}, {1, 0, 2}, {-25, 0, 0}}), poly({{-1, 2, 0}, {-1, 0, 2}, {25, 0, 0}})}) {
    const DiophantineSolution s = solve(eq);
    ASSERT_EQ(s.kind, SK::Finite);
    std::set<std::pair<BigInt, BigInt>> pts;
    for (const auto& p : s.points) {
      EXPECT_EQ(at(eq, value(p[0]), value(p[1])), 0);
      pts.emplace(int_of(p[0]), int_of(p[1]));
    }
    // Four points lie on the axes, (±5, 0) and (0, ±5), and eight come from (±3, ±4) and (±4, ±3).
    // Checking the set and the list together excludes duplicates, such as a zero coordinate listed
    // under both signs.
    EXPECT_EQ(pts.size(), 12u);
    EXPECT_EQ(s.points.size(), 12u);
  }
  const DiophantineSolution origin = solve(poly({{3, 2, 0}, {3, 0, 2}}));
  ASSERT_EQ(origin.kind, SK::Finite);
  ASSERT_EQ(origin.points.size(), 1u);
  EXPECT_EQ(int_of(origin.points[0][0]), 0);
}

TEST_F(Dioph, SumOfTwoSquaresTable) {
  using V = std::vector<BigPair>;
  // The pairs are non-negative and listed in both orders, with equal halves only once: 50 has (1,
  // 7), (7, 1) and a single (5, 5). The vectors are compared element by element, so the order of
  // the pairs is part of the expectation. A negative n gives an empty list, not an error.
  const std::vector<std::pair<long, V>> cases = {
      {25, {{3, 4}, {4, 3}, {0, 5}, {5, 0}}},
      {50, {{1, 7}, {7, 1}, {5, 5}}},
      {2, {{1, 1}}},
      {8, {{2, 2}}},
      {1, {{0, 1}, {1, 0}}},
      {0, {{0, 0}}},
      {3, {}},
      {-5, {}},
  };
  for (const auto& [n, want] : cases) {
    auto got = sum_of_two_squares(BigInt(n));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), want) << "n = " << n;
  }
}

// The factor construction and the direct walk find the same pairs.
TEST_F(Dioph, SumOfTwoSquaresAgreesWithEnumeration) {
  // The fixed seed makes every run test the same numbers.
  std::mt19937_64 rng(63);
  // Covers repeated primes ≡ 1 (mod 4), a 3 to an even power (representable), a 3 to an odd power
  // (15, not representable) and a pure power of two.
  std::vector<BigInt> ns = {BigInt(5 * 5 * 5 * 13 * 13 * 2), BigInt(9 * 25 * 17), BigInt(3 * 5), BigInt(65536)};
  for (int k = 0; k < 300; ++k) ns.emplace_back(static_cast<unsigned long>(rng() % 2'000'000));
  for (const BigInt& n : ns) {
    auto a = sum_of_two_squares(n);
    auto b = two_squares_by_enumeration(n);
    ASSERT_TRUE(a.ok() && b.ok());
    // The two methods may list pairs in different orders, so sets are compared; the size check
    // below then makes sure the factor construction repeats nothing.
    std::set<BigPair> sa(a.value().begin(), a.value().end()), sb(b.value().begin(), b.value().end());
    EXPECT_EQ(sa, sb) << "n = " << n.get_str();
    EXPECT_EQ(sa.size(), a.value().size());
  }
}

TEST_F(Dioph, SixtyFourBitCircle) {
  // Fits in 64 unsigned bits but not in 64 signed ones, which is why the constant term below is
  // made from a BigInt instead of integer_i64.
  const BigInt n("18343430614290640625");  // 5^6·13^4·17^2·29·37·41·53·61
  auto pairs = sum_of_two_squares(n);
  ASSERT_TRUE(pairs.ok());
  for (const auto& [a, b] : pairs.value()) EXPECT_EQ(a * a + b * b, n);
  const ExprId eq =
      pool.add({pool.pow(x, pool.integer(2)), pool.pow(y, pool.integer(2)), pool.from_number(ExactNumber{BigInt(-n)})});
  const DiophantineSolution s = solve(eq);
  // Each prime ≡ 1 (mod 4) with exponent e contributes e + 1, and the leading 4 accounts for signs
  // and order: 4·(6+1)·(4+1)·(2+1)·2^5.
  EXPECT_EQ(s.points.size(), 13440u);  // r2(n) = 4·7·5·3·2^5
  // A prime ≡ 3 (mod 4) to an odd power: none.
  auto none = sum_of_two_squares(n * 7);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

TEST_F(Dioph, SumOfTwoSquaresCeilings) {
  BigInt huge;
  // A power of 5 is always a sum of two squares, so this refusal is about size and says nothing
  // about solvability.
  mpz_ui_pow_ui(huge.get_mpz_t(), 5, 1800);  // 4180 bits
  auto r = sum_of_two_squares(huge);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DK::Unsupported);
  // Two primes of about 110 bits with no small factor: FLINT would need
  // hours, so the factorisation is refused.
  BigInt p("1298074214633706835075030044377087"), q("2596148429267413814265248164610099");
  mpz_nextprime(p.get_mpz_t(), p.get_mpz_t());
  mpz_nextprime(q.get_mpz_t(), q.get_mpz_t());
  // p³·q² has only about 552 bits, far below the number above, so what is refused here is the hard
  // factorisation, not the length.
  auto semi = sum_of_two_squares(p * p * q * q * p);
  ASSERT_FALSE(semi.ok());
  EXPECT_EQ(semi.error().code(), "E-DIOPH-003");
}

TEST_F(Dioph, PellFundamental) {
  // Each row holds the equation, D and the expected smallest unit, for example 8² - 7·3² = 1. D =
  // 61 is small but its unit already has ten digits.
  const std::vector<std::tuple<std::vector<Term>, long, long, long>> cases = {
      {{{1, 2, 0}, {-2, 0, 2}, {-1, 0, 0}}, 2, 3, 2},
      {{{1, 2, 0}, {-7, 0, 2}, {-1, 0, 0}}, 7, 8, 3},
      {{{1, 2, 0}, {-61, 0, 2}, {-1, 0, 0}}, 61, 1766319049, 226153980},
      {{{-3, 2, 0}, {1, 0, 2}, {-1, 0, 0}}, 3, 2, 1},  // y² − 3x² = 1: the pair is (y, x)
  };
  // Numbers are compared instead of substituting into the equation, because in the last row the
  // pair is in (y, x) order and would not satisfy it as (x, y).
  for (const auto& [terms, d, ux, uy] : cases) {
    const DiophantineSolution s = solve(poly(terms));
    ASSERT_EQ(s.kind, SK::PellFundamental);
    EXPECT_EQ(int_of(s.pell_d), d);
    EXPECT_EQ(int_of(s.fundamental[0]), ux);
    EXPECT_EQ(int_of(s.fundamental[1]), uy);
  }
}

// D = 2^64 + 1 takes the unit search past machine words: the unit is
// (2^65 + 1, 2^33).
TEST_F(Dioph, PellUnitOfALargeD) {
  const BigInt d = (BigInt(1) << 64) + 1;
  auto u = pell_fundamental_unit(d);
  ASSERT_TRUE(u.ok() && u.value().found);
  // With m = 2^64 the claim is (2m + 1)² - (m + 1)·4m = 1, where 4m = (2^33)².
  EXPECT_EQ(u.value().unit.first, (BigInt(1) << 65) + 1);
  EXPECT_EQ(u.value().unit.second, BigInt(1) << 33);
  const ExprId eq =
      pool.add({pool.pow(x, pool.integer(2)),
                pool.mul({pool.from_number(ExactNumber{BigInt(-d)}), pool.pow(y, pool.integer(2))}), pool.integer(-1)});
  const DiophantineSolution s = solve(eq);
  ASSERT_EQ(s.kind, SK::PellFundamental);
  EXPECT_EQ(at(eq, value(s.fundamental[0]), value(s.fundamental[1])), 0);
  // D = 1021 (period 33) agrees with its unit checked by substitution.
  auto small = pell_fundamental_unit(BigInt(1021));
  ASSERT_TRUE(small.ok() && small.value().found);
  const BigPair& v = small.value().unit;
  EXPECT_EQ(v.first * v.first - 1021 * v.second * v.second, 1);
}

// Every solution with |Y| ≤ bound is ±(class)·unit^k for exactly one class.
void expect_complete_classes(const BigInt& d, const BigInt& n, const std::vector<BigPair>& classes, const BigPair& unit,
                             long bound) {
  // Two solutions belong to one class when their quotient lies in Z[√d]. Multiplying a by the
  // conjugate of b gives u + v√d, and both parts must be divisible by n. For (11, 1) and (11, -1)
  // with d = 2 and n = 119, u = 121 + 2 = 123 is not divisible, so the classes differ. Negating a
  // solution only flips the signs of u and v, so ± pairs count as one class.
  auto same_class = [&](const BigPair& a, const BigPair& b) {
    const BigInt u = a.first * b.first - d * a.second * b.second;
    const BigInt v = a.second * b.first - a.first * b.second;
    return mpz_divisible_p(u.get_mpz_t(), n.get_mpz_t()) != 0 && mpz_divisible_p(v.get_mpz_t(), n.get_mpz_t()) != 0;
  };
  // Every representative must solve the equation, and no two may be equivalent, or a class would
  // be listed twice.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(classes[i].first * classes[i].first - d * classes[i].second * classes[i].second, n);
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(same_class(classes[i], classes[j]));
  }
  for (long yv = -bound; yv <= bound; ++yv) {
    // X² = n + d·Y² has to be a square: for n = 119, d = 2 and Y = 1 it is 121, so X = ±11.
    const BigInt t = n + d * yv * yv;
    if (!is_perfect_square(t)) continue;
    for (const BigInt& xv : {BigInt(sqrt(t)), BigInt(-sqrt(t))}) {
      // Walk down by the unit until |Y| is small, then compare with the classes.
      int hits = 0;
      for (const BigPair& c : classes) hits += same_class({xv, BigInt(yv)}, c) ? 1 : 0;
      // Zero hits would mean a missing class, and two would mean that one class is represented
      // twice.
      EXPECT_EQ(hits, 1) << "(" << xv.get_str() << ", " << yv << ")";
    }
  }
  (void)unit;
}

TEST_F(Dioph, PellGeneralizedClasses) {
  // x² − 2y² = 119 has four classes: (11, ±1), (13, ±5) up to sign and units.
  const ExprId eq = poly({{1, 2, 0}, {-2, 0, 2}, {-119, 0, 0}});
  const DiophantineSolution s = solve(eq);
  ASSERT_EQ(s.kind, SK::PellGeneralized);
  EXPECT_EQ(int_of(s.pell_n), 119);
  // The unit is (3, 2), since 9 - 2·4 = 1; the same pair is passed to the completeness check
  // below.
  EXPECT_EQ(int_of(s.pell_unit[0]), 3);
  ASSERT_EQ(s.pell_classes.size(), 4u);
  std::vector<BigPair> cl;
  for (const auto& c : s.pell_classes) {
    EXPECT_EQ(at(eq, value(c[0]), value(c[1])), 0);
    cl.emplace_back(int_of(c[0]), int_of(c[1]));
  }
  EXPECT_EQ(cl[0], BigPair(11, 1));
  EXPECT_EQ(s.pell_particular(), s.pell_classes[0]);
  expect_complete_classes(2, 119, cl, {3, 2}, 20000);

  // x² − 2y² = −1: one class, particular (1, 1).
  const DiophantineSolution m = solve(poly({{1, 2, 0}, {-2, 0, 2}, {1, 0, 0}}));
  ASSERT_EQ(m.kind, SK::PellGeneralized);
  // Every integer is divisible by -1, so by the test in same_class all solutions fall into a
  // single class.
  ASSERT_EQ(m.pell_classes.size(), 1u);
  EXPECT_EQ(int_of(m.pell_particular()[0]), 1);
  EXPECT_EQ(int_of(m.pell_particular()[1]), 1);

  // A table of D, N checked against the direct search.
  const std::vector<std::pair<long, long>> table = {{7, 9}, {13, -12}, {5, -4}, {6, 10}, {11, 5}, {3, -2}, {2, 49}};
  // The table has negative N and square N such as 9 and 49. For a square, multiples of the trivial
  // solution count too: (3, 0) solves x² - 7y² = 9 beside (4, 1), and both have to be covered.
  for (const auto& [d, n] : table) {
    auto unit = pell_fundamental_unit(BigInt(d));
    ASSERT_TRUE(unit.ok() && unit.value().found);
    auto classes = pell_classes(BigInt(d), BigInt(n), unit.value().unit);
    ASSERT_TRUE(classes.ok());
    expect_complete_classes(BigInt(d), BigInt(n), classes.value(), unit.value().unit, 3000);
  }
}

// These must come back as answers: solve records a failure if the solver returns an error instead.
TEST_F(Dioph, PellNoSolutionIsAnswered) {
  // x² − 3y² = −1 has no solution (−1 is not a square mod 3): the complete
  // search answers it.
  EXPECT_EQ(solve(poly({{1, 2, 0}, {-3, 0, 2}, {1, 0, 0}})).kind, SK::NoSolution);
  // gcd(2, 4) = 2 does not divide 3.
  EXPECT_EQ(solve(poly({{2, 2, 0}, {-4, 0, 2}, {-3, 0, 0}})).kind, SK::NoSolution);
}

TEST_F(Dioph, PellSearchPastItsLimitIsUnsupportedNotUnsolvable) {
  // Nagell's range past the search limit leaves solvability open: a refusal
  // as unsupported, never "no integer solution". x² − 149y² = −100624 holds
  // at (10, 26), inside a range of about 3·10⁶ values of y; for D = 991 the
  // fundamental unit has 30 digits and the range for N = 5 is far larger.
  for (const auto& [d, n] : std::vector<std::pair<long, long>>{{149, -100624}, {991, 5}}) {
    const DiophantineError e = refuse(poly({{1, 2, 0}, {-d, 0, 2}, {-n, 0, 0}}));
    EXPECT_EQ(e.code(), "E-DIOPH-003") << d << ", " << n;
    // Other refusals share the code E-DIOPH-003, so the text is needed to tell that the search
    // limit was the cause.
    EXPECT_NE(e.display().find("past the search"), std::string::npos) << e.display();
  }
}

TEST_F(Dioph, ZeroRightHandSideGivesBothLines) {
  // Each left side splits into two linear factors, as in 4x² - 9y² = (2x - 3y)(2x + 3y). The list
  // varies which square is negative and adds a common factor of 2 in the last entry.
  const std::vector<std::vector<Term>> lines = {{{1, 2, 0}, {-4, 0, 2}}, {{4, 2, 0}, {-1, 0, 2}},
                                                {{4, 2, 0}, {-9, 0, 2}}, {{-1, 2, 0}, {4, 0, 2}},
                                                {{-9, 2, 0}, {4, 0, 2}}, {{8, 2, 0}, {-18, 0, 2}}};
  for (const auto& c : lines) {
    const ExprId eq = poly(c);
    const DiophantineSolution s = solve(eq);
    expect_families_solve(eq, s);
    EXPECT_EQ(s.families.size(), 2u);
  }
  // 4x² − 9y²: (3, 2) lies on a family.
  const DiophantineSolution s = solve(poly({{4, 2, 0}, {-9, 0, 2}}));
  RationalBindings one;
  one[s.parameter] = BigRat(1);
  EXPECT_EQ(value(s.families[0][0], one), 3);
  // The absolute value is taken because the first family may be either of the two lines, giving y
  // = 2 or y = -2 at x = 3.
  EXPECT_EQ(abs(value(s.families[0][1], one)), 2);
  // x² − 2y²: only the origin.
  const DiophantineSolution o = solve(poly({{1, 2, 0}, {-2, 0, 2}}));
  ASSERT_EQ(o.kind, SK::Finite);
  // √2 is irrational, so x² = 2y² has no integer solution other than (0, 0).
  EXPECT_EQ(o.points.size(), 1u);
}

TEST_F(Dioph, Refusals) {
  // A refusal does not mean there is no solution: the first equation, x² + 2y² = 3, holds at (1,
  // 1) but has a shape the solver does not handle.
  const std::vector<std::pair<std::vector<Term>, std::string>> cases = {
      {{{1, 2, 0}, {2, 0, 2}, {-3, 0, 0}}, "x² and y² must have equal coefficients for the ellipse case"},
      {{{2, 2, 0}, {-3, 0, 2}, {-1, 0, 0}},
       "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"},
      {{{1, 2, 0}, {-4, 0, 2}, {-1, 0, 0}}, "no fundamental unit (D may be a perfect square)"},
      {{{1, 2, 0}, {1, 0, 1}}, "quadratic with linear or xy terms is not implemented"},
      {{{1, 1, 1}}, "quadratic with linear or xy terms is not implemented"},
      {{{1, 3, 0}, {-1, 0, 1}}, "degree > 2 is not supported"},
      {{{1, 2, 0}, {-5, 0, 0}}, "unrecognized binary quadratic shape"},
  };
  for (const auto& [terms, text] : cases) {
    const DiophantineError e = refuse(poly(terms));
    EXPECT_EQ(e.display(), "diophantine: unsupported: " + text);
    EXPECT_EQ(e.code(), "E-DIOPH-003");
  }
  // ½·x + y: a rational coefficient node.
  const ExprId half = pool.add({pool.mul({pool.rational_i32(1, 2), x}), y});
  EXPECT_EQ(refuse(half).code(), "E-DIOPH-002");
  // x/2 + y as x·2⁻¹ has the same coefficient ½; x⁻¹ + y is no polynomial.
  const ExprId div = pool.add({pool.mul({x, pool.pow(pool.integer(2), pool.integer(-1))}), y});
  EXPECT_EQ(refuse(div).code(), "E-DIOPH-002");
  const DiophantineError d = refuse(pool.add({pool.pow(x, pool.integer(-1)), y}));
  EXPECT_EQ(d.code(), "E-DIOPH-001");
  // rfind with position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(d.display().rfind("diophantine: not a polynomial: ", 0), 0u);
  // A third symbol.
  const ExprId z = pool.symbol("z", Domain::Real);
  EXPECT_EQ(refuse(pool.add({x, y, z})).code(), "E-DIOPH-001");
  // Not two distinct variables.
  const ExprId one_var[] = {x};
  EXPECT_EQ(diophantine(pool, x, one_var).error().display(),
            "diophantine: unsupported: exactly two variables are required");
  // Two entries are not enough; they must also be different symbols.
  const ExprId same[] = {x, x};
  EXPECT_FALSE(diophantine(pool, x, same).ok());
}

TEST_F(Dioph, TheBudgetStopsTheSearches) {
  // x² − 109·y² = 5 walks 1.9 million values of Y.
  request_cancel();
  const ExprId eq = poly({{1, 2, 0}, {-109, 0, 2}, {-5, 0, 0}});
  const DiophantineError e = refuse(eq);
  // The request is cleared before the checks so that it cannot carry over into later work. The
  // error has already been stored by then.
  clear_cancel();
  EXPECT_EQ(e.kind, DK::Budget);
  EXPECT_EQ(e.code(), "E-BUDGET-003");
  request_cancel();
  // 2^36 is the square of 2^18, which gives the walk a long range in which to notice the request.
  auto r = two_squares_by_enumeration(BigInt(1) << 36);
  // Has to come before the fatal assertion, which would otherwise leave the test with the request
  // still pending.
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DK::Budget);
}

}  // namespace
}  // namespace veltrane
