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
    bool leaf = false;
    std::visit(
        overloaded{
            [&](const node::Add& x) { f.kids = x.args; },
            [&](const node::Mul& x) { f.kids = x.args; },
            [&](const node::Func& x) { f.kids = x.args; },
            [&](const node::Predicate& x) { f.kids = x.args; },
            [&](const node::Pow& x) {
              f.own = {x.base, x.exp};
            },
            [&](const node::Piecewise& x) {
              f.own.reserve(2 * x.branches.size() + 1);
              for (const auto& [c, v] : x.branches) {
                f.own.push_back(c);
                f.own.push_back(v);
              }
              f.own.push_back(x.otherwise);
            },
            [&](const node::BigO& x) { f.own = {x.arg}; },
            [&](const node::Forall& x) { bind(f, s, x.var, {x.body}); },
            [&](const node::Exists& x) { bind(f, s, x.var, {x.body}); },
            [&](const node::RootSum& x) {
              bind(f, s, x.var, {x.poly, x.body});
            },
            // Symbols not in the mapping and numbers stay as they are.
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float>([&](const auto&) { leaf = true; }),
        },
        pool_.get(id));
    if (leaf) return id;
    if (!f.own.empty()) f.kids = f.own;
    f.out.reserve(f.kids.size());
    stack_.push_back(std::move(f));
    return std::nullopt;
  }

  ExprId rebuild(Frame& f) {
    std::vector<ExprId>& o = f.out;
    return std::visit(
        overloaded{
            [&](const node::Add&) { return pool_.add(std::move(o)); },
            [&](const node::Mul&) { return pool_.mul(std::move(o)); },
            [&](const node::Func& x) {
              return pool_.intern(node::Func{x.name, std::move(o)});
            },
            [&](const node::Predicate& x) {
              return pool_.intern(node::Predicate{x.kind, std::move(o)});
            },
            [&](const node::Pow&) {
              return pool_.intern(node::Pow{o[0], o[1]});
            },
            [&](const node::Piecewise& x) {
              node::Piecewise p;
              p.branches.reserve(x.branches.size());
              for (std::size_t i = 0; i < x.branches.size(); ++i) {
                p.branches.emplace_back(o[2 * i], o[2 * i + 1]);
              }
              p.otherwise = o.back();
              return pool_.intern(std::move(p));
            },
            [&](const node::BigO&) { return pool_.intern(node::BigO{o[0]}); },
            [&](const node::Forall&) {
              return pool_.intern(node::Forall{f.bound, o[0]});
            },
            [&](const node::Exists&) {
              return pool_.intern(node::Exists{f.bound, o[0]});
            },
            [&](const node::RootSum&) {
              return pool_.intern(node::RootSum{o[0], f.bound, o[1]});
            },
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float>([&](const auto&) { return f.id; }),
        },
        pool_.get(f.id));
  }

  ExprPool& pool_;
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<Frame> stack_;
};

}  // namespace

ExprId subs(ExprId expr, const SubsMapping& mapping, ExprPool& pool) { return Substituter(mapping, pool).run(expr); }

}  // namespace veltrane
