#include "poly/sparse_interp.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

using SiKind = SparseInterpError::Kind;

// Σ c·x^e mod p, counting its calls.
struct InterpUniBox {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> terms;  // (c, e)
  std::uint64_t p;
  int calls = 0;
  UnivariateEvaluator fn() {
    return [this](std::uint64_t x) {
      ++calls;
      std::uint64_t acc = 0;
      for (auto [c, e] : terms) acc = word_addmod(acc, word_mulmod(c, word_powmod(x, e, p), p), p);
      return acc;
    };
  }
};

TEST(SparseInterpUnivariate, RecoversTermsWithTwoTCallsAndSixChecks) {
  struct Case {
    std::uint64_t T;
    bool ok;
  };
  // x^100 + 3x^17 + 5 modulo 997; the constant's root 1 comes first.
  const SparseTerms expected{{5, 0}, {1, 100}, {3, 17}};
  for (Case c : {Case{3, true}, Case{5, true}, Case{2, false}}) {
    InterpUniBox box{{{1, 100}, {3, 17}, {5, 0}}, 997};
    auto r = sparse_interp_univariate(box.fn(), c.T, 997);
    EXPECT_EQ(box.calls, static_cast<int>(2 * c.T) + (c.ok ? 6 : 0));
    ASSERT_EQ(r.ok(), c.ok) << c.T;
    if (c.ok) {
      EXPECT_EQ(*r, expected);
    } else {
      EXPECT_EQ(r.error().kind, SiKind::RootsNotFound);
    }
  }
  InterpUniBox constant{{{5, 0}}, 997};
  EXPECT_EQ(*sparse_interp_univariate(constant.fn(), 1, 997), (SparseTerms{{5, 0}}));
  InterpUniBox zero{{}, 997};
  EXPECT_TRUE(sparse_interp_univariate(zero.fn(), 4, 997)->empty());
  InterpUniBox none{{{5, 0}}, 997};
  EXPECT_EQ(sparse_interp_univariate(none.fn(), 0, 997).error().kind, SiKind::RootsNotFound);
  EXPECT_EQ(none.calls, 1);  // the first check fails
}

TEST(SparseInterpUnivariate, UnderstatedTermBoundIsRefused) {
  // Each box has more terms than T: its 2T values fit a wrong polynomial of
  // at most T terms (T = 1 fits every box with a non-zero value at 1), which
  // the checks at random points reject.
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> terms;
    std::uint64_t T;
  };
  const std::vector<Case> cases{
      {{{5, 0}, {1, 100}, {3, 17}}, 1},
      {{{1, 0}, {1, 1}}, 1},
      {{{4, 3}, {1, 50}, {7, 9}, {2, 0}}, 3},
      {{{1, 2}, {1, 0}}, 0},
  };
  for (const Case& c : cases) {
    InterpUniBox box{c.terms, 997};
    auto r = sparse_interp_univariate(box.fn(), c.T, 997);
    ASSERT_FALSE(r.ok()) << c.T;
    EXPECT_EQ(r.error().kind, SiKind::RootsNotFound);
  }
}

TEST(SparseInterpUnivariate, UnreducedValuesAndLargePrimes) {
  // A box returning values above p: reduced on entry, same answer.
  const std::uint64_t p = 1009;
  auto raw = [&](std::uint64_t x) { return word_mulmod(7, word_powmod(x, 3, p), p) + 5 * p; };
  EXPECT_EQ(*sparse_interp_univariate(raw, 2, p), (SparseTerms{{7, 3}}));
  // Near 2^64, with p − 1 not smooth: exponents below 2^32 are found.
  const std::uint64_t big = 18446744073709551557ULL;
  InterpUniBox box{{{2, 4'000'000'000ULL}, {9, 1}}, big};
  auto r = sparse_interp_univariate(box.fn(), 2, big);
  ASSERT_TRUE(r.ok());
  SparseTerms sorted = *r;
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.second < b.second; });
  EXPECT_EQ(sorted, (SparseTerms{{9, 1}, {2, 4'000'000'000U}}));
}

TEST(SparseInterp, RefusalsBeforeAnyCall) {
  struct Case {
    std::uint64_t T;
    std::uint32_t D;
    std::uint64_t p;
    SiKind kind;
    std::string text;
  };
  const Case cases[] = {
      {1, 1, 1000, SiKind::InvalidPrime, "invalid prime 1000: must be a prime ≥ 3"},
      {1, 1, 0, SiKind::InvalidPrime, "invalid prime 0: must be a prime ≥ 3"},
      {4, 1, 7, SiKind::PrimeTooSmall, "prime 7 is too small for term_bound 4: need prime > 2·T = 8"},
      {9223372036854775808ULL, 1, 18446744073709551557ULL, SiKind::PrimeTooSmall,
       "prime 18446744073709551557 is too small for term_bound 9223372036854775808: need prime > 2·T = "
       "18446744073709551616"},
      {1, 6, 7, SiKind::PrimeTooSmallForDegree, "prime 7 is too small for degree_bound 6: need prime > D + 1 = 7"},
      {100'001, 1, 1'000'003, SiKind::BoundTooLarge, ""},
      {1, 10'001, 1'000'003, SiKind::BoundTooLarge, ""},
  };
  for (const Case& c : cases) {
    int calls = 0;
    auto box = [&](const std::vector<std::uint64_t>&) -> std::uint64_t {
      ++calls;
      return 0;
    };
    auto r = sparse_interp(box, {}, c.T, c.D, c.p, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind) << c.p;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().display(), c.text);
    }
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(sparse_interp_univariate([](std::uint64_t) { return std::uint64_t{0}; }, 1, 4).error().code(),
            "E-INTERP-001");
  EXPECT_EQ(
      sparse_interp([](const std::vector<std::uint64_t>&) { return std::uint64_t{0}; }, {}, 100'001, 1, 1'000'003, 0)
          .error()
          .code(),
      "E-INTERP-005");
}

// Σ c·Π x_i^e_i over n variables, counting calls.
struct InterpMultiBox {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> terms;
  std::uint64_t p;
  int calls = 0;
  MultivariateEvaluator fn() {
    return [this](const std::vector<std::uint64_t>& x) {
      ++calls;
      std::uint64_t acc = 0;
      for (const auto& [c, e] : terms) {
        std::uint64_t m = c;
        for (std::size_t i = 0; i < e.size(); ++i) m = word_mulmod(m, word_powmod(x[i], e[i], p), p);
        acc = word_addmod(acc, m, p);
      }
      return acc;
    };
  }
};

TEST(SparseInterp, ZippelKeysHoldOneExponentPerVariable) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId z = pool.symbol("z", Domain::Real);
  // x·y + 3 over (x, y) modulo 1009, T = 4, D = 3 (dense first variable).
  InterpMultiBox box{{{1, {1, 1}}, {3, {0, 0}}}, 1009};
  auto r = sparse_interp(box.fn(), {x, y}, 4, 3, 1009, 0);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->terms, (FpTerms{{{0, 0}, 3}, {{1, 1}, 1}}));
  std::string text;
  r->fmt(text);
  EXPECT_EQ(text, "3 + 1*x0*x1 (mod 1009)");
  // The same polynomial through the Ben-Or/Tiwari first variable (T < D),
  // and a three-variable polynomial with a term missing x_2.
  InterpMultiBox sparse{{{1, {1, 1}}, {3, {0, 0}}}, 1009};
  EXPECT_EQ(sparse_interp(sparse.fn(), {x, y}, 2, 5, 1009, 0)->terms, r->terms);
  InterpMultiBox three{{{5, {2, 0, 1}}, {7, {0, 3, 0}}, {1, {1, 1, 1}}}, 32749};
  for (std::uint64_t seed : {0ULL, 99ULL}) {
    auto t = sparse_interp(three.fn(), {x, y, z}, 3, 3, 32749, seed);
    ASSERT_TRUE(t.ok()) << seed;
    EXPECT_EQ(t->terms, (FpTerms{{{0, 3, 0}, 7}, {{1, 1, 1}, 1}, {{2, 0, 1}, 5}}));
  }
  // Identically zero, and no variables at all: one call, then six checks.
  InterpMultiBox zero{{}, 1009};
  EXPECT_TRUE(sparse_interp(zero.fn(), {x, y}, 4, 3, 1009, 0)->is_zero());
  InterpMultiBox constant{{{8, {}}}, 1009};
  auto c = sparse_interp(constant.fn(), {}, 1, 1, 1009, 0);
  EXPECT_EQ(c->terms, (FpTerms{{{}, 8}}));
  EXPECT_EQ(constant.calls, 7);
}

TEST(SparseInterp, InconsistentBoxFailsAfterSixAttempts) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  int calls = 0;
  // A different answer on every call matches no polynomial.
  auto box = [&](const std::vector<std::uint64_t>&) { return static_cast<std::uint64_t>(++calls); };
  auto r = sparse_interp(box, {x, y}, 2, 2, 1009, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().kind == SiKind::SingularSystem || r.error().kind == SiKind::RootsNotFound);
}

TEST(SparseInterp, DenseInterpolationAtOneToN) {
  // 2 + x² at 1, 2, 3 modulo 11.
  EXPECT_EQ(dense_interp_univariate({3, 6, 11 % 11}, 11), (SparseTerms{{2, 0}, {1, 2}}));
  // More points than residues: the empty list.
  EXPECT_TRUE(dense_interp_univariate({1, 1, 1, 1}, 3).empty());
}

TEST(SparseInterp, BudgetStopsTheEvaluations) {
  push_budget(BudgetLimits{std::chrono::nanoseconds{1}, std::nullopt, std::nullopt, std::nullopt});
  InterpUniBox box{{{1, 3}}, 1'000'003};
  auto r = sparse_interp_univariate(box.fn(), 1000, 1'000'003);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SiKind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

}  // namespace
}  // namespace veltrane
