// f64 evaluation with one variable bound to a number, and the point function
// and interval test built on it. Meant for small expressions sampled at many
// points: the walk keeps no hash map and visits a shared subexpression once
// per path. So that a DAG with heavy sharing cannot make one evaluation
// exponential, the walk counts its visits and, past kPathVisits, starts again
// with a memo; every node's value depends only on the node and x, so the
// value is the same either way.

#include <cmath>
#include <numbers>

#include "base/overloaded.hpp"
#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_internal.hpp"
#include "kernel/children.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

constexpr std::size_t kPathVisits = 1u << 14;

struct AtWalk {
  ExprId var;
  double x;
  const ExprPool& pool;
  const PrimitiveRegistry& registry;
  F64Memo* memo = nullptr;  // set on the second attempt
  std::size_t visits = 0;
  bool gave_up = false;  // the visit count ran out; the value is not final

  std::optional<double> eval(ExprId e) {
    if (e == var) return x;
    if (memo != nullptr) {
      if (auto it = memo->find(e); it != memo->end()) return it->second;
    } else if (++visits > kPathVisits) {
      // No value travels up from here, so the whole attempt ends at once.
      gave_up = true;
      return std::nullopt;
    }
    auto child = [this](ExprId c) { return eval(c); };
    std::optional<double> value =
        std::visit(overloaded{
                       [&](const node::Integer& i) -> std::optional<double> { return mpz_get_d(i.value.get_mpz_t()); },
                       [&](const node::Rational& q) -> std::optional<double> { return mpq_get_d(q.value.get_mpq_t()); },
                       [&](const node::Float& f) -> std::optional<double> { return f.value.to_f64(); },
                       [&](const node::Add& a) { return f64_detail::sum(a.args, child); },
                       [&](const node::Mul& m) { return f64_detail::product(m.args, child); },
                       [&](const node::Pow& p) -> std::optional<double> {
                         std::optional<double> b = eval(p.base);
                         if (!b) return std::nullopt;
                         std::optional<double> ex = eval(p.exp);
                         if (!ex) return std::nullopt;
                         return std::pow(*b, *ex);
                       },
                       [&](const node::Func& f) { return f64_detail::apply(registry, f.name, f.args, child); },
                       // A root sum sees var bound to x and nothing else.
                       [&](const node::RootSum& rs) -> std::optional<double> {
                         ComplexBindings complex;
                         complex.emplace(var, Complex64{x, 0.0});
                         return eval_root_sum(rs.poly, rs.var, rs.body, complex, pool);
                       },
                       // π is π; other symbols than var have no value.
                       [&](const node::Symbol& s) -> std::optional<double> {
                         if (is_pi_symbol(s)) return std::numbers::pi;
                         return std::nullopt;
                       },
                       // Piecewise, Predicate, quantifiers and BigO have no value.
                       for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO>(
                           [](const auto&) -> std::optional<double> { return std::nullopt; }),
                   },
                   pool.get(e));
    if (value && memo != nullptr) memo->emplace(e, *value);
    return value;
  }
};

}  // namespace

std::optional<double> eval_f64_at(ExprId expr, ExprId var, double x, const ExprPool& pool) {
  const PrimitiveRegistry& registry = global_registry_unprobed();
  AtWalk walk{var, x, pool, registry};
  std::optional<double> value = walk.eval(expr);
  if (!walk.gave_up) return value;
  F64Memo memo;
  AtWalk again{var, x, pool, registry, &memo};
  return again.eval(expr);
}

std::optional<double> F64PointFn::operator()(double x) const {
  std::optional<double> v = eval_f64_at(expr, var, x, *pool);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

F64PointFn f64_fn_of_var(ExprId expr, ExprId var, const ExprPool& pool) { return F64PointFn{expr, var, &pool}; }

bool F64BoxPrescreen::operator()(double a, double b) const {
  for (double t : {0.02, 0.25, 0.5, 0.75, 0.98}) {
    if (!fn(a + t * (b - a))) return false;
  }
  return true;
}

F64BoxPrescreen box_prescreen_f64(ExprId expr, ExprId var, const ExprPool& pool) {
  return F64BoxPrescreen{f64_fn_of_var(expr, var, pool)};
}

}  // namespace veltrane
