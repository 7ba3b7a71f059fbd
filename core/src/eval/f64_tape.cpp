// The compiled form of eval_f64_at (see the header).

#include "eval/f64_tape.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "base/overloaded.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/children.hpp"
#include "kernel/subs.hpp"
#include "primitive/registry.hpp"

namespace veltrane {

// Flattens an expression into steps over an array of double slots and replays them for each point.
// Both constructors run compile, where tape_slot recurses so that operands get their slots before
// the node that uses them; one forward pass in operator() therefore finds its inputs ready. Two
// flags bypass the steps: never_ yields no value, and walk_ hands the point to the tree
// evaluators. The slots are scratch space that even const calls overwrite, and finite_throughout
// reads what the evaluation just before it left there.
F64Tape::F64Tape(ExprId expr, ExprId var, const ExprPool& pool) : expr_(expr), var_(var), pool_(&pool) { compile(); }

F64Tape::F64Tape(ExprId expr, ExprId var, const F64Bindings& bindings, const ExprPool& pool)
    : expr_(expr), var_(var), pool_(&pool), bound_(bindings) {
  // eval_f64 binds symbols only: a var of another kind keeps its value.
  substitute_var_ = pool.kind(var) == NodeKind::Symbol;
  compile();
}

void F64Tape::compile() {
  // Must be the first push, since var_slot_ stays 0.
  slots_.push_back(0.0);  // the variable's slot
  SlotMemo memo;
  result_ = tape_slot(expr_, memo);
  if (walk_ || never_) {
    steps_.clear();
    args_.clear();
  }
}

std::uint32_t F64Tape::tape_constant(double v) {
  slots_.push_back(v);
  return static_cast<std::uint32_t>(slots_.size() - 1);
}

std::uint32_t F64Tape::tape_slot(ExprId e, SlotMemo& memo) {
  // Tested before the node's kind is looked at, so a compound var is replaced whole, and x wins
  // over a binding of var.
  if (e == var_ && substitute_var_) return var_slot_;
  // Once a flag is set the steps are thrown away, so the 0 is a placeholder that no evaluation
  // reads.
  if (walk_ || never_) return 0;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto operands = [&](const IdList& list) {
    std::vector<std::uint32_t> out;
    out.reserve(list.size());
    // Collected in a local list because nested nodes append to args_ too; a node's own operands
    // must end up contiguous. For (x + 2) · 3 in that order, the sum takes slot 2 with args_ 0, 1,
    // then the product takes slot 4 with args_ 2, 3 and first = 2.
    for (ExprId c : list) out.push_back(tape_slot(c, memo));
    return out;
  };
  auto emit = [&](Op op, const std::vector<std::uint32_t>& ins, const Primitive* fn) {
    const auto out = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(0.0);
    steps_.push_back(
        Step{op, out, static_cast<std::uint32_t>(args_.size()), static_cast<std::uint32_t>(ins.size()), fn});
    args_.insert(args_.end(), ins.begin(), ins.end());
    return out;
  };
  const bool bound = bound_.has_value();
  const std::uint32_t slot =
      std::visit(overloaded{
                     [&](const node::Integer& i) {
                       // The two conversions can differ: mpz_get_d truncates, so 2^54 + 3 becomes
                       // 2^54, while rounding to nearest gives 2^54 + 4.
                       return tape_constant(bound ? integer_to_f64(i.value) : mpz_get_d(i.value.get_mpz_t()));
                     },
                     [&](const node::Rational& q) {
                       return tape_constant(bound ? rational_to_f64(q.value) : mpq_get_d(q.value.get_mpq_t()));
                     },
                     [&](const node::Float& f) { return tape_constant(f.value.to_f64()); },
                     [&](const node::Add& a) { return emit(Op::Add, operands(a.args), nullptr); },
                     [&](const node::Mul& m) { return emit(Op::Mul, operands(m.args), nullptr); },
                     [&](const node::Pow& p) {
                       const std::uint32_t b = tape_slot(p.base, memo);
                       const std::uint32_t x = tape_slot(p.exp, memo);
                       const auto out = static_cast<std::uint32_t>(slots_.size());
                       slots_.push_back(0.0);
                       // Pow puts its two operand slots straight into first and count and adds
                       // nothing to args_.
                       steps_.push_back(Step{Op::Pow, out, b, x, nullptr});
                       return out;
                     },
                     [&](const node::Func& f) {
                       const Primitive* fn = (bound ? global_registry() : global_registry_unprobed()).find(f.name);
                       // The step emitted below then holds a null fn, which is never called:
                       // compile clears the steps and operator() returns first.
                       if (fn == nullptr) never_ = true;
                       return emit(Op::Func, operands(f.args), fn);
                     },
                     [&](const node::RootSum&) {
                       walk_ = true;
                       return std::uint32_t{0};
                     },
                     [&](const node::Symbol& s) {
                       if (bound) {
                         // Looked up before the π test, so a binding of the π symbol takes
                         // precedence.
                         if (auto it = bound_->find(e); it != bound_->end()) return tape_constant(it->second);
                       }
                       if (is_pi_symbol(s)) return tape_constant(std::numbers::pi);
                       never_ = true;
                       return std::uint32_t{0};
                     },
                     // eval_f64 values conditions; eval_f64_at does not.
                     for_kinds<node::Piecewise, node::Predicate>([&](const auto&) {
                       (bound ? walk_ : never_) = true;
                       return std::uint32_t{0};
                     }),
                     for_kinds<node::Forall, node::Exists, node::BigO>([&](const auto&) {
                       never_ = true;
                       return std::uint32_t{0};
                     }),
                 },
                 pool_->get(e));
  memo.emplace(e, slot);
  return slot;
}

std::optional<double> F64Tape::operator()(double x) const {
  if (never_) return std::nullopt;
  if (walk_) {
    if (!bound_) return eval_f64_at(expr_, var_, x, *pool_);
    // A copy for each point, as the stored bindings must stay unchanged for the next one.
    F64Bindings at = *bound_;
    at[var_] = x;
    return eval_f64(expr_, at, *pool_);
  }
  double* s = slots_.data();
  const std::uint32_t* a = args_.data();
  s[var_slot_] = x;
  for (const Step& st : steps_) {
    switch (st.op) {
      case Op::Add: {
        // Starting from 0.0 makes an empty sum 0 and turns a lone −0.0 operand into +0.0.
        double v = 0.0;
        for (std::uint32_t i = 0; i < st.count; ++i) v += s[a[st.first + i]];
        s[st.out] = v;
        break;
      }
      case Op::Mul: {
        double v = 1.0;
        for (std::uint32_t i = 0; i < st.count; ++i) v *= s[a[st.first + i]];
        s[st.out] = v;
        break;
      }
      case Op::Pow: s[st.out] = std::pow(s[st.first], s[st.count]); break;
      case Op::Func: {
        absl::InlinedVector<double, 4> values;
        values.reserve(st.count);
        for (std::uint32_t i = 0; i < st.count; ++i) values.push_back(s[a[st.first + i]]);
        const std::optional<double> v = st.fn->numeric_f64(std::span<const double>(values.data(), values.size()));
        // Stops midway, leaving later slots with values from an earlier point.
        if (!v) return std::nullopt;
        s[st.out] = *v;
        break;
      }
    }
  }
  return s[result_];
}

}  // namespace veltrane

namespace veltrane {

std::optional<double> F64Tape::finite_throughout(double x, bool& clean) const {
  const std::optional<double> v = (*this)(x);
  // The slots count only after a completed pass, hence the tests on v and the flags first. For
  // (x^-1)^-1 at x = 0 the inner power is ∞ and the result 0: a finite value, but clean is false.
  // Since the point's own slot is scanned too, a non-finite x also gives false.
  clean =
      v && !walk_ && !never_ && std::all_of(slots_.begin(), slots_.end(), [](double s) { return std::isfinite(s); });
  return v;
}

}  // namespace veltrane
