// The assumption-guarded rebuild.
//
// Identities such as exp(log x) = x hold only under conditions, so the rule
// passes never apply them. After the passes, the rebuild tries the guarded
// rule table on every sub-expression and records each accepted rewrite as
// an equality between classes of sub-expressions, kept in two union-find
// layers: the base layer for equalities that need no condition, the colored
// layer also for those that hold under the facts. A rewrite with conditions
// is accepted only when each condition is literally one of the facts.
//
// Rounds (at most 32): try every rule on every node of the node set, in
// ascending id and table order (a success does not stop the later rules);
// merge the class of the node into the class of the result, so the last
// accepted rewrite of a class decides its representative unless a later
// congruence merge intervenes; close both layers under congruence; if
// anything was accepted, rebuild the expression from the representatives
// and add its sub-expressions to the node set, so the next round sees the
// nodes the rewrites created. Finally the expression is rebuilt once more.
//
// Everything runs on explicit stacks, so any depth is followed. Rebuilding
// is memoised per class: a class whose rebuild met no cycle (a class that
// reaches itself through the classes of its children) rebuilds the same
// way wherever it occurs, so it is rebuilt once; a cyclic one is rebuilt
// per occurrence, the cycle cut where it closes.

#include <algorithm>

#include "base/panic.hpp"
#include "simplify/colored_internal.hpp"

namespace veltrane {
namespace colored {

std::size_t child_count(const ExprNode& n) {
  switch (kind_of(n)) {
    case NodeKind::Add: return std::get<node::Add>(n).args.size();
    case NodeKind::Mul: return std::get<node::Mul>(n).args.size();
    case NodeKind::Pow: return 2;
    case NodeKind::Func: return std::get<node::Func>(n).args.size();
    case NodeKind::Piecewise: return 2 * std::get<node::Piecewise>(n).branches.size() + 1;
    case NodeKind::Predicate: return std::get<node::Predicate>(n).args.size();
    case NodeKind::Forall:
    case NodeKind::Exists: return 2;
    case NodeKind::BigO: return 1;
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
    case NodeKind::RootSum: return 0;  // leaves, and RootSum
  }
  panic("child_count: unknown node kind");
}

ExprId child_at(const ExprNode& n, std::size_t i) {
  switch (kind_of(n)) {
    case NodeKind::Add: return std::get<node::Add>(n).args[i];
    case NodeKind::Mul: return std::get<node::Mul>(n).args[i];
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return i == 0 ? p.base : p.exp;
    }
    case NodeKind::Func: return std::get<node::Func>(n).args[i];
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(n);
      if (i == 2 * pw.branches.size()) return pw.otherwise;
      const auto& [cond, value] = pw.branches[i / 2];
      return i % 2 == 0 ? cond : value;
    }
    case NodeKind::Predicate: return std::get<node::Predicate>(n).args[i];
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(n);
      return i == 0 ? q.var : q.body;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(n);
      return i == 0 ? q.var : q.body;
    }
    case NodeKind::BigO: return std::get<node::BigO>(n).arg;
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
    case NodeKind::RootSum: break;
  }
  panic("child_at: node without children");
}

namespace {

// Only these kinds match a guarded rule, and only these can be congruent to
// a node other than themselves.
bool may_match_a_rule(NodeKind k) {
  return k == NodeKind::Func || k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow;
}

class Rebuild {
 public:
  Rebuild(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts)
      : expr_(expr), pool_(pool), have_facts_(!facts.empty()), layer_(facts.empty() ? Layer::Base : Layer::Colored) {
    for (const SideCondition& f : facts) {
      switch (f.kind) {
        case SideCondition::Positive: positive_.insert(f.expr); break;
        case SideCondition::NonZero: non_zero_.insert(f.expr); break;
        case SideCondition::InDomain: domains_[f.expr].push_back(f.domain); break;
      }
    }
  }

  DerivationLog run() {
    collect(expr_);
    std::optional<ExprId> rebuilt;
    std::uint64_t merges_at_rebuild = 0;
    for (int round = 0; round < 32; ++round) {
      std::vector<ExprId> list(classes_.nodes.begin(), classes_.nodes.end());
      std::sort(list.begin(), list.end());
      bool changed = false;
      for (ExprId v : list) changed = try_rules(v) || changed;
      if (congruence_close(classes_, pool_, Layer::Base)) ++merges_;
      if (have_facts_ && congruence_close(classes_, pool_, Layer::Colored)) ++merges_;
      if (!changed) break;
      rebuilt = extract(expr_);
      merges_at_rebuild = merges_;
      collect(*rebuilt);
    }
    // The classes may have changed since the last rebuild (or there was
    // none yet).
    if (!rebuilt || merges_ != merges_at_rebuild) rebuilt = extract(expr_);
    if (*rebuilt != expr_ && steps_.empty()) steps_.push_back(DerivationStep{"colored_rebuild", expr_, *rebuilt, {}});
    return DerivationLog{*rebuilt, std::move(steps_)};
  }

 private:
  // --- conditions ---------------------------------------------------------------

  bool satisfied(const SideCondition& c) const {
    switch (c.kind) {
      case SideCondition::Positive: return positive_.contains(c.expr);
      case SideCondition::NonZero: return positive_.contains(c.expr) || non_zero_.contains(c.expr);
      case SideCondition::InDomain: {
        auto it = domains_.find(c.expr);
        if (it == domains_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](Domain d) { return domain_implies(d, c.domain); });
      }
    }
    return false;
  }

  // Whether a fact "in `known`" satisfies the condition "in `wanted`".
  static bool domain_implies(Domain known, Domain wanted) {
    switch (wanted) {
      case Domain::Real: return known != Domain::Complex;
      case Domain::NonNegative:
      case Domain::NonZero: return known == wanted || known == Domain::Positive;
      default: return known == wanted;
    }
  }

  // --- one round's rewrites --------------------------------------------------------

  bool try_rules(ExprId v) {
    const ExprNode& n = pool_.get(v);
    if (!may_match_a_rule(kind_of(n))) return false;
    bool changed = false;
    for (const GuardedRule& rule : guarded_rules()) {
      std::optional<GuardedRewrite> rw = rule.apply(n, pool_);
      if (!rw) continue;
      ExprId r = rw->result;
      if (rw->conditions.empty()) {
        ExprId bv = classes_.root(Layer::Base, v);
        ExprId br = classes_.root(Layer::Base, r);
        if (bv == br) continue;
        classes_.link(Layer::Base, bv, br);
        ExprId cv = classes_.root(Layer::Colored, v);
        ExprId cr = classes_.root(Layer::Colored, r);
        if (cv != cr) classes_.link(Layer::Colored, cv, cr);
        steps_.push_back(DerivationStep{rule.name, v, r, {}});
      } else {
        if (!have_facts_) continue;
        if (!std::all_of(rw->conditions.begin(), rw->conditions.end(),
                         [&](const SideCondition& c) { return satisfied(c); })) {
          continue;
        }
        ExprId cv = classes_.root(Layer::Colored, v);
        ExprId cr = classes_.root(Layer::Colored, r);
        if (cv == cr) continue;
        classes_.link(Layer::Colored, cv, cr);
        steps_.push_back(DerivationStep{rule.name, v, r, std::move(rw->conditions)});
      }
      ++merges_;
      changed = true;
    }
    return changed;
  }

  // Inserts `root` and every sub-expression reachable from it.
  void collect(ExprId root) {
    std::vector<ExprId> todo{root};
    while (!todo.empty()) {
      ExprId id = todo.back();
      todo.pop_back();
      if (!classes_.nodes.insert(id).second) continue;
      if (classes_.users_ready) classes_.add_users(pool_, id);
      const ExprNode& n = pool_.get(id);
      for (std::size_t i = 0, k = child_count(n); i < k; ++i) todo.push_back(child_at(n, i));
    }
  }

  // --- rebuilding from representatives ------------------------------------------------

  struct Frame {
    ExprId r;
    const ExprNode* node;
    std::size_t count;
    std::vector<ExprId> kids;
    bool cyclic;
  };

  // Starts the rebuild of `e`'s class. Either answers at once (a leaf, a
  // class already rebuilt, or a class whose rebuild is in progress further
  // up, which cuts the cycle there) or pushes a frame.
  bool enter(ExprId e, std::vector<Frame>& stack, ExprId& out, bool& cyclic) {
    ExprId r = classes_.root(layer_, e);
    if (in_progress_.contains(r)) {
      out = r;
      cyclic = true;
      return false;
    }
    if (auto it = memo_.find(r); it != memo_.end()) {
      out = it->second;
      cyclic = false;
      return false;
    }
    const ExprNode& n = pool_.get(r);
    NodeKind k = kind_of(n);
    if (k == NodeKind::Symbol || k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float ||
        k == NodeKind::RootSum) {
      out = r;
      cyclic = false;
      return false;
    }
    in_progress_.insert(r);
    std::size_t count = child_count(n);
    stack.push_back(Frame{r, &n, count, {}, false});
    stack.back().kids.reserve(count);
    return true;
  }

  ExprId extract(ExprId expr) {
    memo_.clear();
    in_progress_.clear();
    std::vector<Frame> stack;
    ExprId out;
    bool cyclic;
    if (!enter(expr, stack, out, cyclic)) return out;
    while (true) {
      Frame& f = stack.back();
      if (f.kids.size() < f.count) {
        ExprId child = child_at(*f.node, f.kids.size());
        if (enter(child, stack, out, cyclic)) continue;  // f may be stale now
        f.kids.push_back(out);
        f.cyclic = f.cyclic || cyclic;
        continue;
      }
      ExprId built = build(f.r, *f.node, f.kids);
      in_progress_.erase(f.r);
      bool frame_cyclic = f.cyclic;
      if (!frame_cyclic) memo_.emplace(f.r, built);
      stack.pop_back();
      if (stack.empty()) return built;
      stack.back().kids.push_back(built);
      stack.back().cyclic = stack.back().cyclic || frame_cyclic;
    }
  }

  // The node of `r` rebuilt over the rebuilt children. Unchanged children
  // give `r` itself wherever interning (and, for sums and products, the
  // canonical ordering of their constructors) would return it anyway.
  ExprId build(ExprId r, const ExprNode& n, std::vector<ExprId>& kids) {
    switch (kind_of(n)) {
      case NodeKind::Add: {
        if (kids.empty()) return pool_.integer(0);
        if (kids.size() == 1) return kids[0];
        if (kids == std::get<node::Add>(n).args && canonical_sum(kids)) return r;
        return pool_.add(std::move(kids));
      }
      case NodeKind::Mul: {
        if (kids.empty()) return pool_.one();
        if (kids.size() == 1) return kids[0];
        if (kids == std::get<node::Mul>(n).args && canonical_product(kids)) return r;
        return pool_.mul(std::move(kids));
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (kids[0] == p.base && kids[1] == p.exp) return r;
        return pool_.intern(node::Pow{kids[0], kids[1]});
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (kids == f.args) return r;
        return pool_.intern(node::Func{f.name, std::move(kids)});
      }
      case NodeKind::Piecewise: {
        const auto& pw = std::get<node::Piecewise>(n);
        std::vector<std::pair<ExprId, ExprId>> branches;
        branches.reserve(pw.branches.size());
        for (std::size_t i = 0; i < pw.branches.size(); ++i) branches.emplace_back(kids[2 * i], kids[2 * i + 1]);
        ExprId otherwise = kids.back();
        if (branches == pw.branches && otherwise == pw.otherwise) return r;
        return pool_.intern(node::Piecewise{std::move(branches), otherwise});
      }
      case NodeKind::Predicate: {
        const auto& p = std::get<node::Predicate>(n);
        if (kids == p.args) return r;
        return pool_.intern(node::Predicate{p.kind, std::move(kids)});
      }
      case NodeKind::Forall: {
        const auto& q = std::get<node::Forall>(n);
        if (kids[0] == q.var && kids[1] == q.body) return r;
        return pool_.intern(node::Forall{kids[0], kids[1]});
      }
      case NodeKind::Exists: {
        const auto& q = std::get<node::Exists>(n);
        if (kids[0] == q.var && kids[1] == q.body) return r;
        return pool_.intern(node::Exists{kids[0], kids[1]});
      }
      case NodeKind::BigO: {
        if (kids[0] == std::get<node::BigO>(n).arg) return r;
        return pool_.intern(node::BigO{kids[0]});
      }
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
      case NodeKind::RootSum: break;
    }
    return r;
  }

  // ExprPool::add would return an Add of exactly these arguments: none of
  // them a sum to splice, already in ascending order.
  bool canonical_sum(const std::vector<ExprId>& args) const {
    for (ExprId a : args) {
      if (pool_.kind(a) == NodeKind::Add) return false;
    }
    return std::is_sorted(args.begin(), args.end());
  }

  // The same for ExprPool::mul, which sorts only when every factor commutes.
  bool canonical_product(const std::vector<ExprId>& args) const {
    bool all_commute = true;
    for (ExprId a : args) {
      if (pool_.kind(a) == NodeKind::Mul) return false;
      all_commute = all_commute && pool_.is_commutative(a);
    }
    return !all_commute || std::is_sorted(args.begin(), args.end());
  }

  ExprId expr_;
  ExprPool& pool_;
  bool have_facts_;
  Layer layer_;  // the layer the rebuild reads
  IdSet positive_;
  IdSet non_zero_;
  absl::flat_hash_map<ExprId, std::vector<Domain>, KeyedIntHash> domains_;
  ColoredClasses classes_;
  std::vector<DerivationStep> steps_;
  std::uint64_t merges_ = 0;
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> memo_;
  IdSet in_progress_;
};

}  // namespace

void ColoredClasses::add_users(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (!may_match_a_rule(kind_of(n))) return;
  for (std::size_t i = 0, k = child_count(n); i < k; ++i) {
    users[child_at(n, i)].emplace_back(id, static_cast<std::uint32_t>(i));
  }
}

void ColoredClasses::ensure_users(const ExprPool& pool) {
  if (users_ready) return;
  for (ExprId id : nodes) add_users(pool, id);
  users_ready = true;
}

}  // namespace colored

DerivationLog colored_rebuild(ExprId expr, ExprPool& pool, const std::vector<SideCondition>& facts) {
  return colored::Rebuild(expr, pool, facts).run();
}

}  // namespace veltrane
