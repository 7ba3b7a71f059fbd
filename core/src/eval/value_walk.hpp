#pragma once
// The one walk of the value-domain evaluators (internal to the eval module):
// exact rationals (exact.cpp), f64 (interp_f64.cpp), complex f64
// (interp_complex.cpp) and balls (eval_ball.cpp) evaluate an expression by
// the same memoised walk over the node kinds, templated on the value domain.
//
// The walk owns what the evaluators share: the memo of node values and of
// predicate decisions (so shared subexpressions are evaluated once), the
// dispatch over every node kind, the in-order folds of sums and products,
// the first branch of a Piecewise whose condition holds, a decided
// predicate as a value, and the refusal of quantifiers, BigO and RootSum.
// The domain supplies the rest:
//
//   using Value;
//   static constexpr bool kConditions   Piecewise and Predicate have values
//   Result<Value, EvalError> symbol(ExprId, const node::Symbol&)
//   Result<Value, EvalError> number(const node::Integer& / Rational& / Float&)
//   Value zero(), one(); add(Value&, const Value&), mul(Value&, const Value&)
//                                       (void, or std::optional<EvalError>: the
//                                       refusal that ends the walk)
//   Result<Value, EvalError> pow(Walk&, const node::Pow&)
//   Result<Value, EvalError> func(Walk&, const node::Func&)
//   Value truth(bool)                                   (with kConditions)
//   Result<bool, EvalError> decide(Walk&, const node::Predicate&)  (with kConditions)
//   Result<Value, EvalError> after_fold(const Walk&, args, value)  (optional:
//                                       a sum's or product's value adjusted)
//   static constexpr bool kPollsBudget  (optional: the walk polls the caller's
//                                       budget before each node it evaluates
//                                       and, once a node's operands have
//                                       their values, before each operation
//                                       that combines them: the operands of a
//                                       shared chain are evaluated first, all
//                                       the way down, so a poll made only on
//                                       the way down would come before every
//                                       operation of the walk)
//   Value exact(double)                 (optional: exact numbers are folded
//                                       before they are rounded, exact_fold.hpp:
//                                       a compound one is this value of its
//                                       rounded exact value, and the exact
//                                       operands of a sum or product are
//                                       combined exactly in the place of the
//                                       first of them)
//   std::optional<EvalError> reject(const Value&)
//                                       (optional: a refusal of a node's value,
//                                       which then ends the walk; the f64 and
//                                       complex domains refuse non-finite
//                                       values when asked to)
//
// The dispatch has one arm per node kind and no catch-all, so a new node
// kind does not compile until every evaluator says what it is worth. The
// first error met ends the walk. The walk recurses once per nesting level;
// callers check the depth of outside input first (check_depth).

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"
#include "base/result.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "eval/eval_error.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/node.hpp"
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"  // rational_to_f64

namespace veltrane::backends_detail {

template <class Domain>
class ValueWalk {
 public:
  using Value = typename Domain::Value;
  using Out = Result<Value, EvalError>;

  ValueWalk(const ExprPool& pool, Domain& domain) : pool_(pool), domain_(domain) {}

  const ExprPool& pool() const { return pool_; }
  const Domain& domain() const { return domain_; }

  Out eval(ExprId e) {
    std::optional<EvalError> refused;
    const Value* v = eval_kept(e, refused);
    if (v == nullptr) return err(std::move(*refused));
    return *v;
  }

  // eval(e) as the memo keeps it, without a copy: valid until the walk
  // stores its next value. Null with the refusal in `refused` when there is
  // no value.
  const Value* eval_kept(ExprId e, std::optional<EvalError>& refused) {
    if (auto it = values_.find(e); it != values_.end()) return &it->second;
    if (std::optional<EvalError> stop = poll()) {
      refused = std::move(*stop);
      return nullptr;
    }
    Out r = eval_node(e);
    if (!r) {
      refused = std::move(r).error();
      return nullptr;
    }
    if constexpr (requires(const Value& v) { domain_.reject(v); }) {
      if (std::optional<EvalError> rejected = domain_.reject(*r)) {
        refused = std::move(*rejected);
        return nullptr;
      }
    }
    return &values_.emplace(e, std::move(*r)).first->second;
  }

  // The stop of the caller's budget, for domains that poll it; a domain's
  // own operations call it before a long step.
  static std::optional<EvalError> poll() {
    if constexpr (requires { Domain::kPollsBudget; }) {
      if constexpr (Domain::kPollsBudget) {
        if (std::optional<BudgetExceeded> stop = poll_budget()) return EvalError::budget_stop(*stop);
      }
    }
    return std::nullopt;
  }

  using ValueMap = absl::flat_hash_map<ExprId, Value, KeyedIntHash>;

  // The node values found so far, handed over: the walk keeps none.
  ValueMap take_values() { return std::exchange(values_, ValueMap{}); }
  // Values of nodes taken as found, in place of those the walk holds: for a
  // later walk in which those nodes have the same values (they depend on
  // nothing that changed).
  void adopt_values(ValueMap values) { values_ = std::move(values); }

  // The value of a node this walk has evaluated; null for any other.
  const Value* known(ExprId e) const {
    auto it = values_.find(e);
    return it == values_.end() ? nullptr : &it->second;
  }

  // The decision of a Predicate node; NotAPredicate for any other node.
  Result<bool, EvalError> decide(ExprId e) {
    if (auto it = decisions_.find(e); it != decisions_.end()) return it->second;
    const auto* p = std::get_if<node::Predicate>(&pool_.get(e));
    if (p == nullptr) return err(EvalError::of(EvalError::Kind::NotAPredicate));
    Result<bool, EvalError> d = domain_.decide(*this, *p);
    if (d) decisions_.emplace(e, *d);
    return d;
  }

 private:
  static constexpr bool kFoldsExact = requires(Domain & d) { d.exact(0.0); };

  // The operands folded in stored order (exact ones combined first when the
  // domain folds them), then the domain's after_fold when it has one.
  template <class Op>
  Out fold(const std::vector<ExprId>& args, Value acc, Op&& op, bool is_add) {
    std::optional<ExactPart> part;
    if constexpr (kFoldsExact) part = exact_part(args, is_add, pool_);
    auto apply = [&](const Value& v) -> std::optional<EvalError> {
      if constexpr (std::is_void_v<decltype(op(acc, v))>) {
        op(acc, v);
        return std::nullopt;
      } else {
        return op(acc, v);
      }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::optional<EvalError> refused;
      if (part && pool_.is_exact_number(args[i])) {
        if (i != part->first) continue;
        if constexpr (kFoldsExact) refused = apply(domain_.exact(part->value));
      } else {
        std::optional<EvalError> no_value;
        const Value* v = eval_kept(args[i], no_value);
        if (v == nullptr) return err(std::move(*no_value));
        if (std::optional<EvalError> stop = poll()) return err(std::move(*stop));
        refused = apply(*v);
      }
      if (refused) return err(std::move(*refused));
    }
    if constexpr (requires { Domain::after_fold(*this, args, Out(acc)); }) {
      return Domain::after_fold(*this, args, Out(std::move(acc)));
    } else {
      return acc;
    }
  }

  Out eval_node(ExprId e) {
    if constexpr (kFoldsExact) {
      if (is_compound_exact_number(e, pool_)) {
        if (std::optional<BigRat> q = exact_number_value(e, pool_)) return domain_.exact(rational_to_f64(*q));
      }
    }
    return std::visit(
        overloaded{
            [&](const node::Symbol& s) -> Out { return domain_.symbol(e, s); },
            [&](const node::Integer& n) -> Out { return domain_.number(n); },
            [&](const node::Rational& n) -> Out { return domain_.number(n); },
            [&](const node::Float& n) -> Out { return domain_.number(n); },
            [&](const node::Add& a) -> Out {
              return fold(
                  a.args, domain_.zero(), [&](Value& s, const Value& v) { return domain_.add(s, v); }, true);
            },
            [&](const node::Mul& m) -> Out {
              return fold(
                  m.args, domain_.one(), [&](Value& p, const Value& v) { return domain_.mul(p, v); }, false);
            },
            [&](const node::Pow& p) -> Out { return domain_.pow(*this, p); },
            [&](const node::Func& f) -> Out { return domain_.func(*this, f); },
            [&](const node::Piecewise& pw) -> Out {
              if constexpr (!Domain::kConditions) {
                return err(EvalError::unsupported(EvalError::kUnknown));
              } else {
                for (const auto& [cond, val] : pw.branches) {
                  Result<bool, EvalError> d = decide(cond);
                  if (!d) return err(std::move(d).error());
                  if (*d) return eval(val);
                }
                return eval(pw.otherwise);
              }
            },
            [&](const node::Predicate&) -> Out {
              if constexpr (!Domain::kConditions) {
                return err(EvalError::unsupported(EvalError::kUnknown));
              } else {
                Result<bool, EvalError> d = decide(e);
                if (!d) return err(std::move(d).error());
                return domain_.truth(*d);
              }
            },
            [](const node::Forall&) -> Out { return err(EvalError::unsupported("Forall")); },
            [](const node::Exists&) -> Out { return err(EvalError::unsupported("Exists")); },
            [](const node::BigO&) -> Out { return err(EvalError::unsupported("BigO")); },
            [](const node::RootSum&) -> Out { return err(EvalError::unsupported("RootSum")); },
        },
        pool_.get(e));
  }

  const ExprPool& pool_;
  Domain& domain_;
  ValueMap values_;
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> decisions_;
};

}  // namespace veltrane::backends_detail
