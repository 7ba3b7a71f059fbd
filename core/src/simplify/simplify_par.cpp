// The fork-join strategy: memoised bottom-up passes whose large sums and
// products have their arguments rewritten as parallel tasks, with one memo
// per pass shared by all workers.
//
// A memo lookup or insertion is one atomic operation (or, for ids beyond the
// memo's table, one short locked map operation), never held while a node is
// simplified; two workers may therefore simplify the same node at
// once, and the value stored last wins (both are results of the same rules on
// the same node). Steps of a memo hit are not repeated.
//
// Steps come in the sequential engine's order: an argument list run as
// parallel tasks splices the tasks' step chains in argument order.
//
// Refused expansions follow the sequential engine's order: each node's work
// fills a list of its own, an argument list run as parallel tasks merges the
// tasks' lists in argument order, and a memo hit merges the list the node's
// work left in the memo (so a node shared between tasks counts where the
// sequential engine would have met it first, whichever task computed it).

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "base/fork_join.hpp"
#include "base/mapped_memory.hpp"
#include "base/overloaded.hpp"
#include "simplify/parallel.hpp"
#include "simplify/rebuild_children.hpp"
#include "simplify/simplify.hpp"
#include "simplify/stack.hpp"

namespace veltrane {

namespace {

// The per-thread cache in front of the memos. Serial 0 marks an empty slot.
struct MemoCacheSlot {
  std::uint64_t memo = 0;
  ExprId key = 0;
  ExprId value = 0;
};
constexpr std::size_t kMemoCacheSlots = 256;
static_assert(kMemoCacheSlots == 256, "memo_cache_slot takes the top 8 bits of the id's product");
thread_local MemoCacheSlot t_memo_cache[kMemoCacheSlots];
std::atomic<std::uint64_t> g_next_memo_serial{1};

MemoCacheSlot& memo_cache_slot(ExprId id) {
  return t_memo_cache[(static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 56];
}

}  // namespace

ParallelMemo::ParallelMemo(const ExprPool& pool)
    : dense_(nullptr),
      dense_size_(static_cast<std::size_t>(pool.len())),
      keys_(next_thread_hash_keys()),
      serial_(g_next_memo_serial.fetch_add(1, std::memory_order_relaxed)) {
  if (dense_size_ > 0) {
    dense_ = static_cast<std::uint32_t*>(std::calloc(dense_size_, sizeof(std::uint32_t)));
    if (dense_ == nullptr)
      refuse_allocation(dense_size_ * sizeof(std::uint32_t), "the memo of a parallel simplification");
  }
}

ParallelMemo::~ParallelMemo() { std::free(dense_); }

std::uint64_t ParallelMemo::hash_of(ExprId id) const {
  SipHasher13 h(keys_);
  h.write_u64(id);
  return h.finish();
}

std::optional<ExprId> ParallelMemo::find(ExprId id) const {
  if (id < dense_size_) {
    std::uint32_t code = std::atomic_ref<std::uint32_t>(dense_[id]).load(std::memory_order_acquire);
    if (code != 0) return code - 1;
    if (!dense_overflow_.load(std::memory_order_acquire)) return std::nullopt;
  }
  return find_in_map(id);
}

std::optional<ExprId> ParallelMemo::find_in_map(ExprId id) const {
  MemoCacheSlot& slot = memo_cache_slot(id);
  if (slot.memo == serial_ && slot.key == id) return slot.value;
  std::uint64_t h = hash_of(id);
  std::optional<ExprId> hit = map_.find(h, Key{id, h});
  if (hit) slot = MemoCacheSlot{serial_, id, *hit};
  return hit;
}

void ParallelMemo::store_limits(ExprId id, const ExpansionLimits& limits) {
  std::lock_guard<std::mutex> lock(limits_mutex_);
  limits_.insert_or_assign(id, limits);
  any_limits_.store(true, std::memory_order_release);
}

void ParallelMemo::merge_limits_of(ExprId id, ExpansionLimits& into) const {
  if (!any_limits_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(limits_mutex_);
  if (auto it = limits_.find(id); it != limits_.end()) into.merge(it->second);
}

void ParallelMemo::store(ExprId id, ExprId value) {
  if (id < dense_size_) {
    std::atomic_ref<std::uint32_t> entry(dense_[id]);
    if (value != std::numeric_limits<ExprId>::max()) {
      entry.store(value + 1, std::memory_order_release);
      return;
    }
    // The map's entry replaces the table's, which is cleared after it.
    store_in_map(id, value);
    dense_overflow_.store(true, std::memory_order_release);
    entry.store(0, std::memory_order_release);
    return;
  }
  store_in_map(id, value);
}

void ParallelMemo::store_in_map(ExprId id, ExprId value) {
  std::uint64_t h = hash_of(id);
  map_.with_write(h, [&](auto& table) { table.insert_or_assign(Key{id, h}, value); });
  memo_cache_slot(id) = MemoCacheSlot{serial_, id, value};
}

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  if (bytes < 2 * kHuge) return;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t lo = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t hi = (at + bytes) & ~(kHuge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

std::size_t pass_mapped_bytes(std::size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

}  // namespace

void* allocate_pass_memory(std::size_t bytes) {
  if (bytes < PASS_MAPPED_MIN) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) refuse_allocation(bytes, "an array of a parallel simplification pass");
    return p;
  }
  // A whole number of huge pages, which the kernel places on a huge-page
  // boundary.
  const std::size_t mapped = pass_mapped_bytes(bytes);
  void* p = map_memory(mapped, MapAdvice::kHugePages);
  if (p == nullptr) refuse_allocation(mapped, "an array of a parallel simplification pass");
  return p;
}

void free_pass_memory(void* p, std::size_t bytes) {
  if (bytes < PASS_MAPPED_MIN) {
    std::free(p);
  } else {
    unmap_memory(p, pass_mapped_bytes(bytes));
  }
}

namespace {

void append_steps(std::vector<DerivationStep>& to, std::vector<DerivationStep>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Children, then rules.
ExprId node_work_par(ExprId expr, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo, StepChain& steps,
                     ExpansionLimits& limits) {
  const ExprNode& node = pool.get(expr);
  ExprId rebuilt = rewrite_children_par(expr, node, pool, rules, memo, steps, limits);
  return apply_rules_par(rebuilt, pool, rules.screened, steps.tail(), limits);
}

bool rewrite_in_order(std::span<const ExprId> children, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo,
                      StepChain& steps, ExpansionLimits& limits, std::vector<ExprId>& out) {
  out.clear();
  out.reserve(children.size());
  bool changed = false;
  for (ExprId c : children) {
    ExprId r = simplify_node_cached(c, pool, rules, memo, steps, limits);
    changed = changed || r != c;
    out.push_back(r);
  }
  return changed;
}

// A sum's or product's arguments are rewritten as parallel tasks when there
// are at least kParallelArgsMin of them, or when two of them are deep
// enough (ExprPool::depth at least kParallelArgDepth) that each is a task
// worth the handover: a tree of binary or ternary sums then splits at every
// node down to that depth. Shallow short lists run in order.
constexpr std::size_t kParallelArgsMin = 16;
constexpr std::uint32_t kParallelArgDepth = 8;

bool worth_parallel_tasks(std::span<const ExprId> args, const ExprPool& pool) {
  if (args.size() >= kParallelArgsMin) return true;
  if (args.size() < 2) return false;
  int deep = 0;
  for (ExprId a : args) {
    if (pool.depth(a) >= kParallelArgDepth && ++deep == 2) return true;
  }
  return false;
}

bool rewrite_sum_args(std::span<const ExprId> args, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo,
                      StepChain& steps, ExpansionLimits& limits, std::vector<ExprId>& out) {
  if (!worth_parallel_tasks(args, pool)) return rewrite_in_order(args, pool, rules, memo, steps, limits, out);
  out = rewrite_args_par(args, pool, rules, memo, steps, limits);
  return !std::equal(args.begin(), args.end(), out.begin());
}

}  // namespace

void StepChain::splice(StepChain&& other) {
  if (other.segments_.empty() && other.tail_.empty()) return;
  if (!tail_.empty()) segments_.push_back(std::move(tail_));
  if (segments_.empty()) {
    segments_ = std::move(other.segments_);
  } else {
    segments_.insert(segments_.end(), std::make_move_iterator(other.segments_.begin()),
                     std::make_move_iterator(other.segments_.end()));
  }
  // The other chain's tail goes on growing here.
  tail_ = std::move(other.tail_);
  other.segments_.clear();
  other.tail_.clear();
}

std::vector<DerivationStep> StepChain::flatten() {
  std::vector<DerivationStep> out;
  if (segments_.empty()) {
    out.swap(tail_);
    return out;
  }
  if (!tail_.empty()) segments_.push_back(std::move(tail_));
  tail_.clear();
  join_steps_par(out, segments_, [](std::vector<DerivationStep>& s) -> std::vector<DerivationStep>& { return s; });
  segments_.clear();
  return out;
}

bool needs_domain_fact_walk(const ExprNode& node) {
  if (const auto* s = std::get_if<node::Symbol>(&node)) {
    return s->domain == Domain::Positive || s->domain == Domain::NonZero;
  }
  switch (kind_of(node)) {
    case NodeKind::Piecewise:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::RootSum: return true;
    default: return false;
  }
}

SharedRules::SharedRules(RuleList rules) : list(std::move(rules)), kinds(0), screened(list) {
  for (const auto& r : list) kinds |= r->kind_mask();
}

ExprId simplify_node_cached(ExprId expr, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo, StepChain& steps,
                            ExpansionLimits& limits) {
  // A symbol, integer or float no rule is tried on is its own result with no
  // steps: computing that is cheaper than a memo lookup, and the leaves of a
  // wide expression are most of its nodes.
  const ExprNode& node = pool.get(expr);
  NodeKind kind = kind_of(node);
  if (needs_domain_fact_walk(node)) memo.note_domain_fact_walk();
  bool leaf = kind == NodeKind::Symbol || kind == NodeKind::Integer || kind == NodeKind::Float;
  if (leaf && (rules.kinds & kind_bit_of(kind)) == 0) return expr;
  if (std::optional<ExprId> hit = memo.find(expr)) {
    memo.merge_limits_of(expr, limits);
    return *hit;
  }
  ExpansionLimits own;
  ExprId result = run_on_big_stack_par(expr, pool, rules, memo, steps, own);
  // The list goes in before the result, so a task that finds the result
  // finds the list.
  if (!own.empty()) memo.store_limits(expr, own);
  memo.store(expr, result);
  limits.merge(own);
  return result;
}

ExprId run_on_big_stack_par(ExprId expr, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo, StepChain& steps,
                            ExpansionLimits& limits) {
  StackTracker& tracker = stack_tracker();
  if (should_stay_on_stack(tracker, current_stack_position())) {
    StackDepthGuard guard(tracker);
    return node_work_par(expr, pool, rules, memo, steps, limits);
  }
  ForkJoinInheritance inherited = fork_join_inheritance();
  return spawn_stack_segment([&] {
    ForkJoinSegmentScope scope(inherited);
    start_stack_segment_tracker();
    return node_work_par(expr, pool, rules, memo, steps, limits);
  });
}

std::vector<ExprId> rewrite_args_par(std::span<const ExprId> args, ExprPool& pool, const SharedRules& rules,
                                     ParallelMemo& memo, StepChain& steps, ExpansionLimits& limits) {
  const std::size_t n = args.size();
  const std::size_t per = items_per_task(n);
  const std::size_t tasks = (n + per - 1) / per;
  std::vector<ExprId> out(n);
  std::vector<StepChain> task_steps(tasks);
  // Each task appends its arguments' steps in order to a chain of its own,
  // and the tasks' chains are spliced in task order, which gives all the
  // arguments' steps in argument order.
  std::vector<ExpansionLimits> task_limits(tasks);
  fork_join_for(tasks, [&](std::size_t t) {
    for (std::size_t i = t * per; i < std::min(n, (t + 1) * per); ++i) {
      ExpansionLimits own;
      out[i] = simplify_node_cached(args[i], pool, rules, memo, task_steps[t], own);
      task_limits[t].merge(own);
    }
  });
  for (const ExpansionLimits& l : task_limits) limits.merge(l);
  for (StepChain& c : task_steps) steps.splice(std::move(c));
  return out;
}

ExprId rewrite_children_par(ExprId expr, const ExprNode& node, ExprPool& pool, const SharedRules& rules,
                            ParallelMemo& memo, StepChain& steps, ExpansionLimits& limits) {
  auto one = [&](ExprId c) { return simplify_node_cached(c, pool, rules, memo, steps, limits); };
  auto many_ac = [&](const auto& args, std::vector<ExprId>& out) {
    return rewrite_sum_args(args, pool, rules, memo, steps, limits, out);
  };
  auto many_ordered = [&](const auto& args, std::vector<ExprId>& out) {
    return rewrite_in_order(args, pool, rules, memo, steps, limits, out);
  };
  return rebuild_with_children(expr, node, pool, one, many_ac, many_ordered);
}

DerivationLog simplify_par_cached(ExprId expr, ExprPool& pool, const SimplifyConfig& config) {
  SharedRules rules(default_rules(config));
  StepChain chain;
  ExpansionLimits limits;
  ExprId current = expr;
  bool fact_walk = true;
  for (std::uint64_t pass = 0; pass < config.max_passes; ++pass) {
    ParallelMemo memo(pool);
    ExprId next = simplify_node_cached(current, pool, rules, memo, chain, limits);
    if (next == current) {
      // The pass met every node of the result.
      fact_walk = memo.domain_fact_walk();
      break;
    }
    current = next;
  }
  std::vector<DerivationStep> steps = chain.flatten();
  if (config.expand) limits.append_steps(steps);
  std::vector<SideCondition> facts = config.facts;
  if (fact_walk) append_domain_facts(pool, current, facts);
  if (!facts.empty()) {
    DerivationLog rebuilt = colored_rebuild(current, pool, facts);
    append_steps(steps, std::move(rebuilt.steps));
    current = rebuilt.value;
  }
  return DerivationLog{current, std::move(steps)};
}

DerivationLog simplify_par(ExprId expr, ExprPool& pool) { return simplify_par_cached(expr, pool, SimplifyConfig{}); }

}  // namespace veltrane
