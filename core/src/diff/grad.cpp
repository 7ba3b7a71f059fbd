// All partial derivatives of one expression by reverse-mode (adjoint)
// accumulation.
//
// One post-order walk lists the DAG's nodes with every node after its
// operands; one backward sweep over that list pushes each node's adjoint K
// to its operands: K to each term of a sum, K times the other factors to
// each factor of a product, K·n·b^(n−1) to the base of a numeric power, and
// K × ∂f/∂u to each argument u of a function, from the derivative table that
// diff and diff_forward read. A node no rule can pass through (a function
// the table does not differentiate, a power with a non-numeric exponent, a
// Piecewise or a RootSum) is differentiated as a whole with diff, for each
// requested variable it depends on, and K times that derivative goes
// straight to the variable: a path through such a node is never dropped.
// diff failing there (an unknown function, a symbolic exponent) is grad's
// failure. A NaN or infinite Float passes NaN to every variable, as diff's
// derivative of such a constant is NaN. Each variable's accumulated adjoint
// is simplified.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "diff/derivative_table.hpp"
#include "diff/diff.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

template <class V>
using IdMap = absl::flat_hash_map<ExprId, V, KeyedIntHash>;

// Post-order over the operands (Add, Mul and Func arguments, Pow base and
// exponent), each node once; the last entry is the root.
std::vector<ExprId> topological_order(const ExprPool& pool, ExprId root) {
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
  };
  std::vector<ExprId> order;
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  std::vector<Frame> stack;
  visited.insert(root);
  stack.push_back(Frame{root, operands(pool, root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const ExprId child = top.kids[top.next++];
      if (visited.insert(child).second) stack.push_back(Frame{child, operands(pool, child)});
      continue;
    }
    order.push_back(top.id);
    stack.pop_back();
  }
  return order;
}

class ReverseSweep {
 public:
  ReverseSweep(const std::vector<ExprId>& vars, ExprPool& pool) : pool_(pool) {
    absl::flat_hash_set<ExprId, KeyedIntHash> seen;
    for (ExprId v : vars)
      if (seen.insert(v).second) distinct_vars_.push_back(v);
  }

  std::optional<DiffError> run(ExprId expr) {
    const std::vector<ExprId> order = topological_order(pool_, expr);
    adjoint_.emplace(expr, pool_.one());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      auto a = adjoint_.find(*it);
      if (a == adjoint_.end()) continue;
      if (auto e = propagate(*it, a->second)) return e;
    }
    return std::nullopt;
  }

  // The accumulated derivative with respect to v, unsimplified.
  ExprId result(ExprId v) {
    std::vector<ExprId> parts;
    if (auto a = adjoint_.find(v); a != adjoint_.end()) parts.push_back(a->second);
    if (auto d = direct_.find(v); d != direct_.end()) parts.insert(parts.end(), d->second.begin(), d->second.end());
    if (parts.empty()) return pool_.integer(0);
    if (parts.size() == 1) return parts[0];
    return pool_.add(std::move(parts));
  }

 private:
  void add_adjoint(ExprId a, ExprId c) {
    auto [it, fresh] = adjoint_.try_emplace(a, c);
    if (!fresh) it->second = pool_.add({it->second, c});
  }

  std::optional<DiffError> propagate(ExprId id, ExprId k) {
    const ExprNode& n = pool_.get(id);
    if (const auto* a = std::get_if<node::Add>(&n)) {
      const std::vector<ExprId> args = a->args;
      for (ExprId arg : args) add_adjoint(arg, k);
      return std::nullopt;
    }
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      const std::vector<ExprId> args = m->args;
      for (std::size_t i = 0; i < args.size(); ++i) {
        std::vector<ExprId> others;
        for (std::size_t j = 0; j < args.size(); ++j)
          if (j != i) others.push_back(args[j]);
        ExprId u;
        if (others.empty())
          u = pool_.one();
        else if (others.size() == 1)
          u = others[0];
        else
          u = pool_.mul(std::move(others));
        add_adjoint(args[i], pool_.mul({k, u}));
      }
      return std::nullopt;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const node::Pow pw = *p;
      if (std::optional<BigRat> e = node_rational_value(pool_, pw.exp)) {
        const ExprId lowered = pool_.pow(pw.base, rational_to_expr(pool_, BigRat(*e - 1)));
        add_adjoint(pw.base, pool_.mul({k, pw.exp, lowered}));
        return std::nullopt;
      }
      return through_diff(id, k);
    }
    if (const auto* f = std::get_if<node::Func>(&n)) {
      // The derivative table gives K × ∂f/∂(argument i) for every argument.
      const std::string name = f->name;
      const std::vector<ExprId> args = f->args;
      if (!args.empty()) {
        if (auto parts = diff_detail::chain_rule_partials(name, args, k, pool_)) {
          for (std::size_t i = 0; i < args.size(); ++i) add_adjoint(args[i], (*parts)[i]);
          return std::nullopt;
        }
      }
      return through_diff(id, k);
    }
    if (std::holds_alternative<node::Piecewise>(n) || std::holds_alternative<node::RootSum>(n)) {
      return through_diff(id, k);
    }
    // A NaN or infinite Float makes every partial derivative NaN, as in diff:
    // its difference quotient (c − c)/h is NaN.
    if (std::holds_alternative<node::Float>(n) && pool_.holds_non_finite_float(id)) {
      const ExprId nan = diff_detail::constant_derivative(id, pool_);
      for (ExprId v : distinct_vars_) direct_[v].push_back(nan);
      return std::nullopt;
    }
    // Symbols, finite numbers, predicates, quantifiers and BigO pass nothing
    // on.
    return std::nullopt;
  }

  // K · d(node)/dv straight to every requested variable v the node depends
  // on (a variable that is the node itself already holds K as its adjoint).
  std::optional<DiffError> through_diff(ExprId id, ExprId k) {
    for (ExprId v : distinct_vars_) {
      if (v == id || is_free_of(pool_, id, v)) continue;
      DiffResult d = diff(id, v, pool_);
      if (!d) return std::move(d).error();
      direct_[v].push_back(pool_.mul({k, d->value}));
    }
    return std::nullopt;
  }

  ExprPool& pool_;
  std::vector<ExprId> distinct_vars_;
  IdMap<ExprId> adjoint_;
  IdMap<std::vector<ExprId>> direct_;
};

Result<std::vector<ExprId>, DiffError> grad_as_written(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool) {
  ReverseSweep sweep(vars, pool);
  if (auto e = sweep.run(expr)) return err(std::move(*e));
  std::vector<ExprId> out;
  out.reserve(vars.size());
  for (ExprId v : vars) out.push_back(simplify(sweep.result(v), pool).value);
  return out;
}

bool any_holds_zero_to_negative_power(const std::vector<ExprId>& partials, const ExprPool& pool) {
  return std::any_of(partials.begin(), partials.end(),
                     [&](ExprId d) { return diff_detail::holds_zero_to_negative_power(d, pool); });
}

}  // namespace

// As diff does, partial derivatives made undefined by a part that is
// constant but not written free of the variables are taken from the
// simplified expression. Only for symbols as the variables: a node given as
// a variable may not survive the simplification.
Result<std::vector<ExprId>, DiffError> grad(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool) {
  if (vars.empty()) return std::vector<ExprId>{};
  Result<std::vector<ExprId>, DiffError> first = grad_as_written(expr, vars, pool);
  if (!first || !any_holds_zero_to_negative_power(*first, pool)) return first;
  if (!std::all_of(vars.begin(), vars.end(), [&](ExprId v) { return pool.kind(v) == NodeKind::Symbol; })) return first;
  std::optional<DerivationLog> input = diff_detail::constant_parts_folded(expr, pool);
  if (!input) return first;
  Result<std::vector<ExprId>, DiffError> again = grad_as_written(input->value, vars, pool);
  if (!again || any_holds_zero_to_negative_power(*again, pool)) return first;
  return again;
}

}  // namespace veltrane
