// The Lean term printer: the node table, the negation form, the output cap,
// and re-reading every printable term back into the same node.
#include "codegen/lean_term.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "kernel/numbers.hpp"
#include "lean_checker.hpp"

namespace veltrane {
namespace {

// Each test gets a fresh pool. The helpers intern nodes directly, so a test fixes the exact shape:
// M({I(-1), I(-1), x}) keeps both -1 factors and M({I(-1)}) stays a one-factor product. The pool
// must stay declared above x and y, because members are initialised in declaration order and both
// are made from it.
class LeanTerm : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int64_t v) { return pool.integer_i64(v); }
  ExprId Big(const char* v) { return pool.intern(node::Integer{BigInt(v)}); }
  ExprId M(std::vector<ExprId> a) { return pool.intern(node::Mul{IdList(a)}); }
  ExprId A(std::vector<ExprId> a) { return pool.intern(node::Add{IdList(a)}); }
  ExprId P(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId F(const char* f, std::vector<ExprId> a) { return pool.intern(node::Func{f, IdList(a)}); }
};

// The integer rows pin the limits. As a plain real literal, 2^63 already becomes sorry, yet as an
// exponent a far larger positive integer prints in full. A negative exponent turns into an inverse
// raised to its magnitude, so -3 gives ⁻¹ ^ 3 and -1 drops the power; this holds down to -2^63,
// and one below that the exponent alone becomes sorry.
TEST_F(LeanTerm, NodeTable) {
  const struct {
    ExprId e;
    const char* text;
  } cases[] = {
      {x, "(x : ℝ)"},
      {A({x, I(1)}), "((x : ℝ) + (1 : ℝ))"},
      {P(x, I(2)), "((x : ℝ)) ^ (2 : ℕ)"},
      {P(x, I(-1)), "((x : ℝ))⁻¹"},
      {P(x, I(-3)), "((x : ℝ))⁻¹ ^ (3 : ℕ)"},
      {P(x, pool.rational_i32(1, 2)), "((x : ℝ)) ^ (1 / 2 : ℝ)"},
      {F("sin", {x}), "Real.sin ((x : ℝ))"},
      {F("atan", {x}), "Real.arctan ((x : ℝ))"},
      {F("gamma", {x}), "Real.Gamma ((x : ℝ))"},
      {I(INT64_MAX), "(9223372036854775807 : ℝ)"},
      {I(INT64_MIN), "(-9223372036854775808 : ℝ)"},
      {Big("9223372036854775808"), "sorry"},
      {pool.rational_i32(-3, 4), "(-3 / 4 : ℝ)"},
      {pool.rational(BigInt(1), BigInt("100000000000000000000")), "sorry"},
      {P(x, Big("123456789012345678901234567890")), "((x : ℝ)) ^ (123456789012345678901234567890 : ℕ)"},
      {P(x, Big("-9223372036854775808")), "((x : ℝ))⁻¹ ^ (9223372036854775808 : ℕ)"},
      {P(x, Big("-9223372036854775809")), "((x : ℝ)) ^ sorry"},
      {F("atan2", {x, y}), "atan2 ((x : ℝ), (y : ℝ))"},
      {pool.float_(53, std::numeric_limits<double>::infinity()), "sorry"},
      {M({I(-1), x}), "((-1 : ℝ) * (x : ℝ))"},
  };
  for (const auto& c : cases) EXPECT_EQ(lean_real_term(pool, c.e), c.text);
  const ExprId half = pool.float_(53, 0.5);
  // The digits come from bigfloat_text, so this checks the wrapping and not a particular decimal
  // form.
  EXPECT_EQ(lean_real_term(pool, half), "(" + bigfloat_text(std::get<node::Float>(pool.get(half)).value) + " : ℝ)");
  const ExprId pw = pool.piecewise({{pool.lt(x, I(0)), I(0)}}, x);
  // The piecewise sits inside a sum, so the placeholder has to be found within a larger term.
  EXPECT_TRUE(lean_has_placeholder(lean_real_term(pool, A({x, pw}))));
}

// With the flag set, a product is negated only when exactly one factor is -1, in whatever
// position, and other factors remain. Two -1 factors, or a lone one, keep the plain product form.
TEST_F(LeanTerm, NegationForm) {
  EXPECT_EQ(lean_real_term(pool, M({I(-1), x}), true), "(-(x : ℝ))");
  EXPECT_EQ(lean_real_term(pool, M({I(-1), x, y}), true), "(-((x : ℝ) * (y : ℝ)))");
  EXPECT_EQ(lean_real_term(pool, M({I(-1), I(-1), x}), true), "((-1 : ℝ) * (-1 : ℝ) * (x : ℝ))");
  EXPECT_EQ(lean_real_term(pool, M({I(-1)}), true), "((-1 : ℝ))");
  // The flag reaches nested products.
  EXPECT_EQ(lean_real_term(pool, F("exp", {M({x, I(-1)})}), true), "Real.exp ((-(x : ℝ)))");
}

TEST_F(LeanTerm, Helpers) {
  EXPECT_EQ(factors_without_neg_one(pool, {I(-1), x, I(-1), y}), (std::vector<ExprId>{x, y}));
  EXPECT_EQ(lean_number_term(pool, pool.rational_i32(1, 2)), "(1 / 2 : ℝ)");
  EXPECT_FALSE(lean_number_term(pool, x));
  // The last element tells whether the number came first; a product of three factors gives no
  // split.
  EXPECT_EQ(split_numeric_factor(pool, M({I(3), x})), std::make_tuple(I(3), x, true));
  EXPECT_EQ(split_numeric_factor(pool, M({x, I(3)})), std::make_tuple(I(3), x, false));
  EXPECT_FALSE(split_numeric_factor(pool, M({I(3), x, y})));
  EXPECT_EQ(lean_point_term(pool, I(0)), "(0 : ℝ)");
  EXPECT_EQ(lean_point_term(pool, F("exp", {I(3)})), "Real.exp ((3 : ℝ))");
  // Bare {} fields count on their own, unaffected by numbered ones: the second {} still takes "b".
  EXPECT_EQ(lean_fmt("{} {1} {} {0}", {"a", "b"}), "a b b a");
  EXPECT_EQ(lean_fmt("({0} : Set ℝ) {x}", {"z"}), "(z : Set ℝ) {x}");
}

// Equal subexpressions are one node: a chain e·e + 1 of depth 40 would print
// 2^40 bytes, and stops at the cap instead.
TEST_F(LeanTerm, SharedChainStopsAtTheCap) {
  ExprId e = x;
  for (int k = 0; k < 40; ++k) e = A({M({e, e}), I(1)});
  // Past the cap the whole result is sorry, not a cut-off text.
  EXPECT_EQ(lean_real_term(pool, e), "sorry");
}

TEST_F(LeanTerm, PrintedTermsReadBack) {
  const ExprId terms[] = {
      x,
      A({x, I(1)}),
      M({I(3), P(x, I(-3)), y}),
      P(A({x, y}), I(2)),
      P(x, pool.rational_i32(-3, 4)),
      P(F("sin", {x}), I(-1)),
      F("atan2", {x, A({y, I(2)})}),
      A({F("exp", {M({I(-1), x})}), F("log", {P(x, y)}), I(INT64_MIN)}),
      P(x, Big("123456789012345678901234567890")),
  };
  for (ExprId t : terms) {
    const std::string text = lean_real_term(pool, t);
    // Comparing ids is enough because the reader builds in the same pool, where equal nodes share
    // one id.
    EXPECT_EQ(lean_test::LeanTermReader(pool, text).read(), std::optional<ExprId>(t)) << text;
  }
}

}  // namespace
}  // namespace veltrane
