/*
 * Checks the trigonometric rewrite rules one at a time on small hand-built expressions, then the
 * two entry points that run whole rule lists. A table row holds a label, an input and the expected
 * rewritten expression, with std::nullopt where the rule must decline. Inputs and expectations are
 * built in one pool, and the order in which subexpressions are created matters, because it decides
 * the order of terms and factors and so which candidate a rule meets first. Several inputs appear
 * under two rules to show where their matching differs.
 */
#include <gtest/gtest.h>

#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The symbols, the number builders n and q, raw_add, raw_mul and check_rows are not declared here;
// they come with RuleTest and its header.
class Trig : public RuleTest {
 protected:
  ExprId f(const char* name, ExprId v) { return pool.func(name, {v}); }
  // The exponent is the Integer 2 from n(2). A row below uses q(2, 1) instead and expects no
  // match, so the node kind matters here as well as the value.
  ExprId sq(const char* name, ExprId v) { return pool.pow(f(name, v), n(2)); }
  // Negation is a product with the Integer -1 as a factor of its own, which is the shape the
  // parity and difference rules look for. A factor such as n(-2) does not have that shape.
  ExprId neg(ExprId v) { return pool.mul({n(-1), v}); }
  ExprId minus(ExprId u, ExprId v) { return pool.add({u, neg(v)}); }
};

TEST_F(Trig, ParityAndTangent) {
  // The rule takes one Integer -1 factor out of the argument and puts it in front, so sin(-1·x·y)
  // gives -1·sin(x·y). Neither -3 nor the coefficient -2 contains such a factor, so those signs
  // stay inside.
  check_rows(rule::sin_neg{}, {
                                  {"sin(-x)", f("sin", neg(x)), neg(f("sin", x))},
                                  {"sin(-x·y)", f("sin", pool.mul({n(-1), x, y})), neg(f("sin", pool.mul({x, y})))},
                                  {"sin(-3)", f("sin", n(-3)), std::nullopt},
                                  {"sin(-2x)", f("sin", pool.mul({n(-2), x})), std::nullopt},
                                  {"a Rational -1 does not count", f("sin", pool.mul({q(-1, 1), x})), std::nullopt},
                                  {"sin of two arguments", pool.func("sin", {neg(x), y}), std::nullopt},
                                  {"cos(-x)", f("cos", neg(x)), std::nullopt},
                              });
  // Cosine is even, so the -1 factor disappears instead of moving outside. The plain cos(x) row
  // must decline, since a rule that fired there would match its own result again.
  check_rows(rule::cos_neg{}, {
                                  {"cos(-x)", f("cos", neg(x)), f("cos", x)},
                                  {"cos(-x·y)", f("cos", pool.mul({n(-1), x, y})), f("cos", pool.mul({x, y}))},
                                  {"cos(x)", f("cos", x), std::nullopt},
                              });
  // The function name has to match in full and the call must have exactly one argument, which is
  // why tanh(x) and the two-argument tan are left alone.
  check_rows(rule::tan_expand{}, {
                                     {"tan(x)", f("tan", x), pool.mul({f("sin", x), pool.pow(f("cos", x), n(-1))})},
                                     {"tan of two arguments", pool.func("tan", {x, y}), std::nullopt},
                                     {"tanh(x)", f("tanh", x), std::nullopt},
                                 });
}

TEST_F(Trig, SinSquaredPlusCosSquared) {
  const ExprId s2y = sq("sin", y);  // created first: the lowest id, first in sums
  const ExprId s2 = sq("sin", x);
  const ExprId c2 = sq("cos", x);
  // Both squares need equal coefficients, which then replace the pair: 3·sin² + 3·cos² + 2 becomes
  // 3 + 2, folded to 5. With 2 and 3 the rule declines and does not split off a common part. Only
  // the first sin² is tried, so in sin²y + sin²x + cos²x the unpaired sin²y ends the search
  // although the other two would match.
  check_rows(rule::sin_sq_plus_cos_sq{},
             {
                 {"sin² + cos²", pool.add({s2, c2}), n(1)},
                 {"3sin² + 3cos² + 2", pool.add({pool.mul({n(3), s2}), pool.mul({n(3), c2}), n(2)}), n(5)},
                 {"y·sin² + y·cos² + z", pool.add({pool.mul({y, s2}), pool.mul({y, c2}), z}), pool.add({y, z})},
                 {"2sin² + 3cos²", pool.add({pool.mul({n(2), s2}), pool.mul({n(3), c2})}), std::nullopt},
                 {"sin²x + cos²y", pool.add({s2, sq("cos", y)}), std::nullopt},
                 {"sin(x)^4 + cos²", pool.add({pool.pow(f("sin", x), n(4)), c2}), std::nullopt},
                 {"a Rational exponent 2", pool.add({pool.pow(f("sin", x), q(2, 1)), c2}), std::nullopt},
                 // The coefficient lists must agree in order.
                 {"A·sin²·B + B·cos²·A", pool.add({pool.mul({A, s2, B}), pool.mul({B, c2, A})}), std::nullopt},
                 {"the first sin² has no partner", raw_add({s2y, s2, c2}), std::nullopt},
                 {"a term with two squared sines does not split", pool.add({pool.mul({s2, s2y}), pool.mul({c2, s2y})}),
                  std::nullopt},
             });
}

TEST_F(Trig, PythagoreanInsideProducts) {
  const ExprId s2y = sq("sin", y);
  const ExprId s2 = sq("sin", x);
  const ExprId c2 = sq("cos", x);
  // Three inputs that sin_sq_plus_cos_sq declines are rewritten here. In sin²x·sin²y + cos²x·sin²y
  // the rule has to try each squared sine: removing sin²y leaves sin²x with no cos²y partner,
  // while removing sin²x leaves sin²y in both terms, and that is the result. Remaining factors are
  // compared without regard to order, so A·B matches B·A.
  check_rows(rule::pythagorean_multi_angle{},
             {
                 {"sin²x·sin²y + cos²x·sin²y", pool.add({pool.mul({s2, s2y}), pool.mul({c2, s2y})}), s2y},
                 {"a later sin² with a partner", raw_add({s2y, s2, c2}), pool.add({s2y, n(1)})},
                 {"A·sin²·B + B·cos²·A: as multisets", pool.add({pool.mul({A, s2, B}), pool.mul({B, c2, A})}),
                  pool.mul({A, B})},
                 {"2sin² + 3cos²", pool.add({pool.mul({n(2), s2}), pool.mul({n(3), c2})}), std::nullopt},
                 {"one term", raw_add({s2}), std::nullopt},
             });
}

TEST_F(Trig, CoshSquaredMinusSinhSquared) {
  const ExprId ch = sq("cosh", x);
  const ExprId sh = sq("sinh", x);
  // The sinh² term must carry a separate -1 factor. Once it is removed, the remaining factors have
  // to equal those of cosh²: {-1, 2} leaves 2 and matches 2·cosh², whereas a single -2 has no -1
  // to remove and is declined. The signs are not interchangeable, so -cosh² + sinh² is not turned
  // into -1.
  check_rows(rule::cosh_sq_minus_sinh_sq{},
             {
                 {"cosh² - sinh²", minus(ch, sh), n(1)},
                 {"2cosh² - 2sinh² + y", pool.add({pool.mul({n(2), ch}), pool.mul({n(-2), sh}), y}), std::nullopt},
                 {"2cosh² + (-1)·2·sinh² + y", pool.add({pool.mul({n(2), ch}), raw_mul({n(-1), n(2), sh}), y}),
                  pool.add({y, n(2)})},
                 {"cosh² - 3sinh²", pool.add({ch, pool.mul({n(-3), sh})}), std::nullopt},
                 {"-cosh² + sinh²", pool.add({neg(ch), sh}), std::nullopt},
                 {"cosh² + sinh²", pool.add({ch, sh}), std::nullopt},
                 {"A·B·cosh² - B·A·sinh²: as multisets", pool.add({pool.mul({A, B, ch}), pool.mul({n(-1), B, A, sh})}),
                  pool.mul({A, B})},
             });
}

TEST_F(Trig, DoubleAngles) {
  const ExprId sy = f("sin", y);  // the lowest id of the sines
  const ExprId s = f("sin", x);
  const ExprId c = f("cos", x);
  // The doubled argument is the product 2·x with an Integer 2, and the rules must build exactly
  // this form for the expected results to match.
  const ExprId sin2x = f("sin", pool.mul({n(2), x}));
  const ExprId cos2x = f("cos", pool.mul({n(2), x}));
  // The factor 2 is used up by the identity and has to be present as such: 4 is not split into
  // 2·2, and a bare sin·cos does not become half a sine. In the last row sin y comes first and
  // finds no cos y, so the rule gives up without trying sin x.
  check_rows(rule::sin_double_angle{}, {
                                           {"2·sin·cos·z", pool.mul({n(2), s, c, z}), pool.mul({z, sin2x})},
                                           {"2·sin·cos", pool.mul({n(2), s, c}), sin2x},
                                           {"4·sin·cos", pool.mul({n(4), s, c}), std::nullopt},
                                           {"sin·cos", pool.mul({s, c}), std::nullopt},
                                           {"2·sin(x)·cos(y)", pool.mul({n(2), s, f("cos", y)}), std::nullopt},
                                           {"the first sine decides", raw_mul({n(2), sy, s, c}), std::nullopt},
                                       });
  const ExprId c2 = sq("cos", x);
  const ExprId s2 = sq("sin", x);
  // Only a bare cos² and a bare -sin² are paired, so a common coefficient of 2 is enough to
  // decline. The other terms are carried over untouched: 1 and 2 stay two terms here, while
  // sin_sq_plus_cos_sq folds its numbers.
  check_rows(rule::cos_double_angle{},
             {
                 {"cos² - sin²", minus(c2, s2), cos2x},
                 {"cos² - sin² + y", pool.add({c2, neg(s2), y}), pool.add({y, cos2x})},
                 {"no numeric folding", pool.add({c2, neg(s2), n(1), n(2)}), pool.add({n(1), n(2), cos2x})},
                 {"2cos² - 2sin²", pool.add({pool.mul({n(2), c2}), pool.mul({n(-2), s2})}), std::nullopt},
                 {"cos²x - sin²y", minus(c2, sq("sin", y)), std::nullopt},
                 {"the first bare cos² decides", raw_add({sq("cos", y), c2, neg(s2)}), std::nullopt},
             });
}

TEST_F(Trig, AngleDifferences) {
  const ExprId cy = f("cos", y);  // created before cos(x): first in products
  const ExprId sx = f("sin", x), cx = f("cos", x), sy = f("sin", y);
  const ExprId sin_diff = f("sin", minus(x, y));
  // The term without the -1 factor supplies the order of the difference: its sine argument comes
  // first. So sin x cos y as the positive term gives sin(x - y), and cos x sin y as the positive
  // term gives sin(y - x). Two positive terms would be the sine of a sum, which this rule does not
  // produce.
  check_rows(rule::sin_angle_sub{},
             {
                 // A one-factor product when no coefficient is left.
                 {"sin x cos y - cos x sin y", pool.add({pool.mul({sx, cy}), pool.mul({n(-1), cx, sy})}),
                  pool.mul({sin_diff})},
                 {"2·(sin x cos y - cos x sin y) + z",
                  pool.add({pool.mul({n(2), sx, cy}), pool.mul({n(-1), n(2), cx, sy}), z}),
                  pool.add({z, pool.mul({n(2), sin_diff})})},
                 {"sin x cos y + cos x sin y", pool.add({pool.mul({sx, cy}), pool.mul({cx, sy})}), std::nullopt},
                 {"sin x cos y - cos y sin x", pool.add({pool.mul({sx, cy}), pool.mul({n(-1), cy, sx})}), std::nullopt},
                 {"-sin x cos y + cos x sin y = sin(y - x)", pool.add({pool.mul({n(-1), sx, cy}), pool.mul({cx, sy})}),
                  pool.mul({f("sin", minus(y, x))})},
                 {"sin x cos y - cos x sin z", pool.add({pool.mul({sx, cy}), pool.mul({n(-1), cx, f("sin", z)})}),
                  std::nullopt},
                 {"two sines in a term", pool.add({pool.mul({sx, sy, cy}), pool.mul({n(-1), cx, sy})}), std::nullopt},
             });
  // Here both terms must be free of a -1 factor. Because cos y was created before cos x, it is the
  // first factor and the result is cos(y - x); cos(x - y) has the same value but is a different
  // expression and would fail the comparison.
  check_rows(
      rule::cos_angle_sub{},
      {
          // The argument of the first cos factor comes first.
          {"cos y cos x + sin y sin x", pool.add({pool.mul({cy, cx}), pool.mul({sy, sx})}),
           pool.mul({f("cos", minus(y, x))})},
          {"z·cos y cos x + z·sin x sin y + 1", pool.add({pool.mul({z, cy, cx}), pool.mul({z, sx, sy}), n(1)}),
           pool.add({n(1), pool.mul({z, f("cos", minus(y, x))})})},
          {"cos cos - sin sin", pool.add({pool.mul({cy, cx}), pool.mul({n(-1), sy, sx})}), std::nullopt},
          {"-cos cos - sin sin", pool.add({pool.mul({n(-1), cy, cx}), pool.mul({n(-1), sy, sx})}), std::nullopt},
          {"cos x cos y + sin x sin z", pool.add({pool.mul({cy, cx}), pool.mul({sx, f("sin", z)})}), std::nullopt},
      });
}

TEST_F(Trig, EntryPoints) {
  // (sin x + cos x)²: expanded, collected, then the Pythagorean identity.
  const ExprId s = f("sin", x), c = f("cos", x);
  DerivationLog nf = simplify_trig_normal_form(pool.pow(pool.add({s, c}), n(2)), pool);
  // The product 2·sin·cos survives in the normal form, whereas simplify_trig below turns the same
  // product into sin(2x).
  EXPECT_EQ(nf.value, pool.add({n(1), pool.mul({n(2), s, c})}));
  // sin(-x)² + cos(x)²: the arithmetic rules drop the sign first.
  EXPECT_EQ(simplify_trig_normal_form(pool.add({sq("sin", neg(x)), sq("cos", x)}), pool).value, n(1));
  // The trigonometric list alone has no arithmetic beyond flattening.
  EXPECT_EQ(simplify_trig(pool.mul({n(2), s, c}), pool).value, f("sin", pool.mul({n(2), x})));
  // tan(-x) becomes sin(-x)·cos(-x)^-1, the parity rules then move the sign out of the sine and
  // drop it from the cosine, and flattening leaves one product of three factors.
  EXPECT_EQ(simplify_trig(f("tan", neg(x)), pool).value, pool.mul({n(-1), f("sin", x), pool.pow(f("cos", x), n(-1))}));
  // Refused expansions are reported by the normal form.
  DerivationLog big = simplify_trig_normal_form(pool.pow(pool.add({s, c}), n(13)), pool);
  // Must stay fatal, because calling back() on an empty step list is undefined.
  ASSERT_FALSE(big.steps.empty());
  // Exponent 2 above is expanded but 13 is refused. The report is expected as the last step, after
  // any real rewrites.
  EXPECT_STREQ(big.steps.back().rule, "expand_pow_limit_reached");
}

}  // namespace
}  // namespace veltrane
