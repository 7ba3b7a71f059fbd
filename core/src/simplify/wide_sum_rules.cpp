// The rules at a wide sum, for the parallel strategies.
//
// At the root of a wide expression the rule list is tried at one sum of
// many thousand terms, on one thread, while every other thread waits: each
// of its rules scans the terms, and like-term collection splits off every
// term's coefficient (building the rest of each product). That one node is
// what bounds the parallel strategies' speed-up. Most of the time no rule
// fires there: the terms below were simplified already and are distinct.
//
// So before the ordinary rule loop runs at a wide sum, the facts every sum
// rule of the list bases its decision on are gathered in parallel chunks of
// the terms: whether a term is a sum (flattening), the integer zero (zero
// removal) or an exact number (constant folding), and each term's
// non-numeric rest and whether its coefficient is zero (like-term
// collection, which combines nothing when the rests are pairwise distinct
// and no coefficient is zero). When these facts show that every such rule
// leaves the node alone, the node is the result with no steps, which is
// what the rule loop would have found; otherwise the ordinary loop runs, so
// whatever fires fires exactly as in the sequential engine. A rule list
// with any other rule tried at sums always takes the ordinary loop.

#include <algorithm>
#include <atomic>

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

struct WideSumNeeds {
  bool flatten = false;
  bool zero = false;
  bool fold = false;
  bool collect = false;
  bool order = false;
};

// Which facts the sum rules of `rules` need; nothing when one of them is
// not known here.
std::optional<WideSumNeeds> wide_sum_needs(const RuleList& rules) {
  WideSumNeeds needs;
  for (const auto& r : rules) {
    if ((r->kind_mask() & kind_bit::Add) == 0) continue;
    const SimplifyRule* p = r.get();
    if (dynamic_cast<const rule::flatten_add*>(p)) {
      needs.flatten = true;
    } else if (dynamic_cast<const rule::add_zero*>(p)) {
      needs.zero = true;
    } else if (dynamic_cast<const rule::const_fold*>(p)) {
      needs.fold = true;
    } else if (dynamic_cast<const rule::collect_add_terms*>(p)) {
      needs.collect = true;
    } else if (dynamic_cast<const rule::canonical_order*>(p)) {
      needs.order = true;
    } else {
      return std::nullopt;
    }
  }
  return needs;
}

// True when the ids, apart from kWideSumNoRest, are pairwise distinct. The
// chunks are sorted in parallel, then merged pairwise in parallel rounds.
bool wide_sum_rests_distinct(std::vector<ExprId>& rests) {
  rests.erase(std::remove(rests.begin(), rests.end(), kWideSumNoRest), rests.end());
  const std::size_t n = rests.size();
  if (n < 2) return true;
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

// True when every sum rule of `rules` is shown to leave the sum alone.
bool wide_sum_rules_decline(const node::Add& sum, ExprPool& pool, const WideSumNeeds& needs) {
  const auto& terms = sum.args;
  const std::size_t n = terms.size();
  if (needs.order && !std::is_sorted(terms.begin(), terms.end())) return false;
  std::atomic<bool> fires{false};
  std::atomic<std::size_t> numbers{0};
  std::vector<ExprId> rests(needs.collect ? n : 0);
  const std::size_t chunks = (n + kWideSumChunk - 1) / kWideSumChunk;
  fork_join_for(chunks, [&](std::size_t c) {
    std::size_t local_numbers = 0;
    bool local_fires = false;
    const std::size_t last = std::min(n, (c + 1) * kWideSumChunk);
    for (std::size_t i = c * kWideSumChunk; i < last && !local_fires; ++i) {
      const ExprId t = terms[i];
      const NodeKind kind = pool.kind(t);
      if (needs.flatten && kind == NodeKind::Add) local_fires = true;
      if (needs.zero && is_integer_zero(pool, t)) local_fires = true;
      if (is_exact_number(pool, t)) ++local_numbers;
      if (!needs.collect) continue;
      if (has_infinity_factor(pool, t)) {
        rests[i] = kWideSumNoRest;
        continue;
      }
      CoefficientSplit s = split_numeric_coefficient(t, pool, true);
      if (s.coefficient && exact_is_zero(*s.coefficient)) local_fires = true;
      rests[i] = s.rest;
    }
    if (local_fires) fires.store(true, std::memory_order_relaxed);
    numbers.fetch_add(local_numbers, std::memory_order_relaxed);
  });
  if (fires.load()) return false;
  if (needs.fold && numbers.load() >= 2) return false;
  if (needs.collect && !wide_sum_rests_distinct(rests)) return false;
  return true;
}

}  // namespace

ExprId apply_rules_par(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                       ExpansionLimits& limits) {
  if (const auto* sum = std::get_if<node::Add>(&pool.get(expr)); sum != nullptr && sum->args.size() >= WIDE_SUM_MIN) {
    std::optional<WideSumNeeds> needs = wide_sum_needs(rules);
    if (needs && wide_sum_rules_decline(*sum, pool, *needs)) return expr;
  }
  return apply_rules_at_node(expr, pool, rules, steps, limits);
}

}  // namespace veltrane
