#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "logic/formula.hpp"
#include "logic/propositional.hpp"

namespace veltrane {
namespace {

using Witness = std::map<std::string, std::string>;

SatOutcome sat(Witness w = {}) { return SatOutcome::sat(std::move(w)); }

std::string describe(const SatOutcome& o) {
  switch (o.kind) {
    case SatOutcome::Kind::Unsatisfiable: return "unsat";
    case SatOutcome::Kind::Unknown: return "unknown";
    case SatOutcome::Kind::Satisfiable: break;
  }
  std::string s = "sat {";
  for (const auto& [k, v] : o.witness) s += k + ": " + v + ", ";
  return s + "}";
}

class Satisfiable : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId A = pool.symbol("A", Domain::Real);
  ExprId B = pool.symbol("B", Domain::Real);
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Positive);
  ExprId n = pool.symbol("n", Domain::NonNegative);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId z = pool.symbol("z", Domain::NonZero);

  ExprId i(int v) { return pool.integer(v); }
  ExprId q(int a, int b) { return pool.rational_i32(a, b); }
  ExprId And(std::vector<ExprId> v) { return pool.pred_and(std::move(v)); }
  ExprId Or(std::vector<ExprId> v) { return pool.pred_or(std::move(v)); }
  ExprId Not(ExprId e) { return pool.pred_not(e); }

  void expect_table(const std::vector<std::pair<ExprId, SatOutcome>>& table) {
    for (const auto& [e, want] : table) {
      SatOutcome got = satisfiable(e, pool);
      EXPECT_EQ(describe(got), describe(want)) << display_plain(pool, e);
    }
  }
};

TEST_F(Satisfiable, PropositionalFormulas) {
  expect_table({
      {And({Or({A, B}), Not(A), Not(B)}), SatOutcome::unsat()},
      {And({Or({A, B}), Not(A)}), sat({{"A", "false"}, {"B", "true"}})},
      {And({A, pool.pred_true()}), sat({{"A", "true"}})},
      {Or({A, pool.pred_true()}), sat()},
      {And({A, pool.pred_false()}), SatOutcome::unsat()},
      {pool.pred_true(), sat()},
      {pool.pred_false(), SatOutcome::unsat()},
      {A, sat({{"A", "true"}})},
      {Not(A), sat({{"A", "false"}})},
      {And({A, Not(A)}), SatOutcome::unsat()},
      // Or(A, B): A is tried false first, so propagation makes B true.
      {Or({A, B}), sat({{"A", "false"}, {"B", "true"}})},
      // A symbol dropped by constant folding still gets a value.
      {Or({A, And({B, pool.pred_false()})}), sat({{"A", "true"}, {"B", "false"}})},
      // A mixed Boolean / arithmetic formula is not decided.
      {And({A, pool.gt(x, i(0))}), SatOutcome::unknown()},
      // A malformed Not abandons both paths.
      {pool.predicate(PredicateKind::Not, {A, B}), SatOutcome::unknown()},
  });
}

TEST_F(Satisfiable, PigeonholeIsUnsatisfiable) {
  // Three pigeons, two holes: every pigeon sits somewhere, no hole holds two.
  ExprId v[3][2];
  for (int pi = 0; pi < 3; ++pi) {
    for (int h = 0; h < 2; ++h) v[pi][h] = pool.symbol("p" + std::to_string(pi) + std::to_string(h), Domain::Real);
  }
  std::vector<ExprId> parts;
  for (auto& row : v) parts.push_back(Or({row[0], row[1]}));
  for (int h = 0; h < 2; ++h) {
    for (int a = 0; a < 3; ++a) {
      for (int b = a + 1; b < 3; ++b) parts.push_back(Or({Not(v[a][h]), Not(v[b][h])}));
    }
  }
  EXPECT_EQ(satisfiable(And(parts), pool), SatOutcome::unsat());
}

TEST_F(Satisfiable, PropositionalLimits) {
  std::vector<ExprId> syms;
  for (int s = 0; s < 65; ++s) syms.push_back(pool.symbol("s" + std::to_string(s), Domain::Real));
  std::vector<ExprId> first64(syms.begin(), syms.begin() + 64);
  EXPECT_EQ(satisfiable(And(first64), pool).witness.size(), 64u);
  EXPECT_EQ(satisfiable(And(syms), pool), SatOutcome::unknown());

  // Two different symbols with one name.
  ExprId a_int = pool.symbol("A", Domain::Integer);
  EXPECT_EQ(satisfiable(Or({A, a_int}), pool), SatOutcome::unknown());

  // Every visit counts, shared or not: 1 + 4095 visits are allowed, 1 + 4096
  // are not.
  EXPECT_EQ(satisfiable(And(std::vector<ExprId>(4095, A)), pool), sat({{"A", "true"}}));
  EXPECT_EQ(satisfiable(And(std::vector<ExprId>(4096, A)), pool), SatOutcome::unknown());
}

TEST_F(Satisfiable, RandomCnfAgreesWithBruteForce) {
  std::mt19937 rng(12345);
  std::vector<ExprId> vars;
  for (int s = 0; s < 6; ++s) vars.push_back(pool.symbol("v" + std::to_string(s), Domain::Real));
  for (int round = 0; round < 300; ++round) {
    int nclauses = 1 + static_cast<int>(rng() % 30);
    std::vector<std::vector<int>> cnf;
    std::vector<ExprId> clauses;
    for (int c = 0; c < nclauses; ++c) {
      std::vector<int> lits;
      std::vector<ExprId> ors;
      for (int l = 0; l < 3; ++l) {
        int v = static_cast<int>(rng() % vars.size());
        bool neg = rng() % 2;
        lits.push_back(neg ? -(v + 1) : v + 1);
        ors.push_back(neg ? Not(vars[v]) : vars[v]);
      }
      cnf.push_back(lits);
      clauses.push_back(Or(ors));
    }
    auto holds = [&](unsigned mask) {
      for (const auto& cl : cnf) {
        bool any = false;
        for (int lit : cl) any = any || (((mask >> (std::abs(lit) - 1)) & 1u) == (lit > 0 ? 1u : 0u));
        if (!any) return false;
      }
      return true;
    };
    bool brute = false;
    for (unsigned mask = 0; mask < 64 && !brute; ++mask) brute = holds(mask);
    SatOutcome got = satisfiable(And(clauses), pool);
    if (!brute) {
      EXPECT_EQ(got.kind, SatOutcome::Kind::Unsatisfiable) << round;
      continue;
    }
    ASSERT_EQ(got.kind, SatOutcome::Kind::Satisfiable) << round;
    // The witness must satisfy the formula (symbols it omits do not occur).
    unsigned mask = 0;
    for (std::size_t v = 0; v < vars.size(); ++v) {
      auto it = got.witness.find("v" + std::to_string(v));
      if (it != got.witness.end() && it->second == "true") mask |= 1u << v;
    }
    EXPECT_TRUE(holds(mask)) << round;
  }
}

TEST(PropositionalClauses, TseitinNumbersNodesAfterTheSymbolsAsTheyFinish) {
  // And(A, Or(B, Not C)) with A, B, C = 1, 2, 3: the Or finishes first (4),
  // then the And (5).
  using K = PropFormula::Kind;
  PropFormula orf{K::Or, 0, false, {PropFormula::make_var(2), PropFormula::make_not(PropFormula::make_var(3))}};
  PropFormula andf{K::And, 0, false, {PropFormula::make_var(1), orf}};
  ClauseState st(3);
  auto root = to_clauses(andf, st);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, 5);
  std::vector<std::vector<std::int32_t>> want = {
      {4, -2}, {4, 3},  {-4, 2, -3},  // h4 <-> Or(2, -3)
      {-5, 1}, {-5, 4}, {5, -1, -4},  // h5 <-> And(1, 4)
  };
  EXPECT_EQ(st.clauses, want);
  // A constant left in the tree abandons the encoding.
  ClauseState st2(1);
  EXPECT_FALSE(to_clauses(PropFormula{K::And, 0, false, {PropFormula::make_var(1), PropFormula::make_const(true)}}, st2)
                   .has_value());
  // So does a fresh number past 4160.
  ClauseState st3(PROP_MAX_VARIABLE);
  EXPECT_FALSE(to_clauses(orf, st3).has_value());
}

TEST(PropositionalClauses, DpllSearch) {
  // (1 | 2) & (-1) & (-2 | 3): propagation alone decides it.
  auto r = dpll_search({{1, 2}, {-1}, {-2, 3}}, 3, 0);
  ASSERT_EQ(r.kind, DpllResult::Kind::Satisfiable);
  EXPECT_EQ(r.assignment, (Assignment{0, 0, 1, 1}));
  EXPECT_EQ(dpll_search({{1}, {-1}}, 1).kind, DpllResult::Kind::Unsatisfiable);
  EXPECT_EQ(dpll_search({{}}, 1).kind, DpllResult::Kind::Unsatisfiable);
  // A branch is needed and the budget allows none.
  EXPECT_EQ(dpll_search({{1, 2}}, 2, 0).kind, DpllResult::Kind::BudgetExhausted);
  // Variables no clause constrains end up false.
  r = dpll_search({{2}}, 3);
  ASSERT_EQ(r.kind, DpllResult::Kind::Satisfiable);
  EXPECT_EQ(r.assignment, (Assignment{0, 0, 1, 0}));
}

TEST_F(Satisfiable, RangesOfOneSymbolPerAtom) {
  expect_table({
      {And({pool.gt(x, i(0)), pool.lt(x, i(0))}), SatOutcome::unsat()},
      {pool.gt(x, q(1, 2)), sat({{"x", "5001/10000"}})},
      {pool.ge(x, q(1, 2)), sat({{"x", "1/2"}})},
      {And({pool.gt(x, i(0)), pool.lt(x, i(1))}), sat({{"x", "1/2"}})},
      {pool.lt(x, i(0)), sat({{"x", "-1/10000"}})},
      {pool.le(x, q(-3, 4)), sat({{"x", "-3/4"}})},
      {pool.pred_eq(x, i(3)), sat({{"x", "3"}})},
      {pool.pred_eq(i(3), x), sat({{"x", "3"}})},
      {pool.pred_ne(x, i(1)), SatOutcome::unknown()},
      {pool.gt(i(2), x), sat({{"x", "19999/10000"}})},
      {pool.le(i(2), x), sat({{"x", "2"}})},
      {And({pool.lt(x, i(1)), pool.gt(y, i(2))}), sat({{"x", "9999/10000"}, {"y", "20001/10000"}})},
      {pool.lt(x, y), SatOutcome::unknown()},
      {pool.lt(pool.add({x, i(1)}), i(0)), SatOutcome::unknown()},
      // Two numbers: the atom is decided.
      {pool.lt(i(1), i(2)), sat()},
      {pool.lt(i(2), i(1)), SatOutcome::unsat()},
      {pool.pred_eq(q(2, 4), q(1, 2)), sat()},
      {And({pool.gt(x, i(0)), pool.ge(q(-1, 3), i(0))}), SatOutcome::unsat()},
      // Equal bounds meet at a point unless one is strict.
      {And({pool.ge(x, i(1)), pool.le(x, i(1))}), sat({{"x", "1"}})},
      {And({pool.ge(x, i(1)), pool.lt(x, i(1))}), SatOutcome::unsat()},
      {And({pool.gt(x, i(1)), pool.ge(x, i(1)), pool.le(x, i(2))}), sat({{"x", "3/2"}})},
  });
}

// π, ∞ and the imaginary unit are numbers: no witness names them, an atom
// of theirs alone is decided by its value, and one that mixes them with a
// variable is undecided.
TEST_F(Satisfiable, BoundsOnATermRefuteButNameNoWitness) {
  // Atoms comparing a term other than a symbol with a constant bound that
  // term by its id: contradictory bounds are unsatisfiable whatever the term
  // is, consistent ones are undecided (x^2 < 0 has no model, x - y < 0 has).
  const ExprId d = pool.add({x, pool.mul({i(-1), y})});
  const ExprId sq = pool.pow(x, i(2));
  expect_table({
      {And({pool.gt(d, i(0)), pool.lt(d, i(0))}), SatOutcome::unsat()},
      {And({pool.gt(d, i(1)), pool.le(d, q(1, 2))}), SatOutcome::unsat()},
      {And({pool.pred_eq(d, i(3)), pool.pred_eq(i(4), d)}), SatOutcome::unsat()},
      {And({pool.lt(sq, i(0)), pool.gt(x, i(2))}), SatOutcome::unknown()},
      {And({pool.gt(d, i(0)), pool.lt(d, i(2))}), SatOutcome::unknown()},
      {pool.lt(sq, i(0)), SatOutcome::unknown()},
      // Different terms do not constrain each other.
      {And({pool.gt(d, i(0)), pool.lt(pool.add({y, pool.mul({i(-1), x})}), i(0))}), SatOutcome::unknown()},
      // A disjunction answers by a side that names a witness.
      {Or({pool.gt(d, i(0)), pool.gt(x, i(1))}), sat({{"x", "10001/10000"}})},
      {Or({And({pool.gt(d, i(0)), pool.lt(d, i(0))}), pool.lt(x, i(0))}), sat({{"x", "-1/10000"}})},
  });
}

TEST_F(Satisfiable, NamedConstantsAreNumbers) {
  const ExprId pi = pool.pi_symbol(), inf = pool.pos_infinity(), im = pool.imaginary_unit();
  expect_table({
      {pool.lt(pi, i(3)), SatOutcome::unsat()},
      {pool.gt(pi, i(3)), sat()},
      {pool.lt(i(4), pi), SatOutcome::unsat()},
      {pool.lt(pi, q(22, 7)), sat()},
      {pool.pred_eq(pi, q(22, 7)), SatOutcome::unsat()},
      {pool.lt(pool.mul({pi, pi}), i(10)), sat()},
      {Not(pool.lt(pi, i(3))), sat()},
      {And({pool.gt(x, i(0)), pool.lt(pi, i(3))}), SatOutcome::unsat()},
      {And({pool.gt(x, i(0)), pool.gt(pi, i(3))}), sat({{"x", "1/10000"}})},
      {pool.lt(x, pi), SatOutcome::unknown()},
      {pool.exists(pi, pool.lt(pi, i(3))), SatOutcome::unknown()},
      {pool.lt(inf, i(3)), SatOutcome::unknown()},
      {pool.lt(im, i(3)), SatOutcome::unknown()},
      // As Boolean leaves they are no variables either.
      {And({pi, A}), SatOutcome::unknown()},
  });
}

TEST_F(Satisfiable, ConnectivesNegationsAndQuantifiers) {
  expect_table({
      {pool.exists(x, pool.gt(x, i(0))), sat({{"x", "1/10000"}})},
      {pool.forall(x, pool.gt(x, i(0))), SatOutcome::unknown()},
      // Not over a quantifier swaps it: exists x. x <= 0.
      {Not(pool.forall(x, pool.gt(x, i(0)))), sat({{"x", "0"}})},
      {Not(pool.lt(x, i(1))), sat({{"x", "1"}})},
      {Not(Not(pool.lt(x, i(1)))), sat({{"x", "9999/10000"}})},
      {Not(pool.pred_eq(x, i(1))), SatOutcome::unknown()},
      {Not(pool.pred_ne(x, i(1))), sat({{"x", "1"}})},
      // Not(0 < x < 1) is x <= 0 or x >= 1; the first side answers.
      {Not(And({pool.gt(x, i(0)), pool.lt(x, i(1))})), sat({{"x", "0"}})},
      {Or({pool.lt(x, i(0)), pool.gt(y, i(1))}), sat({{"x", "-1/10000"}})},
      {Or({And({pool.gt(x, i(0)), pool.lt(x, i(0))}), pool.gt(y, i(1))}), sat({{"y", "10001/10000"}})},
      {Or({pool.lt(x, y), pool.gt(y, i(1))}), sat({{"y", "10001/10000"}})},
      {Or({pool.lt(x, y), pool.pred_ne(x, i(1))}), SatOutcome::unknown()},
      {Or({pool.lt(x, y), And({pool.gt(x, i(0)), pool.lt(x, i(0))})}), SatOutcome::unknown()},
      {And({pool.lt(x, y), pool.gt(x, i(0))}), SatOutcome::unknown()},
      {And({pool.gt(x, i(0)), pool.pred_true()}), sat({{"x", "1/10000"}})},
      {Or({pool.gt(x, i(0)), pool.pred_true()}), sat()},
      {And({pool.gt(x, i(0)), pool.pred_false()}), SatOutcome::unsat()},
      // The first side of an Or answers, but it holds only some of the Or's
      // models: its clash with x = 1/2 proves nothing (x = 1/2 satisfies the
      // second side).
      {And({Or({pool.ge(x, i(3)), pool.lt(x, i(3))}), pool.pred_eq(x, q(1, 2))}), SatOutcome::unknown()},
      {And({pool.pred_eq(x, q(1, 2)), Or({pool.ge(x, i(3)), pool.lt(x, i(3))})}), SatOutcome::unknown()},
      // When the other sides have no models, the clash does prove it.
      {And({Or({pool.ge(x, i(3)), pool.pred_false(), And({pool.lt(x, i(0)), pool.gt(x, i(0))})}),
            pool.pred_eq(x, q(1, 2))}),
       SatOutcome::unsat()},
      {And({Or({pool.lt(x, y), pool.ge(x, i(3))}), pool.pred_eq(x, q(1, 2))}), SatOutcome::unknown()},
  });
}

TEST_F(Satisfiable, CapturedQuantifierVariablesAreUndecided) {
  // The free x < 0 and the bound x > 0 are different variables: the formula
  // is satisfiable, so intersecting them (unsatisfiable) would be wrong.
  expect_table({
      {And({pool.lt(x, i(0)), pool.exists(x, pool.gt(x, i(0)))}), SatOutcome::unknown()},
      {And({pool.exists(x, pool.gt(x, i(0))), pool.exists(x, pool.lt(x, i(0)))}), SatOutcome::unknown()},
      {pool.exists(x, pool.exists(x, pool.gt(x, i(0)))), SatOutcome::unknown()},
      // Different variables are fine.
      {And({pool.lt(y, i(0)), pool.exists(x, pool.gt(x, i(0)))}), sat({{"x", "1/10000"}, {"y", "-1/10000"}})},
  });
}

TEST_F(Satisfiable, SymbolDomainsCount) {
  expect_table({
      {pool.lt(p, i(0)), SatOutcome::unsat()},
      {pool.le(p, i(0)), SatOutcome::unsat()},
      {pool.lt(p, i(1)), sat({{"p", "1/2"}})},
      {pool.gt(p, i(-5)), sat({{"p", "1/10000"}})},
      {pool.le(n, i(0)), sat({{"n", "0"}})},
      {pool.lt(n, i(0)), SatOutcome::unsat()},
      {Or({pool.lt(p, i(0)), pool.pred_eq(p, i(2))}), sat({{"p", "2"}})},
      // Integer symbols get integers, or no answer when their range has none.
      {And({pool.gt(k, q(1, 2)), pool.lt(k, q(3, 2))}), sat({{"k", "1"}})},
      {pool.lt(k, q(5, 2)), sat({{"k", "2"}})},
      {pool.gt(k, i(3)), sat({{"k", "4"}})},
      {pool.lt(k, i(3)), sat({{"k", "2"}})},
      {And({pool.ge(k, i(-3)), pool.le(k, i(4))}), sat({{"k", "0"}})},
      {And({pool.gt(k, i(0)), pool.lt(k, i(1))}), SatOutcome::unknown()},
      {pool.pred_eq(k, q(1, 2)), SatOutcome::unknown()},
      {pool.pred_eq(k, i(-7)), sat({{"k", "-7"}})},
      // NonZero symbols never get 0.
      {And({pool.gt(z, i(-1)), pool.lt(z, i(1))}), sat({{"z", "1/2"}})},
      {pool.le(z, i(0)), sat({{"z", "-1"}})},
      {pool.ge(z, i(0)), sat({{"z", "1"}})},
      {pool.gt(z, i(-2)), sat({{"z", "-19999/10000"}})},
      {pool.pred_eq(z, i(0)), SatOutcome::unknown()},
      // Two different symbols named x cannot share one witness entry.
      {And({pool.lt(x, i(0)), pool.gt(pool.symbol("x", Domain::Integer), i(5))}), SatOutcome::unknown()},
  });
}

// Evaluates a formula of Symbol-vs-constant atoms at a point; none when an
// atom has another shape.
std::optional<bool> holds_at(const Formula& f, const ExprPool& pool, const std::map<ExprId, BigRat>& point) {
  if (auto* a = f.get_if<formula::And>()) {
    auto l = holds_at(*a->left, pool, point), r = holds_at(*a->right, pool, point);
    if (!l || !r) return std::nullopt;
    return *l && *r;
  }
  if (auto* o = f.get_if<formula::Or>()) {
    auto l = holds_at(*o->left, pool, point), r = holds_at(*o->right, pool, point);
    if (!l || !r) return std::nullopt;
    return *l || *r;
  }
  if (auto* nt = f.get_if<formula::Not>()) {
    auto c = holds_at(*nt->child, pool, point);
    if (!c) return std::nullopt;
    return !*c;
  }
  const auto* at = f.get_if<formula::Atom>();
  if (at == nullptr || at->operands.size() != 2) return std::nullopt;
  auto val = [&](ExprId e) -> std::optional<BigRat> {
    if (auto it = point.find(e); it != point.end()) return it->second;
    return node_rational_value(pool, e);
  };
  auto l = val(at->operands[0]), r = val(at->operands[1]);
  if (!l || !r) return std::nullopt;
  switch (at->kind) {
    case PredicateKind::Lt: return *l < *r;
    case PredicateKind::Le: return *l <= *r;
    case PredicateKind::Gt: return *l > *r;
    case PredicateKind::Ge: return *l >= *r;
    case PredicateKind::Eq: return *l == *r;
    case PredicateKind::Ne: return *l != *r;
    default: return std::nullopt;
  }
}

TEST_F(Satisfiable, RandomRangeFormulasAreAnsweredSoundly) {
  // Random And/Or/Not trees of atoms comparing a Real (x), a Positive (p) or
  // an Integer (k) symbol with a constant. A witness must lie in the
  // symbols' domains and make the formula true; an unsatisfiable answer must
  // survive a search over every domain point near the constants.
  std::mt19937 rng(777);
  const PredicateKind rels[] = {PredicateKind::Lt, PredicateKind::Le, PredicateKind::Gt,
                                PredicateKind::Ge, PredicateKind::Eq, PredicateKind::Ne};
  std::vector<BigRat> consts;
  for (int c = -3; c <= 3; ++c) consts.push_back(BigRat(c));
  consts.push_back(BigRat(BigInt(1), BigInt(2)));
  std::vector<BigRat> real_probes, positive_probes, integer_probes;
  for (const auto& c : consts) {
    for (const BigRat& v :
         {BigRat(c), BigRat(c + BigRat(BigInt(1), BigInt(1000))), BigRat(c - BigRat(BigInt(1), BigInt(1000)))}) {
      real_probes.push_back(v);
      if (v > 0) positive_probes.push_back(v);
    }
  }
  for (int v = -5; v <= 5; ++v) integer_probes.push_back(BigRat(v));
  const std::vector<std::pair<ExprId, const std::vector<BigRat>*>> syms = {
      {x, &real_probes}, {p, &positive_probes}, {k, &integer_probes}};
  std::function<ExprId(int, ExprId, ExprId)> gen = [&](int depth, ExprId s1, ExprId s2) -> ExprId {
    unsigned pick = rng() % 10;
    if (depth == 0 || pick < 4) {
      ExprId sym = rng() % 2 ? s1 : s2;
      ExprId c = rational_to_expr(pool, consts[rng() % consts.size()]);
      PredicateKind kd = rels[rng() % 6];
      return rng() % 2 ? pool.predicate(kd, {sym, c}) : pool.predicate(kd, {c, sym});
    }
    if (pick < 6) return Not(gen(depth - 1, s1, s2));
    std::vector<ExprId> kids;
    for (unsigned j = 0; j < 2 + rng() % 2; ++j) kids.push_back(gen(depth - 1, s1, s2));
    return pick < 8 ? And(kids) : Or(kids);
  };
  int decided = 0;
  for (int round = 0; round < 600; ++round) {
    const auto& [s1, probes1] = syms[rng() % 3];
    const auto& [s2, probes2] = syms[rng() % 3];
    ExprId e = gen(3, s1, s2);
    Formula f = formula_from_expr(e, pool).value();
    SatOutcome got = satisfiable(e, pool);
    if (got.kind == SatOutcome::Kind::Satisfiable) {
      ++decided;
      // Symbols the witness omits do not matter: give them any domain value.
      std::map<ExprId, BigRat> point{{x, BigRat(7)}, {p, BigRat(7)}, {k, BigRat(7)}};
      for (const auto& [name, text] : got.witness) {
        ExprId sym = name == "x" ? x : name == "p" ? p : k;
        BigRat v(text);
        v.canonicalize();
        EXPECT_EQ(fmt_rational(v), text);
        if (sym == p) {
          EXPECT_GT(v, 0) << text;
        }
        if (sym == k) {
          EXPECT_EQ(v.get_den(), 1) << text;
        }
        point[sym] = v;
      }
      bool ok = holds_at(f, pool, point).value();
      for (auto& [sym, v] : point) {
        if (!got.witness.count(std::get<node::Symbol>(pool.get(sym)).name)) v = sym == p ? BigRat(1, 7) : BigRat(-7);
      }
      ok = ok || holds_at(f, pool, point).value();
      EXPECT_TRUE(ok) << round << " " << display_plain(pool, e) << " " << describe(got);
    } else if (got.kind == SatOutcome::Kind::Unsatisfiable) {
      ++decided;
      for (const auto& v1 : *probes1) {
        for (const auto& v2 : *probes2) {
          std::map<ExprId, BigRat> point{{s2, v2}, {s1, v1}};
          if (s1 == s2) point = {{s1, v1}};
          ASSERT_FALSE(holds_at(f, pool, point).value()) << round << " " << display_plain(pool, e);
        }
      }
    }
  }
  EXPECT_GT(decided, 150);
}

TEST_F(Satisfiable, DeepInputIsDecidedOrLeftUndecided) {
  // Nested up to the depth limit, both paths decide.
  ExprId e = A;
  for (int j = 0; j < 2046; ++j) e = j % 3 ? Not(e) : And({e, pool.pred_true()});
  EXPECT_EQ(pool.depth(e), MAX_EXPR_DEPTH - 1);
  EXPECT_EQ(satisfiable(e, pool).kind, SatOutcome::Kind::Satisfiable);
  ExprId r = pool.gt(x, i(0));
  for (int j = 0; j < 2046; ++j) r = j % 3 ? Not(r) : Or({r, pool.pred_false()});
  EXPECT_EQ(satisfiable(r, pool).kind, SatOutcome::Kind::Satisfiable);
  // Past the limit they do not recurse: undecided.
  EXPECT_EQ(satisfiable(Not(Not(e)), pool), SatOutcome::unknown());
  EXPECT_EQ(satisfiable(Not(Not(r)), pool), SatOutcome::unknown());
  // Within it, negations and quantifiers are followed.
  ExprId q = pool.gt(x, i(0));
  for (int j = 0; j < 500; ++j) {
    ExprId v = pool.symbol("v" + std::to_string(j), Domain::Real);
    q = pool.exists(v, Not(Not(pool.pred_and({q, pool.lt(v, i(j))}))));
  }
  ASSERT_LE(pool.depth(q), MAX_EXPR_DEPTH);
  SatOutcome deep = satisfiable(q, pool);
  EXPECT_EQ(deep.witness.size(), 501u);
  EXPECT_EQ(deep.witness["v0"], "-1/10000");
  ExprId chain = pool.gt(x, i(0));
  for (int j = 0; j < 2040; ++j) chain = pool.exists(pool.symbol("w" + std::to_string(j), Domain::Real), chain);
  EXPECT_EQ(satisfiable(chain, pool), sat({{"x", "1/10000"}}));
  ExprId twice = pool.gt(x, i(0));
  for (int j = 0; j < 600; ++j) twice = pool.exists(x, Not(Not(twice)));
  EXPECT_EQ(satisfiable(twice, pool), SatOutcome::unknown());  // x is bound 600 times
}

TEST_F(Satisfiable, WideConjunctionIsDecided) {
  std::vector<ExprId> args;
  for (int v = 0; v < 200000; ++v) args.push_back(pool.lt(x, i(v + 1)));
  args.push_back(pool.gt(x, i(0)));
  EXPECT_EQ(satisfiable(And(args), pool), sat({{"x", "1/2"}}));
}

}  // namespace
}  // namespace veltrane
