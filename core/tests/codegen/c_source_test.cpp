// C source and Horner form: the exact texts, hoisting, the literals, the
// refusals, the text cap, and emitted C compiled with gcc against eval_f64.
#include "codegen/c_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/panic.hpp"
#include "eval/eval_f64.hpp"
#include "../support/codegen_expr.hpp"

namespace veltrane {
namespace {

// These tests build expressions in a pool, hand them to the C emitters and mostly compare the
// returned text character by character. Polynomials go through horner and emit_c, general
// expressions through emit_c_expr, and lists of outputs through emit_c_vec. Refusals are checked
// as error values, apart from one broken precondition that throws. The fixture's helpers wrap
// emit_c_expr, body() building on expr_c(), and the last test runs the emitted text as a real
// program. GoogleTest constructs a new fixture for each test, so no node or symbol carries over
// from one to another.
class CSource : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }

  // An empty vars stands for x alone and replaces names too, so callers with other variables pass
  // both lists. A refusal is recorded as a failure and yields an empty string, which lets the test
  // go on.
  std::string expr_c(ExprId e, std::vector<ExprId> vars = {}, std::vector<std::string> names = {}) {
    if (vars.empty()) {
      vars = {x};
      names = {"x"};
    }
    Result<std::string, CExprFailure> r = emit_c_expr(e, vars, names, "f", pool);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : failure_display(r.error()));
    return r.ok() ? r.value() : "";
  }
  // Works only for text without temporaries: the return must follow the opening brace directly,
  // which the head comparison checks.
  std::string body(ExprId e) {
    const std::string text = expr_c(e);
    const std::string head = "double f(double x) {\n    return ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The 4 characters dropped at the end are the semicolon, a newline, the closing brace and the
    // final newline.
    return text.substr(head.size(), text.size() - head.size() - 4);
  }
};

TEST_F(CSource, HornerFormRebuildsThePolynomial) {
  // 7 − 3x + 5x³: the form evaluates equal to the polynomial.
  const ExprId p = pool.add({i(7), pool.mul({i(-3), x}), pool.mul({i(5), pool.pow(x, i(3))})});
  Result<ExprId, ConversionError> h = horner(p, x, pool);
  ASSERT_TRUE(h.ok());
  // At 0.5, for example, both sides give 7 − 1.5 + 0.625 = 6.125.
  for (double v : {-2.0, 0.0, 0.5, 3.0}) {
    F64Bindings b;
    b[x] = v;
    EXPECT_DOUBLE_EQ(*eval_f64(h.value(), b, pool), 7 - 3 * v + 5 * v * v * v);
  }
  // The terms cancel, and the result must be the very node that i(0) returns: ids are compared
  // here, not values.
  EXPECT_EQ(horner(pool.add({x, pool.mul({i(-1), x})}), x, pool).value(), i(0));
  EXPECT_FALSE(horner(pool.func("sin", {x}), x, pool).ok());
  EXPECT_FALSE(emit_c(pool.func("sin", {x}), x, "x", "eval_poly", pool).ok());
}

TEST_F(CSource, EmitCWritesTheHornerScheme) {
  const ExprId p = pool.add({i(1), pool.mul({i(2), x}), pool.mul({i(3), pool.pow(x, i(2))})});
  // The innermost coefficient has no further factor of x. At x = 2 the text gives 1 + 2·(2 + 2·3)
  // = 17, as 1 + 4 + 12 does.
  EXPECT_EQ(emit_c(p, x, "x", "eval_poly", pool).value(),
            "double eval_poly(double x) {\n    return 1.0 + x * (2.0 + x * (3.0));\n}\n");
  // The parameter's name comes from the third argument, not from the symbol, and the zero
  // polynomial still returns a literal.
  EXPECT_EQ(emit_c(i(0), x, "t", "g", pool).value(), "double g(double t) {\n    return 0.0;\n}\n");
  EXPECT_EQ(emit_c(i(5), x, "x", "g", pool).value(), "double g(double x) {\n    return 5.0;\n}\n");
  // x² + 1 keeps its zero coefficient; 2⁶⁰ is written as its double.
  EXPECT_EQ(emit_c(pool.add({pool.pow(x, i(2)), i(1)}), x, "x", "g", pool).value(),
            "double g(double x) {\n    return 1.0 + x * (0.0 + x * (1.0));\n}\n");
  const ExprId big = pool.intern(node::Integer{BigInt(1) << 60});
  EXPECT_EQ(emit_c(pool.mul({big, x}), x, "x", "g", pool).value(),
            "double g(double x) {\n    return 0.0 + x * (1.152921504606847e18);\n}\n");
}

TEST_F(CSource, DoubleLiterals) {
  // Finite values carry a point or an exponent, so C reads them as double and not as int. Plain
  // digits reach up to 1e15 and down to 1e-4 here, while 1e16 and 1.5e-7 take an exponent.
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {1e-4, "0.0001"},
      {-2.5e20, "-2.5e20"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INFINITY"},
      {-std::numeric_limits<double>::infinity(), "-INFINITY"},
  };
  // Comparing text also covers what comparing values could not: NaN equals nothing, and -0.0
  // equals 0.0.
  for (const auto& [v, text] : cases) EXPECT_EQ(c_float_literal(v), text) << v;
  EXPECT_EQ(c_integer_literal(BigInt(-3)), "-3.0");
  EXPECT_EQ(c_integer_literal(BigInt(0)), "0.0");
}

TEST_F(CSource, ExpressionTexts) {
  const ExprId s = pool.func("sin", {x});
  const ExprId sum = pool.add({s, pool.pow(x, i(2))});
  // The text follows the order in which the pool stores the operands, so the test reads that order
  // from the node instead of assuming one.
  const auto* add = std::get_if<node::Add>(&pool.get(sum));
  ASSERT_NE(add, nullptr);
  if (add->args[0] == s) {
    EXPECT_EQ(expr_c(sum), "double f(double x) {\n    return (sin(x) + (x * x));\n}\n");
  } else {
    EXPECT_EQ(expr_c(sum), "double f(double x) {\n    return ((x * x) + sin(x));\n}\n");
  }
  // Exponents 3 and -1 become a product and a quotient, while 5 and 1/2 go to pow. Exponents 0 and
  // 1 are interned as plain Pow nodes, not built by pool.pow, so that the emitter itself has to
  // handle them.
  const std::pair<ExprId, const char*> powers[] = {
      {pool.pow(x, i(3)), "(x * x * x)"},
      {pool.pow(x, i(-1)), "(1.0 / x)"},
      {pool.intern(node::Pow{x, i(0)}), "1.0"},
      {pool.intern(node::Pow{x, i(1)}), "x"},
      {pool.pow(x, i(5)), "pow(x, 5.0)"},
      {pool.pow(x, pool.rational_i32(1, 2)), "pow(x, 0.5)"},
      {pool.func("gamma", {x}), "tgamma(x)"},
      {pool.func("abs", {x}), "fabs(x)"},
      {pool.func("sign", {x}), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))"},
      {pool.func("max", {x, i(1)}), "fmax(x, 1.0)"},
      {pool.func("asinh", {x}), "asinh(x)"},
      {pool.func("acosh", {x}), "acosh(x)"},
      {pool.func("atanh", {x}), "atanh(x)"},
      {pool.pi_symbol(), "3.141592653589793"},
  };
  for (const auto& [e, text] : powers) EXPECT_EQ(body(e), text);
}

TEST_F(CSource, ExactOperandsAreCombinedBeforeTheyAreRounded) {
  // As the f64 evaluators take them: 2⁶⁰ + 1 − 2⁶⁰ rounded term by term is
  // 0, 2⁶⁰⁰ · 2⁻⁶⁰⁰ · 2⁻⁶⁰⁰ gives ∞ · 0 · 0; combined they are 1 and 2⁻⁶⁰⁰.
  const ExprId big = pool.intern(node::Integer{BigInt(1) << 60});
  const ExprId minus_big = pool.intern(node::Integer{-(BigInt(1) << 60)});
  // 2¹¹⁰⁰ is past the largest double and 2⁻¹¹⁰⁰ below the smallest subnormal, 2⁻¹⁰⁷⁴, so rounded
  // separately they become ∞ and 0. Their exact product is 1, which leaves 2⁻⁶⁰⁰ ≈ 2.41e-181 in
  // the third case.
  const ExprId huge = pool.intern(node::Integer{BigInt(1) << 1100});
  const ExprId tiny = pool.intern(node::Rational{BigRat(BigInt(1), BigInt(1) << 1100)});
  const ExprId tiny_600 = pool.intern(node::Rational{BigRat(BigInt(1), BigInt(1) << 600)});
  // The combined constant stands where the first exact operand stood: after x in the first sum,
  // before it in the second.
  const std::pair<ExprId, const char*> cases[] = {
      {pool.intern(node::Add{{x, i(1), big, minus_big}}), "(x + 1.0)"},
      {pool.intern(node::Add{{big, x, i(1), minus_big}}), "(1.0 + x)"},
      {pool.intern(node::Mul{{x, huge, tiny, tiny_600}}), "(x * 2.409919865102884e-181)"},
      // a product of exact numbers alone is its rounded value
      {pool.func("exp", {pool.intern(node::Mul{{huge, tiny}})}), "exp(1.0)"},
      {pool.intern(node::Pow{i(2), i(-1100)}), "0.0"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(body(e), text);
}

TEST_F(CSource, LongCallsAreHoistedOnce) {
  // sin(x + y + 1.5)·cos(...) twice: the long call becomes one temporary.
  const ExprId arg = pool.add({x, y, pool.float_(53, 1.2345)});
  const ExprId long_call = pool.func("cos", {pool.func("sin", {arg})});
  const ExprId e = pool.add({pool.mul({long_call, x}), pool.mul({long_call, y}), pool.func("sin", {x})});
  const std::string text = expr_c(e, {x, y}, {"x", "y"});
  EXPECT_NE(text.find("    double _t0 = cos(sin("), std::string::npos) << text;
  // The inner sin occurs only inside the hoisted cos, so it gets no temporary of its own.
  EXPECT_EQ(text.find("_t1"), std::string::npos) << text;
  std::size_t uses = 0;
  for (std::size_t at = text.find("_t0"); at != std::string::npos; at = text.find("_t0", at + 1)) ++uses;
  EXPECT_EQ(uses, 3u);  // the declaration and two uses
  EXPECT_NE(text.find("sin(x)"), std::string::npos);
}

TEST_F(CSource, PiecewiseAndConditions) {
  const ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(1)}, {pool.ge(x, i(2)), i(3)}}, i(5));
  // Branches are tried in order and the default comes last: -1 gives 1, 3 gives 3, and 1 falls
  // through to 5.
  EXPECT_EQ(body(pw), "(((x) < (0.0)) ? (1.0) : ((((x) >= (2.0)) ? (3.0) : (5.0))))");
  const ExprId both = pool.piecewise({{pool.pred_and({pool.gt(x, i(0)), pool.pred_not(pool.lt(x, i(1)))}), x}}, i(0));
  // The negation stays a negation instead of turning into >=, which matters for NaN: !(NaN < 1) is
  // true, NaN >= 1 is false.
  EXPECT_EQ(body(both), "((((x) > (0.0) && !((x) < (1.0)))) ? (x) : (0.0))");
}

TEST_F(CSource, RefusalsNameWhatTheyRefuse) {
  struct Case {
    ExprId expr;
    CEmitError::Kind kind;
    std::string text;
  };
  // An empty text means that only the kind is checked. The last two cases are opposites: a plain
  // value used as a condition, and a condition used as a value.
  const Case cases[] = {
      {pool.add({x, y}), CEmitError::Kind::UnlistedSymbol, "symbol 'y' is not listed in the vars/var_names parameter"},
      {pool.func("dilog", {x}), CEmitError::Kind::UnsupportedFunction, "function 'dilog' has no C math.h equivalent"},
      {pool.piecewise({{x, i(1)}}, i(0)), CEmitError::Kind::UnsupportedNode,
       "expression node not supported in C emission: expected a Predicate node in condition position"},
      {pool.lt(x, i(1)), CEmitError::Kind::UnsupportedNode, ""},
  };
  for (const Case& c : cases) {
    Result<std::string, CExprFailure> r = emit_c_expr(c.expr, {x}, {"x"}, "f", pool);
    ASSERT_FALSE(r.ok());
    const auto* e = std::get_if<CEmitError>(&r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(e->display(), c.text);
    }
  }
  // Lists of different lengths break a precondition, so this panics instead of returning an error.
  EXPECT_THROW((void)emit_c_expr(x, {x}, {}, "f", pool), Panic);
}

TEST_F(CSource, ShareHeavyDagsHitTheTextCap) {
  // e ← (e + 1)·(e + 2): every level doubles the inline text.
  ExprId e = x;
  // Sharing keeps the pool small, with about three new nodes per level, but written inline the
  // result would hold 2⁴⁰ copies of x, far beyond the cap of 2²⁶ bytes.
  for (int k = 0; k < 40; ++k) e = pool.mul({pool.add({e, i(1)}), pool.add({e, i(2)})});
  Result<std::string, CExprFailure> r = emit_c_expr(e, {x}, {"x"}, "f", pool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure_display(r.error()), "C text would exceed 67108864 bytes");
}

TEST_F(CSource, VectorFunctionPutsTemporariesFirst) {
  const ExprId long_call = pool.func("exp", {pool.func("sin", {pool.add({x, y, pool.float_(53, 3.2525)})})});
  const std::string text = emit_c_vec({pool.mul({long_call, x}), long_call}, {x, y}, {"a", "b"}, "v", pool).value();
  EXPECT_EQ(text.substr(0, 41), "void v(double a, double b, double *out) {");
  // Both outputs use the temporary, so it has to be declared before the first assignment.
  EXPECT_LT(text.find("double _t0"), text.find("out[0]"));
  EXPECT_NE(text.find("    out[1] = _t0;\n}\n"), std::string::npos) << text;
}

// The emitted C of a wave sum, a Piecewise, the inverse hyperbolic
// functions and π, compiled with the system's gcc, agrees with eval_f64 at a
// few points.
TEST_F(CSource, EmittedCCompilesAndAgreesWithEvaluation) {
  if (std::system("gcc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gcc not found";
  const ExprId wave = test::wave_sum(pool, x);
  // The default branch sees only x ≥ 0, so gamma's argument is at least 1 and stays clear of its
  // poles.
  const ExprId pw =
      pool.piecewise({{pool.lt(x, i(0)), pool.func("atan", {x})}}, pool.func("gamma", {pool.add({x, i(1)})}));
  // The arguments stay inside the real domains: x² + 2 is at least 2 for acosh, and x/4 lies
  // between -0.625 and 0.75 at the chosen points for atanh.
  const ExprId hyperbolic =
      pool.add({pool.func("asinh", {x}), pool.func("acosh", {pool.add({pool.pow(x, i(2)), i(2)})}),
                pool.func("atanh", {pool.mul({pool.rational_i32(1, 4), x})})});
  const ExprId e = pool.add({wave, pw, pool.func("sign", {x}), hyperbolic, pool.mul({pool.pi_symbol(), x})});
  const std::string fn = expr_c(e);
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char dir[] = "/tmp/veltrane_c_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string src = std::string(dir) + "/f.c", bin = std::string(dir) + "/f";
  const double points[] = {-2.5, -0.25, 0.0, 0.75, 3.0};
  {
    // The enclosing block closes the stream, which flushes the source to disk before gcc reads it.
    std::ofstream out(src);
    out << "#include <math.h>\n#include <stdio.h>\n" << fn << "int main(void) {\n";
    // 17 significant digits bring a double back exactly. The lines come out in the order of
    // points, which the reading loop below relies on.
    for (double p : points) out << "  printf(\"%.17g\\n\", f(" << c_float_literal(p) << "));\n";
    out << "  return 0;\n}\n";
  }
  ASSERT_EQ(std::system(("gcc -O1 -o " + bin + " " + src + " -lm").c_str()), 0) << fn;
  FILE* pipe = popen(bin.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  for (double p : points) {
    double got = 0;
    ASSERT_EQ(std::fscanf(pipe, "%lf", &got), 1);
    F64Bindings b;
    b[x] = p;
    const std::optional<double> value = eval_f64(e, b, pool);
    ASSERT_TRUE(value.has_value());
    const double want = *value;
    // The tolerance is absolute up to magnitude 1 and relative above it: a value of 30 may differ
    // by 3e-11.
    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << p;
  }
  pclose(pipe);
  std::remove(src.c_str());
  std::remove(bin.c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(dir);
}

}  // namespace
}  // namespace veltrane
