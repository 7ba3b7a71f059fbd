/*
 * Checks the solver for y′ + f·y = g over ℚ(x) on worked equations, on random ones built from a
 * known solution, and under forced stops. A polynomial is a vector of coefficients, lowest degree
 * first, and the empty vector is zero. A result has two layers that must be read in order: the
 * outer one says whether the solver could decide, the inner one whether a solution exists. A
 * solution is a numerator and denominator pair, which the table and the random test put back into
 * the equation with exact arithmetic.
 */
#include "integrate/risch/rational_rde.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using RK = AlgRdeError::Kind;

// y′ + f·y − g = 0 exactly, in ℚ(x).
bool satisfies(const QPoly& fn, const QPoly& fd, const QPoly& gn, const QPoly& gd, const std::pair<QPoly, QPoly>& y) {
  // A failed EXPECT does not leave the function, so a pair that solves the equation but is not
  // reduced returns true and still marks the test as failed.
  const RatFn yy = RatFn::make(y.first, y.second);
  EXPECT_EQ(yy.num, y.first);
  EXPECT_EQ(yy.den, y.second);  // returned in lowest terms, monic denominator
  const RatFn lhs = RatFn::add(yy.derivative(), RatFn::mul(RatFn::make(fn, fd), yy));
  return lhs == RatFn::make(gn, gd);
}

TEST(RischRdeError, Texts) {
  const std::pair<RK, const char*> texts[] = {
      {RK::MalformedInput, "malformed input (zero denominator)"},
      {RK::ResidueSearchCap, "the integer-residue search needed for the denominator bound exceeds the internal cap"},
      {RK::AnsatzSizeCap, "the RDE ansatz exceeds the internal size cap"},
      {RK::SubstitutionCheckFailed, "the candidate solution failed the exact substitution check"},
      {RK::NoCompleteBound,
       "no provably complete denominator/degree bound is available for this coupled equation over an algebraic "
       "extension"},
      {RK::MinpolyNotProvedIrreducible,
       "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)"},
  };
  for (const auto& [k, text] : texts) {
    const AlgRdeError e = AlgRdeError::of(k);
    EXPECT_EQ(e.display(), text);
    std::ostringstream os;
    const AlgRdeError& ref = e;
    os << ref;
    EXPECT_EQ(os.str(), text);
  }
  // A stop by the budget shows the text of the BudgetExceeded it wraps.
  EXPECT_EQ(AlgRdeError::stopped(BudgetExceeded::cancelled()).display(), BudgetExceeded::cancelled().display());
}

// Rows are filled by position, so a new field belongs at the end. f is fn/fd and g is gn/gd.
struct RdeCase {
  const char* what;
  QPoly fn, fd, gn, gd;
  // Expected: a solution (num, den), none, or an error.
  enum { Solution, None, Error } outcome;
  QPoly yn, yd;
  RK error = RK::MalformedInput;
};

TEST(RischRationalRde, EdgeCases) {
  // The index is the exponent, so 511 entries with a 1 at the back are x⁵¹⁰. With f = 0 the
  // solutions have degrees 511 and 510, which lie on the two sides of the size cap: the first is
  // refused in the table, the second is solved at the end.
  QPoly g510(511), g509(510);
  g510.back() = 1;
  g509.back() = 1;
  // An error here means undecided, not unsolvable: f = 2000/x with g = 1 has the solution x/2001,
  // but the residue 2000 is past the search cap. In the row with −lc(a) = 600, f behaves like
  // −600/x for large x, so a homogeneous solution grows like x⁶⁰⁰ and degree 600 cannot be ruled
  // out.
  const RdeCase cases[] = {
      {"g = 0 with a zero g denominator", qp({1}), qp({1}), {}, {}, RdeCase::Solution, {}, qp({1})},
      {"zero f denominator", qp({1}), {}, qp({1}), qp({1}), RdeCase::Error, {}, {}, RK::MalformedInput},
      {"zero g denominator", qp({1}), qp({0, 1}), qp({1}), {}, RdeCase::Error, {}, {}, RK::MalformedInput},
      {"y′ = 1/x²", {}, qp({1}), qp({1}), qp({0, 0, 1}), RdeCase::Solution, qp({-1}), qp({0, 1})},
      {"y′ = 1/x has none", {}, qp({1}), qp({1}), qp({0, 1}), RdeCase::None},
      {"f = 1, g = x", qp({1}), qp({1}), qp({0, 1}), qp({1}), RdeCase::Solution, qp({-1, 1}), qp({1})},
      {"f = −2/x, g = 1", qp({-2}), qp({0, 1}), qp({1}), qp({1}), RdeCase::Solution, qp({0, -1}), qp({1})},
      {"f = 2/x, g = x", qp({2}), qp({0, 1}), qp({0, 1}), qp({1}), RdeCase::Solution, QPoly{0, 0, BigRat(1, 4)},
       qp({1})},
      {"residue 2000 beyond the cap",
       qp({2000}),
       qp({0, 1}),
       qp({1}),
       qp({1}),
       RdeCase::Error,
       {},
       {},
       RK::ResidueSearchCap},
      {"residue −2000 beyond the cap",
       qp({-2000}),
       qp({0, 1}),
       qp({1}),
       qp({1}),
       RdeCase::Error,
       {},
       {},
       RK::ResidueSearchCap},
      {"degree bound 512", {}, qp({1}), g510, qp({1}), RdeCase::Error, {}, {}, RK::AnsatzSizeCap},
      {"f = 3/2 constant", qp({3}), qp({2}), qp({3}), qp({2}), RdeCase::Solution, qp({1}), qp({1})},
      {"f = 2x/(2x²) reduces to 1/x", qp({0, 2}), qp({0, 0, 2}), qp({2}), qp({1}), RdeCase::Solution, qp({0, 1}),
       qp({1})},
      {"f = −1/x² has no simple pole", qp({-1}), qp({0, 0, 1}), qp({-1}), qp({0, 0, 1}), RdeCase::Solution, qp({1}),
       qp({1})},
      {"integer −lc(a) beyond 64 bits at a double pole",
       {BigRat(1), BigRat("-100000000000000000000000")},
       qp({0, 0, 1}),
       qp({1}),
       qp({1}),
       RdeCase::Error,
       {},
       {},
       RK::AnsatzSizeCap},
      {"−lc(a) = 600 makes the degree bound too large",
       {BigRat(1), BigRat(-600)},
       qp({0, 0, 1}),
       qp({1}),
       qp({1}),
       RdeCase::Error,
       {},
       {},
       RK::AnsatzSizeCap},
  };
  for (const RdeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RdeRationalResult r = solve_rde_rational(c.fn, c.fd, c.gn, c.gd);
    switch (c.outcome) {
      case RdeCase::Error:
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.error);
        break;
      case RdeCase::None:
        ASSERT_TRUE(r);
        // The outer layer holds and the inner one is empty: the solver decided that no rational
        // solution exists.
        EXPECT_FALSE(*r);
        break;
      case RdeCase::Solution:
        ASSERT_TRUE(r);
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->first, c.yn);
        EXPECT_EQ((*r)->second, c.yd);
        // The row with g = 0 leaves its denominator empty, so there is no fraction to compare
        // with.
        if (!c.gd.empty()) {
          EXPECT_TRUE(satisfies(c.fn, c.fd, c.gn, c.gd, **r));
        }
        break;
    }
  }
  // g of degree 20400 over a denominator of degree 20000: a small degree
  // bound but 20000 equations, refused rather than allocated.
  QPoly big_num(20401), big_den(20001);
  // The two have no common factor that could shrink the fraction: where x²⁰⁰⁰⁰ = −2, the numerator
  // is 1 − 2x⁴⁰⁰, and its root x⁴⁰⁰ = 1/2 would give x²⁰⁰⁰⁰ = 2⁻⁵⁰.
  big_num.back() = 1;
  big_num[0] = 1;
  big_den.back() = 1;
  big_den[0] = 2;
  EXPECT_EQ(solve_rde_rational(qp({1}), qp({0, 1}), big_num, big_den).error().kind, RK::AnsatzSizeCap);
  EXPECT_EQ(solve_rde_rational_poly(qp({1}), big_num, big_den).error().kind, RK::AnsatzSizeCap);
  const RdeRationalResult ok509 = solve_rde_rational({}, qp({1}), g509, qp({1}));
  ASSERT_TRUE(ok509 && *ok509);
  EXPECT_EQ(qpoly_degree((*ok509)->first), 510);
}

// y chosen first, g = y′ + f·y computed from it: the solver must find a
// solution (not necessarily y when the homogeneous equation has one) that
// passes the substitution check, with poles at the residue points of f.
TEST(RischRationalRde, RandomRoundTrips) {
  std::mt19937_64 rng(107);
  // f keeps small coefficients, so that its residues stay within the search
  // cap; y and so g take the huge ones.
  auto small = [&](std::size_t len) {
    QPoly p(rng() % (len + 1));
    for (BigRat& c : p) {
      c = BigRat(BigInt(static_cast<long>(rng() % 7) - 3), BigInt(static_cast<long>(rng() % 3 + 1)));
      c.canonicalize();
    }
    // The drawn top coefficient can be 0; {1, 0} has to become {1} so that the last entry is the
    // leading one.
    qpoly_trim(p);
    return p;
  };
  for (int round = 0; round < 40; ++round) {
    // The factor x puts a candidate pole at 0. If small draws zero, the product is empty and is
    // replaced by x below, before fd becomes a denominator.
    QPoly fd = qpoly_mul(small(3), qp({0, 1}));
    if (round % 3 == 0) fd = qpoly_mul(fd, qp({1, 0, 1}));
    if (fd.empty()) fd = qp({0, 1});
    QPoly fn = small(3);
    // With f = k·fd′/fd the residue at a root of fd is k times its multiplicity: round 1 has k =
    // 2, so fd = x² would give f = 4/x. Such positive integer residues enlarge the denominator
    // bound.
    if (round % 4 == 1)
      fn = qpoly_mul(qp({static_cast<long>(round % 5) + 1}), qpoly_derivative(fd));  // integer residues
    QPoly yd = risch_test::random_qpoly(rng, 2);
    if (yd.empty()) yd = qp({1});
    if (round % 2 == 0) yd = qpoly_mul(yd, yd);  // repeated factors
    const RatFn y = RatFn::make(risch_test::random_qpoly(rng, 4), yd);
    const RatFn f = RatFn::make(fn, fd);
    const RatFn g = RatFn::add(y.derivative(), RatFn::mul(f, y));
    const RdeRationalResult r = solve_rde_rational(f.num, f.den, g.num, g.den);
    ASSERT_TRUE(r) << r.error().display();
    // A solution exists by construction, so an empty result would be a false proof.
    ASSERT_TRUE(*r);
    EXPECT_TRUE(satisfies(f.num, f.den, g.num, g.den, **r));
  }
}

TEST(RischRationalRde, PolynomialCoefficient) {
  // y′ + x·y = x³ + 2x ⇒ y = x² (deg: Q of degree ≤ N).
  const RdeRationalResult r = solve_rde_rational_poly(qp({0, 1}), qp({0, 2, 0, 1}), qp({1}));
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->first, qp({0, 0, 1}));
  EXPECT_EQ((*r)->second, qp({1}));
  // y′ + y = 1/x² − 1/x: y = −1/x.
  const RdeRationalResult s = solve_rde_rational_poly(qp({1}), qp({1, -1}), qp({0, 0, 1}));
  ASSERT_TRUE(s && *s);
  EXPECT_EQ((*s)->first, qp({-1}));
  EXPECT_EQ((*s)->second, qp({0, 1}));
  // y′ + y = 1/x: none.
  const RdeRationalResult n = solve_rde_rational_poly(qp({1}), qp({1}), qp({0, 1}));
  // A pole of order k ≥ 1 in y has order k + 1 in y′, and a polynomial f cannot cancel it, so the
  // simple pole of 1/x is out of reach.
  ASSERT_TRUE(n);
  EXPECT_FALSE(*n);
  EXPECT_EQ(solve_rde_rational_poly(qp({1}), qp({1}), {}).error().kind, RK::MalformedInput);
}

TEST(RischRationalRde, DenominatorBoundAndLinearSystem) {
  // f = 2/x: q = x². f = (3x − 1)/(x(x − 1)): residues 1 at 0 and 2 at 1 ⇒ x·(x − 1)².
  EXPECT_EQ(*rde_denominator_bound(qp({2}), qp({0, 1})), qp({0, 0, 1}));
  EXPECT_EQ(*rde_denominator_bound(qp({-1, 3}), qp({0, -1, 1})), qpoly_mul(qp({0, 1}), qp({1, -2, 1})));
  // A double pole contributes nothing.
  EXPECT_EQ(*rde_denominator_bound(qp({1}), qp({0, 0, 1})), qp({1}));
  // x + y = 1, 2x + 2y = 2, free y = 0; inconsistent 0 = 1.
  auto s = solve_linear_system_q({{1, 1}, {2, 2}}, {1, 2}, 2);
  ASSERT_TRUE(s && *s);
  EXPECT_EQ(**s, (std::vector<BigRat>{1, 0}));
  auto n = solve_linear_system_q({{1, 1}, {1, 1}}, {1, 2}, 2);
  ASSERT_TRUE(n);
  EXPECT_FALSE(*n);
  // A negative index reads as 0, and a trailing zero does not affect the equality below.
  EXPECT_EQ(qpoly_coeff(qp({1, 2}), -1), 0);
  EXPECT_EQ(qpoly_coeff(qp({1, 2}), 1), 2);
  EXPECT_TRUE(qpoly_eq(QPoly{1, 0}, qp({1})));
}

TEST(RischRationalRde, CancellationStopsTheSolver) {
  request_cancel();
  const RdeRationalResult r = solve_rde_rational(qp({2}), qp({0, 1}), qp({0, 1}), qp({1}));
  // The cancel request outlives the call, so it is cleared before the assertions: a failed ASSERT
  // returns at once and would leave later tests cancelled.
  clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RK::Budget);
  EXPECT_EQ(r.error().budget, BudgetExceeded::cancelled());
  // A spent wall clock stops the elimination as well; popping the frame lets
  // the same equation through.
  push_budget(BudgetLimits{std::chrono::nanoseconds(0), std::nullopt, std::nullopt, std::nullopt});
  const RdeRationalResult w = solve_rde_rational_poly(qp({1}), qp({0, 1}), qp({1}));
  pop_budget();
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().budget->kind, BudgetExceeded::Kind::WallClock);
  EXPECT_TRUE(solve_rde_rational_poly(qp({1}), qp({0, 1}), qp({1})));
}

}  // namespace
}  // namespace veltrane
