#include "sum/sum_definite.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "exact_at.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"
#include "sum/zeta_sums.hpp"

namespace veltrane {
namespace {

struct SumDefinite : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId inf = pool.pos_infinity();
  ExprId i(int v) { return pool.integer(v); }
  ExprId inv(ExprId e) { return pool.pow(e, i(-1)); }
  ExprId plus(ExprId e, int c) { return pool.add({e, i(c)}); }

  std::optional<BigRat> at(ExprId e, ExprId var, const BigRat& v) { return testing_sum::exact_at(pool, e, var, v); }
  // e with x = 3, then its value at n = v.
  std::optional<BigRat> at_x3(ExprId e, int v) {
    SubsMapping m;
    m[x] = i(3);
    return at(simplify(subs(e, m, pool), pool).value, n, v);
  }
  const char* rule(const Result<DerivationLog, SumError>& r) { return r->steps.at(0).rule; }
};

TEST_F(SumDefinite, EvenZetaValues) {
  const ExprId pi = pool.pi_symbol();
  Result<DerivationLog, SumError> basel = sum_definite(pool.pow(k, i(-2)), k, i(1), inf, pool);
  ASSERT_TRUE(basel.ok());
  EXPECT_EQ(basel->value, pool.mul({i(1), pool.rational(1, 6), pool.pow(pi, i(2))}));
  EXPECT_STREQ(rule(basel), "basel_zeta_even");
  ASSERT_EQ(basel->steps.size(), 1u);
  Result<DerivationLog, SumError> four = sum_definite(pool.mul({i(3), pool.pow(k, i(-4))}), k, i(1), inf, pool);
  EXPECT_EQ(four->value, pool.mul({i(3), pool.rational(1, 90), pool.pow(pi, i(4))}));
  // c_p·π^p against Σ k^(−p) summed directly, for every supported order.
  for (int p = 6; p <= 60; p += 2) {
    std::optional<ExprId> v = sum_special(pool.pow(k, i(-p)), k, i(1), inf, pool);
    ASSERT_TRUE(v);
    const auto& args = std::get<node::Mul>(pool.get(*v)).args;
    BigRat c = 0;
    for (ExprId a : args) {
      if (const auto* q = std::get_if<node::Rational>(&pool.get(a))) c = q->value;
    }
    double zeta = 0;
    for (int j = 1000; j >= 1; --j) zeta += std::pow(static_cast<double>(j), -p);
    EXPECT_NEAR(c.get_d() * std::pow(std::numbers::pi, p), zeta, 1e-13) << "p = " << p;
  }
}

TEST_F(SumDefinite, ImproperSumsAreRefused) {
  const std::vector<std::pair<ExprId, ExprId>> cases = {
      {pool.pow(k, i(-3)), i(1)},
      {pool.pow(k, i(-2)), i(2)},
      {pool.pow(k, i(-62)), i(1)},
      {inv(plus(pool.pow(k, i(2)), 1)), i(1)},
      {pool.mul({k, pool.pow(k, i(-4))}), i(1)},
      {pool.pow(k, i(-2)), inf},
  };
  for (const auto& [f, lo] : cases) {
    Result<DerivationLog, SumError> r = sum_definite(f, k, lo, inf, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "sum: term is not Gosper-summable");
  }
  // Bounds that contain ∞ anywhere else are refused before substitution.
  const ExprId minus_inf = pool.mul({i(-1), inf});
  for (const auto& [lo, hi] : std::vector<std::pair<ExprId, ExprId>>{
           {inf, i(5)}, {minus_inf, n}, {i(0), minus_inf}, {i(0), pool.add({n, inf})}}) {
    Result<DerivationLog, SumError> r = sum_definite(k, k, lo, hi, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SumError::Kind::NotGosperSummable);
  }
}

TEST_F(SumDefinite, TelescopedSumsByValue) {
  Result<DerivationLog, SumError> gauss = sum_definite(k, k, i(1), n, pool);
  ASSERT_TRUE(gauss.ok());
  EXPECT_STREQ(rule(gauss), "gosper_definite_telescope");
  for (int v = 0; v <= 6; ++v) EXPECT_EQ(at(gauss->value, n, v), BigRat(v * (v + 1)) / 2);
  // hi < lo: G(2) − G(5), the negative of 2 + 3 + 4.
  EXPECT_EQ(at(sum_definite(k, k, i(5), i(1), pool)->value, k, 0), BigRat(-9));
  // Σ_{k=0}^{n} k^10 against direct sums.
  Result<DerivationLog, SumError> tenth = sum_definite(pool.pow(k, i(10)), k, i(0), n, pool);
  ASSERT_TRUE(tenth.ok());
  BigRat direct = 0;
  for (int v = 0; v <= 7; ++v) {
    BigInt t;
    mpz_ui_pow_ui(t.get_mpz_t(), v, 10);
    direct += t;
    EXPECT_EQ(at(tenth->value, n, v), direct);
  }
  // A gamma in a denominator: every integer of a short range is checked,
  // none is a pole; Σ_{k=1}^{5} k/(k+1)! = 1 − 1/720.
  const ExprId term = pool.mul({k, inv(pool.func("gamma", {plus(k, 2)}))});
  Result<DerivationLog, SumError> g = sum_definite(term, k, i(1), i(5), pool);
  ASSERT_TRUE(g.ok()) << g.error().display();
  EXPECT_EQ(at(g->value, k, 0), BigRat(719, 720));
}

TEST_F(SumDefinite, PolesInsideTheRange) {
  const ExprId term = inv(pool.mul({k, plus(k, 1)}));
  Result<DerivationLog, SumError> r = sum_definite(term, k, i(-1), i(1), pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "E-SUM-003");
  EXPECT_EQ(r.error().display(),
            "sum: bound substitution: the summand is undefined at k = -1, which lies inside the summation range: "
            "that term of the sum is a division by zero, so the sum has no value and the telescoped difference "
            "G(hi+1) - G(lo) is not it");
  // Outside the poles the telescoped value is right: Σ_{k=1}^{4} 1/(k(k+1)) = 4/5.
  EXPECT_EQ(at(sum_definite(term, k, i(1), i(4), pool)->value, k, 0), BigRat(4, 5));
  // Symbolic upper bound from 0: the telescoped value itself divides by zero.
  Result<DerivationLog, SumError> sym = sum_definite(term, k, i(0), n, pool);
  ASSERT_FALSE(sym.ok());
  EXPECT_EQ(sym.error().kind, SumError::Kind::BoundSubstitution);
  EXPECT_NE(sym.error().detail.find("the antidifference has a pole inside the summation range (telescoping gave "),
            std::string::npos);
}

TEST_F(SumDefinite, GeometricSeriesWithASymbolicRatio) {
  Result<DerivationLog, SumError> r = sum_definite(pool.pow(x, k), k, i(0), n, pool);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_STREQ(rule(r), "geometric_symbolic_ratio");
  ASSERT_EQ(r->steps[0].side_conditions.size(), 1u);
  EXPECT_EQ(r->steps[0].side_conditions[0].kind, SideCondition::NonZero);
  EXPECT_EQ(r->steps[0].side_conditions[0].expr, simplify(pool.add({x, i(-1)}), pool).value);
  for (int v = 0; v <= 4; ++v) {
    BigRat want = 0, p = 1;
    for (int j = 0; j <= v; ++j) want += p, p *= 3;
    EXPECT_EQ(at_x3(r->value, v), want);
  }
  // 5·x^(2k+1) from 1 to n: ratio x², side condition x² − 1 ≠ 0.
  const ExprId odd = pool.mul({i(5), pool.pow(x, plus(pool.mul({i(2), k}), 1))});
  Result<DerivationLog, SumError> s = sum_definite(odd, k, i(1), n, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->steps[0].side_conditions[0].expr, simplify(pool.add({pool.pow(x, i(2)), i(-1)}), pool).value);
  for (int v = 1; v <= 4; ++v) {
    BigRat want = 0, p = 27;
    for (int j = 1; j <= v; ++j) want += 5 * p, p *= 9;
    EXPECT_EQ(at_x3(s->value, v), want);
  }
  // A numeric base with a non-hypergeometric factor keeps the parser's error.
  Result<DerivationLog, SumError> t =
      sum_definite(pool.mul({pool.pow(i(2), k), pool.func("sin", {x})}), k, i(0), n, pool);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().display(), "sum: not hypergeometric: unsupported hypergeometric factor `sin`");
}

}  // namespace
}  // namespace veltrane
