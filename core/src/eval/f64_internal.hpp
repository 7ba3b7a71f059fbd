#pragma once
// Pieces the f64 evaluators share: the arithmetic of sums, products and
// function applications over a child evaluator, the value of every node
// whose value follows from its operands and the bindings alone, and the
// decision of a Predicate node from its operands.

#include <span>
#include <absl/container/inlined_vector.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "base/overloaded.hpp"
#include "eval/eval_f64.hpp"
#include "eval/exact_fold.hpp"
#include "kernel/children.hpp"
#include "kernel/node.hpp"
#include "kernel/subs.hpp"
#include "primitive/registry.hpp"

namespace veltrane::f64_detail {

// 0.0 plus each value left to right (`add`), or 1.0 times each (product);
// no value as soon as a child has none. With a pool, two or more exact
// operands are combined exactly and rounded once, in the place of the first
// of them (exact_fold.hpp).
template <class Child>
std::optional<double> fold_values(std::span<const ExprId> args, Child&& child, bool add, const ExprPool* exact) {
  const std::optional<ExactPart> part = exact != nullptr ? exact_part(args, add, *exact) : std::nullopt;
  double acc = add ? 0.0 : 1.0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    double x = 0.0;
    if (part && exact->is_exact_number(args[i])) {
      if (i != part->first) continue;
      x = part->value;
    } else {
      std::optional<double> v = child(args[i]);
      if (!v) return std::nullopt;
      x = *v;
    }
    if (add) {
      acc += x;
    } else {
      acc *= x;
    }
  }
  return acc;
}

template <class Child>
std::optional<double> sum(std::span<const ExprId> args, Child&& child, const ExprPool* exact = nullptr) {
  return fold_values(args, child, true, exact);
}

template <class Child>
std::optional<double> product(std::span<const ExprId> args, Child&& child, const ExprPool* exact = nullptr) {
  return fold_values(args, child, false, exact);
}

// The registered function's f64 value at the arguments' values.
template <class Child>
std::optional<double> apply(const PrimitiveRegistry& registry, std::string_view name, std::span<const ExprId> args,
                            Child&& child) {
  absl::InlinedVector<double, 4> values;
  values.reserve(args.size());
  for (ExprId a : args) {
    std::optional<double> v = child(a);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return registry.call_numeric_f64(name, std::span<const double>(values.data(), values.size()));
}

// The value of a symbol (from the bindings), number, sum, product, power or
// registered function node over a child evaluator. `handled` is set false for
// every other kind, which the caller values itself. With the pool of the
// nodes, exact numbers are folded before they are rounded (exact_fold.hpp).
template <class Child>
std::optional<double> arithmetic_value(const ExprNode& n, ExprId expr, const F64Bindings& bindings, Child&& child,
                                       bool& handled, const ExprPool* exact = nullptr) {
  handled = true;
  if (exact != nullptr && is_compound_exact_number(expr, *exact)) {
    if (std::optional<BigRat> q = exact_number_value(expr, *exact)) return rational_to_f64(*q);
  }
  return std::visit(
      overloaded{
          [&](const node::Symbol& s) -> std::optional<double> {
            if (auto it = bindings.find(expr); it != bindings.end()) return it->second;
            if (is_pi_symbol(s)) return std::numbers::pi;
            return std::nullopt;
          },
          [](const node::Integer& i) -> std::optional<double> { return integer_to_f64(i.value); },
          [](const node::Rational& q) -> std::optional<double> { return rational_to_f64(q.value); },
          [](const node::Float& f) -> std::optional<double> { return f.value.to_f64(); },
          [&](const node::Add& a) { return sum(a.args, child, exact); },
          [&](const node::Mul& m) { return product(m.args, child, exact); },
          [&](const node::Pow& p) -> std::optional<double> {
            std::optional<double> b = child(p.base);
            if (!b) return std::nullopt;
            std::optional<double> e = child(p.exp);
            if (!e) return std::nullopt;
            return std::pow(*b, *e);
          },
          [&](const node::Func& f) { return apply(global_registry(), f.name, f.args, child); },
          for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
              [&](const auto&) -> std::optional<double> {
                handled = false;
                return std::nullopt;
              }),
      },
      n);
}

// A Predicate of the given kind: comparisons by the IEEE comparison of the
// operands' values, And / Or / Not over the sub-predicates' truths. Nodes
// short of operands (only a damaged pool holds them) are undecided.
template <class Operand, class Sub>
Truth decide_predicate(PredicateKind kind, std::span<const ExprId> args, Operand&& operand, Sub&& sub) {
  switch (kind) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne: {
      if (args.size() < 2) return Truth::Undecided;
      std::optional<double> a = operand(args[0]);
      if (!a) return Truth::Undecided;
      std::optional<double> b = operand(args[1]);
      if (!b) return Truth::Undecided;
      bool holds = false;
      switch (kind) {
        case PredicateKind::Lt: holds = *a < *b; break;
        case PredicateKind::Le: holds = *a <= *b; break;
        case PredicateKind::Gt: holds = *a > *b; break;
        case PredicateKind::Ge: holds = *a >= *b; break;
        case PredicateKind::Eq: holds = *a == *b; break;
        default: holds = *a != *b; break;
      }
      return holds ? Truth::True : Truth::False;
    }
    case PredicateKind::And:
      for (ExprId a : args) {
        Truth t = sub(a);
        if (t != Truth::True) return t;
      }
      return Truth::True;
    case PredicateKind::Or:
      for (ExprId a : args) {
        Truth t = sub(a);
        if (t != Truth::False) return t == Truth::Undecided ? Truth::Undecided : Truth::True;
      }
      return Truth::False;
    case PredicateKind::Not: {
      if (args.empty()) return Truth::Undecided;
      Truth t = sub(args[0]);
      if (t == Truth::Undecided) return t;
      return t == Truth::True ? Truth::False : Truth::True;
    }
    case PredicateKind::True: return Truth::True;
    case PredicateKind::False: return Truth::False;
  }
  return Truth::Undecided;
}

}  // namespace veltrane::f64_detail
