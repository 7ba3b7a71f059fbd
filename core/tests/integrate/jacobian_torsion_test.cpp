#include <gtest/gtest.h>

#include <flint/ulong_extras.h>

#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/mumford_divisor.hpp"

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

// The one order consistent with the records, prime by prime away from each
// record's own prime.
TEST(JacobianTorsion, CandidateOrder) {
  using V = TorsionVerdict;
  using Records = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const std::uint64_t pow5_27 = 7450580596923828125ULL;   // 5²⁷
  const std::uint64_t pow3_40 = 12157665459056928801ULL;  // 3⁴⁰
  struct Case {
    const char *what;
    Records records;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"one record", {{3, 6}}, V::undecided()},
      {"2-parts disagree (v₂ = 1 against 2)", {{5, 6}, {7, 4}}, V::non_torsion()},
      // ℓ = 3 counts only at p = 5; the order 2 at p = 3 has v₃ = 0 ≤ 1.
      {"orders 2 at 3 and 6 at 5", {{3, 2}, {5, 6}}, V::torsion(6)},
      // ℓ = 3: the e-list is [0] while the order at p = 3 has v₃ = 1.
      {"orders 6 at 3 and 2 at 5", {{3, 6}, {5, 2}}, V::non_torsion()},
      {"the identity everywhere", {{3, 1}, {5, 1}, {7, 1}}, V::torsion(1)},
      {"orders 5 and 5", {{3, 5}, {7, 5}, {11, 5}, {13, 5}}, V::torsion(5)},
      {"2³³ is too large to confirm", {{3, 1ULL << 33}, {5, 1ULL << 33}}, V::undecided()},
      {"5²⁷·3⁴⁰ passes 2⁶⁴", {{3, pow5_27}, {5, pow3_40}}, V::non_torsion()},
  };
  for (const Case &c : cases) EXPECT_EQ(candidate_torsion_order(c.records), c.verdict) << c.what;
}

// The order at one prime (baby steps and giant steps in the Weil interval)
// checked a second way with the FLINT-based Mumford arithmetic: n·D = 0 and
// (n/ℓ)·D ≠ 0 for every prime ℓ dividing n, at every odd prime below 200
// for (0, 1) − ∞ on y² = x⁵ − x + 1 (genus 2, no torsion, orders up to
// ~4·10⁴), up to 60 on y² = x⁷ − x + 1 (genus 3) and at 3, 5, 7 on
// y² = x¹⁷ − x + 1 (genus 8, where the giant steps run over 1 … 2²⁰ rather
// than the wider Weil interval); at the small primes of genus 2 and 3 also
// against plain repeated addition.
TEST(JacobianTorsion, OrderModuloAPrime) {
  const std::vector<DivisorPoint> pts = {DivisorPoint{jtq(0), jtq(1), BigInt(1)}};
  struct Curve {
    QPoly p;
    std::uint64_t genus;
    std::uint64_t last_prime;
  };
  int found = 0;
  const QPoly genus8 = jtp({1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  for (const Curve &cv :
       {Curve{jtp({1, -1, 0, 0, 0, 1}), 2, 199}, Curve{jtp({1, -1, 0, 0, 0, 0, 0, 1}), 3, 60}, Curve{genus8, 8, 7}}) {
    for (std::uint64_t p = 3; p <= cv.last_prime; p += 2) {
      const PrimeOrder r = jacobian_order_mod_p(cv.p, pts, {}, p);
      if (n_is_prime(p) == 0) {
        EXPECT_EQ(r.outcome, PrimeOrder::Outcome::Failed) << p;
        continue;
      }
      const CurveModP curve{*qpoly_mod_p(cv.p, p), p, cv.genus};
      ModPoly a = curve.f;
      ModPoly b;
      for (std::size_t i = 1; i < curve.f.size(); ++i) b.push_back(i * curve.f[i] % p);
      while (!b.empty() && b.back() == 0) b.pop_back();
      while (!b.empty()) a = std::exchange(b, modp_divrem(a, b, p).second);
      if (a.size() != 1) {  // bad reduction
        EXPECT_EQ(r.outcome, PrimeOrder::Outcome::Failed) << p;
        continue;
      }
      ASSERT_EQ(r.outcome, PrimeOrder::Outcome::Order) << p;
      const MumfordModP d = mumford_point_modp(p, 0, 1);
      EXPECT_EQ(mumford_mul_modp(curve, r.order, d), MumfordModP{}) << p;
      n_factor_t f;
      n_factor_init(&f);
      n_factor(&f, r.order, 0);
      for (int i = 0; i < f.num; ++i) {
        EXPECT_NE(mumford_mul_modp(curve, r.order / f.p[i], d), MumfordModP{}) << p << " " << f.p[i];
      }
      if (p <= 13 && cv.genus <= 3) {
        MumfordModP s = d;
        std::uint64_t n = 1;
        while (s != MumfordModP{}) {
          s = cantor_add_modp(curve, s, d);
          ++n;
        }
        EXPECT_EQ(r.order, n) << p;
      }
      ++found;
    }
  }
  EXPECT_EQ(found, 43 + 16 + 3);
  EXPECT_EQ(jacobian_order_mod_p(genus8, pts, {}, 5).order, 722434U);  // within the cap of 2²⁰
  // x⁵ + 1 at p = 5 is x⁵ + 1 = (x + 1)⁵: bad reduction.
  EXPECT_EQ(jacobian_order_mod_p(jtp({1, 0, 0, 0, 0, 1}), pts, {}, 5).outcome, PrimeOrder::Outcome::Failed);
  EXPECT_EQ(jacobian_order_mod_p(jtp({1, 0, 0, 0, 0, 1}), pts, {}, 7).order, 5U);
}

// A point of large order on a curve of genus 8: the orders at 45 primes
// take hundreds of thousands of additions; a pending cancellation stops
// the search at its first poll.
TEST(JacobianTorsion, CancellationStopsTheSearch) {
  request_cancel();
  const TorsionVerdict v = jacobian_torsion(jtp({1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                            {DivisorPoint{jtq(0), jtq(1), BigInt(1)}}, {});
  clear_cancel();
  EXPECT_EQ(v, TorsionVerdict::undecided());
}

}  // namespace
}  // namespace veltrane
