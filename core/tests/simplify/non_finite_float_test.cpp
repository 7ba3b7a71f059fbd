// NaN and infinite Floats through the simplifier: they fold as IEEE
// arithmetic does, and no rule cancels them into an exact number.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kernel/children.hpp"
#include "rule_test_support.hpp"
#include "simplify/egraph_simplify.hpp"
#include "simplify/parallel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The helpers spell out the shapes that cancelling rules look for: a - b as a + (-1)·b, and a/b as
// a·b^(-1).
class NonFiniteFloat : public RuleTest {
 protected:
  // The first argument is the precision in bits; the last test mixes 24 and 53.
  ExprId nan = pool.float_(53, NAN);
  ExprId inf = pool.float_(53, INFINITY);
  ExprId ninf = pool.float_(53, -INFINITY);
  ExprId minus(ExprId a, ExprId b) { return raw_add({a, raw_mul({n(-1), b})}); }
  ExprId over(ExprId a, ExprId b) { return raw_mul({a, pool.pow(b, n(-1))}); }
  ExprId sq(ExprId e) { return pool.pow(e, n(2)); }

  // Gives null for any node that is not a Float, so callers must test the pointer before they read
  // the value.
  const BigFloat* float_at(ExprId e) {
    const auto* f = std::get_if<node::Float>(&pool.get(e));
    return f == nullptr ? nullptr : &f->value;
  }
  // True when a NaN or infinite Float is left somewhere in e.
  bool keeps_non_finite(ExprId e) {
    // A Float answers for itself; any other node is searched child by child. Shared subterms are
    // walked again each time they are met, which is fine for the small results here.
    if (const BigFloat* v = float_at(e)) return v->is_nan() || v->is_inf();
    for (const Child& c : children(pool, e)) {
      if (keeps_non_finite(c.id)) return true;
    }
    return false;
  }
};

// What a simplification must give: NaN, an infinity, a given node, or a
// result that still holds a non-finite Float and is not folded to a number.
enum class Want { NaN, PosInf, NegInf, Node, Kept };

struct Case {
  const char* label;
  ExprId input;
  Want want;
  // Read only when want is Node; the other rows leave it at 0.
  ExprId node = 0;
};

TEST_F(NonFiniteFloat, EveryStrategyKeepsNaNAndInfinities) {
  // Reusing these ids puts the identical node on both sides of a difference or quotient, which is
  // exactly what tempts a rule to cancel by comparing ids.
  const ExprId x_nan = raw_mul({x, nan});
  const ExprId x_inf = raw_add({x, inf});
  const ExprId x_pow_nan = pool.pow(x, nan);
  // An exact zero must not win before the infinity is seen: 0·x·inf is NaN, not 0. NaN⁰ is wanted
  // as NaN here, although std::pow(NAN, 0) gives 1. In x/inf the inverse folds to the Float 0.0,
  // which stays as a factor of x. The last two rows are controls: finite Floats must still cancel
  // to the exact integer 0, so a rule cannot pass by refusing all Floats.
  const std::vector<Case> cases = {
      {"NaN − NaN", minus(nan, nan), Want::NaN},
      {"NaN·0", raw_mul({nan, n(0)}), Want::NaN},
      {"NaN/NaN", over(nan, nan), Want::NaN},
      {"x·NaN − x·NaN", minus(x_nan, x_nan), Want::NaN},
      {"(x + inf) − (x + inf)", minus(x_inf, x_inf), Want::NaN},
      {"inf + (−inf)", raw_add({inf, ninf}), Want::NaN},
      {"inf − inf", minus(inf, inf), Want::NaN},
      {"0·inf", raw_mul({n(0), inf}), Want::NaN},
      {"0·x·inf", raw_mul({n(0), x, inf}), Want::NaN},
      {"0.0·inf", raw_mul({pool.float_(53, 0.0), inf}), Want::NaN},
      {"inf/inf", over(inf, inf), Want::NaN},
      {"x^NaN/x^NaN", over(x_pow_nan, x_pow_nan), Want::NaN},
      {"NaN⁰", pool.pow(nan, n(0)), Want::NaN},
      {"x + NaN", raw_add({x, nan}), Want::NaN},
      {"NaN·NaN", raw_mul({nan, nan}), Want::NaN},
      {"(x + NaN)²", sq(raw_add({x, nan})), Want::NaN},
      {"−2·inf", raw_mul({n(-2), inf}), Want::NegInf},
      {"inf·inf", raw_mul({inf, inf}), Want::PosInf},
      {"(−inf)³", pool.pow(ninf, n(3)), Want::NegInf},
      {"inf + 2 + 1.5", raw_add({inf, n(2), pool.float_(53, 1.5)}), Want::PosInf},
      {"x + inf − 3: the number vanishes into inf", raw_add({x, inf, n(-3)}), Want::Node, pool.add({inf, x})},
      {"x/inf", over(x, inf), Want::Node, pool.mul({pool.float_(53, 0.0), x})},
      {"2·(x + inf) − 2·(x + inf)", raw_add({raw_mul({n(2), x_inf}), raw_mul({n(-2), x_inf})}), Want::Kept},
      {"x·inf − x·inf", minus(raw_mul({x, inf}), raw_mul({x, inf})), Want::Kept},
      {"0·(x + inf)", raw_mul({n(0), x_inf}), Want::Kept},
      {"(x + inf)/(x + inf)", over(x_inf, x_inf), Want::Kept},
      {"(x + inf)⁰", pool.pow(x_inf, n(0)), Want::Kept},
      {"inf⁰", pool.pow(inf, n(0)), Want::Kept},
      {"finite Floats collect as before", minus(raw_mul({x, pool.float_(53, 1.5)}), raw_mul({x, pool.float_(53, 1.5)})),
       Want::Node, n(0)},
      {"0 times a finite Float is still 0", raw_mul({n(0), pool.float_(53, 1.5)}), Want::Node, n(0)},
  };
  // The lambdas give every strategy one signature. All of them work in the fixture's pool, so a
  // result can be compared with an expected node by id.
  const std::vector<std::pair<const char*, std::function<DerivationLog(ExprId)>>> strategies = {
      {"simplify", [&](ExprId e) { return simplify(e, pool); }},
      {"simplify_expanded", [&](ExprId e) { return simplify_expanded(e, pool); }},
      {"simplify_par", [&](ExprId e) { return simplify_par(e, pool); }},
      {"simplify_redex", [&](ExprId e) { return simplify_redex(e, pool); }},
      {"simplify_egraph", [&](ExprId e) { return simplify_egraph(e, pool); }},
  };
  for (const auto& [strategy, run] : strategies) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(strategy) + ": " + c.label + " (" + show(c.input) + ")");
      const ExprId got = run(c.input).value;
      const BigFloat* v = float_at(got);
      switch (c.want) {
        case Want::NaN: EXPECT_TRUE(v != nullptr && v->is_nan()) << show(got); break;
        // is_inf holds for both infinities, so the sign bit has to tell them apart.
        case Want::PosInf: EXPECT_TRUE(v != nullptr && v->is_inf() && !v->sign_bit()) << show(got); break;
        case Want::NegInf: EXPECT_TRUE(v != nullptr && v->is_inf() && v->sign_bit()) << show(got); break;
        case Want::Node: EXPECT_EQ(got, c.node) << show(got) << " vs " << show(c.node); break;
        case Want::Kept:
          // The exact shape is left open, and a result that folded to NaN passes as well, since
          // NaN is itself a non-finite Float.
          EXPECT_TRUE(keeps_non_finite(got)) << show(got);
          EXPECT_FALSE(pool.kind(got) == NodeKind::Integer || pool.kind(got) == NodeKind::Rational) << show(got);
          break;
      }
    }
  }
}

// Each cancelling rule declines on its own, also in lists without constant
// folding (the trigonometric and log/exp lists).
TEST_F(NonFiniteFloat, CancellingRulesDecline) {
  const ExprId x_inf = raw_add({x, inf});
  // In the third row the coefficients 2 and -2 add up to 0, which would drop x + inf altogether.
  // The last row shows that a NaN blocks only its own term: y + y is still collected beside it.
  check_rows(rule::collect_add_terms{},
             {
                 {"NaN − NaN", minus(nan, nan), std::nullopt},
                 {"x·NaN − x·NaN", minus(raw_mul({x, nan}), raw_mul({x, nan})), std::nullopt},
                 {"2(x + inf) − 2(x + inf)", raw_add({raw_mul({n(2), x_inf}), raw_mul({n(-2), x_inf})}), std::nullopt},
                 {"NaN + y + y: y still collects", raw_add({nan, y, y}), pool.add({nan, pool.mul({n(2), y})})},
             });
  // Adding the exponents 1 and -1 would give a power of zero and so the number 1. Even inf·inf is
  // left alone by this rule; the table above wants it folded to inf.
  check_rows(rule::collect_mul_factors{}, {
                                              {"NaN/NaN", over(nan, nan), std::nullopt},
                                              {"(x + inf)/(x + inf)", over(x_inf, x_inf), std::nullopt},
                                              {"inf·inf", raw_mul({inf, inf}), std::nullopt},
                                          });
  // Declining 0·NaN here leaves the product for constant folding, which can give NaN instead of 0.
  check_rows(rule::mul_zero{}, {
                                   {"0·NaN", raw_mul({n(0), nan}), std::nullopt},
                                   {"0·(x + inf)", raw_mul({n(0), x_inf}), std::nullopt},
                               });
  check_rows(rule::pow_zero{}, {
                                   {"NaN⁰", pool.pow(nan, n(0)), std::nullopt},
                                   {"(x + inf)⁰", pool.pow(x_inf, n(0)), std::nullopt},
                               });
  // Both squares share the argument NaN, so the identity matches in form and would give 1.
  check_rows(
      rule::sin_sq_plus_cos_sq{},
      {{"sin²(NaN) + cos²(NaN)", raw_add({sq(pool.func("sin", {nan})), sq(pool.func("cos", {nan}))}), std::nullopt}});
  // 0·5 could be folded by itself, but the resulting 0 would then stand in front of x + inf, so
  // the rule leaves the whole product. An exact integer does not raise the precision of a Float,
  // while 24 and 53 bits together give 53. The last row compares node ids, so a NaN result can
  // equal the expected NaN even though NaN values never compare equal.
  check_rows(rule::const_fold{}, {
                                     {"0·5·(x + inf)", raw_mul({n(0), n(5), x_inf}), std::nullopt},
                                     {"inf at 24 bits − 1 keeps its precision",
                                      raw_add({pool.float_(24, INFINITY), n(-1)}), pool.float_(24, INFINITY)},
                                     {"NaN at 24 bits + inf at 53 bits", raw_add({pool.float_(24, NAN), inf}), nan},
                                 });
  // Only the false result 0 is ruled out, because these two entry points may leave the difference
  // unfolded.
  for (ExprId e : {minus(nan, nan), minus(raw_mul({x, nan}), raw_mul({x, nan}))}) {
    EXPECT_NE(simplify_log_exp(e, pool, {}).value, n(0)) << show(e);
    EXPECT_NE(simplify_trig(e, pool).value, n(0)) << show(e);
  }
}

}  // namespace
}  // namespace veltrane
