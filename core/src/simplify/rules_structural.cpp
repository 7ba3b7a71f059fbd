// Structural rules: flattening, the neutral and absorbing elements of sums
// and products, the trivial powers, canonical argument order and the
// distribution of a minus sign over a sum.
//
// Each rule looks at one node and its direct children and is linear in the
// argument count (canonical_order sorts). Only Integer nodes count as 0 and 1
// here: Rational and Float values are constant folding's business.

#include <algorithm>

#include "simplify/rule_helpers.hpp"
#include "simplify/undefined_value.hpp"

namespace veltrane {
namespace {

// One level of splicing: every argument of the node's own kind contributes
// its arguments in its place. Nothing when no argument was spliced.
template <class Kind>
std::optional<std::vector<ExprId>> splice_one_level(const ExprPool& pool, std::span<const ExprId> args) {
  if (std::none_of(args.begin(), args.end(), [&](ExprId a) { return std::holds_alternative<Kind>(pool.get(a)); })) {
    return std::nullopt;
  }
  std::vector<ExprId> out;
  for (ExprId a : args) {
    if (const auto* nested = std::get_if<Kind>(&pool.get(a))) {
      out.insert(out.end(), nested->args.begin(), nested->args.end());
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// Removes every argument that is the Integer `value`, keeping the others in
// order (the filters behind add_zero and mul_one).
void retain_args_other_than(const ExprPool& pool, std::vector<ExprId>& args, long value) {
  args.erase(std::remove_if(args.begin(), args.end(), [&](ExprId a) { return is_integer_value(pool, a, value); }),
             args.end());
}

void retain_non_zero_args(const ExprPool& pool, std::vector<ExprId>& args) { retain_args_other_than(pool, args, 0); }
void retain_non_one_args(const ExprPool& pool, std::vector<ExprId>& args) { retain_args_other_than(pool, args, 1); }

// A Rational node equal to -1 is a legal (non-canonical) node: the pool's
// rational constructor keeps the Rational kind when the denominator is 1.
bool is_minus_one(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == -1;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value == -1;
  return false;
}

}  // namespace

namespace rule {

std::optional<Rewrite> flatten_add::apply(ExprId expr, ExprPool& pool) const {
  const auto* a = std::get_if<node::Add>(&pool.get(expr));
  if (a == nullptr) return std::nullopt;
  auto args = splice_one_level<node::Add>(pool, a->args);
  if (!args) return std::nullopt;
  return rewrite_if_changed(name(), expr, pool.add(std::move(*args)));
}

std::optional<Rewrite> flatten_mul::apply(ExprId expr, ExprPool& pool) const {
  // Splices whatever the commutativity; the constructor keeps the order of a
  // non-commutative product.
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  auto args = splice_one_level<node::Mul>(pool, m->args);
  if (!args) return std::nullopt;
  return rewrite_if_changed(name(), expr, pool.mul(std::move(*args)));
}

std::optional<Rewrite> add_zero::apply(ExprId expr, ExprPool& pool) const {
  const auto* a = std::get_if<node::Add>(&pool.get(expr));
  if (a == nullptr) return std::nullopt;
  if (std::none_of(a->args.begin(), a->args.end(), [&](ExprId t) { return is_integer_zero(pool, t); })) {
    return std::nullopt;
  }
  std::vector<ExprId> rest = a->args;
  retain_non_zero_args(pool, rest);
  ExprId result;
  if (rest.empty()) {
    result = pool.integer(0);
  } else if (rest.size() == 1) {
    result = rest[0];
  } else {
    result = pool.add(std::move(rest));
  }
  return rewrite_if_changed(name(), expr, result);
}

std::optional<Rewrite> mul_one::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  if (std::none_of(m->args.begin(), m->args.end(), [&](ExprId f) { return is_integer_one(pool, f); })) {
    return std::nullopt;
  }
  std::vector<ExprId> rest = m->args;
  retain_non_one_args(pool, rest);
  ExprId result;
  if (rest.empty()) {
    result = pool.one();
  } else if (rest.size() == 1) {
    result = rest[0];
  } else {
    result = pool.mul(std::move(rest));
  }
  return rewrite_if_changed(name(), expr, result);
}

std::optional<Rewrite> mul_zero::apply(ExprId expr, ExprPool& pool) const {
  // 0 · 0^(-1) is undefined, not 0: a zero to a negative power blocks the
  // rule, and so does an infinity factor.
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  bool has_zero = std::any_of(m->args.begin(), m->args.end(), [&](ExprId f) { return is_integer_zero(pool, f); });
  if (!has_zero) return std::nullopt;
  if (std::any_of(m->args.begin(), m->args.end(), [&](ExprId f) { return is_zero_to_negative_power(pool, f); })) {
    return std::nullopt;
  }
  // 0·∞ has no value either, and 0·NaN is NaN.
  if (holds_non_finite(pool, expr)) return std::nullopt;
  return rewrite_if_changed(name(), expr, pool.integer(0));
}

std::optional<Rewrite> pow_one::apply(ExprId expr, ExprPool& pool) const {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || !is_integer_one(pool, p->exp)) return std::nullopt;
  return rewrite_if_changed(name(), expr, p->base);
}

std::optional<Rewrite> pow_zero::apply(ExprId expr, ExprPool& pool) const {
  // b^0 = 1 holds only for b ≠ 0; the step records that assumption, for
  // numeric bases too. 0^0, ∞^0 and the powers of bases holding a NaN or
  // infinite Float are left alone.
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || !is_integer_zero(pool, p->exp) || is_integer_zero(pool, p->base)) return std::nullopt;
  if (holds_non_finite(pool, p->base)) return std::nullopt;       // ∞⁰ has no value either
  if (holds_undefined_value(p->base, pool)) return std::nullopt;  // nor has log(0)⁰
  ExprId base = p->base;
  ExprId one = pool.one();
  std::vector<DerivationStep> steps;
  steps.push_back(DerivationStep{name(), expr, one, {SideCondition::non_zero(base)}});
  return Rewrite{one, std::move(steps)};
}

std::optional<Rewrite> canonical_order::apply(ExprId expr, ExprPool& pool) const {
  const ExprNode& n = pool.get(expr);
  const IdList* args = nullptr;
  bool is_add = false;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    args = &a->args;
    is_add = true;
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    // The order of a product with a non-commuting factor is its meaning.
    if (std::any_of(m->args.begin(), m->args.end(), [&](ExprId f) { return !pool.is_commutative(f); })) {
      return std::nullopt;
    }
    args = &m->args;
  } else {
    return std::nullopt;
  }
  if (std::is_sorted(args->begin(), args->end())) return std::nullopt;
  std::vector<ExprId> sorted = *args;
  sort_ids_ascending(sorted);
  ExprId result = is_add ? pool.add(std::move(sorted)) : pool.mul(std::move(sorted));
  return rewrite_if_changed(name(), expr, result);
}

std::optional<Rewrite> distribute_neg_over_add::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  ExprId target;
  if (is_minus_one(pool, m->args[0])) {
    target = m->args[1];
  } else if (is_minus_one(pool, m->args[1])) {
    target = m->args[0];
  } else {
    return std::nullopt;
  }
  const auto* sum = std::get_if<node::Add>(&pool.get(target));
  if (sum == nullptr || sum->args.size() < 2) return std::nullopt;

  // negate_terms: c·r becomes (-c)·r, a bare term t becomes (-1)·t.
  std::vector<ExprId> negated;
  negated.reserve(sum->args.size());
  for (ExprId t : sum->args) {
    CoefficientSplit s = split_numeric_coefficient(t, pool, true);
    ExactNumber c = s.coefficient ? *s.coefficient : ExactNumber{BigInt(1)};
    negated.push_back(coefficient_times_term(exact_neg(c), s.rest, pool));
  }
  return rewrite_if_changed(name(), expr, pool.add(std::move(negated)));
}

}  // namespace rule
}  // namespace veltrane
