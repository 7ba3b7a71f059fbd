// Folding constant predicates.
//
// A bottom-up rebuild (explicit stack, one visit per distinct node) through
// Piecewise, Predicate, Func, Pow, Add and Mul. A Predicate is decided over
// its folded arguments: decided ones become the nodes True [] or False [].
// A Piecewise loses the branches whose condition folded to False; a branch
// whose condition folded to True ends it (its value is what the Piecewise
// takes when no earlier branch applies, so it becomes the default); and a
// Piecewise with no branch left is its default.
//
// A connective's arguments are already folded when it is decided, and every
// folded predicate that is neither True nor False is one the decision left
// undecided, so the connective reads its arguments' answers off their kinds
// instead of evaluating them again.

#include <span>

#include "base/overloaded.hpp"
#include "kernel/children.hpp"
#include "kernel/subs.hpp"
#include "kernel/subs_internal.hpp"

namespace veltrane {
namespace {

// The answer of an argument that has been folded already.
Truth folded_truth(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Predicate>(&pool.get(id));
  if (p == nullptr) return Truth::Undecided;
  if (p->kind == PredicateKind::True) return Truth::True;
  if (p->kind == PredicateKind::False) return Truth::False;
  return Truth::Undecided;
}

bool is_predicate_of_kind(const ExprPool& pool, ExprId id, PredicateKind kind) {
  const auto* p = std::get_if<node::Predicate>(&pool.get(id));
  return p != nullptr && p->kind == kind;
}

class Folder {
 public:
  explicit Folder(ExprPool& pool) : pool_(pool) {}

  ExprId run(ExprId root) {
    if (auto r = enter(root)) return *r;
    std::optional<ExprId> child;
    while (true) {
      Frame& f = stack_.back();
      if (child) {
        f.out.push_back(*child);
        child.reset();
      }
      if (f.out.size() == f.kids.size()) {
        ExprId result = rebuild(f);
        memo_.emplace(f.id, result);
        stack_.pop_back();
        if (stack_.empty()) return result;
        child = result;
        continue;
      }
      const ExprId kid = f.kids[f.out.size()];
      child = enter(kid);  // may push a frame (f is not used after this)
    }
  }

 private:
  struct Frame {
    ExprId id;
    // The children: the node's own list, or `own` (whose buffer moves with
    // the frame).
    std::span<const ExprId> kids;
    std::vector<ExprId> own;
    std::vector<ExprId> out;
  };

  std::optional<ExprId> enter(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    Frame f{id, {}, {}, {}};
    bool leaf = false;
    std::visit(overloaded{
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
                   // Symbols, numbers, quantifiers, BigO and RootSum are not searched.
                   for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Forall, node::Exists,
                             node::BigO, node::RootSum>([&](const auto&) { leaf = true; }),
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
    return std::visit(overloaded{
                          [&](const node::Add&) { return pool_.add(std::move(o)); },
                          [&](const node::Mul&) { return pool_.mul(std::move(o)); },
                          [&](const node::Func& x) {
                            return pool_.intern(node::Func{x.name, std::move(o)});
                          },
                          [&](const node::Pow&) {
                            return pool_.intern(node::Pow{o[0], o[1]});
                          },
                          [&](const node::Predicate& x) { return decide(x.kind, std::move(o)); },
                          [&](const node::Piecewise& x) { return prune(x.branches.size(), o); },
                          for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Forall,
                                    node::Exists, node::BigO, node::RootSum>([&](const auto&) { return f.id; }),
                      },
                      pool_.get(f.id));
  }

  ExprId decide(PredicateKind kind, std::vector<ExprId> args) {
    Truth d = Truth::Undecided;
    if (!is_connective(kind)) {
      d = eval_const_comparison(kind, args, pool_);
    } else {
      d = connective_default(kind);
      for (ExprId a : args) {
        if (auto t = connective_step(kind, folded_truth(pool_, a))) {
          d = *t;
          break;
        }
      }
    }
    if (d == Truth::True) return pool_.pred_true();
    if (d == Truth::False) return pool_.pred_false();
    return pool_.intern(node::Predicate{kind, std::move(args)});
  }

  // o holds the folded (condition, value) pairs and then the folded default.
  // Branches whose condition folded to False are dropped. A branch whose
  // condition folded to True decides the Piecewise only when no undecided
  // branch comes before it; otherwise its value becomes the default, and the
  // branches after it, which can never be reached, are dropped.
  ExprId prune(std::size_t branches, const std::vector<ExprId>& o) {
    node::Piecewise p;
    p.otherwise = o.back();
    for (std::size_t i = 0; i < branches; ++i) {
      ExprId cond = o[2 * i], value = o[2 * i + 1];
      if (is_predicate_of_kind(pool_, cond, PredicateKind::True)) {
        p.otherwise = value;
        break;
      }
      if (!is_predicate_of_kind(pool_, cond, PredicateKind::False)) p.branches.emplace_back(cond, value);
    }
    if (p.branches.empty()) return p.otherwise;
    return pool_.intern(std::move(p));
  }

  ExprPool& pool_;
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> memo_;
  std::vector<Frame> stack_;
};

}  // namespace

ExprId fold_constant_predicates(ExprId expr, ExprPool& pool) { return Folder(pool).run(expr); }

}  // namespace veltrane
