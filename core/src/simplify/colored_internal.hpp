#pragma once
// Shared by the files of the assumption-guarded rebuild: the guarded rule
// table, the two layers of classes and their congruence closure, and the
// children the rebuild walks.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "simplify/simplify.hpp"

namespace veltrane::colored {

using IdSet = absl::flat_hash_set<ExprId, KeyedIntHash>;

// A guarded rewrite: the result and the conditions it needs (none: it holds
// unconditionally).
struct GuardedRewrite {
  ExprId result;
  std::vector<SideCondition> conditions;
};

// One entry of the guarded rule table; apply looks at the node's own
// structure (not its class) and builds its result through the pool.
struct GuardedRule {
  const char* name;
  std::optional<GuardedRewrite> (*apply)(const ExprNode& node, ExprPool& pool);
};

// The nine guarded rules, in table order (guarded_rules.cpp).
std::span<const GuardedRule> guarded_rules();

enum class Layer { Base, Colored };

using IdLists = absl::flat_hash_map<ExprId, std::vector<ExprId>, KeyedIntHash>;

// One union-find layer: the parent links, and the members of every class
// that holds more than one node, listed under the class's root. A class
// absent from `members` is a single node.
struct LayerClasses {
  ParentMap parent;
  IdLists members;
};

// The classes of one rebuild: a base layer of unconditional equalities and a
// colored layer that also holds those valid under the facts. Every base merge
// is repeated in the colored layer.
struct ColoredClasses {
  LayerClasses base;
  LayerClasses colored;
  // The sub-expressions the rules are tried on.
  IdSet nodes;
  // For every node id, its occurrences as an argument of the sums,
  // products, powers and function applications of `nodes`: (user, position;
  // a power's base is position 0, its exponent 1). Built when a congruence
  // closure first needs it (most rebuilds merge nothing), kept up to date
  // as nodes join afterwards.
  absl::flat_hash_map<ExprId, std::vector<std::pair<ExprId, std::uint32_t>>, KeyedIntHash> users;
  bool users_ready = false;

  // Records the argument occurrences of the node `id` of `nodes`.
  void add_users(const ExprPool& pool, ExprId id);
  void ensure_users(const ExprPool& pool);

  LayerClasses& layer(Layer l) { return l == Layer::Base ? base : colored; }
  ExprId root(Layer l, ExprId id) { return union_find_root(layer(l).parent, id); }
  // Whether the layer has had a merge: until it has, every class is a single
  // node, and distinct nodes are never congruent (interning would have made
  // them one node).
  bool merged(Layer l) { return !layer(l).members.empty(); }

  struct Linked {
    std::vector<ExprId> moved;  // the members of the class that got a new root
    bool root_was_alone;        // the class of the new root was a single node
  };
  // Makes root `to` the parent of root `from` in the layer (two different
  // roots) and joins their member lists.
  Linked link(Layer l, ExprId from, ExprId to);
};

// Merges congruent classes of one layer: up to 16 passes while a pass merges
// something. A pass visits the nodes u of `nodes` in ascending id; with r the
// root of u's class, every node w of `nodes` outside r's class that is
// congruent to r's node is merged in ascending id, making root(lo) the
// parent of root(hi), lo and hi the smaller and larger of r and w. A base
// merge is repeated in the colored layer. True when something was merged.
//
// Only nodes with an argument in a class of several nodes can be congruent
// to a node other than themselves, so only those, and the members of such
// classes, are looked at; the congruent candidates are found through a
// signature table updated argument by argument as classes merge. The
// merges, and so the roots, are those of comparing every pair in that order.
bool congruence_close(ColoredClasses& classes, const ExprPool& pool, Layer layer);

// The children the rebuild collects and extracts: sum and product arguments,
// base then exponent, function and predicate arguments, Piecewise conditions
// and values pair by pair then the otherwise branch, a quantifier's variable
// then body, the BigO argument. Nothing inside a RootSum: its body speaks of
// its bound variable, so no fact about a free symbol of the same name holds
// there.
std::size_t child_count(const ExprNode& node);
ExprId child_at(const ExprNode& node, std::size_t i);

}  // namespace veltrane::colored
