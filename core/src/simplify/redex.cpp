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

#include <algorithm>
#include <utility>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/children.hpp"
#include "simplify/fork_join.hpp"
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

struct LevelWalk {
  std::vector<std::uint32_t> heights;
  std::vector<std::uint8_t> visited;
  std::vector<std::vector<ExprId>> levels;
  // A node of the walk needs the domain-fact walk (needs_domain_fact_walk).
  bool domain_fact_walk = false;
};

// The height walk of one pass: fills `heights` and `levels` for every
// distinct node of root.
void walk_levels(ExprId root, const ExprPool& pool, LevelWalk& w) {
  std::size_t n = pool.len();
  w.heights.assign(n, NO_HEIGHT);
  w.visited.assign(n, 0);
  w.levels.clear();
  w.domain_fact_walk = false;
  check_id(root, n);
  std::vector<WalkEntry> stack{{root, false}};
  while (!stack.empty()) {
    WalkEntry e = stack.back();
    stack.pop_back();
    const ExprNode& node = pool.get(e.id);
    if (e.expanded) {
      std::uint32_t h = node_height_from_children(node, w.heights);
      w.heights[e.id] = h;
      if (h == NO_HEIGHT) continue;  // cannot happen for a node of the pool
      if (w.levels.size() <= h) w.levels.resize(static_cast<std::size_t>(h) + 1);
      w.levels[h].push_back(e.id);
      continue;
    }
    if (w.visited[e.id]) continue;
    w.visited[e.id] = 1;
    if (needs_domain_fact_walk(node)) w.domain_fact_walk = true;
    stack.push_back({e.id, true});
    push_unvisited_children(node, w.visited, stack);
  }
}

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

std::uint32_t node_height_from_children(const ExprNode& node, const std::vector<std::uint32_t>& heights) {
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

void push_unvisited_children(const ExprNode& node, const std::vector<std::uint8_t>& visited,
                             std::vector<WalkEntry>& walk_stack) {
  for_each_level_child(node, [&](ExprId c) {
    check_id(c, visited.size());
    if (!visited[c]) walk_stack.push_back({c, false});
  });
}

ExprId rebuild_with_rewritten_children(ExprId id, const ExprNode& node, ExprPool& pool,
                                       const std::vector<std::uint32_t>& rewritten) {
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

void redex_rewrite_node(ExprId id, ExprPool& pool, const ScreenedRules& rules, std::vector<std::uint32_t>& rewritten,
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

bool redex_level_is_heavy(const std::vector<ExprId>& level, const ExprPool& pool,
                          const std::vector<std::uint32_t>& rewritten) {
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
  RuleList list = default_rules(config);
  const ScreenedRules rules(list);
  std::vector<DerivationStep> steps;
  ExpansionLimits limits;
  ExprId root = expr;
  LevelWalk walk;
  std::vector<std::uint32_t> rewritten;
  bool fact_walk = true;
  for (std::uint64_t pass = 1; pass <= config.max_passes; ++pass) {
    walk_levels(root, pool, walk);
    rewritten.assign(pool.len(), NOT_REWRITTEN);
    // The step lists of the pass's tasks, in level order and within a level
    // in task order, joined once at the end of the pass.
    std::vector<std::vector<DerivationStep>> pass_steps;
    absl::flat_hash_map<ExprId, ExpansionLimits> pass_limits;
    for (const std::vector<ExprId>& level : walk.levels) {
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
