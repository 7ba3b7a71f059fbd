/*
 * Checks the conversion from pool expressions to Formula trees and back, along with structural
 * equality, cloning and moving. The tests build expressions in the fixture's pool, convert them,
 * and compare trees with formula_eq or expression ids directly. Comparing ids works because the
 * pool interns nodes, so building an equal node again gives the same id. Wide connectives become
 * left-leaning binary trees, a shape that both the expected values and the stack-depth test depend
 * on.
 */
#include "logic/formula.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

class FormulaConversion : public ::testing::Test {
 protected:
  // Must stay the first member: the ids below are created from it while members initialize in
  // declaration order, and a, b and c in turn need the symbols and numbers above them.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId zero = pool.integer(0);
  ExprId one = pool.one();
  ExprId a = pool.gt(x, zero);
  ExprId b = pool.lt(x, one);
  ExprId c = pool.pred_ne(y, zero);

  // Takes any well-formed expression, not just a relation. It runs the conversion under test, so
  // the table below first checks a relation against a directly built Formula::atom.
  Formula atom(ExprId e) { return formula_from_expr(e, pool).value(); }
};

TEST_F(FormulaConversion, ReadsEachPredicateShape) {
  struct Case {
    const char* what;
    ExprId expr;
    Formula expected;
  };
  std::vector<Case> cases;
  cases.push_back({"relation", a, Formula::atom(PredicateKind::Gt, {x, zero})});
  // The empty connectives give their neutral elements: True for And, False for Or.
  cases.push_back({"empty And", pool.pred_and({}), Formula::true_()});
  cases.push_back({"empty Or", pool.pred_or({}), Formula::false_()});
  // A single argument yields that argument's formula with no And node around it.
  cases.push_back({"one-argument And", pool.pred_and({a}), atom(a)});
  cases.push_back(
      {"And folds from the left", pool.pred_and({a, b, c}), Formula::and_(Formula::and_(atom(a), atom(b)), atom(c))});
  cases.push_back(
      {"Or folds from the left", pool.pred_or({a, b, c}), Formula::or_(Formula::or_(atom(a), atom(b)), atom(c))});
  cases.push_back({"Not", pool.pred_not(a), Formula::not_(atom(a))});
  cases.push_back({"True", pool.pred_true(), Formula::true_()});
  cases.push_back({"False", pool.pred_false(), Formula::false_()});
  cases.push_back({"Forall", pool.forall(x, a), Formula::forall(x, atom(a))});
  cases.push_back(
      {"Exists over And", pool.exists(y, pool.pred_and({a, c})), Formula::exists(y, Formula::and_(atom(a), atom(c)))});
  for (const auto& t : cases) {
    auto got = formula_from_expr(t.expr, pool);
    ASSERT_TRUE(got.ok()) << t.what;
    EXPECT_TRUE(formula_eq(*got, t.expected)) << t.what;
  }
}

TEST_F(FormulaConversion, ReportsTheThreeErrors) {
  struct Case {
    ExprId expr;
    FormulaError::Kind kind;
    const char* text;
  };
  // In the nested And, x inside the Or is a NotAFormula error while the later one-operand Lt would
  // be a RelationArity error, so the reported kind shows which was met first.
  const Case cases[] = {
      {pool.predicate(PredicateKind::Lt, {x, y, zero}), FormulaError::Kind::RelationArity, "relation arity must be 2"},
      {pool.predicate(PredicateKind::Eq, {x}), FormulaError::Kind::RelationArity, "relation arity must be 2"},
      {pool.predicate(PredicateKind::Not, {a, b}), FormulaError::Kind::NotArity, "Not predicate arity must be 1"},
      {pool.predicate(PredicateKind::Not, {}), FormulaError::Kind::NotArity, "Not predicate arity must be 1"},
      {x, FormulaError::Kind::NotAFormula, "expression is not a predicate or quantified formula"},
      {pool.add({x, one}), FormulaError::Kind::NotAFormula, "expression is not a predicate or quantified formula"},
      // An error deep inside is returned as it is; the first one wins.
      {pool.pred_and({a, pool.pred_or({b, x}), pool.predicate(PredicateKind::Lt, {x})}),
       FormulaError::Kind::NotAFormula, "expression is not a predicate or quantified formula"},
      {pool.forall(x, pool.pred_not(pool.predicate(PredicateKind::Gt, {x}))), FormulaError::Kind::RelationArity,
       "relation arity must be 2"},
  };
  for (const auto& t : cases) {
    auto got = formula_from_expr(t.expr, pool);
    ASSERT_FALSE(got.ok()) << t.text;
    EXPECT_EQ(got.error().kind, t.kind);
    EXPECT_EQ(got.error().display(), t.text);
    // The three kinds share one code, so only the kind and the text tell them apart.
    EXPECT_EQ(got.error().code(), "E-LOGIC-001");
    EXPECT_FALSE(got.error().remediation().has_value());
  }
}

TEST_F(FormulaConversion, ToExprInternsBinaryNodesDirectly) {
  // Binary connectives come back as the very same nodes.
  for (ExprId e : {pool.pred_and({a, b}), pool.pred_or({pool.pred_not(a), pool.pred_true()}),
                   pool.forall(x, pool.exists(y, pool.pred_and({a, c}))), pool.pred_false()}) {
    EXPECT_EQ(formula_to_expr(atom(e), pool), e);
  }
  // A wide And becomes its left fold, with no simplification.
  EXPECT_EQ(formula_to_expr(atom(pool.pred_and({a, b, c})), pool), pool.pred_and({pool.pred_and({a, b}), c}));
  // True is kept as an operand even though it is neutral in an And.
  EXPECT_EQ(formula_to_expr(Formula::and_(Formula::true_(), atom(a)), pool), pool.pred_and({pool.pred_true(), a}));
}

TEST_F(FormulaConversion, CloneIsDeepAndMovesKeepTheTree) {
  Formula f = atom(pool.forall(x, pool.pred_or({a, pool.pred_not(b), c})));
  Formula copy = f.clone();
  EXPECT_TRUE(formula_eq(f, copy));
  // Replacing a tree by one of its own subtrees keeps that subtree intact.
  Formula sub = std::get<formula::Forall>(copy.node).body->clone();
  // The source is owned by the very node being overwritten, so the assignment has to take the
  // subtree out before it releases the old tree.
  copy = std::move(*std::get<formula::Forall>(copy.node).body);
  EXPECT_TRUE(formula_eq(copy, sub));
  EXPECT_FALSE(formula_eq(f, copy));
  // Equality is structural: the relation kind counts, and so does the name of the bound variable,
  // even where the body does not use it.
  EXPECT_FALSE(formula_eq(Formula::atom(PredicateKind::Lt, {x, y}), Formula::atom(PredicateKind::Le, {x, y})));
  EXPECT_FALSE(formula_eq(Formula::forall(x, Formula::true_()), Formula::forall(y, Formula::true_())));
}

TEST_F(FormulaConversion, WideConjunctionsNeedNoDeepStack) {
  // A predicate with many arguments reads into a left chain as long as it is
  // wide; reading, copying, converting back and destroying it must not
  // recurse along the chain.
  std::vector<ExprId> args;
  for (int i = 0; i < 300000; ++i) args.push_back(pool.lt(x, pool.integer(i)));
  // This node is wide but shallow; the long chain appears only once it is read into a Formula.
  ExprId wide = pool.pred_and(args);
  auto f = formula_from_expr(wide, pool);
  ASSERT_TRUE(f.ok());
  Formula copy = f->clone();
  EXPECT_TRUE(formula_eq(*f, copy));
  ExprId back = formula_to_expr(copy, pool);
  // A leaf has depth 1 and x < i depth 2; each of the 299999 binary Ands adds one level, giving 2
  // + 299999 = 300001. With three atoms it would be 4. Both trees are destroyed when the test
  // ends, which covers the destructor as well.
  EXPECT_EQ(pool.depth(back), 300000u + 1);
}

}  // namespace
}  // namespace veltrane
