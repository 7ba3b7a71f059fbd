#include "poly/real_roots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "poly/real_root_arith.hpp"

namespace veltrane {
namespace real_roots_tests {

BigRat q(const char* text) {
  BigRat r(text);
  r.canonicalize();
  return r;
}

FlintPoly poly_of(std::initializer_list<std::int64_t> coeffs) {
  const std::vector<std::int64_t> c(coeffs);
  return fmpz_poly_from_i64s(c);
}

FlintPoly poly_mul(const FlintPoly& a, const FlintPoly& b) {
  FlintPoly out;
  fmpz_poly_mul(out.get(), a.get(), b.get());
  return out;
}

std::string text_of(const std::vector<RootInterval>& ivs) {
  std::string s = "[";
  for (std::size_t i = 0; i < ivs.size(); ++i) {
    if (i != 0) s += ", ";
    s += "[" + fmt_rational(ivs[i].lo) + ", " + fmt_rational(ivs[i].hi) + "]";
  }
  return s + "]";
}

std::string roots_text(const FlintPoly& p) {
  auto r = isolate_real_roots(p);
  if (!r) return "error " + std::string(r.error().code());
  return text_of(*r);
}

// Coefficients lowest degree first.
TEST(RealRoots, KnownIntervals) {
  struct Case {
    FlintPoly poly;
    const char* expected;
  };
  const Case cases[] = {
      {poly_of({5}), "[]"},
      {poly_of({0, 1}), "[[0, 0]]"},
      {poly_of({-4, 0, 1}), "[[-2, -2], [2, 2]]"},
      {poly_of({-2, 0, 1}), "[[-3/2, -1], [1, 3/2]]"},
      {poly_of({-1, 3}), "[[1/3, 1/3]]"},                                      // found by the snapping step
      {poly_mul(poly_of({1, -2, 1}), poly_of({1, 1})), "[[-1, -1], [1, 1]]"},  // repeated root once
      // The interval of 1/√2 keeps the exact root 1 as its upper end.
      {poly_mul(poly_of({-1, 1}), poly_of({-1, 0, 2})), "[[-3/4, -1/2], [0, 1], [1, 1]]"},
      {poly_of({1, -3, 0, 0, 0, 1}), "[[-3/2, -1], [0, 1/2], [1, 3/2]]"},
      // 0 is the end of two intervals without being a root.
      {poly_of({1, 0, -10, 0, 1}), "[[-7/2, -3], [-1/2, 0], [0, 1/2], [3, 7/2]]"},
      {poly_of({-2, 0, -1}), "[]"},
      {poly_of({0, 0, -3}), "[[0, 0]]"},  // −3x²: negative leading coefficient, double root at 0
  };
  for (const Case& c : cases) EXPECT_EQ(roots_text(c.poly), c.expected);
}

// A polynomial known to be squarefree, a negative leading coefficient
// among them, is isolated as the general entry isolates it.
TEST(RealRoots, KnownSquarefreeMatchesGeneralEntry) {
  const FlintPoly polys[] = {poly_of({5}),
                             poly_of({0, 1}),
                             poly_of({-2, 0, 1}),
                             poly_of({2, 0, -1}),
                             poly_of({1, -3, 0, 0, 0, 1}),
                             poly_of({1, 0, -10, 0, 1}),
                             poly_mul(poly_of({-1, 1}), poly_of({-1, 0, 2}))};
  for (const FlintPoly& p : polys) {
    auto r = isolate_real_roots_of_squarefree(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(text_of(*r), roots_text(p));
  }
  EXPECT_EQ(isolate_real_roots_of_squarefree(FlintPoly{}).error().kind, RealRootError::Kind::ZeroPolynomial);
}

TEST(RealRoots, ZeroPolynomialIsRefused) {
  auto r = isolate_real_roots(FlintPoly{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RealRootError::Kind::ZeroPolynomial);
}

// Roots far beyond the integer search points are still reached.
TEST(RealRoots, FarRoots) {
  EXPECT_EQ(roots_text(poly_of({-1000000, 1})), "[[1000000, 1000000]]");
  EXPECT_EQ(roots_text(poly_of({-1000001, 3})), "[[1000001/3, 1000001/3]]");
  // x² − 2^401: roots ±2^200·√2.
  FlintPoly p = poly_of({0, 0, 1});
  Fmpz c;
  fmpz_one(c.get());
  fmpz_mul_2exp(c.get(), c.get(), 401);
  fmpz_neg(c.get(), c.get());
  fmpz_poly_set_coeff_fmpz(p.get(), 0, c.get());
  auto r = isolate_real_roots(p);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  BigRat root = sqrt(BigInt(BigInt(1) << 401));  // floor: within one of the root
  EXPECT_LT((*r)[1].lo, root + 1);
  EXPECT_GT((*r)[1].hi, root);
  EXPECT_EQ((*r)[0].lo, -(*r)[1].hi);
}

// Every root of a polynomial built from known factors lies in exactly one
// interval, and every interval holds exactly one of them.
TEST(RealRoots, RandomProductsOfKnownRoots) {
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 60; ++round) {
    std::vector<BigRat> roots;
    FlintPoly p = poly_of({static_cast<std::int64_t>(1 + rng() % 5)});
    const int linear = static_cast<int>(rng() % 7);
    for (int i = 0; i < linear; ++i) {
      const std::int64_t den = 1 + static_cast<std::int64_t>(rng() % 6);
      const std::int64_t num = static_cast<std::int64_t>(rng() % 41) - 20;
      BigRat r(num, den);
      r.canonicalize();
      p = poly_mul(p, poly_of({-num, den}));
      if (rng() % 4 == 0) p = poly_mul(p, poly_of({-num, den}));  // repeated
      bool seen = false;
      for (const BigRat& s : roots) seen = seen || s == r;
      if (!seen) roots.push_back(r);
    }
    // x² − k for a non-square k (two irrational roots near ±√k), and a
    // factor without real roots.
    const std::int64_t k =
        std::int64_t{2} + static_cast<std::int64_t>(rng() % 2) + 3 * static_cast<std::int64_t>(rng() % 2);
    const bool with_sqrt = rng() % 2 == 0;
    if (with_sqrt) p = poly_mul(p, poly_of({-k, 0, 1}));
    if (rng() % 2 == 0) p = poly_mul(p, poly_of({1 + k, 1, 1}));
    if (p.length() < 2) continue;
    auto r = isolate_real_roots(p);
    ASSERT_TRUE(r);
    const std::vector<RootInterval>& ivs = *r;
    for (std::size_t i = 1; i < ivs.size(); ++i) EXPECT_LE(ivs[i - 1].lo, ivs[i].lo);
    std::size_t irrational = 0;
    for (const RootInterval& iv : ivs) {
      ASSERT_LE(iv.lo, iv.hi);
      std::size_t inside = 0;
      for (const BigRat& s : roots) inside += (iv.is_exact() ? s == iv.lo : (iv.lo < s && s < iv.hi)) ? 1 : 0;
      if (inside == 0 && !iv.is_exact()) {
        ++irrational;  // holds √k or −√k
        const bool holds =
            iv.lo >= 0 ? iv.lo * iv.lo < k && k < iv.hi * iv.hi : iv.hi <= 0 && iv.hi * iv.hi < k && k < iv.lo * iv.lo;
        EXPECT_TRUE(holds) << text_of(ivs);
      } else {
        EXPECT_EQ(inside, 1u) << text_of(ivs);
      }
    }
    std::size_t covered = 0;
    for (const BigRat& s : roots) {
      for (const RootInterval& iv : ivs) covered += (iv.is_exact() ? s == iv.lo : (iv.lo < s && s < iv.hi)) ? 1 : 0;
    }
    EXPECT_EQ(covered, roots.size()) << text_of(ivs);
    EXPECT_EQ(irrational, with_sqrt ? 2u : 0u) << text_of(ivs);
    EXPECT_EQ(ivs.size(), roots.size() + irrational);
  }
}

// The refinement's outcome equals the plain exact bisection to width 1/L
// followed by the search for a root k/L, run here on the raw intervals of
// the positive-root search.
BigRat eval_at(const FlintPoly& p, const BigRat& x) {
  BigRat acc = 0;
  for (std::int64_t i = p.length() - 1; i >= 0; --i) acc = acc * x + BigRat(fmpz_to_integer(p.get()->coeffs + i));
  return acc;
}

RootInterval reference_refinement(const FlintPoly& f, RootInterval iv) {
  const BigInt l = abs(fmpz_to_integer(fmpz_poly_lead(f.get())));
  const int s_lo = sgn(eval_at(f, iv.lo));
  const int s_hi = sgn(eval_at(f, iv.hi));
  if (s_lo == 0 || s_hi == 0 || s_lo == s_hi) return iv;
  for (int step = 0; step < 512 && iv.hi - iv.lo >= BigRat(1, l); ++step) {
    BigRat mid = (iv.lo + iv.hi) / 2;
    const int s = sgn(eval_at(f, mid));
    if (s == 0) return {mid, mid};
    (s == s_lo ? iv.lo : iv.hi) = mid;
  }
  BigInt k = 0;
  BigRat lo_l = iv.lo * l;
  mpz_cdiv_q(k.get_mpz_t(), lo_l.get_num_mpz_t(), lo_l.get_den_mpz_t());
  for (; BigRat(k, l) <= iv.hi; ++k) {
    BigRat c(k, l);
    c.canonicalize();
    if (sgn(eval_at(f, c)) == 0) return {c, c};
  }
  return iv;
}

TEST(RealRoots, RefinementMatchesPlainBisection) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; ++round) {
    // A squarefree product of distinct linear factors d·x − n and x² − k.
    FlintPoly f = poly_of({1});
    std::vector<std::pair<std::int64_t, std::int64_t>> used;
    for (int i = 0; i < 5; ++i) {
      const std::int64_t den = 1 + static_cast<std::int64_t>(rng() % 9);
      const std::int64_t num = 1 + static_cast<std::int64_t>(rng() % 60);
      bool dup = false;
      for (auto [n, d] : used) dup = dup || n * den == num * d;
      if (dup) continue;
      used.emplace_back(num, den);
      f = poly_mul(f, poly_of({-num, den}));
    }
    f = poly_mul(f, poly_of({-static_cast<std::int64_t>(2 + 3 * (rng() % 5)), 0, 1}));
    f = poly_mul(f, poly_of({-static_cast<std::int64_t>(1 + rng() % 1000), 0, 0, 1}));
    if (fmpz_poly_is_squarefree(f.get()) == 0) continue;
    auto raw = real_root_arith::isolate_positive_roots(f.get());
    ASSERT_TRUE(raw);
    std::vector<RootInterval> expected;
    for (const real_root_arith::ExactInterval& iv : *raw) {
      RootInterval r{real_root_arith::fmpq_to_rational(iv.lo), real_root_arith::fmpq_to_rational(iv.hi)};
      expected.push_back(r.is_exact() ? r : reference_refinement(f, r));
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
    auto got = isolate_real_roots(f);
    ASSERT_TRUE(got);
    std::vector<RootInterval> positive;
    for (const RootInterval& iv : *got) {
      if (iv.lo >= 0) positive.push_back(iv);
    }
    EXPECT_EQ(text_of(positive), text_of(expected));
  }
}

// Chebyshev T_n has n simple roots in (−1, 1).
TEST(RealRoots, ChebyshevRootsAreAllFound) {
  FlintPoly t0 = poly_of({1});
  FlintPoly t1 = poly_of({0, 1});
  for (int n = 2; n <= 40; ++n) {
    FlintPoly t2 = poly_mul(poly_of({0, 2}), t1);
    fmpz_poly_sub(t2.get(), t2.get(), t0.get());
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  auto r = isolate_real_roots(t1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 40u);
  for (std::size_t i = 0; i < r->size(); ++i) {
    const RootInterval& iv = (*r)[i];
    const double expected = std::cos(M_PI * (2.0 * static_cast<double>(40 - i) - 1.0) / 80.0);
    EXPECT_LE(iv.lo.get_d(), expected + 1e-12);
    EXPECT_GE(iv.hi.get_d(), expected - 1e-12);
  }
}

// A search that would need more work items than allowed fails; it never
// returns the roots found so far as if they were all.
TEST(RealRoots, TaskLimitIsAnError) {
  FlintPoly p = poly_of({1, 0, -10, 0, 1});
  auto r = real_root_arith::isolate_positive_roots(p.get(), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RealRootError::Kind::TaskLimit);
  EXPECT_EQ(r.error().code(), "E-ROOT-003");
  EXPECT_TRUE(real_root_arith::isolate_positive_roots(p.get(), 100));
}

TEST(RealRoots, BudgetStopsTheSearch) {
  BudgetLimits limits;
  limits.max_steps = 3;
  push_budget(limits);
  auto r = isolate_real_roots(poly_of({1, 0, -10, 0, 1}));
  pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RealRootError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

// One Taylor shift of x^50000 − 3x + 1 runs for tens of seconds inside
// FLINT, where no poll reaches. The search weighs it first and refuses it
// while the budget still has time left, instead of stopping after it.
// A byte limit below the shift's result refuses it the same way.
TEST(RealRoots, LongShiftIsRefusedBeforeItStarts) {
  FlintPoly p;
  fmpz_poly_set_coeff_si(p.get(), 50000, 1);
  fmpz_poly_set_coeff_si(p.get(), 1, -3);
  fmpz_poly_set_coeff_si(p.get(), 0, 1);
  struct Case {
    std::optional<Duration> wall;
    std::optional<std::uint64_t> bytes;
    BudgetExceeded::Kind kind;
  };
  for (const Case& c : {Case{std::chrono::seconds(5), std::nullopt, BudgetExceeded::Kind::WallClock},
                        Case{std::nullopt, std::uint64_t{100} << 20, BudgetExceeded::Kind::Memory}}) {
    BudgetLimits limits;
    limits.wall_clock = c.wall;
    limits.max_bytes = c.bytes;
    push_budget(limits);
    auto r = isolate_real_roots(p);
    const std::optional<BudgetExceeded> after = check_budget();
    pop_budget();
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind, RealRootError::Kind::Budget);
    EXPECT_EQ(r.error().budget.kind, c.kind);
    EXPECT_FALSE(after) << after->display();
  }
}

TEST(RealRoots, ExpressionEntry) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  // x²/2 − 2: the rational coefficient's denominator is cleared.
  const ExprId half_x2 = pool.mul({pool.rational_i32(1, 2), pool.pow(x, pool.integer(2))});
  auto r = real_roots(pool.add({half_x2, pool.integer(-2)}), x, pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(text_of(*r), "[[-2, -2], [2, 2]]");
  auto bad = real_roots(pool.add({x, y}), x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, RealRootError::Kind::NotPolynomial);
  EXPECT_EQ(bad.error().code(), "E-ROOT-001");
  EXPECT_EQ(bad.error().display(), "not a polynomial: " + bad.error().conversion.display());
  auto zero = real_roots(pool.mul({pool.integer(0), x}), x, pool);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind, RealRootError::Kind::ZeroPolynomial);
}

TEST(RefineRoot, SqrtTwoToTheLastBit) {
  const RootBall b = refine_root(poly_of({-2, 0, 1}), {q("1"), q("3/2")}, 53);
  EXPECT_EQ(b.mid, std::nextafter(std::sqrt(2.0), 0.0));  // the largest double below √2
  EXPECT_LT(b.mid * b.mid, 2.0);
  EXPECT_EQ(b.rad, std::ldexp(1.0, -52));
  EXPECT_EQ(b.bits, 53u);
}

TEST(RefineRoot, Cases) {
  struct Case {
    FlintPoly poly;
    RootInterval iv;
    std::uint32_t bits;
    double mid;
    double rad;  // negative: small positive, below 1e-16
  };
  const Case cases[] = {
      {poly_of({-4, 0, 1}), {q("2"), q("2")}, 53, 2.0, 0.0},
      {poly_of({-1, 3}), {q("1/3"), q("1/3")}, 53, 1.0 / 3.0, -1},  // 1/3 is not a double
      {poly_of({-1, 2}), {q("0"), q("1")}, 10, 0.5, 0.0},           // the first midpoint is the root
      {poly_of({1, -2, 1}), {q("0"), q("2")}, 53, 1.0, 1.0},        // no sign change: unrefined
      {poly_of({-1, 1}), {q("1"), q("2")}, 53, 1.0, 0.0},           // the lower end is the root
  };
  for (const Case& c : cases) {
    const RootBall b = refine_root(c.poly, c.iv, c.bits);
    EXPECT_EQ(b.mid, c.mid);
    if (c.rad < 0) {
      EXPECT_GT(b.rad, 0.0);
      EXPECT_LT(b.rad, 1e-16);
    } else {
      EXPECT_EQ(b.rad, c.rad);
    }
    EXPECT_EQ(b.bits, 53u);
  }
}

// An interval from a caller must isolate a root of this polynomial; the
// root refined is the one inside, found on the squarefree part, and the
// ball is checked against the root's exact defining equation.
TEST(RefineRoot, CheckedIntervalsIsolateARootOfThisPolynomial) {
  struct Case {
    const char* what;
    FlintPoly poly;
    RootInterval iv;
    double root;  // NaN: refused with NotIsolating
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"a root interval of x² − 2 given with x² − 9", poly_of({-9, 0, 1}), {q("1"), q("3/2")}, nan},
      {"the same interval with x² − 2", poly_of({-2, 0, 1}), {q("1"), q("3/2")}, std::sqrt(2.0)},
      {"two roots inside", poly_of({-2, 0, 1}), {q("-2"), q("2")}, nan},
      {"[r, r] that is not a root", poly_of({-2, 0, 1}), {q("1"), q("1")}, nan},
      {"[r, r] that is a root", poly_of({-4, 0, 1}), {q("2"), q("2")}, 2.0},
      // x·(x − 1)·(2x² − 1): the roots 0 and 1 are the ends of (0, 1), 1/√2 is inside.
      {"ends that are other roots",
       poly_mul(poly_of({0, -1, 1}), poly_of({-1, 0, 2})),
       {q("0"), q("1")},
       std::sqrt(0.5)},
      {"a double root (no sign change)", poly_of({1, -2, 1}), {q("0"), q("3")}, 1.0},
      {"a constant", poly_of({5}), {q("0"), q("1")}, nan},
      {"lo above hi", poly_of({-2, 0, 1}), {q("3/2"), q("1")}, nan},
  };
  for (const Case& c : cases) {
    Result<RootBall, RealRootError> b = refine_isolated_root(c.poly, c.iv, 53);
    if (std::isnan(c.root)) {
      ASSERT_FALSE(b.ok()) << c.what;
      EXPECT_EQ(b.error().code(), "E-ROOT-004") << c.what;
      continue;
    }
    ASSERT_TRUE(b.ok()) << c.what;
    EXPECT_NEAR(b->mid, c.root, 4e-16) << c.what;
    EXPECT_LE(std::fabs(b->mid - c.root), b->rad + 4e-16) << c.what;
  }
  Result<RootBall, RealRootError> zero = refine_isolated_root(FlintPoly(), {q("0"), q("1")}, 53);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().kind, RealRootError::Kind::ZeroPolynomial);
}

// The ball contains every point of the final interval: the exact ends lie
// within mid ± rad.
TEST(RefineRoot, BallCoversTheInterval) {
  const FlintPoly p = poly_of({1, -3, 0, 0, 0, 1});
  auto ivs = isolate_real_roots(p);
  ASSERT_TRUE(ivs);
  for (const RootInterval& iv : *ivs) {
    for (std::uint32_t bits : {53u, 80u, 200u}) {
      const RootBall b = refine_root(p, iv, bits);
      const BigRat mid(b.mid);
      const BigRat rad(b.rad);
      // f changes sign between mid − rad and mid + rad.
      const BigRat lo = mid - rad;
      const BigRat hi = mid + rad;
      auto at = [](const BigRat& x) -> BigRat { return x * x * x * x * x - 3 * x + 1; };
      EXPECT_LE(at(lo) * at(hi), 0) << fmt_rational(iv.lo) << " bits " << bits;
      EXPECT_LE(b.rad, std::ldexp(1.0, -52) * (1 + std::fabs(b.mid)));
    }
  }
}

TEST(RefineRoot, HugePointHasAnInfiniteRadius) {
  BigRat big(BigInt(1) << 1100);
  const RootBall b = interval_to_ball(big, big, 53);
  EXPECT_EQ(b.mid, 0.0);
  EXPECT_TRUE(std::isinf(b.rad));
}

}  // namespace real_roots_tests
}  // namespace veltrane
