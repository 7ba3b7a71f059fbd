/*
 * Checks four steps that work on pooled expressions: replacing subexpressions, folding predicates
 * whose truth is known, evaluating a predicate to True, False or Undecided, and rounding exact
 * numbers to the nearest double. Tests that need expressions build them in their own pool, where
 * equal structure means an equal id, so comparing two ids compares two whole expressions.
 * Substitution only rebuilds nodes; the folding tests run it first and then let folding pick the
 * branch. Many tests are tables whose expected side is built by the same constructors as the
 * input. The number tests compare against hand-worked ties and limits, then against MPFR on random
 * rationals.
 */
#include "kernel/subs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernel/display.hpp"

namespace veltrane {
namespace {

// Common fixture: one fresh pool and the symbols and integers the tests share. Members are
// initialised in the order they are declared, so pool has to stay first: each later member calls
// it. The ids mean something only together with this pool.
struct Syms {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId w = pool.symbol("w", Domain::Real);
  // The last field, false, makes the symbol non-commutative, so a product such as A·B is a
  // different node from B·A.
  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = pool.intern(node::Symbol{"B", Domain::Real, false});
  ExprId C = pool.intern(node::Symbol{"C", Domain::Real, false});
  ExprId zero = pool.integer(0);
  ExprId one = pool.integer(1);
  ExprId two = pool.integer(2);
  ExprId three = pool.integer(3);

  // Entries are stored by assignment, so if a key is listed twice the last one wins.
  SubsMapping map(std::initializer_list<std::pair<ExprId, ExprId>> entries) {
    SubsMapping m;
    for (auto [k, v] : entries) m[k] = v;
    return m;
  }
  // Used in failure messages; gtest evaluates the streamed part only when an expectation fails.
  std::string text(ExprId e) { return display_plain(pool, e); }
};

// --- subs ------------------------------------------------------------------------------

TEST(Subs, SumsAndSimultaneity) {
  Syms s;
  auto& p = s.pool;
  ExprId sum = p.add({s.x, s.y});
  EXPECT_EQ(subs(sum, s.map({{s.x, s.one}}), p), p.add({s.one, s.y}));
  // The key is the whole sum, so a match on a node takes precedence over work on its children.
  EXPECT_EQ(subs(sum, s.map({{sum, s.z}}), p), s.z);
  // x and y swap at once; the sum is re-sorted into the same node.
  EXPECT_EQ(subs(sum, s.map({{s.x, s.y}, {s.y, s.x}}), p), sum);
  // A replacement is not searched again.
  ExprId y1 = p.add({s.y, s.one});
  // Were the replacement y + 1 searched again, its y would turn into x and the result would be (x
  // + 1)·x. The expected (y + 1)·x has each replacement put in as given.
  EXPECT_EQ(subs(p.mul({s.x, s.y}), s.map({{s.x, y1}, {s.y, s.x}}), p), p.mul({y1, s.x}));
  // New terms are flattened into the enclosing sum.
  EXPECT_EQ(subs(sum, s.map({{s.y, p.add({s.z, s.w})}}), p), p.add({s.x, s.z, s.w}));
  // Unchanged expressions come back as themselves.
  ExprId e = p.func("f", {p.pow(sum, s.two), s.z});
  // w does not occur in e, so nothing is rebuilt and the same id must come back.
  EXPECT_EQ(subs(e, s.map({{s.w, s.one}}), p), e);
  EXPECT_EQ(subs(e, SubsMapping{}, p), e);
}

// Runs one mapping, x to 2 and A to C, over many node kinds, leaves included. A node kind that
// failed to pass the mapping on to one of its children would show up as a differing id.
TEST(Subs, EveryKindIsRebuilt) {
  Syms s;
  auto& p = s.pool;
  SubsMapping m = s.map({{s.x, s.two}, {s.A, s.C}});
  struct Case {
    ExprId in, want;
  };
  const Case cases[] = {
      // Non-commutative products keep their order.
      {p.mul({s.A, s.B}), p.mul({s.C, s.B})},
      {p.mul({s.B, s.A}), p.mul({s.B, s.C})},
      // Pow is interned as is, not evaluated.
      {p.pow(s.x, s.three), p.pow(s.two, s.three)},
      {p.func("sin", {s.x, s.y}), p.func("sin", {s.two, s.y})},
      {p.lt(s.x, s.y), p.lt(s.two, s.y)},
      {p.piecewise({{p.gt(s.x, s.zero), s.x}, {p.lt(s.y, s.x), s.A}}, s.x),
       p.piecewise({{p.gt(s.two, s.zero), s.two}, {p.lt(s.y, s.two), s.C}}, s.two)},
      {p.big_o(p.pow(s.x, s.two)), p.big_o(p.pow(s.two, s.two))},
      {s.x, s.two},
      {s.y, s.y},
      {p.float_(53, 0.5), p.float_(53, 0.5)},
  };
  for (const Case& c : cases) EXPECT_EQ(subs(c.in, m, p), c.want) << s.text(c.in);
}

TEST(Subs, RootSumBindsItsVariable) {
  Syms s;
  auto& p = s.pool;
  // Free symbols are replaced in the polynomial and in the body; the root
  // variable x stays, whatever the mapping says of x.
  ExprId rs = p.intern(node::RootSum{p.add({p.pow(s.x, s.two), s.y}), s.x, p.func("log", {p.add({s.x, s.z})})});
  // The three entries act in different places: y becomes 1 in the polynomial, z becomes 2 in the
  // body, and the entry for x is ignored in both because the node binds x.
  EXPECT_EQ(subs(rs, s.map({{s.x, s.one}, {s.y, s.one}, {s.z, s.two}}), p),
            p.intern(node::RootSum{p.add({p.pow(s.x, s.two), s.one}), s.x, p.func("log", {p.add({s.x, s.two})})}));
  // With the bound variable as the only key there is nothing free to replace, so the id is
  // unchanged.
  EXPECT_EQ(subs(rs, s.map({{s.x, s.one}}), p), rs);
  // ... and it is replaced as a whole when it is itself mapped.
  EXPECT_EQ(subs(p.add({rs, s.x}), s.map({{rs, s.z}}), p), p.add({s.z, s.x}));
}

// A replacement that holds a binder's variable is not captured: the binder's
// variable is renamed first (to x_1, a symbol the expression does not hold).
TEST(Subs, BindersAreRenamedRatherThanCaptureAReplacement) {
  Syms s;
  auto& p = s.pool;
  // Interned before subs runs, and still the name subs is expected to pick: a name counts as taken
  // when the expression holds it, not when the pool does.
  const ExprId x1 = p.symbol("x_1", Domain::Real);
  ExprId body = p.add({s.x, s.y});
  struct Case {
    ExprId binder;
    ExprId want;
  };
  // Maps y to x under a binder of x. Plain replacement would turn "for all x, x + y > 0" into "for
  // all x, x + x > 0", tying the incoming free x to the binder. Renaming first gives "for all x_1,
  // x_1 + x > 0", which keeps the two apart. The RootSum case needs the rename in its polynomial
  // and its body alike.
  for (const Case& c : {Case{p.forall(s.x, p.gt(body, s.zero)), p.forall(x1, p.gt(p.add({x1, s.x}), s.zero))},
                        Case{p.exists(s.x, p.gt(body, s.zero)), p.exists(x1, p.gt(p.add({x1, s.x}), s.zero))},
                        Case{p.intern(node::RootSum{p.add({p.pow(s.x, s.two), s.y}), s.x, body}),
                             p.intern(node::RootSum{p.add({p.pow(x1, s.two), s.x}), x1, p.add({x1, s.x})})}}) {
    EXPECT_EQ(subs(c.binder, s.map({{s.y, s.x}}), p), c.want) << s.text(c.binder);
  }
  // The fresh name avoids the symbols already there.
  ExprId crowded = p.forall(s.x, p.gt(p.add({s.x, s.y, x1}), s.zero));
  // The body already holds x_1, so the search moves on to x_2; reusing x_1 would capture the free
  // x_1.
  const ExprId x2 = p.symbol("x_2", Domain::Real);
  EXPECT_EQ(subs(crowded, s.map({{s.y, s.x}}), p), p.forall(x2, p.gt(p.add({x2, s.x, x1}), s.zero)));
}

// A binder over a node that is not a symbol (a loaded pool file may hold
// one) cannot be renamed: its body is substituted and the node kept, where
// renaming it once threw.
TEST(Subs, BinderOverANonSymbolIsKept) {
  Syms s;
  auto& p = s.pool;
  const ExprId bound = p.add({s.x, s.one});
  for (const bool exists : {false, true}) {
    const ExprId body = p.gt(p.add({s.x, s.y}), s.zero);
    const ExprId q = exists ? p.exists(bound, body) : p.forall(bound, body);
    // The replacement holds the bound node, which a symbol would be renamed for.
    const ExprId got = subs(q, s.map({{s.y, bound}}), p);
    const ExprId want_body = p.gt(p.add({s.x, bound}), s.zero);
    EXPECT_EQ(got, exists ? p.exists(bound, want_body) : p.forall(bound, want_body));
  }
  // The bound node here is the integer 2, which is also the exponent in the polynomial and the
  // replacement for y. The polynomial becomes x^2 + 2 and the body 2, while the bound field stays
  // 2.
  const ExprId root_sum = p.intern(node::RootSum{p.add({p.pow(s.x, s.two), s.y}), s.two, s.y});
  EXPECT_EQ(subs(root_sum, s.map({{s.y, s.two}}), p),
            p.intern(node::RootSum{p.add({p.pow(s.x, s.two), s.two}), s.two, s.two}));
}

TEST(Subs, QuantifiersBindTheirVariable) {
  Syms s;
  auto& p = s.pool;
  ExprId gt = p.gt(s.x, s.y);
  // Inside the quantifier the entry for x is out of force but the one for y is not, so x > y
  // becomes x > 3.
  EXPECT_EQ(subs(p.forall(s.x, gt), s.map({{s.x, s.two}, {s.y, s.three}}), p), p.forall(s.x, p.gt(s.x, s.three)));
  // One shared node, substituted differently inside and outside a quantifier.
  ExprId both = p.pred_and({p.forall(s.x, gt), gt});
  // The node x > y must give x > 2 under the quantifier and 1 > 2 beside it. Results remembered by
  // node id alone, without regard to which variables are bound, would return one of them in both
  // places.
  EXPECT_EQ(subs(both, s.map({{s.x, s.one}, {s.y, s.two}}), p),
            p.pred_and({p.forall(s.x, p.gt(s.x, s.two)), p.gt(s.one, s.two)}));
  // Nested binders: each removes its own variable only.
  ExprId nested = p.exists(s.y, p.forall(s.x, p.pred_and({gt, p.lt(s.z, s.y)})));
  // Under both binders only the entry for z is left, so x > y is untouched and z < y becomes 3 <
  // y.
  EXPECT_EQ(subs(nested, s.map({{s.x, s.one}, {s.y, s.two}, {s.z, s.three}}), p),
            p.exists(s.y, p.forall(s.x, p.pred_and({gt, p.lt(s.three, s.y)}))));
  // A binder whose variable is not mapped changes nothing about the mapping.
  EXPECT_EQ(subs(p.exists(s.w, gt), s.map({{s.x, s.one}}), p), p.exists(s.w, p.gt(s.one, s.y)));
  // The mapping itself is left as it was.
  SubsMapping m = s.map({{s.x, s.one}});
  // The result is dropped on purpose; what matters is that hiding x inside the binder leaves no
  // trace in the caller's mapping.
  subs(p.forall(s.x, gt), m, p);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.at(s.x), s.one);
}

TEST(Subs, SharingIsSubstitutedOncePerNode) {
  // e_{k+1} = f(e_k, e_k + 1): a few hundred distinct nodes, a tree of 2^200 leaves.
  Syms s;
  auto& p = s.pool;
  ExprId ex = s.x, ey = s.y;
  // Each round adds two nodes and uses the previous expression twice. The node count grows by two
  // while the number of paths doubles, so a walk that did not remember finished nodes would never
  // end.
  for (int k = 0; k < 200; ++k) {
    ex = p.func("f", {ex, p.add({ex, s.one})});
    ey = p.func("f", {ey, p.add({ey, s.one})});
  }
  EXPECT_EQ(subs(ex, s.map({{s.x, s.y}}), p), ey);
}

TEST(Subs, DeepExpressionsDoNotRecurse) {
  Syms s;
  auto& p = s.pool;
  ExprId ex = s.x, ey = s.y;
  // A chain 100000 levels deep: a walk that took a stack frame per level would risk running out of
  // stack, in subs and in the folding below.
  for (int k = 0; k < 100000; ++k) {
    ex = p.func("g", {ex});
    ey = p.func("g", {ey});
  }
  EXPECT_EQ(subs(ex, s.map({{s.x, s.y}}), p), ey);
  // The chain holds no predicate, so folding has to return the very same id.
  EXPECT_EQ(fold_constant_predicates(ex, p), ex);
}

// --- fold_constant_predicates -------------------------------------------------------

TEST(FoldConstantPredicates, PiecewiseAfterSubstitution) {
  Syms s;
  auto& p = s.pool;
  ExprId minus_one = p.integer(-1);
  // A sign function of v: 1 when v > 0, -1 when v < 0, otherwise the default 0.
  auto pw = [&](ExprId v) { return p.piecewise({{p.gt(v, s.zero), s.one}, {p.lt(v, s.zero), minus_one}}, s.zero); };
  // Substitutes for x, then folds. For 0 both conditions are False and the default 0 is left; for
  // -0.25 the first is False and the second True, giving -1; for y neither is decided and the
  // piecewise stays.
  auto py_subs = [&](ExprId e, ExprId to) { return fold_constant_predicates(subs(e, s.map({{s.x, to}}), p), p); };
  EXPECT_EQ(py_subs(pw(s.x), s.two), s.one);
  EXPECT_EQ(py_subs(pw(s.x), s.zero), s.zero);
  EXPECT_EQ(py_subs(pw(s.x), s.y), pw(s.y));
  EXPECT_EQ(py_subs(pw(s.x), p.float_(53, -0.25)), minus_one);
}

TEST(FoldConstantPredicates, Branches) {
  Syms s;
  auto& p = s.pool;
  ExprId T = p.pred_true(), F = p.pred_false();
  ExprId cx = p.gt(s.x, s.zero);
  struct Case {
    const char* what;
    ExprId in, want;
  };
  // Branches are taken in order. In the case with x > 0, True, x < y, the True branch cannot be
  // the answer by itself, since x > 0 may still hold. Its value z becomes the default, and the
  // branch after it and the old default 1 can no longer be reached, so they go.
  const Case cases[] = {
      {"a True branch after False ones decides",
       p.piecewise({{p.lt(s.two, s.one), s.y}, {p.lt(s.one, s.two), s.z}}, s.w), s.z},
      {"False branches are dropped, order kept", p.piecewise({{cx, s.y}, {F, s.z}, {p.lt(s.x, s.y), s.w}}, s.one),
       p.piecewise({{cx, s.y}, {p.lt(s.x, s.y), s.w}}, s.one)},
      {"a True branch after an undecided one becomes the default",
       p.piecewise({{cx, s.y}, {T, s.z}, {p.lt(s.x, s.y), s.w}}, s.one), p.piecewise({{cx, s.y}}, s.z)},
      {"a True predicate with arguments counts as True",
       p.piecewise({{p.predicate(PredicateKind::True, {s.x}), s.y}}, s.z), s.y},
      {"all False gives the folded default", p.piecewise({{F, s.y}}, p.func("f", {p.lt(s.one, s.two)})),
       p.func("f", {T})},
      {"no branches", p.piecewise({}, s.y), s.y},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_constant_predicates(c.in, p), c.want) << c.what;
}

TEST(FoldConstantPredicates, Predicates) {
  Syms s;
  auto& p = s.pool;
  ExprId T = p.pred_true(), F = p.pred_false();
  ExprId cx = p.gt(s.x, s.zero);
  struct Case {
    const char* what;
    ExprId in, want;
  };
  // Order matters for the connectives: an undecided argument ahead of a deciding one keeps the
  // whole undecided, so And [x > 0, False] stays but And [False, x > 0] is False. A connective
  // that stays is rebuilt with its folded arguments and drops none of them, not even a True in an
  // And.
  const Case cases[] = {
      {"And [True, undecided] stays", p.pred_and({T, cx}), p.pred_and({T, cx})},
      {"decided arguments are folded first", p.pred_and({p.lt(s.one, s.two), cx}), p.pred_and({T, cx})},
      {"And [undecided, false] is undecided", p.pred_and({cx, p.lt(s.two, s.one)}), p.pred_and({cx, F})},
      {"And [false, undecided] is False", p.pred_and({p.lt(s.two, s.one), cx}), F},
      {"Or [undecided, true] is undecided", p.pred_or({cx, p.lt(s.one, s.two)}), p.pred_or({cx, T})},
      {"Or [false, true] is True", p.pred_or({F, p.lt(s.one, s.two)}), T},
      {"Not of a decided comparison", p.pred_not(p.lt(s.one, s.two)), F},
      {"Not Not", p.pred_not(p.pred_not(p.le(s.two, s.two))), T},
      {"inside Func, Pow, Add and Mul", p.add({s.x, p.func("f", {p.pow(p.lt(s.one, s.two), s.y)})}),
       p.add({s.x, p.func("f", {p.pow(T, s.y)})})},
      {"quantifiers are not searched", p.forall(s.x, p.lt(s.one, s.two)), p.forall(s.x, p.lt(s.one, s.two))},
      {"BigO is not searched", p.big_o(p.lt(s.one, s.two)), p.big_o(p.lt(s.one, s.two))},
      {"an Add of numbers has no constant value", p.lt(p.add({s.one, s.one}), s.three),
       p.lt(p.add({s.one, s.one}), s.three)},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_constant_predicates(c.in, p), c.want) << c.what;
}

TEST(FoldConstantPredicates, SharedFormulasFoldOncePerNode) {
  Syms s;
  auto& p = s.pool;
  ExprId f = p.gt(s.x, s.zero);
  ExprId g = p.lt(s.one, s.two);
  // Both formulas use the previous one twice per level, so 200 levels make 2^200 paths over about
  // 200 nodes each. f stays undecided and must keep its id; g must collapse to True.
  for (int k = 0; k < 200; ++k) {
    f = p.pred_and({f, f});
    g = p.pred_or({g, g});
  }
  EXPECT_EQ(fold_constant_predicates(f, p), f);
  EXPECT_EQ(fold_constant_predicates(g, p), p.pred_true());
}

// --- eval_const_predicate ---------------------------------------------------------------

TEST(EvalConstPredicate, Comparisons) {
  Syms s;
  auto& p = s.pool;
  ExprId third = p.rational(BigInt(1), BigInt(3));
  ExprId half_f = p.float_(53, 0.5);
  ExprId third_f = p.float_(53, 1.0 / 3.0);
  ExprId nan = p.float_(53, std::nan(""));
  // Both powers lie beyond the largest double, which is below 2^1024. As doubles they would both
  // be infinity and neither would be less, so True is only possible by comparing the integers
  // exactly.
  ExprId big = p.intern(node::Integer{BigInt(1) << 2000});
  ExprId bigger = p.intern(node::Integer{BigInt(1) << 2001});
  ExprId p53 = p.intern(node::Integer{BigInt(1) << 53});
  // 2^53 + 1 has no double of its own and rounds to 2^53. It therefore equals the float 2^53,
  // where the comparison is made in doubles, but differs from the integer 2^53, where it is exact.
  ExprId p53_1 = p.intern(node::Integer{(BigInt(1) << 53) + 1});
  ExprId p53_f = p.float_(53, 9007199254740992.0);
  const Truth T = Truth::True, F = Truth::False, U = Truth::Undecided;
  struct Case {
    const char* what;
    PredicateKind kind;
    std::vector<ExprId> args;
    Truth want;
  };
  // The NaN rows pass one id twice and still expect Eq to be False, so equal ids must not serve as
  // a shortcut for equality.
  const Case cases[] = {
      {"1/3 < 0.5", PredicateKind::Lt, {third, half_f}, T},
      {"1/3 = the float nearest 1/3 (as doubles)", PredicateKind::Eq, {third, third_f}, T},
      {"x < 1", PredicateKind::Lt, {s.x, s.one}, U},
      {"1 < x", PredicateKind::Lt, {s.one, s.x}, U},
      {"NaN = NaN", PredicateKind::Eq, {nan, nan}, F},
      {"NaN != NaN", PredicateKind::Ne, {nan, nan}, T},
      {"NaN < 1", PredicateKind::Lt, {nan, s.one}, F},
      {"NaN >= 1", PredicateKind::Ge, {nan, s.one}, F},
      {"2^2000 < 2^2001 (exact)", PredicateKind::Lt, {big, bigger}, T},
      {"2^2001 > 2^2000 (exact)", PredicateKind::Gt, {bigger, big}, T},
      {"2^53 + 1 = 2^53 (exact)", PredicateKind::Eq, {p53_1, p53}, F},
      {"2^53 + 1 = the float 2^53 (as doubles)", PredicateKind::Eq, {p53_1, p53_f}, T},
      {"1/3 <= 1/3", PredicateKind::Le, {third, third}, T},
      {"-1/3 >= 0", PredicateKind::Ge, {p.rational(BigInt(-1), BigInt(3)), s.zero}, F},
      {"2 != 2", PredicateKind::Ne, {s.two, s.two}, F},
      {"extra arguments are ignored", PredicateKind::Lt, {s.one, s.two, s.x}, T},
      {"one argument", PredicateKind::Lt, {s.one}, U},
      {"no arguments", PredicateKind::Eq, {}, U},
      {"True", PredicateKind::True, {s.x}, T},
      {"False", PredicateKind::False, {}, F},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_const_predicate(c.kind, c.args, p), c.want) << c.what;
}

TEST(EvalConstPredicate, Connectives) {
  Syms s;
  auto& p = s.pool;
  // T and F are predicate nodes used as arguments; t, f and un below are the truth values expected
  // back.
  ExprId T = p.pred_true(), F = p.pred_false();
  ExprId u = p.gt(s.x, s.zero);
  const Truth t = Truth::True, f = Truth::False, un = Truth::Undecided;
  struct Case {
    const char* what;
    PredicateKind kind;
    std::vector<ExprId> args;
    Truth want;
  };
  // Arguments are judged left to right: And is settled by the first one that is not True, Or by
  // the first one that is not False. So Or [undecided, True] is Undecided although its second
  // argument would make it True. With no arguments And is True and Or is False, while Not has
  // nothing to negate and is Undecided.
  const Case cases[] = {
      {"And []", PredicateKind::And, {}, t},
      {"Or []", PredicateKind::Or, {}, f},
      {"Not []", PredicateKind::Not, {}, un},
      {"And [undecided, false]", PredicateKind::And, {u, F}, un},
      {"And [false, undecided]", PredicateKind::And, {F, u}, f},
      {"And [true, 1 < 2]", PredicateKind::And, {T, p.lt(s.one, s.two)}, t},
      {"Or [false, undecided]", PredicateKind::Or, {F, u}, un},
      {"Or [undecided, true]", PredicateKind::Or, {u, T}, un},
      {"Or [false, false, true]", PredicateKind::Or, {F, F, T}, t},
      {"Not [true]", PredicateKind::Not, {T}, f},
      {"Not [undecided]", PredicateKind::Not, {u}, un},
      {"Not [false, true] reads its first argument", PredicateKind::Not, {F, T}, t},
      {"a non-predicate argument is undecided", PredicateKind::And, {s.one}, un},
      {"nested", PredicateKind::Or, {p.pred_and({T, p.pred_not(F)}), u}, t},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_const_predicate(c.kind, c.args, p), c.want) << c.what;

  EXPECT_EQ(eval_const_predicate_node(p.pred_not(T), p), Truth::False);
  EXPECT_EQ(eval_const_predicate_node(s.one, p), Truth::Undecided);
}

TEST(EvalConstPredicate, DeepAndSharedFormulas) {
  Syms s;
  auto& p = s.pool;
  // 100001 nested Nots: no recursion on the call stack.
  ExprId deep = p.pred_true();
  // The count is odd, so True ends up as False; an even count would give True, the same as not
  // evaluating the chain at all.
  for (int k = 0; k < 100001; ++k) deep = p.pred_not(deep);
  EXPECT_EQ(eval_const_predicate_node(deep, p), Truth::False);
  // Shared subformulas are evaluated once: And [a, a] nested 200 times.
  ExprId a = p.pred_or({p.gt(s.one, s.two), p.lt(s.one, s.two)});
  for (int k = 0; k < 200; ++k) a = p.pred_and({a, a});
  EXPECT_EQ(eval_const_predicate_node(a, p), Truth::True);
}

// --- exact numbers to f64 --------------------------------------------------------------

// The correctly rounded double computed a second way: MPFR at 53 bits with
// the double's exponent range and subnormal rounding.
double reference_f64(const BigRat& q) {
  // The exponent range is MPFR state that outlives this call, so it is saved here and put back
  // before returning.
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  // MPFR keeps significands in [1/2, 1). The smallest subnormal, 2^-1074, is 1/2 · 2^-1073, hence
  // the minimum -1073; doubles end below 2^1024, hence the maximum 1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t x;
  mpfr_init2(x, 53);
  // t records on which side of the exact value the rounding fell. The next two calls need it:
  // without it, cutting a subnormal to fewer bits would round an already rounded value and could
  // get a tie wrong.
  int t = mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
  t = mpfr_check_range(x, t, MPFR_RNDN);
  mpfr_subnormalize(x, t, MPFR_RNDN);
  double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

BigInt pow2(unsigned k) { return BigInt(1) << k; }

TEST(ExactToF64, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const double min_sub = std::numeric_limits<double>::denorm_min();
  struct IntCase {
    BigInt n;
    double want;
  };
  // Doubles just above 2^53 are 2 apart, so 2^53 + 1 and 2^53 + 3 are ties. The largest double is
  // 2^1024 - 2^971; adding half its spacing, 2^970, gives 2^1024 - 2^970, the first integer to
  // become infinity, and one less goes back to the largest double.
  const IntCase ints[] = {
      {BigInt(0), 0.0},
      {BigInt(-7), -7.0},
      {pow2(53) + 1, 9007199254740992.0},  // tie, to even
      {pow2(53) + 3, 9007199254740996.0},  // tie, to even (up)
      {pow2(54) + 3, 18014398509481988.0},
      {pow2(1024), inf},
      {-pow2(1024), -inf},
      {pow2(1024) - pow2(970), inf},  // half an ulp above the largest double: tie, to even
      {pow2(1024) - pow2(970) - 1, std::numeric_limits<double>::max()},
      {BigInt(1) << 100000, inf},
  };
  for (const IntCase& c : ints) EXPECT_EQ(integer_to_f64(c.n), c.want) << c.n.get_str();

  struct RatCase {
    BigRat q;
    double want;
  };
  // GMP arithmetic expects lowest terms and a positive denominator, which the two-argument
  // constructor does not establish.
  auto rat = [](BigInt n, BigInt d) {
    BigRat q(n, d);
    q.canonicalize();
    return q;
  };
  // (2^59 + 1) / 2^1134 is 2^-1075 · (1 + 2^-59). Rounding to 53 bits first would lose the small
  // part and leave an exact tie, which goes to 0; rounding once from the exact value gives the
  // smallest subnormal.
  const RatCase rats[] = {
      {rat(1, 3), 1.0 / 3.0},
      {rat(-2, 3), -2.0 / 3.0},
      {rat(1, pow2(1074)), min_sub},
      {rat(1, pow2(1076)), 0.0},
      {rat(1, pow2(1075)), 0.0},                 // exactly half the smallest subnormal: tie, to even
      {rat(3, pow2(1076)), min_sub},             // 0.75 of it
      {rat(pow2(59) + 1, pow2(1134)), min_sub},  // just above half: one rounding, not two
      {rat(-(pow2(59) + 1), pow2(1134)), -min_sub},
      {rat(-1, pow2(1076)), -0.0},
      {rat(1, pow2(1022)), 0x1p-1022},
      {rat(pow2(52) - 1, pow2(1074)), 0x0.fffffffffffffp-1022},  // the largest subnormal
      {rat(pow2(2000) + 1, pow2(1000)), 0x1p1000},
      {rat(1, BigInt(1) << 100000), 0.0},
      {rat(BigInt(1) << 100000, 3), inf},
  };
  for (const RatCase& c : rats) {
    double got = rational_to_f64(c.q);
    EXPECT_EQ(got, c.want) << c.q.get_str();
    // -0.0 compares equal to 0.0, so the sign of a result that underflows needs its own check.
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.q.get_str();
  }
}

TEST(ExactToF64, AgreesWithMpfrOnRandomNumbers) {
  // Fixed seeds here and below make each run test the same numbers.
  std::mt19937_64 rng(2024);
  gmp_randclass gr(gmp_randinit_default);
  gr.seed(99);
  for (int i = 0; i < 20000; ++i) {
    // Numerators and denominators of up to 200 bits, often powers of two
    // shifted into the subnormal and overflow ranges, often near ties.
    BigInt num = gr.get_z_bits(1 + rng() % 200);
    BigInt den = gr.get_z_bits(1 + rng() % 200);
    // A power of two from 2^53 to 2^60 plus 0, 1 or 2, then shifted: values on or close to the
    // midpoint between two doubles, such as 2^53 + 1.
    if (rng() % 4 == 0) num = (pow2(static_cast<unsigned>(53 + rng() % 8)) + (rng() % 3)) << (rng() % 8);
    if (rng() % 3 == 0) den = pow2(static_cast<unsigned>(1000 + rng() % 200));
    if (rng() % 5 == 0) num <<= static_cast<unsigned>(900 + rng() % 300);
    // The random bits can all be zero, and a zero denominator would make canonicalize divide by
    // zero.
    if (den == 0) den = 1;
    if (rng() & 1) num = -num;
    BigRat q(num, den);
    q.canonicalize();
    double want = reference_f64(q);
    double got = rational_to_f64(q);
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << q.get_str();
    ASSERT_EQ(got, want) << q.get_str();
    // After canonicalize a denominator of 1 means the value is an integer, so the integer
    // conversion must give the same double.
    if (q.get_den() == 1) {
      ASSERT_EQ(integer_to_f64(q.get_num()), want) << q.get_str();
    }
  }
}

TEST(ExactToF64, ConstToF64) {
  Syms s;
  auto& p = s.pool;
  EXPECT_EQ(const_to_f64(p.integer(-3), p), -3.0);
  EXPECT_EQ(const_to_f64(p.rational(BigInt(1), BigInt(4)), p), 0.25);
  EXPECT_EQ(const_to_f64(p.float_(53, 0.1), p), 0.1);
  // A high-precision Float just above half the smallest subnormal rounds up.
  BigFloat f(200);
  // Sets f to exactly 2^-1075, a tie that would go to 0; the next call moves it up by one step at
  // 200 bits. That step is far too small for 53 bits, so the conversion has to round straight from
  // the full value.
  mpfr_set_ui_2exp(f.inner_mut(), 1, -1075, MPFR_RNDN);
  mpfr_nextabove(f.inner_mut());
  EXPECT_EQ(const_to_f64(p.intern(node::Float{f}), p), std::numeric_limits<double>::denorm_min());
  EXPECT_FALSE(const_to_f64(s.x, p).has_value());
  // A sum of two integers has no value here: the conversion reads number nodes and does no
  // arithmetic.
  EXPECT_FALSE(const_to_f64(p.add({s.one, s.two}), p).has_value());
}

}  // namespace
}  // namespace veltrane
