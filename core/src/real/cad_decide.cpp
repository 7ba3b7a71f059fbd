// The decision of closed polynomial sentences over the reals by a
// restricted cylindrical algebraic decomposition (see real/cad.hpp).
//
// One bound variable: the line is cut at the real roots of the atoms'
// polynomials and φ is evaluated at rational samples (the cut points, the
// midpoints between them and the midpoints of the roots of the non-strict
// atoms). When none satisfies φ, φ is evaluated at each root of a non-strict
// atom's polynomial exactly: its interval is refined until no other atom's
// polynomial has a root in it, so the sign there is the sign at the root.
// That makes the one-variable answer exact, irrational roots included.
// Two bound variables: the outer line is cut at the roots of the projection
// (their intervals refined the same way, so that a rational point between
// every two neighbouring roots is known), and each rational outer sample
// leaves a one-variable decision. Irrational
// outer roots are not sampled, so the answer is refused where they could
// matter (any alternation of quantifiers, or a non-strict or ≠ atom).
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "logic/named_constants.hpp"
#include "poly/multipoly.hpp"
#include "real/cad.hpp"
#include "real/sparse_rat_poly.hpp"

namespace veltrane {

namespace {

using PK = PredicateKind;
template <class T>
using CadR = Result<T, CadError>;

CadError cadd_message(std::string text) {
  CadError e;
  e.kind = CadError::Kind::Message;
  e.message = std::move(text);
  return e;
}
CadError cadd_conversion(ConversionError c) {
  CadError e;
  e.kind = CadError::Kind::Conversion;
  e.conversion = std::move(c);
  return e;
}
CadError cadd_root_error(RealRootError r) {
  CadError e;
  e.kind = CadError::Kind::RealRoot;
  e.real_root = std::move(r);
  return e;
}
// A stop of the budget in a squarefree part, an lcm or an exact sign.
CadError cadd_budget(const BudgetExceeded& stop) {
  return cadd_root_error(RealRootError{RealRootError::Kind::Budget, {}, stop});
}

CadError cadd_logic(FormulaError f) {
  CadError e;
  e.kind = CadError::Kind::Formula;
  e.formula = f;
  return e;
}
std::optional<CadError> cadd_poll() {
  if (std::optional<BudgetExceeded> stop = poll_budget()) return cadd_conversion(ConversionError::budget_stop(*stop));
  return std::nullopt;
}

bool cadd_is_relation(PK k) { return k <= PK::Ne; }

PK cadd_negated(PK k) {
  switch (k) {
    case PK::Lt: return PK::Ge;
    case PK::Ge: return PK::Lt;
    case PK::Le: return PK::Gt;
    case PK::Gt: return PK::Le;
    case PK::Eq: return PK::Ne;
    case PK::Ne: return PK::Eq;
    default: return k;
  }
}

// Negation normal form; `negate` asks for the form of ¬f.
Formula cadd_nnf(const Formula& f, bool negate) {
  if (const auto* a = f.get_if<formula::And>()) {
    Formula l = cadd_nnf(*a->left, negate);
    Formula r = cadd_nnf(*a->right, negate);
    return negate ? Formula::or_(std::move(l), std::move(r)) : Formula::and_(std::move(l), std::move(r));
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    Formula l = cadd_nnf(*o->left, negate);
    Formula r = cadd_nnf(*o->right, negate);
    return negate ? Formula::and_(std::move(l), std::move(r)) : Formula::or_(std::move(l), std::move(r));
  }
  if (const auto* n = f.get_if<formula::Not>()) return cadd_nnf(*n->child, !negate);
  if (f.kind() == Formula::Kind::True) return negate ? Formula::false_() : Formula::true_();
  if (f.kind() == Formula::Kind::False) return negate ? Formula::true_() : Formula::false_();
  if (const auto* q = f.get_if<formula::Forall>()) {
    Formula b = cadd_nnf(*q->body, negate);
    return negate ? Formula::exists(q->var, std::move(b)) : Formula::forall(q->var, std::move(b));
  }
  if (const auto* q = f.get_if<formula::Exists>()) {
    Formula b = cadd_nnf(*q->body, negate);
    return negate ? Formula::forall(q->var, std::move(b)) : Formula::exists(q->var, std::move(b));
  }
  const auto& atom = *f.get_if<formula::Atom>();
  if (!negate) return f.clone();
  if (cadd_is_relation(atom.kind)) return Formula::atom(cadd_negated(atom.kind), atom.operands);
  if (atom.kind == PK::True) return Formula::false_();
  if (atom.kind == PK::False) return Formula::true_();
  return Formula::not_(f.clone());
}

Formula cadd_fold(const Formula& f) {
  const auto is = [](const Formula& g, Formula::Kind k) { return g.kind() == k; };
  if (const auto* a = f.get_if<formula::And>()) {
    Formula l = cadd_fold(*a->left);
    Formula r = cadd_fold(*a->right);
    if (is(l, Formula::Kind::False) || is(r, Formula::Kind::False)) return Formula::false_();
    if (is(l, Formula::Kind::True)) return r;
    if (is(r, Formula::Kind::True)) return l;
    return Formula::and_(std::move(l), std::move(r));
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    Formula l = cadd_fold(*o->left);
    Formula r = cadd_fold(*o->right);
    if (is(l, Formula::Kind::True) || is(r, Formula::Kind::True)) return Formula::true_();
    if (is(l, Formula::Kind::False)) return r;
    if (is(r, Formula::Kind::False)) return l;
    return Formula::or_(std::move(l), std::move(r));
  }
  if (const auto* n = f.get_if<formula::Not>()) return Formula::not_(cadd_fold(*n->child));
  if (const auto* q = f.get_if<formula::Forall>()) return Formula::forall(q->var, cadd_fold(*q->body));
  if (const auto* q = f.get_if<formula::Exists>()) return Formula::exists(q->var, cadd_fold(*q->body));
  return f.clone();
}

bool cadd_has_quantifier(const Formula& f) {
  std::vector<const Formula*> stack{&f};
  while (!stack.empty()) {
    const Formula* g = stack.back();
    stack.pop_back();
    if (g->kind() == Formula::Kind::Forall || g->kind() == Formula::Kind::Exists) return true;
    push_connective_operands(*g, stack);
  }
  return false;
}

// Whether some atom reachable through the connectives has one of the kinds.
bool cadd_has_atom_kind(const Formula& f, std::initializer_list<PK> kinds) {
  std::vector<const Formula*> stack{&f};
  while (!stack.empty()) {
    const Formula* g = stack.back();
    stack.pop_back();
    if (const auto* a = g->get_if<formula::Atom>()) {
      if (std::find(kinds.begin(), kinds.end(), a->kind) != kinds.end()) return true;
    }
    push_connective_operands(*g, stack);
  }
  return false;
}

void cadd_symbols(const ExprPool& pool, const Formula& f, std::set<ExprId>& out) {
  if (const auto* a = f.get_if<formula::And>()) {
    cadd_symbols(pool, *a->left, out);
    cadd_symbols(pool, *a->right, out);
  } else if (const auto* o = f.get_if<formula::Or>()) {
    cadd_symbols(pool, *o->left, out);
    cadd_symbols(pool, *o->right, out);
  } else if (const auto* n = f.get_if<formula::Not>()) {
    cadd_symbols(pool, *n->child, out);
  } else if (const auto* q = f.get_if<formula::Forall>()) {
    std::set<ExprId> inner;
    cadd_symbols(pool, *q->body, inner);
    inner.erase(q->var);
    out.insert(inner.begin(), inner.end());
  } else if (const auto* e = f.get_if<formula::Exists>()) {
    std::set<ExprId> inner;
    cadd_symbols(pool, *e->body, inner);
    inner.erase(e->var);
    out.insert(inner.begin(), inner.end());
  } else if (const auto* atom = f.get_if<formula::Atom>()) {
    for (ExprId op : atom->operands) collect_symbols(pool, op, out);
  }
}

ExprId cadd_difference(ExprPool& pool, ExprId lhs, ExprId rhs) {
  return pool.add({lhs, pool.mul({pool.integer(-1), rhs})});
}

// The difference polynomials of the relation atoms, in order.
std::optional<CadError> cadd_atom_polys(ExprPool& pool, const Formula& f, std::vector<ExprId>& out) {
  if (const auto* a = f.get_if<formula::And>()) {
    if (auto e = cadd_atom_polys(pool, *a->left, out)) return e;
    return cadd_atom_polys(pool, *a->right, out);
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    if (auto e = cadd_atom_polys(pool, *o->left, out)) return e;
    return cadd_atom_polys(pool, *o->right, out);
  }
  if (const auto* n = f.get_if<formula::Not>()) {
    const auto* child = n->child->get_if<formula::Atom>();
    if (child == nullptr) return cadd_message("`Not` expects a relational atom underneath in this CAD fragment");
    if (!cadd_is_relation(child->kind)) return cadd_message("NOT is only supported on relation atoms");
    return cadd_atom_polys(pool, *n->child, out);
  }
  if (f.kind() == Formula::Kind::Forall || f.kind() == Formula::Kind::Exists) {
    return cadd_message("expected quantifier-free Boolean combination of polynomials");
  }
  const auto* atom = f.get_if<formula::Atom>();
  if (atom == nullptr || atom->kind == PK::True || atom->kind == PK::False) return std::nullopt;
  if (!cadd_is_relation(atom->kind)) return cadd_message("only relation atoms are supported in CAD QE");
  if (atom->operands.size() != 2) return cadd_logic(FormulaError{FormulaError::Kind::RelationArity});
  out.push_back(cadd_difference(pool, atom->operands[0], atom->operands[1]));
  return std::nullopt;
}

CadR<UniPoly> cadd_int_poly(const ExprPool& pool, ExprId e, ExprId x) {
  Result<UniPoly, ConversionError> u = int_poly_from_expr(e, x, pool);
  if (!u.ok()) return err(cadd_conversion(std::move(u.error())));
  return std::move(u).value();
}

CadR<UniPoly> cadd_atom_poly(ExprPool& pool, const formula::Atom& atom, ExprId x) {
  if (atom.operands.size() != 2) return err(cadd_logic(FormulaError{FormulaError::Kind::RelationArity}));
  return cadd_int_poly(pool, cadd_difference(pool, atom.operands[0], atom.operands[1]), x);
}

// The polynomials of the atoms of kind ≤, ≥, =.
std::optional<CadError> cadd_nonstrict_polys(ExprPool& pool, const Formula& f, ExprId x, std::vector<UniPoly>& out) {
  if (const auto* a = f.get_if<formula::And>()) {
    if (auto e = cadd_nonstrict_polys(pool, *a->left, x, out)) return e;
    return cadd_nonstrict_polys(pool, *a->right, x, out);
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    if (auto e = cadd_nonstrict_polys(pool, *o->left, x, out)) return e;
    return cadd_nonstrict_polys(pool, *o->right, x, out);
  }
  if (const auto* n = f.get_if<formula::Not>()) {
    const auto* child = n->child->get_if<formula::Atom>();
    if (child == nullptr || (child->kind != PK::Le && child->kind != PK::Ge && child->kind != PK::Eq)) {
      return cadd_message("NOT over strict comparison unsupported for sampling roots");
    }
    return std::nullopt;
  }
  const auto* atom = f.get_if<formula::Atom>();
  if (atom == nullptr || (atom->kind != PK::Le && atom->kind != PK::Ge && atom->kind != PK::Eq)) return std::nullopt;
  if (atom->operands.size() != 2) return cadd_logic(FormulaError{FormulaError::Kind::RelationArity});
  CadR<UniPoly> p = cadd_atom_poly(pool, *atom, x);
  if (!p.ok()) return std::move(p.error());
  if (!p.value().is_zero()) out.push_back(std::move(p).value());
  return std::nullopt;
}

bool cadd_relation_holds(PK k, int sign) {
  switch (k) {
    case PK::Lt: return sign < 0;
    case PK::Le: return sign <= 0;
    case PK::Gt: return sign > 0;
    case PK::Ge: return sign >= 0;
    case PK::Eq: return sign == 0;
    default: return sign != 0;
  }
}

// The truth of one leaf of a quantifier-free formula (a constant or an atom)
// at one point of the line of x. Kept out of line so that the large locals
// of an atom's evaluation do not sit in every frame of the recursion below.
template <class SignOf>
[[gnu::noinline]] CadR<bool> cadd_eval_leaf(ExprPool& pool, ExprId x, const Formula& f, const char* quantifier_text,
                                            const SignOf& sign_of) {
  if (f.kind() == Formula::Kind::True) return true;
  if (f.kind() == Formula::Kind::False) return false;
  if (f.kind() == Formula::Kind::Forall || f.kind() == Formula::Kind::Exists) {
    return err(cadd_message(quantifier_text));
  }
  const auto& atom = *f.get_if<formula::Atom>();
  if (atom.kind == PK::True) return true;
  if (atom.kind == PK::False) return false;
  if (!cadd_is_relation(atom.kind)) return err(cadd_message("non-relational predicate in atom"));
  CadR<UniPoly> p = cadd_atom_poly(pool, atom, x);
  if (!p.ok()) return err(std::move(p.error()));
  CadR<int> s = sign_of(p.value());
  if (!s.ok()) return err(std::move(s.error()));
  return cadd_relation_holds(atom.kind, s.value());
}

// The connectives, recursively: a frame holds a few pointers and a bool (a
// formula may nest 2048 connectives deep, and under the sanitizers a frame
// that held a whole result would overflow the worker's stack); the first
// failure is kept in `failure` and ends the walk.
template <class SignOf>
bool cadd_eval_connectives(ExprPool& pool, ExprId x, const Formula& f, const char* quantifier_text,
                           const SignOf& sign_of, std::optional<CadError>& failure) {
  if (const auto* a = f.get_if<formula::And>()) {
    return cadd_eval_connectives(pool, x, *a->left, quantifier_text, sign_of, failure) && !failure &&
           cadd_eval_connectives(pool, x, *a->right, quantifier_text, sign_of, failure);
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    const bool l = cadd_eval_connectives(pool, x, *o->left, quantifier_text, sign_of, failure);
    if (failure) return false;
    return l || cadd_eval_connectives(pool, x, *o->right, quantifier_text, sign_of, failure);
  }
  if (const auto* n = f.get_if<formula::Not>()) {
    return !cadd_eval_connectives(pool, x, *n->child, quantifier_text, sign_of, failure);
  }
  CadR<bool> leaf = cadd_eval_leaf(pool, x, f, quantifier_text, sign_of);
  if (!leaf.ok()) {
    failure = std::move(leaf.error());
    return false;
  }
  return leaf.value();
}

// The truth of a quantifier-free formula at one point of the line of x,
// where sign_of gives the sign of an atom's polynomial at that point.
template <class SignOf>
CadR<bool> cadd_eval(ExprPool& pool, ExprId x, const Formula& f, const char* quantifier_text, const SignOf& sign_of) {
  std::optional<CadError> failure;
  const bool holds = cadd_eval_connectives(pool, x, f, quantifier_text, sign_of, failure);
  if (failure) return err(std::move(*failure));
  return holds;
}

// The sign of p at r (sign_at_rational: the exact evaluation of a long
// polynomial at a point of many bits is weighed first), or the budget's
// stop.
CadR<int> cadd_sign_at(const UniPoly& p, const BigRat& r) {
  Result<int, BudgetExceeded> s = sign_at_rational(p.poly, r);
  if (!s.ok()) return err(cadd_budget(s.error()));
  return s.value();
}

CadR<bool> cadd_eval_at_sample(ExprPool& pool, ExprId x, const Formula& f, const BigRat& r) {
  return cadd_eval(pool, x, f, "quantifiers not allowed inside QF eval",
                   [&](const UniPoly& p) -> CadR<int> { return cadd_sign_at(p, r); });
}

// The sign of p just right (side 1) or just left (side −1) of r: p(r)'s
// sign, or, at a simple root, the sign of side·p′(r).
CadR<int> cadd_side_sign(const UniPoly& p, const BigRat& r, int side) {
  CadR<int> s = cadd_sign_at(p, r);
  if (!s.ok() || s.value() != 0) return s;
  CadR<int> d = cadd_sign_at(UniPoly{fmpz_poly_derivative(p.poly), p.var}, r);
  if (!d.ok()) return d;
  return side * d.value();
}

// One halving of the isolating interval of the single root of the
// squarefree p inside (lo, hi); a midpoint that is a root makes the
// interval exact. An end may be a neighbouring interval's root (intervals
// can share ends), so the sign beside an end decides which half is kept.
std::optional<CadError> cadd_halve(const UniPoly& p, RootInterval& iv) {
  if (iv.is_exact()) return std::nullopt;
  CadR<int> side = cadd_side_sign(p, iv.lo, 1);
  if (!side.ok()) return std::move(side.error());
  const int s_lo = side.value();
  const BigRat m = rational_midpoint(iv.lo, iv.hi);
  CadR<int> mid = cadd_sign_at(p, m);
  if (!mid.ok()) return std::move(mid.error());
  const int s_m = mid.value();
  if (s_m == 0) {
    iv.lo = m;
    iv.hi = m;
  } else if (s_m == s_lo) {
    iv.lo = m;
  } else {
    iv.hi = m;
  }
  return std::nullopt;
}

// Whether an end of the non-exact iv is a root of p.
CadR<bool> cadd_end_is_root(const UniPoly& p, const RootInterval& iv) {
  for (const BigRat* end : {&iv.lo, &iv.hi}) {
    CadR<int> s = cadd_sign_at(p, *end);
    if (!s.ok()) return err(std::move(s.error()));
    if (s.value() == 0) return true;
  }
  return false;
}

// Halves until neither end of a non-exact interval is a root of p.
std::optional<CadError> cadd_clear_ends(const UniPoly& p, RootInterval& iv) {
  while (!iv.is_exact()) {
    CadR<bool> at_root = cadd_end_is_root(p, iv);
    if (!at_root.ok()) return std::move(at_root.error());
    if (!at_root.value()) break;
    if (std::optional<CadError> stop = cadd_poll()) return stop;
    if (std::optional<CadError> stop = cadd_halve(p, iv)) return stop;
  }
  return std::nullopt;
}

CadR<UniPoly> cadd_squarefree(const UniPoly& p) {
  Result<UniPoly, BudgetExceeded> s = squarefree_part(p);
  if (!s.ok()) return err(cadd_budget(s.error()));
  return std::move(s).value();
}

CadR<UniPoly> cadd_squarefree_lcm(const std::vector<UniPoly>& polys, ExprId x) {
  Result<UniPoly, BudgetExceeded> l = squarefree_lcm(polys, x);
  if (!l.ok()) return err(cadd_budget(l.error()));
  return std::move(l).value();
}

CadR<std::vector<RootInterval>> cadd_isolate(const UniPoly& p) {
  CadR<UniPoly> squarefree = cadd_squarefree(p);
  if (!squarefree.ok()) return err(std::move(squarefree.error()));
  const UniPoly& s = squarefree.value();
  if (s.is_zero() || s.degree() < 1) return std::vector<RootInterval>{};
  Result<std::vector<RootInterval>, RealRootError> r = isolate_real_roots_of_squarefree(s.poly);
  if (!r.ok()) return err(cadd_root_error(std::move(r.error())));
  return std::move(r).value();
}

// Up to 60 halvings, then ends that are no root of p: a non-exact
// interval's ends then lie in the cells on either side of its root, so
// they sample those cells.
std::optional<CadError> cadd_refine(const UniPoly& p, RootInterval& iv) {
  for (int k = 0; k < 60 && !iv.is_exact(); ++k) {
    if (std::optional<CadError> stop = cadd_halve(p, iv)) return stop;
  }
  return cadd_clear_ends(p, iv);
}

bool cadd_meets(const RootInterval& a, const RootInterval& b) { return a.lo <= b.hi && b.lo <= a.hi; }

// Whether G vanishes at the root isolated in iv: G changes sign on [lo, hi]
// or is zero at an end. G divides the squarefree polynomial whose root iv
// isolates, so a root of G in iv is that root, and a simple one.
CadR<bool> cadd_vanishes_at_root(const std::optional<UniPoly>& g, const RootInterval& iv) {
  if (!g || g->is_zero() || g->degree() < 1) return false;
  CadR<int> a = cadd_sign_at(*g, iv.lo);
  if (!a.ok()) return err(std::move(a.error()));
  CadR<int> b = cadd_sign_at(*g, iv.hi);
  if (!b.ok()) return err(std::move(b.error()));
  return a.value() == 0 || b.value() == 0 || a.value() != b.value();
}

// The sign of f at the root α of the squarefree w isolated in iv: zero when
// gcd(w, f) vanishes there; otherwise iv and the isolating intervals of
// f's squarefree part are refined until they are disjoint, and the sign at
// iv's midpoint is f's sign at α.
CadR<int> cadd_sign_at_root(const UniPoly& w, RootInterval iv, const UniPoly& f) {
  if (f.is_zero()) return 0;
  if (std::optional<CadError> stop = cadd_clear_ends(w, iv)) return err(std::move(*stop));
  if (iv.is_exact()) return cadd_sign_at(f, iv.lo);
  if (std::optional<BudgetExceeded> stop = charge_flint_gcd(w.poly, f.poly)) return err(cadd_budget(*stop));
  CadR<bool> vanishes = cadd_vanishes_at_root(w.gcd(f), iv);
  if (!vanishes.ok()) return err(std::move(vanishes.error()));
  if (vanishes.value()) return 0;
  if (f.degree() < 1) return cadd_sign_at(f, iv.lo);
  CadR<UniPoly> squarefree = cadd_squarefree(f);
  if (!squarefree.ok()) return err(std::move(squarefree.error()));
  const UniPoly& fs = squarefree.value();
  CadR<std::vector<RootInterval>> roots = cadd_isolate(f);
  if (!roots.ok()) return err(std::move(roots.error()));
  std::vector<RootInterval> others = std::move(roots).value();
  for (RootInterval& o : others) {
    while (cadd_meets(o, iv)) {
      if (std::optional<CadError> stop = cadd_poll()) return err(std::move(*stop));
      if (std::optional<CadError> e = cadd_halve(w, iv)) return err(std::move(*e));
      if (iv.is_exact()) return cadd_sign_at(f, iv.lo);
      if (std::optional<CadError> e = cadd_halve(fs, o)) return err(std::move(*e));
    }
  }
  return cadd_sign_at(f, rational_midpoint(iv.lo, iv.hi));
}

CadR<bool> cadd_eval_at_root(ExprPool& pool, ExprId x, const Formula& f, const RootInterval& iv, const UniPoly& w) {
  return cadd_eval(pool, x, f, "unexpected quantifier during CAD sample refinement",
                   [&](const UniPoly& p) { return cadd_sign_at_root(w, iv, p); });
}

std::vector<BigRat> cadd_sorted_unique(std::vector<BigRat> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

CadR<std::vector<UniPoly>> cadd_int_polys(const ExprPool& pool, const std::vector<ExprId>& exprs, ExprId x) {
  std::vector<UniPoly> out;
  for (ExprId e : exprs) {
    CadR<UniPoly> p = cadd_int_poly(pool, e, x);
    if (!p.ok()) return err(std::move(p.error()));
    if (!p.value().is_zero()) out.push_back(std::move(p).value());
  }
  return out;
}

const char* const kCadTwoVarRefusal =
    "a non-strict atom (=, /=, <=, >=) combined with an irrational projection root of the eliminated variable "
    "would require algebraic-number CAD lifting (full CAD); refusing to guess rather than risk an unsound answer";

// ∃x. φ.
CadR<CadDecision> cadd_one_var(ExprPool& pool, ExprId x, const Formula& phi) {
  std::set<ExprId> syms;
  cadd_symbols(pool, phi, syms);
  syms.erase(x);
  if (!syms.empty())
    return err(cadd_message("quantifier-free body may only reference the bound variable (constants allowed)"));
  std::vector<ExprId> diffs;
  if (std::optional<CadError> e = cadd_atom_polys(pool, phi, diffs)) return err(std::move(*e));
  CadR<std::vector<UniPoly>> polys = cadd_int_polys(pool, diffs, x);
  if (!polys.ok()) return err(std::move(polys.error()));
  CadR<UniPoly> squarefree = cadd_squarefree_lcm(polys.value(), x);
  if (!squarefree.ok()) return err(std::move(squarefree.error()));
  const UniPoly& l = squarefree.value();
  const BigRat bound = root_bound(l);
  CadR<std::vector<RootInterval>> roots = cadd_isolate(l);
  if (!roots.ok()) return err(std::move(roots.error()));
  std::vector<BigRat> points{-bound, bound};
  for (RootInterval iv : roots.value()) {
    if (std::optional<CadError> e = cadd_refine(l, iv)) return err(std::move(*e));
    points.push_back(iv.lo);
    points.push_back(iv.hi);
  }
  points = cadd_sorted_unique(std::move(points));
  std::vector<BigRat> samples = points;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) samples.push_back(rational_midpoint(points[i], points[i + 1]));
  std::vector<UniPoly> nonstrict;
  if (std::optional<CadError> e = cadd_nonstrict_polys(pool, phi, x, nonstrict)) return err(std::move(*e));
  for (const UniPoly& g : nonstrict) {
    CadR<std::vector<RootInterval>> g_roots = cadd_isolate(g);
    if (!g_roots.ok()) return err(std::move(g_roots.error()));
    for (const RootInterval& iv : g_roots.value()) samples.push_back(rational_midpoint(iv.lo, iv.hi));
  }
  samples = cadd_sorted_unique(std::move(samples));
  for (const BigRat& r : samples) {
    if (std::optional<CadError> stop = cadd_poll()) return err(std::move(*stop));
    CadR<bool> holds = cadd_eval_at_sample(pool, x, phi, r);
    if (!holds.ok()) return err(std::move(holds.error()));
    if (holds.value()) return CadDecision{true, CadWitness{{x, r}}};
  }
  for (const UniPoly& g : nonstrict) {
    CadR<UniPoly> squarefree_g = cadd_squarefree(g);
    if (!squarefree_g.ok()) return err(std::move(squarefree_g.error()));
    const UniPoly& w = squarefree_g.value();
    if (w.is_zero()) continue;
    CadR<std::vector<RootInterval>> w_roots = cadd_isolate(w);
    if (!w_roots.ok()) return err(std::move(w_roots.error()));
    for (const RootInterval& iv : w_roots.value()) {
      if (std::optional<CadError> stop = cadd_poll()) return err(std::move(*stop));
      CadR<bool> at_root = cadd_eval_at_root(pool, x, phi, iv, w);
      if (!at_root.ok()) return err(std::move(at_root.error()));
      if (at_root.value()) {
        const BigRat m = rational_midpoint(iv.lo, iv.hi);
        CadR<bool> at_mid = cadd_eval_at_sample(pool, x, phi, m);
        if (!at_mid.ok()) return err(std::move(at_mid.error()));
        if (at_mid.value()) return CadDecision{true, CadWitness{{x, m}}};
        return CadDecision{true, std::nullopt};
      }
    }
  }
  // Every open cell had a sample and every root of a non-strict atom was
  // evaluated exactly; at any other root the formula (in negation normal
  // form, so monotone in its atoms) holds only if it holds beside it.
  return CadDecision{false, std::nullopt};
}

// Adds the polynomial q (integer coefficients, over x and y) with positive
// degree in y to the projection and its leading coefficient in y to the
// outer line's polynomials, since the number of roots in y changes where it
// vanishes.
void cadd_split_with_y(ExprPool& pool, const SparseRatPoly& q, std::uint32_t deg, ExprId x, ExprId y,
                       std::vector<ExprId>& with_y, std::vector<ExprId>& without_y) {
  with_y.push_back(q.to_expr({x, y}, pool));
  SparseRatPoly lc;
  lc.nvars = 2;
  for (const auto& [exponents, c] : q.terms) {
    if (exponents[1] == deg) lc.add_term({exponents[0], 0}, c);
  }
  without_y.push_back(lc.to_expr({x, y}, pool));
}

// Sorts the difference polynomial d by whether it has positive degree in
// y (what the symbols show can be a y·0). A polynomial with y goes to the
// projection through its irreducible factors over ℤ: the discriminant of a
// square such as (y² − x)² and the resultant of two polynomials with a
// common factor are zero and would cut the outer line nowhere, although
// the roots in y meet or part there. A factor free of y joins the outer
// line's polynomials (the atom vanishes for every y at its roots). d is
// projected unchanged when it is not a polynomial in x and y, so that the
// projection reports why.
std::optional<CadError> cadd_split(ExprPool& pool, ExprId d, ExprId x, ExprId y, std::vector<ExprId>& with_y,
                                   std::vector<ExprId>& without_y) {
  Result<SparseRatPoly, std::string> q = rational_poly_from_expr(pool, d, {x, y});
  if (!q.ok()) {
    with_y.push_back(d);
    return std::nullopt;
  }
  BigInt den = 1;
  for (const auto& [exponents, c] : q.value().terms) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
  SparseRatPoly scaled = std::move(q).value();
  for (auto& [exponents, c] : scaled.terms) c *= BigRat(den);
  const std::uint32_t deg = scaled.degree_in(1);
  if (deg == 0) {
    without_y.push_back(scaled.to_expr({x, y}, pool));
    return std::nullopt;
  }
  const ExprId whole = scaled.to_expr({x, y}, pool);
  Result<MultiPoly, ConversionError> m = MultiPoly::from_symbolic(whole, {x, y}, pool);
  if (!m.ok()) return cadd_conversion(std::move(m.error()));
  Result<MultiPolyFactorization, FactorError> factors = m.value().factor_z();
  if (!factors.ok()) {
    if (factors.error().kind == FactorError::Kind::Budget) return cadd_budget(factors.error().budget);
    return cadd_message("the factorisation of a polynomial of the sentence failed");
  }
  for (const auto& [factor, multiplicity] : factors.value().factor_list) {
    const ExprId f = factor.to_expr(pool);
    Result<SparseRatPoly, std::string> fq = rational_poly_from_expr(pool, f, {x, y});
    if (!fq.ok()) return cadd_message("the factorisation of a polynomial of the sentence failed");
    const std::uint32_t fdeg = fq.value().degree_in(1);
    if (fdeg == 0) {
      without_y.push_back(f);
    } else if (std::find(with_y.begin(), with_y.end(), f) == with_y.end()) {
      cadd_split_with_y(pool, fq.value(), fdeg, x, y, with_y, without_y);
    }
  }
  return std::nullopt;
}

struct CadOuterSamples {
  std::vector<BigRat> samples;
  bool irrational = false;
};

CadR<CadOuterSamples> cadd_outer_samples(ExprPool& pool, ExprId x, ExprId y, const Formula& phi) {
  std::set<ExprId> syms;
  cadd_symbols(pool, phi, syms);
  syms.erase(x);
  syms.erase(y);
  if (!syms.empty()) {
    return err(cadd_message("quantifier-free body may only reference the two bound variables (constants allowed)"));
  }
  std::vector<ExprId> diffs;
  if (std::optional<CadError> e = cadd_atom_polys(pool, phi, diffs)) return err(std::move(*e));
  std::vector<ExprId> with_y;
  std::vector<ExprId> without_y;
  for (ExprId d : diffs) {
    if (std::optional<CadError> e = cadd_split(pool, d, x, y, with_y, without_y)) return err(std::move(*e));
  }
  CadR<std::vector<ExprId>> projected = cad_project(with_y, y, pool);
  if (!projected.ok()) return err(std::move(projected.error()));
  std::vector<ExprId> outer = std::move(projected).value();
  outer.insert(outer.end(), without_y.begin(), without_y.end());
  CadR<std::vector<UniPoly>> polys = cadd_int_polys(pool, outer, x);
  if (!polys.ok()) return err(std::move(polys.error()));
  CadR<UniPoly> squarefree = cadd_squarefree_lcm(polys.value(), x);
  if (!squarefree.ok()) return err(std::move(squarefree.error()));
  const UniPoly& l = squarefree.value();
  const BigRat bound = root_bound(l);
  CadR<std::vector<RootInterval>> roots = cadd_isolate(l);
  if (!roots.ok()) return err(std::move(roots.error()));
  CadOuterSamples out;
  std::vector<BigRat> points{-bound, bound};
  std::vector<RootInterval> refined;
  for (RootInterval iv : roots.value()) {
    if (std::optional<CadError> e = cadd_refine(l, iv)) return err(std::move(*e));
    points.push_back(iv.lo);
    points.push_back(iv.hi);
    if (iv.is_exact()) {
      out.samples.push_back(iv.lo);
    } else {
      out.irrational = true;
    }
    refined.push_back(std::move(iv));
  }
  points = cadd_sorted_unique(std::move(points));
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    out.samples.push_back(rational_midpoint(points[i], points[i + 1]));
  // Every cell between two neighbouring roots, however narrow, has a sample:
  // when their refined intervals share an end, the midpoints above may all
  // lie outside the cell, and the shared end (no root, once the ends are
  // cleared) is a rational point known to lie between the two roots.
  std::sort(refined.begin(), refined.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  for (std::size_t i = 0; i + 1 < refined.size(); ++i) {
    if (refined[i].hi == refined[i + 1].lo) out.samples.push_back(refined[i].hi);
  }
  out.samples = cadd_sorted_unique(std::move(out.samples));
  return out;
}

CadR<Formula> cadd_substitute(ExprPool& pool, const Formula& phi, ExprId x, const BigRat& r) {
  const ExprId value = rational_to_expr(r, pool);
  SubsMapping mapping;
  mapping.emplace(x, value);
  const ExprId e = subs(formula_to_expr(phi, pool), mapping, pool);
  Result<Formula, FormulaError> back = formula_from_expr(e, pool);
  if (!back.ok()) return err(cadd_logic(back.error()));
  return std::move(back).value();
}

// ∃x∃y. φ (forall_inner false) or ∃x∀y. φ (forall_inner true).
CadR<CadDecision> cadd_exists_two(ExprPool& pool, ExprId x, ExprId y, const Formula& phi, bool forall_inner) {
  CadR<CadOuterSamples> outer = cadd_outer_samples(pool, x, y, phi);
  if (!outer.ok()) return err(std::move(outer.error()));
  // The outer line's irrational roots are not sampled; with an alternation
  // the answer may live exactly there, so it is refused.
  if (forall_inner && outer.value().irrational) return err(cadd_message(kCadTwoVarRefusal));
  for (const BigRat& r : outer.value().samples) {
    if (std::optional<CadError> stop = cadd_poll()) return err(std::move(*stop));
    CadR<Formula> inner = cadd_substitute(pool, phi, x, r);
    if (!inner.ok()) return err(std::move(inner.error()));
    if (forall_inner) {
      CadR<CadDecision> counter = cadd_one_var(pool, y, cadd_nnf(inner.value(), true));
      if (!counter.ok()) return err(std::move(counter.error()));
      if (!counter.value().truth) return CadDecision{true, CadWitness{{x, r}}};
    } else {
      CadR<CadDecision> d = cadd_one_var(pool, y, inner.value());
      if (!d.ok()) return err(std::move(d.error()));
      if (d.value().truth) {
        CadWitness w{{x, r}};
        if (d.value().witness) {
          auto it = d.value().witness->find(y);
          if (it != d.value().witness->end()) w.emplace(y, it->second);
        }
        return CadDecision{true, std::move(w)};
      }
    }
  }
  if (outer.value().irrational && cadd_has_atom_kind(phi, {PK::Le, PK::Ge, PK::Eq, PK::Ne})) {
    return err(cadd_message(kCadTwoVarRefusal));
  }
  return CadDecision{false, std::nullopt};
}

CadR<CadDecision> cadd_negated_decision(CadR<CadDecision> d) {
  if (!d.ok()) return d;
  return CadDecision{!d.value().truth, std::nullopt};
}

const char* const kCadPrefixRefusal = "quantifier prefixes of length > 2 are not implemented";

CadR<CadDecision> cadd_prefix(ExprPool& pool, bool is_forall, ExprId x, const Formula& body) {
  if (!cadd_has_quantifier(body)) {
    if (!is_forall) return cadd_one_var(pool, x, body);
    return cadd_negated_decision(cadd_one_var(pool, x, cadd_nnf(body, true)));
  }
  const bool inner_forall = body.kind() == Formula::Kind::Forall;
  if (!inner_forall && body.kind() != Formula::Kind::Exists) return err(cadd_message(kCadPrefixRefusal));
  const ExprId y = inner_forall ? body.get_if<formula::Forall>()->var : body.get_if<formula::Exists>()->var;
  const Formula& phi = inner_forall ? *body.get_if<formula::Forall>()->body : *body.get_if<formula::Exists>()->body;
  if (cadd_has_quantifier(phi)) return err(cadd_message(kCadPrefixRefusal));
  if (!is_forall) return cadd_exists_two(pool, x, y, phi, inner_forall);
  // ∀x∀y φ = ¬∃x∃y ¬φ and ∀x∃y φ = ¬∃x∀y ¬φ.
  return cadd_negated_decision(cadd_exists_two(pool, x, y, cadd_nnf(phi, true), !inner_forall));
}

// The deepest chain of connectives and quantifiers, counted without
// recursion: a wide And or Or is read into a left fold as deep as it is
// wide, and the walks of this file recurse along it.
std::size_t cadd_formula_depth(const Formula& f) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Formula*, std::size_t>> stack{{&f, 1}};
  while (!stack.empty()) {
    auto [g, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (const auto* a = g->get_if<formula::And>()) {
      stack.emplace_back(a->left.get(), depth + 1);
      stack.emplace_back(a->right.get(), depth + 1);
    } else if (const auto* o = g->get_if<formula::Or>()) {
      stack.emplace_back(o->left.get(), depth + 1);
      stack.emplace_back(o->right.get(), depth + 1);
    } else if (const auto* n = g->get_if<formula::Not>()) {
      stack.emplace_back(n->child.get(), depth + 1);
    } else if (const auto* q = g->get_if<formula::Forall>()) {
      stack.emplace_back(q->body.get(), depth + 1);
    } else if (const auto* e = g->get_if<formula::Exists>()) {
      stack.emplace_back(e->body.get(), depth + 1);
    }
  }
  return deepest;
}

constexpr std::size_t kCadFormulaDepthLimit = 2048;

// A closed formula whose atoms hold π besides numbers: π is a number, not a
// variable, so each atom is decided by ball arithmetic at rising precision.
// An atom that no enclosure settles (sides equal but not exact numbers, a
// side without a real value) is refused rather than guessed.
CadR<bool> cadd_eval_closed(const ExprPool& pool, const Formula& f) {
  if (const auto* a = f.get_if<formula::And>()) {
    CadR<bool> l = cadd_eval_closed(pool, *a->left);
    if (!l.ok() || !l.value()) return l;
    return cadd_eval_closed(pool, *a->right);
  }
  if (const auto* o = f.get_if<formula::Or>()) {
    CadR<bool> l = cadd_eval_closed(pool, *o->left);
    if (!l.ok() || l.value()) return l;
    return cadd_eval_closed(pool, *o->right);
  }
  if (const auto* n = f.get_if<formula::Not>()) {
    CadR<bool> c = cadd_eval_closed(pool, *n->child);
    if (!c.ok()) return c;
    return !c.value();
  }
  if (f.get_if<formula::True>() != nullptr) return true;
  if (f.get_if<formula::False>() != nullptr) return false;
  if (const auto* atom = f.get_if<formula::Atom>()) {
    // A side compared with itself needs no enclosure.
    if (atom->operands.size() == 2 && atom->operands[0] == atom->operands[1]) {
      switch (atom->kind) {
        case PredicateKind::Eq:
        case PredicateKind::Le:
        case PredicateKind::Ge: return true;
        case PredicateKind::Ne:
        case PredicateKind::Lt:
        case PredicateKind::Gt: return false;
        default: break;
      }
    }
    switch (decide_closed_comparison(pool, atom->kind, atom->operands)) {
      case Truth::True: return true;
      case Truth::False: return false;
      case Truth::Undecided: break;
    }
    return err(cadd_message("cannot decide a comparison of constants: no enclosure of its sides settles it"));
  }
  return err(cadd_message("quantifiers not allowed inside QF eval"));
}

}  // namespace

Result<CadDecision, CadError> cad_decide_sentence(const Formula& formula, ExprPool& pool) {
  if (cadd_formula_depth(formula) > kCadFormulaDepthLimit) {
    return err(cadd_message("the formula nests more than 2048 connectives deep (a wide And or Or counts its width)"));
  }
  const Formula f = cadd_fold(cadd_nnf(formula, false));
  if (cadd_has_quantifier(f)) {
    if (const auto* q = f.get_if<formula::Forall>()) return cadd_prefix(pool, true, q->var, *q->body);
    if (const auto* q = f.get_if<formula::Exists>()) return cadd_prefix(pool, false, q->var, *q->body);
    return err(cadd_message("sentence must begin with forall/exists after quantifiers are outermost"));
  }
  std::set<ExprId> syms;
  cadd_symbols(pool, f, syms);
  const bool named_constants = std::erase_if(syms, [&](ExprId s) { return is_named_constant(pool, s); }) > 0;
  if (!syms.empty()) return err(cadd_message("closed formula unexpectedly contains free symbols"));
  if (named_constants) {
    CadR<bool> holds = cadd_eval_closed(pool, f);
    if (!holds.ok()) return err(std::move(holds.error()));
    return CadDecision{holds.value(), std::nullopt};
  }
  const ExprId local = pool.symbol("__cad_iv_local", Domain::Real);
  CadR<bool> holds = cadd_eval_at_sample(pool, local, f, BigRat(0));
  if (!holds.ok()) return err(std::move(holds.error()));
  return CadDecision{holds.value(), std::nullopt};
}

Result<CadDecision, CadError> cad_decide(ExprId expr, ExprPool& pool) {
  Result<Formula, FormulaError> f = formula_from_expr(expr, pool);
  if (!f.ok()) return err(cadd_logic(f.error()));
  return cad_decide_sentence(f.value(), pool);
}

}  // namespace veltrane
