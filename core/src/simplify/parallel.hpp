#pragma once
// The parallel strategies of the rule engine.
//
// simplify_par: the memoised bottom-up passes of the sequential engine, but
// the arguments of long sums and products, and of those with two or more
// deep arguments, are rewritten as parallel tasks on the fork-join pool, and
// all workers of a pass share one memo (ParallelMemo). No budget or
// cancellation check is made; the passes run to a fixpoint or to the pass
// limit. Argument order of rebuilt nodes follows the order in which workers
// create ids, so results may differ between runs in the choices of
// order-dependent rules (never in meaning).
//
// simplify_redex: the level-scheduled passes. The distinct nodes of the
// expression are bucketed by height; each level is rewritten after all lower
// levels, its nodes as parallel tasks when there are at least 8 of them or
// when a few of them rebuild from many grandchildren. Each
// node is visited once per pass, and the steps are joined in a fixed order,
// so the log is identical across runs and processor counts.
//
// simplify_auto chooses between the two with simplify_strategy.

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/fork_join.hpp"
#include "base/sharded_map.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "simplify/expand_limit.hpp"
#include "simplify/rule.hpp"

namespace veltrane {

// --- fork-join memoised passes --------------------------------------------------------

// The steps of a piece of fork-join work, in order: the finished segments,
// then the open tail the work appends to. Joining the work of parallel
// tasks moves their segments' storage, not their steps, so in a deep tree
// of forks every step is moved once into a segment and once more when the
// pass loop flattens the chain, instead of once per fork above it.
class StepChain {
 public:
  // The list new steps are appended to.
  std::vector<DerivationStep>& tail() { return tail_; }
  // Appends the steps of `other` after these, leaving `other` empty.
  void splice(StepChain&& other);
  // All steps in order, as one list (joined in parallel when long); the
  // chain is left empty.
  std::vector<DerivationStep> flatten();

 private:
  std::vector<std::vector<DerivationStep>> segments_;
  std::vector<DerivationStep> tail_;
};

// The memo of one parallel pass. The ids a pass looks up are those of the
// nodes of the expression it starts from, which all exist when the memo is
// made: below the pool's length then, the memo is a table indexed by id, one
// word per id (zeroed memory, so the pages of ids the pass never meets cost
// nothing), read and written with single atomic operations. Ids beyond go to
// a sharded map (fresh hash keys from the creating thread) with a small
// direct-mapped per-thread cache in front (tagged with the memo's serial
// number, so a later memo never reads it).
class ParallelMemo {
 public:
  explicit ParallelMemo(const ExprPool& pool);
  ~ParallelMemo();
  ParallelMemo(const ParallelMemo&) = delete;
  ParallelMemo& operator=(const ParallelMemo&) = delete;
  std::optional<ExprId> find(ExprId id) const;
  // Stores id -> value, replacing what another worker may have stored.
  void store(ExprId id, ExprId value);
  // The expansions the work of node id refused, kept for the tasks that
  // later find id here; stored before id's value. Only lists that are not
  // empty are stored, so without expansion a hit pays one atomic load.
  void store_limits(ExprId id, const ExpansionLimits& limits);
  // Merges the list stored for id, if any, into `into`.
  void merge_limits_of(ExprId id, ExpansionLimits& into) const;
  // Marks that a node met in this pass needs the domain-fact walk.
  void note_domain_fact_walk() {
    if (!domain_fact_walk_.load(std::memory_order_relaxed)) domain_fact_walk_.store(true, std::memory_order_relaxed);
  }
  bool domain_fact_walk() const { return domain_fact_walk_.load(std::memory_order_relaxed); }

 private:
  struct Key {
    ExprId id;
    std::uint64_t hash;
    bool operator==(const Key& o) const { return id == o.id; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.hash); }
  };
  std::uint64_t hash_of(ExprId id) const;
  std::optional<ExprId> find_in_map(ExprId id) const;
  void store_in_map(ExprId id, ExprId value);
  // Entry id holds value + 1, or 0 when absent. A value of the largest id,
  // which has no such code, goes to the map, and `dense_overflow_` tells
  // lookups of a zero entry to look there.
  std::uint32_t* dense_;
  std::size_t dense_size_;
  std::atomic<bool> dense_overflow_{false};
  HashKeys keys_;
  std::uint64_t serial_;
  ShardedMap<Key, ExprId, KeyHash, std::equal_to<Key>> map_;
  std::atomic<bool> any_limits_{false};
  std::atomic<bool> domain_fact_walk_{false};
  mutable std::mutex limits_mutex_;
  absl::flat_hash_map<ExprId, ExpansionLimits> limits_;
};

// A rule list with what the screened rule loop at sums (apply_rules_par)
// knows of it: each rule's role at a sum, whether every rule tried at sums
// has a known role, and whether a rule builds new operands.
struct ScreenedRules {
  explicit ScreenedRules(const RuleList& list);
  const RuleList& rules;
  std::vector<std::uint8_t> roles;
  bool known_at_sums = true;
  bool new_operands = false;
};

// The rule list of one call, read by every worker, with the kind bits of the
// nodes any of its rules is tried on.
struct SharedRules {
  explicit SharedRules(RuleList rules);
  const RuleList& operator*() const { return list; }
  RuleList list;
  std::uint16_t kinds;
  ScreenedRules screened;
};

// True for a node that can give the result a domain fact (a Symbol of domain
// Positive or NonZero) or that holds parts the passes never visit (Piecewise
// conditions, bound variables, RootSum). A pass that ends where it started
// and met none of these has shown that the domain-fact walk of its result
// finds nothing, so the strategies skip that walk.
bool needs_domain_fact_walk(const ExprNode& node);

// simplify_par_cached with the default configuration.
DerivationLog simplify_par(ExprId expr, ExprPool& pool);
// The parallel pass loop, then the domain facts and the guarded rebuild.
DerivationLog simplify_par_cached(ExprId expr, ExprPool& pool, const SimplifyConfig& config);
// One node through the shared memo; a hit gives no steps, but the refused
// expansions of the node's work are merged into `limits` either way.
ExprId simplify_node_cached(ExprId expr, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo, StepChain& steps,
                            ExpansionLimits& limits);
// The work on one node (children, then rules), in place or on a stack
// segment.
ExprId run_on_big_stack_par(ExprId expr, ExprPool& pool, const SharedRules& rules, ParallelMemo& memo, StepChain& steps,
                            ExpansionLimits& limits);
// Rewrites the children of one node and rebuilds it.
ExprId rewrite_children_par(ExprId expr, const ExprNode& node, ExprPool& pool, const SharedRules& rules,
                            ParallelMemo& memo, StepChain& steps, ExpansionLimits& limits);
// Rewrites an argument list as parallel tasks, each taking a run of
// consecutive arguments: new ids in argument order; the steps and the
// refused expansions of the arguments are appended in argument order.
std::vector<ExprId> rewrite_args_par(std::span<const ExprId> args, ExprPool& pool, const SharedRules& rules,
                                     ParallelMemo& memo, StepChain& steps, ExpansionLimits& limits);

// Sums with at least this many terms have their facts gathered in parallel
// (apply_rules_par).
inline constexpr std::size_t WIDE_SUM_MIN = 4096;
// apply_rules_at_node, but at a sum the facts the known sum rules decide on
// are gathered first (in parallel over the terms of a sum of WIDE_SUM_MIN
// terms or more), and a rule they show to leave the sum alone is not tried.
// Same result and steps as apply_rules_at_node.
ExprId apply_rules_par(ExprId expr, ExprPool& pool, const ScreenedRules& rules, std::vector<DerivationStep>& steps,
                       ExpansionLimits& limits);
// The same with the rule list's roles found first.
ExprId apply_rules_par(ExprId expr, ExprPool& pool, const RuleList& rules, std::vector<DerivationStep>& steps,
                       ExpansionLimits& limits);

// The number of consecutive items each parallel task of a list of n items
// takes: about 16 tasks per thread, so that work stealing can even out
// uneven items while the tasks' own step lists stay few.
inline std::size_t items_per_task(std::size_t n) {
  std::size_t per = n / (16 * fork_join_thread_count());
  return per == 0 ? 1 : per;
}

// Advises the kernel to back the whole 2 MiB pages inside [data, data +
// bytes) with huge pages, when bytes is at least 4 MiB: a large buffer that
// is about to be filled then takes a few page faults instead of one per
// 4 KiB, faults that would otherwise be taken one after another by the
// thread filling it. Advice only; the memory's contents are unchanged.
void advise_huge_pages(void* data, std::size_t bytes);

// Memory for the large arrays of a pass: from PASS_MAPPED_MIN bytes on a
// mapping of its own with huge-page advice (zeroed, and a few page faults
// where 4 KiB pages would take one per 4 KiB, each costly), below that the
// heap. Throws std::bad_alloc when memory is exhausted.
inline constexpr std::size_t PASS_MAPPED_MIN = std::size_t{1} << 18;
void* allocate_pass_memory(std::size_t bytes);
void free_pass_memory(void* p, std::size_t bytes);
template <class T>
struct PassAllocator {
  using value_type = T;
  PassAllocator() = default;
  template <class U>
  PassAllocator(const PassAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pass_memory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_pass_memory(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PassAllocator<U>&) const {
    return true;
  }
};
template <class T>
using PassVector = std::vector<T, PassAllocator<T>>;

// Step lists with at least this many steps in all are joined in parallel.
inline constexpr std::size_t PARALLEL_JOIN_MIN = 8192;
// The steps one task of a parallel join moves (or frees) at most, apart
// from a single list's storage freed at once.
inline constexpr std::size_t PARALLEL_JOIN_RUN = 4096;
// Appends the step lists steps_of(lists[i]), in list order, to `to`, moving
// the steps and freeing each list's storage; beyond PARALLEL_JOIN_MIN steps
// the steps are moved into their places in parallel runs of
// PARALLEL_JOIN_RUN steps (long lists split into several), then the lists
// freed in parallel.
template <class Lists, class StepsOf>
void join_steps_par(std::vector<DerivationStep>& to, Lists& lists, StepsOf&& steps_of) {
  const std::size_t n = lists.size();
  std::vector<std::size_t> offset(n + 1);
  offset[0] = to.size();
  for (std::size_t i = 0; i < n; ++i) offset[i + 1] = offset[i] + steps_of(lists[i]).size();
  if (offset[n] - offset[0] < PARALLEL_JOIN_MIN) {
    to.reserve(offset[n]);
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<DerivationStep>& from = steps_of(lists[i]);
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      std::vector<DerivationStep>().swap(from);
    }
    return;
  }
  if (offset[n] > to.capacity()) {
    to.reserve(std::max(offset[n], 2 * to.capacity()));
    advise_huge_pages(to.data(), to.capacity() * sizeof(DerivationStep));
  }
  to.resize(offset[n]);
  // Run r moves the steps [r·RUN, (r+1)·RUN) of the joined lists; the first
  // list it touches is found by bisecting the offsets.
  const std::size_t total = offset[n] - offset[0];
  const std::size_t runs = (total + PARALLEL_JOIN_RUN - 1) / PARALLEL_JOIN_RUN;
  fork_join_for(runs, [&](std::size_t r) {
    std::size_t at = offset[0] + r * PARALLEL_JOIN_RUN;
    const std::size_t end = std::min(offset[n], at + PARALLEL_JOIN_RUN);
    std::size_t i = static_cast<std::size_t>(std::upper_bound(offset.begin(), offset.end(), at) - offset.begin()) - 1;
    while (at < end) {
      std::vector<DerivationStep>& from = steps_of(lists[i]);
      const std::size_t first = at - offset[i];
      const std::size_t last = std::min(offset[i + 1], end) - offset[i];
      std::move(from.begin() + static_cast<std::ptrdiff_t>(first), from.begin() + static_cast<std::ptrdiff_t>(last),
                to.begin() + static_cast<std::ptrdiff_t>(at));
      at = offset[i] + last;
      ++i;
    }
  });
  // Groups of consecutive lists of about PARALLEL_JOIN_RUN steps are freed
  // as one task each.
  std::vector<std::size_t> groups{0};
  for (std::size_t i = 0; i < n; ++i) {
    if (offset[i + 1] - offset[groups.back()] >= PARALLEL_JOIN_RUN) groups.push_back(i + 1);
  }
  if (groups.back() != n) groups.push_back(n);
  fork_join_for(groups.size() - 1, [&](std::size_t g) {
    for (std::size_t i = groups[g]; i < groups[g + 1]; ++i) std::vector<DerivationStep>().swap(steps_of(lists[i]));
  });
}

// --- level-scheduled passes ---------------------------------------------------------------

inline constexpr std::uint32_t NO_HEIGHT = 0xffffffffu;
inline constexpr std::uint32_t NOT_REWRITTEN = 0xffffffffu;
// Levels with at least this many nodes run as parallel tasks.
inline constexpr std::size_t PARALLEL_LEVEL_MIN = 8;

// redex_simplify with no facts, 100 passes, no expansion.
DerivationLog simplify_redex(ExprId expr, ExprPool& pool);
DerivationLog redex_simplify(ExprId expr, ExprPool& pool, const SimplifyConfig& config);
// redex_simplify or simplify_par_cached (default configuration), as
// simplify_strategy chooses.
DerivationLog simplify_auto(ExprId expr, ExprPool& pool);
// True: level-scheduled; false: fork-join. Level-scheduled below 8 pool
// threads; otherwise fork-join when the expression has on average at least 8
// distinct nodes per height level.
bool simplify_strategy(ExprId expr, ExprPool& pool);

// 0 without children, else 1 + the largest child height; NO_HEIGHT when a
// child's height is not known yet. The children are those of the level walk:
// arguments of Add, Mul, Func, Predicate; base and exponent; Piecewise values
// and otherwise-branch; quantifier bodies; the BigO argument.
std::uint32_t node_height_from_children(const ExprNode& node, std::span<const std::uint32_t> heights);
struct WalkEntry {
  ExprId id;
  bool expanded;
};
// The level walk of one pass.
struct LevelWalk {
  PassVector<std::uint32_t> heights;
  PassVector<std::uint8_t> visited;
  // The parallel walk's owner of each node (see walk_levels).
  PassVector<std::uint32_t> owner;
  std::vector<PassVector<ExprId>> levels;
  // A node of the walk needs the domain-fact walk (needs_domain_fact_walk).
  bool domain_fact_walk = false;
};
// Fills `heights` (NO_HEIGHT for the nodes not met) and `levels` for every
// distinct node of root: a depth-first walk, children in reverse stored
// order, each node listed at its height once, after its children. Below a
// root of many children the walk runs in parallel and lists the same nodes
// in the same order.
void walk_levels(ExprId root, const ExprPool& pool, LevelWalk& w);
// Pushes (child, not expanded) for each child, in stored order, whose
// visited flag is clear.
void push_unvisited_children(const ExprNode& node, std::span<const std::uint8_t> visited,
                             std::vector<WalkEntry>& walk_stack);
// The node with its children replaced by their `rewritten` entries; the node
// itself when nothing changed (and a sum's or product's arguments are in
// ascending id order).
ExprId rebuild_with_rewritten_children(ExprId id, const ExprNode& node, ExprPool& pool,
                                       std::span<const std::uint32_t> rewritten);
// Runs task(i) for the i < n nodes of one level: in order on the calling
// thread below PARALLEL_LEVEL_MIN nodes, else as parallel tasks.
void run_level(std::size_t n, const std::function<void(std::size_t)>& task);
// The work on one node of a level: rebuild, try the rules, store the result
// in `rewritten`; appends the node's steps to `steps` and records the
// expansions its rules refused in `limits`.
void redex_rewrite_node(ExprId id, ExprPool& pool, const ScreenedRules& rules, std::span<std::uint32_t> rewritten,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits);

}  // namespace veltrane
