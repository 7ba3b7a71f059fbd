// The range path of `satisfiable`: formulas whose atoms each compare one
// symbol with a rational constant. Atoms between two numbers are decided,
// and an atom comparing another term with a constant bounds that term by
// its id: such bounds can only refute (a − b > 0 and a − b < 0 contradict
// each other), so a satisfiable answer that rests on them is unknown.
//
// The formula is folded, put into negation normal form, and checked by
// intersecting, per symbol, the range of values its atoms allow. The check
// is sound but incomplete: a disjunction is answered by its first side that
// yields ranges, a universal quantifier, x != c and every other atom shape
// are unknown. Because a disjunction's answer holds only some of its models,
// ranges carry an exactness flag, and an empty intersection involving
// inexact ranges is unknown: only exact reasoning concludes unsatisfiable. An existential variable is treated as a free
// symbol, which is sound only when its name is not captured: a quantified variable that also occurs outside its
// quantifier, or is bound twice, makes the answer unknown rather than mixing the two meanings.
//
// π, ∞ and the imaginary unit are numbers: they get no range and no
// witness, and an atom whose only symbols they are is decided by balls.
//
// Symbol domains count: a Positive symbol ranges over (0, inf), a
// NonNegative one over [0, inf), so each atom's range is cut to the domain
// before anything else. Witnesses respect the domain too: an Integer symbol
// gets an integer (or the answer is unknown when its range holds none), a
// NonZero symbol never gets 0.

#include "logic/range_check.hpp"

#include <map>
#include <set>

#include "base/overloaded.hpp"
#include "kernel/numbers.hpp"
#include "kernel/walk.hpp"
#include "logic/formula_walk.hpp"
#include "logic/named_constants.hpp"

namespace veltrane {

using logic_detail::left_chain;

namespace {

struct Bound {
  BigRat value;
  bool strict;
};

struct RationalRange {
  std::optional<Bound> lower;
  std::optional<Bound> upper;
};

bool range_is_empty(const RationalRange& r) {
  if (!r.lower || !r.upper) return false;
  int c = cmp(r.lower->value, r.upper->value);
  return c > 0 || (c == 0 && (r.lower->strict || r.upper->strict));
}

// The tighter of two bounds: the larger lower / smaller upper; on equal
// values, strict when either is.
void tighten(std::optional<Bound>& into, const std::optional<Bound>& other, bool lower) {
  if (!other) return;
  if (!into) {
    into = other;
    return;
  }
  int c = cmp(other->value, into->value);
  if (c == 0) {
    into->strict = into->strict || other->strict;
  } else if ((c > 0) == lower) {
    into = other;
  }
}

using RangeMap = std::map<ExprId, RationalRange>;

// The answer of the check for a sub-formula. Ranges are exact when every
// model of the sub-formula lies in them; a disjunction answered by one of
// its sides gives ranges that hold only some of its models. Those still give
// valid witnesses, but an empty intersection with them proves nothing, so
// it is unknown rather than unsatisfiable. An unsatisfiable answer is always
// a proof.
struct Theory {
  enum class Kind : std::uint8_t { Ranges, Unsatisfiable, Unknown };
  Kind kind;
  RangeMap ranges;
  bool exact = true;
  // False when some range bounds a term that is not a symbol: such ranges
  // refute but name no witness.
  bool witnessable = true;

  static Theory unsat() { return {Kind::Unsatisfiable, {}}; }
  static Theory unknown() { return {Kind::Unknown, {}}; }
  bool has_ranges() const { return kind == Kind::Ranges; }
};

// Adds the ranges of `right` to `left`; false when a symbol's range empties.
bool intersect_bounds(RangeMap& left, const RangeMap& right) {
  for (const auto& [sym, r] : right) {
    auto [it, inserted] = left.emplace(sym, r);
    if (inserted) continue;
    tighten(it->second.lower, r.lower, true);
    tighten(it->second.upper, r.upper, false);
    if (range_is_empty(it->second)) return false;
  }
  return true;
}

std::optional<BigRat> rational_constant(const ExprPool& pool, ExprId id) { return node_rational_value(pool, id); }

// --- folding and negation normal form ----------------------------------------

Formula fold_formula_constants(const Formula& f);

Formula fold_and(Formula l, Formula r) {
  if (l.kind() == Formula::Kind::False || r.kind() == Formula::Kind::False) return Formula::false_();
  if (l.kind() == Formula::Kind::True) return r;
  if (r.kind() == Formula::Kind::True) return l;
  return Formula::and_(std::move(l), std::move(r));
}

Formula fold_or(Formula l, Formula r) {
  if (l.kind() == Formula::Kind::True || r.kind() == Formula::Kind::True) return Formula::true_();
  if (l.kind() == Formula::Kind::False) return r;
  if (r.kind() == Formula::Kind::False) return l;
  return Formula::or_(std::move(l), std::move(r));
}

template <class Binary, class Combine>
Formula fold_chain(const Formula& f, Combine combine) {
  std::vector<const Formula*> rights;
  const Formula& first = left_chain<Binary>(f, rights);
  Formula acc = fold_formula_constants(first);
  for (const Formula* r : rights) acc = combine(std::move(acc), fold_formula_constants(*r));
  return acc;
}

Formula fold_formula_constants(const Formula& f) {
  return std::visit(
      overloaded{
          [&](const formula::And&) { return fold_chain<formula::And>(f, fold_and); },
          [&](const formula::Or&) { return fold_chain<formula::Or>(f, fold_or); },
          [](const formula::Not& x) { return Formula::not_(fold_formula_constants(*x.child)); },
          [](const formula::Forall& x) { return Formula::forall(x.var, fold_formula_constants(*x.body)); },
          [](const formula::Exists& x) { return Formula::exists(x.var, fold_formula_constants(*x.body)); },
          [&](const auto&) { return f.clone(); },
      },
      f.node);
}

std::optional<PredicateKind> complementary(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Eq: return PredicateKind::Ne;
    case PredicateKind::Ne: return PredicateKind::Eq;
    default: return std::nullopt;
  }
}

Formula to_negation_normal_form(const Formula& f, bool negate);

template <class Binary>
Formula nnf_chain(const Formula& f, bool negate) {
  // De Morgan turns the whole chain into one of the dual connective.
  const bool is_and = std::is_same_v<Binary, formula::And>;
  const bool make_and = is_and != negate;
  std::vector<const Formula*> rights;
  const Formula& first = left_chain<Binary>(f, rights);
  Formula acc = to_negation_normal_form(first, negate);
  for (const Formula* r : rights) {
    Formula rr = to_negation_normal_form(*r, negate);
    acc = make_and ? Formula::and_(std::move(acc), std::move(rr)) : Formula::or_(std::move(acc), std::move(rr));
  }
  return acc;
}

Formula to_negation_normal_form(const Formula& f0, bool negate) {
  const Formula* f = &f0;
  // Double negations cancel without recursion.
  while (const auto* n = f->get_if<formula::Not>()) {
    negate = !negate;
    f = n->child.get();
  }
  return std::visit(
      overloaded{
          [&](const formula::And&) { return nnf_chain<formula::And>(*f, negate); },
          [&](const formula::Or&) { return nnf_chain<formula::Or>(*f, negate); },
          [&](const formula::True&) { return negate ? Formula::false_() : Formula::true_(); },
          [&](const formula::False&) { return negate ? Formula::true_() : Formula::false_(); },
          [&](const formula::Forall& q) {
            Formula body = to_negation_normal_form(*q.body, negate);
            return negate ? Formula::exists(q.var, std::move(body)) : Formula::forall(q.var, std::move(body));
          },
          [&](const formula::Exists& q) {
            Formula body = to_negation_normal_form(*q.body, negate);
            return negate ? Formula::forall(q.var, std::move(body)) : Formula::exists(q.var, std::move(body));
          },
          [&](const formula::Atom& a) {
            if (!negate) return f->clone();
            if (auto c = complementary(a.kind)) return Formula::atom(*c, a.operands);
            if (a.kind == PredicateKind::True) return Formula::false_();
            if (a.kind == PredicateKind::False) return Formula::true_();
            return Formula::not_(f->clone());
          },
          [&](const formula::Not&) { return f->clone(); },  // unreachable: peeled above
      },
      f->node);
}

// --- capture ---------------------------------------------------------------

// True when a quantifier's variable is bound twice, or occurs in an atom
// outside the quantifiers that bind it.
bool has_captured_variable(const Formula& root, const ExprPool& pool) {
  std::set<ExprId> bound;
  {
    std::vector<const Formula*> stack{&root};
    while (!stack.empty()) {
      const Formula* f = stack.back();
      stack.pop_back();
      if (push_connective_operands(*f, stack)) continue;
      bool twice = std::visit(overloaded{
                                  [&](const formula::Forall& x) {
                                    stack.push_back(x.body.get());
                                    return !bound.insert(x.var).second;
                                  },
                                  [&](const formula::Exists& x) {
                                    stack.push_back(x.body.get());
                                    return !bound.insert(x.var).second;
                                  },
                                  [](const auto&) { return false; },
                              },
                              f->node);
      if (twice) return true;
    }
  }
  if (bound.empty()) return false;

  // Walk again with the variables of the enclosing quantifiers; a null entry
  // on the stack closes the innermost quantifier.
  std::multiset<ExprId> open;
  std::vector<ExprId> open_order;
  std::vector<const Formula*> stack{&root};
  std::set<ExprId> syms;
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    if (f == nullptr) {
      open.erase(open.find(open_order.back()));
      open_order.pop_back();
      continue;
    }
    if (push_connective_operands(*f, stack)) continue;
    bool captured = std::visit(overloaded{
                                   [&](const formula::Forall& x) {
                                     open.insert(x.var);
                                     open_order.push_back(x.var);
                                     stack.push_back(nullptr);
                                     stack.push_back(x.body.get());
                                     return false;
                                   },
                                   [&](const formula::Exists& x) {
                                     open.insert(x.var);
                                     open_order.push_back(x.var);
                                     stack.push_back(nullptr);
                                     stack.push_back(x.body.get());
                                     return false;
                                   },
                                   [&](const formula::Atom& a) {
                                     syms.clear();
                                     for (ExprId op : a.operands) collect_symbols(pool, op, syms);
                                     for (ExprId s : syms) {
                                       if (bound.count(s) && !open.count(s)) return true;
                                     }
                                     return false;
                                   },
                                   [](const auto&) { return false; },
                               },
                               f->node);
    if (captured) return true;
  }
  return false;
}

// --- the check ---------------------------------------------------------------

RationalRange domain_range(Domain d) {
  RationalRange r;
  if (d == Domain::Positive) r.lower = Bound{BigRat(0), true};
  if (d == Domain::NonNegative) r.lower = Bound{BigRat(0), false};
  return r;
}

Theory atom_theory(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& ops) {
  if (kind == PredicateKind::True) return Theory{Theory::Kind::Ranges, {}};
  if (kind == PredicateKind::False) return Theory::unsat();
  if (ops.size() != 2) return Theory::unknown();
  // π, ∞ and the imaginary unit are numbers, not variables: an atom that
  // holds no variable besides them is true or false as the balls decide it,
  // and one that mixes them with a variable is beyond the range check.
  if (AtomSymbols symbols = atom_symbols(pool, ops); symbols.pi || symbols.other_constant) {
    if (symbols.variable) return Theory::unknown();
    switch (decide_closed_comparison(pool, kind, ops)) {
      case Truth::True: return Theory{Theory::Kind::Ranges, {}};
      case Truth::False: return Theory::unsat();
      case Truth::Undecided: return Theory::unknown();
    }
  }
  const std::optional<BigRat> lc = rational_constant(pool, ops[0]);
  const std::optional<BigRat> rc = rational_constant(pool, ops[1]);
  if (lc && rc) {
    // Two numbers: the atom is true or false.
    const int c = cmp(*lc, *rc);
    bool holds = false;
    switch (kind) {
      case PredicateKind::Lt: holds = c < 0; break;
      case PredicateKind::Le: holds = c <= 0; break;
      case PredicateKind::Gt: holds = c > 0; break;
      case PredicateKind::Ge: holds = c >= 0; break;
      case PredicateKind::Eq: holds = c == 0; break;
      case PredicateKind::Ne: holds = c != 0; break;
      default: return Theory::unknown();
    }
    return holds ? Theory{Theory::Kind::Ranges, {}} : Theory::unsat();
  }
  // The compared side: a symbol, or any other term, whose atoms then bound
  // that term by its id. Bounds on a term only refute (t > 0 and t < 0
  // contradict whatever t is); they give no witness.
  ExprId sym;
  std::optional<BigRat> c;
  bool symbol_left;
  if (rc) {
    sym = ops[0], c = rc, symbol_left = true;
  } else if (lc) {
    sym = ops[1], c = lc, symbol_left = false;
  } else {
    return Theory::unknown();
  }
  const auto* s = std::get_if<node::Symbol>(&pool.get(sym));
  // With the constant on the left the inequality reads the other way:
  // c < x is x > c.
  if (!symbol_left) {
    switch (kind) {
      case PredicateKind::Lt: kind = PredicateKind::Gt; break;
      case PredicateKind::Le: kind = PredicateKind::Ge; break;
      case PredicateKind::Gt: kind = PredicateKind::Lt; break;
      case PredicateKind::Ge: kind = PredicateKind::Le; break;
      default: break;  // c = x is decided like x = c
    }
  }
  RationalRange r;
  switch (kind) {
    case PredicateKind::Lt: r.upper = Bound{*c, true}; break;
    case PredicateKind::Le: r.upper = Bound{*c, false}; break;
    case PredicateKind::Gt: r.lower = Bound{*c, true}; break;
    case PredicateKind::Ge: r.lower = Bound{*c, false}; break;
    case PredicateKind::Eq:
      r.lower = Bound{*c, false};
      r.upper = Bound{*c, false};
      break;
    default: return Theory::unknown();  // Ne and the connective kinds
  }
  RangeMap m{{sym, r}};
  if (s != nullptr && !intersect_bounds(m, RangeMap{{sym, domain_range(s->domain)}})) return Theory::unsat();
  Theory t{Theory::Kind::Ranges, std::move(m)};
  t.witnessable = s != nullptr;
  return t;
}

Theory theory_check(const Formula& f, const ExprPool& pool);

Theory and_chain(const Formula& f, const ExprPool& pool) {
  std::vector<const Formula*> rights;
  const Formula& first = left_chain<formula::And>(f, rights);
  Theory acc = theory_check(first, pool);
  for (const Formula* r : rights) {
    if (!acc.has_ranges()) return acc;  // the right side is not looked at
    Theory rr = theory_check(*r, pool);
    if (!rr.has_ranges()) return rr;
    acc.exact = acc.exact && rr.exact;
    acc.witnessable = acc.witnessable && rr.witnessable;
    if (!intersect_bounds(acc.ranges, rr.ranges)) return acc.exact ? Theory::unsat() : Theory::unknown();
  }
  return acc;
}

Theory or_chain(const Formula& f, const ExprPool& pool) {
  std::vector<const Formula*> rights;
  const Formula& first = left_chain<formula::Or>(f, rights);
  Theory acc = theory_check(first, pool);
  for (const Formula* r : rights) {
    Theory rr = theory_check(*r, pool);
    if (acc.has_ranges() && !acc.witnessable && rr.has_ranges() && rr.witnessable) {
      // A side that names a witness answers before one that cannot.
      acc = std::move(rr);
      acc.exact = false;
    } else if (acc.has_ranges()) {
      // The first side with ranges answers; they stay exact only when the
      // other side has no models.
      if (rr.kind != Theory::Kind::Unsatisfiable) acc.exact = false;
    } else if (acc.kind == Theory::Kind::Unsatisfiable) {
      acc = std::move(rr);
    } else if (rr.has_ranges()) {
      acc = std::move(rr);
      acc.exact = false;  // the undecided side may hold other models
    } else {
      acc = Theory::unknown();
    }
  }
  return acc;
}

Theory theory_check(const Formula& f, const ExprPool& pool) {
  return std::visit(overloaded{
                        [](const formula::True&) {
                          return Theory{Theory::Kind::Ranges, {}};
                        },
                        [](const formula::False&) { return Theory::unsat(); },
                        [&](const formula::Exists& q) {
                          // A quantifier over π (or another named constant) binds no variable.
                          if (is_named_constant(pool, q.var)) return Theory::unknown();
                          return theory_check(*q.body, pool);
                        },
                        [](const formula::Forall&) { return Theory::unknown(); },
                        [&](const formula::Atom& a) { return atom_theory(pool, a.kind, a.operands); },
                        [&](const formula::Not& n) {
                          const auto* a = n.child->get_if<formula::Atom>();
                          if (a == nullptr) return Theory::unknown();
                          auto c = complementary(a->kind);
                          if (!c) return Theory::unknown();
                          return atom_theory(pool, *c, a->operands);
                        },
                        [&](const formula::And&) { return and_chain(f, pool); },
                        [&](const formula::Or&) { return or_chain(f, pool); },
                    },
                    f.node);
}

// --- witnesses ---------------------------------------------------------------

const BigRat& kStep() {
  static const BigRat step(BigInt(1), BigInt(10000));
  return step;
}

// A rational in a non-empty range: 0 with no bounds; u - 1/10000 or u below
// a lone upper bound (strict or not); l + 1/10000 or l above a lone lower
// bound; the midpoint of two bounds, or the point itself.
BigRat pick_rational(const RationalRange& r) {
  if (!r.lower && !r.upper) return BigRat(0);
  if (!r.lower) return r.upper->strict ? BigRat(r.upper->value - kStep()) : r.upper->value;
  if (!r.upper) return r.lower->strict ? BigRat(r.lower->value + kStep()) : r.lower->value;
  if (r.lower->value == r.upper->value) return r.lower->value;
  BigRat mid = (r.lower->value + r.upper->value) / 2;
  return mid;
}

bool contains(const RationalRange& r, const BigRat& v) {
  if (r.lower) {
    int c = cmp(v, r.lower->value);
    if (c < 0 || (c == 0 && r.lower->strict)) return false;
  }
  if (r.upper) {
    int c = cmp(v, r.upper->value);
    if (c > 0 || (c == 0 && r.upper->strict)) return false;
  }
  return true;
}

BigInt floor_of(const BigRat& q) {
  BigInt out;
  mpz_fdiv_q(out.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return out;
}

BigInt ceil_of(const BigRat& q) {
  BigInt out;
  mpz_cdiv_q(out.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return out;
}

// An integer in the range, near the rational pick; none when the range
// holds no integer.
std::optional<BigRat> pick_integer(const RationalRange& r) {
  std::optional<BigInt> lo, hi;
  if (r.lower) {
    lo = ceil_of(r.lower->value);
    if (r.lower->strict && BigRat(*lo) == r.lower->value) *lo += 1;
  }
  if (r.upper) {
    hi = floor_of(r.upper->value);
    if (r.upper->strict && BigRat(*hi) == r.upper->value) *hi -= 1;
  }
  if (lo && hi && *lo > *hi) return std::nullopt;
  if (!lo && !hi) return BigRat(0);
  if (!hi) return BigRat(*lo);
  if (!lo) return BigRat(*hi);
  BigInt sum = *lo + *hi;
  BigInt mid;
  mpz_fdiv_q_2exp(mid.get_mpz_t(), sum.get_mpz_t(), 1);
  return BigRat(mid);
}

// A non-zero rational in a range that holds 0 and more than 0 alone.
std::optional<BigRat> pick_non_zero(const RationalRange& r) {
  BigRat v = pick_rational(r);
  if (v != 0) return v;
  if (r.lower && r.upper && r.lower->value == r.upper->value) return std::nullopt;  // exactly {0}
  if (!r.upper) return BigRat(1);
  if (r.upper->value > 0) return BigRat(r.upper->value / 2);
  if (!r.lower) return BigRat(-1);
  return BigRat(r.lower->value / 2);
}

std::optional<BigRat> pick_value(const RationalRange& r, Domain d) {
  switch (d) {
    case Domain::Integer: return pick_integer(r);
    case Domain::NonZero: return pick_non_zero(r);
    default: break;
  }
  BigRat v = pick_rational(r);
  if (!contains(r, v)) return std::nullopt;  // cannot happen for a non-empty range
  return v;
}

}  // namespace

SatOutcome range_satisfiable(ExprId id, const ExprPool& pool) {
  auto parsed = formula_from_expr(id, pool);
  if (!parsed) return SatOutcome::unknown();
  Formula folded = fold_formula_constants(*parsed);
  Formula nnf = to_negation_normal_form(folded, false);
  if (has_captured_variable(nnf, pool)) return SatOutcome::unknown();
  Theory t = theory_check(nnf, pool);
  if (t.kind == Theory::Kind::Unsatisfiable) return SatOutcome::unsat();
  if (t.kind == Theory::Kind::Unknown || !t.witnessable) return SatOutcome::unknown();

  std::map<std::string, std::string> witness;
  for (const auto& [sym, range] : t.ranges) {
    const auto& s = std::get<node::Symbol>(pool.get(sym));
    auto v = pick_value(range, s.domain);
    if (!v) return SatOutcome::unknown();
    // Two different symbols sharing a name cannot both be reported.
    if (!witness.emplace(s.name, fmt_rational(*v)).second) return SatOutcome::unknown();
  }
  return SatOutcome::sat(std::move(witness));
}

}  // namespace veltrane
