/*
 * Runs polynomial systems written as text through triangularize and compares the resulting chains
 * with hand-written ones. The texts are parsed to polynomials and turned into expressions for the
 * call, then parsed again to check that each chain's ideal contains them. A refused extraction
 * also leaves a side record that regular_chains_tls hands out once, so the tests that read it
 * depend on the order of calls.
 */
#include "solver/triangularize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../poly/gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane {
namespace {

class Triangularize : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);

  // The order of the letters is the variable order, the first being the one eliminated first in
  // the lex basis. Any letter other than x and y maps to z.
  std::vector<ExprId> vars_of(std::string_view letters) {
    std::vector<ExprId> out;
    for (char c : letters) out.push_back(c == 'x' ? x : c == 'y' ? y : z);
    return out;
  }
  // The equations written over the letters, as expressions.
  std::vector<ExprId> eqs(std::initializer_list<const char*> texts, std::string_view letters) {
    std::vector<ExprId> out;
    for (const char* t : texts) out.push_back(*gbpoly_to_expr(gbtest::parse(t, letters), vars_of(letters), pool));
    return out;
  }
  std::vector<RegularChain> run(std::initializer_list<const char*> texts, std::string_view letters) {
    const std::vector<ExprId> e = eqs(texts, letters);
    auto r = triangularize(e, vars_of(letters), pool);
    // ADD_FAILURE is used because a fatal ASSERT needs a void function. The empty list returned
    // next could pass for an inconsistent system, but the test is already marked failed.
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    if (!r.ok()) return {};
    // Every chain's ideal contains every input: checked here independently
    // of the engine's own check.
    for (const RegularChain& c : r.value()) {
      // Reduction decides ideal membership only against a Gröbner basis: with the bare chain, a
      // member of the ideal could leave a non-zero remainder. So the basis of the chain is
      // computed first.
      auto g = buchberger(c.polys, kLex);
      EXPECT_TRUE(g.ok());
      for (const char* t : texts) EXPECT_TRUE(gbpoly_reduce(gbtest::parse(t, letters), g.value(), kLex).is_zero()) << t;
    }
    return r.value();
  }
  static std::vector<GbPoly> chain(std::initializer_list<const char*> texts, std::string_view letters) {
    std::vector<GbPoly> out;
    for (const char* t : texts) out.push_back(gbtest::parse(t, letters));
    return out;
  }
  // The chains' polynomial lists, sorted, so that the factor order does not matter.
  static std::vector<std::vector<GbPoly>> as_set(const std::vector<RegularChain>& chains) {
    // Sorts the chains but keeps the order of polynomials inside each one, which is part of the
    // expected result. Coefficients are compared first and exponents break ties: x - 1 and y - 1
    // have equal coefficients and differ only in exponents.
    std::vector<std::vector<GbPoly>> out;
    for (const RegularChain& c : chains) out.push_back(c.polys);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const GbPoly& p, const GbPoly& q) {
        return std::lexicographical_compare(p.coeffs.begin(), p.coeffs.end(), q.coeffs.begin(), q.coeffs.end()) ||
               (p.coeffs == q.coeffs && p.exps < q.exps);
      });
    });
    return out;
  }
};

TEST_F(Triangularize, Components) {
  struct Case {
    std::initializer_list<const char*> system;
    std::string_view letters;
    std::vector<std::vector<GbPoly>> want;
  };
  // An empty want list means no common solution, as for x = 1 and x = 2. Repeated factors count
  // once: x^4 - 2x^2 + 1 = (x - 1)^2 (x + 1)^2 gives two chains. x^2 - 2 stays whole because it
  // has no rational factors, and 2xy + 4 comes back monic as xy + 2.
  const Case cases[] = {
      {{"x^2 - 1"}, "x", {chain({"x - 1"}, "x"), chain({"x + 1"}, "x")}},
      {{"x^2 - 2"}, "x", {chain({"x^2 - 2"}, "x")}},
      {{"x^4 - 2*x^2 + 1"}, "x", {chain({"x - 1"}, "x"), chain({"x + 1"}, "x")}},
      {{"x - 1", "x - 2"}, "x", {}},
      {{"x*y"}, "xy", {chain({"x*y"}, "xy")}},
      {{"2*x*y + 4"}, "xy", {chain({"x*y + 2"}, "xy")}},
      // The lex basis {x - y - 1, y^2 + y - 2} splits on (y + 2)(y - 1).
      {{"x^2 + y^2 - 5", "x - y - 1"},
       "xy",
       {chain({"x - y - 1", "y - 1"}, "xy"), chain({"x - y - 1", "y + 2"}, "xy")}},
      // Rational coefficients of the univariate polynomial: 1/2 y^2 - 1/8 = (y - 1/2)(y + 1/2)/2.
      {{"x - y", "1/2*y^2 - 1/8"}, "xy", {chain({"x - y", "y - 1/2"}, "xy"), chain({"x - y", "y + 1/2"}, "xy")}},
      {{"x - z", "y^2 - z", "z^3 - z"},
       "xyz",
       {chain({"x - z", "y^2 - z", "z"}, "xyz"), chain({"x - z", "y^2 - z", "z - 1"}, "xyz"),
        chain({"x - z", "y^2 - z", "z + 1"}, "xyz")}},
  };
  for (const Case& c : cases) {
    const std::vector<RegularChain> got = run(c.system, c.letters);
    // n_vars counts the variables of the system, not the polynomials of the chain, so it stays 2
    // for the single-polynomial chain of x*y.
    for (const RegularChain& r : got) EXPECT_EQ(r.n_vars, c.letters.size());
    std::vector<RegularChain> want;
    for (const auto& polys : c.want) want.push_back({polys, c.letters.size()});
    EXPECT_EQ(as_set(got), as_set(want)) << *c.system.begin();
  }
}

TEST_F(Triangularize, SixFactorsInFactorisationOrder) {
  // The expanded product (x - 1)(x - 2)...(x - 6).
  const std::vector<RegularChain> got = run({"x^6 - 21*x^5 + 175*x^4 - 735*x^3 + 1624*x^2 - 1764*x + 720"}, "x");
  ASSERT_EQ(got.size(), 6u);
  std::vector<BigRat> roots;
  for (const RegularChain& c : got) {
    ASSERT_EQ(c.polys.size(), 1u);
    // Each factor is monic and linear, x - r, so its negated constant coefficient is the root: x -
    // 3 gives 3. No root is 0, so the constant term being dereferenced is present.
    roots.push_back(-*c.polys[0].find(ExpVector{0}));
  }
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<BigRat>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Triangularize, NoVariablesAndZeroSystem) {
  auto none = triangularize(eqs({"x - 1"}, "x"), std::vector<ExprId>{}, pool);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  // The zero ideal: one empty chain, which holds the (empty) basis.
  const std::vector<RegularChain> zero = run({"0"}, "xy");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_TRUE(zero[0].polys.empty());
}

TEST_F(Triangularize, RefusalAndItsRecord) {
  // The two inputs already form the lex basis. For x the extraction prefers xy - y (degree 1) to
  // x^2 - 1 (degree 2), and nothing is left for y. The one-polynomial chain cannot reduce x^2 - 1
  // to zero, so the call is refused with the record {2, 1}.
  auto r = triangularize(eqs({"x^2 - 1", "x*y - y"}, "xy"), vars_of("xy"), pool);
  ASSERT_FALSE(r.ok());
  // Reading the record also clears it, so it is taken once and kept in a local for the checks
  // below.
  const std::optional<TriangularizeError> record = regular_chains_tls();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, (TriangularizeError{2, 1}));
  EXPECT_EQ(r.error().display(), "not a polynomial: " + record->display());
  EXPECT_NE(record->display().find("the 2 lex basis generators"), std::string::npos);
  EXPECT_NE(record->display().find("the 1-polynomial chain"), std::string::npos);
  EXPECT_FALSE(regular_chains_tls().has_value());  // taken

  // A refusal is not left behind for the next call's unrelated failure.
  ASSERT_FALSE(triangularize(eqs({"x^2 - 1", "x*y - y"}, "xy"), vars_of("xy"), pool).ok());
  const ExprId a = pool.symbol("a", Domain::Real);
  auto conv = triangularize(std::vector<ExprId>{pool.add({pool.mul({a, x}), pool.integer(-1)})}, vars_of("x"), pool);
  ASSERT_FALSE(conv.ok());
  EXPECT_EQ(conv.error().code(), "E-SOLVE-001");
  EXPECT_EQ(conv.error().display(), "not a polynomial: free symbol 'a' not in variable list");
  EXPECT_FALSE(regular_chains_tls().has_value());
}

TEST_F(Triangularize, FactorSplitHasADegreeCeiling) {
  // 1000 = 2^3 · 5^3 has 4 · 4 = 16 divisors, hence 16 factors. The degree is exactly at the
  // ceiling and is accepted; 1001 is the first one refused.
  EXPECT_EQ(run({"x^1000 - 1"}, "x").size(), 16u);  // one chain per cyclotomic factor Φ_d, d | 1000
  auto r = triangularize(eqs({"x^1001 - 1"}, "x"), vars_of("x"), pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "E-SOLVE-001");
  EXPECT_EQ(r.error().display(),
            "not a polynomial: triangularize factorization: degree 1001 is above the ceiling 1000 of the factor split");
  // Only a failed extraction leaves a record; the degree refusal reports through its error alone.
  EXPECT_FALSE(regular_chains_tls().has_value());
}

TEST_F(Triangularize, Extraction) {
  // Degree 1 in x beats degree 2; the earlier stays on equal degree; constants are skipped.
  const std::vector<GbPoly> basis = chain({"x^2 - 1", "x*y - y", "2*x*z", "3", "2*y^2 + 2"}, "xyz");
  const RegularChain c = extract_triangular_set(basis, 3, kLex);
  EXPECT_EQ(c.n_vars, 3u);
  EXPECT_EQ(c.polys, chain({"x*y - y", "y^2 + 1"}, "xyz"));
  // The second argument is the index of the variable: 0 is x, 2 is z.
  EXPECT_EQ(gbpoly_degree_in(basis[0], 0), 2u);
  EXPECT_EQ(gbpoly_degree_in(basis[1], 2), 0u);
  EXPECT_EQ(gbpoly_degree_in(GbPoly(3), 1), 0u);
}

}  // namespace
}  // namespace veltrane
