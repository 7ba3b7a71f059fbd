// Forward-mode differentiation.
//
// Every node is mapped to a pair (value, derivative), the way forward-mode
// automatic differentiation carries dual numbers, with expression nodes in
// place of numbers. Sums and products fold their operands' pairs from the
// neutral element (h, g) = (0, 0) and (1, 0); a product accumulates
// g ← h·df + f·g. A function of one argument is differentiated through the
// derivative table that diff and grad read (every registered function with
// a derivative); any other function fails. A Piecewise differentiates branch by
// branch with its conditions unchanged. A memo makes the walk linear in the
// distinct nodes. A node free of the variable is a constant: (node, 0), or
// (node, NaN) when it holds a NaN or infinite Float, never looked inside. The log is one summary step and the
// simplification steps.
#include <absl/container/flat_hash_map.h>

#include <type_traits>
#include <variant>

#include "base/overloaded.hpp"
#include "diff/derivative_table.hpp"
#include "diff/diff.hpp"
#include "diff/stack_room.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct Pair {
  ExprId value;
  ExprId deriv;
};

using ForwardResult = Result<Pair, DiffError>;

// The integer of an Integer node, the fraction of a Rational node.
std::optional<ExactNumber> node_exact_value(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return ExactNumber{i->value};
  if (const auto* q = std::get_if<node::Rational>(&n)) return ExactNumber{q->value};
  return std::nullopt;
}

class ForwardDiff {
 public:
  ForwardDiff(ExprId var, ExprPool& pool) : var_(var), pool_(pool), free_of_var_(pool, var) {}

  ForwardResult rec(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // A node free of the variable is its own value with derivative 0 (NaN
    // when it holds a NaN or infinite Float), whatever it holds: no chain
    // rule is built through a constant.
    if (free_of_var_(e)) {
      const Pair constant{e, diff_detail::constant_derivative(e, pool_)};
      memo_.emplace(e, constant);
      return constant;
    }
    return diff_detail::with_stack_room([&] {
      ForwardResult r = std::visit([&](const auto& n) { return apply(e, n); }, pool_.get(e));
      if (r) memo_.emplace(e, *r);
      return r;
    });
  }

 private:
  ExprId integer(const BigInt& n) { return pool_.intern(node::Integer{n}); }

  ForwardResult apply(ExprId e, const node::Symbol&) {
    if (e == var_) return Pair{e, pool_.one()};
    return Pair{e, pool_.integer(0)};
  }

  ForwardResult apply(ExprId, const node::Add& a) {
    Pair acc{pool_.integer(0), pool_.integer(0)};
    for (ExprId arg : a.args) {
      ForwardResult r = rec(arg);
      if (!r) return r;
      acc = Pair{pool_.add({acc.value, r->value}), pool_.add({acc.deriv, r->deriv})};
    }
    return acc;
  }

  ForwardResult apply(ExprId, const node::Mul& m) {
    Pair acc{pool_.one(), pool_.integer(0)};
    for (ExprId arg : m.args) {
      ForwardResult r = rec(arg);
      if (!r) return r;
      const ExprId g = pool_.add({pool_.mul({acc.value, r->deriv}), pool_.mul({r->value, acc.deriv})});
      acc = Pair{pool_.mul({acc.value, r->value}), g};
    }
    return acc;
  }

  // The exponent is checked before the base is visited; with exponent 0 the
  // base is still visited, so its failure is reported.
  ForwardResult apply(ExprId, const node::Pow& p) {
    const std::optional<ExactNumber> n = node_exact_value(pool_, p.exp);
    if (!n) return err(DiffError::forward_non_integer_exponent());
    ForwardResult b = rec(p.base);
    if (!b) return b;
    const auto [u, du] = *b;
    if (const auto* k = std::get_if<BigInt>(&*n)) {
      if (*k == 0) return Pair{pool_.one(), pool_.integer(0)};
      if (*k == 1) return Pair{u, du};
      const ExprId kk = integer(*k);
      return Pair{pool_.pow(u, kk), pool_.mul({kk, pool_.pow(u, integer(BigInt(*k - 1))), du})};
    }
    const BigRat& q = std::get<BigRat>(*n);
    const ExprId qq = rational_to_expr(pool_, q);
    const ExprId q1 = rational_to_expr(pool_, BigRat(q - 1));
    return Pair{pool_.pow(u, qq), pool_.mul({qq, pool_.pow(u, q1), du})};
  }

  // A wrong argument count fails before any argument is visited. The value
  // is f(v); the derivative comes from the derivative table with the
  // argument's dual part dv as the seed, so every registered function the
  // table differentiates is known here, as it is to diff and grad.
  ForwardResult apply(ExprId, const node::Func& f) {
    if (f.args.size() != 1) return err(DiffError::forward_unsupported_function(f.name));
    ForwardResult a = rec(f.args[0]);
    if (!a) return a;
    const auto [v, dv] = *a;
    const std::optional<ExprId> d = diff_detail::chain_rule_unary(f.name, v, dv, pool_);
    if (!d) return err(DiffError::forward_unsupported_function(f.name));
    return Pair{pool_.func(f.name, {v}), *d};
  }

  // Each branch value and the otherwise value in order; the conditions are
  // kept unchanged in both the value and the derivative.
  ForwardResult apply(ExprId, const node::Piecewise& pw) {
    std::vector<std::pair<ExprId, ExprId>> values, derivs;
    values.reserve(pw.branches.size());
    derivs.reserve(pw.branches.size());
    for (const auto& [cond, w] : pw.branches) {
      ForwardResult r = rec(w);
      if (!r) return r;
      values.emplace_back(cond, r->value);
      derivs.emplace_back(cond, r->deriv);
    }
    ForwardResult z = rec(pw.otherwise);
    if (!z) return z;
    return Pair{pool_.intern(node::Piecewise{std::move(values), z->value}),
                pool_.intern(node::Piecewise{std::move(derivs), z->deriv})};
  }

  ForwardResult apply(ExprId, const node::RootSum& rs) {
    ForwardResult b = rec(rs.body);
    if (!b) return b;
    ExprId deriv = b->deriv;
    if (!free_of_var_(rs.poly)) {
      const std::optional<ExprId> moved =
          diff_detail::root_sum_moving_roots_body(rs.poly, rs.var, rs.body, deriv, var_, pool_);
      if (!moved) return err(DiffError::forward_unsupported_function("RootSum"));
      deriv = *moved;
    }
    return Pair{pool_.intern(node::RootSum{rs.poly, rs.var, b->value}),
                pool_.intern(node::RootSum{rs.poly, rs.var, deriv})};
  }

  // Numbers, predicates, quantifiers and BigO are constants (other symbols
  // too, above). One overload per kind: a kind added later does not compile
  // until it is given a derivative.
  template <class N>
  requires(std::is_same_v<N, node::Integer> || std::is_same_v<N, node::Rational> || std::is_same_v<N, node::Float> ||
           std::is_same_v<N, node::Predicate> || std::is_same_v<N, node::Forall> || std::is_same_v<N, node::Exists> ||
           std::is_same_v<N, node::BigO>) ForwardResult apply(ExprId e, const N&) {
    return Pair{e, pool_.integer(0)};
  }

  ExprId var_;
  ExprPool& pool_;
  FreeOfTest free_of_var_;
  absl::flat_hash_map<ExprId, Pair, KeyedIntHash> memo_;
};

}  // namespace

namespace {

DiffResult diff_forward_as_written(ExprId expr, ExprId var, ExprPool& pool) {
  ForwardDiff f(var, pool);
  ForwardResult r = f.rec(expr);
  if (!r) return err(std::move(r).error());
  DerivationLog simplified = simplify(r->deriv, pool);
  DerivationLog out{simplified.value, {}};
  out.push(DerivationStep{"diff_forward", expr, simplified.value, {}});
  out.extend(std::move(simplified.steps));
  return out;
}

}  // namespace

// As diff does, a derivative made undefined by a part that is constant but
// not written free of the variable is taken from the simplified expression,
// the steps of that simplification first.
DiffResult diff_forward(ExprId expr, ExprId var, ExprPool& pool) {
  return diff_detail::with_constant_parts_folded(expr, pool,
                                                 [&](ExprId e) { return diff_forward_as_written(e, var, pool); });
}

}  // namespace veltrane
