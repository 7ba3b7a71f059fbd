/*
 * Compares the SMT-LIB export, character by character, with expected scripts, terms and error
 * messages. The fixture's helpers enter the exporter at different depths: to_smtlib for a whole
 * script, or smtlib_term with a context set up by hand for a single term, while some tests call
 * smtlib_formula or write_smtlib_script on a Formula of their own. Most helpers turn a failure
 * into its display text, so accepted and refused input can share one table. Expected operand order
 * is part of the comparison, and some tests intern nodes directly to fix it.
 */
#include "logic/smtlib.hpp"

#include <gtest/gtest.h>

#include "kernel/walk.hpp"

namespace veltrane {
namespace {

// `pool` must be declared before the symbols, whose initialisers use it in declaration order.
// gtest builds a new fixture for each test, so symbols that one test adds, such as a second "x",
// do not reach another.
class Smtlib : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId p = pool.symbol("p", Domain::Positive);
  // Present to be refused: a Complex symbol has no SMT-LIB sort, and the tests check at which
  // point that is reported.
  ExprId c = pool.symbol("c", Domain::Complex);

  ExprId i(int v) { return pool.integer(v); }
  ExprId pw(ExprId b, int e) { return pool.pow(b, i(e)); }

  // Returns the script, or "ERROR " and the message. A script starts with a comment line, so the
  // prefix cannot be confused with one, and callers test for it before cutting pieces out.
  std::string script(ExprId e, SmtlibOptions o = {}) {
    auto r = to_smtlib(e, pool, o);
    if (!r) return "ERROR " + r.error().display();
    return *r;
  }
  // The asserted formula (the last assertion's body), or the error display.
  std::string asserted(ExprId e, SmtlibOptions o = {}) {
    // The search runs from the end because domain assertions such as (> p 0) are written before
    // the formula and must be passed over.
    std::string s = script(e, o);
    if (s.rfind("ERROR ", 0) == 0) return s.substr(6);
    auto at = s.rfind("(assert ");
    auto end = s.find('\n', at);
    // "(assert " has 8 characters, and the 9 also takes off the closing parenthesis. For "(assert
    // (> x 0))" alone, at = 0 and end = 16, so 7 characters from position 8 give "(> x 0)".
    return s.substr(at + 8, end - at - 9);
  }
  // Cuts the name out of the logic line, skipping the 11 characters of "(set-logic ". With no such
  // line the whole text comes back, still carrying the "ERROR " prefix that RequestedLogics
  // strips.
  std::string logic_of(ExprId e, SmtlibOptions o = {}) {
    std::string s = script(e, o);
    auto at = s.find("(set-logic ");
    if (at == std::string::npos) return s;
    return s.substr(at + 11, s.find(')', at) - at - 11);
  }
  // The text of a term in a context with the given coercion.
  std::string term(ExprId e, bool coerce = false) {
    SmtlibContext ctx(pool);
    // In a full export the writer decides this from the whole formula. Setting it by hand lets a
    // table check one term in both modes, and calling smtlib_term directly means a refusal comes
    // from the term writer and not from an earlier pass.
    ctx.coerce_to_real = coerce;
    auto t = smtlib_term(ctx, e);
    if (!t) return t.error().display();
    return t->text;
  }
  // For tests that need the error's kind and not its text. An export that unexpectedly succeeds
  // fails the expectation and yields a default error, so error() is not asked of a success.
  SmtlibError error_of(ExprId e, SmtlibOptions o = {}) {
    auto r = to_smtlib(e, pool, o);
    EXPECT_FALSE(r.ok());
    return r.ok() ? SmtlibError{} : r.error();
  }
};

TEST_F(Smtlib, CompleteScriptOfARealInterval) {
  // Fixes the order of the lines as well as their text: header, logic, model option, declarations,
  // assertions, then the two commands.
  EXPECT_EQ(script(pool.pred_and({pool.gt(x, i(0)), pool.lt(x, i(1))})),
            "; veltrane SMT-LIB 2 export\n"
            "(set-logic QF_LRA)\n"
            "(set-option :produce-models true)\n"
            "(declare-fun x () Real)\n"
            "(assert (and (> x 0) (< x 1)))\n"
            "(check-sat)\n"
            "(get-model)\n");
  // The same interval over an Integer symbol changes only the logic and the declared sort; the
  // numerals look alike in both.
  ExprId kk = pool.pred_and({pool.gt(k, i(0)), pool.lt(k, i(1))});
  EXPECT_EQ(script(kk),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LIA)\n(set-option :produce-models true)\n"
            "(declare-fun k () Int)\n(assert (and (> k 0) (< k 1)))\n(check-sat)\n(get-model)\n");
  // Domain assertions come after the declarations, before the formula.
  EXPECT_EQ(script(pool.lt(p, y), {std::nullopt, true, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun p () Real)\n(declare-fun y () Real)\n"
            "(assert (> p 0))\n(assert (< p y))\n(check-sat)\n");
}

TEST_F(Smtlib, OptionsDropTheirLines) {
  ExprId f = pool.gt(x, i(0));
  const std::string body = "; veltrane SMT-LIB 2 export\n(set-logic QF_LRA)\n";
  const std::string rest = "(declare-fun x () Real)\n(assert (> x 0))\n";
  // The options are given in the order logic, check-sat, model. The model flag governs two lines
  // at once, the produce-models option and the (get-model) command, and works without check-sat.
  EXPECT_EQ(script(f, {std::nullopt, false, true}),
            body + "(set-option :produce-models true)\n" + rest + "(get-model)\n");
  EXPECT_EQ(script(f, {std::nullopt, true, false}), body + rest + "(check-sat)\n");
  EXPECT_EQ(script(f, {std::nullopt, false, false}), body + rest);
}

// Integer powers are written out as products, and a negative exponent as 1 over the product.
// Whatever cannot be expanded is refused with a message that names the exponent.
TEST_F(Smtlib, Powers) {
  // 128 factors is the longest expansion accepted, and the table has 129 and -129 just past it, so
  // the limit is inclusive and applies to the size of the exponent.
  std::string x128 = "(*";
  for (int j = 0; j < 128; ++j) x128 += " x";
  x128 += ")";
  // 2^70 is outside the 64-bit range and gets a message of its own, apart from the one for
  // exponents that are merely too large.
  const BigInt big = BigInt(1) << 70;
  // -2^63 does fit in 64 bits but its absolute value does not, so comparing its size with the
  // limit must not overflow.
  const BigInt min64 = -(BigInt(1) << 63);
  struct Case {
    ExprId expr;
    bool coerce;
    std::string text;
  };
  // Under coercion an Int base is multiplied as Int and wrapped once, as in (to_real (* k k)),
  // while a Real base is left bare. Without coercion the numerals stay plain.
  const Case cases[] = {
      {pw(x, 3), false, "(* x x x)"},
      {pw(x, -2), false, "(/ 1 (* x x))"},
      {pw(i(2), -1), false, "(/ 1 2)"},
      {pw(x, 0), false, "1"},
      {pw(x, 1), false, "x"},
      {pw(x, 128), false, x128},
      {pw(k, -1), true, "(/ (to_real 1) (to_real k))"},
      {pw(k, -1), false, "(/ 1 k)"},
      {pw(k, -2), true, "(/ (to_real 1) (to_real (* k k)))"},
      {pw(x, -1), true, "(/ (to_real 1) x)"},
      {pw(pool.add({x, i(1)}), 2), false, "(* (+ x 1) (+ x 1))"},
      {pw(x, 129), false,
       "to_smtlib: unsupported power: |129| exceeds MAX_POW_EXPANSION (128); SMT-LIB 2 has no portable `^`, so "
       "powers are expanded into products"},
      {pw(x, -129), false,
       "to_smtlib: unsupported power: |-129| exceeds MAX_POW_EXPANSION (128); SMT-LIB 2 has no portable `^`, so "
       "powers are expanded into products"},
      {pool.pow(x, pool.intern(node::Integer{min64})), false,
       "to_smtlib: unsupported power: |-9223372036854775808| exceeds MAX_POW_EXPANSION (128); SMT-LIB 2 has no "
       "portable `^`, so powers are expanded into products"},
      {pool.pow(x, pool.intern(node::Integer{big})), false,
       "to_smtlib: unsupported power: exponent 1180591620717411303424 does not fit in i64"},
      {pool.pow(x, pool.rational_i32(1, 2)), false,
       "to_smtlib: unsupported power: exponent must be an integer literal, got a rational"},
      {pool.pow(x, y), false, "to_smtlib: unsupported power: exponent must be an integer literal, got a symbol"},
      {pool.pow(x, pool.add({y, i(1)})), false,
       "to_smtlib: unsupported power: exponent must be an integer literal, got a sum"},
      // The base is written (and refused) even for a zero exponent.
      {pw(pool.func("sin", {x}), 0), false, "to_smtlib: unsupported function: sin/1"},
  };
  // Both outcomes are compared through term(), so a row expects either the written term or the
  // full error text.
  for (const auto& t : cases) EXPECT_EQ(term(t.expr, t.coerce), t.text);
}

TEST_F(Smtlib, NumbersToPowersAndNumericFactorsAreOneLiteral) {
  // The linear logics multiply only a numeral coefficient by a symbol, so a
  // power of a number is its value and the numeric factors of a product are
  // one coefficient, standing where the first of them stood.
  auto mul = [&](std::vector<ExprId> f) { return pool.intern(node::Mul{std::move(f)}); };
  // The lambda above interns the product node directly, which keeps the factors in the order
  // given; the rows on where the coefficient stands depend on that. So {2, k, 2^3} gives (* 16 k),
  // with 16 in the place of the 2, and {x, 2, 3} gives (* x 6).
  struct Case {
    ExprId expr;
    bool coerce;
    std::string text;
  } cases[] = {
      {pw(i(2), 3), false, "8"},
      {pw(i(-2), 3), false, "(- 8)"},
      {pw(i(2), -2), false, "(/ 1 4)"},
      {pw(i(2), -2), true, "(/ (to_real 1) (to_real 4))"},
      {pw(pool.rational_i32(1, 2), 2), false, "(/ 1 4)"},
      {pw(pool.rational_i32(-2, 3), -1), false, "(/ (- 3) 2)"},
      {pw(pool.add({i(1), i(2)}), 2), false, "9"},
      {pw(i(0), 2), false, "0"},
      {mul({x, pw(i(2), 3)}), false, "(* x 8)"},
      {mul({x, i(2), i(3)}), false, "(* x 6)"},
      {mul({i(2), k, pw(i(2), 3)}), false, "(* 16 k)"},
      {mul({pool.rational_i32(1, 2), x, i(4)}), false, "(* (/ 2 1) x)"},
      {mul({pool.add({i(2), i(1)}), x}), false, "(* 3 x)"},
      {mul({i(2), pool.rational_i32(1, 2)}), false, "(/ 1 1)"},
      // One number factor is written as it is.
      {mul({i(2), x}), false, "(* 2 x)"},
      // A coefficient of a sum or product is carried into it.
      {mul({i(2), pool.add({x, i(1)})}), false, "(+ (* 2 x) 2)"},
      {mul({i(2), mul({i(3), x})}), false, "(* 6 x)"},
      {mul({pool.rational_i32(-1, 2), pool.add({x, mul({i(4), y})})}), false,
       "(+ (* (/ (- 1) 2) x) (* (/ (- 2) 1) y))"},
      {mul({i(2), pool.add({k, x})}), true, "(+ (* (to_real 2) x) (to_real (* 2 k)))"},
      {mul({i(2), pool.add({i(1), mul({x, y})})}), false, "(+ 2 (* 2 x y))"},
      // 0 to a negative power has no value; writing (/ 1 0) would make a
      // different question, since SMT-LIB division by zero is unspecified.
      {pw(i(0), -1), false,
       "to_smtlib: unsupported power: 0 to the power -1 has no value; a division by zero would change what is "
       "being asked"},
      {mul({x, pw(pool.add({i(1), i(-1)}), -2)}), false,
       "to_smtlib: unsupported power: 0 to the power -2 has no value; a division by zero would change what is "
       "being asked"},
  };
  // Once a rational takes part, the folded number is written as a fraction even when it is whole:
  // 1/2 times 4 gives (/ 2 1). Carrying -1/2 into x + 4y multiplies it with the inner 4 and gives
  // (/ (- 2) 1) for y. The expression is printed on failure because the rows have no names.
  for (const auto& t : cases) EXPECT_EQ(term(t.expr, t.coerce), t.text) << display_plain(pool, t.expr);
  // 2^3 and 3^2 are numbers once folded, so they must not count as nonlinear: the logic stays
  // QF_LRA and the text has no product of two numerals.
  ExprId f = pool.lt(mul({x, pw(i(2), 3)}), pw(i(3), 2));
  EXPECT_EQ(logic_of(f), "QF_LRA");
  EXPECT_EQ(asserted(f), "(< (* x 8) 9)");
  EXPECT_EQ(asserted(pool.lt(mul({k, pw(i(2), 3)}), i(1))), "(< (* k 8) 1)");
}

// The logic name is put together from what the formula uses: QF_ when it has no quantifier, L or N
// for linear or nonlinear, then I, R or both for the sorts.
TEST_F(Smtlib, NonlinearityAndLogicChoice) {
  struct Case {
    ExprId expr;
    const char* logic;
  };
  // A product of symbols, a power above 1 and a negative power of a symbol are nonlinear; x^1 and
  // 2x are not. Dividing brings in Real even when the only symbol is Int, so k times 1/2 needs
  // QF_LIRA and 1/k needs QF_NIRA.
  const Case cases[] = {
      {pool.gt(pool.mul({x, x}), i(2)), "QF_NRA"},
      {pool.gt(pool.mul({i(2), x}), i(2)), "QF_LRA"},
      {pool.gt(pw(x, 2), i(0)), "QF_NRA"},
      {pool.gt(pw(x, -1), i(0)), "QF_NRA"},
      {pool.gt(pw(i(3), 2), i(0)), "QF_LRA"},  // no symbols at all: Real numerals
      {pool.gt(pw(x, 1), i(0)), "QF_LRA"},
      {pool.gt(pool.add({pw(x, 2), i(1)}), i(0)), "QF_NRA"},
      {pool.gt(pool.mul({k, pool.rational_i32(1, 2)}), i(0)), "QF_LIRA"},
      {pool.gt(pool.mul({k, k}), i(0)), "QF_NIA"},
      {pool.gt(pw(k, -1), i(0)), "QF_NIRA"},
      {pool.lt(k, y), "QF_LIRA"},
      {pool.exists(x, pool.gt(x, i(0))), "LRA"},
      {pool.forall(k, pool.gt(pool.mul({k, k}), i(-1))), "NIA"},
      {pool.forall(k, pool.gt(k, y)), "LIRA"},
  };
  // The asserted text is printed on failure, to show which formula was given the wrong logic.
  for (const auto& t : cases) EXPECT_EQ(logic_of(t.expr), t.logic) << asserted(t.expr);
  // x^2 + 1 > 0 sets the nonlinear flag in the context too.
  SmtlibContext ctx(pool);
  // Here the context is filled by smtlib_formula alone, with no script around it. The square sits
  // inside a sum, so the flag has to be raised from below the top of the term.
  auto text = smtlib_formula(ctx, Formula::atom(PredicateKind::Gt, {pool.add({pw(x, 2), i(1)}), i(0)}));
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(ctx.nonlinear);
  EXPECT_TRUE(ctx.uses_real);
  // The numerals 1 and 0 do not count as a use of Int. If they did, almost every Real formula
  // would be moved to a mixed logic.
  EXPECT_FALSE(ctx.uses_int);
  EXPECT_FALSE(ctx.quantified);
}

TEST_F(Smtlib, MixedIntAndRealCoercesTheIntSide) {
  EXPECT_EQ(asserted(pool.lt(k, y)), "(< (to_real k) y)");
  // Coercion is a property of the whole script and not of one comparison: y < 3 has no Int symbol,
  // yet its 3 is wrapped because k occurs in the other conjunct.
  EXPECT_EQ(asserted(pool.pred_and({pool.lt(k, y), pool.lt(y, i(3))})), "(and (< (to_real k) y) (< y (to_real 3)))");
  // In a mixed sum each Int operand is wrapped separately, which leaves the Real operand y bare.
  EXPECT_EQ(asserted(pool.lt(pool.add({k, y, i(1)}), i(0))), "(< (+ y (to_real k) (to_real 1)) (to_real 0))");
  // Without Int symbols nothing is wrapped, unless the requested logic has
  // both sorts.
  EXPECT_EQ(asserted(pool.lt(pool.add({y, i(1)}), i(0))), "(< (+ y 1) 0)");
  // In a logic with both sorts a bare numeral is an Int, so asking for QF_LIRA forces the wrapping
  // even though the formula itself is purely Real.
  EXPECT_EQ(asserted(pool.lt(pool.add({y, i(1)}), i(0)), {"QF_LIRA", true, true}), "(< (+ y (to_real 1)) (to_real 0))");
  // The domain assertion for p follows the same mode as the formula: its zero is wrapped too, or
  // it would compare a Real with an Int.
  EXPECT_EQ(script(pool.gt(p, i(1)), {"QF_LIRA", false, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LIRA)\n(declare-fun p () Real)\n"
            "(assert (> p (to_real 0)))\n(assert (> p (to_real 1)))\n");
  // Int-only comparisons stay Int.
  EXPECT_EQ(asserted(pool.lt(k, i(3))), "(< k 3)");
}

TEST_F(Smtlib, NumbersAndFunctions) {
  struct Case {
    ExprId expr;
    bool coerce;
    std::string text;
  };
  // SMT-LIB has no negative literals, so a minus sign becomes an application, and in a fraction it
  // goes on the numerator. The standard `abs` is defined on Int only, so a Real argument is
  // written as an `ite` that repeats it three times. Empty sums and products become 0 and 1, and a
  // single operand is written without its operator. An all-Int product such as (* k 2) stays
  // unwrapped even under coercion.
  const Case cases[] = {
      {i(-3), false, "(- 3)"},
      {i(0), false, "0"},
      {pool.rational_i32(-3, 4), false, "(/ (- 3) 4)"},
      {pool.rational_i32(-3, 4), true, "(/ (to_real (- 3)) (to_real 4))"},
      {pool.intern(node::Integer{-(BigInt(1) << 80)}), false, "(- 1208925819614629174706176)"},
      {pool.func("abs", {k}), false, "(abs k)"},
      {pool.func("abs", {y}), false, "(ite (>= y 0) y (- y))"},
      {pool.func("abs", {y}), true, "(ite (>= y (to_real 0)) y (- y))"},
      {pool.func("abs", {x, y}), false, "to_smtlib: unsupported function: abs/2"},
      {pool.func("sin", {x}), false, "to_smtlib: unsupported function: sin/1"},
      {pool.func("f", {}), false, "to_smtlib: unsupported function: f/0"},
      {pool.intern(node::Add{{}}), false, "0"},
      {pool.intern(node::Mul{{}}), false, "1"},
      {pool.intern(node::Add{{x}}), false, "x"},
      {pool.mul({k, y}), true, "(* y (to_real k))"},
      {pool.mul({k, i(2)}), true, "(* k 2)"},
      {pool.float_(53, 0.5), false,
       "to_smtlib: unsupported expression: float literal 5.0000000000000000e-1; a float is not an exact rational "
       "question, so exporting it would change what is being asked"},
      {pool.big_o(x), false,
       "to_smtlib: unsupported expression: O(...) is an asymptotic order bound, not a value an SMT solver can "
       "reason about"},
      {pool.intern(node::RootSum{pool.add({pw(x, 2), i(1)}), x, x}), false,
       "to_smtlib: unsupported expression: RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no such "
       "term"},
      {pool.gt(x, i(0)), false,
       "to_smtlib: unsupported expression: a Bool-valued predicate used where an arithmetic term is required; "
       "SMT-LIB 2 does not coerce Bool to Int/Real"},
      {pool.forall(x, pool.gt(x, i(0))), false,
       "to_smtlib: unsupported expression: a quantified formula used where an arithmetic term is required"},
      {pool.exists(x, pool.gt(x, i(0))), false,
       "to_smtlib: unsupported expression: a quantified formula used where an arithmetic term is required"},
      {c, false, "to_smtlib: unsupported domain: symbol \"c\" is Complex; SMT-LIB arithmetic is ordered and real"},
  };
  // As in Powers, refusals are compared by their full message, since the message is what tells the
  // user which construct was at fault.
  for (const auto& t : cases) EXPECT_EQ(term(t.expr, t.coerce), t.text);
}

TEST_F(Smtlib, Piecewise) {
  // The branches become nested `ite` terms tried in the order given, with the default as the
  // innermost else. At x = -2 the first test fails, the second holds and the value is 2.
  ExprId pwx = pool.piecewise({{pool.gt(x, i(0)), x}, {pool.lt(x, i(-1)), i(2)}}, i(0));
  EXPECT_EQ(term(pwx), "(ite (> x 0) x (ite (< x (- 1)) 2 0))");
  // With coercion on, the numerals in the conditions, in the branch values and in the default are
  // all wrapped, so both arms of every `ite` have sort Real.
  EXPECT_EQ(term(pwx, true), "(ite (> x (to_real 0)) x (ite (< x (to_real (- 1))) (to_real 2) (to_real 0)))");
  // Here the condition, the branch and the default are all Int, so the term is left in Int
  // although coercion is on.
  ExprId pwk = pool.piecewise({{pool.pred_and({pool.gt(k, i(0)), pool.pred_true()}), k}}, i(1));
  EXPECT_EQ(term(pwk, true), "(ite (and (> k 0) true) k 1)");
  // With no branches there is nothing to choose and the default stands alone.
  EXPECT_EQ(term(pool.piecewise({}, y)), "y");
  // A condition that is not a formula is refused with the conversion's text.
  EXPECT_EQ(term(pool.piecewise({{x, i(1)}}, i(0))),
            "to_smtlib: not a formula: expression is not a predicate or quantified formula");
  // The condition is a predicate this time, but a relation with one operand; the conversion's
  // message about that comes through as the term's own error.
  EXPECT_EQ(term(pool.piecewise({{pool.predicate(PredicateKind::Lt, {x}), i(1)}}, i(0))),
            "to_smtlib: not a formula: relation arity must be 2");
}

TEST_F(Smtlib, FormulasAndAtoms) {
  // Writes a hand-built Formula with a new context for each call, so neither bound names nor flags
  // carry over from one line to the next. Skipping to_smtlib also makes malformed atoms reach the
  // writer itself.
  auto text = [&](const Formula& f) {
    SmtlibContext ctx(pool);
    auto r = smtlib_formula(ctx, f);
    return r ? *r : r.error().display();
  };
  ExprId a = pool.gt(x, i(0)), b = pool.lt(y, i(1));
  using F = Formula;
  // Inequality is written as a negated equality; the other relations map straight to their SMT-LIB
  // operators.
  EXPECT_EQ(text(F::atom(PredicateKind::Ne, {x, i(1)})), "(not (= x 1))");
  EXPECT_EQ(text(F::atom(PredicateKind::Le, {x, y})), "(<= x y)");
  EXPECT_EQ(text(F::atom(PredicateKind::Ge, {x, y})), "(>= x y)");
  EXPECT_EQ(text(F::atom(PredicateKind::Eq, {x, y})), "(= x y)");
  // An empty conjunction is true and an empty disjunction false, the neutral values of each. An
  // `and` with no operands would not be accepted by a solver.
  EXPECT_EQ(text(F::atom(PredicateKind::And, {})), "true");
  EXPECT_EQ(text(F::atom(PredicateKind::Or, {})), "false");
  // A single operand is written as itself, with no `and` around it.
  EXPECT_EQ(text(F::atom(PredicateKind::And, {a})), "(> x 0)");
  // Operands held in one atom come out as one flat `and`. This differs from a Formula converted
  // from an expression, whose chains are nested in pairs.
  EXPECT_EQ(text(F::atom(PredicateKind::And, {a, b, pool.pred_not(a)})), "(and (> x 0) (< y 1) (not (> x 0)))");
  EXPECT_EQ(text(F::atom(PredicateKind::Or, {a, b})), "(or (> x 0) (< y 1))");
  EXPECT_EQ(text(F::atom(PredicateKind::Or, {a, x})),
            "to_smtlib: not a formula: expression is not a predicate or quantified formula");
  EXPECT_EQ(text(F::atom(PredicateKind::Not, {a})), "(not (> x 0))");
  // Operand counts are checked by the writer because an atom can be built with any number of them.
  // The same mistake made through to_smtlib is caught by the conversion, in other words.
  EXPECT_EQ(text(F::atom(PredicateKind::Not, {a, b})), "to_smtlib: not a formula: Not needs exactly 1 operand, got 2");
  EXPECT_EQ(text(F::atom(PredicateKind::True, {})), "true");
  EXPECT_EQ(text(F::atom(PredicateKind::False, {})), "false");
  EXPECT_EQ(text(F::atom(PredicateKind::Lt, {x, y, i(0)})),
            "to_smtlib: not a formula: relation \"<\" needs exactly 2 operands, got 3");
  EXPECT_EQ(text(F::atom(PredicateKind::Ge, {x})),
            "to_smtlib: not a formula: relation \">=\" needs exactly 2 operands, got 1");
  // Double negation is kept, not simplified: the export mirrors the formula it is given.
  EXPECT_EQ(text(F::not_(F::not_(F::or_(F::true_(), F::false_())))), "(not (not (or true false)))");
  // Left chains and right-nested ones keep their shape.
  EXPECT_EQ(text(formula_from_expr(pool.pred_or({a, b, a}), pool).value()), "(or (or (> x 0) (< y 1)) (> x 0))");
  // The inner `and` stays a group of its own on the right; nothing is flattened, so the
  // parentheses show how the expression was built.
  EXPECT_EQ(text(formula_from_expr(pool.pred_and({a, pool.pred_and({b, a})}), pool).value()),
            "(and (> x 0) (and (< y 1) (> x 0)))");
  // Through to_smtlib, conversion failures are NotAFormula.
  EXPECT_EQ(asserted(pool.predicate(PredicateKind::Lt, {x, y, i(0)})),
            "to_smtlib: not a formula: relation arity must be 2");
  // The same malformed Not as above, now stopped by the conversion before the writer sees it,
  // hence the different wording.
  EXPECT_EQ(asserted(pool.predicate(PredicateKind::Not, {a, b})),
            "to_smtlib: not a formula: Not predicate arity must be 1");
  EXPECT_EQ(asserted(pool.add({x, i(1)})),
            "to_smtlib: not a formula: expression is not a predicate or quantified formula");
}

TEST_F(Smtlib, Quantifiers) {
  // A bound variable gets no declaration and no top-level assertion; its domain becomes a guard
  // inside the quantifier. Under `forall` the guard must be an implication: joined by `and`, the
  // formula would be false at p = -1, which is not a value p can take.
  EXPECT_EQ(script(pool.forall(p, pool.gt(p, i(0)))),
            "; veltrane SMT-LIB 2 export\n(set-logic LRA)\n(set-option :produce-models true)\n"
            "(assert (forall ((p Real)) (=> (> p 0) (> p 0))))\n(check-sat)\n(get-model)\n");
  // Under `exists` the guard is joined by `and`. An implication would already be satisfied by any
  // value outside the domain, such as p = -1.
  EXPECT_EQ(asserted(pool.exists(p, pool.lt(p, y))), "(exists ((p Real)) (and (> p 0) (< p y)))");
  // The other two restricted domains have guards of their own, >= 0 and not = 0. Real and Integer
  // variables need none, because the sort says it all.
  ExprId nn = pool.symbol("n", Domain::NonNegative), nz = pool.symbol("z", Domain::NonZero);
  EXPECT_EQ(asserted(pool.exists(nn, pool.lt(nn, y))), "(exists ((n Real)) (and (>= n 0) (< n y)))");
  EXPECT_EQ(asserted(pool.forall(nz, pool.lt(nz, y))), "(forall ((z Real)) (=> (not (= z 0)) (< z y)))");
  EXPECT_EQ(asserted(pool.forall(k, pool.exists(x, pool.lt(k, x)))),
            "(forall ((k Int)) (exists ((x Real)) (< (to_real k) x)))");
  // In mixed mode the guard's zero of a Real variable is Real.
  EXPECT_EQ(asserted(pool.forall(p, pool.lt(k, p))), "(forall ((p Real)) (=> (> p (to_real 0)) (< (to_real k) p)))");
  // Quoted names are bound as quoted.
  ExprId odd = pool.symbol("a b", Domain::Real);
  EXPECT_EQ(asserted(pool.forall(odd, pool.gt(odd, i(0)))), "(forall ((|a b| Real)) (> |a b| 0))");

  // The binder's domain is checked even though the body never mentions c.
  EXPECT_EQ(asserted(pool.forall(c, pool.gt(x, i(0)))),
            "to_smtlib: unsupported domain: symbol \"c\" is Complex; SMT-LIB arithmetic is ordered and real");
  // Only a symbol can be bound. The message names the quantifier and says what stood in the
  // symbol's place.
  EXPECT_EQ(asserted(pool.forall(i(2), pool.gt(x, i(0)))),
            "to_smtlib: not a formula: forall must bind a symbol, got an integer");
  EXPECT_EQ(asserted(pool.exists(pool.add({x, y}), pool.gt(x, i(0)))),
            "to_smtlib: not a formula: exists must bind a symbol, got a sum");
  // The bound stack is restored when the body fails.
  SmtlibContext ctx(pool);
  // Calls the quantifier writer directly, with a body that fails on `sin` after x has been pushed,
  // so that the context can be looked at afterwards.
  auto r = smtlib_quantifier(ctx, "forall", x, Formula::atom(PredicateKind::Lt, {x, pool.func("sin", {x})}));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(ctx.bound_names.empty());
  // Unlike the stack, the set keeps x after the scope is left. It records names that were bound
  // somewhere, which is a different question from what is in scope now.
  EXPECT_EQ(ctx.bound_set, std::set<std::string>{"x"});
}

TEST_F(Smtlib, SymbolConflicts) {
  // In the pool a symbol is its name together with its domain, so this is a second symbol beside
  // the Real x. A script has one namespace and could not declare both. The message lists the
  // domains in the order met, so swapping the operands swaps them.
  ExprId x_int = pool.symbol("x", Domain::Integer);
  EXPECT_EQ(asserted(pool.lt(x, x_int)),
            "to_smtlib: symbol conflict: symbol \"x\" occurs with domains Real and Integer");
  EXPECT_EQ(asserted(pool.lt(x_int, x)),
            "to_smtlib: symbol conflict: symbol \"x\" occurs with domains Integer and Real");
  // A bound variable and a free symbol of one name cannot share the namespace.
  EXPECT_EQ(asserted(pool.pred_and({pool.gt(x, i(0)), pool.forall(x, pool.gt(x, i(1)))})),
            "to_smtlib: symbol conflict: symbol \"x\" occurs both quantifier-bound and free");
  // The same clash with the bound use first and the free one, inside a sum, second: it has to be
  // found in either order.
  EXPECT_EQ(asserted(pool.pred_and({pool.forall(x, pool.gt(x, i(1))), pool.gt(pool.add({x, i(1)}), i(0))})),
            "to_smtlib: symbol conflict: symbol \"x\" occurs both quantifier-bound and free");
  // Shadowing and separate quantifiers over one name are fine.
  EXPECT_EQ(asserted(pool.pred_and({pool.forall(x, pool.gt(x, i(1))), pool.exists(x, pool.lt(x, i(0)))})),
            "(and (forall ((x Real)) (> x 1)) (exists ((x Real)) (< x 0)))");
  // The inner x shadows the outer one, as SMT-LIB scoping allows, so both binders can keep the
  // name.
  EXPECT_EQ(asserted(pool.forall(x, pool.exists(x, pool.lt(x, i(0))))),
            "(forall ((x Real)) (exists ((x Real)) (< x 0)))");
  // The sorts are collected before anything is written: the Complex symbol
  // is reported although the float comes first.
  EXPECT_EQ(asserted(pool.lt(pool.float_(53, 1.0), c)),
            "to_smtlib: unsupported domain: symbol \"c\" is Complex; SMT-LIB arithmetic is ordered and real");
  // Names in messages are quoted with escapes.
  ExprId weird = pool.symbol("a\"b\\\n", Domain::Complex);
  // Quote, backslash and newline are escaped in the message. The backslash would also make the
  // name impossible to quote, but it is the Complex domain that gets reported.
  EXPECT_EQ(asserted(pool.lt(weird, i(0))),
            "to_smtlib: unsupported domain: symbol \"a\\\"b\\\\\\n\" is Complex; SMT-LIB arithmetic is ordered and "
            "real");
}

TEST_F(Smtlib, SymbolQuoting) {
  struct Case {
    const char* name;
    const char* quoted;
  };
  // A name stays bare when it consists of letters, digits and the permitted punctuation, does not
  // start with a digit and is not reserved. Anything else goes between bars, including the empty
  // name. Case matters: `Int` is reserved and `int` is not.
  const Case cases[] = {
      {"x", "x"},
      {"x_1.y", "x_1.y"},
      {"~!@$%^&*_-+=<>.?/", "~!@$%^&*_-+=<>.?/"},
      {"assert", "|assert|"},
      {"a b", "|a b|"},
      {"2x", "|2x|"},
      {"", "||"},
      {"\u03b1", "|\u03b1|"},
      {"x#", "|x#|"},
      {"Int", "|Int|"},
      {"int", "int"},
      {"(", "|(|"},
  };
  for (const auto& t : cases) EXPECT_EQ(smtlib_quote_symbol(t.name).value(), t.quoted) << t.name;
  // Words that are spelled like ordinary symbols but already have a meaning in SMT-LIB, so each
  // must come out between bars.
  const char* reserved[] = {
      "!",           "_",          "as",        "let",           "exists",      "forall",       "match",
      "par",         "assert",     "check-sat", "declare-const", "declare-fun", "declare-sort", "define-fun",
      "define-sort", "exit",       "get-model", "get-value",     "push",        "pop",          "set-info",
      "set-logic",   "set-option", "Bool",      "Int",           "Real",        "true",         "false",
      "not",         "and",        "or",        "xor",           "ite",         "distinct",     "abs",
      "div",         "mod",        "to_real",   "to_int",        "is_int",      "divisible"};
  // Pins the length of the list, so a word dropped or doubled while editing it is noticed.
  EXPECT_EQ(std::size(reserved), 41u);
  for (const char* r : reserved) EXPECT_EQ(smtlib_quote_symbol(r).value(), "|" + std::string(r) + "|");
  // Bars are the only way to quote and have no escape inside them, so a name holding a bar or a
  // backslash cannot be written at all.
  for (const char* bad : {"a|b", "a\\b"}) {
    auto r = smtlib_quote_symbol(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SmtlibError::Kind::SymbolConflict);
  }
  EXPECT_EQ(smtlib_quote_symbol("a|b").error().display(),
            "to_smtlib: symbol conflict: symbol name \"a|b\" contains '|' or '\\', which SMT-LIB 2 cannot quote");
  // The backslash is doubled inside the quoted name, where escapes apply, but stands single in the
  // explanation after it.
  EXPECT_EQ(smtlib_quote_symbol("a\\b").error().display(),
            "to_smtlib: symbol conflict: symbol name \"a\\\\b\" contains '|' or '\\', which SMT-LIB 2 cannot quote");
  // Through a script: declarations and uses are quoted alike.
  ExprId s1 = pool.symbol("assert", Domain::Real), s2 = pool.symbol("2x", Domain::Integer);
  // Declarations follow the order of the names and not of their use: 2x comes before assert
  // although assert is the left operand.
  EXPECT_EQ(script(pool.lt(s1, s2), {std::nullopt, false, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LIRA)\n(declare-fun |2x| () Int)\n"
            "(declare-fun |assert| () Real)\n(assert (< |assert| (to_real |2x|)))\n");
  // The refusal also comes out of the full export, so such a name cannot slip into a script
  // through a declaration.
  EXPECT_EQ(asserted(pool.lt(pool.symbol("a|b", Domain::Real), i(0))).rfind("to_smtlib: symbol conflict: ", 0), 0u);
}

// A name a theory gives a meaning is written under a name of its own, the
// same in the declaration, the guards and every use, and distinct from every
// other symbol of the formula.
TEST_F(Smtlib, TheoryNamesAreRenamed) {
  // Set up so that the obvious new name is taken: "and" would become v_and, but a symbol of that
  // name is already in the formula.
  const ExprId a = pool.symbol("and", Domain::Positive), v = pool.symbol("v_and", Domain::Real);
  const ExprId t = pool.symbol("true", Domain::Real), plus = pool.symbol("+", Domain::Real);
  // The clash is resolved by one more underscore, giving v__and, and the real v_and keeps its
  // name. Declarations are ordered by the original names +, and, true, v_and, which is why v__and
  // stands before v_true.
  EXPECT_EQ(script(pool.pred_and({pool.lt(a, v), pool.lt(t, plus)}), {std::nullopt, false, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun v_+ () Real)\n(declare-fun v__and () Real)\n"
            "(declare-fun v_true () Real)\n(declare-fun v_and () Real)\n(assert (> v__and 0))\n"
            "(assert (and (< v__and v_and) (< v_true v_+)))\n");
  // With no competing symbol the plain prefix is enough. The binder, the guard and the body all
  // have to use the new name, or the body would refer to something unbound.
  EXPECT_EQ(script(pool.forall(a, pool.gt(a, i(0))), {std::nullopt, false, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic LRA)\n(assert (forall ((v_and Real)) (=> (> v_and 0) (> v_and "
            "0))))\n");
  // Besides the core and arithmetic operators this covers names from the array, bit-vector, string
  // and regular-expression theories, and names starting with a dot or an at sign, which SMT-LIB
  // reserves for solvers.
  for (const char* clash :
       {"and", "not", "=>", "<=", "select", "exp", "bvadd", "str.len", "re.all", ".x", "@x", "_", "as"})
    EXPECT_TRUE(smtlib_name_clashes(clash)) << clash;
  // Reserved words such as `assert` and `let` are not clashes, since quoting deals with them, and
  // a leading "bv" alone does not make a bit-vector name.
  for (const char* fine : {"x", "assert", "let", "pi", "bv", "bvX", "v_and", "int", "x.y"})
    EXPECT_FALSE(smtlib_name_clashes(fine)) << fine;
}

// π is a constant pinned between two rationals; what could depend on more
// of it is refused, and ∞ is no number SMT-LIB has.
TEST_F(Smtlib, PiIsPinnedAndInfinityRefused) {
  const ExprId pi = pool.pi_symbol();
  // The two bounds are 3.14159265358979 and 3.1415926535898, only 10^-14 apart; the upper one is
  // written in lowest terms. Since 3 lies outside them, the bounds alone settle the comparison and
  // it can be exported.
  EXPECT_EQ(script(pool.lt(pi, i(3)), {std::nullopt, false, false}),
            "; veltrane SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun pi () Real)\n"
            "(assert (< (/ 314159265358979 100000000000000) pi))\n(assert (< pi (/ 15707963267949 5000000000000)))\n"
            "(assert (< pi 3))\n");
  // A free x could take a value between the bounds, where a solver might pick a model that is
  // wrong for the true number, so the comparison is refused.
  EXPECT_EQ(
      asserted(pool.lt(x, pi)),
      "to_smtlib: unsupported expression: the truth of x < pi may depend on the value of \u03C0 beyond the bounds "
      "314159265358979/100000000000000 < pi < 15707963267949/5000000000000 the script can assert of it");
  // 3.14159265358979323 lies between the two bounds, so they cannot tell on which side of it pi
  // falls. The message is compared only up to the relation.
  EXPECT_EQ(asserted(pool.lt(pi, pool.rational(BigInt("314159265358979323"), BigInt("100000000000000000"))))
                .rfind("to_smtlib: unsupported expression: the truth of pi < ", 0),
            0u);
  // pi_symbol() is a symbol to the pool but stands for one fixed number, so it makes no sense as a
  // variable to range over.
  EXPECT_EQ(asserted(pool.forall(pi, pool.gt(pi, i(0)))),
            "to_smtlib: not a formula: forall cannot bind pi, which is the number \u03C0");
  EXPECT_EQ(asserted(pool.lt(pool.pos_infinity(), i(3))),
            "to_smtlib: unsupported expression: \u221E is no real number; SMT-LIB arithmetic has no infinity");
}

TEST_F(Smtlib, RequestedLogics) {
  // The plainest formula, which needs only QF_LRA. Paired with stronger, weaker and unknown names
  // it isolates the check of the name itself.
  ExprId real_linear = pool.gt(x, i(0));
  ExprId quantified_nonlinear_real = pool.forall(x, pool.gt(pool.mul({x, x}), i(0)));
  struct Case {
    ExprId expr;
    const char* logic;
    std::string outcome;  // the logic line's name, or the error
  };
  // A requested logic is kept when it covers all that the formula uses, and refused with the first
  // thing it lacks otherwise. The quantified square lacks three things in QF_LIA, of which only
  // the quantifier is reported; in LRA, which has quantifiers, it fails on nonlinearity. Names are
  // matched exactly, so lower case is unknown, and "auto" is not a name either: no request is an
  // empty option.
  const Case cases[] = {
      {real_linear, "QF_LRA", "QF_LRA"},
      {real_linear, "QF_NRA", "QF_NRA"},  // stronger than needed: kept
      {real_linear, "ALL", "ALL"},
      {quantified_nonlinear_real, "ALL", "ALL"},
      {pool.lt(k, y), "AUFLIRA", "AUFLIRA"},
      {real_linear, "QF_LIA",
       "to_smtlib: unusable logic: formula needs Real arithmetic but \"QF_LIA\" has no Real sort"},
      {pool.gt(k, i(0)), "QF_LRA",
       "to_smtlib: unusable logic: formula has Int-sorted symbols but \"QF_LRA\" has no Int sort"},
      {pool.gt(pool.mul({x, y}), i(0)), "QF_LRA",
       "to_smtlib: unusable logic: formula is nonlinear but \"QF_LRA\" is a linear logic"},
      // Checked in order: quantifiers first.
      {quantified_nonlinear_real, "QF_LIA",
       "to_smtlib: unusable logic: formula has quantifiers but \"QF_LIA\" is quantifier-free"},
      {quantified_nonlinear_real, "LRA",
       "to_smtlib: unusable logic: formula is nonlinear but \"LRA\" is a linear logic"},
      {real_linear, "qf_lra",
       "to_smtlib: unusable logic: \"qf_lra\" is not one of [\"QF_LIA\", \"QF_NIA\", \"QF_LRA\", \"QF_NRA\", "
       "\"QF_LIRA\", \"QF_NIRA\", \"LIA\", \"NIA\", \"LRA\", \"NRA\", \"LIRA\", \"NIRA\", \"AUFLIRA\", \"AUFNIRA\", "
       "\"ALL\"]"},
      {real_linear, "auto",
       "to_smtlib: unusable logic: \"auto\" is not one of [\"QF_LIA\", \"QF_NIA\", \"QF_LRA\", "
       "\"QF_NRA\", \"QF_LIRA\", \"QF_NIRA\", \"LIA\", \"NIA\", \"LRA\", \"NRA\", \"LIRA\", "
       "\"NIRA\", \"AUFLIRA\", \"AUFNIRA\", \"ALL\"]"},
  };
  for (const auto& t : cases) {
    std::string got = logic_of(t.expr, {t.logic, true, true});
    // A refusal comes back from logic_of as the whole text, so the marker is removed to leave the
    // bare message that the table holds.
    if (got.rfind("ERROR ", 0) == 0) got = got.substr(6);
    EXPECT_EQ(got, t.outcome) << t.logic;
  }
  // The same 15 names that the error for an unknown logic lists.
  EXPECT_EQ(smtlib_logic_names().size(), 15u);
  // Asserted and not just expected, because the next lines dereference the optional.
  ASSERT_TRUE(logic_features("QF_NIRA").has_value());
  EXPECT_FALSE(logic_features("QF_NIRA")->quantifiers);
  EXPECT_TRUE(logic_features("QF_NIRA")->nonlinear);
}

TEST_F(Smtlib, WriterReportsWhatItDecided) {
  // Mixes free symbols of both sorts with a bound one, so that each field of the result has
  // something to report.
  auto f = formula_from_expr(pool.pred_and({pool.lt(k, y), pool.forall(x, pool.gt(x, i(0)))}), pool).value();
  auto s = write_smtlib_script(f, pool, {});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->logic, "LIRA");
  // x is missing because it is bound by the quantifier; only free symbols are declared at the top
  // of the script.
  EXPECT_EQ(s->declared, (std::vector<std::string>{"k", "y"}));
  EXPECT_TRUE(s->uses_int && s->uses_real && s->quantified);
  EXPECT_FALSE(s->nonlinear);
  // The check is on symbols and not on form: 2 + 1 is a sum but has none. This is what separates a
  // number to be folded from a genuine factor.
  EXPECT_TRUE(term_has_symbols(pool.add({x, i(1)}), pool));
  EXPECT_FALSE(term_has_symbols(pool.add({i(2), i(1)}), pool));
  // True for a Complex symbol too, so the question is answered without regard to whether the
  // symbol could be exported.
  EXPECT_TRUE(smtlib_mentions_symbol(c, pool));
  // Negative integers come back as an application in parentheses, ready to be placed inside a
  // larger term.
  EXPECT_EQ(smtlib_integer_literal(BigInt(-12)), "(- 12)");
  EXPECT_EQ(smtlib_integer(BigInt(12)), "12");
}

TEST_F(Smtlib, ErrorCodesAndRemediations) {
  using K = SmtlibError::Kind;
  struct Case {
    K kind;
    const char* prefix;
    const char* remediation;
  };
  // Each kind has its own prefix and its own advice, and both are compared in full because users
  // see this text.
  const Case cases[] = {
      {K::UnsupportedExpression, "to_smtlib: unsupported expression: ",
       "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, quantifiers and "
       "Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) rather than a float "
       "literal"},
      {K::UnsupportedDomain, "to_smtlib: unsupported domain: ",
       "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain symbols have no "
       "SMT-LIB arithmetic sort"},
      {K::UnsupportedFunction, "to_smtlib: unsupported function: ",
       "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental heads before "
       "exporting, or keep the query in-tree (prove_nonneg / decide)"},
      {K::UnsupportedPower, "to_smtlib: unsupported power: ",
       "use a non-negative integer exponent no larger than veltrane_core::logic::smtlib::MAX_POW_EXPANSION; SMT-LIB "
       "2 has no portable `^`, so powers are expanded into products and the expansion is bounded"},
      {K::UnusableLogic, "to_smtlib: unusable logic: ",
       "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as strong as the "
       "formula needs"},
      {K::SymbolConflict, "to_smtlib: symbol conflict: ",
       "rename one of the symbols; SMT-LIB has one namespace, so two veltrane symbols that share a name but not a "
       "domain cannot both be declared"},
      {K::NotAFormula, "to_smtlib: not a formula: ",
       "pass a predicate or quantified Expr; build one with pool.gt/le/\u2026 or veltrane.And/Or/Not"},
  };
  for (const auto& t : cases) {
    // The detail is appended to the prefix unchanged, and the advice is not part of display(); a
    // caller has to ask for it.
    SmtlibError e{t.kind, "detail"};
    EXPECT_EQ(e.display(), std::string(t.prefix) + "detail");
    // The code is the same for every row, so callers that must tell the failures apart need
    // `kind`.
    EXPECT_EQ(e.code(), "E-SMT-002");
    EXPECT_EQ(e.remediation(), std::optional<std::string_view>(t.remediation));
  }
}

TEST_F(Smtlib, WideAndDeepInput) {
  // A wide conjunction is written without nesting the writer.
  std::vector<ExprId> args;
  // The bounds all differ, so no two of the 100000 conjuncts are the same expression.
  for (int j = 0; j < 100000; ++j) args.push_back(pool.lt(x, i(j)));
  std::string s = asserted(pool.pred_and(args));
  std::string head;
  // The conjunction is a chain nested to the left, so n operands need n - 1 openings: three of
  // them give (and (and a b) c), and 100000 give 99999. A writer that recursed along the chain
  // would go that deep.
  for (int j = 0; j < 99999; ++j) head += "(and ";
  head += "(< x 0) (< x 1)) (< x 2))";
  EXPECT_EQ(s.rfind(head, 0), 0u) << s.substr(0, 80);
  EXPECT_TRUE(s.ends_with(") (< x 99998)) (< x 99999))")) << s.substr(s.size() - 40);
  // Terms nested up to the depth limit are written (over an Int symbol, so
  // that abs writes its argument once).
  ExprId nested = k;
  // Each round puts a power, a product, a sum and an `abs` around the term. The power has exponent
  // 1 and disappears from the text. Over a Real symbol `abs` would repeat its argument three times
  // in every round, and the text would grow beyond all bounds.
  for (int j = 0; j < 510; ++j) {
    nested = pool.func("abs", {pool.add({pool.mul({i(2), pool.pow(nested, i(1))}), i(1)})});
  }
  // Makes sure the term is still within the limit. Without this, a lower limit would show up below
  // as a puzzling text mismatch.
  ASSERT_LE(pool.depth(nested), MAX_EXPR_DEPTH);
  EXPECT_EQ(asserted(pool.gt(nested, i(0))).rfind("(> (abs (+ 1 (* 2 (abs (+ 1 (* 2 ", 0), 0u);
  // So are quantifiers nested up to the limit.
  ExprId qs = pool.gt(x, i(0));
  // Every round binds the same variable twice, the inner `forall` shadowing the outer `exists`,
  // while x stays free throughout. The domains alternate between Integer and Positive, so both
  // sorts occur and the logic must be LIRA.
  for (int j = 0; j < 500; ++j) {
    ExprId v = pool.symbol("v" + std::to_string(j), j % 2 ? Domain::Integer : Domain::Positive);
    qs = pool.exists(v, pool.pred_not(pool.forall(v, pool.pred_or({qs, pool.lt(v, x)}))));
  }
  ASSERT_LE(pool.depth(qs), MAX_EXPR_DEPTH);
  EXPECT_EQ(logic_of(qs), "LIRA");
  // An expression nested past the depth limit is refused, not recursed over.
  ExprId deep = pool.gt(x, i(0));
  // 3000 negations are past the limit while still cheap to build. The refusal has to come before
  // any recursive walk, which could exhaust the stack.
  for (int j = 0; j < 3000; ++j) deep = pool.pred_not(deep);
  EXPECT_EQ(error_of(deep).kind, SmtlibError::Kind::UnsupportedExpression);
  ExprId deep_term = x;
  for (int j = 0; j < 3000; ++j) deep_term = pool.func("abs", {deep_term});
  // The formula is a single shallow atom and only the term inside it is deep. Building it by hand
  // skips the conversion from an expression, so the script writer has to notice the depth on its
  // own.
  auto f = Formula::atom(PredicateKind::Gt, {deep_term, i(0)});
  auto r = write_smtlib_script(f, pool, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SmtlibError::Kind::UnsupportedExpression);
}

}  // namespace
}  // namespace veltrane
