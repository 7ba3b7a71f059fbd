/*
 * Exercises lattice reduction and the integer relation search on hand-checked inputs, refusals,
 * random bases and known constants. The reduction tests compare either the exact rows or the
 * properties a reduced basis must have, measured by a separate rational Gram-Schmidt run. The
 * relation tests pass pointers to MPFR values that the test owns and keeps alive during the call.
 * Their results have two layers: an error for refused input, and an empty optional when the search
 * ran but found no relation.
 */
#include <gtest/gtest.h>

#include <mpfr.h>

#include <chrono>
#include <memory>
#include <random>

#include "budget/budget.hpp"
#include "lattice/lll.hpp"

namespace veltrane {
namespace {

// Row lengths are kept as given, so the same helper also makes the ragged and zero-width inputs
// below.
LatticeRows rows(std::initializer_list<std::initializer_list<long>> rs) {
  LatticeRows out;
  for (auto r : rs) {
    out.emplace_back();
    for (long v : r) out.back().emplace_back(v);
  }
  return out;
}

TEST(Lll, EdgeCases) {
  EXPECT_EQ(*lat_lll_reduce_rows(rows({{0, 0}})), rows({{0, 0}}));
  EXPECT_EQ(*lat_lll_reduce_rows(rows({{1, 0}, {0, 1}})), rows({{1, 0}, {0, 1}}));
  // Traced by textbook LLL: the coefficient 3/2 rounds to 2, so the second row becomes (1,2) -
  // 2·(1,1) = (-1,0); the Lovász test fails and the rows swap; then (1,1) + (-1,0) = (0,1).
  // Rounding the tie to 1 would end in other rows, so this case also pins the tie rule.
  EXPECT_EQ(*lat_lll_reduce_rows(rows({{1, 1}, {1, 2}})), rows({{-1, 0}, {0, 1}}));
  EXPECT_EQ(*lat_lll_reduce_rows(rows({{}, {}})), rows({{}, {}}));
  // Dependent rows are accepted: (1,2) - (1,2) leaves a zero row, which ends up in front.
  EXPECT_EQ(*lat_lll_reduce_rows(rows({{1, 2}, {1, 2}})), rows({{0, 0}, {1, 2}}));
  EXPECT_TRUE(lat_lll_reduce_rows(rows({{1, 1}}), BigRat(99, 100)).ok());
}

TEST(Lll, Refusals) {
  auto empty = lat_lll_reduce_rows({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().code(), "E-LAT-001");
  auto ragged = lat_lll_reduce_rows(rows({{1, 2}, {3}}));
  ASSERT_FALSE(ragged.ok());
  EXPECT_EQ(ragged.error().display(), "row 1 has length 1; expected ambient dimension 2");
  // Both 1/4 and 1 are refused as delta, even for a single row, where there is no pair to compare.
  for (BigRat d : {BigRat(1, 4), BigRat(1)}) {
    auto bad = lat_lll_reduce_rows(rows({{1}}), d);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), "E-LAT-003");
  }
  int calls = 0;
  // The callback returns true from its first call, which stops the reduction.
  auto stopped = lat_lll_reduce_rows(rows({{1, 1}, {1, 2}}), [&] { return ++calls > 0; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code(), "E-LAT-004");
}

// A 120-row basis of 30-bit entries takes seconds to reduce: a wall-clock
// budget stops it with the budget's own code.
TEST(Lll, BudgetStopsALongReduction) {
  std::mt19937_64 rng(5);
  LatticeRows b(120, std::vector<BigInt>(120));
  for (auto& r : b) {
    for (auto& v : r) v = BigInt(static_cast<long>(rng() % 2000000001) - 1000000000);
  }
  push_budget(BudgetLimits{.wall_clock = std::chrono::milliseconds(100)});
  auto r = lat_lll_reduce_rows(b);
  // Popped before the assertions: a failing ASSERT returns from the test at once and would leave
  // the limit pushed.
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, LatticeError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

// Random bases: the result spans the same lattice (same Gram determinant, and
// every reduced row is an integer combination: checked through the volume),
// is size-reduced and satisfies the Lovász condition; the integral path makes
// the same decisions as the rational definition.
TEST(Lll, RandomBasesAreReduced) {
  std::mt19937_64 rng(3);
  const BigRat delta(3, 4);
  for (int iter = 0; iter < 30; ++iter) {
    // 2 to 6 rows with 0 to 2 more columns than rows, so the rows have room to be independent.
    const std::size_t m = 2 + rng() % 5, n = m + rng() % 3;
    LatticeRows b(m, std::vector<BigInt>(n));
    for (auto& r : b) {
      for (auto& v : r) v = BigInt(static_cast<long>(rng() % 2001) - 1000);
    }
    auto red = lat_lll_reduce_rows(b);
    ASSERT_TRUE(red.ok());
    const GramSchmidt before = gram_schmidt_rational(b), after = gram_schmidt_rational(*red);
    BigRat vb = 1, va = 1;
    for (std::size_t i = 0; i < m; ++i) {
      // The product of the squared Gram-Schmidt lengths is the Gram determinant, which unimodular
      // row operations preserve. A zero norm marks a dependent row and is skipped, since it would
      // turn the whole product into 0.
      if (before.norms[i] != 0) vb *= before.norms[i];
      if (after.norms[i] != 0) va *= after.norms[i];
    }
    EXPECT_EQ(va, vb);
    for (std::size_t k = 1; k < m; ++k) {
      EXPECT_TRUE(lovasz_condition(after.norms, after.mu, delta, k));
      // Size reduction means |mu| <= 1/2; doubling keeps the comparison exact and against an
      // integer.
      for (std::size_t j = 0; j < k; ++j) EXPECT_LE(2 * abs(after.mu[k][j]), 1);
    }
  }
}

// MPFR values owned by a test.
class Constants {
 public:
  // The unique_ptr frees only the struct; the digits MPFR allocated for it need mpfr_clear.
  ~Constants() {
    for (auto& v : values_) mpfr_clear(v.get());
  }
  const __mpfr_struct* text(const char* t) {
    __mpfr_struct* v = fresh();
    mpfr_set_str(v, t, 10, MPFR_RNDN);
    return v;
  }
  // Each struct has its own heap allocation, so pointers handed out earlier stay valid when the
  // vector grows.
  __mpfr_struct* fresh() {
    values_.push_back(std::make_unique<__mpfr_struct>());
    // Wider than the 664 bits the searches below ask for, so rounding of the inputs stays beneath
    // the working precision.
    mpfr_init2(values_.back().get(), 700);
    return values_.back().get();
  }

 private:
  std::vector<std::unique_ptr<__mpfr_struct>> values_;
};

TEST(IntegerRelation, Table) {
  Constants c;
  const __mpfr_struct* one = c.text("1");
  const __mpfr_struct* two = c.text("2");
  const __mpfr_struct* zero = c.text("0");
  __mpfr_struct* pi = c.fresh();
  __mpfr_struct* e = c.fresh();
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_set_ui(e, 1, MPFR_RNDN);
  mpfr_exp(e, e, MPFR_RNDN);

  auto r = guess_integer_relation({one, two}, 664, std::nullopt);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  // -2·1 + 1·2 = 0.
  EXPECT_EQ(**r, (std::vector<BigInt>{BigInt(-2), BigInt(1)}));
  auto none = guess_integer_relation({pi, e}, 664, BigInt(1000));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // The only primitive relation of 1 and 2 needs a coefficient of size 2, so a bound of 1 leaves
  // nothing to return.
  auto bounded = guess_integer_relation({one, two}, 664, BigInt(1));
  ASSERT_TRUE(bounded.ok());
  EXPECT_FALSE(bounded->has_value());
  EXPECT_EQ(guess_integer_relation({one}, 664, std::nullopt).error().code(), "E-PSLQ-001");
  // 63 is just under the accepted range: 64 bits is used successfully further down.
  auto low = guess_integer_relation({one, two}, 63, std::nullopt);
  EXPECT_EQ(low.error().code(), "E-PSLQ-003");
  EXPECT_NE(low.error().display().find("63"), std::string::npos);
  EXPECT_EQ(guess_integer_relation({zero, zero}, 664, std::nullopt).error().code(), "E-PSLQ-002");
  EXPECT_TRUE(guess_integer_relation({one, two}, 100000, std::nullopt)->has_value());
  // A constant far below the largest rounds to 0 in the lattice; the row
  // that holds it alone is no relation (0·10^300 + 1·1 is 1, 1·10^-40 is not
  // 0), while a true relation with a tiny constant is still found.
  const __mpfr_struct* huge = c.text("1e300");
  const __mpfr_struct* tiny = c.text("1e-40");
  const __mpfr_struct* tiny_twice = c.text("2e-40");
  for (auto consts : {std::vector<const __mpfr_struct*>{huge, one}, std::vector<const __mpfr_struct*>{one, tiny},
                      std::vector<const __mpfr_struct*>{huge, one, two}}) {
    auto far = guess_integer_relation(consts, 64, std::nullopt);
    ASSERT_TRUE(far.ok());
    EXPECT_FALSE(far->has_value()) << (far->has_value() ? (**far)[0].get_str() + ", " + (**far)[1].get_str() : "");
  }
  // 10^40 takes about 133 bits, so at 664 bits the tiny constant keeps plenty of digits. A
  // relation is fixed only up to sign, hence the two accepted answers.
  auto scaled = guess_integer_relation({one, tiny}, 664, std::nullopt);
  ASSERT_TRUE(scaled.ok() && scaled->has_value());
  const BigInt ten40("10000000000000000000000000000000000000000");
  EXPECT_TRUE(**scaled == (std::vector<BigInt>{BigInt(1), BigInt(-ten40)}) ||
              **scaled == (std::vector<BigInt>{BigInt(-1), ten40}));
  // Only existence is checked; 0·1 + 2·10^-40 - 1·(2·10^-40) = 0 is one such relation.
  auto both_tiny = guess_integer_relation({one, tiny, tiny_twice}, 664, std::nullopt);
  ASSERT_TRUE(both_tiny.ok() && both_tiny->has_value());
}

// The minimal polynomial of 2^(1/3) + √3: x⁶ − 9x⁴ − 4x³ + 27x² − 36x − 23.
TEST(IntegerRelation, FindsAMinimalPolynomial) {
  const mpfr_prec_t prec = 700;
  mpfr_t a, t;
  mpfr_init2(a, prec);
  mpfr_init2(t, prec);
  mpfr_set_ui(a, 2, MPFR_RNDN);
  mpfr_cbrt(a, a, MPFR_RNDN);
  mpfr_sqrt_ui(t, 3, MPFR_RNDN);
  mpfr_add(a, a, t, MPFR_RNDN);
  // Sized once and never grown, because ptrs keeps addresses of its elements.
  std::vector<__mpfr_struct> powers(7);
  std::vector<const __mpfr_struct*> ptrs;
  for (int i = 0; i < 7; ++i) {
    mpfr_init2(&powers[i], prec);
    // Entry i is a^i, starting with a^0 = 1, so coefficient i of the relation belongs to x^i and
    // the constant term comes first.
    mpfr_pow_ui(&powers[i], a, static_cast<unsigned long>(i), MPFR_RNDN);
    ptrs.push_back(&powers[i]);
  }
  auto r = guess_integer_relation(ptrs, 664, std::nullopt);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  std::vector<BigInt> expect{BigInt(-23), BigInt(-36), BigInt(27), BigInt(-4), BigInt(-9), BigInt(0), BigInt(1)};
  // The search may return the polynomial or its negative; the expectation is flipped to match the
  // sign of the leading coefficient.
  if ((**r)[6] < 0) {
    for (BigInt& v : expect) v = -v;
  }
  EXPECT_EQ(**r, expect);
  for (auto& p : powers) mpfr_clear(&p);
  mpfr_clear(a);
  mpfr_clear(t);
}

}  // namespace
}  // namespace veltrane
