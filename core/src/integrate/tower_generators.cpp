// Tower generators and expansion in a generator (see the header).
//
// The dependence tests here search every node kind: a Piecewise or a RootSum
// that mentions t is not a constant coefficient of a polynomial in t, so it
// makes the expansion fail rather than landing in entry 0.

#include "integrate/tower_generators.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <limits>
#include <map>

#include "base/siphash.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

// The exponent bound the expansion reads small integers with.
constexpr unsigned kTowerSmallIntDepth = 8;
// Each Add hands its terms depth − 1 and depth 0 refuses the term, so a deeply nested sum ends in
// an ordinary failure instead of ever deeper recursion.
constexpr unsigned kTowerAddDepth = 20;

// Set only when tg_add_at is refused room to grow. build_tower clears it on entry, so a refusal
// left by an earlier expansion is not taken for the cause of a later failure.
thread_local std::optional<BudgetExceeded> tg_risch_context;

std::optional<std::int64_t> tg_small_int(ExprId e, const ExprPool& pool) {
  return expr_as_small_int(pool, e, kTowerSmallIntDepth);
}

// The value of an Integer node that fits 64 bits.
std::optional<std::int64_t> tg_integer_i64(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(i->value.get_si());
}

bool tg_is_integer_node(ExprId e, const ExprPool& pool) { return pool.kind(e) == NodeKind::Integer; }

// 1, the one factor, or their product.
ExprId tg_product(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

// Adds c to the coefficient of t^i, making the entry exist first.
bool tg_add_at(std::vector<ExprId>& coefficients, std::uint64_t i, ExprId c, ExprPool& pool) {
  if (i >= coefficients.size()) {
    // Reaching this limit leaves tg_risch_context unset, so the caller sees a failure of shape.
    // Only a refused growth below records a budget error.
    if (i >= kTowerMaxEntries) return false;
    Status<BudgetExceeded> grown = grow_within_budget(coefficients, static_cast<std::size_t>(i), pool);
    if (!grown.ok()) {
      tg_risch_context = grown.error();
      return false;
    }
  }
  // For 3·t² + 5·t², entry 2 starts as 0 and receives 3 and then 5, each through its own pool.add.
  coefficients[i] = pool.add({coefficients[i], c});
  return true;
}

// The pre-order walk of collect_exp_log_generators. A node met again adds
// nothing (its generators were appended at its first visit), so it is not
// walked again: a heavily shared expression costs one visit per node.
using TgSeen = SeenNodes;

void tg_collect(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerGenerator>& list, TgSeen& seen) {
  if (!seen.insert(expr)) return;
  const ExprNode& n = pool.get(expr);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) tg_collect(c, var, pool, list, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) tg_collect(c, var, pool, list, seen);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    tg_collect(p->base, var, pool, list, seen);
    tg_collect(p->exp, var, pool, list, seen);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() != 1) return;
    const ExprId u = f->args[0];
    const bool exp = f->name == "exp";
    // The node is appended before its argument is walked, which puts outer generators first:
    // exp(x·log(x)) yields exp(x·log(x)), then log(x). With variable x, exp(2) is passed over.
    if ((exp || f->name == "log") && !is_free_of(pool, u, var)) {
      // `seen` starts empty on each collecting call, so this search is what keeps out generators
      // the caller's list already held from before.
      const bool known = std::any_of(list.begin(), list.end(), [&](const TowerGenerator& g) { return g.node == expr; });
      if (!known) list.push_back(TowerGenerator{exp ? TowerGenerator::Exp : TowerGenerator::Log, u, expr});
    }
    tg_collect(u, var, pool, list, seen);
  }
}

}  // namespace

void collect_exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerGenerator>& list) {
  TgSeen seen;
  tg_collect(expr, var, pool, list, seen);
}

std::vector<TowerGenerator> exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool) {
  std::vector<TowerGenerator> list;
  collect_exp_log_generators(expr, var, pool, list);
  return list;
}

bool has_transcendental_generator(ExprId var, ExprId expr, const ExprPool& pool) {
  if (is_free_of(pool, expr, var)) return false;
  return !exp_log_generators(expr, var, pool).empty();
}

std::optional<std::vector<ExprId>> build_tower(ExprId expr, ExprId t, ExprPool& pool) {
  tg_risch_context.reset();
  // Entry 0 exists from the start, so terms free of t never make the list grow, and an expression
  // without t still gives one entry.
  std::vector<ExprId> coefficients{pool.integer(0)};
  if (!build_tower_rec(expr, t, pool, coefficients, kTowerAddDepth)) return std::nullopt;
  return coefficients;
}

// On false, the coefficients may already hold the contributions of earlier terms of a sum. The
// list must then be discarded, as build_tower does.
bool build_tower_rec(ExprId term, ExprId t, ExprPool& pool, std::vector<ExprId>& coefficients, unsigned depth) {
  if (depth == 0) return false;
  // t is usually a node such as exp(u), which the kind tests below would refuse as a function, so
  // it is matched by id before them.
  if (term == t) return tg_add_at(coefficients, 1, pool.integer(1), pool);
  if (is_free_of(pool, term, t)) return tg_add_at(coefficients, 0, term, pool);
  const ExprNode& n = pool.get(term);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) {
      if (!build_tower_rec(c, t, pool, coefficients, depth - 1)) return false;
    }
    return true;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::int64_t power = 0;
    std::vector<ExprId> others;
    // Only the net power counts. x·t·t³ adds 1 and 3 and leaves x, so x goes to entry 4; t³·t^(-1)
    // is accepted as t², while t²·t^(-3) sums to −1 and is refused.
    for (ExprId f : m->args) {
      if (f == t) {
        if (__builtin_add_overflow(power, 1, &power)) return false;
        continue;
      }
      const auto* p = std::get_if<node::Pow>(&pool.get(f));
      if (p != nullptr && p->base == t && tg_is_integer_node(p->exp, pool)) {
        const std::optional<std::int64_t> e = tg_integer_i64(p->exp, pool);
        if (!e || __builtin_add_overflow(power, *e, &power)) return false;
        continue;
      }
      others.push_back(f);
    }
    // The term is stored whole, not as the product of `others`, so x·t·t^(-1) keeps its cancelling
    // powers of t.
    if (power == 0) return tg_add_at(coefficients, 0, term, pool);
    if (power < 0) return false;
    return tg_add_at(coefficients, static_cast<std::uint64_t>(power), tg_product(std::move(others), pool), pool);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (p->base != t) return false;
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    // The sign and size are tested before the exponent is read as an unsigned index, where a
    // negative value would turn into a large one. An exponent of 0 passes and adds 1 to entry 0.
    if (e == nullptr || e->value < 0 || !e->value.fits_ulong_p() ||
        e->value.get_ui() > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    return tg_add_at(coefficients, e->value.get_ui(), pool.integer(1), pool);
  }
  return false;
}

std::optional<BudgetExceeded> risch_context_take() {
  std::optional<BudgetExceeded> out = tg_risch_context;
  tg_risch_context.reset();
  return out;
}

std::optional<std::pair<ExprId, std::int64_t>> split_monomial(ExprId term, ExprId t, ExprPool& pool) {
  if (term == t) return std::pair{pool.integer(1), std::int64_t{1}};
  const ExprNode& n = pool.get(term);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<std::int64_t> k = tg_small_int(p->exp, pool);
    if (!k) return std::nullopt;
    if (p->base == t) return std::pair{pool.integer(1), *k};
    const NodeKind base_kind = pool.kind(p->base);
    // Only a product or a power can hold a monomial under an outer exponent, so (t + 1)² and
    // sin(t)² stop here. (3·t²)³ goes on: the inner split is (3, 2), k is 3, and the result is
    // (3³, 6).
    if (base_kind != NodeKind::Mul && base_kind != NodeKind::Pow) return std::nullopt;
    const std::optional<std::pair<ExprId, std::int64_t>> inner = split_monomial(p->base, t, pool);
    std::int64_t power = 0;
    if (!inner || __builtin_mul_overflow(*k, inner->second, &power)) return std::nullopt;
    // The coefficient takes the same outer exponent as t. Going through pow_scale_exponent turns
    // x² under a cube into x⁶ rather than (x²)³.
    return std::pair{pow_scale_exponent(inner->first, *k, pool), power};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::int64_t power = 0;
    std::vector<ExprId> others;
    for (ExprId f : m->args) {
      std::optional<std::int64_t> k;
      if (f == t) {
        k = 1;
      } else if (const auto* p = std::get_if<node::Pow>(&pool.get(f)); p != nullptr && p->base == t) {
        k = tg_small_int(p->exp, pool);
      }
      // A factor that is neither t nor a small-integer power of t joins the coefficient as it
      // stands. No test is made that the coefficient is free of t: t·sin(t) gives (sin(t), 1).
      if (!k) {
        others.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(power, *k, &power)) return std::nullopt;
    }
    // A product with no net power of t is declined although a bare t^0 gives (1, 0). x·t·t^(-1)
    // therefore lands in the rest of split_exponent_sum.
    if (power == 0) return std::nullopt;
    return std::pair{tg_product(std::move(others), pool), power};
  }
  return std::nullopt;
}

LaurentSplit split_exponent_sum(ExprId expr, ExprId t, ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  LaurentSplit out;
  out.rest = zero;
  const auto* a = std::get_if<node::Add>(&pool.get(expr));
  if (a == nullptr) {
    // A single term is either one monomial beside a rest of 0, or the whole rest with no
    // monomials.
    if (std::optional<std::pair<ExprId, std::int64_t>> mono = split_monomial(expr, t, pool)) {
      out.terms.push_back(*mono);
    } else {
      out.rest = expr;
    }
    return out;
  }
  std::vector<ExprId> rest;
  // The ordered map is what makes the powers distinct and ascending. For 3·t² + x + 5·t² + t^(-1)
  // the rest is x and the terms are (1, −1) and (3 + 5, 2).
  std::map<std::int64_t, std::vector<ExprId>> by_power;
  for (ExprId term : a->args) {
    if (std::optional<std::pair<ExprId, std::int64_t>> mono = split_monomial(term, t, pool)) {
      by_power[mono->second].push_back(mono->first);
    } else {
      rest.push_back(term);
    }
  }
  if (rest.size() == 1) out.rest = rest[0];
  if (rest.size() > 1) out.rest = pool.add(std::move(rest));
  for (auto& [power, coefficients] : by_power) {
    const ExprId c = coefficients.size() == 1 ? coefficients[0] : pool.add(std::move(coefficients));
    out.terms.emplace_back(c, power);
  }
  return out;
}

ExprId pow_scale_exponent(ExprId e, std::int64_t k, ExprPool& pool) {
  if (k == 1) return e;
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
    std::int64_t nk = 0;
    // Multiplying the exponents is valid because both are integers; for other exponents (B^n)^k
    // and B^(n·k) can differ. If n·k overflows, the power is left nested by the last line.
    if (const std::optional<std::int64_t> n = tg_small_int(p->exp, pool); n && !__builtin_mul_overflow(*n, k, &nk)) {
      if (nk == 1) return p->base;
      const ExprId base = p->base;
      return pool.pow(base, pool.integer_i64(nk));
    }
  }
  // This comes after the power case, so k = 0 turns x² into x^0, while a plain y becomes the
  // Integer 1.
  if (k == 0) return pool.integer(1);
  return pool.pow(e, pool.integer_i64(k));
}

std::optional<std::vector<ExprId>> distribute_pow_over_mul(ExprId e, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr) return std::nullopt;
  const auto* m = std::get_if<node::Mul>(&pool.get(p->base));
  if (m == nullptr) return std::nullopt;
  const std::optional<std::int64_t> k = tg_small_int(p->exp, pool);
  if (!k) return std::nullopt;
  // The factors are copied first because the loop below adds nodes to the pool. (x²·y)³ gives the
  // list x⁶, y³, in stored order.
  const std::vector<ExprId> factors = m->args;
  std::vector<ExprId> out;
  out.reserve(factors.size());
  for (ExprId f : factors) out.push_back(pow_scale_exponent(f, *k, pool));
  return out;
}

}  // namespace veltrane
