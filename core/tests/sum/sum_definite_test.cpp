#include "sum/sum_definite.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "exact_at.hpp"
#include "kernel/display.hpp"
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
  // Bounds that contain ∞ anywhere else are refused before substitution;
  // k has an antidifference, so the refusal says the range is the reason.
  const ExprId minus_inf = pool.mul({i(-1), inf});
  for (const auto& [lo, hi] : std::vector<std::pair<ExprId, ExprId>>{
           {inf, i(5)}, {minus_inf, n}, {i(0), minus_inf}, {i(0), pool.add({n, inf})}}) {
    Result<DerivationLog, SumError> r = sum_definite(k, k, lo, hi, pool);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SumError::Kind::BoundSubstitution);
    EXPECT_EQ(r.error().detail.rfind("the summation range is infinite: ", 0), 0u) << r.error().detail;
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

// Numeric ranges: poles of gamma factors are refused like those of the
// rational part, and an antidifference that is undefined at a bound (though
// no term is) does not make the sum refused; each value against the terms
// summed one by one.
TEST_F(SumDefinite, TermsDecideNotTheAntidifference) {
  const ExprId gamma_k1 = pool.func("gamma", {plus(k, 1)});
  const ExprId two_poles = inv(pool.mul({plus(k, -5), plus(k, -4)}));
  struct Case {
    ExprId term;
    int lo;
    int hi;
  };
  const std::vector<Case> answered = {
      {two_poles, 0, 3},
      {two_poles, 6, 9},
      {two_poles, -3, 3},
      {pool.mul({k, gamma_k1}), 0, 5},
      {inv(pool.mul({k, plus(k, 1)})), 1, 4},
  };
  for (const Case& c : answered) {
    Result<DerivationLog, SumError> r = sum_definite(c.term, k, i(c.lo), i(c.hi), pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    BigRat direct = 0;
    for (int v = c.lo; v <= c.hi; ++v) direct += *at(c.term, k, v);
    EXPECT_EQ(at(r->value, k, 0), direct) << c.lo << ".." << c.hi;
  }
  struct Refusal {
    ExprId term;
    int lo;
    int hi;
    std::string text;
  };
  const std::vector<Refusal> refused = {
      {pool.mul({k, gamma_k1}), -3, 5,
       "the summand is undefined at k = -3, which lies inside the summation range: that term of the sum is a pole of "
       "the gamma function, so the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it"},
      {two_poles, 0, 4,
       "the summand is undefined at k = 4, which lies inside the summation range: that term of the sum is a division "
       "by zero, so the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it"},
  };
  for (const Refusal& c : refused) {
    Result<DerivationLog, SumError> r = sum_definite(c.term, k, i(c.lo), i(c.hi), pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, r->value);
    EXPECT_EQ(r.error().display(), "sum: bound substitution: " + c.text);
  }
}

// One bound a number, the other symbolic: a pole past the numeric bound lies
// inside the range for every far enough other bound, and is refused as the
// numeric route refuses it; without one the value is checked at sample n.
TEST_F(SumDefinite, PolesBeyondANumericBound) {
  const ExprId t = inv(pool.mul({k, plus(k, 1)}));
  const ExprId kg = pool.mul({k, pool.func("gamma", {plus(k, 1)})});
  struct Refusal {
    ExprId term;
    ExprId lo;
    ExprId hi;
    std::string where;
  };
  const std::vector<Refusal> refused = {
      {t, i(-3), n,
       "undefined at k = -1, which lies inside the summation range whenever the upper bound is at least -1: "
       "that term of the sum is a division by zero, so for those bounds"},
      {t, i(-3), plus(pool.mul({i(2), n}), 5), "whenever the upper bound is at least -1"},
      {t, n, i(5), "undefined at k = 0, which lies inside the summation range whenever the lower bound is at most 0"},
      {kg, i(-1), n, "a term of the sum is undefined"},
  };
  for (const Refusal& c : refused) {
    Result<DerivationLog, SumError> r = sum_definite(c.term, k, c.lo, c.hi, pool);
    ASSERT_FALSE(r.ok()) << display_plain(pool, r->value);
    EXPECT_EQ(r.error().code(), "E-SUM-003");
    EXPECT_NE(r.error().detail.find(c.where), std::string::npos) << r.error().detail;
  }
  struct Answer {
    ExprId term;
    int fixed;
    bool fixed_is_lo;
  };
  for (const Answer& c : std::vector<Answer>{{t, 1, true}, {t, -2, false}, {kg, 0, true}, {kg, 2, true}}) {
    Result<DerivationLog, SumError> r =
        sum_definite(c.term, k, c.fixed_is_lo ? i(c.fixed) : n, c.fixed_is_lo ? n : i(c.fixed), pool);
    ASSERT_TRUE(r.ok()) << r.error().display();
    BigRat direct = 0;
    for (int d = 1; d <= 6; ++d) {
      const int v = c.fixed_is_lo ? c.fixed + d - 1 : c.fixed - d + 1;
      direct += *at(c.term, k, v);
      EXPECT_EQ(at(r->value, n, v), direct) << "n = " << v;
    }
  }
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
