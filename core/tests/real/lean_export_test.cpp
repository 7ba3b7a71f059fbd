/*
 * Checks the Lean 4 text that certificate_to_lean makes from a positivity certificate, by
 * comparing strings; no Lean proof is run here. The fixture builds small certificates by hand, or
 * takes the squares from build_gram_lp, and the tests compare either the whole output or the
 * fragments that matter. They cover plain sums of squares, products of constraints, and a target
 * that needs a multiplier. The last tests cover the helper that proves a sum of squares nonzero,
 * and the inputs for which no text is returned.
 */
#include "real/lean_export.hpp"

#include <gtest/gtest.h>

#include "real/gram_lp.hpp"
#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;

class LeanExportTest : public ::testing::Test {
 protected:
  // Must stay declared before x and y, whose initializers call it; members are initialized in
  // declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  // Puts all squares in one block with an empty constraint list, so they count as a plain sum.
  // Nothing here checks that they add up to the target; the exporter has to find that out.
  PositivityCertificate sos(SparseRatPoly target, std::vector<WeightedSquare> squares, std::uint32_t degree) {
    PositivityCertificate c;
    c.variables = {x, y};
    c.variable_names = {"x", "y"};
    c.blocks.push_back(CertificateBlock{{}, std::move(squares)});
    c.target = std::move(target);
    c.degree = degree;
    return c;
  }

  // Proves x − x² ≥ 0 on [0, 1] with g0 = x and g1 = 1 − x. The single block {0, 1} stands for
  // g0·g1·1², which expands to −x² + x, exactly the target. Tests that change the blocks must keep
  // this identity or change the target too.
  PositivityCertificate handelman() {
    PositivityCertificate c;
    c.variables = {x};
    c.variable_names = {"x"};
    c.kind = CertificateKind::Handelman;
    c.degree = 2;
    c.constraints = {poly(1, {{{1}, "1"}}), poly(1, {{{1}, "-1"}, {{0}, "1"}})};
    c.blocks.push_back(CertificateBlock{{0, 1}, {{poly(1, {{{0}, "1"}}), q("1")}}});
    c.target = poly(1, {{{2}, "-1"}, {{1}, "1"}});
    return c;
  }
};

const char kX2[] = "((x : ℝ) ^ (2 : ℕ) + (y : ℝ) ^ (2 : ℕ))";

TEST_F(LeanExportTest, SumOfSquaresFile) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}});
  // The squares are (−4x + y)²/17 and (x + 4y)²/17: x² gets 16/17 + 1/17 = 1, and the cross terms
  // −8/17 and 8/17 cancel. The expected text below therefore also depends on the pivot order of
  // the simplex.
  const PositivityCertificate c = sos(p, *build_gram_lp(p, 1), 1);
  const std::string r =
      "(((1 : ℝ) / (17 : ℝ)) * ((-4 : ℝ) * (x : ℝ) + (y : ℝ)) ^ (2 : ℕ) + ((1 : ℝ) / (17 : ℝ)) * ((x : ℝ) + (4 : ℝ) * "
      "(y : ℝ)) ^ (2 : ℕ))";
  const std::string expected = std::string("import Mathlib.Tactic\n\n") +
                               "-- Veltrane positivity certificate (sos, degree 1)\n"
                               "-- 0 <= x^2 + y^2  for all real x, y\n\n"
                               "theorem veltrane_sos_identity (x : ℝ) (y : ℝ) :\n    " +
                               kX2 + " = " + r +
                               " := by\n  ring\n\n"
                               "theorem veltrane_nonneg (x : ℝ) (y : ℝ) :\n    (0 : ℝ) ≤ " +
                               kX2 + " := by\n  rw [veltrane_sos_identity]\n  positivity\n";
  EXPECT_EQ(certificate_to_lean(c), expected);
}

TEST_F(LeanExportTest, ZeroTargetAndUnusedVariable) {
  const PositivityCertificate zero = sos(poly(2, {}), {}, 0);
  const std::string text = *certificate_to_lean(zero);
  // With no variable in use the theorem has no binders at all, and the empty sum is written as a
  // typed zero.
  EXPECT_NE(text.find("theorem veltrane_sos_identity :\n    (0 : ℝ) = (0 : ℝ) := by\n"), std::string::npos) << text;
  // y occurs nowhere: only x is bound.
  const PositivityCertificate only_x = sos(poly(2, {{{2, 0}, "1"}}), {{poly(2, {{{1, 0}, "1"}}), q("1")}}, 1);
  EXPECT_NE(certificate_to_lean(only_x)->find("theorem veltrane_sos_identity (x : ℝ) :\n"), std::string::npos);
}

TEST_F(LeanExportTest, HandelmanFile) {
  const std::string p = "((-1 : ℝ) * (x : ℝ) ^ (2 : ℕ) + (x : ℝ))";
  const std::string expected =
      std::string("import Mathlib.Tactic\n\n") +
      "-- Veltrane positivity certificate (handelman, degree 2)\n"
      "-- 0 <= x and 0 <= -1*x + 1  ==>  0 <= -1*x^2 + x\n\n"
      "theorem veltrane_positivstellensatz_identity (x : ℝ) :\n    " +
      p +
      " = (((x : ℝ)) * ((-1 : ℝ) * (x : ℝ) + (1 : ℝ)) * ((1 : ℝ)) ^ (2 : ℕ)) := by\n  ring\n\n"
      "theorem veltrane_nonneg (x : ℝ) (hg0 : (0 : ℝ) ≤ ((x : ℝ))) (hg1 : (0 : ℝ) ≤ ((-1 : ℝ) * (x : ℝ) + (1 : "
      "ℝ))) :\n    (0 : ℝ) ≤ " +
      p +
      " := by\n  rw [veltrane_positivstellensatz_identity]\n"
      "  nlinarith [mul_nonneg (mul_nonneg hg0 hg1) (sq_nonneg ((1 : ℝ)))]\n";
  EXPECT_EQ(certificate_to_lean(handelman()), expected);
}

TEST_F(LeanExportTest, HintsNestSortAndDeduplicate) {
  PositivityCertificate c = handelman();
  // x − x² = g0·g1 = ½·g0·g1 + ½·g0·g1 + 0·…; add g0·g0·(…) pieces that
  // cancel nothing: use the square of 1 under (0, 0) and (0) with weights
  // that keep the identity: −x² + x = g0·g1 + (g0·g0 − g0·g0)… instead
  // split g0·g1 into two equal blocks.
  c.blocks = {CertificateBlock{{0, 1}, {{poly(1, {{{0}, "1"}}), q("1/2")}}},
              CertificateBlock{{0, 1}, {{poly(1, {{{0}, "1"}}), q("1/2")}}}};
  std::string text = *certificate_to_lean(c);
  // Both blocks give the same hint. The closing bracket right after it makes the search fail if
  // the hint were listed twice.
  EXPECT_NE(text.find("  nlinarith [mul_nonneg (mul_nonneg hg0 hg1) (sq_nonneg ((1 : ℝ)))]\n"), std::string::npos);
  // x² + x on x ≥ 0: g0·g0 and g0, the hints sorted byte-wise.
  PositivityCertificate d = handelman();
  // The new target is g0·g0 + g0 = x² + x, so the identity still holds with the blocks below; g1
  // is left unused.
  d.target = poly(1, {{{2}, "1"}, {{1}, "1"}});
  d.blocks = {CertificateBlock{{0, 0}, {{poly(1, {{{0}, "1"}}), q("1")}}},
              CertificateBlock{{0}, {{poly(1, {{{0}, "1"}}), q("1")}}}};
  text = *certificate_to_lean(d);
  // Byte order puts "mul_nonneg (" before "mul_nonneg h", since '(' is 0x28 and 'h' is 0x68.
  EXPECT_NE(text.find("  nlinarith [mul_nonneg (mul_nonneg hg0 hg0) (sq_nonneg ((1 : ℝ))), mul_nonneg hg0 "
                      "(sq_nonneg ((1 : ℝ)))]\n"),
            std::string::npos)
      << text;
}

TEST_F(LeanExportTest, MultiplierFile) {
  // (x² + y²)·(x² + y²) = x⁴ + 2x²y² + y⁴ = (x²)² + 2(xy)² + (y²)²
  PositivityCertificate c = sos(
      poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}}),
      {{poly(2, {{{2, 0}, "1"}}), q("1")}, {poly(2, {{{1, 1}, "1"}}), q("2")}, {poly(2, {{{0, 2}, "1"}}), q("1")}}, 2);
  // The squares sum to (x² + y²)², not to the target x² + y², so the export goes through the
  // multiplier x² + y². The proof then treats the origin apart, because the multiplier is positive
  // only away from it.
  const std::string text = *certificate_to_lean(c);
  const std::string tail =
      "theorem veltrane_nonneg (x : ℝ) (y : ℝ) :\n    (0 : ℝ) ≤ ((x : ℝ) ^ (2 : ℕ) + (y : ℝ) ^ (2 : ℕ)) := by\n"
      "  have hid := veltrane_multiplier_factor x y\n"
      "  have hrhs := veltrane_rhs_nonneg x y\n"
      "  by_cases hz : x = 0 ∧ y = 0\n"
      "  · obtain ⟨h1, h2⟩ := hz\n    subst h1\n    subst h2\n    norm_num\n"
      "  · have hs0 : (0 : ℝ) < (x ^ 2 + y ^ 2) := by\n"
      "      rcases not_and_or.mp hz with h0 | hz'\n"
      "      · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y]\n"
      "      · nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x]\n"
      "    nlinarith [hid, hrhs, hs0]\n";
  // Without this guard a shorter text would wrap the unsigned subtraction below, and substr would
  // throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_NE(text.find("theorem veltrane_multiplier_factor (x : ℝ) (y : ℝ) :\n    (x ^ 2 + y ^ 2) * (((x : ℝ) ^ (2 "
                      ": ℕ) + (y : ℝ) ^ (2 : ℕ))) = "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("theorem veltrane_rhs_nonneg (x : ℝ) (y : ℝ) :\n    (0 : ℝ) ≤ "), std::string::npos);
}

TEST(LeanPieces, NonzeroProofs) {
  EXPECT_EQ(lean_positive_square_hint({"x"}, "hz", 0), "nlinarith [sq_pos_of_ne_zero hz]");
  // Three variables take two nested case splits, each one peeling off a variable as h0 and passing
  // the rest on as hz'. The last branch uses hz' directly, and every leaf lists the squares of the
  // other variables.
  EXPECT_EQ(lean_nonzero_proof({"x", "y", "z"}, 0, "hz", 6),
            "      rcases not_and_or.mp hz with h0 | hz'\n"
            "      · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y, sq_nonneg z]\n"
            "      ·\n"
            "        rcases not_and_or.mp hz' with h0 | hz'\n"
            "        · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg x, sq_nonneg z]\n"
            "        · nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x, sq_nonneg y]\n");
}

TEST_F(LeanExportTest, Refusals) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}});
  PositivityCertificate c = sos(p, *build_gram_lp(p, 1), 1);
  // Besides malformed names and Lean keywords, this list holds names the generated proofs use
  // themselves, such as hz, h0 and hg1, which a variable would shadow.
  for (const char* bad : {"x'", "2x", "", "a+b", "sorry", "admit_me", "fun", "by", "theorem", "_", "λ", "ℝ", "π",
                          "True", "hz", "h0", "hg1", "sq_nonneg", "veltrane_nonneg"}) {
    PositivityCertificate d = c;
    d.variable_names[1] = bad;
    EXPECT_FALSE(certificate_to_lean(d).has_value()) << bad;
  }
  // Names that merely start like a reserved one, such as fun2 or hx0y, must still pass.
  for (const char* good : {"_t", "x2", "α", "x₁", "h", "hx0y", "fun2"}) {
    PositivityCertificate d = c;
    d.variable_names[1] = good;
    EXPECT_TRUE(certificate_to_lean(d).has_value()) << good;
  }
  // The squares still sum to x² + y², which no longer matches the target x². This changes c
  // itself, so it has to come after the loops that copy it.
  c.target = poly(2, {{{2, 0}, "1"}});
  EXPECT_FALSE(certificate_to_lean(c).has_value());
  // The byte 0xff never occurs in valid UTF-8.
  EXPECT_FALSE(is_lean_identifier("\xff"));
}

}  // namespace
}  // namespace veltrane
