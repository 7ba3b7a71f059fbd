/*
 * Checks certificates that prove a polynomial non-negative by writing it as weighted squares, with
 * or without products of constraint polynomials in front. verify_certificate returns nothing on
 * success and a message otherwise, so tests that break two rules at once pin the order of its
 * checks. The same certificates are rendered as claim, identity and repr text, and turned into an
 * expression that must convert back to the expected polynomial. The last tests cover targets that
 * match only after multiplication by a power of the sum of squared variables.
 */
#include "real/positivity_certificate.hpp"

#include <gtest/gtest.h>

#include "real/gram_lp.hpp"
#include "srp_fixture.hpp"

namespace veltrane {
namespace {

using srptest::poly;
using srptest::q;

class PositivityCertificateTest : public ::testing::Test {
 protected:
  // Declared before x and y, whose initialisers use it; members are initialised in declaration
  // order.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  // Builds a one-block certificate over x, or over x and y when nvars is not 1. The block names no
  // constraint, so its squares stand alone, and kind keeps its default, which prints as sos.
  PositivityCertificate sos(std::size_t nvars, SparseRatPoly target, std::vector<WeightedSquare> squares) {
    PositivityCertificate c;
    c.variables = nvars == 1 ? std::vector<ExprId>{x} : std::vector<ExprId>{x, y};
    c.variable_names = nvars == 1 ? std::vector<std::string>{"x"} : std::vector<std::string>{"x", "y"};
    c.blocks.push_back(CertificateBlock{{}, std::move(squares)});
    c.target = std::move(target);
    c.degree = 1;
    return c;
  }
};

TEST_F(PositivityCertificateTest, EmptyCertificateOfZero) {
  PositivityCertificate c;
  c.variables = {x};
  c.variable_names = {"x"};
  c.target = poly(1, {});
  EXPECT_EQ(verify_certificate(c), std::nullopt);
  EXPECT_EQ(certificate_identity(c), "0 = 0");
  EXPECT_EQ(certificate_expression(c, pool), pool.integer(0));
  EXPECT_EQ(certificate_num_squares(c), 0U);
  EXPECT_EQ(certificate_claim(c), "0 <= 0  for all real x");
}

TEST_F(PositivityCertificateTest, SumOfSquaresAndItsResidual) {
  const SparseRatPoly target = poly(1, {{{2}, "1"}, {{0}, "1"}});
  PositivityCertificate c = sos(1, target, {{poly(1, {{{1}, "1"}}), q("1")}, {poly(1, {{{0}, "1"}}), q("1")}});
  EXPECT_EQ(verify_certificate(c), std::nullopt);
  EXPECT_EQ(certificate_identity(c), "x^2 + 1 = (x)^2 + (1)^2");
  EXPECT_EQ(certificate_repr(c), "PositivityCertificate(kind=sos, degree=1, squares=2)");
  // The expression is the right-hand side, and it converts back to it.
  const ExprId e = certificate_expression(c, pool);
  EXPECT_EQ(*rational_poly_from_expr(pool, e, {x}), target);

  // The squares now expand to x² + 2, and the residual is target minus expansion: 1 − 2 = −1.
  c.blocks[0].squares[1].weight = 2;
  EXPECT_EQ(verify_certificate(c), "certificate does not re-expand to the target; residual = -1");
  // The expansion x² − 1 misses the target as well, so this message shows that signs are checked
  // before the identity.
  c.blocks[0].squares[1].weight = -1;
  EXPECT_EQ(verify_certificate(c), "certificate contains a negative sum-of-squares weight");
}

// The Gram LP's certificate of x² + y², with its texts.
TEST_F(PositivityCertificateTest, GramCertificateTexts) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{0, 2}, "1"}});
  const PositivityCertificate c = sos(2, p, *build_gram_lp(p, 1));
  EXPECT_EQ(verify_certificate(c), std::nullopt);
  EXPECT_EQ(certificate_claim(c), "0 <= x^2 + y^2  for all real x, y");
  EXPECT_EQ(certificate_identity(c), "x^2 + y^2 = 1/17*(-4*x + y)^2 + 1/17*(x + 4*y)^2");
  EXPECT_EQ(*rational_poly_from_expr(pool, certificate_expression(c, pool), {x, y}), p);
}

TEST_F(PositivityCertificateTest, ConstraintIndexIsCheckedFirst) {
  PositivityCertificate c;
  c.variables = {x};
  c.variable_names = {"x"};
  c.kind = CertificateKind::Handelman;
  c.constraints = {poly(1, {{{1}, "1"}}), poly(1, {{{1}, "-1"}, {{0}, "1"}})};
  // Two rules are broken at once, by index 3 among two constraints and by the weight −1; the index
  // is the one to be reported.
  c.blocks.push_back(CertificateBlock{{3}, {{poly(1, {{{0}, "1"}}), q("-1")}}});
  c.target = poly(1, {{{1}, "1"}});
  EXPECT_EQ(verify_certificate(c), "certificate references constraint #3 but only 2 were given");
}

TEST_F(PositivityCertificateTest, HandelmanBlocks) {
  PositivityCertificate c;
  c.variables = {x};
  c.variable_names = {"x"};
  c.kind = CertificateKind::Handelman;
  c.degree = 2;
  c.constraints = {poly(1, {{{1}, "1"}}), poly(1, {{{1}, "-1"}, {{0}, "1"}})};
  // The index list is zero-based and names the constraints multiplied together: {0, 1} stands for
  // x·(1 − x), {0} for x alone.
  c.blocks.push_back(CertificateBlock{{0, 1}, {{poly(1, {{{0}, "1"}}), q("1")}}});
  c.blocks.push_back(CertificateBlock{{0}, {{poly(1, {{{0}, "1"}}), q("3/2")}}});
  c.target = poly(1, {{{2}, "-1"}, {{1}, "5/2"}});  // x(1 − x) + 3/2·x
  EXPECT_EQ(verify_certificate(c), std::nullopt);
  EXPECT_EQ(certificate_claim(c), "0 <= x and 0 <= -1*x + 1  ==>  0 <= -1*x^2 + 5/2*x");
  EXPECT_EQ(certificate_identity(c), "-1*x^2 + 5/2*x = (x)*(-1*x + 1)*(1)^2 + 3/2*(x)*(1)^2");
  EXPECT_EQ(*rational_poly_from_expr(pool, certificate_expression(c, pool), {x}), c.target);
}

// σᴺ·Σ w·q² as squares: (x² + y²)ᴺ = Σ C(N, k)·(xᵏ·y^(N−k))².
std::vector<WeightedSquare> times_sigma_power(const std::vector<WeightedSquare>& squares, std::uint32_t n) {
  std::vector<WeightedSquare> out;
  BigRat binom = 1;
  for (std::uint32_t k = 0; k <= n; ++k) {
    // Squaring this monomial gives x^(2k)·y^(2(n−k)), the k-th term of the expanded power, so its
    // product with an input square is again a square.
    const SparseRatPoly m = SparseRatPoly::monomial(2, {k, n - k}, BigRat(1));
    for (const WeightedSquare& s : squares) out.push_back({mul(m, s.poly), binom * s.weight});
    // C(n, k+1) = C(n, k)·(n − k)/(k + 1) in exact rationals; for n = 2 the weights run 1, 2, 1.
    binom = binom * (n - k) / (k + 1);
  }
  return out;
}

// An expansion equal to (x² + y²)ᴺ·p is recognised for N ≤ 4; N = 5 reads
// as a residual.
TEST_F(PositivityCertificateTest, MultiplierForms) {
  const SparseRatPoly p = poly(2, {{{2, 0}, "1"}, {{1, 1}, "-1"}, {{0, 2}, "1"}});
  const auto squares = *build_gram_lp(p, 1);
  for (std::uint32_t n = 1; n <= 5; ++n) {
    // The target stays p while the squares add up to (x² + y²)ⁿ·p, so verification has to find the
    // multiplier by itself.
    const PositivityCertificate c = sos(2, p, times_sigma_power(squares, n));
    EXPECT_EQ(certificate_expansion(c), mul(p, pow(SparseRatPoly::sum_of_squares(2), n)));
    if (n <= 4) {
      EXPECT_EQ(certificate_multiplier(c), pow(SparseRatPoly::sum_of_squares(2), n)) << n;
      EXPECT_EQ(verify_certificate(c), std::nullopt) << n;
    } else {
      EXPECT_FALSE(certificate_multiplier(c).has_value());
      EXPECT_EQ(verify_certificate(c)->rfind("certificate does not re-expand to the target; residual = ", 0), 0U);
    }
  }
  const PositivityCertificate one = sos(2, p, times_sigma_power(squares, 1));
  EXPECT_EQ(certificate_identity(one).rfind("(x^2 + -1*x*y + y^2) * (x^2 + y^2) = ", 0), 0U);
}

// p·σ = E proves nothing at the origin: a target negative there fails. Only
// a constraint block can make E negative, so the fixture uses one.
TEST_F(PositivityCertificateTest, MultiplierAtTheOrigin) {
  PositivityCertificate c = sos(2, poly(2, {{{0, 0}, "-1"}}), {});
  c.constraints = {poly(2, {{{2, 0}, "-1"}, {{0, 2}, "-1"}})};
  // The expansion is −(x² + y²), which is the target −1 times x² + y². The identity therefore
  // holds with N = 1, and only the value at the origin is left to refuse it.
  c.blocks = {CertificateBlock{{0}, {{poly(2, {{{0, 0}, "1"}}), q("1")}}}};
  EXPECT_EQ(verify_certificate(c),
            "target is negative at the origin, the one point the multiplier (x_1^2 + ... + x_n^2)^N cannot rule out");
  c.target = poly(2, {{{0, 0}, "1"}});
  c.constraints = {SparseRatPoly::sum_of_squares(2)};
  EXPECT_EQ(verify_certificate(c), std::nullopt);
  EXPECT_EQ(certificate_identity(c), "(1) * (x^2 + y^2) = (x^2 + y^2)*(1)^2");
}

}  // namespace
}  // namespace veltrane
