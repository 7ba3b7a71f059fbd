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
// rather than 0 and 1.

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/siphash.hpp"
#include "kernel/occurs.hpp"
#include "simplify/rule_helpers.hpp"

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

ExprId sum_or_single(ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId product_or_single(ExprPool& pool, std::vector<ExprId> factors) {
  if (factors.empty()) return pool.one();
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

std::optional<Rewrite> finish(const char* tag, ExprId before, ExprId after) {
  if (after == before) return std::nullopt;
  return single_step_rewrite(tag, before, after);
}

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
  const std::vector<ExprId>& terms = a->args;  // nodes never move in the pool

  OrderedGroups<ExactNumber> groups(terms.size());
  const ExactNumber zero{BigInt(0)};
  for (ExprId t : terms) {
    CoefficientSplit s = split_numeric_coefficient(t, pool, true);
    ExactNumber& sum = groups.at(s.rest, zero);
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
    if (holds_zero_to_negative_power(pool, rest)) return std::nullopt;
  }
  if (!any_zero && groups.size() == terms.size()) return std::nullopt;

  std::vector<ExprId> collected;
  collected.reserve(groups.size());
  for (const auto& [rest, sum] : groups.in_order()) {
    if (exact_is_zero(sum)) continue;
    collected.push_back(coefficient_times_term(sum, rest, pool));
  }
  return finish(name(), expr, sum_or_single(pool, std::move(collected)));
}

std::optional<Rewrite> collect_mul_factors::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() < 2) return std::nullopt;
  const std::vector<ExprId>& factors = m->args;

  std::vector<PowerPair> pairs;
  pairs.reserve(factors.size());
  for (ExprId f : factors) pairs.push_back(power_pair(pool, f));
  if (std::any_of(pairs.begin(), pairs.end(),
                  [&](const PowerPair& p) { return p.exponent < 0 && is_integer_zero(pool, p.base); })) {
    return std::nullopt;
  }

  const bool commutative =
      std::all_of(factors.begin(), factors.end(), [&](ExprId f) { return pool.is_commutative(f); });
  std::vector<PowerPair> kept;
  if (commutative) {
    OrderedGroups<BigInt> groups(pairs.size());
    const BigInt zero(0);
    for (const PowerPair& p : pairs) groups.at(p.base, zero) += p.exponent;
    const bool any_zero = std::any_of(groups.in_order().begin(), groups.in_order().end(),
                                      [](const auto& g) { return g.second == 0; });
    if (!any_zero && groups.size() == pairs.size()) return std::nullopt;
    kept.reserve(groups.size());
    for (const auto& [base, exponent] : groups.in_order()) kept.push_back({exponent, base});
  } else {
    // The order of the factors is the product's meaning: only neighbours
    // with the same base merge.
    bool merged = false;
    for (PowerPair& p : pairs) {
      if (!kept.empty() && kept.back().base == p.base) {
        kept.back().exponent += p.exponent;
        merged = true;
      } else {
        kept.push_back(std::move(p));
      }
    }
    const bool any_zero = std::any_of(kept.begin(), kept.end(), [](const PowerPair& p) { return p.exponent == 0; });
    if (!merged && !any_zero) return std::nullopt;
  }
  return finish(name(), expr, product_or_single(pool, rebuild_powers(pool, kept)));
}

std::optional<Rewrite> exp_pow::apply(ExprId expr, ExprPool& pool) const {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
  const ExprId n = p->exp;
  std::optional<ExprId> x = exp_argument(pool, p->base);
  if (!x) return std::nullopt;
  ExprId product = pool.mul({n, *x});
  return finish(name(), expr, pool.func("exp", {product}));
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
  if (std::any_of(exponents.begin(), exponents.end(),
                  [&](ExprId e) { return contains_noncommutative(pool, e); })) {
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
  return finish(name(), expr, result);
}

}  // namespace rule
}  // namespace veltrane
