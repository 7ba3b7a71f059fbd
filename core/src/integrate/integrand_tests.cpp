// The structural tests and builders of the integration engine (see the
// header). The walks follow the node kinds each test names and nothing
// else; the two value tests simplify first and then evaluate in f64.

#include "integrate/integrand_tests.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "kernel/children.hpp"
#include "kernel/dag.hpp"
#include "kernel/occurs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The children independent_of and the arithmetic walks look through.
const IdList* it_arg_list(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  // A Pow also ends here, so each walk has to handle base and exponent itself.
  return nullptr;
}

bool it_is_integer(const ExprPool& pool, ExprId e, long v) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == v;
}

// The factors other than the one at `skip`: Integer 1 for none, the factor
// itself for one, their product otherwise.
ExprId it_cofactor(const std::vector<ExprId>& factors, std::size_t skip, ExprPool& pool) {
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i != skip) rest.push_back(factors[i]);
  }
  // A product is built only from two or more factors: removing x from x·y gives y itself, not a
  // one-factor Mul.
  if (rest.empty()) return pool.integer(1);
  if (rest.size() == 1) return rest[0];
  return pool.mul(std::move(rest));
}

// Nodes a search has looked at: a second visit finds nothing new.
using ItSeen = SeenNodes;

// A sqrt of any arity, or a Pow whose exponent node is a Rational, reached
// through sums, products, function arguments and power bases (an exponent
// is never searched; other node kinds are leaves).
bool it_radical(ExprId expr, const ExprPool& pool, ItSeen& seen) {
  // Returning false for a node seen before is sound because a hit ends the whole search at once; a
  // node met again therefore held nothing, or is still being searched.
  if (!seen.insert(expr)) return false;
  const ExprNode& n = pool.get(expr);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The base does not matter when the exponent is a Rational node. With an Integer or symbolic
    // exponent the answer comes from the base alone.
    return pool.kind(p->exp) == NodeKind::Rational || it_radical(p->base, pool, seen);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "sqrt") return true;
  }
  if (const auto* args = it_arg_list(n)) {
    for (ExprId c : *args) {
      if (it_radical(c, pool, seen)) return true;
    }
  }
  return false;
}

// A one-argument cbrt whose argument depends on var, reached through sums,
// products, one-argument functions and power bases; a function of any other
// arity is not searched.
bool it_var_cube_root(ExprId expr, ExprId var, const ExprPool& pool, ItSeen& seen) {
  if (!seen.insert(expr)) return false;
  const ExprNode& n = pool.get(expr);
  if (const auto* p = std::get_if<node::Pow>(&n)) return it_var_cube_root(p->base, var, pool, seen);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() != 1) return false;
    if (f->name == "cbrt" && !is_free_of(pool, f->args[0], var)) return true;
    // Reached also by a cbrt of something free of var, whose argument is then searched like that
    // of any other function.
    return it_var_cube_root(f->args[0], var, pool, seen);
  }
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    for (ExprId c : *it_arg_list(n)) {
      if (it_var_cube_root(c, var, pool, seen)) return true;
    }
  }
  return false;
}

// Independence is tested before shape, so sin(a) or a^(1/2) counts as a constant coefficient. The
// two memos answer different questions and must not be exchanged: x itself is a polynomial but not
// independent.
bool it_polynomial(ExprId expr, ExprId var, const ExprPool& pool, IndependenceMemo& independent,
                   IndependenceMemo& polynomial) {
  if (expr == var || independent_of_memo(expr, var, pool, independent)) return true;
  if (auto it = polynomial.find(expr); it != polynomial.end()) return it->second;
  const ExprNode& n = pool.get(expr);
  bool answer = false;
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    answer = true;
    for (ExprId c : *it_arg_list(n)) {
      if (!it_polynomial(c, var, pool, independent, polynomial)) {
        answer = false;
        break;
      }
    }
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    // Only an Integer node passes: x^(1/2) and x^n fail on the node kind, x^(−1) on the sign. The
    // upper limit keeps the exponent within a signed long.
    answer = e != nullptr && e->value >= 0 && e->value.fits_slong_p() &&
             it_polynomial(p->base, var, pool, independent, polynomial);
  }
  polynomial.emplace(expr, answer);
  return answer;
}

bool it_inverse_trig(ExprId expr, const ExprPool& pool, ItSeen& seen) {
  if (!seen.insert(expr)) return false;
  const ExprNode& n = pool.get(expr);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (is_inverse_trig_name(f->name)) return true;
  }
  if (const auto* args = it_arg_list(n)) {
    for (ExprId c : *args) {
      if (it_inverse_trig(c, pool, seen)) return true;
    }
    return false;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The exponent is searched as well, unlike in it_radical, so 2^atan(x) is found.
    return it_inverse_trig(p->base, pool, seen) || it_inverse_trig(p->exp, pool, seen);
  }
  return false;
}

}  // namespace

// --- dependence and shape ------------------------------------------------------------

bool independent_of(ExprId expr, ExprId var, const ExprPool& pool) {
  IndependenceMemo memo;
  return independent_of_memo(expr, var, pool, memo);
}

// The memo is keyed by the expression alone, so one memo serves a single var and a single pool;
// reusing it for another variable would return answers about the first.
bool independent_of_memo(ExprId expr, ExprId var, const ExprPool& pool, IndependenceMemo& memo) {
  if (expr == var) return false;
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  const ExprNode& n = pool.get(expr);
  // Numbers, other symbols and the node kinds without a branch below keep this value.
  bool answer = true;
  if (const auto* args = it_arg_list(n)) {
    for (ExprId c : *args) {
      if (!independent_of_memo(c, var, pool, memo)) {
        answer = false;
        break;
      }
    }
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    answer = independent_of_memo(p->base, var, pool, memo) && independent_of_memo(p->exp, var, pool, memo);
  }
  memo.emplace(expr, answer);
  return answer;
}

bool contains_var(ExprId expr, ExprId var, const ExprPool& pool) { return occurs_in(pool, expr, var); }

// The walks below remember the nodes they have answered for, so a shared
// sub-expression costs one visit however often it occurs (their answers do
// not depend on where a node occurs).
bool is_polynomial_in_var(ExprId expr, ExprId var, const ExprPool& pool) {
  // Both memos live for this one call, which ties them to one var.
  IndependenceMemo independent;
  IndependenceMemo polynomial;
  return it_polynomial(expr, var, pool, independent, polynomial);
}

bool contains_inverse_trig(ExprId expr, const ExprPool& pool) {
  ItSeen seen;
  return it_inverse_trig(expr, pool, seen);
}

// The match is exact, so a function under any other spelling is not recognised.
bool is_inverse_trig_name(std::string_view name) {
  return name == "atan" || name == "asin" || name == "acos" || name == "asinh" || name == "acosh" || name == "atanh";
}

bool contains_radical(ExprId expr, const ExprPool& pool) {
  ItSeen seen;
  return it_radical(expr, pool, seen);
}

// Only cube roots count, despite the general name: cbrt(x + 1) gives true, while sqrt(x) and
// cbrt(2) give false.
bool contains_var_radical(ExprId expr, ExprId var, const ExprPool& pool) {
  ItSeen seen;
  return it_var_cube_root(expr, var, pool, seen);
}

// --- bounds and constants ----------------------------------------------------------

bool is_signed_infinity(ExprId expr, ExprPool& pool) {
  // Fetching ∞ may intern a node, which is why the pool is not const here. Comparing ids is then
  // enough to recognise it.
  const ExprId inf = pool.pos_infinity();
  if (expr == inf) return true;
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() != 2) return false;
  const ExprId a = m->args[0];
  const ExprId b = m->args[1];
  return (it_is_integer(pool, a, -1) && b == inf) || (a == inf && it_is_integer(pool, b, -1));
}

std::optional<double> is_finite_real_constant(ExprId expr, ExprPool& pool) {
  const ExprId s = simplify(expr, pool).value;
  F64Bindings env;
  bind_pi_by_name(s, pool, env);
  const std::optional<double> v = eval_f64(s, env, pool);
  // A failed evaluation and an infinite or NaN value give the same empty result, so callers cannot
  // tell them apart.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> is_admissible_bound(ExprId expr, ExprPool& pool) {
  const ExprId s = simplify(expr, pool).value;
  // The infinities are handled before the finite test, which would reject them.
  if (s == pool.pos_infinity()) return HUGE_VAL;
  // is_signed_infinity also accepts +∞, so this test must follow the one above; in the other order
  // +∞ would come back as −∞.
  if (is_signed_infinity(s, pool)) return -HUGE_VAL;
  return is_finite_real_constant(s, pool);
}

// Symbols are matched by name and not by id, so several distinct symbols named "pi" are all bound.
// Other entries already in bindings stay as they are.
void bind_pi_by_name(ExprId expr, const ExprPool& pool, F64Bindings& bindings) {
  std::set<ExprId> symbols;
  collect_symbols(pool, expr, symbols);
  for (ExprId s : symbols) {
    if (std::get<node::Symbol>(pool.get(s)).name == "pi") bindings[s] = std::numbers::pi;
  }
}

// --- builders ------------------------------------------------------------------------

std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId expr, ExprId var, ExprPool& pool) {
  // Reads the split off the structure without expanding or collecting: 3·x + a + 2 gives slope 3
  // and constant a + 2, while 2·(x + 1) gives none because x is not a direct factor of the
  // product.
  if (expr == var) return std::pair{pool.integer(1), pool.integer(0)};
  const ExprNode& n = pool.get(expr);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    // The terms are copied so that the loop does not rely on a reference into the pool while it
    // creates nodes.
    const std::vector<ExprId> terms = a->args;
    std::optional<ExprId> slope;
    std::vector<ExprId> constants;
    for (ExprId t : terms) {
      if (t == var) {
        if (slope) return std::nullopt;
        slope = pool.integer(1);
        continue;
      }
      if (const auto* m = std::get_if<node::Mul>(&pool.get(t))) {
        const std::vector<ExprId> factors = m->args;
        const auto at = std::find(factors.begin(), factors.end(), var);
        if (at != factors.end()) {
          if (slope) return std::nullopt;
          const ExprId c = it_cofactor(factors, static_cast<std::size_t>(at - factors.begin()), pool);
          // The search finds only the first x among the factors, so for x·x the cofactor is still
          // x; this test turns it down.
          if (!independent_of(c, var, pool)) return std::nullopt;
          slope = c;
          continue;
        }
      }
      // Terms such as x² or sin(x) end up here and make the whole sum non-linear.
      if (!independent_of(t, var, pool)) return std::nullopt;
      constants.push_back(t);
    }
    // A sum without a term in var has no slope, so a constant is refused instead of being returned
    // with slope 0.
    if (!slope) return std::nullopt;
    ExprId constant = pool.integer(0);
    if (constants.size() == 1) constant = constants[0];
    if (constants.size() > 1) constant = pool.add(std::move(constants));
    return std::pair{*slope, constant};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> factors = m->args;
    const auto at = std::find(factors.begin(), factors.end(), var);
    if (at == factors.end()) return std::nullopt;
    const ExprId c = it_cofactor(factors, static_cast<std::size_t>(at - factors.begin()), pool);
    if (!independent_of(c, var, pool)) return std::nullopt;
    return std::pair{c, pool.integer(0)};
  }
  return std::nullopt;
}

// Works on structure only and does not simplify: 2·x³ becomes 2^(−1)·x^(−3), and x^(−1/2) becomes
// x^(1/2).
ExprId reciprocal(ExprId expr, ExprPool& pool) {
  const ExprNode& n = pool.get(expr);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> factors = m->args;
    std::vector<ExprId> inverted;
    inverted.reserve(factors.size());
    for (ExprId f : factors) inverted.push_back(reciprocal(f, pool));
    return pool.mul(std::move(inverted));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // Both ids are taken out of the node before any new node is created.
    const ExprId base = p->base;
    const ExprId exp = p->exp;
    if (std::optional<BigRat> q = node_rational_value(pool, exp)) {
      const BigRat negated = -*q;
      return pool.pow(base, rational_to_expr(pool, negated));
    }
    return pool.pow(base, pool.mul({pool.integer(-1), exp}));
  }
  return pool.pow(expr, pool.integer(-1));
}

// Uses its own stack instead of recursion, and the seen set keeps shared nodes from being expanded
// twice.
bool has_power_beyond(ExprId expr, ExprId var, std::int64_t cap, const ExprPool& pool) {
  std::vector<ExprId> stack{expr};
  std::set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (!seen.insert(e).second) continue;
    const ExprNode& n = pool.get(e);
    if (kind_of(n) == NodeKind::Pow) {
      const auto& p = std::get<node::Pow>(n);
      const std::optional<BigRat> k = node_rational_value(pool, p.exp);
      // Only the numerator is compared, and ±cap itself is still allowed. With cap 6, x^(7/2) is
      // reported, while x^6 and x^(1/9) are not.
      if (k && (k->get_num() > cap || k->get_num() < -cap) && !is_free_of(pool, p.base, var)) return true;
    }
    // The search goes on below a power that did not qualify, so a large power of var inside its
    // base or exponent is still found.
    for (ExprId c : operands(pool, e)) stack.push_back(c);
  }
  return false;
}

}  // namespace veltrane
