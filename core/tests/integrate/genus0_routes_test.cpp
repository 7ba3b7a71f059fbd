// The genus-zero substitutions of the algebraic integrator: explicit roots,
// the square-root power and like-term rewrites, the root-sum expansion,
// radical detection and rewriting, the acceptance check and the two routes
// (rational parametrisation, Euler substitution). Every antiderivative is
// checked by a central difference in f64, independent of the symbolic
// derivative and of the route's own check.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/explicit_roots.hpp"
#include "integrate/algebraic/genus0_check.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/algebraic/sqrt_power_gather.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "poly/rational_folds.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct Genus0 : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId I(std::int64_t v) { return pool.integer_i64(v); }
  ExprId Q(std::int32_t p, std::int32_t q) { return pool.rational_i32(p, q); }
  ExprId pw(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId sq(ExprId a) { return fn("sqrt", a); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId inv(ExprId a) { return pw(a, I(-1)); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  std::string show(ExprId e) { return display_plain(pool, e); }
  std::vector<BigRat> coeffs(std::vector<long> c) {
    std::vector<BigRat> out;
    for (long v : c) out.emplace_back(v);
    return out;
  }
  double num(ExprId e) {
    auto v = eval_f64_at(e, x, 0.0, pool);
    EXPECT_TRUE(v.has_value()) << show(e);
    return v.value_or(NAN);
  }
  bool has_sub(ExprId e, const char* name) { return show(e).find(name) != std::string::npos; }

  // The complex evaluator where it has a value, else the real one.
  std::optional<std::complex<double>> at(ExprId e, double p) {
    ComplexBindings env;
    env[x] = Complex64{p, 0.0};
    auto r = evaluate_complex(e, pool, env);
    if (r.ok()) return std::complex<double>(r.value().re, r.value().im);
    auto v = eval_f64_at(e, x, p, pool);
    if (!v) return std::nullopt;
    return std::complex<double>(*v, 0.0);
  }
  // F' by a central difference agrees with f at every sample point where
  // both evaluate to finite values; at least two points must. (The
  // evaluators value cbrt(u) as u^(1/3).)
  void expect_antiderivative(ExprId F, ExprId f, const std::string& what) {
    int agreed = 0;
    for (double p : {0.37, 0.61, 1.43, 2.17, 3.3, 5.9}) {
      const double h = 1e-5;
      auto hi = at(F, p + h);
      auto lo = at(F, p - h);
      auto fx = at(cbrt_to_power(f, pool), p);
      if (!hi || !lo || !fx || !std::isfinite(std::abs(*hi)) || !std::isfinite(std::abs(*fx))) continue;
      const std::complex<double> d = (*hi - *lo) / (2 * h);
      EXPECT_LT(std::abs(d - *fx), 1e-5 * (1 + std::abs(*fx))) << what << " at " << p << ": F = " << show(F);
      ++agreed;
    }
    EXPECT_GE(agreed, 2) << what << ": F = " << show(F);
  }
};

// --- explicit roots ------------------------------------------------------------

// A factor list compared by value: "r:<root>" or "q:<b>,<c>,<disc>" in f64.
std::string describe(const std::vector<RootFactor>& fs, ExprPool& pool, ExprId x) {
  std::string out;
  char buf[128];
  auto v = [&](ExprId e) { return eval_f64_at(e, x, 0.0, pool).value_or(NAN); };
  for (const RootFactor& f : fs) {
    if (const auto* r = std::get_if<RootFactorRoot>(&f)) {
      std::snprintf(buf, sizeof buf, "r:%g ", v(r->r));
    } else {
      const auto& q = std::get<RootFactorQuadratic>(f);
      std::snprintf(buf, sizeof buf, "q:%.6g,%.6g,%.6g ", v(q.b), v(q.c), v(q.disc));
    }
    out += buf;
  }
  return out;
}

TEST_F(Genus0, ExplicitRootsTable) {
  struct Case {
    std::vector<long> c;
    const char* expected;  // nullptr: nothing
  };
  const Case cases[] = {
      {{2, 1}, "r:-2 "},
      {{1, 2}, "r:-0.5 "},
      {{1, 0, 1}, "q:0,1,-4 "},
      {{-6, 11, -6, 1}, "q:-5,6,1 r:1 "},
      {{-2, 0, 0, 1}, nullptr},
      {{-4097, 0, 0, 1}, nullptr},
      {{0, 0, 0, 1}, "q:0,0,0 r:0 "},
      {{1, 0, 0, 0, 1}, "q:-1.41421,1,-2 q:1.41421,1,-2 "},
      {{4, 0, -5, 0, 1}, "q:0,-4,16 r:-1 r:1 "},
      {{-1, 0, -2, 0, 1}, "q:0,-2.41421,9.65685 q:0,0.414214,-1.65685 "},
      {{1, 1, 0, 0, 0, 1}, nullptr},  // x⁵ + x + 1 = (x² + x + 1)(x³ − x² + 1), no rational root
      {{3, 1, 0, 0, 0, 1}, nullptr},
      {{5}, ""},
      {{}, ""},
      {{1, 2, 0}, nullptr},
  };
  for (const Case& c : cases) {
    auto r = explicit_roots(coeffs(c.c), pool);
    // The node-free test agrees with the construction.
    EXPECT_EQ(explicit_roots_exist(coeffs(c.c)), r.has_value()) << (c.expected ? c.expected : "nothing");
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.c.size() << " coefficients, first " << (c.c.empty() ? 0 : c.c[0]);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.expected;
    EXPECT_EQ(describe(*r, pool, x), c.expected);
  }
  // Roots found by the search are exact number nodes.
  auto half = explicit_roots(coeffs({1, 2}), pool);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(std::get<RootFactorRoot>((*half)[0]).r, Q(-1, 2));
}

TEST_F(Genus0, SquareRootsAndNegation) {
  EXPECT_EQ(sqrt_rational_expr(BigRat(8), pool), mul({I(2), sq(I(2))}));
  EXPECT_EQ(sqrt_rational_expr(BigRat(8, 3), pool), mul({Q(2, 3), sq(I(6))}));
  EXPECT_EQ(sqrt_rational_expr(BigRat(2, 3), pool), sq(Q(2, 3)));
  EXPECT_EQ(sqrt_rational_expr(BigRat(9, 4), pool), Q(3, 2));
  EXPECT_EQ(sqrt_rational_expr(BigRat(0), pool), I(0));
  EXPECT_EQ(sqrt_rational_expr(BigRat(-3), pool), sq(I(-3)));
  EXPECT_EQ(sqrt_expr(I(4), pool), I(2));
  EXPECT_EQ(sqrt_expr(x, pool), sq(x));

  EXPECT_EQ(negate_expr(I(3), pool), I(-3));
  EXPECT_EQ(negate_expr(Q(1, 2), pool), Q(-1, 2));
  EXPECT_EQ(negate_expr(add({x, I(1)}), pool), add({mul({I(-1), x}), I(-1)}));
  EXPECT_EQ(negate_expr(mul({I(3), x}), pool), mul({I(-3), x}));
  EXPECT_EQ(negate_expr(mul({x, y}), pool), mul({I(-1), x, y}));
  EXPECT_EQ(negate_expr(sq(x), pool), mul({I(-1), sq(x)}));

  EXPECT_EQ(small_divisors(BigInt(12)), (std::vector<BigInt>{1, 2, 3, 4, 6, 12}));
  EXPECT_EQ(small_divisors(BigInt(-6)), (std::vector<BigInt>{1, 2, 3, 6}));
  EXPECT_TRUE(small_divisors(BigInt(0)).empty());
  EXPECT_TRUE(small_divisors(BigInt(4097)).empty());
  EXPECT_EQ(small_divisors(BigInt(4096)).size(), 13u);

  EXPECT_EQ(divide_rationals_fold({BigRat(2), BigRat(3, 2)}, BigRat(3)),
            (std::vector<BigRat>{BigRat(2, 3), BigRat(1, 2)}));
}

// --- square-root powers and like terms ----------------------------------------

TEST_F(Genus0, SqrtPowersAndLikeTerms) {
  const ExprId u = add({x, I(1)});
  EXPECT_EQ(rewrite_sqrt_powers(pw(sq(u), I(2)), pool), pool.pow(u, I(1)));
  EXPECT_EQ(rewrite_sqrt_powers(pw(sq(x), I(4)), pool), pool.pow(x, I(2)));
  EXPECT_EQ(rewrite_sqrt_powers(pw(sq(x), I(5)), pool), mul({pool.pow(x, I(2)), sq(x)}));
  EXPECT_EQ(rewrite_sqrt_powers(pw(sq(x), I(-3)), pool), mul({pool.pow(x, I(-2)), sq(x)}));
  // Left as they are: exponents ±1, a rational or symbolic exponent, a
  // two-argument sqrt.
  for (ExprId e : {pw(sq(x), I(-1)), pw(sq(x), Q(1, 3)), pw(sq(x), y), pw(pool.func("sqrt", {x, y}), I(2))}) {
    EXPECT_EQ(rewrite_sqrt_powers(e, pool), e) << show(e);
  }
  // Values are kept.
  const ExprId e = pw(sq(x), I(-3));
  EXPECT_NEAR(eval_f64_at(rewrite_sqrt_powers(e, pool), x, 2.5, pool).value(), std::pow(2.5, -1.5), 1e-12);

  // Raw Add nodes, so the constructors' own merging does not hide the work.
  auto raw_add = [&](std::vector<ExprId> a) { return pool.intern(node::Add{IdList(a.begin(), a.end())}); };
  const ExprId two_x = pool.intern(node::Mul{IdList{I(2), x}});
  const ExprId three_x = pool.intern(node::Mul{IdList{I(3), x}});
  EXPECT_EQ(gather_like_terms(raw_add({two_x, three_x, I(1), I(-1)}), pool), mul({I(5), x}));
  EXPECT_EQ(gather_like_terms(raw_add({x, y, I(1), I(1)}), pool), add({x, y, mul({I(2), I(1)})}));
  const ExprId xy = pool.intern(node::Mul{IdList{I(2), x, y}});
  const ExprId yx = pool.intern(node::Mul{IdList{I(3), y, x}});
  EXPECT_EQ(gather_like_terms(raw_add({xy, yx}), pool), mul({I(5), mul({x, y})}));
  EXPECT_EQ(gather_like_terms(raw_add({two_x, pool.intern(node::Mul{IdList{I(-2), x}})}), pool), I(0));
  // An exponent is not gathered.
  const ExprId in_exp = pw(y, raw_add({x, x}));
  EXPECT_EQ(gather_like_terms(in_exp, pool), pool.pow(y, raw_add({x, x})));
}

// --- root-sum expansion --------------------------------------------------------

TEST_F(Genus0, RootSumExpansion) {
  auto rs = [&](ExprId P, ExprId body) { return pool.intern(node::RootSum{P, t, body}); };
  const ExprId log_x_t = fn("log", add({x, mul({I(-1), t})}));
  const ExprId t2 = pool.pow(t, I(2));
  // Without RootSum: the very same id, not simplified.
  const ExprId plain = add({x, x});
  EXPECT_EQ(rootsum_expand(plain, pool), plain);

  struct Case {
    ExprId P;
    std::function<double(double)> value;
  };
  const Case cases[] = {
      {add({t2, I(1)}), [](double v) { return std::log(v * v + 1); }},
      {add({t2, I(-2)}), [](double v) { return std::log(std::fabs(v * v - 2)); }},
      {add({t2, mul({I(-2), t}), I(1)}), [](double v) { return 2 * std::log(std::fabs(v - 1)); }},
      {add({pool.pow(t, I(3)), mul({I(-3), t2}), mul({I(3), t}), I(-1)}),
       [](double v) { return 3 * std::log(std::fabs(v - 1)); }},
      {add({pool.pow(t, I(4)), I(1)}), [](double v) { return std::log(std::pow(v, 4) + 1); }},
  };
  for (const Case& c : cases) {
    auto e = rootsum_expand(rs(c.P, log_x_t), pool);
    ASSERT_TRUE(e.has_value()) << show(c.P);
    EXPECT_FALSE(contains_rootsum(*e, pool));
    for (double v : {3.5, 7.25}) {
      auto got = eval_f64_at(*e, x, v, pool);
      ASSERT_TRUE(got.has_value()) << show(*e);
      EXPECT_NEAR(*got, c.value(v), 1e-9) << show(c.P) << " -> " << show(*e);
    }
  }
  // Nothing: an unsplittable polynomial, a non-polynomial, functions other
  // than log (or a power beyond 64) over a conjugate pair, a nested RootSum.
  const ExprId pair = add({t2, I(1)});
  const ExprId x_minus_t = add({x, mul({I(-1), t})});
  for (ExprId e : {rs(add({pool.pow(t, I(3)), t, I(1)}), log_x_t), rs(add({pool.pow(t, Q(1, 2)), I(1)}), log_x_t),
                   rs(pair, fn("exp", t)), rs(pair, fn("sin", t)), rs(pair, pw(t, t)), rs(pair, pw(x_minus_t, I(65))),
                   rs(pair, rs(add({t2, I(-2)}), log_x_t))}) {
    EXPECT_FALSE(rootsum_expand(e, pool).has_value()) << show(e);
  }
  // The same bodies over real roots expand.
  auto real = rootsum_expand(rs(add({t2, I(-4)}), fn("exp", t)), pool);
  ASSERT_TRUE(real.has_value());
  EXPECT_NEAR(num(*real), std::exp(2.0) + std::exp(-2.0), 1e-9);
  auto p64 = rootsum_expand(rs(pair, pw(x_minus_t, I(6))), pool);
  ASSERT_TRUE(p64.has_value());
  // (x − i)⁶ + (x + i)⁶ at x = 2.
  EXPECT_NEAR(eval_f64_at(*p64, x, 2.0, pool).value(), 2 * std::real(std::pow(std::complex<double>(2, -1), 6)), 1e-9);
  // A RootSum below a Piecewise is left in place.
  const ExprId pwise = pool.piecewise({{pool.gt(x, I(0)), rs(pair, log_x_t)}}, I(0));
  auto kept = rootsum_expand(add({pwise, x}), pool);
  ASSERT_TRUE(kept.has_value());

  EXPECT_TRUE(rootsum_splits(coeffs({5}), pool));
  EXPECT_TRUE(rootsum_splits({}, pool));
  EXPECT_TRUE(rootsum_splits(coeffs({1, 0, 0, 0, 1, 0}), pool));  // trailing zeros dropped
  EXPECT_FALSE(rootsum_splits(coeffs({1, 1, 0, 1}), pool));

  EXPECT_FALSE(contains_temp_symbol(add({x, pool.symbol("$eule", Domain::Real)}), pool));
  EXPECT_TRUE(contains_temp_symbol(fn("log", pool.symbol("$param_s$", Domain::Real)), pool));
  EXPECT_TRUE(contains_temp_symbol(rs(pair, pool.symbol("$euler_t$", Domain::Real)), pool));
  EXPECT_FALSE(contains_temp_symbol(pool.symbol("$arcsin_w$", Domain::Real), pool));
}

// A tiny positive discriminant is two real roots, not a double root: the
// sign is decided exactly.
TEST_F(Genus0, TinyDiscriminantKeepsBothRoots) {
  const BigRat c(1, 10000000);
  // t² − t + (2 − c²)/8: disc = c²/2.
  const ExprId P = add({pool.pow(t, I(2)), mul({I(-1), t}), rational_to_expr(pool, (2 - c * c) / 8)});
  const ExprId body = mul({t, fn("log", add({x, mul({I(-1), t})}))});
  auto e = rootsum_expand(pool.intern(node::RootSum{P, t, body}), pool);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(has_sub(*e, "sqrt")) << show(*e);
  // Σ r·log(x − r) at x = 3, r = (1 ± c/√2)/2: the c-term is ~1e-7·log.
  const double cd = 1e-7, r1 = (1 + cd / std::sqrt(2.0)) / 2, r2 = (1 - cd / std::sqrt(2.0)) / 2;
  const double want = r1 * std::log(3 - r1) + r2 * std::log(3 - r2);
  const double doubled = 2 * 0.5 * std::log(2.5);
  const double got = eval_f64_at(*e, x, 3.0, pool).value();
  EXPECT_LT(std::fabs(got - want), 1e-3 * std::fabs(want - doubled));
}

// --- radicals and rewriting ----------------------------------------------------

TEST_F(Genus0, FindSingleRadical) {
  const ExprId P = add({pool.pow(x, I(2)), I(1)});
  struct Case {
    ExprId e;
    std::optional<Radical> r;
  };
  const Case cases[] = {
      {add({mul({x, sq(P)}), mul({I(3), inv(sq(P))})}), Radical{2, P}},
      {add({pw(x, Q(1, 2)), sq(x)}), Radical{2, x}},
      {add({pw(x, Q(1, 2)), pw(x, Q(3, 2))}), Radical{2, x}},
      {pw(x, Q(1, 4)), Radical{4, x}},
      {fn("cbrt", add({x, I(1)})), Radical{3, add({x, I(1)})}},
      {add({sq(x), pw(x, Q(1, 3))}), std::nullopt},
      {fn("sin", sq(x)), std::nullopt},
      {mul({x, pw(I(4), Q(1, 2))}), std::nullopt},
      {x, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_single_radical(c.e, x, pool), c.r) << show(c.e);

  EXPECT_EQ(exact_rational_sqrt(BigRat(9, 4)), BigRat(3, 2));
  EXPECT_EQ(exact_rational_sqrt(BigRat(2, 8)), BigRat(1, 2));
  EXPECT_EQ(exact_rational_sqrt(BigRat(0)), BigRat(0));
  EXPECT_FALSE(exact_rational_sqrt(BigRat(2)).has_value());
  EXPECT_FALSE(exact_rational_sqrt(BigRat(-4)).has_value());
}

TEST_F(Genus0, RewritersAndTheirRefusals) {
  const QPoly N{BigRat(1), BigRat(0), BigRat(1)};  // x² + 1
  const QPoly one = qpoly_one();
  const ExprId P = add({pool.pow(x, I(2)), I(1)});
  const ExprId root = pool.symbol("y", Domain::Real);
  const ExprId xt = pool.symbol("xt", Domain::Real);
  auto euler = [&](ExprId e) { return rewrite_in_euler_variable(e, x, N, root, xt, pool); };
  EXPECT_EQ(euler(pw(P, Q(3, 2))), pw(root, I(3)));
  EXPECT_EQ(euler(add({mul({x, sq(P)}), mul({I(3), inv(sq(P))})})),
            add({mul({xt, pw(root, I(1))}), mul({I(3), pw(pw(root, I(1)), I(-1))})}));
  EXPECT_EQ(euler(add({x, pw(I(4), Q(1, 2))})), add({xt, pw(I(4), Q(1, 2))}));
  // 2x² + 2 against itself is the radicand; x² + 1 against 2x² + 2 is not.
  const QPoly N2{BigRat(2), BigRat(0), BigRat(2)};
  EXPECT_TRUE(is_radicand(add({mul({I(2), pool.pow(x, I(2))}), I(2)}), N2, one, x, pool));
  EXPECT_FALSE(is_radicand(P, N2, one, x, pool));
  EXPECT_FALSE(is_radicand(I(5), N2, one, x, pool));
  // Refusals: a cube root under the Euler rewriter, a radical inside a
  // function, a symbolic exponent, another radicand.
  for (ExprId e : {pw(P, Q(1, 3)), fn("sin", sq(x)), pw(x, y), sq(add({x, I(2)}))}) {
    EXPECT_FALSE(euler(e).has_value()) << show(e);
  }
  // The parameter rewriter: cbrt counts as the power 1/3.
  const QPoly Nx{BigRat(0), BigRat(1)};
  const ExprId s = pool.symbol("s", Domain::Real);
  auto param = [&](ExprId e) { return rewrite_in_parameter(e, x, Nx, one, 3, s, pool.pow(s, I(3)), pool); };
  EXPECT_EQ(param(fn("cbrt", x)), pw(s, I(1)));
  EXPECT_EQ(param(pw(x, Q(2, 3))), pw(s, I(2)));
  EXPECT_FALSE(param(sq(x)).has_value());
  // The split rewriter distributes integer powers.
  const ExprId amp = pool.symbol("amp", Domain::Real);
  auto split = rewrite_with_split_radical(pw(sq(P), I(2)), x, N, amp, s, xt, pool);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(*split, mul({pw(amp, I(2)), pw(s, I(2))}));

  EXPECT_EQ(distribute_power(mul({x, pool.pow(y, I(2))}), 3, pool), mul({pw(x, I(3)), pw(y, I(6))}));
  EXPECT_EQ(distribute_power(pw(x, Q(1, 2)), 2, pool), pw(pw(x, Q(1, 2)), I(2)));
  EXPECT_EQ(distribute_power(x, 1, pool), x);
}

// --- acceptance check ----------------------------------------------------------

TEST_F(Genus0, AcceptanceCheck) {
  const ExprId R = add({x, I(1)});
  const ExprId f = sq(R);
  const ExprId F = mul({Q(2, 3), pw(R, Q(3, 2))});
  EXPECT_TRUE(check_genus0_antiderivative(F, f, R, x, pool));
  EXPECT_FALSE(check_genus0_antiderivative(mul({Q(1, 3), pw(R, Q(3, 2))}), f, R, x, pool));
  // A leftover auxiliary symbol is rejected before any numeric work.
  EXPECT_FALSE(check_genus0_antiderivative(add({F, pool.symbol("$euler_t$", Domain::Real)}), f, R, x, pool));
  // Another leftover symbol fails to evaluate in the derivative.
  EXPECT_FALSE(check_genus0_antiderivative(mul({F, pool.symbol("w", Domain::Real)}), f, R, x, pool));
  // Good points only beyond |x| = 20: the wide window supplies the samples.
  const ExprId far = add({pool.pow(x, I(2)), I(-400)});
  const ExprId f_far = mul({x, sq(far)});
  EXPECT_TRUE(check_genus0_antiderivative(mul({Q(1, 3), pw(far, Q(3, 2))}), f_far, far, x, pool));
  // An integrand of magnitude ≥ 1e6 everywhere gives no samples.
  const ExprId huge = mul({I(10000000), sq(R)});
  EXPECT_FALSE(check_genus0_antiderivative(mul({I(10000000), F}), huge, R, x, pool));
  // A cube root is checked where the radicand is positive.
  const ExprId cube_f = fn("cbrt", x);
  EXPECT_TRUE(check_genus0_antiderivative(mul({Q(3, 4), pw(x, Q(4, 3))}), cube_f, x, x, pool));
  EXPECT_EQ(cbrt_to_power(add({fn("cbrt", x), I(1)}), pool), add({pool.pow(x, Q(1, 3)), I(1)}));

  // The normal form is returned when it verifies.
  const ExprId P = add({pool.pow(x, I(2)), I(1)});
  const ExprId g = inv(sq(P));
  auto [ok, G] = check_with_sqrt_normal_form(mul({x, sq(P), inv(P)}), g, P, x, pool);
  EXPECT_FALSE(ok);
  auto [ok2, G2] = check_with_sqrt_normal_form(mul({sq(P), pw(P, I(1))}), mul({I(3), x, sq(P)}), P, x, pool);
  EXPECT_TRUE(ok2);
  EXPECT_NE(G2, 0u);
  (void)G;
}

// Verdicts are the same on a repeated check in one pool, and a check in
// another pool whose nodes carry the same ids but other values gets its own
// verdict (results kept from earlier checks never cross pools).
TEST(Genus0Pools, RepeatedAndSameIdChecksKeepTheirVerdicts) {
  struct Built {
    ExprId F, f, R, x;
  };
  // F = k·(x + c)^(5/2) − (2c/3)·(x + c)^(3/2), an antiderivative of
  // x·sqrt(x + c) exactly when k = 2/5.
  auto build = [](ExprPool& pool, std::int32_t c, std::int32_t k_num, std::int32_t k_den) {
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId R = pool.add({x, pool.integer(c)});
    const ExprId f = pool.mul({x, pool.func("sqrt", {R})});
    const ExprId F = pool.add({pool.mul({pool.rational_i32(k_num, k_den), pool.pow(R, pool.rational_i32(5, 2))}),
                               pool.mul({pool.rational_i32(-2 * c, 3), pool.pow(R, pool.rational_i32(3, 2))})});
    return Built{F, f, R, x};
  };
  // The second radicand is positive only beyond x = 30, where the first
  // window has no points: its samples come from the wide window.
  ExprPool near_pool, far_pool, wrong_pool;
  const Built near = build(near_pool, 1, 2, 5);
  const Built far = build(far_pool, -30, 2, 5);
  const Built wrong = build(wrong_pool, 1, 2, 7);
  ASSERT_EQ(near.F, far.F);
  ASSERT_EQ(near.f, far.f);
  ASSERT_EQ(near.F, wrong.F);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(check_with_sqrt_normal_form(near.F, near.f, near.R, near.x, near_pool).first) << round;
    EXPECT_TRUE(check_with_sqrt_normal_form(far.F, far.f, far.R, far.x, far_pool).first) << round;
    EXPECT_FALSE(check_with_sqrt_normal_form(wrong.F, wrong.f, wrong.R, wrong.x, wrong_pool).first) << round;
    EXPECT_TRUE(check_genus0_antiderivative(near.F, near.f, near.R, near.x, near_pool)) << round;
    EXPECT_TRUE(check_genus0_antiderivative(far.F, far.f, far.R, far.x, far_pool)) << round;
    EXPECT_FALSE(check_genus0_antiderivative(wrong.F, wrong.f, wrong.R, wrong.x, wrong_pool)) << round;
  }
}

// --- the routes ---------------------------------------------------------------

TEST_F(Genus0, RoutesAnswerAndDifferentiateBack) {
  const ExprId x1 = add({x, I(1)});
  const ExprId xm1 = add({x, I(-1)});
  const ExprId x2p1 = add({pool.pow(x, I(2)), I(1)});
  struct Case {
    ExprId f;
    const char* tag;
  };
  const Case cases[] = {
      {mul({x, sq(x1)}), "algebraic_genus0_parametrize"},
      {mul({pw(x, Q(1, 3)), inv(x1)}), "algebraic_genus0_parametrize"},
      {sq(mul({x1, inv(xm1)})), "algebraic_genus0_parametrize"},
      {mul({pool.pow(x, I(3)), inv(sq(x2p1))}), "algebraic_genus0_euler"},
      {mul({sq(x), inv(add({I(1), pool.pow(x, I(2))}))}), "algebraic_genus0_parametrize"},
      {inv(add({I(1), sq(x)})), "algebraic_genus0_parametrize"},
      {add({pw(x, Q(1, 2)), pw(x, Q(3, 2))}), "algebraic_genus0_parametrize"},
      {fn("cbrt", add({mul({I(2), x}), I(3)})), "algebraic_genus0_parametrize"},
  };
  for (const Case& c : cases) {
    auto r = integrate(c.f, x, pool);
    ASSERT_TRUE(r.ok()) << show(c.f) << ": " << r.error().display();
    ASSERT_FALSE(r.value().steps.empty());
    EXPECT_EQ(std::string_view(r.value().steps.back().rule), c.tag) << show(c.f);
    EXPECT_FALSE(contains_temp_symbol(r.value().value, pool)) << show(r.value().value);
    EXPECT_FALSE(has_sub(r.value().value, "$")) << show(r.value().value);
    expect_antiderivative(r.value().value, c.f, show(c.f));
    EXPECT_EQ(rootsum_policy(), 0);
  }
}

TEST_F(Genus0, EulerSubstitutionChoices) {
  auto quad = [&](int a, int b, int c) { return simp(add({mul({I(a), pool.pow(x, I(2))}), mul({I(b), x}), I(c)})); };
  // First substitution (a = 1), second (c = 1), second with γ = 0, and
  // a = 9/4.
  for (ExprId P : {quad(1, 0, 1), quad(2, 1, 1), quad(2, 1, 0), simp(add({mul({Q(9, 4), pool.pow(x, I(2))}), I(1)}))}) {
    const ExprId f = inv(sq(P));
    RouteResult r = algebraic_genus0_euler(f, x, pool);
    auto* log = std::get_if<DerivationLog>(&r);
    ASSERT_NE(log, nullptr) << show(f);
    ASSERT_EQ(log->steps.size(), 1u);
    EXPECT_EQ(std::string_view(log->steps[0].rule), "algebraic_genus0_euler");
    EXPECT_EQ(log->steps[0].before, f);
    EXPECT_EQ(log->steps[0].after, log->value);
    expect_antiderivative(log->value, f, show(f));
  }
  // Declined: neither a nor c a square, wrong degrees, a non-constant
  // denominator, index 3, two radicals.
  for (ExprId f :
       {sq(quad(2, 3, 5)), sq(add({pool.pow(x, I(3)), I(1)})), sq(x), sq(mul({quad(1, 0, 1), inv(add({x, I(1)}))})),
        pw(quad(1, 0, 1), Q(1, 3)), add({sq(quad(1, 0, 1)), sq(quad(1, 0, 2))})}) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(algebraic_genus0_euler(f, x, pool))) << show(f);
  }
  // The parametrisation declines what is not an m-th root of a linear
  // fractional function, and an integrand whose sub-integral would need a
  // RootSum that cannot be written out (x^(1/5)/(1 + x): a quartic residue
  // factor).
  for (ExprId f :
       {sq(quad(1, 0, 1)), add({sq(x), pw(x, Q(1, 3))}), sq(I(3)), mul({pw(x, Q(1, 5)), inv(add({x, I(1)}))})}) {
    EXPECT_TRUE(std::holds_alternative<RouteDeclined>(algebraic_genus0_parametrize(f, x, pool))) << show(f);
  }
}

// The policy byte comes back after every route, whatever it was before and
// however the sub-integration ends (a budget stop inside it included), and
// the stop is not reported as the route's answer.
TEST_F(Genus0, PolicyByteRestoredOnEveryPath) {
  const ExprId f = mul({sq(x), inv(add({I(1), pool.pow(x, I(2))}))});
  {
    RootsumPolicyScope outer(2);
    RouteResult r = algebraic_genus0_parametrize(f, x, pool);
    EXPECT_TRUE(std::holds_alternative<DerivationLog>(r));
    EXPECT_EQ(rootsum_policy(), 2);
  }
  EXPECT_EQ(rootsum_policy(), 0);
  bool declined = false;
  for (std::uint64_t steps = 1; steps <= 30; ++steps) {
    BudgetLimits limits;
    limits.max_steps = steps;
    push_budget(limits);
    RouteResult r = algebraic_genus0_parametrize(f, x, pool);
    pop_budget();
    EXPECT_EQ(rootsum_policy(), 0) << steps;
    EXPECT_FALSE(std::holds_alternative<IntegrateError>(r)) << steps;
    declined = declined || std::holds_alternative<RouteDeclined>(r);
  }
  EXPECT_TRUE(declined);
  // Nested: integration by parts, whose sub-integrals each reach the
  // rational parametrisation, with an outer policy of 2 and of 0.
  const ExprId two = add({sq(x), sq(add({x, I(1)}))});
  for (std::uint8_t outer : {0, 2}) {
    RootsumPolicyScope scope(outer);
    auto r = integrate(two, x, pool);
    EXPECT_EQ(rootsum_policy(), outer);
    ASSERT_TRUE(r.ok()) << r.error().display();
    expect_antiderivative(r.value().value, two, show(two));
  }
  EXPECT_EQ(rootsum_policy(), 0);
}

// Rational integration under policy 1 keeps a RootSum exactly when it can
// be written out.
TEST_F(Genus0, RationalIntegrationConsultsTheSplitTest) {
  const ExprId s = pool.symbol("s", Domain::Real);
  const ExprId splits = mul({I(2), pool.pow(s, I(2)), inv(add({pool.pow(s, I(4)), I(1)}))});
  const ExprId stays = inv(add({pool.pow(s, I(5)), s, I(1)}));
  RootsumPolicyScope scope(1);
  auto a = integrate_rational(splits, s, pool);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(contains_rootsum(*a, pool));
  EXPECT_FALSE(integrate_rational(stays, s, pool).has_value());
}

}  // namespace
}  // namespace veltrane
