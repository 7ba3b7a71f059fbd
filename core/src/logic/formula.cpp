// Formula trees: construction, copy, destruction, equality, and the two
// conversions between predicate expressions and formulas.
//
// Everything here runs on explicit stacks. A formula read from a predicate
// of n arguments is a left chain n nodes long, and formulas built by other
// engines may be deeper still, so neither destruction nor copying nor the
// conversions may recurse along the tree.

#include "logic/formula.hpp"

#include <utility>

#include "base/overloaded.hpp"

namespace veltrane {

namespace {

// Moves the children of a node out (leaving null boxes behind).
void take_children(Formula::Node& n, std::vector<FormulaBox>& out) {
  // Testing each box before the move keeps nulls out of `out`, whose entries release_children
  // dereferences unchecked. `out` is appended to, not cleared, because release_children passes its
  // live worklist here.
  std::visit(overloaded{
                 [&](formula::And& x) {
                   if (x.left) out.push_back(std::move(x.left));
                   if (x.right) out.push_back(std::move(x.right));
                 },
                 [&](formula::Or& x) {
                   if (x.left) out.push_back(std::move(x.left));
                   if (x.right) out.push_back(std::move(x.right));
                 },
                 [&](formula::Not& x) {
                   if (x.child) out.push_back(std::move(x.child));
                 },
                 [&](formula::Forall& x) {
                   if (x.body) out.push_back(std::move(x.body));
                 },
                 [&](formula::Exists& x) {
                   if (x.body) out.push_back(std::move(x.body));
                 },
                 [](auto&) {},
             },
             n);
}

// Moving `f` leaves null boxes in the parameter, so its destructor finds no children to release
// and the new heap node is the sole owner of the subtree.
FormulaBox box(Formula f) { return std::make_unique<Formula>(std::move(f)); }

// The children of a node, left to right (null boxes of a moved-from node are
// skipped).
void children_of(const Formula& f, std::vector<const Formula*>& out) {
  // The leaf case below writes nothing, so without this a leaf would appear to have the children
  // of the node the caller looked at before.
  out.clear();
  std::visit(overloaded{
                 [&](const formula::And& x) {
                   out = {x.left.get(), x.right.get()};
                 },
                 [&](const formula::Or& x) {
                   out = {x.left.get(), x.right.get()};
                 },
                 [&](const formula::Not& x) { out = {x.child.get()}; },
                 [&](const formula::Forall& x) { out = {x.body.get()}; },
                 [&](const formula::Exists& x) { out = {x.body.get()}; },
                 [](const auto&) {},
             },
             f.node);
  // A moved-from And ends with an empty list, like a leaf, and the walkers never dereference a
  // null child.
  std::erase(out, nullptr);
}

}  // namespace

// The source keeps its alternative but loses its boxes: a moved-from And is still an And, with two
// null children. kind() on it therefore still answers And.
Formula::Formula(Formula&& other) noexcept : node(std::move(other.node)) {}

namespace {

// Destroys the children of a node without recursion: each child is emptied
// of its own children before it is freed.
void release_children(Formula::Node& n) {
  // Pending subtrees wait on the heap instead of in nested calls. For And(And(a, b), c) the
  // worklist goes [And(a, b), c], then [And(a, b)] once c is freed, then [a, b].
  std::vector<FormulaBox> stack;
  take_children(n, stack);
  while (!stack.empty()) {
    FormulaBox f = std::move(stack.back());
    stack.pop_back();
    // This must happen before `f` goes out of scope. Its destructor calls release_children again,
    // and finding no boxes there it returns at once, so the nesting stays one level deep however
    // long the chain is.
    take_children(f->node, stack);
  }
}

}  // namespace

Formula& Formula::operator=(Formula&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this tree: take its value out before the old
    // tree is let go.
    Node incoming = std::move(other.node);
    // After the swap `incoming` holds the old tree. If `other` was a node of that tree, it is
    // freed by the next line, so a caller must not touch it after the assignment.
    node.swap(incoming);
    release_children(incoming);
  }
  return *this;
}

// The body runs before the member `node` is destroyed, so the variant's own destructor meets only
// null boxes. Left to itself, unique_ptr would nest one destructor call per level.
Formula::~Formula() { release_children(node); }

// Formula has no copy constructor, so arguments arrive by move or as temporaries; a caller that
// wants to keep its operand passes clone(). Both boxes of the new node are non-null.
Formula Formula::and_(Formula left, Formula right) {
  return Formula(std::in_place_type<formula::And>, formula::And{box(std::move(left)), box(std::move(right))});
}
Formula Formula::or_(Formula left, Formula right) {
  return Formula(std::in_place_type<formula::Or>, formula::Or{box(std::move(left)), box(std::move(right))});
}
Formula Formula::not_(Formula child) {
  return Formula(std::in_place_type<formula::Not>, formula::Not{box(std::move(child))});
}
Formula Formula::forall(ExprId var, Formula body) {
  return Formula(std::in_place_type<formula::Forall>, formula::Forall{var, box(std::move(body))});
}
Formula Formula::exists(ExprId var, Formula body) {
  return Formula(std::in_place_type<formula::Exists>, formula::Exists{var, box(std::move(body))});
}
// The operand count is not checked here; formula_from_expr enforces the two arguments of a
// relation before it calls this.
Formula Formula::atom(PredicateKind kind, std::vector<ExprId> operands) {
  return Formula(std::in_place_type<formula::Atom>, formula::Atom{std::move(operands), kind});
}

// Each inner node is met twice: first to push its children, then to build its copy from their
// finished copies. For And(a, Not(b)), `done` goes [a], [a, b], [a, Not(b)], [And(a, Not(b))].
Formula Formula::clone() const {
  // Post-order over the source; finished copies wait on `done` until their
  // parent takes them.
  struct Frame {
    const Formula* src;
    bool expanded;
  };
  std::vector<Frame> stack{{this, false}};
  std::vector<Formula> done;
  std::vector<const Formula*> kids;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.expanded) {
      top.expanded = true;
      children_of(*top.src, kids);
      const Formula* src = top.src;  // `top` dies when the vector grows
      if (!kids.empty()) {
        // Pushing right to left puts the left child on top, so it finishes first and lies below
        // its sibling on `done`. The parent's frame stays underneath and comes up again once both
        // are done.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
        continue;
      }
      // No children were pushed, so the top frame is still this leaf's. Popping it ends `top`,
      // which is why the visit below goes through `src`.
      stack.pop_back();
      done.push_back(std::visit(overloaded{
                                    [](const formula::True&) { return Formula::true_(); },
                                    [](const formula::False&) { return Formula::false_(); },
                                    [](const formula::Atom& a) { return Formula::atom(a.kind, a.operands); },
                                    [](const auto&) { return Formula::true_(); },  // moved-from node
                                },
                                src->node));
      continue;
    }
    const Formula* src = top.src;
    stack.pop_back();
    auto pop = [&] {
      Formula f = std::move(done.back());
      done.pop_back();
      return f;
    };
    Formula result = std::visit(overloaded{
                                    [&](const formula::And&) {
                                      // The right copy finished last and so is on top. Popping in
                                      // the other order would swap the operands.
                                      Formula r = pop();
                                      Formula l = pop();
                                      return Formula::and_(std::move(l), std::move(r));
                                    },
                                    [&](const formula::Or&) {
                                      Formula r = pop();
                                      Formula l = pop();
                                      return Formula::or_(std::move(l), std::move(r));
                                    },
                                    [&](const formula::Not&) { return Formula::not_(pop()); },
                                    [&](const formula::Forall& q) { return Formula::forall(q.var, pop()); },
                                    [&](const formula::Exists& q) { return Formula::exists(q.var, pop()); },
                                    [](const auto&) { return Formula::true_(); },
                                },
                                src->node);
    done.push_back(std::move(result));
  }
  // Each finished node replaces its children's copies with one, so only the root's copy is left.
  // The explicit move is needed because back() yields an lvalue and Formula cannot be copied.
  return std::move(done.back());
}

// Walks both trees in step, one pair of nodes at a time, and stops at the first difference.
// Operands and variables are compared as ids, so the answer is meaningful only for formulas over
// the same pool.
bool formula_eq(const Formula& a, const Formula& b) {
  std::vector<std::pair<const Formula*, const Formula*>> stack{{&a, &b}};
  std::vector<const Formula*> ka, kb;
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Once the alternatives agree, the get_if calls on `y` below cannot return null.
    if (x->node.index() != y->node.index()) return false;
    if (const auto* ax = x->get_if<formula::Atom>()) {
      const auto* ay = y->get_if<formula::Atom>();
      if (ax->kind != ay->kind || ax->operands != ay->operands) return false;
    }
    // Bound variables are compared by id, not up to renaming: Forall x over x < 1 differs from
    // Forall y over y < 1.
    if (const auto* q = x->get_if<formula::Forall>()) {
      if (q->var != y->get_if<formula::Forall>()->var) return false;
    }
    if (const auto* q = x->get_if<formula::Exists>()) {
      if (q->var != y->get_if<formula::Exists>()->var) return false;
    }
    children_of(*x, ka);
    children_of(*y, kb);
    // With equal alternatives the counts can differ only when one side has lost boxes to a move.
    // The check keeps kb[i] in range.
    if (ka.size() != kb.size()) return false;
    for (std::size_t i = 0; i < ka.size(); ++i) stack.emplace_back(ka[i], kb[i]);
  }
  return true;
}

namespace {

// These kinds become atoms in formula_from_expr; the connectives and constants fall to the default
// and are handled by the second switch there.
bool is_relation(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne: return true;
    default: return false;
  }
}

}  // namespace

// At the top of the loop, `child` either holds the formula just finished for the top frame or is
// empty, and then that frame must read its next argument. And(p, q, r) folds as p, And(p, q),
// And(And(p, q), r).
Result<Formula, FormulaError> formula_from_expr(ExprId id, const ExprPool& pool) {
  // A frame is a connective or quantifier whose children are being read; the
  // children come back one at a time through `child`.
  struct Frame {
    ExprId id;
    std::size_t next = 0;          // index of the next argument to read
    // Stays empty until the first operand arrives, so an And or Or of one argument yields that
    // operand itself, with no connective around it.
    std::optional<Formula> acc{};  // And / Or: the left fold so far
  };
  std::vector<Frame> stack;
  std::optional<Formula> child;

  // Reads a leaf into `child`, or pushes a frame for a compound node.
  auto enter = [&](ExprId e) -> Status<FormulaError> {
    const ExprNode& n = pool.get(e);
    if (const auto* p = std::get_if<node::Predicate>(&n)) {
      if (is_relation(p->kind)) {
        if (p->args.size() != 2) return err(FormulaError{FormulaError::Kind::RelationArity});
        // The arguments are stored as ids and never entered, so the terms of a relation are not
        // asked to be formulas.
        child = Formula::atom(p->kind, p->args);
        return Unit{};
      }
      switch (p->kind) {
        case PredicateKind::And:
        case PredicateKind::Or:
          // No frame may be pushed for an empty connective: the descent below indexes args[0]
          // without a check.
          if (p->args.empty()) {
            child = p->kind == PredicateKind::And ? Formula::true_() : Formula::false_();
          } else {
            stack.push_back(Frame{e});
          }
          return Unit{};
        case PredicateKind::Not:
          if (p->args.size() != 1) return err(FormulaError{FormulaError::Kind::NotArity});
          stack.push_back(Frame{e});
          return Unit{};
        case PredicateKind::True: child = Formula::true_(); return Unit{};
        case PredicateKind::False: child = Formula::false_(); return Unit{};
        default: break;
      }
      return err(FormulaError{FormulaError::Kind::NotAFormula});
    }
    if (std::holds_alternative<node::Forall>(n) || std::holds_alternative<node::Exists>(n)) {
      stack.push_back(Frame{e});
      return Unit{};
    }
    // A bare symbol ends here too, although the propositional path reads one as a Boolean
    // variable.
    return err(FormulaError{FormulaError::Kind::NotAFormula});
  };

  // A leaf as root leaves the stack empty, so the loop is skipped and `child` is already the
  // answer.
  if (auto s = enter(id); !s) return err(s.error());
  while (!stack.empty()) {
    Frame& top = stack.back();
    const ExprNode& n = pool.get(top.id);
    // Take in the child that just finished.
    if (child) {
      Formula c = std::move(*child);
      // Moving out of an optional leaves it engaged, so without the reset the next round would
      // take the emptied formula for a new child.
      child.reset();
      if (const auto* p = std::get_if<node::Predicate>(&n)) {
        if (p->kind == PredicateKind::Not) {
          stack.pop_back();
          child = Formula::not_(std::move(c));
          continue;
        }
        if (!top.acc) {
          top.acc = std::move(c);
        } else if (p->kind == PredicateKind::And) {
          top.acc = Formula::and_(std::move(*top.acc), std::move(c));
        } else {
          top.acc = Formula::or_(std::move(*top.acc), std::move(c));
        }
        // `next` counts the arguments entered, and each one is folded before the next is entered.
        // With three arguments this holds only after the third fold.
        if (top.next == p->args.size()) {
          // The result must leave the frame before pop_back destroys it.
          child = std::move(*top.acc);
          stack.pop_back();
          continue;
        }
      } else {
        ExprId var = 0;
        bool is_forall = false;
        if (const auto* q = std::get_if<node::Forall>(&n)) {
          var = q->var;
          is_forall = true;
        } else {
          var = std::get<node::Exists>(n).var;
        }
        stack.pop_back();
        child = is_forall ? Formula::forall(var, std::move(c)) : Formula::exists(var, std::move(c));
        continue;
      }
    }
    // Descend into the next child.
    ExprId next_id;
    if (const auto* p = std::get_if<node::Predicate>(&n)) {
      // The index advances before `enter` runs, because `enter` may push a frame and leave `top`
      // dangling.
      next_id = p->args[top.next++];
    } else if (const auto* q = std::get_if<node::Forall>(&n)) {
      next_id = q->body;
      top.next = 1;
    } else {
      next_id = std::get<node::Exists>(n).body;
      top.next = 1;
    }
    if (auto s = enter(next_id); !s) return err(s.error());
  }
  // The frame popped last has put its result in `child`, so the optional is engaged here.
  return std::move(*child);
}

// The same two-visit walk as clone, with ids in place of copies. Wide connectives are not rebuilt:
// And(p, q, r) read by formula_from_expr comes back as And(And(p, q), r), a different expression
// from the one read.
ExprId formula_to_expr(const Formula& f, ExprPool& pool) {
  struct Frame {
    const Formula* src;
    bool expanded;
  };
  std::vector<Frame> stack{{&f, false}};
  std::vector<ExprId> done;
  std::vector<const Formula*> kids;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Formula* src = top.src;
    if (!top.expanded) {
      top.expanded = true;
      children_of(*src, kids);
      if (!kids.empty()) {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
        continue;
      }
    }
    // Leaves arrive here on their first visit, inner nodes on their second, when their children's
    // ids are on top of `done`.
    stack.pop_back();
    auto pop = [&] {
      ExprId e = done.back();
      done.pop_back();
      return e;
    };
    ExprId e = std::visit(overloaded{
                              [&](const formula::And&) {
                                ExprId r = pop();
                                ExprId l = pop();
                                return pool.predicate(PredicateKind::And, {l, r});
                              },
                              [&](const formula::Or&) {
                                ExprId r = pop();
                                ExprId l = pop();
                                return pool.predicate(PredicateKind::Or, {l, r});
                              },
                              [&](const formula::Not&) { return pool.predicate(PredicateKind::Not, {pop()}); },
                              [&](const formula::True&) { return pool.predicate(PredicateKind::True, {}); },
                              [&](const formula::False&) { return pool.predicate(PredicateKind::False, {}); },
                              [&](const formula::Forall& q) { return pool.forall(q.var, pop()); },
                              [&](const formula::Exists& q) { return pool.exists(q.var, pop()); },
                              [&](const formula::Atom& a) { return pool.predicate(a.kind, a.operands); },
                          },
                          src->node);
    done.push_back(e);
  }
  return done.back();
}

// Unlike children_of this does not filter null boxes, so `f` must not be a moved-from connective.
bool push_connective_operands(const Formula& f, std::vector<const Formula*>& stack) {
  return std::visit(overloaded{
                        [&](const formula::And& x) {
                          stack.push_back(x.right.get());
                          stack.push_back(x.left.get());
                          return true;
                        },
                        [&](const formula::Or& x) {
                          stack.push_back(x.right.get());
                          stack.push_back(x.left.get());
                          return true;
                        },
                        [&](const formula::Not& x) {
                          stack.push_back(x.child.get());
                          return true;
                        },
                        [](const auto&) { return false; },
                    },
                    f.node);
}

}  // namespace veltrane
