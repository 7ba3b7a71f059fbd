#include "calculus/series.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>

#include "budget/budget.hpp"
#include "calculus/series_internal.hpp"
#include "kernel/display.hpp"
#include "eval/eval_f64.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct Series : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId I(std::int32_t v) { return pool.integer(v); }
  ExprId R(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, std::int32_t e) { return pool.pow(b, I(e)); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }

  // The exact value of a coefficient, which must be a number.
  BigRat value(ExprId c) {
    std::optional<BigRat> v = exact_rational_value(simplify(c, pool).value, pool);
    EXPECT_TRUE(v.has_value());
    return v.value_or(BigRat(0));
  }
  // The expansion's f64 value at x = at, remainder dropped.
  double truncated_value(ExprId s, double at) {
    std::vector<ExprId> kept;
    for (ExprId t : std::get<node::Add>(pool.get(s)).args) {
      if (pool.kind(t) != NodeKind::BigO) kept.push_back(t);
    }
    F64Bindings b;
    b.emplace(x, at);
    return eval_f64(pool.add(kept), b, pool).value();
  }
};

TEST_F(Series, CoefficientsOfKnownExpansions) {
  struct Case {
    ExprId expr;
    std::uint32_t order;
    std::int32_t valuation;
    std::vector<BigRat> coeffs;
  };
  const std::vector<Case> cases = {
      {f("exp", f("sin", x)), 6, 0, {1, 1, BigRat(1, 2), 0, BigRat(-1, 8), BigRat(-1, 15)}},
      {pool.mul({f("sin", x), pw(x, -1)}), 5, 0, {1, 0, BigRat(-1, 6), 0, BigRat(1, 120)}},
      {pw(f("sin", x), -1), 4, -1, {1, 0, BigRat(1, 6), 0}},
      {pool.mul({pw(x, 2), pw(pool.add({I(1), pool.mul({I(-1), x})}), -1)}), 5, 2, {1, 1, 1}},
      {pool.mul({pool.add({x, I(1)}), pw(pool.add({pw(x, 3), pw(x, 2)}), -1)}), 3, -2, {1, 0, 0}},
      {f("tan", x), 8, 0, {0, 1, 0, BigRat(1, 3), 0, BigRat(2, 15), 0, BigRat(17, 315)}},
  };
  for (const Case& c : cases) {
    Result<SeriesData, TaylorError> s = series_expand(c.expr, x, I(0), c.order, pool);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->valuation, c.valuation);
    ASSERT_EQ(s->coeffs.size(), c.coeffs.size());
    for (std::size_t k = 0; k < c.coeffs.size(); ++k) EXPECT_EQ(value(s->coeffs[k]), c.coeffs[k]) << k;
  }
}

TEST_F(Series, ExpansionAgreesWithTheFunctionNearThePoint) {
  // exp(x)/(1 - x) about 1/2: the truncation error at distance 0.01 is far
  // below the order's size.
  const ExprId e = pool.mul({f("exp", x), pw(pool.add({I(1), pool.mul({I(-1), x})}), -1)});
  Result<ExprId, TaylorError> s = series(e, x, pool.rational_i32(1, 2), 8, pool);
  ASSERT_TRUE(s.ok());
  const double at = 0.51;
  EXPECT_NEAR(truncated_value(s.value(), at), std::exp(at) / (1 - at), 1e-12);
}

TEST_F(Series, AtInfinityThroughTheReciprocal) {
  // 1/(x + 1) at ±∞ is 1/x − 1/x² + O(1/x³); x·sin(1/x) at ∞ is 1 − 1/(6x²) + O(1/x³).
  struct Case {
    ExprId expr;
    ExprId point;
    double at;
    double value;
    std::string text;
  };
  const ExprId oo = pool.pos_infinity();
  const ExprId recip_shift = pool.pow(pool.add({x, I(1)}), I(-1));
  const Case cases[] = {
      {recip_shift, oo, 1000.0, 1.0 / 1001.0, "((1 * x^-1) + (-1 * x^-2) + O(x^-3))"},
      {recip_shift, pool.mul({I(-1), oo}), -1000.0, 1.0 / -999.0, "((1 * x^-1) + (-1 * x^-2) + O(x^-3))"},
      {pool.mul({x, f("sin", pw(x, -1))}), oo, 100.0, 100.0 * std::sin(0.01), "((1 * 1) + O(x^-3) + (x^-2 * -1/6))"},
  };
  for (const Case& c : cases) {
    Result<ExprId, TaylorError> s = series(c.expr, x, c.point, 3, pool);
    ASSERT_TRUE(s.ok()) << display_plain(pool, c.expr);
    if (!c.text.empty()) {
      EXPECT_EQ(display_plain(pool, s.value()), c.text);
    }
    EXPECT_NEAR(truncated_value(s.value(), c.at), c.value, 4.0 / std::pow(std::fabs(c.at), 3));
  }
  // Any other point that holds ∞ is refused.
  Result<ExprId, TaylorError> shifted = series(recip_shift, x, pool.add({oo, I(1)}), 3, pool);
  ASSERT_FALSE(shifted.ok());
  EXPECT_EQ(shifted.error().code(), "E-SERIES-007");
}

TEST_F(Series, PolynomialsConstantsAndHighValuations) {
  const ExprId p = pool.add({I(3), pool.mul({I(2), pw(x, 2)})});
  Result<ExprId, TaylorError> s = series(p, x, I(0), 5, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), pool.add({pool.mul({I(3), I(1)}), pool.mul({I(2), pw(x, 2)}), pool.big_o(pw(x, 5))}));
  const ExprId y = pool.symbol("y", Domain::Real);
  s = series(y, x, I(0), 3, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), pool.add({pool.mul({y, I(1)}), pool.big_o(pw(x, 3))}));
  s = series(pw(x, 5), x, I(0), 3, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), pool.add({pool.big_o(pw(x, 3))}));
}

TEST_F(Series, LaurentRemainderFollowsTheLastComputedExponent) {
  Result<ExprId, TaylorError> s = series(pw(f("sin", x), -1), x, I(0), 4, pool);
  ASSERT_TRUE(s.ok());
  // Four coefficients cover x^-1 … x^2, so the remainder is O(x^3).
  const auto& args = std::get<node::Add>(pool.get(s.value())).args;
  EXPECT_NE(std::find(args.begin(), args.end(), pool.big_o(pw(x, 3))), args.end());
}

TEST_F(Series, PointOtherThanZeroExpandsInTheShiftedBase) {
  Result<ExprId, TaylorError> s = series(pw(x, 2), x, I(1), 3, pool);
  ASSERT_TRUE(s.ok());
  const ExprId h = pool.add({x, pool.mul({I(-1), I(1)})});
  EXPECT_EQ(series_base(x, I(1), pool), h);
  const auto& args = std::get<node::Add>(pool.get(s.value())).args;
  EXPECT_NE(std::find(args.begin(), args.end(), pool.big_o(pw(h, 3))), args.end());
}

TEST_F(Series, OrderZeroAndFailedDerivatives) {
  Result<ExprId, TaylorError> s = series(x, x, I(0), 0, pool);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code(), "E-SERIES-002");
  EXPECT_FALSE(take_series_stop_report());
  s = series(pool.func("mystery", {x}), x, I(0), 3, pool);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code(), "E-SERIES-001");
}

TEST_F(Series, IndeterminateCoefficientsAreRefused) {
  // log(0) cannot be rescued; 0·Γ(0) must not be folded to a silent 0; log,
  // √ and atan at a point of their branch cuts would take one side of it.
  const ExprId i = pool.imaginary_unit();
  const std::pair<ExprId, ExprId> cases[] = {
      {f("log", x), I(0)},   {pool.mul({pw(x, 2), f("gamma", x)}), I(0)}, {f("log", x), I(-1)},
      {f("sqrt", x), I(-1)}, {f("atan", x), pool.mul({I(2), i})},         {f("atan", x), pool.mul({I(-2), i})},
  };
  for (const auto& [e, point] : cases) {
    Result<ExprId, TaylorError> s = series(e, x, point, 3, pool);
    ASSERT_FALSE(s.ok()) << display_plain(pool, e) << " at " << display_plain(pool, point);
    std::optional<SeriesTruncation> report = take_series_stop_report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->indeterminate);
    EXPECT_EQ(report->computed, 0u);
    EXPECT_EQ(report->code(), "E-SERIES-004");
  }
  // Off the cut atan expands.
  EXPECT_TRUE(series(f("atan", x), x, pool.mul({R(1, 2), i}), 3, pool).ok());
}

// The derivative of erf carries 2/√π as a Float; the coefficients hold the
// exact 2·π^(-1/2).
TEST_F(Series, ErfCoefficientsAreExact) {
  const ExprId root = pool.pow(pool.pi_symbol(), R(-1, 2));
  const std::pair<const char*, std::vector<BigRat>> cases[] = {
      {"erf", {0, 2, 0, BigRat(-2, 3), 0, BigRat(1, 5), 0, BigRat(-1, 21)}},
      {"erfc", {1, -2, 0, BigRat(2, 3), 0, BigRat(-1, 5), 0, BigRat(1, 21)}},
  };
  for (const auto& [name, coeffs] : cases) {
    Result<SeriesData, TaylorError> s = series_expand(f(name, x), x, I(0), 8, pool);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->coeffs.size(), coeffs.size());
    for (std::size_t k = 0; k < coeffs.size(); ++k) {
      // c_0 of erfc is the 1 itself; every other coefficient is q·π^(-1/2).
      const ExprId q = rational_to_expr(pool, coeffs[k]);
      const ExprId expected = k == 0 ? q : pool.mul({q, root});
      EXPECT_EQ(simplify(pool.add({s->coeffs[k], pool.mul({I(-1), expected})}), pool).value, I(0))
          << name << " " << k << ": " << display_plain(pool, s->coeffs[k]);
    }
  }
}

TEST_F(Series, VanishingDerivativesInternNothingMore) {
  const std::uint64_t before = pool.len();
  Result<ExprId, TaylorError> s = series(x, x, I(0), 1000000, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_LT(pool.len() - before, 200u);
}

TEST_F(Series, StopsAreReportedNeverShortened) {
  request_cancel();
  Result<ExprId, TaylorError> s = series(f("exp", x), x, I(0), 6, pool);
  clear_cancel();
  ASSERT_FALSE(s.ok());
  std::optional<SeriesTruncation> report = take_series_stop_report();
  ASSERT_TRUE(report && report->cause);
  EXPECT_EQ(report->cause->kind, BudgetExceeded::Kind::Cancelled);
  EXPECT_EQ(report->computed, 1u);
  EXPECT_EQ(report->requested, 6u);

  // Nested radicals grow by a constant factor per derivative until the node
  // ceiling stops them.
  const ExprId nested = f("sqrt", pool.add({I(1), f("sqrt", pool.add({I(1), f("sqrt", pool.add({I(2), x}))}))}));
  s = series(nested, x, I(0), 200, pool);
  ASSERT_FALSE(s.ok());
  report = take_series_stop_report();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->cause);
  EXPECT_EQ(report->requested, 200u);
  EXPECT_GE(report->computed, 1u);
  EXPECT_EQ(report->code(), "E-SERIES-003");
}

TEST_F(Series, OtherCallersGetAShorterListWithoutReport) {
  SeriesCeilingScope ceiling(pool, 0);
  Result<SeriesData, TaylorError> s = series_expand(f("exp", x), x, I(0), 10, pool);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->coeffs.size(), 1u);
  EXPECT_FALSE(take_series_stop_report());
}

// Where the coefficients are rational by construction they come from
// power-series arithmetic: the same nodes repeated differentiation gives,
// and the other expressions are left to it.
TEST_F(Series, ExactCoefficientsAreTheDifferentiatedOnes) {
  const ExprId t = series_expansion_symbol(pool);
  const ExprId one_plus_t = pool.add({I(1), t});
  const ExprId two_plus_t = pool.add({I(2), t});
  const ExprId sqrt_one_plus_t = f("sqrt", one_plus_t);
  struct Case {
    ExprId expr;
    bool exact;
  };
  const Case cases[] = {
      {f("exp", f("sin", t)), true},
      {f("tan", f("atan", pool.mul({I(2), t}))), true},
      {pool.mul({f("asin", t), f("log", one_plus_t), f("cosh", t)}), true},
      {pool.add({f("tanh", t), f("asinh", t), f("atanh", pw(t, 3))}), true},
      {pw(pool.add({I(1), pool.mul({I(-1), t})}), -3), true},
      {pool.mul({f("exp", t), pw(two_plus_t, -1)}), true},
      {pool.mul({f("sqrt", pool.add({I(4), f("sin", t)})), pool.pow(one_plus_t, pool.rational_i32(1, 3))}), true},
      {pw(one_plus_t, 7), true},
      // A sum whose derivatives are not integers inside a function: the
      // differentiating road leaves powers of Rationals unfolded there.
      {f("exp", pool.mul({t, pw(two_plus_t, -1)})), false},
      {f("exp", pool.add({sqrt_one_plus_t, t, I(-1)})), false},
      {pw(pool.add({sqrt_one_plus_t, t}), 2), false},
      {f("log", pool.add({I(1), pool.mul({pool.rational_i32(1, 3), t})})), false},
      {f("sqrt", pool.add({pool.rational_i32(9, 4), t})), false},
      {f("exp", pool.add({I(1), t})), false},
      {pool.mul({f("sin", t), pw(t, -1)}), false},
      {f("erf", t), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exact_taylor_series(c.expr, t, 9, pool).has_value(), c.exact) << display_plain(pool, c.expr);
    Result<std::vector<ExprId>, TaylorError> fast = taylor_coefficients(c.expr, t, 9, pool);
    Result<std::vector<ExprId>, TaylorError> slow = taylor_coefficients_by_differentiation(c.expr, t, 9, pool);
    ASSERT_TRUE(fast.ok() && slow.ok()) << display_plain(pool, c.expr);
    EXPECT_EQ(fast.value(), slow.value()) << display_plain(pool, c.expr);
  }
}

// tan, exp, sin, cos, sinh and cosh of a multiple of the variable take
// closed coefficient formulas: the coefficients of the general road.
TEST_F(Series, FunctionsOfAMultipleOfTheVariableHaveTheGeneralCoefficients) {
  const ExprId t = series_expansion_symbol(pool);
  struct Function {
    const char* name;
    void (*series)(fmpq_poly_t, const fmpq_poly_t, slong);
  };
  const Function functions[] = {
      {"tan", fmpq_poly_tan_series}, {"exp", fmpq_poly_exp_series},   {"sin", fmpq_poly_sin_series},
      {"cos", fmpq_poly_cos_series}, {"sinh", fmpq_poly_sinh_series}, {"cosh", fmpq_poly_cosh_series},
  };
  for (const Function& fn : functions) {
    for (std::int32_t a : {1, -2, 3}) {
      const ExprId e = f(fn.name, a == 1 ? t : pool.mul({I(a), t}));
      // Short lists, odd and even lengths, against differentiation.
      for (std::uint32_t count : {1u, 2u, 3u, 4u, 9u}) {
        ASSERT_TRUE(exact_taylor_series(e, t, count, pool).has_value());
        Result<std::vector<ExprId>, TaylorError> fast = taylor_coefficients(e, t, count, pool);
        Result<std::vector<ExprId>, TaylorError> slow = taylor_coefficients_by_differentiation(e, t, count, pool);
        ASSERT_TRUE(fast.ok() && slow.ok());
        EXPECT_EQ(fast.value(), slow.value()) << fn.name << " " << a << " " << count;
      }
      // Long ones against FLINT's own series of the function at a·t.
      for (std::uint32_t count : {300u, 301u}) {
        std::optional<ExactTaylorSeries> exact = exact_taylor_series(e, t, count, pool);
        ASSERT_TRUE(exact.has_value());
        FmpqPoly argument;
        FmpqPoly expected;
        fmpq_poly_set_coeff_si(argument.get(), 1, a);
        fn.series(expected.get(), argument.get(), count);
        EXPECT_TRUE(fmpq_poly_equal(exact->coefficients.get(), expected.get())) << fn.name << " " << a << " " << count;
      }
    }
  }
}

// exp of an argument with integer derivatives goes by an integer
// recurrence at short lengths, in machine words while they hold the values:
// the series FLINT's exp gives, at the lengths around the switches between
// them and for arguments whose derivatives leave a word (tan 2t) or stay in
// one (sin t).
TEST_F(Series, ExpOfAnIntegralArgumentIsFlintsExpSeries) {
  const ExprId t = series_expansion_symbol(pool);
  const ExprId arguments[] = {
      f("sin", t),
      pool.add({t, pool.mul({I(-3), pw(t, 2)}), pw(t, 5)}),
      pool.add({f("tan", pool.mul({I(2), t})), f("atan", t)}),
      pool.mul({I(7), f("sinh", t), f("exp", t)}),
  };
  for (ExprId u : arguments) {
    for (std::uint32_t count : {1u, 2u, 3u, 9u, 20u, 21u, 22u, 32u, 33u}) {
      std::optional<ExactTaylorSeries> inner = exact_taylor_series(u, t, count, pool);
      std::optional<ExactTaylorSeries> outer = exact_taylor_series(f("exp", u), t, count, pool);
      ASSERT_TRUE(inner.has_value() && outer.has_value()) << display_plain(pool, u);
      FmpqPoly expected;
      fmpq_poly_exp_series(expected.get(), inner->coefficients.get(), count);
      EXPECT_TRUE(fmpq_poly_equal(outer->coefficients.get(), expected.get())) << display_plain(pool, u) << " " << count;
    }
  }
}

// The reciprocal of a value with integer derivatives and constant term ±1
// goes by an integer recurrence at short lengths, in machine words while
// they hold the values: the series FLINT's inverse gives, at the lengths
// around the switches between them.
TEST_F(Series, ReciprocalOfAnIntegralUnitIsFlintsInverseSeries) {
  const ExprId t = series_expansion_symbol(pool);
  const ExprId bases[] = {
      f("cos", t),
      pool.mul({I(-1), f("cosh", pool.mul({I(3), t}))}),
      pool.add({I(1), t, pool.mul({I(-3), pw(t, 2)}), pw(t, 5)}),
      pool.add({I(-1), f("sin", t), f("atan", pool.mul({I(2), t}))}),
      f("exp", f("sin", t)),
  };
  for (ExprId b : bases) {
    for (std::uint32_t count : {1u, 2u, 3u, 9u, 20u, 21u, 22u, 32u, 33u}) {
      std::optional<ExactTaylorSeries> inner = exact_taylor_series(b, t, count, pool);
      std::optional<ExactTaylorSeries> outer = exact_taylor_series(pw(b, -1), t, count, pool);
      ASSERT_TRUE(inner.has_value() && outer.has_value()) << display_plain(pool, b);
      FmpqPoly expected;
      fmpq_poly_inv_series(expected.get(), inner->coefficients.get(), count);
      EXPECT_TRUE(fmpq_poly_equal(outer->coefficients.get(), expected.get())) << display_plain(pool, b) << " " << count;
    }
  }
}

TEST_F(Series, LargeNumbersAreIndeterminateOnlyPastTheDoubleRange) {
  const BigInt big = BigInt(1) << 1100;
  const BigInt edge = BigInt(1) << 999;
  struct Case {
    ExprId coefficient;
    bool indeterminate;
  };
  const Case cases[] = {
      {pool.intern(node::Integer{big}), true},
      {pool.intern(node::Integer{BigInt(-big)}), true},
      {pool.intern(node::Integer{edge}), false},
      {pool.intern(node::Integer{BigInt(BigInt(1) << 1010)}), false},
      {pool.rational(BigInt(BigInt(1) << 1010), BigInt(3)), false},
      {pool.rational(big, BigInt(3)), true},
      {pool.rational(big, BigInt(big + 1)), false},
      {pool.rational(BigInt(1), big), false},
      {pool.rational(BigInt(big * big), BigInt(big + 1)), true},
  };
  for (const Case& c : cases) {
    const std::optional<std::size_t> bad = first_indeterminate_coefficient({I(1), c.coefficient}, pool);
    EXPECT_EQ(bad.has_value(), c.indeterminate) << display_plain(pool, c.coefficient);
    if (bad) {
      EXPECT_EQ(*bad, 1u);
    }
  }
}

TEST_F(Series, HighOrdersOfRationalExpansionsStayCheap) {
  // Differentiating tan or exp∘sin a hundred times grows the pool by tens of
  // thousands of nodes (exp∘sin stops at the node ceiling); the exact route
  // interns the terms and little else.
  for (ExprId e : {f("tan", x), f("exp", f("sin", x))}) {
    const std::uint64_t before = pool.len();
    Result<ExprId, TaylorError> s = series(e, x, I(0), 100, pool);
    ASSERT_TRUE(s.ok()) << display_plain(pool, e);
    EXPECT_LT(pool.len() - before, 1000u) << display_plain(pool, e);
  }
  // Past the first round of 256 coefficients: the exponential's 1/k!.
  Result<SeriesData, TaylorError> e = series_expand(f("exp", x), x, I(0), 600, pool);
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e->coeffs.size(), 600u);
  BigInt factorial = 1;
  for (unsigned k = 1; k < 600; ++k) factorial *= k;
  EXPECT_EQ(value(e->coeffs[599]), BigRat(BigInt(1), factorial));
  // Coefficients too large for the route are left to differentiation.
  EXPECT_FALSE(exact_taylor_series(f("exp", series_expansion_symbol(pool)), series_expansion_symbol(pool), 8000, pool));
}

TEST_F(Series, RationalCoefficients) {
  Result<std::vector<BigRat>, FpsError> c = series_rational_coefficients(f("cos", x), x, 5, pool);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value(), (std::vector<BigRat>{1, 0, BigRat(-1, 2), 0, BigRat(1, 24)}));
  c = series_rational_coefficients(pw(x, 3), x, 2, pool);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value(), (std::vector<BigRat>{0, 0}));
  c = series_rational_coefficients(pw(x, -1), x, 3, pool);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().display(), "expression is not analytic at x = 0");
  c = series_rational_coefficients(f("exp", pool.symbol("a", Domain::Real)), x, 2, pool);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().display(), "series coefficient is not a rational number");
  c = series_rational_coefficients(x, x, 0, pool);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, FpsError::Kind::SeriesFailed);
  request_cancel();
  c = series_rational_coefficients(f("exp", x), x, 4, pool);
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, FpsError::Kind::Budget);
}

TEST_F(Series, ExactRationalValues) {
  EXPECT_EQ(exact_rational_value(pool.add({pool.rational_i32(1, 2), pw(I(2), -2)}), pool), BigRat(3, 4));
  EXPECT_EQ(exact_rational_value(pool.mul({f("cos", I(0)), f("log", I(1)), I(3)}), pool), BigRat(0));
  EXPECT_FALSE(exact_rational_value(pw(I(0), -1), pool));
  EXPECT_FALSE(exact_rational_value(f("exp", I(1)), pool));
  EXPECT_FALSE(exact_rational_value(pool.float_(53, 0.5), pool));
}

}  // namespace
}  // namespace veltrane
