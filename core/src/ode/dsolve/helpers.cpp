// The small helpers every dsolve route uses: structural predicates over the
// arithmetic children of a node (Add, Mul and Func arguments, the base and
// exponent of a Pow; every other kind is a leaf), the constant generator,
// the annotations of the call context and the simplifying builders. The
// walks visit each distinct node once, so heavily shared expressions cost
// time linear in their number of distinct nodes. Simplifier and
// differentiation logs are dropped.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane::dsolve_detail {

namespace {

// True when `hit` holds for e or a descendant through the arithmetic
// children; visits each node once.
template <class Hit>
bool any_node(const ExprPool& pool, ExprId e, Hit&& hit) {
  // The search ends at the first hit, so a callback that returns false for each node turns this
  // into a full walk, which the collectors below use to gather data.
  return search_dag(pool, e, [&](ExprId id, const ExprNode&) { return hit(id) ? Search::Found : Search::Descend; });
}

bool is_imaginary_unit_symbol(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  return s != nullptr && s->name == "I" && s->domain == Domain::Complex;
}

}  // namespace

bool contains_symbol(const ExprPool& pool, ExprId e) {
  return any_node(pool, e, [&](ExprId id) { return pool.kind(id) == NodeKind::Symbol; });
}

bool contains_sin_or_cos(const ExprPool& pool, ExprId e) {
  return any_node(pool, e, [&](ExprId id) {
    const auto* f = std::get_if<node::Func>(&pool.get(id));
    return f != nullptr && (f->name == "sin" || f->name == "cos");
  });
}

// Starts from the operands of e, so e itself does not count: occurs_in(x, x) is false where
// contains(x, x) is true.
bool occurs_in(const ExprPool& pool, ExprId e, ExprId target) {
  ExprId pair[2];
  for (ExprId k : search_operands(pool.get(e), pair)) {
    if (any_node(pool, k, [&](ExprId id) { return id == target; })) return true;
  }
  return false;
}

namespace {

// u is x, c·x, or a sum of one such term and terms free of x.
bool linear_in(const ExprPool& pool, ExprId u, ExprId x) {
  // Accepts x itself or a product with x as exactly one direct factor and all other factors free
  // of x. So 3·x passes, while x·sin(x) fails on its second factor and x² fails because a Pow is
  // not a Mul.
  auto scaled_x = [&](ExprId t) {
    if (t == x) return true;
    const auto* m = std::get_if<node::Mul>(&pool.get(t));
    if (m == nullptr) return false;
    int seen = 0;
    for (ExprId f : m->args) {
      if (f == x) {
        ++seen;
      } else if (contains(pool, f, x)) {
        return false;
      }
    }
    return seen == 1;
  };
  if (scaled_x(u)) return true;
  const auto* a = std::get_if<node::Add>(&pool.get(u));
  if (a == nullptr) return false;
  // Exactly one term may carry x: 2·x + a counts one and passes, an uncombined x + 2·x counts two
  // and fails, and a sum without x counts none and fails.
  int with_x = 0;
  for (ExprId t : a->args) {
    if (!contains(pool, t, x)) continue;
    if (!scaled_x(t)) return false;
    ++with_x;
  }
  return with_x == 1;
}

}  // namespace

// Gathers, without duplicates, the arguments of logarithms and square roots and the bases of
// non-integer powers, keeping those linear in x. For √x·log(x + 2) it gives x and x + 2; log(x²)
// gives nothing. second_order_from_basis turns the results into positivity conditions.
std::vector<ExprId> real_only_where_positive(const ExprPool& pool, ExprId e, ExprId x) {
  std::vector<ExprId> out;
  auto note = [&](ExprId u) {
    if (linear_in(pool, u, x) && std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
  };
  any_node(pool, e, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if ((f->name == "log" || f->name == "ln" || f->name == "sqrt") && f->args.size() == 1) note(f->args[0]);
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      // The test is on the kind of the exponent node, so a symbolic exponent, as in x^a, also
      // brings its base in.
      if (pool.kind(p->exp) != NodeKind::Integer) note(p->base);
    }
    return false;
  });
  return out;
}

bool contains(const ExprPool& pool, ExprId e, ExprId target) {
  return any_node(pool, e, [&](ExprId id) { return id == target; });
}

bool contains_imaginary_unit(const ExprPool& pool, ExprId e) {
  return any_node(pool, e, [&](ExprId id) { return is_imaginary_unit_symbol(pool, id); });
}

// Names are added to what the set already holds, so one set can gather the names of several
// expressions.
void collect_symbol_names(const ExprPool& pool, ExprId e, std::set<std::string>& names) {
  any_node(pool, e, [&](ExprId id) {
    if (const auto* s = std::get_if<node::Symbol>(&pool.get(id))) names.insert(std::string(s->name));
    return false;
  });
}

// Loops because wrappers can nest: a one-term sum around a one-factor product around x comes out
// as x. A sum or product with no arguments is returned as it stands.
ExprId peel_singleton(const ExprPool& pool, ExprId e) {
  for (;;) {
    const ExprNode& n = pool.get(e);
    if (const auto* a = std::get_if<node::Add>(&n); a != nullptr && a->args.size() == 1) {
      e = a->args[0];
    } else if (const auto* m = std::get_if<node::Mul>(&n); m != nullptr && m->args.size() == 1) {
      e = m->args[0];
    } else {
      return e;
    }
  }
}

// Only the argument is peeled, not the target, so the caller should pass a target that is already
// free of one-element wrappers.
std::optional<std::string> match_unary_call(const ExprPool& pool, ExprId target, ExprId e) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1) return std::nullopt;
  if (peel_singleton(pool, f->args[0]) != target) return std::nullopt;
  return std::string(f->name);
}

// Anything but a sum counts as a single term, so callers can loop over the result without a
// special case.
std::vector<ExprId> add_terms(const ExprPool& pool, ExprId e) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) return {a->args.begin(), a->args.end()};
  return {e};
}

ExprId sum_expanded(ExprPool& pool, const std::vector<ExprId>& terms) {
  if (terms.empty()) return pool.integer(0);
  return simplify_expanded(pool.add(terms), pool).value;
}

// --- constants and annotations ----------------------------------------------------------

ExprId fresh_constant(DsolveContext& ctx, ExprPool& pool) {
  // The index moves on even past a taken name: with next_index 1 and C1 in use, the result is C2
  // and next_index ends at 3. The name goes into both used_names and allocated, since
  // rollback_constants needs the second to clean the first.
  std::string name;
  do {
    name = "C" + std::to_string(ctx.next_index);
    ctx.next_index += 1;
  } while (ctx.used_names.count(name) != 0);
  ctx.used_names.insert(name);
  ctx.allocated.push_back(name);
  return pool.symbol(name, Domain::Real);
}

// The caller saves next_index and the length of allocated beforehand. Names are erased before the
// resize, which discards the list of what to erase. With saved index 2 and length 1, an allocated
// list C1, C2, C3 shrinks to C1 and C2 is free again. A saved length above the current one would
// add empty names.
void rollback_constants(DsolveContext& ctx, std::uint64_t saved_index, std::size_t saved_length) {
  for (std::size_t i = saved_length; i < ctx.allocated.size(); ++i) ctx.used_names.erase(ctx.allocated[i]);
  ctx.allocated.resize(saved_length);
  ctx.next_index = saved_index;
}

// A recorded stop is kept and the budget is not asked again, so later calls report the same first
// stop.
bool budget_stopped(DsolveContext& ctx) {
  if (!ctx.stop) ctx.stop = check_budget();
  return ctx.stop.has_value();
}

// Duplicates are found by node identity only; add_denominator_conditions does the wider comparison
// up to a numeric factor before calling this.
void add_nonzero_condition(std::vector<SideCondition>& conditions, ExprId e) {
  for (const SideCondition& c : conditions) {
    if (c.kind == SideCondition::NonZero && c.expr == e) return;
  }
  conditions.push_back(SideCondition::non_zero(e));
}

namespace {

// The base of e when e is Pow(b, 1/2) or sqrt(b).
std::optional<ExprId> square_root_base(const ExprPool& pool, ExprId e) {
  // The exponent must be exactly 1/2, so D^(−1/2) and D^(3/2) are not taken as square roots.
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
    const auto* q = std::get_if<node::Rational>(&pool.get(p->exp));
    if (q != nullptr && q->value == BigRat(1, 2)) return p->base;
  }
  if (const auto* f = std::get_if<node::Func>(&pool.get(e)); f != nullptr && f->name == "sqrt" && f->args.size() == 1) {
    return f->args[0];
  }
  return std::nullopt;
}

// For b = u + v·√D (one square root, b linear in it), the radical-free
// u² − v²·D, which vanishes exactly where b or its conjugate u − v·√D does;
// b itself otherwise.
ExprId without_square_root(ExprId b, ExprPool& pool) {
  std::optional<ExprId> root;
  bool single = true;
  // Finds the one square root in b and stops at a second distinct one. Nested roots count as two,
  // and so do sqrt(D) and D^(1/2) when they are different nodes; in such cases b is returned
  // unchanged.
  any_node(pool, b, [&](ExprId id) {
    if (!square_root_base(pool, id)) return false;
    if (root && *root != id) single = false;
    root = id;
    return !single;
  });
  if (!root || !single) return b;
  std::vector<ExprId> u;
  std::vector<ExprId> v;
  for (ExprId t : add_terms(pool, b)) {
    if (t == *root) {
      v.push_back(pool.integer(1));
      continue;
    }
    if (!contains(pool, t, *root)) {
      u.push_back(t);
      continue;
    }
    const auto* m = std::get_if<node::Mul>(&pool.get(t));
    if (m == nullptr) return b;
    std::vector<ExprId> rest;
    bool seen = false;
    for (ExprId f : m->args) {
      // Only one factor may be the root. A second one, or a root buried inside another factor,
      // means the term is not linear in it, so b is returned as it is.
      if (f == *root && !seen) {
        seen = true;
      } else if (contains(pool, f, *root)) {
        return b;
      } else {
        rest.push_back(f);
      }
    }
    v.push_back(pool.mul(rest));
  }
  const ExprId us = u.empty() ? pool.integer(0) : pool.add(u);
  const ExprId vs = pool.add(v);
  // For b = 2 + a·√D, u holds 2 and v holds a, giving 4 − a²·D. With no root-free term u is 0 and
  // the result is −v²·D.
  const ExprId norm = expanded_value(
      expand_powers_of_products(
          pool.add({pool.pow(us, pool.integer(2)),
                    pool.mul({pool.integer(-1), pool.pow(vs, pool.integer(2)), *square_root_base(pool, *root)})}),
          pool),
      pool);
  // A norm that is identically zero would make a condition that can never hold: a + √(a²) gives a²
  // − a² = 0. Then b itself is kept.
  if (contains(pool, norm, *root) || is_zero_simplified(pool, norm) == ZeroAnswer::Zero) return b;
  return norm;
}

}  // namespace

void add_denominator_conditions(DsolveContext& ctx, ExprId e, const std::vector<ExprId>& unknowns, ExprPool& pool) {
  std::vector<ExprId> bases;
  // Collects the base of each power whose exponent is a negative integer or rational number; a
  // symbolic exponent is not examined.
  any_node(pool, e, [&](ExprId id) {
    const auto* p = std::get_if<node::Pow>(&pool.get(id));
    if (p == nullptr) return false;
    const ExprNode& k = pool.get(p->exp);
    const auto* i = std::get_if<node::Integer>(&k);
    const auto* q = std::get_if<node::Rational>(&k);
    if ((i != nullptr && sgn(i->value) < 0) || (q != nullptr && sgn(q->value) < 0)) bases.push_back(p->base);
    return false;
  });
  for (ExprId b : bases) {
    bool free = true;
    for (ExprId u : unknowns) free = free && !contains(pool, b, u);
    std::vector<ExprId> parameters;
    collect_free_symbols(pool, b, parameters);
    // A base needs no condition here when it holds an unknown, has no free symbols, is proved
    // nonzero, or has a sign or nonzero fact in the assumptions; 3 is the answer for nothing
    // known.
    if (!free || parameters.empty() || provably_nonzero(b, pool) || sign_from_assumptions(ctx, b, pool) != 3) continue;
    const ExprId condition = without_square_root(expanded_value(b, pool), pool);
    // Removing the root can leave a constant: a + √(a² + 1) becomes a² − (a² + 1) = −1, which is
    // never zero, so no condition is recorded.
    if (provably_nonzero(condition, pool)) continue;
    bool known = false;
    for (const SideCondition& c : ctx.side_conditions) {
      // Both the root-free form and the original base are compared up to a numeric factor, so 2·a
      // is not added when a ≠ 0 is already recorded.
      known = known || (c.kind == SideCondition::NonZero &&
                        (is_rational_multiple(condition, c.expr, pool) || is_rational_multiple(b, c.expr, pool)));
    }
    if (!known) add_nonzero_condition(ctx.side_conditions, condition);
  }
}

void add_positive_condition(std::vector<SideCondition>& conditions, ExprId e) {
  for (const SideCondition& c : conditions) {
    if (c.kind == SideCondition::Positive && c.expr == e) return;
  }
  conditions.push_back(SideCondition::positive(e));
}

void add_note(DsolveContext& ctx, std::string text) {
  for (const std::string& n : ctx.notes) {
    if (n == text) return;
  }
  ctx.notes.push_back(std::move(text));
}

// Returns 0 for positive, 1 for negative, 2 for nonzero of unknown sign and 3 for unknown. Given
// the fact a > 0, the expression −2·a has ratio −2 and yields 1.
int sign_from_assumptions(const DsolveContext& ctx, ExprId e, ExprPool& pool) {
  auto normalise = [&](ExprId v) { return expanded_value(expand_powers_of_products(v, pool), pool); };
  const ExprId v = normalise(e);
  int answer = 3;
  if (ctx.assumptions == nullptr) return answer;
  for (const SideCondition& fact : *ctx.assumptions) {
    if (fact.kind == SideCondition::NonZero) {
      // A nonzero fact does not end the loop, because a later positive fact may still settle the
      // sign.
      if (answer == 3 && is_rational_multiple(v, normalise(fact.expr), pool)) answer = 2;
    } else if (fact.kind == SideCondition::Positive) {
      if (std::optional<double> r = is_rational_multiple(v, normalise(fact.expr), pool)) return *r <= 0 ? 1 : 0;
    }
  }
  return answer;
}

// --- simplifying builders ------------------------------------------------------------------

Result<ExprId, DsolveError> differentiate_or_message(ExprId e, ExprId v, ExprPool& pool) {
  // Callers choose what a failure means: linear_ode_check passes the error on, while dsolve_linear
  // treats it as the class not applying.
  DiffResult d = diff(e, v, pool);
  if (d.ok()) return d.value().value;
  const DiffError& failure = d.error();
  switch (failure.kind) {
    case DiffError::Kind::UnsupportedFunction:
      return err(DsolveError::differentiation("cannot differentiate unknown function '" + failure.name + "'"));
    case DiffError::Kind::NonIntegerExponent:
      return err(DsolveError::differentiation("cannot differentiate power with non-integer exponent"));
    case DiffError::Kind::ForwardUnsupportedFunction:
      return err(DsolveError::differentiation("diff_forward: unknown function '" + failure.name + "'"));
    case DiffError::Kind::ForwardNonIntegerExponent:
      return err(DsolveError::differentiation("diff_forward: non-integer exponent"));
    case DiffError::Kind::Budget: break;
  }
  // A budget stop: the driver's own check after the route reports it.
  return err(DsolveError::differentiation(diff_error_text(failure)));
}

ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

// Built as a·b^(−1) with no test for b = 0, so that belongs to the caller, as dsolve_second_order
// does for c2 before dividing by it.
ExprId simplified_quotient(ExprId a, ExprId b, ExprPool& pool) {
  return simplify_expanded(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool).value;
}

ExprId simplified_difference(ExprId a, ExprId b, ExprPool& pool) {
  return simplify_expanded(pool.add({a, neg(b, pool)}), pool).value;
}

ExprId expanded_value(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

ExprId simplified_value(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// Expanding after the substitution lets cancellations show before callers test for a symbol: y/x
// with y = v·x reduces to v, and dsolve_homogeneous then sees that x is gone.
ExprId substitute_simplified(ExprId e, ExprId v, ExprId r, ExprPool& pool) {
  SubsMapping m;
  m.emplace(v, r);
  return expanded_value(subs(e, m, pool), pool);
}

// False means only that zero was not recognised, not that e is nonzero; use provably_nonzero for
// that claim.
bool is_zero_expanded(ExprId e, ExprPool& pool) {
  ExprId s = expanded_value(e, pool);
  if (s == pool.integer(0)) return true;
  std::optional<double> v = const_to_f64(s, pool);
  return v && *v == 0.0;
}

// False means not proved. An expression with symbols and no numeric value is never claimed
// nonzero, even a² + 1.
bool provably_nonzero(ExprId e, ExprPool& pool) {
  if (std::optional<double> v = const_to_f64(e, pool)) return *v != 0.0;
  if (contains_symbol(pool, e)) return false;
  return is_zero_simplified(pool, e) == ZeroAnswer::NonZero;
}

// Gives r with a = r·b. The quotient branch accepts any finite nonzero number, irrational ones
// included; callers use only the sign of r or the fact that it exists.
std::optional<double> is_rational_multiple(ExprId a, ExprId b, ExprPool& pool) {
  if (std::optional<double> r = const_to_f64(simplified_quotient(a, b, pool), pool)) {
    if (std::isfinite(*r) && *r != 0.0) return *r;
  }
  // When the quotient does not reduce to a number, a − (c/d)·b is tested for zero with small
  // fractions. For a = −(3/2)·b the match comes at c = −3, d = 2 and returns −1.5; ratios outside
  // this list yield no answer.
  for (int c : {1, -1, 2, -2, 3, -3, 4, -4}) {
    for (int d = 1; d <= 4; ++d) {
      ExprId k = pool.rational_i32(c, d);
      ExprId diff_ab = pool.add({a, pool.mul({pool.integer(-1), k, b})});
      ExprId s = expanded_value(expand_powers_of_products(diff_ab, pool), pool);
      if (is_zero_simplified(pool, s) == ZeroAnswer::Zero) return static_cast<double>(c) / d;
    }
  }
  return std::nullopt;
}

}  // namespace veltrane::dsolve_detail
