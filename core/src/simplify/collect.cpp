// Term collection: like terms of a sum, like factors of a product, and the
// exponentials of a product.
//
// Like terms are recognised by the id of their non-numeric part and like
// factors by the id of their base: the pool hash-conses, so equal
// sub-expressions have equal ids and no other comparison is needed (x·y and
// y·x are one key only when they are the same node). Grouping is one hash
// lookup per argument; the groups are kept in first-occurrence order and
// every result is built in that order, so the hash order never shows.
//
// Nothing here divides by zero: a group that cancels to zero while its part
// is zero to a negative power, and a zero base with a negative exponent,
// make the rule decline, since 0^(-1) - 0^(-1) and 0^(-1)·0^2 are undefined
// rather than 0 and 1; so does a group whose part, or a base whose division
// is removed, holds another undefined value (log 0 − log 0, log(0)·log(0)⁻¹).
// A product step that removes a division by a base
// (x·x⁻¹ = 1) records the side condition that the base is not zero, as
// pow_zero does for x⁰ = 1. The infinity symbol, and every term or base
// holding a NaN or infinite Float, never cancels or combines: ∞ − ∞, 0·∞,
// ∞/∞ and NaN − NaN stay as they are (constant folding turns the Float
// forms into NaN).

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/siphash.hpp"
#include "kernel/occurs.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/undefined_value.hpp"

namespace veltrane {
namespace {

// The groups of a collection in first-occurrence order of their key, with
// the accumulated value of each.
template <class Value>
class OrderedGroups {
 public:
  explicit OrderedGroups(std::size_t expected) { index_.reserve(expected); }

  // The value of the key's group, created from `initial` on first sight.
  Value& at(ExprId key, const Value& initial) {
    auto [it, inserted] = index_.try_emplace(key, groups_.size());
    if (inserted) groups_.emplace_back(key, initial);
    return groups_[it->second].second;
  }

  std::size_t size() const { return groups_.size(); }
  const std::vector<std::pair<ExprId, Value>>& in_order() const { return groups_; }

 private:
  absl::flat_hash_map<ExprId, std::size_t, KeyedIntHash> index_;
  std::vector<std::pair<ExprId, Value>> groups_;
};

// Zero to a negative power, alone or as a factor of a product.
bool holds_zero_to_negative_power(const ExprPool& pool, ExprId r) {
  if (is_zero_to_negative_power(pool, r)) return true;
  const auto* m = std::get_if<node::Mul>(&pool.get(r));
  return m != nullptr &&
         std::any_of(m->args.begin(), m->args.end(), [&](ExprId f) { return is_zero_to_negative_power(pool, f); });
}

struct PowerPair {
  BigInt exponent;
  ExprId base;
};

// Pow(b, e) with an Integer e gives (e, b); every other factor f gives (1, f).
PowerPair power_pair(const ExprPool& pool, ExprId f) {
  if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
    if (const auto* e = std::get_if<node::Integer>(&pool.get(p->exp))) return {e->value, p->base};
  }
  return {BigInt(1), f};
}

// True when no two factors share a base (the base of Pow(b, e) with an
// Integer e is b, of any other factor the factor) and no factor is a power
// with exponent 0: collection then merges and drops nothing, whatever the
// order or the infinity factors, and only this check needs to run.
bool factors_collect_to_themselves(const ExprPool& pool, const std::vector<ExprId>& factors) {
  std::vector<ExprId> bases;
  bases.reserve(factors.size());
  for (ExprId f : factors) {
    ExprId base = f;
    if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
      if (const auto* e = std::get_if<node::Integer>(&pool.get(p->exp))) {
        if (e->value == 0) return false;
        base = p->base;
      }
    }
    bases.push_back(base);
  }
  sort_ids_ascending(bases);
  return std::adjacent_find(bases.begin(), bases.end()) == bases.end();
}

// Exponent 0 drops the pair, 1 gives the base, any other the power.
std::vector<ExprId> rebuild_powers(ExprPool& pool, const std::vector<PowerPair>& pairs) {
  std::vector<ExprId> factors;
  factors.reserve(pairs.size());
  for (const PowerPair& p : pairs) {
    if (p.exponent == 0) continue;
    if (p.exponent == 1) {
      factors.push_back(p.base);
    } else {
      ExprId e = pool.intern(node::Integer{p.exponent});
      factors.push_back(pool.pow(p.base, e));
    }
  }
  return factors;
}

// The single argument of exp(a), or nothing.
std::optional<ExprId> exp_argument(const ExprPool& pool, ExprId id) {
  const auto* f = std::get_if<node::Func>(&pool.get(id));
  if (f == nullptr || f->name != "exp" || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

}  // namespace

namespace rule {

std::optional<Rewrite> collect_add_terms::apply(ExprId expr, ExprPool& pool) const {
  const auto* a = std::get_if<node::Add>(&pool.get(expr));
  if (a == nullptr || a->args.size() < 2) return std::nullopt;
  const auto& terms = a->args;  // nodes never move in the pool

  // Most sums met are already collected: no two terms share their rest and
  // none has the coefficient 0. That is read off the splits alone, made
  // once per term in term order before any group is formed; the collection
  // below takes the same splits.
  std::vector<CoefficientSplit> splits;  // of the finite terms, in order
  splits.reserve(terms.size());
  {
    std::vector<ExprId> rests;
    rests.reserve(terms.size());
    bool zero_coefficient = false;
    for (ExprId t : terms) {
      if (holds_non_finite(pool, t)) continue;
      CoefficientSplit& s = splits.emplace_back(split_numeric_coefficient(t, pool, true));
      zero_coefficient = zero_coefficient || (s.coefficient && exact_is_zero(*s.coefficient));
      rests.push_back(s.rest);
    }
    if (!zero_coefficient) {
      sort_ids_ascending(rests);
      if (std::adjacent_find(rests.begin(), rests.end()) == rests.end()) return std::nullopt;
    }
  }

  // A term with an infinity factor or a non-finite Float is kept as it is,
  // in its place: it neither cancels (∞ − ∞, 0·∞) nor combines with its
  // like terms.
  std::vector<std::optional<ExprId>> order;  // a kept term, or a group's place
  order.reserve(terms.size());
  OrderedGroups<ExactNumber> groups(terms.size());
  const ExactNumber zero{BigInt(0)};
  std::size_t next_split = 0;
  for (ExprId t : terms) {
    if (holds_non_finite(pool, t)) {
      order.emplace_back(t);
      continue;
    }
    const CoefficientSplit& s = splits[next_split++];
    const std::size_t before = groups.size();
    ExactNumber& sum = groups.at(s.rest, zero);
    if (groups.size() != before) order.emplace_back(std::nullopt);
    if (s.coefficient) {
      exact_add_to(sum, *s.coefficient);
    } else {
      exact_add_to(sum, ExactNumber{BigInt(1)});
    }
  }

  bool any_zero = false;
  for (const auto& [rest, sum] : groups.in_order()) {
    if (!exact_is_zero(sum)) continue;
    any_zero = true;
    if (holds_zero_to_negative_power(pool, rest) || holds_undefined_value(rest, pool)) return std::nullopt;
  }
  if (!any_zero && order.size() == terms.size()) return std::nullopt;

  std::vector<ExprId> collected;
  collected.reserve(order.size());
  std::size_t next_group = 0;
  for (const std::optional<ExprId>& slot : order) {
    if (slot) {
      collected.push_back(*slot);
      continue;
    }
    const auto& [rest, sum] = groups.in_order()[next_group++];
    if (exact_is_zero(sum)) continue;
    collected.push_back(coefficient_times_term(sum, rest, pool));
  }
  return rewrite_if_changed(name(), expr, sum_or_single(pool, std::move(collected)));
}

namespace {

// The exponents of one base gathered so far. A base that met a negative
// exponent and ends with a non-negative one (x·x⁻¹ = 1, x²·x⁻¹ = x), or
// whose exponents cancel (x⁰), loses a division by it: the result holds
// only where the base is not zero, and the step records that.
struct FactorGroup {
  BigInt exponent;
  bool negative_seen = false;

  void add(const BigInt& e) {
    exponent += e;
    if (e < 0) negative_seen = true;
  }
  bool needs_non_zero_base() const { return exponent == 0 || (negative_seen && exponent > 0); }
};

}  // namespace

std::optional<Rewrite> collect_mul_factors::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() < 2) return std::nullopt;
  const auto& factors = m->args;
  if (factors_collect_to_themselves(pool, factors)) return std::nullopt;

  std::vector<PowerPair> pairs;
  pairs.reserve(factors.size());
  for (ExprId f : factors) pairs.push_back(power_pair(pool, f));
  if (std::any_of(pairs.begin(), pairs.end(),
                  [&](const PowerPair& p) { return p.exponent < 0 && is_integer_zero(pool, p.base); })) {
    return std::nullopt;
  }

  // A factor whose base is ∞ or holds a non-finite Float is kept as it is,
  // in its place: ∞·∞⁻¹ has no value, and ∞ does not combine with its like
  // factors.
  struct Kept {
    std::optional<ExprId> factor;  // an infinity factor kept as it is
    ExprId base;
    FactorGroup group;
  };
  std::vector<Kept> kept;
  kept.reserve(pairs.size());
  const bool commutative =
      std::all_of(factors.begin(), factors.end(), [&](ExprId f) { return pool.is_commutative(f); });
  bool merged = false;
  if (commutative) {
    absl::flat_hash_map<ExprId, std::size_t, KeyedIntHash> index;
    index.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const PowerPair& p = pairs[i];
      if (holds_non_finite(pool, p.base)) {
        kept.push_back({factors[i], p.base, {}});
        continue;
      }
      auto [it, inserted] = index.try_emplace(p.base, kept.size());
      if (inserted) {
        kept.push_back({std::nullopt, p.base, {}});
      } else {
        merged = true;
      }
      kept[it->second].group.add(p.exponent);
    }
  } else {
    // The order of the factors is the product's meaning: only neighbours
    // with the same base merge.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const PowerPair& p = pairs[i];
      if (holds_non_finite(pool, p.base)) {
        kept.push_back({factors[i], p.base, {}});
        continue;
      }
      if (!kept.empty() && !kept.back().factor && kept.back().base == p.base) {
        merged = true;
      } else {
        kept.push_back({std::nullopt, p.base, {}});
      }
      kept.back().group.add(p.exponent);
    }
  }
  const bool any_zero =
      std::any_of(kept.begin(), kept.end(), [](const Kept& k) { return !k.factor && k.group.exponent == 0; });
  if (!merged && !any_zero) return std::nullopt;

  std::vector<ExprId> result;
  result.reserve(kept.size());
  std::vector<SideCondition> conditions;
  for (const Kept& k : kept) {
    if (k.factor) {
      result.push_back(*k.factor);
      continue;
    }
    if (k.group.needs_non_zero_base()) {
      if (holds_undefined_value(k.base, pool)) return std::nullopt;
      conditions.push_back(SideCondition::non_zero(k.base));
    }
    const std::vector<ExprId> one = rebuild_powers(pool, {{k.group.exponent, k.base}});
    result.insert(result.end(), one.begin(), one.end());
  }
  const ExprId after = product_or_single(pool, std::move(result));
  if (after == expr) return std::nullopt;
  std::vector<DerivationStep> steps;
  steps.push_back(DerivationStep{name(), expr, after, std::move(conditions)});
  return Rewrite{after, std::move(steps)};
}

std::optional<Rewrite> exp_pow::apply(ExprId expr, ExprPool& pool) const {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
  const ExprId n = p->exp;
  std::optional<ExprId> x = exp_argument(pool, p->base);
  if (!x) return std::nullopt;
  ExprId product = pool.mul({n, *x});
  return rewrite_if_changed(name(), expr, pool.func("exp", {product}));
}

std::optional<Rewrite> collect_exp::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  std::vector<ExprId> exponents;
  std::vector<ExprId> rest;
  for (ExprId f : m->args) {
    if (std::optional<ExprId> a = exp_argument(pool, f)) {
      exponents.push_back(*a);
    } else {
      rest.push_back(f);
    }
  }
  if (exponents.size() < 2) return std::nullopt;
  // exp(A)·exp(B) = exp(A + B) needs A and B to commute.
  if (std::any_of(exponents.begin(), exponents.end(), [&](ExprId e) { return contains_noncommutative(pool, e); })) {
    return std::nullopt;
  }
  ExprId s = pool.add(std::move(exponents));
  ExprId e = pool.func("exp", {s});
  ExprId result;
  if (rest.empty()) {
    result = e;
  } else {
    rest.push_back(e);
    result = pool.mul(std::move(rest));
  }
  return rewrite_if_changed(name(), expr, result);
}

}  // namespace rule
}  // namespace veltrane
