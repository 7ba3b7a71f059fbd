/*
 * Pins how a pooled expression is classified when it serves as a pattern, a rule pattern, a
 * template or a subject. Each test builds nodes in the fixture's pool, asks for their views by id
 * and compares the result with an expected variant value. The views are one level deep: a compound
 * view holds the ids of its children, which need a call of their own to be classified. The name
 * tests come first because the lowercase rule decides whether a symbol is a wildcard or a literal.
 */
#include "pattern/views.hpp"

#include <gtest/gtest.h>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// GoogleTest constructs a new fixture for each test, so ids from one test mean nothing in another.
class MatchingViews : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId sym(const char* name) { return pool.symbol(name, Domain::Real); }
};

TEST_F(MatchingViews, WildcardNamesBeginWithALowerCaseCharacter) {
  // Only the first character counts, so "a1" and "z_" qualify. The ordinal indicators, the
  // modifier letter and the small Roman numeral are lowercase through Other_Lowercase, not through
  // the general category Ll.
  const char* wildcards[] = {"x",
                             "alpha",
                             "a1",
                             "z_",
                             "\u03c9" /* ω */,
                             "\u03b1\u03b2",
                             "\u00aa" /* ª */,
                             "\u00ba" /* º */,
                             "\u00b5" /* µ */,
                             "\u00df" /* ß */,
                             "\u02b0" /* ʰ */,
                             "\u2170" /* ⅰ */,
                             "\u0430" /* а */,
                             "\U0001D41A" /* 𝐚 */};
  // Malformed UTF-8 must end up literal. If the overlong pair were decoded naively, 0xC1 0xA1
  // would give (1 << 6) | 0x21 = 0x61, an 'a', and the name would wrongly become a wildcard.
  const char* literals[] = {"X",
                            "Alpha",
                            "_x",
                            "1x",
                            "",
                            " x",
                            "\u03a9" /* Ω */,
                            "\u01c5" /* ǅ */,
                            "\u00c0" /* À */,
                            "\u00a9" /* © */,
                            "\u4e00",
                            "\u2160" /* Ⅰ */,
                            ("\xff"
                             "x") /* not UTF-8 */,
                            "\xc3" /* truncated */,
                            "\xc1\xa1" /* overlong 'a' */};
  for (const char* n : wildcards) {
    EXPECT_TRUE(is_wildcard_name(n)) << n;
    ExprId s = sym(n);
    EXPECT_TRUE(is_wildcard(pool, s, true)) << n;
    EXPECT_FALSE(is_wildcard(pool, s, false)) << n;
    // The flag switches wildcards on: with false the same symbol is a literal. Rule patterns and
    // templates take no flag and behave as if it were true, while a subject never yields a
    // wildcard.
    EXPECT_EQ(pattern_view(pool, s, true), PatternView(view::Wildcard{n}));
    EXPECT_EQ(pattern_view(pool, s, false), PatternView(view::LiteralSymbol{n}));
    EXPECT_EQ(rule_pattern_view(pool, s), PatternView(view::Wildcard{n}));
    EXPECT_EQ(template_view(pool, s), TemplateView(view::Wildcard{n}));
    EXPECT_EQ(subject_view(pool, s), SubjectView(view::LiteralSymbol{n}));
  }
  for (const char* n : literals) {
    EXPECT_FALSE(is_wildcard_name(n)) << n;
    ExprId s = sym(n);
    EXPECT_FALSE(is_wildcard(pool, s, true)) << n;
    EXPECT_EQ(pattern_view(pool, s, true), PatternView(view::LiteralSymbol{n}));
    EXPECT_EQ(rule_pattern_view(pool, s), PatternView(view::LiteralSymbol{n}));
    // A template reports a non-wildcard symbol as Itself, without the name that the pattern views
    // carry.
    EXPECT_EQ(template_view(pool, s), TemplateView(view::Itself{}));
  }
  // Only symbols are wildcards.
  EXPECT_FALSE(is_wildcard(pool, pool.func("f", {sym("x")}), true));
}

TEST_F(MatchingViews, LowercaseTableFollowsTheUnicodeProperty) {
  // Below U+00AA only a..z; Other_Lowercase members count, capitals and
  // title-case letters do not.
  for (char32_t c = 0; c < 0xAA; ++c)
    EXPECT_EQ(is_unicode_lowercase(c), c >= U'a' && c <= U'z') << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'\u00AA', U'\u00BA', U'\u00B5', U'\u00DF', U'\u02B0', U'\u0345', U'\u03C9', U'\u1D43', U'\u24D0',
                     U'\uA7F8', U'\U0001E922'}) {
    EXPECT_TRUE(is_unicode_lowercase(c)) << static_cast<std::uint32_t>(c);
  }
  // Several of these sit beside or pair with accepted characters: U+00AB directly follows U+00AA,
  // and U+24B6 is the capital of U+24D0. The last value is one past the Unicode range and must
  // give false too.
  for (char32_t c : {U'\u00AB', U'\u00C0', U'\u00D7', U'\u01C5', U'\u03A9', U'\u24B6', U'\U0001E900',
                     char32_t{0x10FFFF}, char32_t{0x110000}}) {
    EXPECT_FALSE(is_unicode_lowercase(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST_F(MatchingViews, IntegersCarryTheirValueWhenItFitsSixtyFourBits) {
  // 2^63 is one more than the largest int64_t, yet -2^63 is exactly the smallest, so the two signs
  // have different limits.
  const BigInt two63 = BigInt(1) << 63;
  struct Case {
    BigInt value;
    // Empty means the value doesn't fit; the view is still an IntValue, not Opaque.
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {BigInt(0), 0},
      {BigInt(-5), -5},
      {-two63, std::numeric_limits<std::int64_t>::min()},
      {two63 - 1, std::numeric_limits<std::int64_t>::max()},
      {two63, std::nullopt},
      {-two63 - 1, std::nullopt},
      {BigInt(1) << 100, std::nullopt},
  };
  for (const auto& c : cases) {
    ExprId e = pool.intern(node::Integer{c.value});
    EXPECT_EQ(pattern_view(pool, e, true), PatternView(view::IntValue{c.expected})) << c.value.get_str();
    EXPECT_EQ(rule_pattern_view(pool, e), PatternView(view::IntValue{c.expected}));
    EXPECT_EQ(subject_view(pool, e), SubjectView(view::IntValue{c.expected}));
    EXPECT_EQ(template_view(pool, e), TemplateView(view::Itself{}));
  }
  // Without a value, integers are told apart by node: 2^100 and 3^100 are
  // different nodes, 2^100 built twice is one.
  ExprId a = pool.intern(node::Integer{BigInt(1) << 100});
  ExprId b = pool.intern(node::Integer{BigInt(1) << 100});
  BigInt three100;
  // The GMP C function writes the power straight into the mpz_t inside three100.
  mpz_ui_pow_ui(three100.get_mpz_t(), 3, 100);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, pool.intern(node::Integer{three100}));
}

TEST_F(MatchingViews, CompoundNodesKeepTheirParts) {
  ExprId x = sym("x"), Y = sym("Y");
  ExprId sum = pool.add({x, Y});
  ExprId prod = pool.mul({x, Y});
  ExprId pw = pool.pow(x, pool.integer(2));
  ExprId fn = pool.func("sin", {x});
  // The expected operands are read back from the stored node, so the check holds whatever order
  // the pool keeps them in.
  EXPECT_EQ(pattern_view(pool, sum, true), PatternView(view::Add{std::get<node::Add>(pool.get(sum)).args}));
  EXPECT_EQ(subject_view(pool, prod), SubjectView(view::Mul{std::get<node::Mul>(pool.get(prod)).args}));
  EXPECT_EQ(rule_pattern_view(pool, pw), PatternView(view::Pow{x, pool.integer(2)}));
  EXPECT_EQ(template_view(pool, fn), TemplateView(view::Func{"sin", {x}}));
  EXPECT_EQ(template_view(pool, pw), TemplateView(view::Pow{x, pool.integer(2)}));
  EXPECT_EQ(template_view(pool, sum), TemplateView(view::Add{std::get<node::Add>(pool.get(sum)).args}));

  // Everything else is opaque to matching and itself to templates.
  const ExprId others[] = {
      pool.rational_i32(1, 2),
      pool.float_(53, 0.5),
      pool.piecewise({{pool.gt(x, pool.integer(0)), x}}, Y),
      pool.gt(x, Y),
      pool.forall(x, pool.gt(x, Y)),
      pool.exists(x, pool.gt(x, Y)),
      pool.big_o(x),
      pool.intern(node::RootSum{pool.add({pool.pow(x, pool.integer(2)), pool.one()}), x, x}),
  };
  for (ExprId e : others) {
    EXPECT_EQ(pattern_view(pool, e, true), PatternView(view::Opaque{}));
    EXPECT_EQ(subject_view(pool, e), SubjectView(view::Opaque{}));
    EXPECT_EQ(template_view(pool, e), TemplateView(view::Itself{}));
  }
}

TEST_F(MatchingViews, SelectArgumentsFollowsThePositions) {
  std::vector<ExprId> args = {10, 11, 12, 13};
  // Positions count from zero: args[2], args[0] and args[3] give 12, 10 and 13, and the unnamed
  // position 1 is dropped.
  EXPECT_EQ(select_arguments({2, 0, 3}, args), (std::vector<ExprId>{12, 10, 13}));
  EXPECT_TRUE(select_arguments({}, args).empty());
  // Position 4 equals the size, the first invalid index; the valid 1 before it does not prevent
  // the panic.
  EXPECT_THROW(select_arguments({1, 4}, args), Panic);
}

TEST_F(MatchingViews, AnIdOutsideThePoolPanics) {
  EXPECT_THROW(pattern_view(pool, 123456, true), Panic);
  EXPECT_THROW(template_view(pool, 123456), Panic);
}

}  // namespace
}  // namespace veltrane
