// Logarithm and exponential identities: log(exp(x)) = x for a real-valued x,
// the exponentials of a product merged into one, and exp(x)^n = exp(n·x) for
// an integer n.
//
// log(exp(x)) = x fails off the real line (log(exp(2πi)) = 0), so the rule
// asks whether x is real-valued, from the node kinds and the symbols'
// domains alone. The test is a conjunction over the nodes of x: it walks
// them with an explicit work list, each distinct node once, so a deep or
// heavily shared argument costs its number of distinct nodes.
//
// exp(A)·exp(B) = exp(A + B) needs A and B to commute; a product whose
// exponents hold a non-commutative symbol is left alone.

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string_view>

#include "base/siphash.hpp"
#include "kernel/occurs.hpp"
#include "simplify/rule_helpers.hpp"

namespace veltrane {
namespace {

std::optional<ExprId> func_argument(const ExprPool& pool, std::string_view name, ExprId id) {
  const auto* f = std::get_if<node::Func>(&pool.get(id));
  if (f == nullptr || f->name != name || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

bool known_positive(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->domain == Domain::Positive;
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value > 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value > 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.to_f64() > 0.0;
  return false;
}

bool known_nonnegative(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    return s->domain == Domain::Positive || s->domain == Domain::NonNegative;
  }
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value >= 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value >= 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.to_f64() >= 0.0;
  return false;
}

// An Integer, or a Rational with denominator 1.
bool is_integer_valued(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (std::holds_alternative<node::Integer>(n)) return true;
  const auto* q = std::get_if<node::Rational>(&n);
  return q != nullptr && q->value.get_den() == 1;
}

bool is_inverse_trig_or_hyperbolic(std::string_view name) {
  static constexpr std::string_view kNames[] = {"asin",   "acos",   "acosh",   "atanh",
                                                "arcsin", "arccos", "arccosh", "arctanh"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The node's own condition; its children that must be real-valued too are
// pushed onto `pending`.
bool real_valued_here(const ExprPool& pool, ExprId id, std::vector<ExprId>& pending) {
  const ExprNode& n = pool.get(id);
  auto push_all = [&](const auto& args) { pending.insert(pending.end(), args.begin(), args.end()); };
  switch (kind_of(n)) {
    case NodeKind::Symbol: return std::get<node::Symbol>(n).domain != Domain::Complex;
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return true;
    case NodeKind::Add: push_all(std::get<node::Add>(n).args); return true;
    case NodeKind::Mul: push_all(std::get<node::Mul>(n).args); return true;
    case NodeKind::Predicate: push_all(std::get<node::Predicate>(n).args); return true;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      if (!is_integer_valued(pool, p.exp) && !known_nonnegative(pool, p.base)) return false;
      pending.push_back(p.base);
      pending.push_back(p.exp);
      return true;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name == "ln" || f.name == "log") return f.args.size() == 1 && known_positive(pool, f.args[0]);
      if (f.name == "sqrt") return f.args.size() == 1 && known_nonnegative(pool, f.args[0]);
      if (is_inverse_trig_or_hyperbolic(f.name)) return false;
      push_all(f.args);
      return true;
    }
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      for (const auto& [cond, value] : pw.branches) {
        pending.push_back(cond);
        pending.push_back(value);
      }
      pending.push_back(pw.otherwise);
      return true;
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(n);
      pending.push_back(q.var);
      pending.push_back(q.body);
      return true;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(n);
      pending.push_back(q.var);
      pending.push_back(q.body);
      return true;
    }
    case NodeKind::BigO: pending.push_back(std::get<node::BigO>(n).arg); return true;
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(n);
      pending.push_back(r.poly);
      pending.push_back(r.var);
      pending.push_back(r.body);
      return true;
    }
  }
  return false;
}

bool is_real_valued(const ExprPool& pool, ExprId root) {
  absl::flat_hash_set<ExprId, KeyedIntHash> seen;
  std::vector<ExprId> pending{root};
  while (!pending.empty()) {
    ExprId id = pending.back();
    pending.pop_back();
    if (!seen.insert(id).second) continue;
    if (!real_valued_here(pool, id, pending)) return false;
  }
  return true;
}

std::optional<Rewrite> rewritten(const char* tag, ExprId before, ExprId after) {
  if (after == before) return std::nullopt;
  return single_step_rewrite(tag, before, after);
}

}  // namespace

namespace rule {

std::optional<Rewrite> log_of_exp::apply(ExprId expr, ExprPool& pool) const {
  std::optional<ExprId> a = func_argument(pool, "log", expr);
  if (!a) return std::nullopt;
  std::optional<ExprId> x = func_argument(pool, "exp", *a);
  if (!x || !is_real_valued(pool, *x)) return std::nullopt;
  return rewritten(name(), expr, *x);
}

std::optional<Rewrite> product_of_exps::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() < 2) return std::nullopt;
  std::vector<ExprId> exponents;
  std::vector<ExprId> kept;
  for (ExprId f : m->args) {
    if (std::optional<ExprId> a = func_argument(pool, "exp", f)) {
      exponents.push_back(*a);
    } else {
      kept.push_back(f);
    }
  }
  if (exponents.size() < 2) return std::nullopt;
  if (std::any_of(exponents.begin(), exponents.end(), [&](ExprId e) { return contains_noncommutative(pool, e); })) {
    return std::nullopt;
  }
  ExprId sum = pool.add(std::move(exponents));
  ExprId e = pool.func("exp", {sum});
  if (kept.empty()) return rewritten(name(), expr, e);
  kept.push_back(e);
  return rewritten(name(), expr, pool.mul(std::move(kept)));
}

std::optional<Rewrite> pow_of_exp::apply(ExprId expr, ExprPool& pool) const {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || !is_integer_valued(pool, p->exp)) return std::nullopt;
  const ExprId n = p->exp;
  std::optional<ExprId> x = func_argument(pool, "exp", p->base);
  if (!x) return std::nullopt;
  ExprId product = pool.mul({n, *x});
  return rewritten(name(), expr, pool.func("exp", {product}));
}

}  // namespace rule
}  // namespace veltrane
