// Congruence closure of one layer of the guarded rebuild's classes.
//
// Two nodes are congruent when they have the same operator (kind, and name
// for a function) and their arguments are, position by position, in the
// same class. Only sums, products, powers and function applications can be
// congruent to a node other than themselves: symbols and integers are
// congruent only to equal nodes, which interning makes the same node, and
// the other kinds never count.
//
// The merge order is fixed: a pass visits the nodes u in ascending id; with
// r the root of u's class, every node w outside r's class that is congruent
// to r's node is merged in ascending id, making root(lo) the parent of
// root(hi) (lo and hi the smaller and larger of r and w). Later comparisons
// see the classes as they are after the earlier merges.
//
// Two distinct congruent nodes differ in some argument position where their
// arguments are distinct members of one class, so both have an argument in
// a class of several nodes. The closure therefore looks only at such nodes
// ("candidates") and at the members of such classes (the u whose root may
// be a candidate), leaving the untouched bulk of a large expression alone.
// Candidates sit in a table from signature (operator and the roots of the
// argument classes) to the candidates that have it, kept current: when a
// merge gives a class a new root, each occurrence of its members as an
// argument moves its user to the new signature, at a cost independent of
// the user's arity, and users of a class that stops being a single node
// join the table. The u still to visit form an ordered set, so a node that
// becomes relevant during a pass is visited in that pass when its id lies
// ahead. The outcome is that of comparing every pair in the fixed order.

#include <absl/container/btree_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "simplify/colored_internal.hpp"

namespace veltrane::colored {

ColoredClasses::Linked ColoredClasses::link(Layer l, ExprId from, ExprId to) {
  LayerClasses& c = layer(l);
  c.parent[from] = to;
  Linked out{{from}, false};
  if (auto it = c.members.find(from); it != c.members.end()) {
    out.moved = std::move(it->second);
    c.members.erase(it);
  }
  std::vector<ExprId>& into = c.members[to];
  if (into.empty()) {
    into.push_back(to);
    out.root_was_alone = true;
  }
  into.insert(into.end(), out.moved.begin(), out.moved.end());
  return out;
}

namespace {

// The operator and arity of a candidate with a hash of its argument roots.
// The hash is a sum of one keyed hash per (position, root), so a change of
// one argument's root updates it in constant time; candidates with equal
// keys are compared argument by argument.
struct Key {
  NodeKind kind = NodeKind::Symbol;
  std::string_view name;  // functions only; points into the pool's node
  std::size_t arity = 0;
  std::uint64_t roots_hash = 0;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  HashKeys keys = next_thread_hash_keys();
  std::size_t operator()(const Key& k) const {
    SipHasher13 h(keys);
    h.write_u8(static_cast<std::uint8_t>(k.kind));
    h.write_text(k.name);
    h.write_u64(k.arity);
    h.write_u64(k.roots_hash);
    return static_cast<std::size_t>(h.finish());
  }
};

// A node's signature under the current classes: its key and the root of
// each argument's class.
struct Signature {
  Key key;
  std::vector<ExprId> roots;
};

// The arguments a congruence compares, for the kinds that can be congruent
// to another node; null otherwise. Powers use `pair` for (base, exponent).
std::optional<std::span<const ExprId>> congruence_args(const ExprNode& n, Key& key, std::vector<ExprId>& pair) {
  key.kind = kind_of(n);
  key.name = {};
  switch (key.kind) {
    case NodeKind::Add: return std::get<node::Add>(n).args.span();
    case NodeKind::Mul: return std::get<node::Mul>(n).args.span();
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      pair = {p.base, p.exp};
      return std::span<const ExprId>(pair);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      key.name = f.name;
      return f.args.span();
    }
    default: return std::nullopt;
  }
}

class Closure {
 public:
  Closure(ColoredClasses& classes, const ExprPool& pool, Layer layer) : classes_(classes), pool_(pool), layer_(layer) {}

  bool run() {
    for (const auto& [root, members] : classes_.layer(layer_).members) {
      for (ExprId m : members) became_relevant(m);
    }
    bool any = false;
    for (int pass = 0; pass < 16; ++pass) {
      bool merged = false;
      for (auto it = pending_.begin(); it != pending_.end(); it = pending_.upper_bound(current_)) {
        current_ = *it;
        merged = visit(current_) || merged;
      }
      if (!merged) break;
      any = true;
    }
    return any;
  }

 private:
  ExprId root(ExprId id) { return classes_.root(layer_, id); }

  std::uint64_t term(std::size_t position, ExprId r) const {
    SipHasher13 h(position_keys_);
    h.write_u64(position);
    h.write_u32(r);
    return h.finish();
  }

  // The signature of any node, computed afresh; none for kinds that are
  // never congruent to another node.
  std::optional<Signature> signature(ExprId id) {
    Signature s;
    std::vector<ExprId> pair;
    const std::optional<std::span<const ExprId>> args = congruence_args(pool_.get(id), s.key, pair);
    if (!args) return std::nullopt;
    s.key.arity = args->size();
    s.roots.reserve(args->size());
    for (std::size_t i = 0; i < args->size(); ++i) {
      ExprId r = root((*args)[i]);
      s.roots.push_back(r);
      s.key.roots_hash += term(i, r);
    }
    return s;
  }

  // `m` is now in a class of several nodes: it is a u to visit, and its
  // users are candidates, whose signatures follow the new root of m's class.
  void became_relevant(ExprId m) {
    if (classes_.nodes.contains(m)) pending_.insert(m);
    auto it = classes_.users.find(m);
    if (it == classes_.users.end()) return;
    ExprId r = root(m);
    for (auto [p, position] : it->second) refresh(p, position, r);
  }

  void file(ExprId p, const Key& key) {
    auto& v = index_[key];
    v.insert(std::lower_bound(v.begin(), v.end(), p), p);
    if (watch_ != nullptr && key == *watch_) watch_grew_ = true;
  }

  void unfile(ExprId p, const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    auto& v = it->second;
    auto at = std::lower_bound(v.begin(), v.end(), p);
    if (at != v.end() && *at == p) v.erase(at);
    // A wide node changes key once per argument whose class gets a new
    // root; dropping emptied keys keeps the table at one entry per key in
    // use instead of one per key ever held.
    if (v.empty()) index_.erase(it);
  }

  // Brings candidate p up to date at one argument position whose class now
  // has root r (placing p in the table when it is new).
  void refresh(ExprId p, std::size_t position, ExprId r) {
    auto it = candidates_.find(p);
    if (it == candidates_.end()) {
      std::optional<Signature> s = signature(p);
      if (!s) return;
      pending_.insert(p);
      file(p, s->key);
      candidates_.emplace(p, std::move(*s));
      return;
    }
    Signature& s = it->second;
    if (s.roots[position] == r) return;
    unfile(p, s.key);
    s.key.roots_hash += term(position, r) - term(position, s.roots[position]);
    s.roots[position] = r;
    file(p, s.key);
  }

  // root(hi) becomes a child of root(lo); true when the classes differed.
  bool merge(ExprId lo, ExprId hi) {
    ExprId rl = root(lo);
    ExprId rh = root(hi);
    if (rl == rh) return false;
    ColoredClasses::Linked linked = classes_.link(layer_, rh, rl);
    if (layer_ == Layer::Base) {
      ExprId cl = classes_.root(Layer::Colored, lo);
      ExprId ch = classes_.root(Layer::Colored, hi);
      if (cl != ch) classes_.link(Layer::Colored, ch, cl);
    }
    for (ExprId m : linked.moved) became_relevant(m);
    if (linked.root_was_alone) became_relevant(rl);
    return true;
  }

  // r's current signature: kept for a candidate; none for a node of the set
  // that is not a candidate (its arguments are all single-node classes, so
  // only itself is congruent to it); computed for a node outside the set.
  std::optional<Signature> current_signature(ExprId r) {
    if (auto it = candidates_.find(r); it != candidates_.end()) return it->second;
    if (classes_.nodes.contains(r)) return std::nullopt;
    return signature(r);
  }

  // The work of one u of a pass; true when it merged something.
  bool visit(ExprId u) {
    ExprId r = root(u);
    std::optional<Signature> sig = current_signature(r);
    if (!sig) return false;
    bool merged = false;
    bool scanned_any = false;
    ExprId last = 0;
    while (true) {
      auto it = index_.find(sig->key);
      if (it == index_.end()) return merged;
      absl::InlinedVector<ExprId, 8> found(it->second.begin(), it->second.end());
      bool again = false;
      for (ExprId w : found) {
        if (scanned_any && w <= last) continue;
        scanned_any = true;
        last = w;
        if (w == r || root(w) == r) continue;
        if (candidates_.at(w).roots != sig->roots) continue;  // equal keys, other classes
        watch_ = &sig->key;
        watch_grew_ = false;
        bool did = merge(std::min(r, w), std::max(r, w));
        watch_ = nullptr;
        if (!did) continue;
        merged = true;
        // A merge can give r's node a new signature (when r uses one of the
        // merged classes) or bring new candidates to its key: look again,
        // past the last w reached.
        std::optional<Signature> now = current_signature(r);
        if (!now) return merged;
        bool changed = now->roots != sig->roots;
        sig = std::move(now);
        if (changed || watch_grew_) {
          again = true;
          break;
        }
      }
      if (!again) return merged;
    }
  }

  ColoredClasses& classes_;
  const ExprPool& pool_;
  Layer layer_;
  HashKeys position_keys_ = next_thread_hash_keys();
  absl::flat_hash_map<Key, std::vector<ExprId>, KeyHash> index_;  // each list ascending
  absl::flat_hash_map<ExprId, Signature, KeyedIntHash> candidates_;
  // The u to visit (those a pass reaches in ascending order), and the u
  // being visited.
  absl::btree_set<ExprId> pending_;
  ExprId current_ = 0;
  const Key* watch_ = nullptr;
  bool watch_grew_ = false;
};

}  // namespace

bool congruence_close(ColoredClasses& classes, const ExprPool& pool, Layer layer) {
  if (!classes.merged(layer)) return false;
  classes.ensure_users(pool);
  return Closure(classes, pool, layer).run();
}

}  // namespace veltrane::colored
