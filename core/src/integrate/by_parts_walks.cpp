/*
 * Splits the factors of a product by whether they contain the integration variable, and builds the
 * scaled or powered lists that new parts are made from. Both split functions rest on the one
 * recursive test by_parts_free_of, so they cannot disagree about a factor. The tests only read the
 * pool, while the builders add nodes to it.
 */
#include "integrate/by_parts_walks.hpp"

#include "kernel/numbers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

bool by_parts_free_of(ExprId e, ExprId x, const ExprPool& pool) {
  // This must come before the switch, whose Symbol case returns true for whatever symbol reaches
  // it, x included.
  if (e == x) return false;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return true;
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args)
        if (!by_parts_free_of(a, x, pool)) return false;
      return true;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args)
        if (!by_parts_free_of(a, x, pool)) return false;
      return true;
    case NodeKind::Func:
      for (ExprId a : std::get<node::Func>(n).args)
        if (!by_parts_free_of(a, x, pool)) return false;
      return true;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // Both sides count, so 2^x depends on x. So does an unsimplified x^0, although its value
      // does not vary.
      return by_parts_free_of(p.base, x, pool) && by_parts_free_of(p.exp, x, pool);
    }
    default: return false;
  }
}

// For 3·a·x·sin(x) this gives {x, sin(x)} and collect_constant_factors gives {3, a}; either list
// can be empty.
std::vector<ExprId> collect_dependent_factors(const std::vector<ExprId>& factors, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId f : factors)
    if (!by_parts_free_of(f, x, pool)) out.push_back(f);
  return out;
}

std::vector<ExprId> collect_constant_factors(const std::vector<ExprId>& factors, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId f : factors)
    if (by_parts_free_of(f, x, pool)) out.push_back(f);
  return out;
}

std::vector<ExprId> raise_each_to_power(const std::vector<ExprId>& exprs, std::int64_t k, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(exprs.size());
  // One exponent node serves every power in the list.
  const ExprId kk = pool.integer_i64(k);
  for (ExprId e : exprs) out.push_back(pool.pow(e, kk));
  return out;
}

std::vector<ExprId> scale_each_simplified(const std::vector<ExprId>& exprs, ExprId c, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(exprs.size());
  for (ExprId e : exprs) out.push_back(simplify(pool.mul({e, c}), pool).value);
  return out;
}

std::vector<ExprId> powers_from_pairs(const std::vector<std::pair<ExprId, std::int64_t>>& pairs, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(pairs.size());
  for (const auto& [base, k] : pairs) out.push_back(pool.pow(base, pool.integer_i64(k)));
  return out;
}

bool is_literal_one(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  // The null test covers every other node kind, so an unsimplified x^0 is not one here.
  return i != nullptr && i->value == 1;
}

bool is_exact_zero(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value) == 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return sgn(q->value) == 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.is_zero();
  // Nothing is simplified first, so an unreduced sum such as x − x is not recognised as zero.
  return false;
}

}  // namespace veltrane
