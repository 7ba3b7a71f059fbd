// The three-valued zero test and the per-thread report slot.

#include "simplify/zero_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/pool.hpp"

namespace veltrane {
namespace {

class ZeroTest : public ::testing::Test {
 protected:
  // Has to be declared before the symbols: members are initialized in declaration order, and the
  // symbols are created in this pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId n(long v) { return pool.integer_i64(v); }
  // Interns the Mul node directly instead of going through pool.mul, so a product such as x·0
  // reaches the zero test exactly as written.
  ExprId raw_mul(std::vector<ExprId> a) { return pool.intern(node::Mul{std::move(a)}); }
  ExprId minus(ExprId a, ExprId b) { return pool.add({a, pool.mul({n(-1), b})}); }
};

TEST_F(ZeroTest, Answers) {
  // An ordinary Real symbol that is merely named oo. The infinity node from pool.pos_infinity() is
  // covered by a later test.
  ExprId oo = pool.symbol("oo", Domain::Real);
  ExprId I = pool.imaginary_unit();
  std::vector<ExprId> many;
  // Seventeen symbols is one more than the test probes numerically; the last row takes the first
  // sixteen of them to pin the limit from the other side.
  for (int i = 0; i < 17; ++i) many.push_back(pool.symbol("s" + std::to_string(i), Domain::Real));
  ExprId sum17 = pool.add(many);
  // With a function generator the canonical form proves nothing non-zero.
  std::vector<ExprId> with_sin = many;
  // The sine reuses many[0], so the number of symbols stays at 17 and the function generator is
  // the only difference between the two sums.
  with_sin.push_back(pool.func("sin", {many[0]}));
  ExprId sum17_sin = pool.add(with_sin);
  struct Row {
    const char* label;
    ExprId e;
    ZeroAnswer answer;
  };
  // Floats are compared exactly: 1e-30 is non-zero without any tolerance, and NaN also counts as
  // non-zero. The k rows follow the probe points, since with k = 7 the first gives 6 and is
  // settled at once, while k - 7 vanishes there and needs another round. In the squared row the
  // expansion x² + 2x + 1 cancels against the remaining terms. Undecided is a proper answer,
  // expected where neither probing nor the canonical form proves anything.
  std::vector<Row> rows = {
      {"integer 0", n(0), ZeroAnswer::Zero},
      {"rational 0 is integer 0", pool.rational_i64(0, 3), ZeroAnswer::Zero},
      {"integer 5", n(5), ZeroAnswer::NonZero},
      {"float 1e-30", pool.float_(53, 1e-30), ZeroAnswer::NonZero},
      {"float NaN", pool.float_(53, std::nan("")), ZeroAnswer::NonZero},
      {"float 0", pool.float_(53, 0.0), ZeroAnswer::Zero},
      {"exp(x)", pool.func("exp", {x}), ZeroAnswer::NonZero},
      {"x^-2", pool.pow(x, n(-2)), ZeroAnswer::NonZero},
      {"x*y", pool.mul({x, y}), ZeroAnswer::NonZero},
      {"x*0 unsimplified", raw_mul({x, n(0)}), ZeroAnswer::Zero},
      {"k - 1 (k = 7)", minus(k, n(1)), ZeroAnswer::NonZero},
      {"k - 7 (decided in round 1)", minus(k, n(7)), ZeroAnswer::NonZero},
      {"pi - 3", minus(pool.symbol("pi", Domain::Real), n(3)), ZeroAnswer::NonZero},
      {"x - x", pool.intern(node::Add{{x, pool.mul({n(-1), x})}}), ZeroAnswer::Zero},
      {"(x+1)^2 - x^2 - 2x - 1",
       pool.add(
           {pool.pow(pool.add({x, n(1)}), n(2)), pool.mul({n(-1), pool.pow(x, n(2))}), pool.mul({n(-2), x}), n(-1)}),
       ZeroAnswer::Zero},
      {"sin^2 + cos^2 - 1",
       pool.add({pool.pow(pool.func("sin", {x}), n(2)), pool.pow(pool.func("cos", {x}), n(2)), n(-1)}),
       ZeroAnswer::Zero},
      {"I*x", pool.mul({I, x}), ZeroAnswer::Undecided},
      {"exp(oo) - oo", minus(pool.func("exp", {oo}), oo), ZeroAnswer::Undecided},
      {"17 symbols and a sine: never probed, no canonical proof", sum17_sin, ZeroAnswer::Undecided},
      {"17 symbols: not probed, the canonical form is non-zero", sum17, ZeroAnswer::NonZero},
      {"16 symbols are probed", pool.add(std::vector<ExprId>(many.begin(), many.begin() + 16)), ZeroAnswer::NonZero},
  };
  // The third argument is the depth at which the test starts. The label is printed on a mismatch,
  // because the loop gives no other hint of which row failed.
  for (const Row& r : rows) EXPECT_EQ(zero_test(pool, r.e, 0), r.answer) << r.label;
}

TEST_F(ZeroTest, LiteralsAreDecidedAtAnyDepthAndRulesOnlyBelowEight) {
  // Depth 100 is far past the limit of eight for the structural rules, yet a literal needs no
  // recursion and is still answered.
  EXPECT_EQ(zero_test(pool, n(0), 100), ZeroAnswer::Zero);
  EXPECT_EQ(zero_test(pool, pool.float_(53, 2.0), 8), ZeroAnswer::NonZero);
  // A product with an Integer 0 factor and a factor that blocks probing is
  // zero by the product rule only.
  ExprId e = raw_mul({pool.imaginary_unit(), n(0)});
  EXPECT_EQ(zero_test(pool, e, 0), ZeroAnswer::Zero);
}

TEST_F(ZeroTest, InfinityNegativeRadicandsAndTheCanonicalForm) {
  const ExprId inf = pool.pos_infinity();
  const ExprId sqrt_m1 = pool.sqrt_minus_one();
  std::vector<ExprId> syms;
  // Twenty symbols exceed the sixteen that can be probed, so only the canonical form can prove the
  // identity.
  for (int i = 0; i < 20; ++i) syms.push_back(pool.symbol("t" + std::to_string(i), Domain::Real));
  // (t0 + ... + t19)^2 − (t0^2 + ... ) − 2·Σ ti·tj is zero but beyond probing.
  std::vector<ExprId> squares{pool.pow(pool.add(syms), n(2))};
  // Builds 20 negated squares and 20·19/2 = 190 negated cross terms. With the squared sum in front
  // that makes 211 summands, and expanding the square cancels all of them.
  for (std::size_t i = 0; i < syms.size(); ++i) {
    squares.push_back(pool.mul({n(-1), pool.pow(syms[i], n(2))}));
    for (std::size_t j = i + 1; j < syms.size(); ++j) squares.push_back(pool.mul({n(-2), syms[i], syms[j]}));
  }
  struct Row {
    const char* label;
    ExprId e;
    ZeroAnswer answer;
  };
  // exp(-inf) is 0, so the rule that exp is never zero may not be used for infinite arguments. In
  // the last row sqrt(x)² and sqrt(x²) agree for x ≥ 0 but differ for x < 0; the canonical form
  // treats the two roots as independent, so a non-zero difference between them is no proof.
  const Row rows[] = {
      {"1/∞ is not probed as a finite number", pool.pow(inf, n(-1)), ZeroAnswer::Undecided},
      {"exp(∞) is not non-zero by the exp rule", minus(pool.func("exp", {inf}), inf), ZeroAnswer::Undecided},
      {"exp(−inf), a Float, is not non-zero by the exp rule", pool.func("exp", {pool.float_(53, -INFINITY)}),
       ZeroAnswer::Undecided},
      {"√−1 − 1 is non-zero by complex probing", minus(sqrt_m1, n(1)), ZeroAnswer::NonZero},
      {"x·√−4 − 2 is non-zero by complex probing", minus(pool.mul({x, pool.func("sqrt", {n(-4)})}), n(2)),
       ZeroAnswer::NonZero},
      {"20 symbols: an identity of the canonical form", pool.add(squares), ZeroAnswer::Zero},
      {"a relation among generators proves nothing non-zero",
       minus(pool.pow(pool.func("sqrt", {x}), n(2)), pool.func("sqrt", {pool.pow(x, n(2))})), ZeroAnswer::Undecided},
  };
  for (const Row& r : rows) EXPECT_EQ(zero_test(pool, r.e, 0), r.answer) << r.label;
}

TEST_F(ZeroTest, TheCanonicalFormDecidesARationalExpressionAtAnyDepth) {
  // f₀ = x, f_(k+1) = 1/(1 + f_k) = (a + b·x)/(c + d·x): nine levels deep,
  // beyond the structural rules, and equal to its flat form. Elimination
  // over ℚ(x) builds entries like it, and a rank or an echelon form then
  // hinges on deciding that they vanish.
  ExprId nested = x;
  // These are the coefficients of f₀ = (0 + 1·x)/(1 + 0·x) = x.
  long a = 0, b = 1, c = 1, d = 0;
  for (int k = 0; k < 9; ++k) {
    nested = pool.pow(pool.add({n(1), nested}), n(-1));
    // One step turns (a + bx)/(c + dx) into (c + dx)/((a + c) + (b + d)x). The new values are
    // collected first because c2 and d2 still need the old a and b. Nine steps give (34 + 21x)/(55
    // + 34x).
    const long a2 = c, b2 = d, c2 = a + c, d2 = b + d;
    a = a2, b = b2, c = c2, d = d2;
  }
  const ExprId flat =
      pool.mul({pool.add({n(a), pool.mul({n(b), x})}), pool.pow(pool.add({n(c), pool.mul({n(d), x})}), n(-1))});
  EXPECT_EQ(zero_test(pool, minus(nested, flat), 0), ZeroAnswer::Zero);
  // With ∞ inside, deep or not, the canonical form is not used.
  EXPECT_EQ(zero_test(pool, pool.add({minus(nested, flat), pool.pow(pool.pos_infinity(), n(-1))}), 0),
            ZeroAnswer::Undecided);
}

TEST_F(ZeroTest, SimplifiedEntryPoint) {
  EXPECT_EQ(is_zero_simplified(pool, raw_mul({x, n(0)})), ZeroAnswer::Zero);
  EXPECT_EQ(is_zero_simplified(pool, pool.add({x, n(1)})), ZeroAnswer::NonZero);
}

}  // namespace
}  // namespace veltrane
