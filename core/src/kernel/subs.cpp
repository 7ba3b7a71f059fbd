// Simultaneous substitution.
//
// subs walks the expression with an explicit stack (expressions may be far
// deeper than the call stack allows). At each node it first looks the node up
// in the mapping: a hit is replaced and neither the replacement nor the
// node's children are searched further, which makes the substitution
// simultaneous. Otherwise the children are substituted and the node rebuilt:
// Add and Mul through their constructors (the new terms may need flattening
// and re-sorting), every other kind by interning it with its new children.
//
// A quantifier binds its variable, and a RootSum its root variable: the body
// (and the RootSum's polynomial) is substituted under the mapping without an
// entry for that variable. Each such reduced mapping is a scope of its own
// with its own memo (made once per bound variable and enclosing scope),
// since the same node may substitute differently inside and outside the
// binder. When a replacement holds the bound variable itself, the binder's
// variable is first renamed to a fresh symbol, so that the replacement is not
// captured (∀y. x + y with x ↦ y is ∀y_1. y + y_1, not ∀y. y + y). Within a
// scope every distinct node is substituted once, so heavily shared
// expressions cost time linear in their distinct nodes.

#include <memory>
#include <span>
#include <variant>

#include "base/overloaded.hpp"
#include "kernel/children.hpp"
#include "kernel/occurs.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

using SubsMap = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

struct Scope {
  const SubsMapping* mapping;
  std::unique_ptr<SubsMapping> owned;  // the reduced copy, for inner scopes
  SubsMap memo;
  absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash> inner;  // bound variable -> scope
};

// The children a substitution visits of a node that binds nothing, in
// order: its own list, or `own` filled with them (a Pow, a Piecewise's
// conditions and values, a BigO). None for a leaf (a symbol or a number)
// and for a binder, which the caller handles itself.
std::optional<std::span<const ExprId>> subs_kids(const ExprNode& n, std::vector<ExprId>& own) {
  switch (kind_of(n)) {
    case NodeKind::Add: return std::span<const ExprId>(std::get_if<node::Add>(&n)->args);
    case NodeKind::Mul: return std::span<const ExprId>(std::get_if<node::Mul>(&n)->args);
    case NodeKind::Func: return std::span<const ExprId>(std::get_if<node::Func>(&n)->args);
    case NodeKind::Predicate: return std::span<const ExprId>(std::get_if<node::Predicate>(&n)->args);
    case NodeKind::Pow: {
      const auto& x = *std::get_if<node::Pow>(&n);
      own = {x.base, x.exp};
      return std::span<const ExprId>(own);
    }
    case NodeKind::Piecewise: {
      const auto& x = *std::get_if<node::Piecewise>(&n);
      own.reserve(2 * x.branches.size() + 1);
      for (const auto& [c, v] : x.branches) {
        own.push_back(c);
        own.push_back(v);
      }
      own.push_back(x.otherwise);
      return std::span<const ExprId>(own);
    }
    case NodeKind::BigO: own = {std::get_if<node::BigO>(&n)->arg}; return std::span<const ExprId>(own);
    default: return std::nullopt;
  }
}

// Node n (of id `id`) rebuilt over its substituted children `o` (`bound`:
// a binder's variable after any renaming).
ExprId subs_rebuild(ExprId id, const ExprNode& n, std::vector<ExprId>&& o, ExprId bound, ExprPool& pool) {
  return std::visit(
      overloaded{
          [&](const node::Add&) { return pool.add(std::move(o)); },
          [&](const node::Mul&) { return pool.mul(std::move(o)); },
          [&](const node::Func& x) { return pool.func(std::string_view(x.name.data(), x.name.size()), std::move(o)); },
          [&](const node::Predicate& x) {
            return pool.intern(node::Predicate{x.kind, std::move(o)});
          },
          [&](const node::Pow&) {
            return pool.intern(node::Pow{o[0], o[1]});
          },
          [&](const node::Piecewise& x) {
            node::Piecewise p;
            p.branches.reserve(x.branches.size());
            for (std::size_t i = 0; i < x.branches.size(); ++i) {
              p.branches.emplace_back(o[2 * i], o[2 * i + 1]);
            }
            p.otherwise = o.back();
            return pool.intern(std::move(p));
          },
          [&](const node::BigO&) { return pool.intern(node::BigO{o[0]}); },
          [&](const node::Forall&) {
            return pool.intern(node::Forall{bound, o[0]});
          },
          [&](const node::Exists&) {
            return pool.intern(node::Exists{bound, o[0]});
          },
          [&](const node::RootSum&) {
            return pool.intern(node::RootSum{o[0], bound, o[1]});
          },
          for_kinds<node::Symbol, node::Integer, node::Rational, node::Float>([&](const auto&) { return id; }),
      },
      n);
}

// The mapping a SmallSubstituter reads: a SubsMapping, or the one pair of
// subs_one, looked up without hashing.
struct MappingLookup {
  const SubsMapping& mapping;
  const ExprId* find(ExprId id) const {
    const auto it = mapping.find(id);
    return it == mapping.end() ? nullptr : &it->second;
  }
};
struct PairLookup {
  ExprId from;
  ExprId to;
  const ExprId* find(ExprId id) const { return id == from ? &to : nullptr; }
};

// The substitution of a small expression without binders (the shift of a
// series' expression, a point put into a few nodes): the walk below by
// recursion, with the distinct nodes remembered in a short list, visiting
// and rebuilding the nodes in the order the general walk does, so the same
// nodes are made in the same order. The general walk's scopes, memo tables
// and frames cost several times more than such an expression itself.
template <class Lookup>
class SmallSubstituter {
 public:
  // The most distinct nodes, and the deepest nesting, of an expression
  // taken this way.
  static constexpr std::size_t kMaxNodes = 16;
  static constexpr unsigned kMaxDepth = 8;

  SmallSubstituter(Lookup mapping, ExprPool& pool) : mapping_(mapping), pool_(pool) {}

  // Whether expr is small and binds nothing; reads the pool only.
  bool fits(ExprId expr) {
    std::size_t seen = 0;
    return fits(expr, 0, seen);
  }

  ExprId run(ExprId id) {
    if (const ExprId* to = mapping_.find(id)) return *to;
    for (const auto& [from, to] : memo_) {
      if (from == id) return to;
    }
    const ExprNode& n = pool_.get(id);
    std::vector<ExprId> own;
    const std::optional<std::span<const ExprId>> kids = subs_kids(n, own);
    if (!kids) return id;  // a leaf: fits() let no binder through
    std::vector<ExprId> out;
    out.reserve(kids->size());
    for (ExprId k : *kids) out.push_back(run(k));
    const ExprId result = subs_rebuild(id, n, std::move(out), 0, pool_);
    memo_.emplace_back(id, result);
    return result;
  }

 private:
  bool fits(ExprId id, unsigned depth, std::size_t& seen) {
    if (mapping_.find(id) != nullptr) return true;
    const ExprNode& n = pool_.get(id);
    switch (kind_of(n)) {
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::RootSum: return false;
      default: break;
    }
    if (++seen > kMaxNodes || depth > kMaxDepth) return false;
    std::vector<ExprId> own;
    const std::optional<std::span<const ExprId>> kids = subs_kids(n, own);
    if (!kids) return true;
    for (ExprId k : *kids) {
      if (!fits(k, depth + 1, seen)) return false;
    }
    return true;
  }

  Lookup mapping_;
  ExprPool& pool_;
  std::vector<std::pair<ExprId, ExprId>> memo_;
};

class Substituter {
 public:
  Substituter(const SubsMapping& mapping, ExprPool& pool) : pool_(pool) {
    scopes_.push_back(std::make_unique<Scope>());
    scopes_.back()->mapping = &mapping;
  }

  ExprId run(ExprId root) {
    if (auto r = enter(root, 0)) return *r;
    std::optional<ExprId> child;
    while (true) {
      Frame& f = stack_.back();
      if (child) {
        f.out.push_back(*child);
        child.reset();
      }
      if (f.out.size() == f.kids.size()) {
        ExprId result = rebuild(f);
        scopes_[f.scope]->memo.emplace(f.id, result);
        stack_.pop_back();
        if (stack_.empty()) return result;
        child = result;
        continue;
      }
      const std::uint32_t scope = f.child_scope;
      const ExprId kid = f.kids[f.out.size()];
      child = enter(kid, scope);  // may push a frame (f is not used after this)
    }
  }

 private:
  struct Frame {
    ExprId id;
    std::uint32_t scope;        // the scope the node itself is substituted in
    std::uint32_t child_scope;  // the scope of its children (a quantifier's body: reduced)
    // The children: the node's own list, or `own` (whose buffer moves with
    // the frame).
    std::span<const ExprId> kids;
    std::vector<ExprId> own;
    std::vector<ExprId> out;
    ExprId bound = 0;  // a binder's variable, renamed when a replacement holds it
  };

  // True when a replacement of the scope holds `var` free: substituting it
  // under a binder of var would capture it.
  bool captures(std::uint32_t s, ExprId var) {
    for (const auto& [from, to] : *scopes_[s]->mapping) {
      if (occurs_in(pool_, to, var)) return true;
    }
    return false;
  }

  // A symbol like var (name with a numbered suffix, same domain and flag)
  // that occurs neither in `parts` nor in a replacement of scope s.
  ExprId fresh_like(ExprId var, std::span<const ExprId> parts, std::uint32_t s) {
    const auto& sym = std::get<node::Symbol>(pool_.get(var));
    for (unsigned k = 1;; ++k) {
      const ExprId c = pool_.symbol(sym.name + "_" + std::to_string(k), sym.domain, sym.commutative);
      bool used = false;
      for (ExprId p : parts) used = used || occurs_in(pool_, p, c);
      for (const auto& [from, to] : *scopes_[s]->mapping) used = used || occurs_in(pool_, to, c) || from == c;
      if (!used) return c;
    }
  }

  // The frame of a binder of var over `parts`: its children are substituted
  // in the scope without var, after var is renamed where that scope would
  // capture it. Only a symbol can be renamed: a binder over any other node
  // (a raw node of a loaded pool file) keeps it as it is.
  void bind(Frame& f, std::uint32_t s, ExprId var, std::vector<ExprId> parts) {
    f.bound = var;
    f.child_scope = reduced_scope(s, var);
    if (std::holds_alternative<node::Symbol>(pool_.get(var)) && captures(f.child_scope, var)) {
      f.bound = fresh_like(var, parts, f.child_scope);
      SubsMapping rename;
      rename.emplace(var, f.bound);
      for (ExprId& p : parts) p = Substituter(rename, pool_).run(p);
    }
    f.own = std::move(parts);
  }

  // The scope for the body of a quantifier binding `var` inside scope s.
  std::uint32_t reduced_scope(std::uint32_t s, ExprId var) {
    Scope& outer = *scopes_[s];
    if (!outer.mapping->contains(var)) return s;
    if (auto it = outer.inner.find(var); it != outer.inner.end()) return it->second;
    auto scope = std::make_unique<Scope>();
    scope->owned = std::make_unique<SubsMapping>(*outer.mapping);
    scope->owned->erase(var);
    scope->mapping = scope->owned.get();
    auto index = static_cast<std::uint32_t>(scopes_.size());
    scopes_.push_back(std::move(scope));
    scopes_[s]->inner.emplace(var, index);
    return index;
  }

  // The result for id when it is known without visiting children; otherwise
  // pushes a frame for it.
  std::optional<ExprId> enter(ExprId id, std::uint32_t s) {
    Scope& scope = *scopes_[s];
    if (auto it = scope.mapping->find(id); it != scope.mapping->end()) return it->second;
    if (auto it = scope.memo.find(id); it != scope.memo.end()) return it->second;
    Frame f{id, s, s, {}, {}, {}};
    const ExprNode& n = pool_.get(id);
    bool leaf = false;
    switch (kind_of(n)) {
      case NodeKind::Forall:
        bind(f, s, std::get_if<node::Forall>(&n)->var, {std::get_if<node::Forall>(&n)->body});
        break;
      case NodeKind::Exists:
        bind(f, s, std::get_if<node::Exists>(&n)->var, {std::get_if<node::Exists>(&n)->body});
        break;
      case NodeKind::RootSum: {
        const auto& x = *std::get_if<node::RootSum>(&n);
        bind(f, s, x.var, {x.poly, x.body});
        break;
      }
      default: {
        // Symbols not in the mapping and numbers stay as they are.
        const std::optional<std::span<const ExprId>> kids = subs_kids(n, f.own);
        if (!kids) {
          leaf = true;
        } else if (f.own.empty()) {
          f.kids = *kids;
        }
      }
    }
    if (leaf) return id;
    if (!f.own.empty()) f.kids = f.own;
    f.out.reserve(f.kids.size());
    stack_.push_back(std::move(f));
    return std::nullopt;
  }

  ExprId rebuild(Frame& f) { return subs_rebuild(f.id, pool_.get(f.id), std::move(f.out), f.bound, pool_); }

  ExprPool& pool_;
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<Frame> stack_;
};

}  // namespace

ExprId subs(ExprId expr, const SubsMapping& mapping, ExprPool& pool) {
  SmallSubstituter<MappingLookup> small(MappingLookup{mapping}, pool);
  if (small.fits(expr)) return small.run(expr);
  return Substituter(mapping, pool).run(expr);
}

ExprId subs_one(ExprId expr, ExprId from, ExprId to, ExprPool& pool) {
  SmallSubstituter<PairLookup> small(PairLookup{from, to}, pool);
  if (small.fits(expr)) return small.run(expr);
  SubsMapping mapping;
  mapping.emplace(from, to);
  return Substituter(mapping, pool).run(expr);
}

}  // namespace veltrane
