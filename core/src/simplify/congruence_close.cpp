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
// merge gives a class a new root, the users of its members move to their
// new signature, and users of a class that stops being a single node join
// the table. The u still to visit form an ordered set, so a node that
// becomes relevant during a pass is visited in that pass when its id lies
// ahead. The outcome is that of comparing every pair in the fixed order.

#include <absl/container/btree_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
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

struct Signature {
  NodeKind kind = NodeKind::Symbol;
  std::string_view name;  // functions only; points into the pool's node
  absl::InlinedVector<ExprId, 4> roots;
  bool operator==(const Signature&) const = default;
};

struct SignatureHash {
  HashKeys keys = next_thread_hash_keys();
  std::size_t operator()(const Signature& s) const {
    SipHasher13 h(keys);
    h.write_u8(static_cast<std::uint8_t>(s.kind));
    h.write_text(s.name);
    h.write_u64(s.roots.size());
    for (ExprId r : s.roots) h.write_u32(r);
    return static_cast<std::size_t>(h.finish());
  }
};

// The arguments a congruence compares, for the kinds that can be congruent
// to another node; false otherwise.
bool congruence_args(const ExprNode& n, Signature& s, absl::InlinedVector<ExprId, 4>& args) {
  args.clear();
  s.name = {};
  s.kind = kind_of(n);
  switch (s.kind) {
    case NodeKind::Add: {
      const auto& v = std::get<node::Add>(n).args;
      args.assign(v.begin(), v.end());
      return true;
    }
    case NodeKind::Mul: {
      const auto& v = std::get<node::Mul>(n).args;
      args.assign(v.begin(), v.end());
      return true;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      args = {p.base, p.exp};
      return true;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      s.name = f.name;
      args.assign(f.args.begin(), f.args.end());
      return true;
    }
    default:
      return false;
  }
}

class Closure {
 public:
  Closure(ColoredClasses& classes, const ExprPool& pool, Layer layer)
      : classes_(classes), pool_(pool), layer_(layer) {}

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

  std::optional<Signature> signature(ExprId id) {
    Signature s;
    absl::InlinedVector<ExprId, 4> args;
    if (!congruence_args(pool_.get(id), s, args)) return std::nullopt;
    s.roots.reserve(args.size());
    for (ExprId a : args) s.roots.push_back(root(a));
    return s;
  }

  // `m` is now in a class of several nodes: it is a u to visit, and its
  // users are candidates (moved to their current signature when they are
  // candidates already).
  void became_relevant(ExprId m) {
    if (classes_.nodes.contains(m)) pending_.insert(m);
    auto it = classes_.users.find(m);
    if (it == classes_.users.end()) return;
    for (ExprId p : it->second) place(p);
  }

  // Puts the candidate p under its current signature.
  void place(ExprId p) {
    std::optional<Signature> now = signature(p);
    if (!now) return;
    auto [it, fresh] = key_of_.try_emplace(p, *now);
    if (!fresh) {
      if (*now == it->second) return;
      auto old = index_.find(it->second);
      if (old != index_.end()) {
        auto& v = old->second;
        v.erase(std::remove(v.begin(), v.end(), p), v.end());
      }
      it->second = *now;
    }
    pending_.insert(p);
    auto& v = index_[*now];
    v.insert(std::lower_bound(v.begin(), v.end(), p), p);
    if (watch_ != nullptr && *now == *watch_) watch_grew_ = true;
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

  // The work of one u of a pass; true when it merged something.
  bool visit(ExprId u) {
    ExprId r = root(u);
    std::optional<Signature> sig = signature(r);
    if (!sig) return false;
    bool merged = false;
    bool scanned_any = false;
    ExprId last = 0;
    while (true) {
      auto it = index_.find(*sig);
      if (it == index_.end()) return merged;
      absl::InlinedVector<ExprId, 8> candidates(it->second.begin(), it->second.end());
      bool again = false;
      for (ExprId w : candidates) {
        if (scanned_any && w <= last) continue;
        scanned_any = true;
        last = w;
        if (w == r || root(w) == r) continue;
        watch_ = &*sig;
        watch_grew_ = false;
        bool did = merge(std::min(r, w), std::max(r, w));
        watch_ = nullptr;
        if (!did) continue;
        merged = true;
        // A merge can give r's node a new signature (when r uses one of the
        // merged classes) or bring new candidates to its signature: look
        // again, past the last w reached.
        std::optional<Signature> now = signature(r);
        if (*now != *sig || watch_grew_) {
          sig = std::move(now);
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
  absl::flat_hash_map<Signature, std::vector<ExprId>, SignatureHash> index_;
  absl::flat_hash_map<ExprId, Signature, KeyedIntHash> key_of_;
  // The u to visit (those a pass reaches in ascending order), and the u
  // being visited.
  absl::btree_set<ExprId> pending_;
  ExprId current_ = 0;
  const Signature* watch_ = nullptr;
  bool watch_grew_ = false;
};

}  // namespace

bool congruence_close(ColoredClasses& classes, const ExprPool& pool, Layer layer) {
  if (!classes.merged(layer)) return false;
  return Closure(classes, pool, layer).run();
}

}  // namespace veltrane::colored
