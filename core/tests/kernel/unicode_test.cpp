/*
 * Pins down the exact Unicode text that display_unicode gives for expression trees. Tables pair an
 * interned expression with its expected string, and a loop renders each row through the fixture's
 * s helper and compares. The fixture owns the pool that every id in those rows belongs to, so ids
 * and rendering must use the same pool. One test calls write_unicode to see the precedence level
 * beside the text, and the last calls the glyph helpers on plain strings and integers.
 */
#include "kernel/unicode.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Sums and products are interned exactly as listed (see latex_test.cpp).
class Unicode : public ::testing::Test {
 protected:
  // Must stay the first member: the ids below are initialised in declaration order by calls on it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId one = pool.one();
  ExprId two = pool.integer(2);
  ExprId m1 = pool.integer(-1);
  ExprId add(std::vector<ExprId> a) { return pool.intern(node::Add{std::move(a)}); }
  ExprId mul(std::vector<ExprId> a) { return pool.intern(node::Mul{std::move(a)}); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  // Takes decimal text so that a row can hold values beyond the built-in integers, such as
  // 9223372036854775808, which is 2^63 and one more than an int64_t can hold.
  ExprId big(const char* decimal) { return pool.intern(node::Integer{BigInt(decimal)}); }
  std::string s(ExprId e) { return display_unicode(pool, e); }
};

struct UnicodeCase {
  ExprId e;
  std::string text;
};

TEST_F(Unicode, Examples) {
  // Negative powers in a product move below a slash with the sign of the exponent flipped. With x
  // and y^-2 that gives "x/y²"; with two such factors both sides gain parentheses, and an exponent
  // of -1 still shows as ¹, hence "(x)/(y¹·z¹)". A lone x^-1 outside a product keeps its negative
  // superscript.
  const std::vector<UnicodeCase> cases = {
      {add({x, mul({m1, y})}), "x - y"},
      {add({q(-1, 2), x}), "-½ + x"},
      {mul({two, x, y}), "2·x·y"},
      {mul({q(1, 3), x}), "⅓·x"},
      {mul({x, pool.pow(y, pool.integer(-2))}), "x/y²"},
      {mul({x, pool.pow(y, m1), pool.pow(z, m1)}), "(x)/(y¹·z¹)"},
      {mul({add({x, one}), y}), "(x + 1)·y"},
      {pool.pow(x, two), "x²"},
      {pool.pow(x, m1), "x⁻¹"},
      {pool.pow(x, y), "x^(y)"},
      {pool.pow(x, q(1, 2)), "√x"},
      {pool.pow(x, q(1, 3)), "∛x"},
      {pool.pow(x, q(1, 5)), "⁵√x"},
      {pool.pow(x, q(2, 3)), "x^(⅔)"},
      {pool.pow(add({x, one}), two), "(x + 1)²"},
      {pool.func("exp", {two}), "e²"},
      {pool.func("exp", {x}), "e^(x)"},
      {pool.func("gamma", {x}), "Γ(x)"},
      {pool.func("sin", {x}), "sin(x)"},
      {pool.forall(x, pool.gt(x, pool.integer(0))), "∀x.x > 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

TEST_F(Unicode, EdgeCases) {
  // Several rows sit on a boundary. An empty sum gives no text while an empty product gives "1".
  // An exponent of 10 is still a superscript, but 2^63 falls back to the caret form, and so does
  // 1/2^63 instead of becoming a radical index. A call to abs without arguments has nothing to put
  // between bars, so it prints as an ordinary call.
  const std::vector<UnicodeCase> cases = {
      {add({}), ""},
      {mul({}), "1"},
      {mul({pool.pow(y, m1)}), "1/y¹"},
      {mul({q(1, 2), q(2, 3), x}), "2/6·x"},  // never reduced, so no glyph
      {mul({q(-3, 4), x, pool.pow(y, pool.integer(-3))}), "-¾·x/y³"},
      {pool.rational(BigInt(2), BigInt(1)), "2/1"},
      {pool.rational(BigInt("123456789012345678901234567891"), BigInt(7)), "123456789012345678901234567891/7"},
      {pool.pow(x, q(-1, 2)), "x^(-½)"},
      {pool.pow(x, pool.rational(BigInt(1), BigInt(1))), "¹√x"},
      {pool.pow(x, pool.rational(BigInt(1), BigInt(1) << 63)), "x^(1/9223372036854775808)"},
      {pool.pow(x, pool.integer(0)), "x⁰"},
      {pool.pow(x, pool.integer(1)), "x"},
      {pool.pow(x, pool.integer(10)), "x¹⁰"},
      {pool.pow(x, big("9223372036854775808")), "x^(9223372036854775808)"},
      {pool.pow(pool.integer(-2), pool.integer(3)), "(-2)³"},
      {pool.pow(pool.func("sin", {x}), two), "sin(x)²"},
      {pool.pow(pool.pow(x, two), pool.integer(3)), "(x²)³"},
      {pool.pow(q(1, 2), x), "½^(x)"},
      {pool.pow(q(-1, 2), x), "(-½)^(x)"},
      {pool.func("sqrt", {add({x, one})}), "√(x + 1)"},
      {pool.func("sqrt", {y}), "√y"},
      {pool.func("abs", {x}), "|x|"},
      {pool.func("ceil", {x}), "⌈x⌉"},
      {pool.func("floor", {x}), "⌊x⌋"},
      {pool.func("exp", {pool.integer(-12)}), "e⁻¹²"},
      {pool.func("EllipticK", {x}), "EllipticK(x)"},
      {pool.func("f", {x, y}), "f(x, y)"},
      {pool.func("trigamma", {x}), "ψ₁(x)"},
      {pool.func("bessel_j0", {x}), "J₀(x)"},
      {pool.func("abs", {}), "abs()"},
      {pool.pred_and({x, y}), "x ∧ y"},
      {pool.pred_not(pool.pred_eq(x, y)), "¬x = y"},
      {pool.pred_true(), "⊤"},
      {pool.pred_false(), "⊥"},
      {pool.pred_or({pool.le(x, y), pool.pred_ne(x, y)}), "x ≤ y ∨ x ≠ y"},
      {pool.piecewise({{pool.lt(x, y), x}}, y), "{ x  if x < y\n  y  otherwise"},
      {pool.exists(x, x), "∃x.x"},
      {pool.big_o(x), "O(x)"},
      {pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, x}), "∑_{x:x² - 1=0} x"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// Superscripts and radicals of a power base, binders followed by more and
// mixed connectives are parenthesised, so no text reads as another
// expression.
TEST_F(Unicode, NothingReadsAsAnotherExpression) {
  // Three plain comparisons, used to show that an "or" inside an "or" prints flat while mixing
  // "and" with "or" brings parentheses.
  const ExprId pa = pool.lt(x, one), pb = pool.ge(y, x), pc = pool.lt(y, pool.integer(0));
  // The text of a piecewise has no closing mark, so it needs parentheses when something follows
  // it. As the last term of a sum it goes without them.
  const ExprId pw = pool.piecewise({{pool.lt(x, y), x}}, y);
  // The body of a root sum runs on to the right, so a factor or exponent after it would seem to
  // belong to the body unless the whole is wrapped.
  const ExprId root_sum = pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, x});
  // Powers are interned as node::Pow so that the tree has exactly the listed base and exponent.
  // Without parentheses, (e²)³ would read as e to the 23rd and (√x)² as the root of x².
  const std::vector<UnicodeCase> cases = {
      {pool.intern(node::Pow{pool.func("exp", {two}), pool.integer(3)}), "(e²)³"},
      {pool.intern(node::Pow{pool.func("exp", {m1}), two}), "(e⁻¹)²"},
      {pool.intern(node::Pow{pool.func("exp", {x}), two}), "(e^(x))²"},
      {pool.intern(node::Pow{pool.func("sqrt", {x}), two}), "(√x)²"},
      {pool.intern(node::Pow{pool.func("sqrt", {x}), q(1, 2)}), "√(√x)"},
      {mul({x, pool.intern(node::Pow{pool.func("exp", {x}), m1})}), "x/(e^(x))¹"},
      {mul({two, pool.func("sqrt", {x})}), "2·√x"},
      {pool.pred_and({pa, pool.pred_or({pb, pc})}), "x < 1 ∧ (y ≥ x ∨ y < 0)"},
      {pool.pred_or({pool.pred_and({pa, pb}), pc}), "(x < 1 ∧ y ≥ x) ∨ y < 0"},
      {pool.pred_or({pa, pool.pred_or({pb, pc})}), "x < 1 ∨ y ≥ x ∨ y < 0"},
      {pool.pred_not(pool.pred_and({pa, pb})), "¬(x < 1 ∧ y ≥ x)"},
      {pool.pred_not(pool.pred_not(pa)), "¬¬x < 1"},
      {pool.pred_and({pool.exists(x, pa), pb}), "(∃x.x < 1) ∧ y ≥ x"},
      {pool.pred_eq(pa, pool.pred_not(pb)), "(x < 1) = (¬y ≥ x)"},
      {add({z, pool.lt(y, one)}), "z + (y < 1)"},
      {pool.intern(node::Pow{pw, two}), "({ x  if x < y\n  y  otherwise)²"},
      {mul({pw, z}), "({ x  if x < y\n  y  otherwise)·z"},
      {add({pw, z}), "({ x  if x < y\n  y  otherwise) + z"},
      {add({z, pw}), "z + { x  if x < y\n  y  otherwise"},
      {pool.intern(node::RootSum{add({pool.pow(x, two), m1}), x, add({x, one})}), "∑_{x:x² - 1=0} (x + 1)"},
      {mul({root_sum, y}), "(∑_{x:x² - 1=0} x)·y"},
      {pool.intern(node::Pow{root_sum, two}), "(∑_{x:x² - 1=0} x)²"},
  };
  for (const auto& c : cases) EXPECT_EQ(s(c.e), c.text);
}

// The level follows the shape of the text rather than the value: a single glyph gets 100, a minus
// in front of a glyph lowers it to 25, and a fraction spelled with a slash gets 20 with or without
// a sign.
TEST_F(Unicode, RationalLevels) {
  struct LevelCase {
    ExprId e;
    const char* text;
    int level;
  };
  const std::vector<LevelCase> cases = {
      {q(1, 2), "½", 100},
      {q(-3, 4), "-¾", 25},
      {q(7, 3), "7/3", 20},
      {q(-7, 3), "-7/3", 20},
  };
  for (const auto& c : cases) {
    TypesetText t = write_unicode(pool, c.e);
    EXPECT_EQ(t.text, c.text);
    // Two rows share level 20, so the text is added to the message to show which one failed.
    EXPECT_EQ(t.precedence, c.level) << c.text;
  }
}

TEST_F(Unicode, GreekFractionsAndSuperscripts) {
  // Names without a symbol of their own come back unchanged, as "omicron" and "x_1" do, so the
  // result can be printed either way.
  EXPECT_EQ(greek_unicode("pi"), "π");
  EXPECT_EQ(greek_unicode("Omega"), "Ω");
  EXPECT_EQ(greek_unicode("Sigma"), "Σ");
  EXPECT_EQ(greek_unicode("sigma"), "σ");
  EXPECT_EQ(greek_unicode("lamda"), "λ");
  EXPECT_EQ(greek_unicode("oo"), "∞");
  EXPECT_EQ(greek_unicode("omicron"), "omicron");
  EXPECT_EQ(greek_unicode("x_1"), "x_1");

  // Each triple is numerator, denominator and expected text. The pair is looked up as given and
  // not reduced: 2 over 4 stays "2/4" although ½ exists.
  const char* glyphs[][3] = {{"1", "2", "½"},   {"1", "10", "⅒"},  {"5", "8", "⅝"},      {"7", "8", "⅞"},
                             {"2", "4", "2/4"}, {"0", "1", "0/1"}, {"11", "12", "11/12"}};
  for (const auto& g : glyphs) EXPECT_EQ(unicode_fraction(BigInt(g[0]), BigInt(g[1])), g[2]);

  EXPECT_EQ(to_superscript("+-0123456789"), "⁺⁻⁰¹²³⁴⁵⁶⁷⁸⁹");
  // Empty input succeeds with an empty string. That differs from nullopt, which means some
  // character has no superscript, and a single such character rejects the whole string.
  EXPECT_EQ(to_superscript(""), "");
  EXPECT_EQ(to_superscript("1x"), std::nullopt);
}

}  // namespace
}  // namespace veltrane
