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
// removal) or an exact number (constant folding, which needs two, or one
// NaN or infinite Float term), and each term's non-numeric rest and whether
// its coefficient is zero (like-term collection combines nothing when the
// rests are pairwise distinct and no coefficient is zero); canonical
// ordering needs the terms in ascending id order. A rule those facts show
// to leave the sum alone is not tried, which is what trying it would have
// found; every other rule is tried as in the sequential engine, so whatever
// fires fires exactly there, with the same steps. The facts are gathered
// again after every rewrite. A rule list with any other rule tried at sums,
// or with a rule that builds new operands, takes the sequential engine's
// loop.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "base/fork_join.hpp"
#include "base/mapped_memory.hpp"
#include "budget/budget.hpp"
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
  bool any_non_finite = false;  // a NaN or infinite Float term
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
  std::atomic<bool> any_sum{false}, any_zero{false}, any_non_finite{false};
  std::atomic<std::size_t> numbers{0};
  wide_sum_for_chunks(terms.size(), [&](std::size_t first, std::size_t last) {
    bool local_sum = false, local_zero = false, local_non_finite = false;
    std::size_t local_numbers = 0;
    for (std::size_t i = first; i < last; ++i) {
      const ExprNode& n = pool.get(terms[i]);
      if (std::holds_alternative<node::Add>(n)) local_sum = true;
      if (const auto* k = std::get_if<node::Integer>(&n)) {
        ++local_numbers;
        if (k->value == 0) local_zero = true;
      } else if (std::holds_alternative<node::Rational>(n)) {
        ++local_numbers;
      } else if (std::holds_alternative<node::Float>(n) && pool.holds_non_finite_float(terms[i])) {
        local_non_finite = true;
      }
    }
    if (local_sum) any_sum.store(true, std::memory_order_relaxed);
    if (local_zero) any_zero.store(true, std::memory_order_relaxed);
    if (local_non_finite) any_non_finite.store(true, std::memory_order_relaxed);
    numbers.fetch_add(local_numbers, std::memory_order_relaxed);
  });
  facts.kinds_known = true;
  facts.any_sum = any_sum.load();
  facts.any_zero = any_zero.load();
  facts.any_non_finite = any_non_finite.load();
  facts.numbers = numbers.load();
}

// The rest like-term collection groups term t under (split_numeric_coefficient
// with rationals, without computing the coefficient), or kWideSumNoRest for a
// term with an infinity factor; `zero` is set when t's coefficient is zero.
ExprId wide_sum_rest_of(ExprId t, ExprPool& pool, bool& zero) {
  if (holds_non_finite(pool, t)) return kWideSumNoRest;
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

// A key that stands for no rest (a term with an infinity factor).
constexpr std::uint64_t kWideSumNoSignature = 0;
// At most this many factors are visited for one term's signature.
constexpr std::size_t kWideSumSignatureFactors = 64;

std::uint64_t wide_sum_mix(std::uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

// A signature of the rest like-term collection groups term t under, found
// without building the rest: a hash of the multiset of the rest's factors,
// products among them opened recursively. The product constructor only
// flattens and sorts, so the rest it builds opens into the same multiset
// as the factors it is built from: equal rests give equal signatures, and
// pairwise distinct signatures show pairwise distinct rests.
// kWideSumNoSignature for a term with an infinity factor; `one` is the
// pool's integer 1; `zero` as for
// wide_sum_rest_of; `known` is cleared when the factors are too many to
// visit.
std::uint64_t wide_sum_signature_of(ExprId t, const ExprPool& pool, ExprId one, bool& zero, bool& known) {
  if (holds_non_finite(pool, t)) return kWideSumNoSignature;
  std::uint64_t sum = 0;
  std::size_t count = 0;
  ExprId open[kWideSumSignatureFactors];
  std::size_t pending = 0;
  auto push = [&](ExprId f) {
    if (pending == kWideSumSignatureFactors) {
      known = false;
      return;
    }
    open[pending++] = f;
  };
  const ExprNode& n = pool.get(t);
  if (const auto* k = std::get_if<node::Integer>(&n)) {
    if (k->value == 0) zero = true;
    push(one);
  } else if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (q->value == 0) zero = true;
    push(one);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    bool coefficient = false, any_rest = false;
    for (ExprId f : m->args) {
      const ExprNode& fn = pool.get(f);
      if (const auto* fk = std::get_if<node::Integer>(&fn)) {
        coefficient = true;
        if (fk->value == 0) zero = true;
      } else if (const auto* fq = std::get_if<node::Rational>(&fn)) {
        coefficient = true;
        if (fq->value == 0) zero = true;
      } else {
        any_rest = true;
        push(f);
      }
    }
    if (coefficient && !any_rest) push(one);
  } else {
    push(t);
  }
  std::size_t visited = 0;
  while (pending > 0 && known) {
    ExprId f = open[--pending];
    if (++visited > kWideSumSignatureFactors) {
      known = false;
      break;
    }
    if (const auto* m = std::get_if<node::Mul>(&pool.get(f))) {
      for (ExprId g : m->args) push(g);
      continue;
    }
    sum += wide_sum_mix(f);
    ++count;
  }
  std::uint64_t h = wide_sum_mix(sum ^ wide_sum_mix(count));
  return h == kWideSumNoSignature ? 1 : h;
}

// Below this many keys the distinctness test sorts them.
constexpr std::size_t kWideSumSortMax = 256;

struct WideSumFree {
  void operator()(std::uint64_t* p) const { std::free(p); }
};

// True when the keys other than 0 are pairwise distinct. Few keys are
// sorted; more are inserted into an open-addressed set (in parallel chunks
// from WIDE_SUM_MIN keys on), each slot claimed once by a compare-and-swap,
// so a key that meets itself in its probe sequence is a repeat.
bool wide_sum_keys_distinct(std::vector<std::uint64_t>& keys) {
  const std::size_t n = keys.size();
  if (n < 2) return true;
  if (n < kWideSumSortMax) {
    keys.erase(std::remove(keys.begin(), keys.end(), std::uint64_t{0}), keys.end());
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  }
  const std::size_t capacity = std::bit_ceil(2 * n);
  const std::size_t mask = capacity - 1;
  std::unique_ptr<std::uint64_t, WideSumFree> table(
      static_cast<std::uint64_t*>(std::calloc(capacity, sizeof(std::uint64_t))));
  if (!table) refuse_allocation(capacity * sizeof(std::uint64_t), "the repeated-term check of a wide sum");
  std::atomic<bool> repeated{false};
  wide_sum_for_chunks(n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const std::uint64_t k = keys[i];
      if (k == 0) continue;
      for (std::size_t at = wide_sum_mix(k) & mask;; at = (at + 1) & mask) {
        std::atomic_ref<std::uint64_t> slot(table.get()[at]);
        std::uint64_t seen = slot.load(std::memory_order_relaxed);
        if (seen == 0 && slot.compare_exchange_strong(seen, k, std::memory_order_relaxed)) break;
        if (seen == k) {
          repeated.store(true, std::memory_order_relaxed);
          return;
        }
      }
      if ((i & 255) == 0 && repeated.load(std::memory_order_relaxed)) return;
    }
  });
  return !repeated.load();
}

// Like-term collection declines when no coefficient is zero and the rests
// are pairwise distinct. The signatures settle that without building a
// rest when they are pairwise distinct; otherwise (like terms, or rests
// that only look alike) the rests themselves are built and compared.
void wide_sum_gather_collect(std::span<const ExprId> terms, ExprPool& pool, WideSumFacts& facts) {
  facts.collect_known = true;
  std::atomic<bool> zero{false}, unknown{false};
  const ExprId one = pool.one();
  {
    std::vector<std::uint64_t> signatures(terms.size());
    wide_sum_for_chunks(terms.size(), [&](std::size_t first, std::size_t last) {
      bool local_zero = false, local_known = true;
      for (std::size_t i = first; i < last && !local_zero && local_known; ++i) {
        signatures[i] = wide_sum_signature_of(terms[i], pool, one, local_zero, local_known);
      }
      if (local_zero) zero.store(true, std::memory_order_relaxed);
      if (!local_known) unknown.store(true, std::memory_order_relaxed);
    });
    if (zero.load()) {
      facts.collect_declines = false;
      return;
    }
    if (!unknown.load() && wide_sum_keys_distinct(signatures)) {
      facts.collect_declines = true;
      return;
    }
  }
  // Each rest's key is its id + 1, 0 for no rest.
  std::vector<std::uint64_t> rests(terms.size());
  wide_sum_for_chunks(terms.size(), [&](std::size_t first, std::size_t last) {
    bool local_zero = false;
    for (std::size_t i = first; i < last && !local_zero; ++i) {
      ExprId r = wide_sum_rest_of(terms[i], pool, local_zero);
      rests[i] = r == kWideSumNoRest ? 0 : std::uint64_t{r} + 1;
    }
    if (local_zero) zero.store(true, std::memory_order_relaxed);
  });
  facts.collect_declines = !zero.load() && wide_sum_keys_distinct(rests);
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
  return facts.numbers < 2 && !facts.any_non_finite;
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
  if (!screened.known_at_sums) return apply_rules_at_node(expr, pool, rules, steps, limits);
  if (screened.new_operands) {
    if (pool.kind(expr) != NodeKind::Add) return apply_rules_at_node(expr, pool, rules, steps, limits);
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
  // sum skipped: also when the node becomes a sum on the way (a product
  // whose only other factor is 1 becomes the sum it multiplies, and every
  // rule is then tried on that sum).
  ExprId current = expr;
  std::uint16_t bit = kind_bit_of(pool.kind(current));
  WideSumFacts facts;
  const node::Add* sum = std::get_if<node::Add>(&pool.get(current));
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
