// The walks that find an undefined value (undefined_value.hpp). Each
// remembers the nodes it has answered for, so a shared sub-expression costs
// one visit however often it occurs.

#include "simplify/undefined_value.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

using ItSeen = SeenNodes;

// The children the walks look through besides powers, Piecewise and RootSum.
const IdList* it_arg_list(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  return nullptr;
}

bool it_infinity_or_zero_division(ExprId expr, ExprId inf, const ExprPool& pool, ItSeen& seen) {
  if (expr == inf) return true;
  if (!seen.insert(expr)) return false;
  auto walk = [&](ExprId c) { return it_infinity_or_zero_division(c, inf, pool, seen); };
  const ExprNode& n = pool.get(expr);
  if (const auto* args = it_arg_list(n)) return std::any_of(args->begin(), args->end(), walk);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    if (e != nullptr && e->value < 0 && is_integer_zero(pool, p->base)) return true;
    return walk(p->base) || walk(p->exp);
  }
  if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    for (const auto& [cond, value] : pw->branches) {
      if (walk(cond) || walk(value)) return true;
    }
    return walk(pw->otherwise);
  }
  if (const auto* r = std::get_if<node::RootSum>(&n)) return walk(r->poly) || walk(r->body);
  return false;
}

bool it_negative_number(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value < 0;
  if (const auto* f = std::get_if<node::Float>(&n))
    return !f->value.is_nan() && !f->value.is_zero() && f->value.sign_bit();
  return false;
}

// A constant (no symbol but π) that may be zero: the zero test does not
// show it non-zero.
bool it_may_be_zero_constant(ExprId e, ExprPool& pool) {
  std::vector<ExprId> symbols;
  collect_free_symbols(pool, e, symbols);
  for (ExprId s : symbols) {
    if (std::get<node::Symbol>(pool.get(s)).name != "pi") return false;
  }
  return zero_test(pool, e, 0) != ZeroAnswer::NonZero;
}

// name(arg) at a constant argument where the function has no finite value:
// log, Ei, Ci and Chi at 0, li at 1, tan and sec where cos vanishes, cot and
// csc where sin vanishes, atanh and acoth at ±1, zeta at 1, gamma and
// digamma at an Integer that is not positive.
bool it_pole_of_function(const std::string& name, ExprId arg, ExprPool& pool) {
  if (name == "log" || name == "Ei" || name == "Ci" || name == "Chi") return it_may_be_zero_constant(arg, pool);
  if (name == "li" || name == "zeta") return it_may_be_zero_constant(pool.add({arg, pool.integer(-1)}), pool);
  if (name == "tan" || name == "sec") return it_may_be_zero_constant(pool.func("cos", {arg}), pool);
  if (name == "cot" || name == "csc") return it_may_be_zero_constant(pool.func("sin", {arg}), pool);
  if (name == "atanh" || name == "acoth") {
    return it_may_be_zero_constant(
        pool.add({pool.integer(1), pool.mul({pool.integer(-1), pool.pow(arg, pool.integer(2))})}), pool);
  }
  if (name == "gamma" || name == "digamma") {
    const auto* i = std::get_if<node::Integer>(&pool.get(arg));
    return i != nullptr && i->value <= 0;
  }
  return false;
}

// `poles` alone: only the functions at their poles count (∞, NaN and the
// divisions by zero are not looked for).
bool it_undefined_value(ExprId expr, ExprId inf, ExprPool& pool, ItSeen& seen, bool poles = false) {
  if (!poles && expr == inf) return true;
  if (!seen.insert(expr)) return false;
  auto walk = [&](ExprId c) { return it_undefined_value(c, inf, pool, seen, poles); };
  const ExprNode& n = pool.get(expr);
  if (const auto* f = std::get_if<node::Float>(&n)) return !poles && (f->value.is_nan() || f->value.is_inf());
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    const std::vector<ExprId> args = fn->args;
    if (args.size() == 1 && it_pole_of_function(fn->name, args[0], pool)) return true;
    return std::any_of(args.begin(), args.end(), walk);
  }
  if (const auto* args = it_arg_list(n)) {
    const std::vector<ExprId> copy = *args;
    return std::any_of(copy.begin(), copy.end(), walk);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base;
    const ExprId exp = p->exp;
    if (!poles && it_negative_number(pool, exp) && it_may_be_zero_constant(base, pool)) return true;
    return walk(base) || walk(exp);
  }
  if (const auto* pw = std::get_if<node::Piecewise>(&n)) {
    const auto branches = pw->branches;
    const ExprId otherwise = pw->otherwise;
    for (const auto& [cond, value] : branches) {
      if (walk(cond) || walk(value)) return true;
    }
    return walk(otherwise);
  }
  if (const auto* r = std::get_if<node::RootSum>(&n)) {
    const ExprId poly = r->poly;
    const ExprId body = r->body;
    return walk(poly) || walk(body);
  }
  return false;
}

// A Symbol or a number, or a power of one to a number: the pool's flags tell
// whether it holds ∞ or a NaN or infinite Float, and only zero to a negative
// power is left to find (a Float base to a negative power is left to the
// walks). The cancelling rules of the simplifier ask about such nodes most
// often, and the walks above would allocate for them.
std::optional<bool> undefined_leaf_or_power(ExprId expr, const ExprPool& pool) {
  const ExprNode& n = pool.get(expr);
  ExprId base = expr;
  bool negative_power = false;
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const NodeKind e = pool.kind(p->exp);
    if (e != NodeKind::Integer && e != NodeKind::Rational) return std::nullopt;
    base = p->base;
    negative_power = it_negative_number(pool, p->exp);
  }
  const NodeKind k = pool.kind(base);
  if (k != NodeKind::Symbol && k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float) {
    return std::nullopt;
  }
  if (pool.holds_infinity(expr) || pool.holds_non_finite_float(expr)) return true;
  if (negative_power && k == NodeKind::Float) return std::nullopt;
  return negative_power && is_integer_zero(pool, base);
}

}  // namespace

bool contains_infinity_or_zero_division(ExprId expr, ExprPool& pool) {
  ItSeen seen;
  return it_infinity_or_zero_division(expr, pool.pos_infinity(), pool, seen);
}

bool holds_undefined_value(ExprId expr, ExprPool& pool) {
  if (std::optional<bool> quick = undefined_leaf_or_power(expr, pool)) return *quick;
  if (contains_infinity_or_zero_division(expr, pool)) return true;
  ItSeen seen;
  return it_undefined_value(expr, pool.pos_infinity(), pool, seen);
}

}  // namespace veltrane

namespace veltrane {

bool holds_function_pole(ExprId expr, ExprPool& pool) {
  if (undefined_leaf_or_power(expr, pool)) return false;
  ItSeen seen;
  return it_undefined_value(expr, pool.pos_infinity(), pool, seen, true);
}

}  // namespace veltrane
