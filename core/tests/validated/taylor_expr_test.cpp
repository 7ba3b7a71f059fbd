// The Taylor-model walker: request checks, the error texts and codes,
// numbers, the cache and the dispatch of functions and powers.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <limits>
#include <string>

#include "primitive/taylor_probe.hpp"
#include "validated/bounds_blocker.hpp"
#include "validated/taylor_expr.hpp"

namespace veltrane {
namespace taylor_expr_test {

// Working precision in bits for nearly every walk here. It is far above the 53 bits of an f64, so
// tolerances such as 1e-30 and 1e-35 test the enclosures and not the double inputs.
constexpr std::uint32_t kP = 128;

using VE = ValidatedError;

// The arguments follow the field order of BoxEntry, so a call reads like lo ≤ v ≤ hi. A finite f64
// endpoint fits in kP bits, so the box is exactly the one written in the test.
BoxEntry entry(double lo, ExprId v, double hi) {
  return BoxEntry{BigFloat::from_f64(kP, lo), v, BigFloat::from_f64(kP, hi)};
}

// `pool` has to stay the first member: the initialisers of `x` and `y` call it, and members are
// initialised in declaration order. The ids belong to this pool and must not be used with another
// fixture's pool.
struct Fixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(std::int64_t n) { return pool.integer_i64(n); }
  ExprId f(std::string_view name, ExprId a) { return pool.func(name, {a}); }
  Result<ArbBall, VE> range(ExprId e, std::vector<BoxEntry> box, std::size_t order = 4) {
    return taylor_range_ball(e, pool, box, order, kP);
  }
};

TEST(ValidatedErrorTable, TextsCodesAndRemediations) {
  struct Row {
    VE error;
    const char* display;
    const char* code;
    const char* remediation;
  };
  // One row for each error kind used in this file, pinning the message, the code and the advice
  // word for word. Rewording any of them has to be matched here.
  const Row rows[] = {
      {VE::no_rule("function `floor`"), "no rigorous Taylor model rule for function `floor`", "E-VALIDATED-001",
       "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, asin, acos, atan, "
       "sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth nodes cannot be "
       "Taylor-modelled"},
      {VE::unbound_symbol("y"), "symbol `y` has no interval in the box", "E-VALIDATED-002",
       "give every free symbol an interval in the box argument"},
      {VE::domain_violation("log of an argument whose enclosure reaches 0 or below"),
       "domain violation on the box: log of an argument whose enclosure reaches 0 or below", "E-VALIDATED-003",
       "shrink the box so the argument stays strictly inside the function's domain, or split the box around the "
       "singularity and bound each piece separately"},
      {VE::not_finite("range enclosure"), "enclosure is not finite: range enclosure", "E-VALIDATED-004",
       "raise the working precision, lower the Taylor order, or shrink the box \u2014 the intermediate enclosure "
       "overflowed"},
      {VE::invalid_request("box interval has lo > hi"), "invalid request: box interval has lo > hi", "E-VALIDATED-005",
       "check that lo <= hi for every variable and that order >= 1"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.display(), r.display);
    EXPECT_EQ(r.error.code(), r.code);
    ASSERT_TRUE(r.error.remediation().has_value());
    EXPECT_EQ(*r.error.remediation(), r.remediation);
  }
}

TEST(TaylorContextCheck, RequestFaultsInOrder) {
  Fixture s;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<BoxEntry> box;
    std::size_t order;
    const char* text;
  };
  // The first row has two faults, an empty box and order 0, and expects the box message, which
  // pins that check as the earlier one. Orders 0 and 25 lie just outside the accepted range on
  // either side.
  const Case cases[] = {
      {{}, 0, "the box must constrain at least one variable"},
      {{entry(0, s.x, 1)}, 0, "Taylor order must be in 1..=24"},
      {{entry(0, s.x, 1)}, 25, "Taylor order must be in 1..=24"},
      {{entry(1, s.x, inf)}, 3, "box endpoints must be finite (improper domains are not supported)"},
      {{entry(2, s.x, 1)}, 3, "box interval has lo > hi"},
      // The first faulty entry in box order decides.
      {{entry(2, s.x, 1), entry(0, s.y, inf)}, 3, "box interval has lo > hi"},
      {{entry(0, s.x, inf), entry(2, s.y, 1)}, 3, "box endpoints must be finite (improper domains are not supported)"},
  };
  for (const Case& c : cases) {
    auto ctx = TaylorContext::new_(s.pool, c.box, c.order, kP);
    ASSERT_FALSE(ctx) << c.text;
    EXPECT_EQ(ctx.error(), VE::invalid_request(c.text));
  }
  // Order 24 is the largest accepted value, the counterpart of the rejected 25 above.
  auto ok = TaylorContext::new_(s.pool, {entry(0, s.x, 1), entry(-1, s.x, 1)}, 24, kP);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->vars.size(), 2u);  // duplicates kept; the first entry wins in the walk
}

TEST(TaylorWalker, Errors) {
  Fixture s;
  BigInt huge;
  // 2^70 does not fit in a signed 64-bit integer, so this exponent fails at the conversion, before
  // the separate limit on its size is reached.
  mpz_ui_pow_ui(huge.get_mpz_t(), 2, 70);
  ExprId big = s.pool.from_number(ExactNumber(huge));
  ExprId pw = s.pool.piecewise({{s.pool.lt(s.x, s.I(0)), s.I(1)}}, s.I(2));
  struct Case {
    ExprId expr;
    VE error;
  };
  // 5000000000 and −4294967296 both fit in i64 but have magnitudes of at least 2^32. The second is
  // just one past the largest accepted magnitude, 2^32 − 1, which the next test uses, so the limit
  // holds for negative exponents too.
  const Case cases[] = {
      {s.pool.mul({s.x, s.y}), VE::unbound_symbol("y")},
      {s.f("floor", s.x), VE::no_rule("function `floor`")},
      {s.pool.func("atan2", {s.y, s.x}), VE::no_rule("function `atan2` with 2 arguments")},
      // The argument's error wins over an unknown name.
      {s.f("floor", s.y), VE::unbound_symbol("y")},
      {s.pool.pow(s.x, big), VE::no_rule("integer exponent does not fit in i64")},
      {s.pool.pow(s.x, s.I(5000000000)), VE::no_rule("integer exponent 5000000000 is too large for a Taylor model")},
      {s.pool.pow(s.x, s.I(-4294967296)), VE::no_rule("integer exponent -4294967296 is too large for a Taylor model")},
  };
  for (const Case& c : cases) {
    // Only x is bound, on purpose: each expected unbound_symbol error depends on y being absent
    // from the box.
    auto r = s.range(c.expr, {entry(1, s.x, 2)});
    ASSERT_FALSE(r) << c.error.detail;
    EXPECT_EQ(r.error(), c.error);
  }
  auto p = s.range(pw, {entry(1, s.x, 2)});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, VE::Kind::NoRule);
  // The piecewise case stands outside the table because only the start of its detail is pinned;
  // `rfind(..., 0) == 0` is a starts-with test.
  EXPECT_EQ(p.error().detail.rfind("expression node Piecewise", 0), 0u) << p.error().detail;
  // This box straddles zero, unlike [1, 2] above, so the negative power has a rule but its
  // reciprocal step must fail. The result is a domain violation, not a missing rule.
  auto d = s.range(s.pool.pow(s.x, s.I(-1)), {entry(-1, s.x, 1)});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), VE::domain_violation("reciprocal of an enclosure containing zero"));
}

TEST(TaylorWalker, OverflowIsNotFinite) {
  Fixture s;
  // x^(2^32 − 1) is accepted, and over [2, 3] its bound overflows.
  auto r = s.range(s.pool.pow(s.x, s.I(4294967295)), {entry(2, s.x, 3)}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), VE::not_finite("range enclosure"));
}

TEST(TaylorWalker, SharedSubexpressionAndConstants) {
  Fixture s;
  auto ctx = TaylorContext::new_(s.pool, {entry(0, s.x, 1)}, 1, kP);
  ASSERT_TRUE(ctx);
  auto m = taylor_model_of_expr(*ctx, s.pool.add({s.x, s.x}));
  ASSERT_TRUE(m);
  // Both occurrences are the one cached model of x: 2·(1/2) + 2·(1/2)·t.
  EXPECT_EQ(ctx->cache.count(s.x), 1u);
  ASSERT_EQ(m->terms.size(), 2u);
  // Over [0, 1] the model of x is 1/2 + (1/2)·t, so the sum has both coefficients equal to 1.
  // Doubles near 1 are about 1e-16 apart, so a tolerance of 1e-30 amounts to equality.
  for (const auto& [e, c] : m->terms) EXPECT_NEAR(c.mid_f64(), 1.0, 1e-30) << e[0];

  auto three = s.range(s.I(3), {entry(0, s.x, 1)});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->mid_f64(), 3.0);
  auto ctx3 = TaylorContext::new_(s.pool, {entry(0, s.x, 1)}, 2, kP);
  auto c3 = taylor_model_of_expr(*ctx3, s.I(3));
  ASSERT_TRUE(c3);
  EXPECT_TRUE(c3->remainder.is_exact() && c3->remainder.mid.is_zero());

  // An integer with more bits than the precision: a radius covers its rounding.
  BigInt n;
  // 3^100 is odd and needs 159 bits, so it cannot be exact at the 64 bits used below, while the
  // 400-bit reference holds it without rounding.
  mpz_ui_pow_ui(n.get_mpz_t(), 3, 100);
  ExprId big = s.pool.from_number(ExactNumber(n));
  auto b = taylor_range_ball(big, s.pool, {entry(0, s.x, 1)}, 2, 64);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->rad.is_zero());
  BigFloat exact(400);
  mpfr_set_z(exact.inner_mut(), n.get_mpz_t(), MPFR_RNDN);
  EXPECT_LE(mpfr_cmp(b->lo().inner(), exact.inner()), 0);
  EXPECT_GE(mpfr_cmp(b->hi().inner(), exact.inner()), 0);
}

TEST(TaylorWalker, PreciseFloatKeepsItsDigits) {
  // A 200-bit Float of 1/3 is enclosed from its own value, not from an f64.
  Fixture s;
  // 1/3 rounded to f64 is off by about 1.9e-17. An enclosure built from that double would either
  // miss this value or be far wider than the 1e-35 allowed below.
  BigFloat third(200);
  mpfr_set_ui(third.inner_mut(), 1, MPFR_RNDN);
  mpfr_div_ui(third.inner_mut(), third.inner(), 3, MPFR_RNDN);
  ExprId f = s.pool.intern(node::Float{third});
  auto b = s.range(f, {entry(0, s.x, 1)});
  ASSERT_TRUE(b);
  EXPECT_LE(mpfr_cmp(b->lo().inner(), third.inner()), 0);
  EXPECT_GE(mpfr_cmp(b->hi().inner(), third.inner()), 0);
  BigFloat w(kP);
  // The width is rounded up, so rounding cannot make a ball that is too wide pass the limit.
  mpfr_sub(w.inner_mut(), b->hi().inner(), b->lo().inner(), MPFR_RNDU);
  EXPECT_LT(w.to_f64(), 1e-35);
  // A 53-bit Float is its f64 value.
  auto h = s.range(s.pool.float_(53, 0.1), {entry(0, s.x, 1)});
  ASSERT_TRUE(h);
  EXPECT_LE(h->lo_f64(), 0.1);
  EXPECT_GE(h->hi_f64(), 0.1);
}

TEST(TaylorWalker, PowersAndFunctionsDispatch) {
  Fixture s;
  std::vector<BoxEntry> box{entry(1, s.x, 1.5)};
  struct Case {
    ExprId expr;
    double lo, hi;  // the true range over [1, 1.5]
  };
  // Each function is monotonic on [1, 1.5], so its range comes from the two ends. x^(−2) falls,
  // which puts its minimum, 1/2.25, at x = 1.5. The exponents cover positive and negative
  // integers, a rational, a float and an expression.
  const Case cases[] = {
      {s.pool.pow(s.x, s.I(3)), 1, 3.375},
      {s.pool.pow(s.x, s.I(-2)), 1 / 2.25, 1},
      {s.pool.pow(s.x, s.pool.rational_i32(1, 2)), 1, std::sqrt(1.5)},
      {s.pool.pow(s.x, s.pool.float_(53, 1.5)), 1, std::pow(1.5, 1.5)},
      {s.pool.pow(s.x, s.x), 1, std::pow(1.5, 1.5)},
      {s.f("ln", s.x), 0, std::log(1.5)},
      {s.f("exp", s.x), std::exp(1.0), std::exp(1.5)},
  };
  for (const Case& c : cases) {
    auto r = taylor_range_ball(c.expr, s.pool, box, 12, kP);
    ASSERT_TRUE(r) << (&c - cases) << ": " << r.error().display();
    EXPECT_LE(r->lo_f64(), c.lo);
    EXPECT_GE(r->hi_f64(), c.hi);
    // Containment alone would also accept an uselessly wide ball. For x³ the true width is 2.375,
    // so the computed one must stay below 3.5625.
    EXPECT_LT(r->hi_f64() - r->lo_f64(), 1.5 * (c.hi - c.lo));
  }
}

TEST(TaylorWalker, LongSumsMatchTheSequentialFold) {
  // A long sum: its model must be the very
  // model of folding its arguments' models one by one.
  Fixture s;
  std::vector<ExprId> args;
  for (int i = 0; i < 60; ++i) {
    ExprId base = i % 3 == 0 ? s.x : s.y;
    // The factors i − 30 run from −30 to 29, so the signs mix and i = 30 gives a zero coefficient.
    // Exponents run from 0 to 6, which takes some products past order 5 and into the remainder.
    args.push_back(s.pool.mul({s.I(i - 30), s.pool.pow(base, s.I(i % 7)), s.f(i % 2 == 0 ? "sin" : "exp", s.x)}));
  }
  ExprId sum = s.pool.add(args);
  std::vector<BoxEntry> box{entry(-0.5, s.x, 0.25), entry(0.5, s.y, 1)};
  auto ctx = TaylorContext::new_(s.pool, box, 5, kP);
  ASSERT_TRUE(ctx);
  auto whole = taylor_model_of_expr(*ctx, sum);
  ASSERT_TRUE(whole);
  // A second context has its own cache, so the fold cannot pick up models that the walk of the
  // whole sum left behind.
  auto ctx2 = TaylorContext::new_(s.pool, box, 5, kP);
  TaylorModel acc = TaylorModel::zero(2, 5, kP);
  // The arguments are read back from the pool because it may store them in another order than
  // `args`. Rounded ball additions depend on their order, and the comparison below asks for
  // identical midpoints and radii, not for closeness.
  for (ExprId a : std::get<node::Add>(s.pool.get(sum)).args) {
    auto m = taylor_model_of_expr(*ctx2, a);
    ASSERT_TRUE(m);
    acc = TaylorModel::add(std::move(acc), *m);
  }
  ASSERT_EQ(whole->terms.size(), acc.terms.size());
  for (const auto& [e, c] : acc.terms) {
    auto it = whole->terms.find(e);
    ASSERT_NE(it, whole->terms.end());
    EXPECT_TRUE(it->second.mid.identical(c.mid) && it->second.rad.identical(c.rad));
  }
  EXPECT_TRUE(whole->remainder.mid.identical(acc.remainder.mid) && whole->remainder.rad.identical(acc.remainder.rad));
  // The first failing argument decides, as in the sequential walk.
  std::vector<ExprId> bad = args;
  // floor(z) has two possible faults, and its argument's comes first, so the answer names z. Had
  // floor(x) been met earlier, the error would be a missing rule instead.
  bad.push_back(s.f("floor", s.pool.symbol("z", Domain::Real)));
  bad.push_back(s.f("floor", s.x));
  auto r = taylor_range_ball(s.pool.add(bad), s.pool, box, 5, kP);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), VE::unbound_symbol("z"));
}

// A rule is looked up by exact name and argument count: "Exp" fails on its capital letter, and the
// listed names fail with two arguments.
TEST(TaylorRuleTable, NamesWithARule) {
  for (const char* name :
       {"abs", "exp", "log", "ln", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh"}) {
    EXPECT_TRUE(taylor_rule_exists(name, 1)) << name;
    EXPECT_FALSE(taylor_rule_exists(name, 2)) << name;
  }
  for (const char* name : {"floor", "sign", "atan2", "Exp", "gamma_fn"}) EXPECT_FALSE(taylor_rule_exists(name, 1));
}

TEST(TaylorRuleProbe, BlockersAndTheRegistryMemo) {
  Fixture s;
  EXPECT_EQ(bounds_blocker(s.pool.mul({s.f("sin", s.x), s.f("exp", s.x)}), s.pool), std::nullopt);
  EXPECT_EQ(bounds_blocker(s.f("floor", s.x), s.pool), "function `floor`");
  EXPECT_EQ(bounds_blocker(s.pool.func("atan2", {s.y, s.x}), s.pool), "function `atan2` with 2 arguments");
  EXPECT_EQ(bounds_blocker(s.I(3), s.pool), std::nullopt);
  // Only a missing rule blocks: a domain fault on the probe box met first
  // (log(−x)) hides the later floor.
  Fixture t;  // a fresh pool, so that log(−x) gets the smaller id
  ExprId log_minus_x = t.f("log", t.pool.mul({t.I(-1), t.x}));
  ExprId sum = t.pool.add({t.f("floor", t.x), log_minus_x});
  // Checks the premise of the next line. The log is passed second but must be stored first;
  // otherwise floor would be met first and the expected result would no longer follow.
  ASSERT_EQ(std::get<node::Add>(t.pool.get(sum)).args[0], log_minus_x);
  EXPECT_EQ(bounds_blocker(sum, t.pool), std::nullopt);
  auto pw = bounds_blocker(s.pool.piecewise({{s.pool.lt(s.x, s.I(0)), s.I(1)}}, s.I(2)), s.pool);
  ASSERT_TRUE(pw.has_value());
  EXPECT_EQ(pw->rfind("expression node Piecewise", 0), 0u);
  // The registry's memo answers from the walker.
  EXPECT_TRUE(taylor_probe_memo("exp", 1));
  // The call above has to come first, since it leaves the stored answer, 1 for yes, that this
  // lookup reads. With four arguments, below, the answer is no and nothing is stored.
  EXPECT_EQ(taylor_probe_cache_lookup("exp", 1), std::optional<std::uint8_t>(1));
  EXPECT_TRUE(taylor_probe_memo("exp", 1));
  EXPECT_FALSE(taylor_probe_memo("exp", 2));
  EXPECT_FALSE(taylor_probe_memo("floor", 1));
  EXPECT_FALSE(taylor_probe_memo("exp", 4));
  EXPECT_FALSE(taylor_probe_cache_lookup("exp", 4).has_value());
}

TEST(TaylorWalker, PolynomialSumsEncloseTheirValues) {
  // Sums of monomials take the Horner path; at an order below the degree the
  // cut terms must land in the remainder. Integer coefficients at quarter
  // points make the f64 values exact.
  Fixture s;
  // Builds k·x^a·y^b and keeps zero exponents as explicit powers, so mono(-5, 0, 3) also passes an
  // x^0 factor to the pool.
  auto mono = [&](std::int64_t k, std::int64_t a, std::int64_t b) {
    return s.pool.mul({s.I(k), s.pool.pow(s.x, s.I(a)), s.pool.pow(s.y, s.I(b))});
  };
  struct Case {
    ExprId expr;
    double (*value)(double, double);
    std::size_t order;
  };
  ExprId p1 = s.pool.add({s.I(3), s.pool.mul({s.I(-2), s.x}), mono(1, 2, 1), mono(-5, 0, 3), mono(1, 4, 2)});
  auto v1 = [](double x, double y) { return 3 - 2 * x + x * x * y - 5 * y * y * y + x * x * x * x * y * y; };
  // x·y appears twice with different coefficients, so the like terms have to add up to 3·x·y, as
  // v2 computes.
  ExprId p2 = s.pool.add({s.pool.mul({s.x, s.y}), s.pool.mul({s.I(2), s.x, s.y}), s.I(7), s.y});
  auto v2 = [](double x, double y) { return 3 * x * y + 7 + y; };
  // p1 has degree 6, from x⁴y², and p2 has degree 2. Each is run once at its degree, where nothing
  // needs cutting, and then below it.
  const Case cases[] = {{p1, v1, 6}, {p1, v1, 3}, {p1, v1, 1}, {p2, v2, 2}, {p2, v2, 1}};
  std::vector<BoxEntry> box{entry(-1, s.x, 0.5), entry(-0.5, s.y, 1.5)};
  for (const Case& c : cases) {
    auto r = taylor_range_ball(c.expr, s.pool, box, c.order, kP);
    ASSERT_TRUE(r) << (&c - cases) << ": " << r.error().display();
    // Steps of 0.25 are exact in binary, so both loops reach their upper ends: 7 × 9 = 63 points.
    // At (−1, 1.5), for instance, v1 gives 3 + 2 + 1.5 − 16.875 + 2.25 = −8.125, which the range
    // must contain.
    for (double x = -1; x <= 0.5; x += 0.25) {
      for (double y = -0.5; y <= 1.5; y += 0.25) {
        EXPECT_LE(r->lo_f64(), c.value(x, y)) << (&c - cases) << " at " << x << ", " << y;
        EXPECT_GE(r->hi_f64(), c.value(x, y)) << (&c - cases) << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace taylor_expr_test
}  // namespace veltrane
