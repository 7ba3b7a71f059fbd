// The f64 back end: IEEE arithmetic over the node kinds, five functions of
// the math library, Piecewise and predicates. Values of evaluated nodes and
// decisions of predicates are kept for the call, so shared subexpressions
// are evaluated once.

#include <cmath>

#include "base/overloaded.hpp"
#include "eval/backends.hpp"
#include "eval/backends_internal.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

std::optional<double> apply_function(std::string_view name, double x) {
  if (name == "sqrt") return std::sqrt(x);
  if (name == "sin") return std::sin(x);
  if (name == "cos") return std::cos(x);
  if (name == "exp") return std::exp(x);
  if (name == "log") return std::log(x);
  return std::nullopt;
}

struct F64Walk {
  const ExprPool& pool;
  const F64Bindings& bindings;
  F64Memo values;
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> decisions;

  Result<double, EvalError> eval(ExprId e) {
    if (auto it = values.find(e); it != values.end()) return it->second;
    Result<double, EvalError> r = eval_node(e);
    if (r) values.emplace(e, *r);
    return r;
  }

  Result<double, EvalError> eval_node(ExprId e) {
    using R = Result<double, EvalError>;
    auto each = [&](ExprId arg) { return eval(arg); };
    return std::visit(
        overloaded{
            [&](const node::Symbol&) -> R {
              auto it = bindings.find(e);
              if (it == bindings.end()) return err(EvalError::unbound_symbol(e));
              return it->second;
            },
            [](const node::Integer& i) -> R { return integer_to_f64(i.value); },
            [](const node::Rational& q) -> R { return rational_to_f64(q.value); },
            [](const node::Float& f) -> R { return f.value.to_f64(); },
            [&](const node::Add& a) -> R {
              return backends_detail::fold_operands(a.args, 0.0, each, [](double& s, double v) { s += v; });
            },
            [&](const node::Mul& m) -> R {
              return backends_detail::fold_operands(m.args, 1.0, each, [](double& p, double v) { p *= v; });
            },
            [&](const node::Pow& p) -> R {
              R b = eval(p.base);
              if (!b) return b;
              R x = eval(p.exp);
              if (!x) return x;
              return std::pow(*b, *x);
            },
            [&](const node::Func& f) -> R {
              if (f.args.size() != 1) return err(EvalError::unsupported_function(f.name));
              R x = eval(f.args[0]);
              if (!x) return x;
              std::optional<double> v = apply_function(f.name, *x);
              if (!v) return err(EvalError::unsupported_function(f.name));
              return *v;
            },
            [&](const node::Piecewise& pw) -> R {
              for (const auto& [cond, val] : pw.branches) {
                Result<bool, EvalError> d = decide(cond);
                if (!d) return err(std::move(d).error());
                if (*d) return eval(val);
              }
              return eval(pw.otherwise);
            },
            [&](const node::Predicate&) -> R {
              Result<bool, EvalError> d = decide(e);
              if (!d) return err(std::move(d).error());
              return *d ? 1.0 : 0.0;
            },
            [](const node::Forall&) -> R { return err(EvalError::unsupported("Forall")); },
            [](const node::Exists&) -> R { return err(EvalError::unsupported("Exists")); },
            [](const node::BigO&) -> R { return err(EvalError::unsupported("BigO")); },
            [](const node::RootSum&) -> R { return err(EvalError::unsupported("RootSum")); },
        },
        pool.get(e));
  }

  Result<bool, EvalError> decide(ExprId e) {
    if (auto it = decisions.find(e); it != decisions.end()) return it->second;
    const auto* p = std::get_if<node::Predicate>(&pool.get(e));
    if (p == nullptr) return err(EvalError::of(EvalError::Kind::NotAPredicate));
    Result<bool, EvalError> d = backends_detail::decide_predicate(
        p->kind, p->args, [&](ExprId a) { return eval(a); }, [&](ExprId a) { return decide(a); },
        [](PredicateKind k, double a, double b) { return backends_detail::compare_values(k, a, b); });
    if (d) decisions.emplace(e, *d);
    return d;
  }
};

}  // namespace

Result<double, EvalError> interpret_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  F64Walk walk{pool, bindings, {}, {}};
  return walk.eval(expr);
}

Result<bool, EvalError> interpret_predicate_f64(ExprId pred, const ExprPool& pool, const F64Bindings& bindings) {
  F64Walk walk{pool, bindings, {}, {}};
  return walk.decide(pred);
}

Result<double, EvalError> evaluate_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  Result<double, EvalError> v = interpret_f64(expr, pool, bindings);
  if (v && !std::isfinite(*v)) return err(EvalError::of(EvalError::Kind::NonFinite));
  return v;
}

}  // namespace veltrane
