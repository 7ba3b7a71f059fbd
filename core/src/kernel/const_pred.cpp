// Constant predicates: the three-valued decision of a predicate whose
// arguments are numbers.
//
// A comparison of two exact numbers (Integer or Rational) is decided exactly,
// so 2^2000 < 2^2001 holds and 2^53 + 1 = 2^53 does not, although both pairs
// are equal as doubles. A comparison involving a Float compares the two f64
// values with IEEE semantics.
//
// And, Or and Not nest: their arguments are predicates evaluated in order,
// with short-circuiting. The evaluation walks nested connectives with an
// explicit stack (predicates may be nested far deeper than the call stack
// allows) and remembers the answer of each distinct node, so a formula that
// shares subformulas costs time linear in its distinct nodes.

#include <absl/container/flat_hash_map.h>

#include "kernel/subs.hpp"
#include "kernel/subs_internal.hpp"

namespace veltrane {
namespace {

std::optional<BigRat> exact_value(const ExprNode& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  return std::nullopt;
}

bool holds(PredicateKind kind, int cmp) {
  switch (kind) {
    case PredicateKind::Lt: return cmp < 0;
    case PredicateKind::Le: return cmp <= 0;
    case PredicateKind::Gt: return cmp > 0;
    case PredicateKind::Ge: return cmp >= 0;
    case PredicateKind::Eq: return cmp == 0;
    case PredicateKind::Ne: return cmp != 0;
    default: return false;
  }
}

bool holds_f64(PredicateKind kind, double a, double b) {
  switch (kind) {
    case PredicateKind::Lt: return a < b;
    case PredicateKind::Le: return a <= b;
    case PredicateKind::Gt: return a > b;
    case PredicateKind::Ge: return a >= b;
    case PredicateKind::Eq: return a == b;
    case PredicateKind::Ne: return a != b;
    default: return false;
  }
}

Truth of_bool(bool b) { return b ? Truth::True : Truth::False; }

class PredicateEvaluator {
 public:
  explicit PredicateEvaluator(const ExprPool& pool) : pool_(pool) {}

  Truth eval(PredicateKind kind, std::span<const ExprId> args) {
    if (!is_connective(kind)) return eval_const_comparison(kind, args, pool_);
    frames_.push_back(Frame{kNoId, kind, args, 0});
    return run();
  }

 private:
  static constexpr std::uint64_t kNoId = ~std::uint64_t{0};

  struct Frame {
    std::uint64_t id;  // kNoId for the top-level call
    PredicateKind kind;
    std::span<const ExprId> args;
    std::size_t next;
  };

  // The answer for id when it needs no frame of its own; otherwise pushes one.
  std::optional<Truth> enter(ExprId id) {
    const auto* p = std::get_if<node::Predicate>(&pool_.get(id));
    if (p == nullptr) return Truth::Undecided;
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    if (!is_connective(p->kind)) {
      Truth t = eval_const_comparison(p->kind, p->args, pool_);
      memo_.emplace(id, t);
      return t;
    }
    frames_.push_back(Frame{id, p->kind, p->args.span(), 0});
    return std::nullopt;
  }

  Truth run() {
    std::optional<Truth> child;  // the answer of the argument just finished
    while (true) {
      Frame& f = frames_.back();
      std::optional<Truth> done;
      if (child) {
        done = connective_step(f.kind, *child);
        child.reset();
      }
      if (!done && f.next == f.args.size()) done = connective_default(f.kind);
      if (done) {
        std::uint64_t id = f.id;
        frames_.pop_back();
        if (id != kNoId) memo_.emplace(static_cast<ExprId>(id), *done);
        if (frames_.empty()) return *done;
        child = done;
        continue;
      }
      ExprId arg = f.args[f.next++];
      child = enter(arg);
    }
  }

  const ExprPool& pool_;
  std::vector<Frame> frames_;
  absl::flat_hash_map<ExprId, Truth, KeyedIntHash> memo_;
};

}  // namespace

bool is_connective(PredicateKind kind) {
  return kind == PredicateKind::And || kind == PredicateKind::Or || kind == PredicateKind::Not;
}

std::optional<Truth> connective_step(PredicateKind kind, Truth arg) {
  switch (kind) {
    case PredicateKind::And: return arg == Truth::True ? std::nullopt : std::optional<Truth>(arg);
    case PredicateKind::Or: return arg == Truth::False ? std::nullopt : std::optional<Truth>(arg);
    case PredicateKind::Not:  // decided by its first argument alone
      if (arg == Truth::Undecided) return Truth::Undecided;
      return arg == Truth::True ? Truth::False : Truth::True;
    default: return Truth::Undecided;
  }
}

Truth connective_default(PredicateKind kind) {
  switch (kind) {
    case PredicateKind::And: return Truth::True;
    case PredicateKind::Or: return Truth::False;
    default: return Truth::Undecided;  // Not without arguments
  }
}

Truth eval_const_comparison(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  if (kind == PredicateKind::True) return Truth::True;
  if (kind == PredicateKind::False) return Truth::False;
  if (is_connective(kind) || args.size() < 2) return Truth::Undecided;
  auto qa = exact_value(pool.get(args[0]));
  auto qb = exact_value(pool.get(args[1]));
  if (qa && qb) return of_bool(holds(kind, cmp(*qa, *qb)));
  auto fa = const_to_f64(args[0], pool);
  if (!fa) return Truth::Undecided;
  auto fb = const_to_f64(args[1], pool);
  if (!fb) return Truth::Undecided;
  return of_bool(holds_f64(kind, *fa, *fb));
}

Truth eval_const_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  return PredicateEvaluator(pool).eval(kind, args);
}

Truth eval_const_predicate_node(ExprId id, const ExprPool& pool) {
  const auto* p = std::get_if<node::Predicate>(&pool.get(id));
  if (p == nullptr) return Truth::Undecided;
  return eval_const_predicate(p->kind, p->args, pool);
}

std::optional<double> const_to_f64(ExprId id, const ExprPool& pool) {
  const ExprNode& n = pool.get(id);
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.to_f64();
  if (const auto* i = std::get_if<node::Integer>(&n)) return integer_to_f64(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return rational_to_f64(q->value);
  return std::nullopt;
}

}  // namespace veltrane
