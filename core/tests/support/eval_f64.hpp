/*
 * Computes the value of an expression by a recursive walk, with symbols looked up by id in an
 * environment. What cannot be valued becomes NaN, and close is false for NaN, so a gap in the
 * evaluator tends to fail a test instead of passing unnoticed. A derivative is checked by
 * evaluating it and comparing it through close with central_difference of the original.
 */
#pragma once
// A small f64 evaluator for tests: checks derivatives numerically, a second
// way than the structure of the expressions. Functions are valued through
// the registry's numeric_f64; Piecewise through its first true condition.
#include <cmath>
#include <limits>
#include <map>
#include <variant>

#include "base/overloaded.hpp"
#include "kernel/pool.hpp"
#include "primitive/registry.hpp"

namespace veltrane::testing_support {

using Env = std::map<ExprId, double>;

// Shared subexpressions are evaluated again at each use. NaN can vanish in a power, since std::pow
// gives 1 for exponent 0 whatever the base.
inline double eval_f64(const ExprPool& pool, ExprId id, const Env& env) {
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  return std::visit(
      overloaded{
          [&](const node::Symbol&) {
            auto it = env.find(id);
            return it == env.end() ? kNaN : it->second;
          },
          [](const node::Integer& i) { return i.value.get_d(); },
          [](const node::Rational& q) { return q.value.get_d(); },
          [](const node::Float& f) { return f.value.to_f64(); },
          [&](const node::Add& a) {
            double s = 0.0;
            for (ExprId x : a.args) s += eval_f64(pool, x, env);
            return s;
          },
          [&](const node::Mul& m) {
            double p = 1.0;
            for (ExprId x : m.args) p *= eval_f64(pool, x, env);
            return p;
          },
          [&](const node::Pow& p) { return std::pow(eval_f64(pool, p.base, env), eval_f64(pool, p.exp, env)); },
          [&](const node::Func& f) {
            std::vector<double> vals;
            for (ExprId x : f.args) vals.push_back(eval_f64(pool, x, env));
            return global_registry_unprobed().call_numeric_f64(f.name, vals).value_or(kNaN);
          },
          [&](const node::Piecewise& pw) {
            for (const auto& [c, v] : pw.branches) {
              const auto* pr = std::get_if<node::Predicate>(&pool.get(c));
              if (pr == nullptr || pr->args.size() != 2) return kNaN;
              const double a = eval_f64(pool, pr->args[0], env), b = eval_f64(pool, pr->args[1], env);
              bool holds = false;
              // A NaN operand makes each of these comparisons false, so the walk moves on to the
              // next branch; other predicate kinds end in NaN.
              switch (pr->kind) {
                case PredicateKind::Lt: holds = a < b; break;
                case PredicateKind::Le: holds = a <= b; break;
                case PredicateKind::Gt: holds = a > b; break;
                case PredicateKind::Ge: holds = a >= b; break;
                default: return kNaN;
              }
              // Just the chosen branch is evaluated, so a pole in another branch does no harm.
              if (holds) return eval_f64(pool, v, env);
            }
            return eval_f64(pool, pw.otherwise, env);
          },
          [](const auto&) { return kNaN; },
      },
      pool.get(id));
}

// Central difference of f at x.
template <class F>
double central_difference(F f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2 * h);
}

// The tolerance is absolute for values up to 1 and relative above: 1e-8 is close to 0, and 1000
// allows a gap of about 0.001. Two equal infinities are not close, as their difference is NaN.
inline bool close(double a, double b, double rel = 1e-6) {
  return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace veltrane::testing_support
