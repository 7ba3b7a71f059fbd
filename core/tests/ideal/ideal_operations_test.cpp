// The shared ideal operations: factor splits, integer models, saturation,
// intersection, eliminants and the certified radical basis.
#include <gtest/gtest.h>

#include "../poly/groebner_systems.hpp"
#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

using gbtest::as_set;
using gbtest::parse;
using gbtest::parse_list;

std::vector<GbPoly> lex_basis(const std::vector<GbPoly>& gens) { return buchberger(gens, kLex).value(); }

// The factors of a split as a set of printed polynomials with multiplicities.
std::vector<std::string> factor_set(const IdealFactorList& f) {
  std::vector<GbPoly> polys;
  for (const auto& [p, e] : f) {
    // The polynomials split in these tests are square-free, so a multiplicity other than 1 is a
    // failure. Only the factors go into the set, which makes the comparison independent of their
    // order.
    EXPECT_EQ(e, 1u);
    polys.push_back(p);
  }
  return as_set(polys);
}

TEST(IdealOperations, IntegerModelClearsDenominatorsAndContent) {
  // Coefficients run from the constant term up, so this is 1/2 + 3/4·x². Multiplying by 4 gives 2
  // + 3·x², and the zero leading entry is dropped.
  const std::vector<BigRat> c{BigRat(1, 2), BigRat(0), BigRat(3, 4), BigRat(0)};
  std::optional<FlintPoly> m = integer_model(c);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(*m), (std::vector<BigInt>{2, 0, 3}));
  // The content 2 is divided out but the sign stays: −4 − 6·x² becomes −2 − 3·x².
  const std::vector<BigRat> neg{BigRat(-4), BigRat(0), BigRat(-6)};
  EXPECT_EQ(fmpz_poly_coeffs_to_vec(*integer_model(neg)), (std::vector<BigInt>{-2, 0, -3}));
  EXPECT_FALSE(integer_model(std::vector<BigRat>{BigRat(0), BigRat(0)}).has_value());
}

TEST(IdealOperations, FactorSplits) {
  auto uni = univariate_factor_split(parse("y^3 - y", "xy"), 1, 2);
  ASSERT_TRUE(uni.ok());
  EXPECT_EQ(factor_set(*uni), as_set(parse_list({"y", "y - 1", "y + 1"}, "xy")));
  // Index 0 asks for a polynomial in x, but this one is in y. That is an error, not an empty
  // split, so a wrong index cannot pass for a constant.
  auto wrong = univariate_factor_split(parse("y^3 - y", "xy"), 0, 2);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "internal: expected a univariate polynomial in the requested variable");
  // A non-zero constant has no factors to report, and this counts as success.
  EXPECT_TRUE(univariate_factor_split(parse("3", "xy"), 0, 2)->empty());

  auto multi = multivariate_factor_split(parse("x^2*y - y", "xy"), kLex);
  ASSERT_TRUE(multi.has_value());
  EXPECT_EQ(factor_set(*multi), as_set(parse_list({"y", "x - 1", "x + 1"}, "xy")));
  // Monic in grevlex, with a negative leading coefficient in lex.
  auto graded = multivariate_factor_split(parse("y^2 - x", "xy"), kGrevlex);
  ASSERT_TRUE(graded.has_value());
  // With x above y, lex would lead with −x and a monic factor would read x − y². Getting y² − x
  // back shows that the order passed in decides the normalisation.
  EXPECT_EQ(factor_set(*graded), as_set(parse_list({"y^2 - x"}, "xy")));
  // GbPoly(2) is the zero polynomial in two variables, which has no factorisation.
  EXPECT_FALSE(multivariate_factor_split(GbPoly(2), kLex).has_value());
}

TEST(IdealOperations, SaturationAndIntersection) {
  for (MonomialOrder o : {kLex, kGrevlex}) {
    auto s = saturate_by_variable(parse_list({"x*y"}, "xy"), 0, o);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->polys, parse_list({"y"}, "xy"));
    auto k = ideal_intersection(parse_list({"x"}, "xy"), parse_list({"y"}, "xy"), o);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(k->polys, parse_list({"x*y"}, "xy"));
    // (x², xy) : x^∞ is the unit ideal; (x) ∩ (x², y) is (x², xy).
    EXPECT_EQ(saturate_by_variable(parse_list({"x^2", "x*y"}, "xy"), 0, o)->polys, parse_list({"1"}, "xy"));
    // Only the ideals are compared here, not the lists. Monomials form a Gröbner basis in either
    // order, so the expected list needs no completion first.
    auto k2 = ideal_intersection(parse_list({"x"}, "xy"), parse_list({"x^2", "y"}, "xy"), o);
    EXPECT_TRUE(ideals_equal(k2->polys, o, parse_list({"x^2", "x*y"}, "xy"), o));
  }
}

TEST(IdealOperations, VariableBookkeeping) {
  const GbPoly p = parse("x^2*y + 3", "xy");
  EXPECT_EQ(drop_first_variable(prepend_variable(p)), p);
  // After the multiplication every term contains the new variable, and dropping that variable
  // removes such terms instead of setting it to 1. The result is therefore zero.
  EXPECT_EQ(drop_first_variable(mul_by_first_variable(prepend_variable(p))), GbPoly(2));
  const std::vector<std::size_t> swap{1, 0};
  EXPECT_EQ(remap_variables(p, swap), parse("x*y^2 + 3", "xy"));
  EXPECT_EQ(gbpoly_pow(parse("x + 1", "x"), 0), parse("1", "x"));
  EXPECT_EQ(gbpoly_pow(parse("x + 1", "x"), 2), parse("x^2 + 2*x + 1", "x"));
  // Each positive exponent becomes 1, so (3, 0, 1) gives x·z.
  EXPECT_EQ(support_monomial(ExpVector{3, 0, 1}), parse("x*z", "xyz"));
  // The zero polynomial is skipped, while a generator with two terms, as on the next line, makes
  // the whole answer empty.
  EXPECT_EQ(monomial_generators(parse_list({"x^2", "0", "y"}, "xy")), (std::vector<ExpVector>{{2, 0}, {0, 1}}));
  EXPECT_FALSE(monomial_generators(parse_list({"x^2 + y"}, "xy")).has_value());
  // Any non-zero constant generates the whole ring, so −2 counts. The constant term of x + 1 does
  // not, because that polynomial is not constant.
  EXPECT_TRUE(contains_unit(parse_list({"x", "-2"}, "xy")));
  EXPECT_FALSE(contains_unit(parse_list({"x + 1"}, "xy")));
}

// The eliminant of each variable lies in the ideal, has the degree of the
// univariate element of the lex basis in the last variable, and is
// square-free for these radical systems.
TEST(IdealOperations, EliminantsFromTheGradedBasis) {
  for (const auto& gens : {gbtest::katsura(3), gbtest::cyclic(5)}) {
    const std::size_t n = gens.front().n_vars;
    const std::vector<GbPoly> graded = buchberger(gens, kGrevlex).value();
    auto elim = zero_dimensional_eliminants(graded, n, std::vector<bool>(n, true));
    // The two layers differ: ok() is false when the computation fails, while an empty optional
    // means that the ideal is not zero-dimensional.
    ASSERT_TRUE(elim.ok() && elim->has_value());
    for (std::size_t i = 0; i < n; ++i) {
      const auto& c = (*elim)->polys[i];
      ASSERT_FALSE(c.empty());
      EXPECT_EQ(c.back(), 1);
      // Entry j of c is the coefficient of the j-th power of variable i. The polynomial is rebuilt
      // in the full ring so that it can be reduced by the graded basis.
      std::vector<std::pair<ExpVector, BigRat>> terms;
      for (std::size_t j = 0; j < c.size(); ++j) {
        ExpVector e(n, 0);
        e[i] = static_cast<std::uint32_t>(j);
        terms.emplace_back(e, c[j]);
      }
      const GbPoly p = GbPoly::from_terms(n, terms);
      // The remainder modulo a Gröbner basis is zero exactly for members of the ideal. This holds
      // only if the reduction uses the order of the basis, here grevlex.
      EXPECT_TRUE(gbpoly_reduce(p, graded, kGrevlex).is_zero());
      // Dropping the constant term leaves a lower-degree polynomial outside I.
      if (c.size() > 1) {
        // The entry at c.size() − 1 is the leading power, with coefficient 1. As the full
        // polynomial lies in the ideal, what remains lies in it exactly when that pure power does.
        terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(c.size() - 1));
        EXPECT_FALSE(gbpoly_reduce(GbPoly::from_terms(n, terms), graded, kGrevlex).is_zero());
      }
    }
    const std::vector<GbPoly> lex = groebner_lex(gens).value().polys;
    for (const GbPoly& g : lex) {
      if (gbpoly_is_univariate_in(g, n - 1)) {
        // A degree d needs d + 1 coefficients, hence the + 1.
        EXPECT_EQ((*elim)->polys[n - 1].size(), std::size_t{gbpoly_total_degree(g)} + 1);
      }
    }
  }
  // A non-zero-dimensional ideal has no eliminants.
  auto none = zero_dimensional_eliminants(parse_list({"x*y"}, "xy"), 2, {true, true});
  // x·y = 0 holds on both axes, so neither variable is limited to finitely many values. The call
  // succeeds and returns an empty optional.
  EXPECT_FALSE(none->has_value());
}

struct RadicalCase {
  std::vector<std::string_view> gens;
  std::string_view vars;
  std::optional<std::vector<std::string_view>> radical;  // nothing: refused
};

TEST(IdealOperations, CertifiedRadicalBasis) {
  // In the third row the generator is x²·(y + 1)³, whose square-free part is x·(y + 1) = x·y + x.
  // The fourth holds (x − 1)² and (y − 2)², the fifth (x − y)².
  const std::vector<RadicalCase> cases = {
      {{"x^2", "y^3"}, "xy", std::vector<std::string_view>{"x", "y"}},
      {{"x^2*y"}, "xy", std::vector<std::string_view>{"x*y"}},
      {{"x^2*y^3 + 3*x^2*y^2 + 3*x^2*y + x^2"}, "xy", std::vector<std::string_view>{"x*y + x"}},
      {{"x^2 - 2*x + 1", "y^2 - 4*y + 4"}, "xy", std::vector<std::string_view>{"x - 1", "y - 2"}},
      {{"x^2 - 2*x*y + y^2", "y^2 - 1"}, "xy", std::vector<std::string_view>{"x - y", "y^2 - 1"}},
      {{"x*y", "x*z + y"}, "xyz", std::nullopt},
      {{"1"}, "xy", std::vector<std::string_view>{"1"}},
  };
  for (const auto& c : cases) {
    for (MonomialOrder o : {kLex, kGrevlex}) {
      // The radical routine is given a Gröbner basis in the same order o, so the raw generators
      // are completed first.
      const std::vector<GbPoly> g = buchberger(parse_list(c.gens, c.vars), o).value();
      auto r = certified_radical_basis(g, o);
      ASSERT_TRUE(r.ok());
      // A refusal here is a successful call without a basis, which is why ok() is asserted before
      // this branch.
      if (!c.radical) {
        EXPECT_FALSE(r->has_value()) << c.gens.front();
        continue;
      }
      ASSERT_TRUE(r->has_value()) << c.gens.front();
      EXPECT_EQ((*r)->order, o);
      // The expected rows are written as lex bases, so they are compared under kLex even when the
      // result is in grevlex. A new row must keep to that form.
      EXPECT_TRUE(ideals_equal((*r)->polys, o, parse_list(*c.radical, c.vars), kLex)) << c.gens.front();
      EXPECT_TRUE(basis_contains_all((*r)->polys, o, g));
    }
  }
  // The empty basis stands for the zero ideal, which is its own radical.
  EXPECT_TRUE(certified_radical_basis(std::vector<GbPoly>{}, kLex)->value().polys.empty());
}

TEST(IdealOperations, ZeroDimensionalRadicalOfKnownSystems) {
  // katsura-3 is radical; a doubled point set is not.
  const std::vector<GbPoly> k3 = lex_basis(gbtest::katsura(3));
  EXPECT_TRUE(ideals_equal(certified_radical_basis(k3, kLex)->value().polys, kLex, k3, kLex));
  // The first two generators are (x − y)² and (y² − 1)², so the only points are (1, 1, 0) and (−1,
  // −1, 0), each with multiplicity. The radical drops the squares.
  const std::vector<GbPoly> squared = lex_basis(parse_list({"x^2 - 2*x*y + y^2", "y^4 - 2*y^2 + 1", "z^2"}, "xyz"));
  const GroebnerBasis r = certified_radical_basis(squared, kLex)->value();
  EXPECT_TRUE(ideals_equal(r.polys, kLex, parse_list({"x - y", "y^2 - 1", "z"}, "xyz"), kLex));
}

}  // namespace
}  // namespace veltrane
