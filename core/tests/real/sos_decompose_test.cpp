/*
 * Follows a positivity claim from expression to certificate. Targets are built in an expression
 * pool, passed to sos_decompose or prove_nonneg, and compared either as a certificate (degree,
 * log, blocks) or as an error with its kind and often its exact text. Many expectations fix the
 * order of the search, because the log and the first refusal depend on it. The budget test also
 * touches state outside the fixture, so it pushes a limit, makes one call, pops the limit and then
 * reads the recorded stop.
 */
#include "real/sos_decompose.hpp"

#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "real/lean_export.hpp"
#include "real/sos_budget.hpp"
#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;

class SosDecomposeTest : public ::testing::Test {
 protected:
  // Declared before x and y because their initialisers call it, and members are initialised in
  // declaration order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  ExprId n(long v) { return pool.integer(v); }
  ExprId sq(ExprId e) { return pool.pow(e, n(2)); }
  ExprId pw(ExprId e, long k) { return pool.pow(e, n(k)); }
  // x⁴y² + x²y⁴ − 3x²y² + 1. It is non-negative by the inequality of arithmetic and geometric
  // means on x⁴y², x²y⁴ and 1, touches zero at x = y = 1 (1 + 1 − 3 + 1), and still is not a sum
  // of squares.
  ExprId motzkin() {
    return pool.add({pool.mul({pw(x, 4), sq(y)}), pool.mul({sq(x), pw(y, 4)}), pool.mul({n(-3), sq(x), sq(y)}), n(1)});
  }

  // Every certificate is re-verified.
  static const PositivityCertificate& checked(const Result<PositivityCertificate, SosError>& r) {
    // A fatal gtest assertion needs a void function, so a failure here is recorded and execution
    // goes on.
    EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().display());
    EXPECT_EQ(verify_certificate(r.value()), std::nullopt);
    // The reference points into r. Callers therefore keep the result in a named variable, use the
    // reference within the same full expression, or copy the certificate out.
    return r.value();
  }
};

TEST_F(SosDecomposeTest, ConstantsAndTheGrid) {
  const auto three_halves = sos_decompose(pool.rational_i32(3, 2), {x}, pool, {});
  const PositivityCertificate& c = checked(three_halves);
  EXPECT_EQ(c.degree, 0U);
  EXPECT_EQ(c.log, (std::vector<std::string>{"target is the non-negative constant 3/2"}));
  // The constant is carried by the weight: 3/2 · 1², with the polynomial 1 as the square's base.
  EXPECT_EQ(c.blocks[0].squares, (std::vector<WeightedSquare>{{poly(1, {{{0}, "1"}}), q("3/2")}}));
  // Zero is the empty sum, so its certificate verifies with no squares at all.
  EXPECT_EQ(certificate_num_squares(checked(sos_decompose(n(0), {x}, pool, {}))), 0U);

  struct Case {
    ExprId target;
    std::vector<ExprId> vars;
    SosError expected;
  };
  // The texts name the witness point, so they depend on the grid and its order. x³ + 10 is still 2
  // at x = −2 and first turns negative at −3, where −27 + 10 = −17. x³ + 100 is negative only
  // below about −4.64, which the grid does not reach, so the odd degree is reported instead. x·y +
  // 1 is 0 at (−1, 1) and −1 at (−2, 1).
  const Case cases[] = {
      {n(-2), {x}, {SosError::Kind::Negative, "the target is the negative constant -2"}},
      {x, {x}, {SosError::Kind::Negative, "p(x = -1) = -1 < 0"}},
      {pool.add({pw(x, 3), n(10)}), {x}, {SosError::Kind::Negative, "p(x = -3) = -17 < 0"}},
      {pool.add({pw(x, 3), n(100)}),
       {x},
       {SosError::Kind::NoCertificate,
        "total degree 3 is odd, so p cannot be a sum of squares (no witness point was found on the sampling grid, "
        "so this is a statement about the SOS question, not a claim that p is negative)"}},
      {pool.add({pool.mul({x, y}), n(1)}), {x, y}, {SosError::Kind::Negative, "p(x = -2, y = 1) = -1 < 0"}},
  };
  for (const Case& k : cases) {
    const auto r = sos_decompose(k.target, k.vars, pool, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), k.expected.display());
  }
  // The target x is undeclared here too, so the expected text shows that the empty variable list
  // is refused before the conversion looks at symbols.
  EXPECT_EQ(sos_decompose(x, {}, pool, {}).error(),
            (SosError{SosError::Kind::InvalidInput, "at least one variable is required"}));
  EXPECT_EQ(sos_decompose(pool.func("sin", {x}), {x}, pool, {}).error().kind, SosError::Kind::NotPolynomial);
}

TEST_F(SosDecomposeTest, OrderOfTheRefusals) {
  // The odd-degree text comes before the basis-degree refusal.
  SosOptions big;
  // Both refusals apply to this call: 20 exceeds the ceiling of 12, and x³ + 100 has odd degree.
  big.basis_degree = 20;
  EXPECT_EQ(sos_decompose(pool.add({pw(x, 3), n(100)}), {x}, pool, big).error().kind, SosError::Kind::NoCertificate);
  // 13 is the first refused value, and x² has even degree, so no earlier refusal hides the
  // message.
  big.basis_degree = 13;
  EXPECT_EQ(sos_decompose(sq(x), {x}, pool, big).error(),
            (SosError{SosError::Kind::InvalidInput,
                      "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) grows too fast "
                      "to be useful"}));
}

TEST_F(SosDecomposeTest, DiagonallyDominantFirst) {
  // Over the basis x, y the Gram matrix is the identity, which is diagonally dominant. The first
  // stage succeeds, and a log of one line shows that no later stage ran.
  const auto r = sos_decompose(pool.add({sq(x), sq(y)}), {x, y}, pool, {});
  const PositivityCertificate& c = checked(r);
  EXPECT_EQ(c.degree, 1U);
  EXPECT_EQ(c.kind, CertificateKind::Sos);
  EXPECT_EQ(c.log,
            (std::vector<std::string>{"searching the diagonally dominant cone over the degree-1 monomial basis"}));
}

TEST_F(SosDecomposeTest, FullGramSearchAndMultiplier) {
  // The product is itself a sum of squares, so the certificate carries no multiplier, but it takes
  // the second stage to find it.
  const auto times = sos_decompose(pool.mul({pool.add({sq(x), sq(y)}), motzkin()}), {x, y}, pool, {});
  const PositivityCertificate& c = checked(times);
  EXPECT_EQ(c.log.back(), "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)");
  EXPECT_FALSE(certificate_multiplier(c).has_value());

  // Motzkin itself is not SOS: the multiplier search proves it with σ = x² + y².
  const auto m = sos_decompose(motzkin(), {x, y}, pool, {});
  const PositivityCertificate& mc = checked(m);
  EXPECT_EQ(certificate_multiplier(mc), SparseRatPoly::sum_of_squares(2));
  // σ·p has degree 2 + 6 = 8, so the squares are built from monomials up to degree 4. In two
  // variables that is C(6, 2) = 15 monomials before reduction.
  EXPECT_EQ(mc.degree, 4U);
  EXPECT_EQ(mc.log.back(), "multiplier search succeeded at N=1");
  EXPECT_NE(std::find(mc.log.begin(), mc.log.end(),
                      "multiplier search: trying σ = (Σxᵢ²)^1, searching the full PSD Gram cone for σ·p over the "
                      "degree-4 monomial basis (8 monomials, 15 before reduction)"),
            mc.log.end());
}

// A reduced basis above 90 monomials ends the multiplier search at once.
TEST(SosMultiplier, BasisCeilingStopsTheSearch) {
  std::vector<std::string> trace;
  // p = (1 + x₁² + … + x₄²)⁴ has degree 8, so σ·p has degree 10 and needs C(9, 4) = 126 monomials
  // up to degree 5. p is a perfect square, so the refusal concerns the size of the search and says
  // nothing about the sign of p.
  const SparseRatPoly p = pow(add(SparseRatPoly::constant(4, BigRat(1)), SparseRatPoly::sum_of_squares(4)), 4);
  EXPECT_FALSE(sos_multiplier_search(p, 4, {}, trace).has_value());
  ASSERT_EQ(trace.size(), 1U);
  EXPECT_EQ(trace[0],
            "multiplier search: N=1, NOT SEARCHED — σ·p would need a degree-5 basis of 125 monomials (126 before the "
            "homogeneity and half-Newton reductions), over the search budget of 90; stopping here, so no multiplier "
            "power from N=1 up was searched at all");
}

TEST_F(SosDecomposeTest, BudgetStopIsRecorded) {
  // The second limit counts steps; at zero the search is stopped before it can report a result.
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  std::vector<std::string> trace;
  // Clears the slot so that a stop found later must come from the call below.
  clear_budget_exceeded();
  EXPECT_FALSE(sos_multiplier_search(poly(2, {{{2, 0}, "1"}}), 2, {}, trace).has_value());
  // Popped before sos_decompose is called, so that call does not run under the zero limit.
  pop_budget();
  EXPECT_TRUE(trace.empty());
  EXPECT_TRUE(last_budget_exceeded().has_value());
  // The entry empties the slot before any refusal.
  EXPECT_EQ(sos_decompose(x, {}, pool, {}).error().kind, SosError::Kind::InvalidInput);
  EXPECT_FALSE(last_budget_exceeded().has_value());
}

TEST_F(SosDecomposeTest, Handelman) {
  const ExprId one_minus_x = pool.add({n(1), pool.mul({n(-1), x})});
  const ExprId target = pool.mul({x, one_minus_x});
  SosOptions options;
  const auto r = prove_nonneg(target, {x, one_minus_x}, {x}, pool, options);
  const PositivityCertificate& c = checked(r);
  EXPECT_EQ(c.kind, CertificateKind::Handelman);
  EXPECT_EQ(c.degree, 2U);
  ASSERT_EQ(c.blocks.size(), 1U);
  // The target x·(1 − x) is the product of constraints 0 and 1, so the certificate is that single
  // product with weight 1.
  EXPECT_EQ(c.blocks[0].constraint_indices, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(c.blocks[0].squares, (std::vector<WeightedSquare>{{poly(1, {{{0}, "1"}}), q("1")}}));
  // Two constraints give 1 + 2 + 3 = 6 products of at most two factors, counting the empty product
  // and repeats.
  EXPECT_EQ(c.log, (std::vector<std::string>{"Handelman search over 6 constraint products up to level 2"}));

  // The nearest values outside the accepted range 1 to 8.
  for (std::uint32_t level : {0U, 9U}) {
    options.level = level;
    EXPECT_EQ(prove_nonneg(target, {x}, {x}, pool, options).error(),
              (SosError{SosError::Kind::InvalidInput, "level must be between 1 and 8"}));
    // Without constraints the level is not examined.
    EXPECT_TRUE(prove_nonneg(sq(x), {}, {x}, pool, options).ok());
  }
  options.level = 2;
  // The level is valid again at this point, so the empty variable list is the only reason to
  // refuse.
  EXPECT_EQ(prove_nonneg(target, {x}, {}, pool, options).error(),
            (SosError{SosError::Kind::InvalidInput, "at least one variable is required"}));
  // −x is 0 at x = 0 and positive for x < 0, where the constraint fails, so the witness has to be
  // a point with x > 0.
  EXPECT_EQ(prove_nonneg(pool.mul({n(-1), x}), {x}, {x}, pool, options).error(),
            (SosError{SosError::Kind::Negative, "p(x = 1) = -1 < 0 at a point satisfying every constraint"}));
  // x² on x ≥ 0 needs the product x·x: level 1 is undecided.
  options.level = 1;
  // Level 1 offers only c₀ + c₁·x, which cannot equal x².
  const auto undecided = prove_nonneg(pool.mul({x, x}), {x}, {x}, pool, options);
  ASSERT_FALSE(undecided.ok());
  EXPECT_EQ(undecided.error().detail,
            "undecided, not a refutation — no non-negative combination of constraint products up to level 1 "
            "reproduces the target. Raise level, or the claim may need a Putinar-style certificate with SOS (not "
            "merely non-negative constant) multipliers. Record this as unknown, not as a closed branch");
}

// C(38, 8) products of 30 constraints would not fit a dense program: the
// search is not run.
TEST_F(SosDecomposeTest, TooManyConstraintProducts) {
  SosOptions options;
  options.level = 8;
  // Parentheses matter: this is thirty copies of x, not a list of two elements. With level 8 the
  // count is C(38, 8) = 48,903,492 products.
  const std::vector<ExprId> constraints(30, x);
  const auto r = prove_nonneg(sq(x), constraints, {x}, pool, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SosError::Kind::NoCertificate);
}

TEST(SosHelpers, ProductsPointsAndGrid) {
  // Products are lists of non-decreasing constraint indices, shorter lists first, starting with
  // the empty product.
  EXPECT_EQ(constraint_products(2, 2), (std::vector<std::vector<std::size_t>>{{}, {0}, {1}, {0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(constraint_products(3, 3).size(), 20U);  // C(6, 3)
  EXPECT_EQ(format_point({"x", "y"}, {q("1/2"), q("-1")}), "x = 1/2, y = -1");
  // The third point of the grid is x = −1; ten variables are not searched.
  EXPECT_EQ(find_counterexample(poly(1, {{{1}, "1"}}), {}, 1), (std::vector<BigRat>{q("-1")}));
  // The constant −1 is negative everywhere, so a single sampled point would be a witness. Finding
  // none with ten variables shows that no point was tried, while the same constant in four
  // variables does yield one.
  SparseRatPoly minus_one = poly(10, {{Exponents(10, 0), "-1"}});
  EXPECT_FALSE(find_counterexample(minus_one, {}, 10).has_value());
  EXPECT_TRUE(find_counterexample(poly(4, {{Exponents(4, 0), "-1"}}), {}, 4).has_value());
}

TEST_F(SosDecomposeTest, FinishCertificateRefusesAWrongIdentity) {
  // Copied by value, because the result that checked refers to is destroyed at the end of this
  // statement.
  PositivityCertificate c = checked(sos_decompose(pool.add({sq(x), sq(y)}), {x, y}, pool, {}));
  // The squares still add up to x² + y² while the target is now x², so the two differ by y².
  c.target = poly(2, {{{2, 0}, "1"}});
  const auto r = finish_certificate(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SosError::Kind::VerificationFailed);
  // rfind with start 0 returns 0 only when the text begins with this prefix, which leaves the
  // printed residual open.
  EXPECT_EQ(r.error().detail.rfind("certificate does not re-expand to the target; residual = ", 0), 0U);
}

}  // namespace
}  // namespace veltrane
