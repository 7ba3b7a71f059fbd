/*
 * Checks lazily computed power series with exact rational coefficients: how they are built,
 * combined, read and refused. Many tests read a run of coefficients and compare it with fractions
 * worked out by hand, so no tolerance is involved. Others watch the machinery underneath: a cache
 * shared between copies, a cancellation that must not stick, and chains long enough to exhaust a
 * small stack if evaluation or release recursed. Operations with a precondition report a breach
 * through a Result.
 */
#include "calculus/fps.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

// A failed read is recorded by EXPECT_TRUE, and the empty vector then keeps value() from being
// called on an error, so the test goes on to its comparison.
std::vector<BigRat> first(const Fps& f, std::uint64_t n) {
  Result<std::vector<BigRat>, FpsError> c = f.coeffs(n);
  EXPECT_TRUE(c.ok());
  return c.ok() ? c.value() : std::vector<BigRat>{};
}

BigRat q(long n, long d = 1) { return BigRat(n, d); }

TEST(Fps, ElementaryAndDerivedCoefficients) {
  struct Case {
    const char* name;
    Fps series;
    std::vector<BigRat> coeffs;
  };
  const Fps geometric = Fps::from_rational({q(1)}, {q(1), q(-1)}).value();
  const std::vector<Case> cases = {
      {"zero", Fps::zero(), {0, 0, 0}},
      {"x", Fps::x(), {0, 1, 0}},
      {"constant", Fps::constant(q(2, 3)), {q(2, 3), 0, 0}},
      {"from_poly", Fps::from_poly({q(1), q(2)}), {1, 2, 0, 0}},
      {"empty poly", Fps::from_poly({}), {0, 0}},
      {"exp", Fps::exp_series(), {1, 1, q(1, 2), q(1, 6), q(1, 24)}},
      {"sin", Fps::sin_series(), {0, 1, 0, q(-1, 6), 0, q(1, 120)}},
      {"cos", Fps::cos_series(), {1, 0, q(-1, 2), 0, q(1, 24), 0, q(-1, 720)}},
      {"atan", Fps::atan_series(), {0, 1, 0, q(-1, 3), 0, q(1, 5)}},
      {"log1p", Fps::log1p_series(), {0, 1, q(-1, 2), q(1, 3), q(-1, 4)}},
      {"binomial -1", Fps::binomial_series(q(-1)), {1, -1, 1, -1}},
      {"binomial 2", Fps::binomial_series(q(2)), {1, 2, 1, 0, 0}},
      {"geometric", geometric, {1, 1, 1, 1, 1}},
      {"exp∘log1p", Fps::exp_series().compose(Fps::log1p_series()).value(), {1, 1, 0, 0, 0, 0}},
      {"revert sin", Fps::sin_series().revert().value(), {0, 1, 0, q(1, 6), 0, q(3, 40)}},
      {"atan'", Fps::atan_series().derivative(), {1, 0, -1, 0, 1}},
      {"∫cos", Fps::cos_series().integral(), {0, 1, 0, q(-1, 6)}},
      {"x²·exp", Fps::exp_series().shift(2), {0, 0, 1, 1, q(1, 2)}},
      {"exp·exp", Fps::exp_series().mul(Fps::exp_series()), {1, 2, 2, q(4, 3)}},
      {"exp−exp", Fps::exp_series().sub(Fps::exp_series()), {0, 0, 0}},
      {"1/geometric", geometric.inverse().value(), {1, -1, 0, 0}},
      {"tan = sin/cos", Fps::sin_series().div(Fps::cos_series()).value(), {0, 1, 0, q(1, 3), 0, q(2, 15)}},
      {"scale", Fps::exp_series().scale(q(3)), {3, 3, q(3, 2)}},
  };
  // The length of the expected list decides how many coefficients are read, so trailing zeros are
  // part of the check: {1, 2, 0, 0} also shows that 1 + 2x stops after x.
  for (const Case& c : cases) EXPECT_EQ(first(c.series, c.coeffs.size()), c.coeffs) << c.name;
}

TEST(Fps, CompositionAndReversionInvertEachOther) {
  // f = x/(1 - x) + x³: its reversion r satisfies f∘r = x term by term.
  const Fps f = Fps::from_rational({q(0), q(1)}, {q(1), q(-1)}).value().add(Fps::x().shift(2));
  const Fps r = f.revert().value();
  EXPECT_EQ(first(f.compose(r).value(), 30), first(Fps::x(), 30));
  EXPECT_EQ(first(r.compose(f).value(), 30), first(Fps::x(), 30));
  // x − x² reverts to the Catalan numbers shifted by one.
  const Fps catalan = Fps::from_poly({q(0), q(1), q(-1)}).revert().value();
  // The reversion satisfies r = x + r², so a₃ = 2·a₁·a₂ = 2 and a₄ = 2·a₁·a₃ + a₂² = 4 + 1 = 5.
  EXPECT_EQ(first(catalan, 8), (std::vector<BigRat>{0, 1, 1, 2, 5, 14, 42, 132}));
}

TEST(Fps, Preconditions) {
  struct Case {
    Result<Fps, FpsError> made;
    const char* text;
  };
  // The last row is x²: its constant term is 0, as revert demands, but it has no linear term, and
  // the refusal carries the other message. An empty denominator counts as vanishing at 0, just as
  // x does.
  const Case cases[] = {
      {Fps::from_rational({q(1)}, {}), "rational-function denominator vanishes at x = 0"},
      {Fps::from_rational({q(1)}, {q(0), q(1)}), "rational-function denominator vanishes at x = 0"},
      {Fps::x().inverse(), "operation requires f(0) != 0"},
      {Fps::exp_series().div(Fps::sin_series()), "operation requires f(0) != 0"},
      {Fps::sin_series().compose(Fps::exp_series()), "operation requires f(0) = 0"},
      {Fps::exp_series().revert(), "operation requires f(0) = 0"},
      {Fps::x().shift(1).revert(), "operation requires f(0) != 0"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.made.ok()) << c.text;
    EXPECT_EQ(c.made.error().display(), c.text);
  }
}

TEST(Fps, CacheFillsInOrderAndIsShared) {
  int calls = 0;
  const Fps f = Fps::make([&calls](std::uint64_t n, const FpsView& view) -> Result<BigRat, FpsError> {
    ++calls;
    EXPECT_EQ(view.size(), n);  // every earlier coefficient is in view
    return BigRat(static_cast<long>(n));
  });
  ASSERT_TRUE(f.coeff(10).ok());
  // Reading index 10 fills indices 0 to 10 in turn, which makes 11 generator calls.
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(f.cached(), 11u);
  const Fps copy = f;
  // The copy reads from the same store, so an index already computed through either handle must
  // not call the generator again and the count stays at 11.
  ASSERT_TRUE(copy.coeff(3).ok());
  ASSERT_TRUE(f.coeffs(11).ok());
  EXPECT_EQ(calls, 11);
  EXPECT_TRUE(f.coeffs(0).value().empty());
  // Past the first chunks of the store, earlier entries stay where they were.
  const BigRat* early = &f.at(5);
  // The address was taken before this growth; a store that moved its elements would leave it
  // dangling and break callers that hold references from at().
  ASSERT_TRUE(f.coeff(5000).ok());
  EXPECT_EQ(early, &f.at(5));
  EXPECT_EQ(f.at(4999), BigRat(4999));
}

TEST(Fps, BudgetStopsAreErrors) {
  const Fps f = Fps::exp_series();
  request_cancel();
  Result<BigRat, FpsError> c = f.coeff(3);
  // Cleared before the assertions, since ASSERT_FALSE leaves the test on failure and a pending
  // cancellation would stop later work too.
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, FpsError::Kind::Budget);
  EXPECT_EQ(c.error().code(), "E-BUDGET-003");
  // The same series answers once the cancellation is gone, so the error was not cached in place of
  // a₃ = 1/3! = 1/6.
  EXPECT_EQ(f.coeff(3).value(), q(1, 6));
}

TEST(Fps, ExpressionBackedSeries) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const Fps e = Fps::from_expr(pool.func("exp", {x}), x, pool).value();
  // a₂₀ is exactly 1/20!, and reading it leaves indices 0 to 20, that is 21 entries, in the cache.
  EXPECT_EQ(e.coeff(20).value(), BigRat(BigInt(1), BigInt("2432902008176640000")));
  EXPECT_EQ(e.cached(), 21u);
  Result<Fps, FpsError> pole = Fps::from_expr(pool.pow(x, pool.integer(-1)), x, pool);
  ASSERT_FALSE(pole.ok());
  EXPECT_EQ(pole.error().display(), "expression is not analytic at x = 0");
  // exp(x) + √2·x⁵: a₀ … a₄ are rational, a₅ is not; reading past the block
  // is an error, not a run of zeros.
  const ExprId sqrt2 = pool.func("sqrt", {pool.integer(2)});
  const ExprId mixed = pool.add({pool.func("exp", {x}), pool.mul({sqrt2, pool.pow(x, pool.integer(5))})});
  const Fps m = Fps::from_expr(mixed, x, pool).value();
  Result<BigRat, FpsError> a4 = m.coeff(4);
  ASSERT_FALSE(a4.ok());
  EXPECT_EQ(a4.error().display(), "series coefficient is not a rational number");
  // A snapshot with five terms stops before the irrational a₅ = 1/120 + √2; reading a sixth
  // coefficient then gives 0, the end of a polynomial and not the true value.
  const Fps snapshot = fps_snapshot_of_expr(mixed, x, 5, pool).value();
  EXPECT_EQ(first(snapshot, 6), (std::vector<BigRat>{1, 1, q(1, 2), q(1, 6), q(1, 24), 0}));
  EXPECT_TRUE(first(fps_snapshot_of_expr(mixed, x, 0, pool).value(), 2) == (std::vector<BigRat>{0, 0}));
}

// Runs f on a thread with a 1 MiB stack: a recursion per link of a chain of
// 30,000 series would overflow it.
template <class F>
void on_small_stack(F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{1} << 20);
  pthread_t thread;
  // The thread gets a pointer to f, a parameter of this call, which stays valid because the join
  // below comes before the function returns.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  (*static_cast<F*>(p))();
                  return nullptr;
                },
                &f),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Fps, LongChainsAreEvaluatedAndFreedWithoutRecursion) {
  // An even count, so that the alternating links pair up completely: 15,000 of each kind.
  constexpr std::uint64_t kLinks = 30000;
  struct Case {
    const char* name;
    Fps (*link)(const Fps&, std::uint64_t);
    Fps start;
    std::uint64_t index;
    BigRat value;
  };
  const Case cases[] = {
      // 1, then + x and · 1 in turn: a₁ counts the sums.
      {"add/mul",
       [](const Fps& s, std::uint64_t k) { return k % 2 == 0 ? s.add(Fps::x()) : s.mul(Fps::constant(q(1))); },
       Fps::constant(q(1)), 1, q(kLinks / 2)},
      // exp differentiated and integrated in turn: exp − 1 after each pair.
      {"derivative/integral", [](const Fps& s, std::uint64_t k) { return k % 2 == 0 ? s.derivative() : s.integral(); },
       Fps::exp_series(), 3, q(1, 6)},
      // Composed with x in turn with a sum: the operands of compose are walked too.
      {"compose/sub",
       [](const Fps& s, std::uint64_t k) { return k % 2 == 0 ? s.compose(Fps::x()).value() : s.sub(Fps::x()); },
       Fps::constant(q(0)), 1, q(-static_cast<long>(kLinks / 2))},
  };
  for (const Case& c : cases) {
    on_small_stack([&c] {
      // s is local to the thread function so that its destructor, and with it the release of the
      // chain, also runs on the small stack.
      Fps s = c.start;
      for (std::uint64_t k = 0; k < kLinks; ++k) s = c.link(s, k);
      Result<BigRat, FpsError> v = s.coeff(c.index);
      ASSERT_TRUE(v.ok()) << c.name;
      EXPECT_EQ(v.value(), c.value) << c.name;
    });
    // A chain that was never read is freed the same way.
    on_small_stack([&c] {
      Fps s = c.start;
      for (std::uint64_t k = 0; k < kLinks; ++k) s = c.link(s, k);
    });
  }
}

TEST(Fps, ToExpr) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = Fps::from_poly({q(1), q(0), q(-1, 2)}).to_expr(x, 4, pool).value();
  const ExprId expected = pool.add({pool.integer(1), pool.mul({pool.rational_i32(-1, 2), pool.pow(x, pool.integer(2))}),
                                    pool.big_o(pool.pow(x, pool.integer(4)))});
  EXPECT_EQ(e, expected);
  // Order 0 keeps no coefficient, so O(x⁰) stands alone in the sum.
  EXPECT_EQ(Fps::exp_series().to_expr(x, 0, pool).value(), pool.add({pool.big_o(pool.pow(x, pool.integer(0)))}));
}

}  // namespace
}  // namespace veltrane
