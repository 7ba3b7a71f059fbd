// The f64 back end: IEEE arithmetic over the node kinds, five functions of
// the math library, Piecewise and predicates: the f64 value domain of the
// evaluators' shared walk (value_walk.hpp). Exact numbers are folded before
// they are rounded (exact_fold.hpp); evaluate_f64 refuses a non-finite value
// of any node, interpret_f64 lets infinities and NaN propagate.

#include <cmath>
#include <numbers>

#include "eval/backends.hpp"
#include "eval/backends_internal.hpp"
#include "eval/value_walk.hpp"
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

// The f64 value domain of the shared walk (value_walk.hpp).
struct F64Domain {
  using Value = double;
  using Walk = backends_detail::ValueWalk<F64Domain>;
  using R = Result<double, EvalError>;
  static constexpr bool kConditions = true;

  const F64Bindings& bindings;
  // Every node's value must be finite (evaluate_f64): a pole or an overflow
  // on the way is not hidden by a later step that makes the value finite.
  bool finite_only = false;

  // π is valued as π unless it is bound.
  R symbol(ExprId e, const node::Symbol& s) const {
    if (auto it = bindings.find(e); it != bindings.end()) return it->second;
    if (is_pi_symbol(s)) return std::numbers::pi;
    return err(EvalError::unbound_symbol(e));
  }
  static R number(const node::Integer& i) { return integer_to_f64(i.value); }
  static R number(const node::Rational& q) { return rational_to_f64(q.value); }
  static R number(const node::Float& f) { return f.value.to_f64(); }
  static double zero() { return 0.0; }
  static double one() { return 1.0; }
  static void add(double& s, double v) { s += v; }
  static void mul(double& p, double v) { p *= v; }
  static double truth(bool d) { return d ? 1.0 : 0.0; }
  static double exact(double v) { return v; }
  std::optional<EvalError> reject(double v) const {
    if (finite_only && !std::isfinite(v)) return EvalError::of(EvalError::Kind::NonFinite);
    return std::nullopt;
  }

  static R pow(Walk& walk, const node::Pow& p) {
    R b = walk.eval(p.base);
    if (!b) return b;
    R x = walk.eval(p.exp);
    if (!x) return x;
    return std::pow(*b, *x);
  }
  // The argument count is checked before the argument is evaluated.
  static R func(Walk& walk, const node::Func& f) {
    if (f.args.size() != 1) return err(EvalError::unsupported_function(f.name));
    R x = walk.eval(f.args[0]);
    if (!x) return x;
    std::optional<double> v = apply_function(f.name, *x);
    if (!v) return err(EvalError::unsupported_function(f.name));
    return *v;
  }

  static Result<bool, EvalError> decide(Walk& walk, const node::Predicate& p) {
    return backends_detail::decide_predicate(
        p.kind, p.args, [&](ExprId a) { return walk.eval(a); }, [&](ExprId a) { return walk.decide(a); },
        [](PredicateKind k, double a, double b) { return backends_detail::compare_values(k, a, b); });
  }
};

}  // namespace

Result<double, EvalError> interpret_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  F64Domain domain{bindings};
  F64Domain::Walk walk(pool, domain);
  return walk.eval(expr);
}

Result<bool, EvalError> interpret_predicate_f64(ExprId pred, const ExprPool& pool, const F64Bindings& bindings) {
  F64Domain domain{bindings};
  F64Domain::Walk walk(pool, domain);
  return walk.decide(pred);
}

Result<double, EvalError> evaluate_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings) {
  F64Domain domain{bindings, true};
  F64Domain::Walk walk(pool, domain);
  return walk.eval(expr);
}

}  // namespace veltrane
