// The equality-saturation strategy: program text, term conversion in both
// directions, clean-up passes and the driver's paths.

#include "simplify/egraph_simplify.hpp"

#include <gtest/gtest.h>

#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Pins the program text handed to the e-graph engine character by character, then checks each
// conversion and clean-up pass alone before running the whole driver. An expression becomes a term
// whose sums and products are nested in pairs, and parts the term language cannot hold become
// numbered Var leaves; the leaf map in EgraphTermContext leads from those names back to the
// original nodes. Results are compared as ExprIds of the fixture's one pool, so an expected value
// has to be built in that same pool. The driver tests also read the derivation log, because its
// rule names tell which path was taken.
class EgraphSimplify : public RuleTest {
 protected:
  // Takes decimal text because values such as 2^63 = 9223372036854775808 do not fit the 64-bit
  // integers that n() is given elsewhere.
  ExprId big(const char* decimal) { return pool.from_number(ExactNumber{BigInt(decimal)}); }
  ExprId sq(ExprId e) { return pool.pow(e, n(2)); }
  // Uses a new context for each call, so leaf numbering starts again at a0 and the expected texts
  // do not depend on earlier calls.
  std::string term(ExprId e) {
    EgraphTermContext ctx(pool);
    return expr_to_egraph_term(ctx, e);
  }
};

// Shared by both program tests and compared verbatim, line breaks and indentation included. Num
// holds an i64, which is why larger integers have to travel as Var leaves.
const char* const kDatatype =
    "(datatype Expr\n  (Num i64)\n  (Var String)\n  (Add Expr Expr)\n  (Mul Expr Expr)\n  (Pow Expr Expr)\n"
    "  (Sin Expr)\n  (Cos Expr)\n  (Exp Expr)\n  (Log Expr)\n  (Sqrt Expr)\n  (Fn String Expr))\n";

// These rules add and multiply in the engine's i64 arithmetic, so sums that leave that range need
// care elsewhere; see the 2^62 + 2^62 row of ArithmeticResults.
const char* const kConstFold =
    "(ruleset const-fold)\n"
    "(rule ((= e (Add (Num ?a) (Num ?b))))\n      ((union e (Num (+ ?a ?b))))\n      :ruleset const-fold)\n"
    "(rule ((= e (Mul (Num ?a) (Num ?b))))\n      ((union e (Num (* ?a ?b))))\n      :ruleset const-fold)\n";

// The program text with its comment lines removed (their wording is free).
std::string without_comments(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The last line may lack a newline; its end is then the end of the text.
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    // Only a line whose very first character is a semicolon is dropped, so an indented or trailing
    // comment would stay in the result. Blank lines are kept, which makes them part of the
    // comparison. The newline is copied only where one was found, so an unterminated last line
    // gains none.
    if (text[i] != ';') out.append(text, i, end - i + (end < text.size() ? 1 : 0));
    i = end + 1;
  }
  return out;
}

// With the default configuration each family of rules has its own ruleset. The schedule shrinks
// and folds constants first, explores next, then shrinks and folds again, so that what exploration
// uncovers is reduced before extraction. The empty explore-log ruleset is still declared, since a
// run line names it.
TEST_F(EgraphSimplify, DisjointProgramText) {
  std::string expected =
      std::string("\n") + kDatatype +
      "\n(ruleset shrink-add)\n"
      "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink-add)\n"
      "(rewrite (Add (Num 0) ?x) ?x :ruleset shrink-add)\n"
      "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink-add)\n"
      "(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink-add)\n"
      "\n(ruleset shrink-mul)\n"
      "(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink-mul)\n"
      "(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink-mul)\n"
      "(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink-mul)\n"
      "(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink-mul)\n"
      "(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink-mul)\n"
      "(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink-mul)\n"
      "\n(ruleset shrink-pow)\n"
      "(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink-pow)\n"
      "(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink-pow)\n"
      "\n(ruleset explore-trig)\n"
      "(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore-trig)\n"
      "(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore-trig)\n"
      "(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore-trig)\n"
      "(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore-trig)\n"
      "\n(ruleset explore-log)\n\n"
      "\n(ruleset explore-mul)\n"
      "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore-mul)\n"
      "\n" +
      kConstFold +
      "(let __expr (Var \"a0\"))\n"
      "(run shrink-add 5)\n(run shrink-mul 5)\n(run shrink-pow 5)\n(run const-fold 3)\n"
      "(run explore-trig 3)\n(run explore-log 3)\n(run explore-mul 3)\n"
      "(run shrink-add 5)\n(run shrink-mul 5)\n(run shrink-pow 5)\n(run const-fold 3)\n"
      "(extract __expr)\n\n";
  EXPECT_EQ(without_comments(egraph_program_text(EgraphConfig{}, "(Var \"a0\")")), expected);
}

TEST_F(EgraphSimplify, PlainProgramText) {
  EgraphConfig c;
  // Puts all rules into one shrink and one explore ruleset instead of one per family.
  c.disjoint_schedule = false;
  // The three counts differ from each other (2, 4 and 1), so a count that ended up on the wrong
  // run line would show in the text.
  c.shrink_iters = 2;
  c.explore_iters = 4;
  c.const_fold_iters = 1;
  std::string expected = std::string("\n") + kDatatype +
                         "\n(ruleset shrink)\n"
                         "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink)\n"
                         "(rewrite (Add (Num 0) ?x) ?x :ruleset shrink)\n"
                         "(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink)\n"
                         "(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink)\n"
                         "(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink)\n"
                         "(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink)\n"
                         "(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink)\n"
                         "(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink)\n"
                         "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink)\n"
                         "(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink)\n"
                         "(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink)\n"
                         "(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink)\n"
                         "\n(ruleset explore)\n"
                         "(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore)\n"
                         "(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore)\n"
                         "(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore)\n"
                         "(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore)\n"
                         "\n"
                         "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)\n"
                         "\n" +
                         kConstFold +
                         "(let __expr (Num 3))\n"
                         "(run shrink 2)\n(run const-fold 1)\n(run explore 4)\n(run shrink 2)\n(run const-fold 1)\n"
                         "(extract __expr)\n\n";
  EXPECT_EQ(without_comments(egraph_program_text(c, "(Num 3)")), expected);
}

TEST_F(EgraphSimplify, ProgramOptionsAndRunSelection) {
  EgraphConfig c;
  c.iter_limit = 7;
  // rfind with position 0 can match only at the start of the text, so this is a prefix check: the
  // option has to stand before the datatype.
  EXPECT_EQ(egraph_program_text(c, "(Num 1)").rfind("\n(set-option iteration_limit 7)\n(datatype Expr\n", 0), 0u);
  // Lists the explore rulesets that have a run line, in the fixed order of the loop and not in the
  // order of the program.
  auto runs = [&](const EgraphConfig& cfg) {
    std::string t = egraph_program_text(cfg, "(Num 1)");
    std::string out;
    for (const char* set : {"explore-trig", "explore-log", "explore-mul"}) {
      // The blank after the name makes the match cover the whole ruleset name, and "(run " keeps a
      // mere declaration of the ruleset from counting.
      if (t.find(std::string("(run ") + set + " ") != std::string::npos) out += std::string(set) + " ";
    }
    return out;
  };
  EgraphConfig no_log;
  no_log.include_log_exp_rules = false;
  EXPECT_EQ(runs(no_log), "explore-trig explore-mul ");
  // Copied from no_log, so both families are off here and only explore-mul is left to run.
  EgraphConfig neither = no_log;
  neither.include_trig_rules = false;
  EXPECT_EQ(runs(neither), "explore-mul ");
  // The datatype spells its constructor "(Sin Expr)", so "(Sin ?x)" can come only from a rewrite
  // pattern: the trig rules themselves are left out, not just their run line.
  EXPECT_EQ(egraph_program_text(neither, "(Num 1)").find("(Sin ?x)"), std::string::npos);
}

TEST_F(EgraphSimplify, TermText) {
  ExprId a3 = raw_add({a, b, x});
  struct Row {
    ExprId e;
    std::string text;
  };
  // Leaves are numbered in the order they are first met and reused when met again: in x + (-3)·x +
  // 1/2, both x are a0 and 1/2 is a1. The largest i64 still prints as a Num, while 2^63 becomes a
  // leaf. A function also becomes one opaque leaf, arguments included, when its name is empty or
  // holds a quote mark, or when sin has two arguments.
  std::vector<Row> rows = {
      {a3, "(Add (Add (Var \"a0\") (Var \"a1\")) (Var \"a2\"))"},
      {raw_mul({a, b, x}), "(Mul (Mul (Var \"a0\") (Var \"a1\")) (Var \"a2\"))"},
      {raw_add({x, raw_mul({n(-3), x}), q(1, 2)}), "(Add (Add (Var \"a0\") (Mul (Num -3) (Var \"a0\"))) (Var \"a1\"))"},
      {pool.pow(pool.func("sin", {x}), n(2)), "(Pow (Sin (Var \"a0\")) (Num 2))"},
      {pool.func("sqrt", {pool.func("my_f2", {n(9223372036854775807)})}),
       "(Sqrt (Fn \"my_f2\" (Num 9223372036854775807)))"},
      {big("9223372036854775808"), "(Var \"a0\")"},
      {pool.func("f'", {x}), "(Var \"a0\")"},
      {pool.func("sin", {x, y}), "(Var \"a0\")"},
      {pool.func("", {x}), "(Var \"a0\")"},
  };
  for (const Row& r : rows) EXPECT_EQ(term(r.e), r.text) << show(r.e);

  // The public fold builders, seeded with the first argument's text.
  EgraphTermContext ctx(pool);
  // Registers a as a0 in the context that the next two calls share, so b and x continue as a1 and
  // a2. The text already built is passed on as the seed and wrapped, not converted again.
  std::string first = expr_to_egraph_term(ctx, a);
  EXPECT_EQ(egraph_sum_term({b, x}, first, ctx), "(Add (Add (Var \"a0\") (Var \"a1\")) (Var \"a2\"))");
  EXPECT_EQ(egraph_product_term({n(2)}, first, ctx), "(Mul (Var \"a0\") (Num 2))");
  EXPECT_EQ(ctx.leaf_ids.at("a1"), b);
}

TEST_F(EgraphSimplify, ReadingTermsBack) {
  LeafIds leaves;
  leaves.emplace("a0", x);
  leaves.emplace("a1", q(1, 2));
  struct Row {
    const char* text;
    std::optional<ExprId> expected;
  };
  // Reading is strict: an unknown leaf, an unquoted leaf name, a wrong number of arguments, an
  // unknown head, text after the term or a missing bracket gives nothing. Nested sums and products
  // come back flat, so (1 + (x + 2)) style nesting matches one n-ary node. A power is only
  // rebuilt, so x^1 stays a Pow. Bare integers are accepted within the i64 range: -2^63 reads,
  // 2^63 does not. Surrounding white space may include the UTF-8 no-break and em spaces.
  std::vector<Row> rows = {
      {"", std::nullopt},
      {"  42 ", n(42)},
      {"+7", n(7)},
      {"-9223372036854775808", pool.integer_i64(INT64_MIN)},
      {"9223372036854775808", std::nullopt},
      {"+-1", std::nullopt},
      {"(Num -5)", n(-5)},
      {"\xc2\xa0(Num 3)\xe2\x80\x83", n(3)},
      {"(Var \"a1\")", q(1, 2)},
      {"(Var \"a9\")", std::nullopt},
      {"(Var a0)", std::nullopt},
      {"(Add (Num 1) (Var \"a0\"))", pool.add({n(1), x})},
      {"(Add (Add (Var \"a0\") (Num 2)) (Add (Num 3) (Var \"a0\")))", pool.add({x, n(2), n(3), x})},
      {"(Mul (Mul (Num 2) (Var \"a0\")) (Var \"a0\"))", pool.mul({n(2), x, x})},
      {"(Pow (Var \"a0\") (Num 1))", pool.intern(node::Pow{x, n(1)})},
      {"(Sin (Var \"a0\"))", pool.func("sin", {x})},
      {"(Fn \"g\" (Num 2))", pool.func("g", {n(2)})},
      {"(Add (Num 1))", std::nullopt},
      {"(Add (Num 1) (Num 2) (Num 3))", std::nullopt},
      {"(Foo (Num 1))", std::nullopt},
      {"(Num)", std::nullopt},
      {"(Num 1) (Num 2)", std::nullopt},
      {"(Sin (Num 1)", std::nullopt},
  };
  for (const Row& r : rows) {
    std::optional<ExprId> got = egraph_term_to_expr(r.text, pool, leaves);
    EXPECT_EQ(got, r.expected) << r.text << " gave " << (got ? show(*got) : "nothing");
  }
}

// A sum of 20000 symbols is written as 19999 Adds nested to the left, so both directions have to
// cope with a term that deep. Getting the same id back also shows that reading flattens the nest
// in its original order.
TEST_F(EgraphSimplify, DeepTermsRoundTrip) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 20000; ++i) terms.push_back(pool.symbol("v" + std::to_string(i), Domain::Real));
  ExprId e = pool.add(terms);
  EgraphTermContext ctx(pool);
  std::string t = expr_to_egraph_term(ctx, e);
  // The leaf map has to come from the context that wrote the text; the names v0, v1 and so on do
  // not appear in it.
  EXPECT_EQ(egraph_term_to_expr(t, pool, ctx.leaf_ids), e);
}

TEST_F(EgraphSimplify, FoldPowers) {
  struct Row {
    ExprId base, exp;
    ExprId expected;
  };
  ExprId two32 = big("4294967296");
  // Covers the exact results and the powers that are left alone. Bases 1 and -1 fold for every
  // exponent listed, since only parity matters: (-1)^(10^20) is 1 and (-1)^-3 is -1. 0^0 gives 1.
  // 2^-1 stays a power because the result is no integer. 2^(2^32) and 3^(2^26) stay as well; the
  // latter alone would need about 106 million bits.
  std::vector<Row> rows = {
      {n(2), n(100), big("1267650600228229401496703205376")},
      {n(-1), n(-3), n(-1)},
      {n(-1), big("100000000000000000000"), n(1)},
      {n(1), n(-5), n(1)},
      {n(0), n(0), n(1)},
      {n(0), n(3), n(0)},
      {n(-3), n(3), n(-27)},
      {n(2), n(-1), pool.intern(node::Pow{n(2), n(-1)})},
      {n(2), two32, pool.intern(node::Pow{n(2), two32})},
      {n(3), n(1 << 26), pool.intern(node::Pow{n(3), n(1 << 26)})},
      {x, n(2), pool.intern(node::Pow{x, n(2)})},
  };
  for (const Row& r : rows) {
    // Interned directly, so the node under test is a Pow with just these operands, as are the
    // expected values of the rows that stay unfolded.
    ExprId e = pool.intern(node::Pow{r.base, r.exp});
    EXPECT_EQ(egraph_fold_powers(e, pool), r.expected) << show(e);
  }
  // Inside other nodes, and integer square roots.
  EXPECT_EQ(egraph_fold_powers(pool.func("sqrt", {pool.intern(node::Pow{n(2), n(4)})}), pool), n(4));
  EXPECT_EQ(egraph_fold_powers(raw_add({x, pool.intern(node::Pow{n(2), n(3)})}), pool), pool.add({x, n(8)}));
}

TEST_F(EgraphSimplify, CollectLikeTerms) {
  struct Row {
    ExprId input, expected;
  };
  // Coefficients are added exactly: 4x + y - 3x + 1/2 gives x + y + 1/2, and 2^62·x twice gives
  // 2^63·x, beyond i64. A coefficient is found on either side of its factor. 2xy and x have
  // different rests and are not joined.
  std::vector<Row> rows = {
      {raw_add({x, raw_mul({n(2), x})}), pool.mul({n(3), x})},
      {raw_add({x, raw_mul({n(-1), x})}), n(0)},
      {raw_add({raw_mul({x, n(4)}), y, raw_mul({n(-3), x}), q(1, 2)}), pool.add({q(1, 2), x, y})},
      {raw_add({raw_mul({n(4611686018427387904), x}), raw_mul({n(4611686018427387904), x})}),
       pool.mul({big("9223372036854775808"), x})},
      {raw_add({pool.func("sin", {x}), n(1)}), pool.add({pool.func("sin", {x}), n(1)})},
      {raw_add({raw_mul({n(2), x, y}), x}), pool.add({pool.mul({n(2), x, y}), x})},
  };
  for (const Row& r : rows) EXPECT_EQ(egraph_collect_like_terms(r.input, pool), r.expected) << show(r.input);
}

TEST_F(EgraphSimplify, StructuralCleanup) {
  // Nested sums and products flatten; the root-only rules fold a lone
  // constant power but leave one inside a sum.
  ExprId half_pow = pool.intern(node::Pow{n(2), n(-1)});
  EXPECT_EQ(egraph_structural_cleanup(half_pow, pool), q(1, 2));
  ExprId inside = raw_add({x, half_pow});
  EXPECT_EQ(egraph_structural_cleanup(inside, pool), pool.add({x, half_pow}));
  // The one-term sum around z disappears too, leaving a single flat sum of three.
  EXPECT_EQ(egraph_structural_cleanup(raw_add({raw_add({x, y}), raw_add({z})}), pool), pool.add({x, y, z}));
  EXPECT_EQ(egraph_structural_cleanup(raw_mul({raw_mul({x, n(1)}), y}), pool), pool.mul({x, y}));
  EXPECT_EQ(egraph_structural_cleanup(raw_add({x, n(0)}), pool), x);
}

TEST_F(EgraphSimplify, TrigIdentity) {
  ExprId s = sq(pool.func("sin", {x})), c = sq(pool.func("cos", {x}));
  ExprId e = pool.add({s, c});
  DerivationLog log = simplify_egraph(e, pool);
  EXPECT_EQ(log.value, n(1));
  // The log holds one step from the whole input to the whole result, without the single rewrites
  // made inside the engine.
  ASSERT_EQ(log.steps.size(), 1u);
  EXPECT_STREQ(log.steps[0].rule, "egraph_simplify");
  EXPECT_EQ(log.steps[0].before, e);
  EXPECT_EQ(log.steps[0].after, n(1));

  EgraphConfig no_trig;
  no_trig.include_trig_rules = false;
  // Nothing but the trig rules relates the two squares, so without them the input comes back.
  EXPECT_EQ(simplify_egraph_with(e, pool, no_trig).value, e);
  // Inside a larger sum, and as products.
  ExprId w = pool.symbol("w", Domain::Real);
  // The trig rules need both squares in one binary Add. Folding to the left pairs the first two
  // terms innermost, as in (Add (Add s c) w), so the pair is found there and w remains.
  EXPECT_EQ(simplify_egraph(pool.add({s, c, w}), pool).value, pool.add({n(1), w}));
  ExprId sm = pool.func("sin", {y}), cm = pool.func("cos", {y});
  EXPECT_EQ(simplify_egraph(pool.add({pool.mul({cm, cm}), pool.mul({sm, sm})}), pool).value, n(1));
}

TEST_F(EgraphSimplify, ArithmeticResults) {
  struct Row {
    const char* label;
    ExprId input, expected;
  };
  // 2^62 fits an i64 but twice 2^62 does not. The two rows using it check that the exact value
  // 2^63 comes out, although the const-fold rule adds in i64.
  ExprId two62 = n(4611686018427387904);
  std::vector<Row> rows = {
      {"x + 2x", raw_add({x, raw_mul({n(2), x})}), pool.mul({n(3), x})},
      {"x - x", raw_add({x, raw_mul({n(-1), x})}), n(0)},
      {"two 2^62 x", raw_add({raw_mul({two62, x}), raw_mul({two62, x})}), pool.mul({big("9223372036854775808"), x})},
      {"2^62 + 2^62 is not wrapped", raw_add({two62, two62}), big("9223372036854775808")},
      {"x * x^-1", raw_mul({x, pool.pow(x, n(-1))}), n(1)},
      {"identities", raw_add({raw_mul({x, n(1)}), n(0), pool.intern(node::Pow{y, n(1)})}), pool.add({x, y})},
      {"double negation", raw_mul({n(-1), raw_mul({n(-1), x})}), x},
      {"constants", raw_add({n(2), raw_mul({n(3), n(4)})}), n(14)},
      {"lone 2^-1", pool.intern(node::Pow{n(2), n(-1)}), q(1, 2)},
      {"x + 2^-1", raw_add({x, pool.intern(node::Pow{n(2), n(-1)})}),
       pool.add({x, pool.intern(node::Pow{n(2), n(-1)})})},
  };
  // The rows go through the whole driver, so they show the passes and the engine together: 2 + 3·4
  // ends as 14, and 2^-1 turns into 1/2 only when it is the entire expression.
  for (const Row& r : rows) {
    ExprId got = simplify_egraph(r.input, pool).value;
    EXPECT_EQ(got, r.expected) << r.label << ": " << show(got);
  }
}

TEST_F(EgraphSimplify, OpaqueLeavesComeBackAsTheSameNode) {
  ExprId odd = pool.func("f'", {x});
  ExprId two_args = pool.func("sin", {x, y});
  ExprId named = pool.func("g_1", {raw_add({x, n(0)})});
  ExprId f = pool.float_(53, 0.25);
  // Most terms here cannot be written in the term language and travel as leaves, the float and 1/3
  // included. g_1 is a plain name with one argument, so it is written as a Fn and its argument x +
  // 0 is still simplified to x.
  ExprId e = pool.add({odd, two_args, named, f, q(1, 3)});
  ExprId got = simplify_egraph(e, pool).value;
  EXPECT_EQ(got, pool.add({odd, two_args, pool.func("g_1", {x}), f, q(1, 3)})) << show(got);
}

TEST_F(EgraphSimplify, UnchangedInputHasAnEmptyLog) {
  ExprId e = pool.add({x, pool.func("sin", {y})});
  DerivationLog log = simplify_egraph(e, pool);
  // A result with the same id as the input is no rewrite, so no step is logged.
  EXPECT_EQ(log.value, e);
  EXPECT_TRUE(log.steps.empty());
}

TEST_F(EgraphSimplify, NodeLimit) {
  ExprId e = raw_add({x, n(0)});  // 3 distinct nodes
  EgraphConfig c;
  // Both limits lie below the 3 nodes of x + 0 (the sum, x and 0). A limit of 0 is taken literally
  // and does not mean unlimited.
  for (std::uint64_t limit : {0u, 2u}) {
    c.node_limit = limit;
    DerivationLog log = simplify_egraph_with(e, pool, c);
    EXPECT_EQ(log.value, e);
    ASSERT_EQ(log.steps.size(), 1u);
    EXPECT_STREQ(log.steps[0].rule, "egraph_node_limit_exceeded");
    EXPECT_EQ(log.steps[0].before, e);
    EXPECT_EQ(log.steps[0].after, e);
    EXPECT_TRUE(log.steps[0].side_conditions.empty());
  }
  // The limit is inclusive: 3 nodes under a limit of 3 are simplified.
  c.node_limit = 3;
  EXPECT_EQ(simplify_egraph_with(e, pool, c).value, x);

  std::vector<ExprId> terms;
  for (int i = 0; i < 40; ++i) terms.push_back(pool.symbol("t" + std::to_string(i), Domain::Real));
  ExprId wide = pool.add(terms);
  // The 40 symbols and their sum make 41 nodes, well over the limit; the log then holds only the
  // step that reports it.
  c.node_limit = 10;
  DerivationLog log = simplify_egraph_with(wide, pool, c);
  EXPECT_EQ(log.value, wide);
  EXPECT_EQ(log.steps.size(), 1u);
}

TEST_F(EgraphSimplify, DistinctNodesIncludeEveryChild) {
  absl::flat_hash_set<ExprId, KeyedIntHash> nodes;
  ExprId cond = pool.gt(x, n(0));
  ExprId e = pool.piecewise({{cond, y}}, pool.forall(a, b));
  collect_distinct_nodes(e, pool, nodes);
  // Eight nodes: both sides of the condition count, and so do the bound variable a and the body b
  // of the quantifier. An expression's size is thus not understated by parts that sit in
  // conditions or binders.
  absl::flat_hash_set<ExprId, KeyedIntHash> expected = {e, cond, x, n(0), y, pool.forall(a, b), a, b};
  EXPECT_EQ(nodes, expected);
}

TEST_F(EgraphSimplify, InputsSentToTheRuleEngine) {
  ExprId zero_base = pool.add({x, pool.mul({n(-1), x})});
  // A zero base under a negative power must not reach the e-graph: for 0·0^-1 one rule yields 0
  // and another yields 1, which would make the two numbers equal. The last row has a base that is
  // zero only after x - x is worked out, and it is sent away as well.
  std::vector<std::pair<const char*, ExprId>> rows = {
      {"non-commutative", raw_add({raw_mul({A, B}), n(0)})},
      {"0^-1", raw_add({pool.pow(n(0), n(-1)), y})},
      {"0.0^-1", pool.pow(pool.float_(53, 0.0), n(-2))},
      {"(x - x)^-1", pool.pow(raw_add({x, raw_mul({n(-1), x})}), q(-1, 2))},
  };
  (void)zero_base;
  for (auto [label, e] : rows) {
    // Run on the same pool as the driver below, so values and steps can be compared by id.
    DerivationLog expected = simplify(e, pool);
    DerivationLog got = simplify_egraph(e, pool);
    EXPECT_EQ(got.value, expected.value) << label;
    // Checked before the loop, which indexes both step lists with the same i.
    ASSERT_EQ(got.steps.size(), expected.steps.size()) << label;
    for (std::size_t i = 0; i < got.steps.size(); ++i) {
      EXPECT_STREQ(got.steps[i].rule, expected.steps[i].rule);
      EXPECT_EQ(got.steps[i].after, expected.steps[i].after);
    }
  }
  // A symbol's negative power goes through the e-graph.
  DerivationLog log = simplify_egraph(raw_mul({pool.pow(x, n(-1)), x}), pool);
  EXPECT_EQ(log.value, n(1));
  ASSERT_EQ(log.steps.size(), 1u);
  EXPECT_STREQ(log.steps[0].rule, "egraph_simplify");
}

TEST_F(EgraphSimplify, OverlongTermTextSkipsTheEngine) {
  // Every level uses the one below twice, so the text doubles per level
  // while the node count grows by two.
  ExprId e = x;
  // Each level adds one Mul and one Add, so 28 levels make 58 distinct nodes with x and 1, while x
  // written out occurs 2^28 times, about 268 million. A limit on nodes says nothing about the
  // length of such a text.
  for (int i = 0; i < 28; ++i) e = pool.intern(node::Add{{e, pool.intern(node::Mul{{e, n(1)}})}});
  // The clean-up passes run by hand in this order: powers, like terms, structure. The driver has
  // to give the same value when the engine is skipped, so a change to its sequence of passes may
  // need a change here.
  ExprId cleaned = egraph_structural_cleanup(egraph_collect_like_terms(egraph_fold_powers(e, pool), pool), pool);
  EXPECT_EQ(simplify_egraph(e, pool).value, cleaned);
}

}  // namespace
}  // namespace veltrane
