/*
 * Feeds small rewrite programs to an EGraph as text and checks the strings its extract commands
 * print, the reports of its run commands, and its class and node counts. Programs are joined to
 * one shared datatype declaration, through run_ok where success is expected and directly in the
 * rejection test. A run report is stored per run command, so tests index the reports in program
 * order. Graphs are created fresh, but the budget and the cancel request live outside them and
 * have to be withdrawn by the test that set them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "egraph/egraph.hpp"

namespace veltrane {
namespace {

const char* kDatatype = R"(
(datatype E
  (Num i64)
  (Var String)
  (Add E E)
  (Mul E E)
  (Neg E))
)";

// Runs the datatype declaration followed by `program`; the outputs.
std::vector<std::string> run_ok(EGraph& g, const std::string& program) {
  auto out = g.run_program(std::string(kDatatype) + program);
  // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
  // value. The error is read only when there is one.
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().display());
  // After a failure the empty list also makes the caller's comparison of outputs fail.
  return out.ok() ? out.value() : std::vector<std::string>{};
}

TEST(EgraphEngine, ABudgetStopEndsTheRunAndTheExtractionStillWorks) {
  // An unbounded counter would run for ever; a budget of no time stops it
  // before its first iteration, and a cancellation likewise.
  const char* program = R"(
    (ruleset count)
    (rule ((= e (Num ?n))) ((Num (+ ?n 1))) :ruleset count)
    (let t (Num 0))
    (run count 1000000000)
    (extract t)
  )";
  {
    // The budget must be in place before the program runs and is popped before the assertions:
    // ASSERT_EQ returns from the test at once and would otherwise leave the zero budget active for
    // later tests.
    push_budget(BudgetLimits{Duration{0}, std::nullopt, std::nullopt, std::nullopt});
    EGraph g;
    auto out = run_ok(g, program);
    pop_budget();
    // The let put (Num 0) into the graph before the run, so the extract after the stopped run
    // still has a term to print.
    EXPECT_EQ(out, std::vector<std::string>{"(Num 0)"});
    ASSERT_EQ(g.run_reports().size(), 1u);
    EXPECT_EQ(g.run_reports()[0].stop, RunStop::Budget);
    EXPECT_EQ(g.run_reports()[0].iterations, 0u);
  }
  {
    // The request stays pending until clear_cancel, which is why it is cleared before the check.
    // It is reported with the same stop reason as a spent budget.
    request_cancel();
    EGraph g;
    run_ok(g, program);
    clear_cancel();
    EXPECT_EQ(g.run_reports()[0].stop, RunStop::Budget);
  }
}

TEST(EgraphEngine, RewritesToSaturationAndExtractsTheSmallestTerm) {
  EGraph g;
  auto out = run_ok(g, R"(
    (rewrite (Add ?x (Num 0)) ?x)
    (rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x)
    (let t (Add (Mul (Num -1) (Mul (Num -1) (Var "a"))) (Num 0)))
    (run 10)
    (extract t)
  )");
  // In the first iteration the outer Add joins the class of its Mul argument, and that Mul joins
  // the class of a, so t's class then contains the bare variable.
  EXPECT_EQ(out, std::vector<std::string>{"(Var \"a\")"});
  ASSERT_EQ(g.run_reports().size(), 1u);
  EXPECT_EQ(g.run_reports()[0].stop, RunStop::Saturated);
  EXPECT_EQ(g.run_reports()[0].iterations, 2u);  // one that merges, one that finds nothing new
}

TEST(EgraphEngine, MergingArgumentsMakesApplicationsCongruent) {
  EGraph g;
  auto out = run_ok(g, R"(
    (rule ((= e (Var "b"))) ((union e (Var "a"))))
    (let p (Add (Var "a") (Num 1)))
    (let q (Add (Var "b") (Num 1)))
    (run 1)
    (extract q)
  )");
  // a, b, 1, a+1, b+1 become {a, b}, {1}, {a+1, b+1}; q's cheapest term is
  // the equal-cost one created first.
  EXPECT_EQ(g.class_count(), 3u);
  // Five distinct nodes are built, since both sums share (Num 1). Once a and b are merged the two
  // Add nodes have equal arguments, and one of them goes.
  EXPECT_EQ(g.node_count(), 4u);  // b+1 is now a duplicate of a+1
  EXPECT_EQ(out, std::vector<std::string>{"(Add (Var \"a\") (Num 1))"});
}

TEST(EgraphEngine, IntegerFoldingNeverOverflows) {
  EGraph g;
  // small needs two steps: 3 * -4 = -12, then 2 + -12 = -10. big_sum is 2^62 + 2^62 = 2^63, one
  // past the largest i64, and big_product is 2^64. Neither rule application adds a result there,
  // so the terms stay as written and the run goes on. edge comes to 2^63 - 2, which fits.
  auto out = run_ok(g, R"(
    (rule ((= e (Add (Num ?a) (Num ?b)))) ((union e (Num (+ ?a ?b)))))
    (rule ((= e (Mul (Num ?a) (Num ?b)))) ((union e (Num (* ?a ?b)))))
    (let small (Add (Num 2) (Mul (Num 3) (Num -4))))
    (let big_sum (Add (Num 4611686018427387904) (Num 4611686018427387904)))
    (let big_product (Mul (Num 4294967296) (Num 4294967296)))
    (let edge (Add (Num 9223372036854775807) (Num -1)))
    (run 5)
    (extract small)
    (extract big_sum)
    (extract big_product)
    (extract edge)
  )");
  EXPECT_EQ(out, (std::vector<std::string>{"(Num -10)", "(Add (Num 4611686018427387904) (Num 4611686018427387904))",
                                           "(Mul (Num 4294967296) (Num 4294967296))", "(Num 9223372036854775806)"}));
}

TEST(EgraphEngine, JoinsFactsOnSharedVariables) {
  EGraph g;
  // The first fact binds x to the class of the variable, and the second needs that class in both
  // places of the Add. same matches; mixed has y in the second place and does not.
  auto out = run_ok(g, R"(
    (rule ((= x (Var "x")) (= s (Add x x))) ((union s (Mul (Num 2) x))))
    (let same (Add (Var "x") (Var "x")))
    (let mixed (Add (Var "x") (Var "y")))
    (run 3)
    (extract same)
    (extract mixed)
  )");
  EXPECT_EQ(out, (std::vector<std::string>{"(Add (Var \"x\") (Var \"x\"))", "(Add (Var \"x\") (Var \"y\"))"}));
  // same and 2·x share a class now (equal cost: the older term wins).
  EGraph h;
  // The first graph prints the same text whether or not the union happened. Here a second rule
  // turns 2·x into the smaller Neg x, which can reach same only through the shared class.
  auto out2 = run_ok(h, R"(
    (rule ((= x (Var "x")) (= s (Add x x))) ((union s (Mul (Num 2) x))))
    (rewrite (Mul (Num 2) ?y) (Neg ?y))
    (let same (Add (Var "x") (Var "x")))
    (run 3)
    (extract same)
  )");
  EXPECT_EQ(out2, std::vector<std::string>{"(Neg (Var \"x\"))"});
}

TEST(EgraphEngine, ExtractsFromCyclicClasses) {
  EGraph g;
  // x = x + 0 and x = --x put x into classes that contain themselves.
  auto out = run_ok(g, R"(
    (rewrite (Var ?n) (Add (Var ?n) (Num 0)))
    (rewrite (Var ?n) (Neg (Neg (Var ?n))))
    (let t (Neg (Neg (Add (Var "a") (Num 0)))))
    (run 4)
    (extract t)
  )");
  // a + 0 and --a both join a's class, so the inner sum of t becomes a, t becomes congruent to
  // --a, and a is the cheapest member. Extraction has to end although the class reaches itself
  // through its own nodes.
  EXPECT_EQ(out, std::vector<std::string>{"(Var \"a\")"});
}

TEST(EgraphEngine, IterationLimitBoundsTheWholeProgram) {
  EGraph g;
  // Every iteration makes the successor of every number: never saturates.
  run_ok(g, R"(
    (set-option iteration_limit 2)
    (ruleset count)
    (rule ((= e (Num ?n))) ((Num (+ ?n 1))) :ruleset count)
    (let t (Num 0))
    (run count 1)
    (run count 5)
    (run count 5)
  )");
  // The limit of 2 is shared by the three runs: the first uses one iteration as asked, the second
  // gets the one left out of its five, and the third gets none.
  ASSERT_EQ(g.run_reports().size(), 3u);
  EXPECT_EQ(g.run_reports()[0].ruleset, "count");
  EXPECT_EQ(g.run_reports()[0].iterations, 1u);
  EXPECT_EQ(g.run_reports()[0].stop, RunStop::IterationsDone);
  EXPECT_EQ(g.run_reports()[1].iterations, 1u);
  EXPECT_EQ(g.run_reports()[1].stop, RunStop::IterationLimit);
  EXPECT_EQ(g.run_reports()[2].iterations, 0u);
  EXPECT_EQ(g.run_reports()[2].stop, RunStop::IterationLimit);
  EXPECT_EQ(g.node_count(), 3u);  // 0, 1, 2
}

TEST(EgraphEngine, RuleSetsRunSeparately) {
  EGraph g;
  // (run b 3) rewrites r to s and leaves p alone. (run 3) names no ruleset, so neither a nor b
  // takes part and the second extract prints the same term.
  auto out = run_ok(g, R"(
    (ruleset a)
    (ruleset b)
    (rewrite (Neg (Var "p")) (Var "q") :ruleset a)
    (rewrite (Neg (Var "r")) (Var "s") :ruleset b)
    (let t (Add (Neg (Var "p")) (Neg (Var "r"))))
    (run b 3)
    (extract t)
    (run 3)
    (extract t)
  )");
  EXPECT_EQ(out,
            (std::vector<std::string>{"(Add (Neg (Var \"p\")) (Var \"s\"))", "(Add (Neg (Var \"p\")) (Var \"s\"))"}));
}

TEST(EgraphEngine, HandlesTermsNestedAHundredThousandDeep) {
  // Deep enough that parsing, matching or printing with one call per level would risk exhausting
  // the stack.
  const int n = 100000;
  std::string term;
  for (int i = 0; i < n; ++i) term += "(Add ";
  term += "(Var \"v\")";
  for (int i = 0; i < n; ++i) term += " (Num 0))";
  EGraph g;
  auto out = run_ok(g, "(rewrite (Add ?x (Num 0)) ?x)\n(let t " + term + ")\n(let u " + term +
                           ")\n(run 2)\n(extract t)\n(extract u)");
  EXPECT_EQ(out, (std::vector<std::string>{"(Var \"v\")", "(Var \"v\")"}));

  // With no rules nothing collapses, so here the printer has to reproduce the full depth and
  // return the input text exactly.
  EGraph plain;
  auto same = run_ok(plain, "(let t " + term + ")\n(extract t)");
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], term);
}

TEST(EgraphEngine, ExtractsValuesOfEveryType) {
  EGraph g;
  // The sum is computed when n is bound, so n is the integer 42 and can stand as the argument of
  // Num. A string is printed with its quotes.
  auto out = run_ok(g, R"(
    (let n (+ 40 2))
    (let s "text")
    (extract n)
    (extract s)
    (extract (Num n))
  )");
  EXPECT_EQ(out, (std::vector<std::string>{"42", "\"text\"", "(Num 42)"}));
}

TEST(EgraphEngine, RejectsProgramsItDoesNotUnderstand) {
  struct Case {
    const char* program;
    EgraphError::Kind kind;
    std::size_t line;  // counted within `program`, after the datatype's 8 lines
  };
  // Name covers unknown names, a second definition of E or t, and a ?y that the left side does not
  // bind. Type covers wrong argument counts as well as wrong sorts, such as ?x used both as an E
  // and as an i64. Literal covers integers past i64, whether written out or computed.
  const Case cases[] = {
      {"(let t (Num 1)", EgraphError::Kind::Syntax, 1},
      {"(let t (Num 1)))", EgraphError::Kind::Syntax, 1},
      {"(let t (Var \"open", EgraphError::Kind::Syntax, 1},
      {"\n(let t (Num 9223372036854775808))", EgraphError::Kind::Literal, 2},
      {"(check (Num 1))", EgraphError::Kind::Command, 1},
      {"(let t (Sub (Num 1) (Num 2)))", EgraphError::Kind::Name, 1},
      {"(let t (Add (Num 1)))", EgraphError::Kind::Type, 1},
      {"(let t (Num \"one\"))", EgraphError::Kind::Type, 1},
      {"(let t (Num (+ 9223372036854775807 1)))", EgraphError::Kind::Literal, 1},
      {"(rewrite (Neg ?x) (Neg ?y))", EgraphError::Kind::Name, 1},
      {"(rewrite (Neg ?x) (Num ?x))", EgraphError::Kind::Type, 1},
      {"(rewrite ?x (Neg ?x))", EgraphError::Kind::Command, 1},
      {"(rewrite (Neg ?x) ?x :ruleset nowhere)", EgraphError::Kind::Name, 1},
      {"(rule ((= e (Num (+ ?a 1)))) ((union e (Num 0))))", EgraphError::Kind::Command, 1},
      {"(run nowhere 3)", EgraphError::Kind::Name, 1},
      {"(set-option node_limit 3)", EgraphError::Kind::Name, 1},
      {"(datatype E (Other i64))", EgraphError::Kind::Name, 1},
      {"(datatype F (G Unknown))", EgraphError::Kind::Name, 1},
      {"(let t (Num 1))\n(let t (Num 2))", EgraphError::Kind::Name, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // A new graph for each case, because declaring E twice in one graph is itself a Name error.
    EGraph g;
    auto out = g.run_program(std::string(kDatatype) + c.program);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, c.kind) << out.error().display();
    EXPECT_EQ(out.error().line, c.line + 7) << out.error().display();
  }
}

}  // namespace
}  // namespace veltrane
