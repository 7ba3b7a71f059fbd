// The rules at a sum, screened, for the parallel strategies.
//
// At a sum the rule list is tried rule by rule, and each sum rule scans the
// terms: like-term collection even splits off every term's coefficient as an
// exact number and groups the rests in a hash map. Most of the time no rule
// fires: the terms below were simplified already and are distinct. At the
// root of a wide expression that one node, on one thread while every other
// thread waits, is what bounds the parallel strategies' speed-up, and in a
// tree of sums the collection at every inner sum is most of the work.
//
// So the parallel strategies run the rule loop of the sequential engine
// themselves (same order, same restarts, same cap and stop checks), and at a
// sum they first gather the facts each known sum rule decides on, in one
// scan of the terms (in parallel chunks at a sum of WIDE_SUM_MIN terms or
// more): whether a term is a sum (flattening), the integer zero (zero
// removal) or an exact number (constant folding, which needs two), and each
// term's non-numeric rest and whether its coefficient is zero (like-term
// collection combines nothing when the rests are pairwise distinct and no
// coefficient is zero); canonical ordering needs the terms in ascending id
// order. A rule those facts show to leave the sum alone is not tried, which
// is what trying it would have found; every other rule is tried as in the
// sequential engine, so whatever fires fires exactly there, with the same
// steps. The facts are gathered again after every rewrite. A rule list with
// any other rule tried at sums, or with a rule that builds new operands,
// takes the sequential engine's loop.

#include <algorithm>
#include <atomic>
#include <span>

#include "budget/budget.hpp"
#include "simplify/fork_join.hpp"
#include "simplify/parallel.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Terms per parallel task of the scans.
constexpr std::size_t kWideSumChunk = 2048;
// The rest of a term that like-term collection keeps in its place.
constexpr ExprId kWideSumNoRest = static_cast<ExprId>(-1);

// The role of each rule of a list at a sum.
enum WideSumRole : std::uint8_t { kRoleOther, kRoleFlatten, kRoleZero, kRoleFold, kRoleCollect, kRoleOrder };

WideSumRole wide_sum_role_of(const SimplifyRule* p) {
  if (dynamic_cast<const rule::flatten_add*>(p)) return kRoleFlatten;
  if (dynamic_cast<const rule::add_zero*>(p)) return kRoleZero;
  if (dynamic_cast<const rule::const_fold*>(p)) return kRoleFold;
  if (dynamic_cast<const rule::collect_add_terms*>(p)) return kRoleCollect;
  if (dynamic_cast<const rule::canonical_order*>(p)) return kRoleOrder;
  return kRoleOther;
}

// The facts of one sum; each group is gathered when a rule first needs it.
struct WideSumFacts {
  bool kinds_known = false;
  bool any_sum = false;
  bool any_zero = false;
  std::size_t numbers = 0;
  bool collect_known = false;
  bool collect_declines = false;
};

// Runs scan(first, last) over [0, n): in parallel chunks from WIDE_SUM_MIN
// terms on, else in one piece on the calling thread.
template <class Scan>
void wide_sum_for_chunks(std::size_t n, Scan&& scan) {
  if (n < WIDE_SUM_MIN) return scan(std::size_t{0}, n);
  const std::size_t chunks = (n + kWideSumChunk - 1) / kWideSumChunk;
  fork_join_for(chunks, [&](std::size_t c) { scan(c * kWideSumChunk, std::min(n, (c + 1) * kWideSumChunk)); });
}

void wide_sum_gather_kinds(std::span<const ExprId> terms, const ExprPool& pool, WideSumFacts& facts) {
  std::atomic<bool> any_sum{false}, any_zero{false};
  std::atomic<std::size_t> numbers{0};
  wide_sum_for_chunks(terms.size(), [&](std::size_t first, std::size_t last) {
    bool local_sum = false, local_zero = false;
    std::size_t local_numbers = 0;
    for (std::size_t i = first; i < last; ++i) {
      const ExprNode& n = pool.get(terms[i]);
      if (std::holds_alternative<node::Add>(n)) local_sum = true;
      if (const auto* k = std::get_if<node::Integer>(&n)) {
        ++local_numbers;
        if (k->value == 0) local_zero = true;
      } else if (std::holds_alternative<node::Rational>(n)) {
        ++local_numbers;
      }
    }
    if (local_sum) any_sum.store(true, std::memory_order_relaxed);
    if (local_zero) any_zero.store(true, std::memory_order_relaxed);
    numbers.fetch_add(local_numbers, std::memory_order_relaxed);
  });
  facts.kinds_known = true;
  facts.any_sum = any_sum.load();
  facts.any_zero = any_zero.load();
  facts.numbers = numbers.load();
}

// The rest like-term collection groups term t under (split_numeric_coefficient
// with rationals, without computing the coefficient), or kWideSumNoRest for a
// term with an infinity factor; `zero` is set when t's coefficient is zero.
ExprId wide_sum_rest_of(ExprId t, ExprPool& pool, bool& zero) {
  if (has_infinity_factor(pool, t)) return kWideSumNoRest;
  const ExprNode& n = pool.get(t);
  if (const auto* k = std::get_if<node::Integer>(&n)) {
    if (k->value == 0) zero = true;
    return pool.one();
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (q->value == 0) zero = true;
    return pool.one();
  }
  const auto* m = std::get_if<node::Mul>(&n);
  if (m == nullptr) return t;
  bool coefficient = false;
  std::vector<ExprId> rest;
  for (ExprId f : m->args) {
    const ExprNode& fn = pool.get(f);
    if (const auto* k = std::get_if<node::Integer>(&fn)) {
      coefficient = true;
      if (k->value == 0) zero = true;
    } else if (const auto* q = std::get_if<node::Rational>(&fn)) {
      coefficient = true;
      if (q->value == 0) zero = true;
    } else {
      rest.push_back(f);
    }
  }
  if (!coefficient) return t;
  if (rest.empty()) return pool.one();
  if (rest.size() == 1) return rest[0];
  return pool.mul(std::move(rest));
}

// True when the ids, apart from kWideSumNoRest, are pairwise distinct. Beyond
// WIDE_SUM_MIN ids the chunks are sorted in parallel, then merged pairwise in
// parallel rounds.
bool wide_sum_rests_distinct(std::vector<ExprId>& rests) {
  rests.erase(std::remove(rests.begin(), rests.end(), kWideSumNoRest), rests.end());
  const std::size_t n = rests.size();
  if (n < 2) return true;
  if (n < WIDE_SUM_MIN) {
    std::sort(rests.begin(), rests.end());
    return std::adjacent_find(rests.begin(), rests.end()) == rests.end();
  }
  const std::size_t chunks = (n + kWideSumChunk - 1) / kWideSumChunk;
  std::atomic<bool> repeated{false};
  fork_join_for(chunks, [&](std::size_t c) {
    auto first = rests.begin() + static_cast<std::ptrdiff_t>(c * kWideSumChunk);
    auto last = rests.begin() + static_cast<std::ptrdiff_t>(std::min(n, (c + 1) * kWideSumChunk));
    std::sort(first, last);
    if (std::adjacent_find(first, last) != last) repeated.store(true, std::memory_order_relaxed);
  });
  if (repeated.load()) return false;
  std::vector<ExprId> merged(n);
  for (std::size_t width = kWideSumChunk; width < n; width *= 2) {
    const std::size_t pairs = (n + 2 * width - 1) / (2 * width);
    fork_join_for(pairs, [&](std::size_t p) {
      const std::size_t lo = p * 2 * width;
      const std::size_t mid = std::min(n, lo + width);
      const std::size_t hi = std::min(n, lo + 2 * width);
      auto at = [](std::vector<ExprId>& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
      std::merge(at(rests, lo), at(rests, mid), at(rests, mid), at(rests, hi), at(merged, lo));
      // Each half is free of repeats, so a repeat across them meets at the
      // seam of the merged run or next to it.
      if (std::adjacent_find(at(merged, lo), at(merged, hi)) != at(merged, hi)) {
        repeated.store(true, std::memory_order_relaxed);
      }
    });
    if (repeated.load()) return false;
    rests.swap(merged);
  }
  return true;
}

void wide_sum_gather_collect(std::span<const ExprId> terms, ExprPool& pool, WideSumFacts& facts) {
  std::vector<ExprId> rests(terms.size());
  std::atomic<bool> zero{false};
  wide_sum_for_chunks(terms.size(), [&](std::size_t first, std::size_t last) {
    bool local_zero = false;
    for (std::size_t i = first; i < last && !local_zero; ++i) rests[i] = wide_sum_rest_of(terms[i], pool, local_zero);
    if (local_zero) zero.store(true, std::memory_order_relaxed);
  });
  facts.collect_known = true;
  facts.collect_declines = !zero.load() && wide_sum_rests_distinct(rests);
}

// True when the facts show that the rule of this role leaves the sum alone.
bool wide_sum_rule_declines(WideSumRole role, const node::Add& sum, ExprPool& pool, WideSumFacts& facts) {
  switch (role) {
    case kRoleOther: return false;
    case kRoleOrder: return std::is_sorted(sum.args.begin(), sum.args.end());
    case kRoleCollect:
      if (!facts.collect_known) wide_sum_gather_collect(sum.args, pool, facts);
      return facts.collect_declines;
    case kRoleFlatten:
    case kRoleZero:
    case kRoleFold: break;
  }
  if (!facts.kinds_known) wide_sum_gather_kinds(sum.args, pool, facts);
  if (role == kRoleFlatten) return !facts.any_sum;
  if (role == kRoleZero) return !facts.any_zero;
  return facts.numbers < 2;
}

}  // namespace

ScreenedRules::ScreenedRules(const RuleList& list) : rules(list), roles(list.size(), kRoleOther) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SimplifyRule* p = list[i].get();
    if (p->builds_new_operands()) new_operands = true;
    if ((p->kind_mask() & kind_bit::Add) == 0) continue;
    roles[i] = wide_sum_role_of(p);
    if (roles[i] == kRoleOther) known_at_sums = false;
  }
}

ExprId apply_rules_par(ExprId expr, ExprPool& pool, const ScreenedRules& screened, std::vector<DerivationStep>& steps,
                       ExpansionLimits& limits) {
  const RuleList& rules = screened.rules;
  if (!screened.known_at_sums || pool.kind(expr) != NodeKind::Add) {
    return apply_rules_at_node(expr, pool, rules, steps, limits);
  }
  if (screened.new_operands) {
    // The sequential loop, screened once at entry: no rule fires when every
    // sum rule declines.
    const auto& sum = std::get<node::Add>(pool.get(expr));
    WideSumFacts facts;
    bool all_decline = true;
    for (std::size_t i = 0; i < rules.size() && all_decline; ++i) {
      if (rules[i]->kind_mask() & kind_bit::Add) {
        all_decline = wide_sum_rule_declines(static_cast<WideSumRole>(screened.roles[i]), sum, pool, facts);
      }
    }
    if (all_decline) return expr;
    return apply_rules_at_node(expr, pool, rules, steps, limits);
  }
  // The loop of apply_rules_at_node, with the rules the facts rule out at a
  // sum skipped.
  ExprId current = expr;
  std::uint16_t bit = kind_bit::Add;
  WideSumFacts facts;
  const node::Add* sum = &std::get<node::Add>(pool.get(current));
  std::size_t rewrites = 0;
  std::size_t i = 0;
  while (i < rules.size()) {
    const SimplifyRule& r = *rules[i];
    if ((r.kind_mask() & bit) == 0 ||
        (sum != nullptr && wide_sum_rule_declines(static_cast<WideSumRole>(screened.roles[i]), *sum, pool, facts))) {
      ++i;
      continue;
    }
    std::optional<Rewrite> rw = r.apply_recording(current, pool, limits);
    if (!rw) {
      ++i;
      continue;
    }
    steps.insert(steps.end(), std::make_move_iterator(rw->steps.begin()), std::make_move_iterator(rw->steps.end()));
    current = rw->expr;
    bit = kind_bit_of(pool.kind(current));
    sum = std::get_if<node::Add>(&pool.get(current));
    facts = WideSumFacts{};
    i = 0;
    ++rewrites;
    if (rewrites >= MAX_REWRITES_PER_NODE || is_cancelled() || check_time_and_steps()) break;
  }
  return current;
}

ExprId apply_rules_par(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                       ExpansionLimits& limits) {
  return apply_rules_par(expr, pool, ScreenedRules(rules), steps, limits);
}

}  // namespace veltrane
