// The level-scheduled strategy and the automatic choice between strategies.
//
// A pass computes the height of every distinct node of the root with an
// explicit stack (so any depth is walked), buckets the nodes by height and
// rewrites them level by level from the leaves up. A node's task reads only
// the `rewritten` entries of lower levels, all written before its level
// started, and writes only its own entry, so the tasks of one level are
// independent. Steps are gathered per node and joined in level order, which
// keeps the log identical whatever the number of threads. The expansions a
// node's rules refused are gathered per node too, and joined in the order
// the sequential engine meets the nodes (depth-first, children first), so
// that every strategy reports the same records.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/fork_join.hpp"
#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/children.hpp"
#include "simplify/parallel.hpp"
#include "simplify/rebuild_children.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Calls f(child) for every child of the level walk, in stored order.
template <class F>
void for_each_level_child(const ExprNode& node, F&& f) {
  std::visit(
      overloaded{
          [&](const node::Add& a) {
            for (ExprId c : a.args) f(c);
          },
          [&](const node::Mul& m) {
            for (ExprId c : m.args) f(c);
          },
          [&](const node::Func& fn) {
            for (ExprId c : fn.args) f(c);
          },
          [&](const node::Predicate& p) {
            for (ExprId c : p.args) f(c);
          },
          [&](const node::Pow& p) {
            f(p.base);
            f(p.exp);
          },
          [&](const node::Piecewise& pw) {
            for (const auto& br : pw.branches) f(br.second);
            f(pw.otherwise);
          },
          [&](const node::Forall& q) { f(q.body); },
          [&](const node::Exists& q) { f(q.body); },
          [&](const node::BigO& o) { f(o.arg); },
          for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::RootSum>([&](const auto&) {}),
      },
      node);
}

void check_id(ExprId id, std::size_t size) {
  if (id >= size) panic("ExprPool: ExprId out of range");
}

// The serial walk from `start`: depth-first, children in reverse stored
// order, each node entered once, when it is popped and `enter(id)` accepts
// it (and marks it); appended to its level after its children, with the
// height computed from its children's heights by `height_of`. The nodes
// `skip(id)` names are not pushed.
template <class Levels, class Skip, class Enter, class HeightOf>
void walk_from(ExprId start, const ExprPool& pool, Levels& levels, bool& domain_fact_walk,
               std::vector<WalkEntry>& stack, Skip&& skip, Enter&& enter, HeightOf&& height_of) {
  stack.assign(1, WalkEntry{start, false});
  while (!stack.empty()) {
    WalkEntry e = stack.back();
    stack.pop_back();
    const ExprNode& node = pool.get(e.id);
    if (e.expanded) {
      std::uint32_t h = height_of(e.id, node);
      if (h == NO_HEIGHT) continue;  // cannot happen for a node of the pool
      if (levels.size() <= h) levels.resize(static_cast<std::size_t>(h) + 1);
      levels[h].push_back(e.id);
      continue;
    }
    if (!enter(e.id)) continue;
    if (needs_domain_fact_walk(node)) domain_fact_walk = true;
    stack.push_back({e.id, true});
    for_each_level_child(node, [&](ExprId c) {
      if (!skip(c)) stack.push_back({c, false});
    });
  }
}

// A root with at least this many children of the level walk has the
// subexpressions below it walked in parallel.
constexpr std::size_t kSplitWalkMin = 4096;

std::uint32_t load_height(std::span<const std::uint32_t> heights, ExprId id) {
  return std::atomic_ref<const std::uint32_t>(heights[id]).load(std::memory_order_relaxed);
}
void store_height(std::span<std::uint32_t> heights, ExprId id, std::uint32_t h) {
  std::atomic_ref<std::uint32_t>(heights[id]).store(h, std::memory_order_relaxed);
}

// The height of `id` where another task may be computing it too: the
// heights not known yet below it are computed (each once per call) and
// stored; all tasks store the same values.
std::uint32_t shared_height(ExprId id, const ExprPool& pool, std::span<std::uint32_t> heights) {
  std::uint32_t known = load_height(heights, id);
  if (known != NO_HEIGHT) return known;
  absl::flat_hash_set<ExprId> entered;
  std::vector<WalkEntry> stack{{id, false}};
  while (!stack.empty()) {
    WalkEntry e = stack.back();
    stack.pop_back();
    const ExprNode& node = pool.get(e.id);
    if (e.expanded) {
      bool any = false;
      std::uint32_t top = 0;
      for_each_level_child(node, [&](ExprId c) {
        any = true;
        top = std::max(top, load_height(heights, c));
      });
      store_height(heights, e.id, any ? top + 1 : 0);
      continue;
    }
    if (load_height(heights, e.id) != NO_HEIGHT || !entered.insert(e.id).second) continue;
    stack.push_back({e.id, true});
    for_each_level_child(node, [&](ExprId c) {
      check_id(c, heights.size());
      if (load_height(heights, c) == NO_HEIGHT) stack.push_back({c, false});
    });
  }
  return load_height(heights, id);
}

// walk_levels below a wide root, with the lists the serial walk makes. The
// serial walk takes the root's children in reverse order, each with the
// nodes below it that no child taken before reaches. So the children are
// cut into consecutive runs, and every node gets as owner the last run
// that reaches it (a parallel walk per run raising each node's owner,
// which stops where the owner is already that run or later); then every
// run walks its own nodes serially, in parallel with the others, taking
// the nodes owned by later runs as entered already; the runs' level lists
// joined from the last run to the first, then the root, are the serial
// walk's. A node's height may need children owned by a later run, which
// shared_height computes when their own run has not stored them yet.
void walk_levels_split(ExprId root, const ExprNode& root_node, const std::vector<ExprId>& kids, const ExprPool& pool,
                       LevelWalk& w) {
  const std::size_t k = kids.size();
  const std::size_t runs = std::min(k, 4 * fork_join_thread_count());
  auto run_begin = [&](std::size_t r) { return r * k / runs; };
  if (w.owner.capacity() < w.heights.size()) w.owner.reserve(w.heights.capacity());
  w.owner.assign(w.heights.size(), 0);  // run + 1; 0 for a node no run reaches
  fork_join_for(runs, [&](std::size_t r) {
    const std::uint32_t mark = static_cast<std::uint32_t>(r + 1);
    std::vector<ExprId> stack;
    for (std::size_t i = run_begin(r + 1); i-- > run_begin(r);) {
      stack.assign(1, kids[i]);
      while (!stack.empty()) {
        ExprId v = stack.back();
        stack.pop_back();
        std::atomic_ref<std::uint32_t> owner(w.owner[v]);
        std::uint32_t old = owner.load(std::memory_order_relaxed);
        bool raised = false;
        while (old < mark && !(raised = owner.compare_exchange_weak(old, mark, std::memory_order_relaxed))) {
        }
        if (!raised) continue;
        for_each_level_child(pool.get(v), [&](ExprId c) {
          check_id(c, w.owner.size());
          if (std::atomic_ref<std::uint32_t>(w.owner[c]).load(std::memory_order_relaxed) < mark) stack.push_back(c);
        });
      }
    }
  });
  struct RunLists {
    std::vector<std::vector<ExprId>> levels;
    bool domain_fact_walk = false;
  };
  std::vector<RunLists> lists(runs);
  fork_join_for(runs, [&](std::size_t r) {
    const std::uint32_t mark = static_cast<std::uint32_t>(r + 1);
    RunLists& mine = lists[r];
    std::vector<WalkEntry> stack;
    // Only this run reads or writes the visited flags of its own nodes.
    auto skip = [&](ExprId c) { return w.owner[c] != mark || w.visited[c] != 0; };
    auto enter = [&](ExprId v) {
      if (skip(v)) return false;
      w.visited[v] = 1;
      return true;
    };
    auto height_of = [&](ExprId v, const ExprNode& node) {
      bool any = false;
      std::uint32_t top = 0;
      for_each_level_child(node, [&](ExprId c) {
        any = true;
        std::uint32_t h = load_height(w.heights, c);
        if (h == NO_HEIGHT) h = shared_height(c, pool, w.heights);
        top = std::max(top, h);
      });
      std::uint32_t h = any ? top + 1 : 0;
      store_height(w.heights, v, h);
      return h;
    };
    for (std::size_t i = run_begin(r + 1); i-- > run_begin(r);) {
      walk_from(kids[i], pool, mine.levels, mine.domain_fact_walk, stack, skip, enter, height_of);
    }
  });
  // Each level's list is cut into the runs' pieces, last run first, and
  // the pieces copied into place in parallel.
  std::size_t top = 0;
  for (const RunLists& l : lists) top = std::max(top, l.levels.size());
  std::vector<std::vector<std::size_t>> at(top, std::vector<std::size_t>(runs + 1, 0));
  w.levels.resize(top);
  for (std::size_t h = 0; h < top; ++h) {
    std::size_t size = 0;
    for (std::size_t r = runs; r-- > 0;) {
      at[h][r] = size;
      if (h < lists[r].levels.size()) size += lists[r].levels[h].size();
      if (lists[r].domain_fact_walk) w.domain_fact_walk = true;
    }
    w.levels[h].reserve(size + 1);  // room for the root
    w.levels[h].resize(size);
  }
  fork_join_for(top * runs, [&](std::size_t job) {
    const std::size_t h = job / runs, r = job % runs;
    if (h >= lists[r].levels.size()) return;
    const std::vector<ExprId>& piece = lists[r].levels[h];
    std::copy(piece.begin(), piece.end(), w.levels[h].begin() + static_cast<std::ptrdiff_t>(at[h][r]));
  });
  std::uint32_t h = node_height_from_children(root_node, w.heights);
  w.heights[root] = h;
  if (w.levels.size() <= h) w.levels.resize(static_cast<std::size_t>(h) + 1);
  w.levels[h].push_back(root);
}

}  // namespace

// The height walk of one pass: fills `heights` and `levels` for every
// distinct node of root.
void walk_levels(ExprId root, const ExprPool& pool, LevelWalk& w) {
  std::size_t n = pool.len();
  // Room for the nodes the pass will add, so that the next pass's walk
  // reuses the memory (first touches of fresh pages are costly).
  if (w.heights.capacity() < n) {
    w.heights.reserve(n + n / 2);
    w.visited.reserve(n + n / 2);
  }
  w.heights.assign(n, NO_HEIGHT);
  w.visited.assign(n, 0);
  w.levels.clear();
  w.domain_fact_walk = false;
  check_id(root, n);
  const ExprNode& root_node = pool.get(root);
  std::vector<ExprId> kids;
  for_each_level_child(root_node, [&](ExprId c) {
    check_id(c, n);
    kids.push_back(c);
  });
  if (kids.size() >= kSplitWalkMin && fork_join_thread_count() > 1) {
    w.visited[root] = 1;
    if (needs_domain_fact_walk(root_node)) w.domain_fact_walk = true;
    walk_levels_split(root, root_node, kids, pool, w);
    return;
  }
  std::vector<WalkEntry> stack;
  auto skip = [&](ExprId c) {
    check_id(c, n);
    return w.visited[c] != 0;
  };
  auto enter = [&](ExprId v) {
    if (w.visited[v]) return false;
    w.visited[v] = 1;
    return true;
  };
  auto height_of = [&](ExprId v, const ExprNode& node) {
    std::uint32_t h = node_height_from_children(node, w.heights);
    w.heights[v] = h;
    return h;
  };
  walk_from(root, pool, w.levels, w.domain_fact_walk, stack, skip, enter, height_of);
}

namespace {

// Merges the refused expansions of the nodes of root into `into` in the
// sequential engine's order: depth-first, children in stored order, each
// node once, after its children.
void merge_in_sequential_order(ExprId root, const ExprPool& pool,
                               const absl::flat_hash_map<ExprId, ExpansionLimits>& by_node, ExpansionLimits& into) {
  std::vector<std::uint8_t> visited(pool.len(), 0);
  std::vector<WalkEntry> stack{{root, false}};
  std::vector<ExprId> children;
  while (!stack.empty()) {
    WalkEntry e = stack.back();
    stack.pop_back();
    if (e.expanded) {
      if (auto it = by_node.find(e.id); it != by_node.end()) into.merge(it->second);
      continue;
    }
    if (visited[e.id]) continue;
    visited[e.id] = 1;
    stack.push_back({e.id, true});
    children.clear();
    for_each_level_child(pool.get(e.id), [&](ExprId c) { children.push_back(c); });
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
      if (!visited[*c]) stack.push_back({*c, false});
    }
  }
}

void append_redex_steps(std::vector<DerivationStep>& to, std::vector<DerivationStep>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

std::uint32_t node_height_from_children(const ExprNode& node, std::span<const std::uint32_t> heights) {
  bool any = false;
  bool unknown = false;
  std::uint32_t top = 0;
  for_each_level_child(node, [&](ExprId c) {
    any = true;
    check_id(c, heights.size());
    std::uint32_t h = heights[c];
    if (h == NO_HEIGHT) {
      unknown = true;
    } else {
      top = std::max(top, h);
    }
  });
  if (!any) return 0;
  if (unknown) return NO_HEIGHT;
  return top + 1;
}

void push_unvisited_children(const ExprNode& node, std::span<const std::uint8_t> visited,
                             std::vector<WalkEntry>& walk_stack) {
  for_each_level_child(node, [&](ExprId c) {
    check_id(c, visited.size());
    if (!visited[c]) walk_stack.push_back({c, false});
  });
}

ExprId rebuild_with_rewritten_children(ExprId id, const ExprNode& node, ExprPool& pool,
                                       std::span<const std::uint32_t> rewritten) {
  auto map = [&](ExprId c) -> ExprId {
    check_id(c, rewritten.size());
    std::uint32_t r = rewritten[c];
    if (r == NOT_REWRITTEN) panic("level-scheduled rewrite: a child was not rewritten before its parent");
    return r;
  };
  auto map_all = [&](const auto& args, std::vector<ExprId>& out) {
    out.reserve(args.size());
    bool changed = false;
    for (ExprId a : args) {
      ExprId r = map(a);
      changed = changed || r != a;
      out.push_back(r);
    }
    return changed;
  };
  return rebuild_with_children(id, node, pool, map, map_all, map_all);
}

void redex_rewrite_node(ExprId id, ExprPool& pool, const ScreenedRules& rules, std::span<std::uint32_t> rewritten,
                        std::vector<DerivationStep>& steps, ExpansionLimits& limits) {
  ExprId rebuilt = rebuild_with_rewritten_children(id, pool.get(id), pool, rewritten);
  rewritten[id] = apply_rules_par(rebuilt, pool, rules, steps, limits);
}

namespace {

// A level of fewer than PARALLEL_LEVEL_MIN nodes still runs as parallel
// tasks when its nodes rebuild from at least this many grandchildren in
// all: near the root of a tree of sums every node gathers a large part of
// the leaves, and such a level would otherwise hold one thread per node for
// the whole of its work.
constexpr std::size_t kHeavyLevelMin = 4096;

std::size_t redex_arg_count(const ExprNode& node) {
  if (const auto* a = std::get_if<node::Add>(&node)) return a->args.size();
  if (const auto* m = std::get_if<node::Mul>(&node)) return m->args.size();
  if (const auto* f = std::get_if<node::Func>(&node)) return f->args.size();
  return 0;
}

bool redex_level_is_heavy(std::span<const ExprId> level, const ExprPool& pool,
                          std::span<const std::uint32_t> rewritten) {
  if (level.size() < 2 || level.size() >= PARALLEL_LEVEL_MIN) return false;
  std::size_t weight = 0;
  for (ExprId id : level) {
    for_each_level_child(pool.get(id), [&](ExprId c) {
      std::uint32_t r = rewritten[c];
      if (r != NOT_REWRITTEN) weight += redex_arg_count(pool.get(r));
    });
  }
  return weight >= kHeavyLevelMin;
}

}  // namespace

void run_level(std::size_t n, const std::function<void(std::size_t)>& task) {
  if (n < PARALLEL_LEVEL_MIN) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return;
  }
  fork_join_for(n, task);
}

DerivationLog redex_simplify(ExprId expr, ExprPool& pool, const SimplifyConfig& config) {
  const SharedRules shared(default_rules(config));
  const ScreenedRules& rules = shared.screened;
  std::vector<DerivationStep> steps;
  ExpansionLimits limits;
  ExprId root = expr;
  LevelWalk walk;
  PassVector<std::uint32_t> rewritten;
  bool fact_walk = true;
  for (std::uint64_t pass = 1; pass <= config.max_passes; ++pass) {
    walk_levels(root, pool, walk);
    // With room for the nodes the pass adds (see walk_levels).
    if (rewritten.capacity() < pool.len()) rewritten.reserve(pool.len() + pool.len() / 2);
    rewritten.assign(pool.len(), NOT_REWRITTEN);
    // The step lists of the pass's tasks, in level order and within a level
    // in task order, joined once at the end of the pass.
    std::vector<std::vector<DerivationStep>> pass_steps;
    absl::flat_hash_map<ExprId, ExpansionLimits> pass_limits;
    for (const PassVector<ExprId>& level : walk.levels) {
      // Each task takes a run of consecutive nodes and appends their steps
      // to a list of its own, so the lists joined in task order are the
      // steps in level order.
      const std::size_t n = level.size();
      const std::size_t per = items_per_task(n);
      const std::size_t tasks = (n + per - 1) / per;
      const std::size_t first_task = pass_steps.size();
      pass_steps.resize(first_task + tasks);
      // The refused expansions of each node that has any, per task.
      std::vector<std::vector<std::pair<ExprId, ExpansionLimits>>> task_limits(tasks);
      auto task = [&](std::size_t t) {
        for (std::size_t i = t * per; i < std::min(n, (t + 1) * per); ++i) {
          // A symbol, integer or float no rule is tried on is its own
          // result with no steps; the leaves are most of a wide
          // expression's nodes.
          const NodeKind kind = pool.kind(level[i]);
          if ((kind == NodeKind::Symbol || kind == NodeKind::Integer || kind == NodeKind::Float) &&
              (shared.kinds & kind_bit_of(kind)) == 0) {
            rewritten[level[i]] = level[i];
            continue;
          }
          ExpansionLimits own;
          redex_rewrite_node(level[i], pool, rules, rewritten, pass_steps[first_task + t], own);
          if (!own.empty()) task_limits[t].emplace_back(level[i], std::move(own));
        }
      };
      if (redex_level_is_heavy(level, pool, rewritten)) {
        fork_join_for(tasks, task);
      } else {
        run_level(tasks, task);
      }
      for (auto& of_task : task_limits) {
        for (auto& [id, own] : of_task) pass_limits.emplace(id, std::move(own));
      }
    }
    ExprId next = rewritten[root];
    if (!pass_limits.empty()) merge_in_sequential_order(root, pool, pass_limits, limits);
    join_steps_par(steps, pass_steps, [](std::vector<DerivationStep>& s) -> std::vector<DerivationStep>& { return s; });
    if (next == root) {
      // This pass walked every node of the result.
      fact_walk = walk.domain_fact_walk;
      break;
    }
    root = next;
  }
  if (config.expand) limits.append_steps(steps);
  std::vector<SideCondition> facts = config.facts;
  if (fact_walk) append_domain_facts(pool, root, facts);
  if (!facts.empty()) {
    DerivationLog rebuilt = colored_rebuild(root, pool, facts);
    append_redex_steps(steps, std::move(rebuilt.steps));
    root = rebuilt.value;
  }
  return DerivationLog{root, std::move(steps)};
}

DerivationLog simplify_redex(ExprId expr, ExprPool& pool) { return redex_simplify(expr, pool, SimplifyConfig{}); }

bool simplify_strategy(ExprId expr, ExprPool& pool) {
  if (fork_join_thread_count() < PARALLEL_LEVEL_MIN) return true;
  LevelWalk walk;
  walk_levels(expr, pool, walk);
  std::size_t count = 0;
  std::uint32_t top = 0;
  for (std::size_t h = 0; h < walk.levels.size(); ++h) {
    if (walk.levels[h].empty()) continue;
    count += walk.levels[h].size();
    top = static_cast<std::uint32_t>(h);
  }
  std::uint32_t levels = top + 1u;
  if (levels <= 1) levels = 1;
  return static_cast<double>(count) / static_cast<double>(levels) < 8.0;
}

DerivationLog simplify_auto(ExprId expr, ExprPool& pool) {
  if (simplify_strategy(expr, pool)) return simplify_redex(expr, pool);
  return simplify_par_cached(expr, pool, SimplifyConfig{});
}

}  // namespace veltrane
