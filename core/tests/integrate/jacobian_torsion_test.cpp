#include <gtest/gtest.h>

#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"

namespace veltrane {
namespace {

BigRat jtq(long n, long d = 1) {
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

QPoly jtp(std::initializer_list<long> cs) {
  QPoly p;
  for (long c : cs) p.emplace_back(c);
  qpoly_trim(p);
  return p;
}

ResiduePlace jt_place(long x, long y, BigRat residue, std::uint8_t kind = 0) {
  ResiduePlace r;
  r.x = x;
  r.y = y;
  r.residue = std::move(residue);
  r.kind = kind;
  return r;
}

// Expected orders from the group orders of the reductions (29 at p = 3 and
// 71 at p = 5 for x⁵ − x + 1: no rational torsion at all), and from
// div(y − 1) = 5·((0, 1) − ∞) on y² = x⁵ + 1.
TEST(JacobianTorsion, Verdicts) {
  using V = TorsionVerdict;
  const QPoly quintic = jtp({1, 0, 0, 0, 0, 1});  // x⁵ + 1
  struct Case {
    const char *what;
    std::uint64_t exponent;
    QPoly p;
    std::vector<ResiduePlace> entries;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"order five", 2, quintic, {jt_place(0, 1, jtq(1)), jt_place(0, 0, jtq(-1), 1)}, V::torsion(5)},
      {"weights divided by their gcd", 2, quintic, {jt_place(0, 1, jtq(2, 3))}, V::torsion(5)},
      {"a point of order two", 2, quintic, {jt_place(-1, 0, jtq(1))}, V::torsion(2)},
      {"orders five and two", 2, quintic, {jt_place(0, 1, jtq(1, 2)), jt_place(-1, 0, jtq(1, 2))}, V::torsion(10)},
      {"no torsion", 2, jtp({1, -1, 0, 0, 0, 1}), {jt_place(0, 1, jtq(1))}, V::non_torsion()},
      {"no torsion, two points",
       2,
       jtp({1, -1, 0, 0, 0, 1}),
       {jt_place(0, 1, jtq(1)), jt_place(1, -1, jtq(1))},
       V::non_torsion()},
      {"cube root", 3, quintic, {jt_place(0, 1, jtq(1))}, V::undecided()},
      {"genus one", 2, jtp({1, 0, 0, 1}), {jt_place(2, 3, jtq(1))}, V::undecided()},
      {"only places at infinity", 2, quintic, {jt_place(0, 0, jtq(1), 1)}, V::undecided()},
      {"off the curve", 2, quintic, {jt_place(1, 1, jtq(1))}, V::undecided()},
      // x⁶ + x: the root 0 is moved to infinity, giving Y² = X⁵ + 1 with
      // (−1, 0) fixed.
      {"even degree moved", 2, jtp({0, 1, 0, 0, 0, 0, 1}), {jt_place(-1, 0, jtq(1))}, V::torsion(2)},
      {"even degree, residue at infinity",
       2,
       jtp({0, 1, 0, 0, 0, 0, 1}),
       {jt_place(-1, 0, jtq(1)), jt_place(0, 0, jtq(-1), 1)},
       V::undecided()},
      {"even degree without a rational root", 2, jtp({1, 0, 0, 0, 0, 0, 1}), {jt_place(0, 1, jtq(1))}, V::undecided()},
      {"even degree, every root a point",
       2,
       jtp({0, 1, 0, 0, 0, 0, 1}),
       {jt_place(-1, 0, jtq(1)), jt_place(0, 0, jtq(1))},
       V::undecided()},
  };
  for (const Case &c : cases) EXPECT_EQ(jacobian_torsion_order(c.exponent, c.p, c.entries, {}), c.verdict) << c.what;
}

// The four Weierstrass points over the roots of x⁴ − x³ + x² − x + 1 sum to
// −((−1, 0) − ∞), of order two; the roots are rational modulo 11, 31, 41, 61.
TEST(JacobianTorsion, Components) {
  ConjugatePoints w{jtp({1, -1, 1, -1, 1}), jtp({0, 1}), QPoly{}, BigInt(1), true};
  EXPECT_EQ(jacobian_torsion(jtp({1, 0, 0, 0, 0, 1}), {}, {w}), TorsionVerdict::torsion(2));
  // With a point of nonzero y the candidate cannot be confirmed.
  const std::vector<DivisorPoint> pts = {DivisorPoint{jtq(0), jtq(1), BigInt(1)}};
  EXPECT_EQ(jacobian_torsion(jtp({1, 0, 0, 0, 0, 1}), pts, {w}), TorsionVerdict::undecided());
}

TEST(JacobianTorsion, MoveRootToInfinity) {
  const std::vector<DivisorPoint> pts = {DivisorPoint{jtq(1), jtq(2), BigInt(3)}};
  // x⁶ − x at r = 1: S = (x + 1)⁶ − (x + 1), Y = y·X³ with X = 1/(x − 1).
  const auto moved =
      move_root_to_infinity(jtp({0, -1, 0, 0, 0, 0, 1}), jtq(1), {DivisorPoint{jtq(2), jtq(5), BigInt(3)}});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->first, jtp({1, 6, 15, 20, 15, 5}));
  EXPECT_EQ(moved->second, (std::vector<DivisorPoint>{DivisorPoint{jtq(1), jtq(5), BigInt(3)}}));
  EXPECT_FALSE(move_root_to_infinity(jtp({0, -1, 0, 0, 0, 0, 1}), jtq(1), pts).has_value());  // x = r
  EXPECT_FALSE(move_root_to_infinity(jtp({0, 0, 1, 0, 0, 0, 1}), jtq(0), {}).has_value());    // double root
}

// A point of large order on a curve of genus 8: without the poll the order
// searches would run for minutes; a pending cancellation stops them.
TEST(JacobianTorsion, CancellationStopsTheSearch) {
  request_cancel();
  const TorsionVerdict v = jacobian_torsion(jtp({1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                            {DivisorPoint{jtq(0), jtq(1), BigInt(1)}}, {});
  clear_cancel();
  EXPECT_EQ(v, TorsionVerdict::undecided());
}

}  // namespace
}  // namespace veltrane
