#pragma once
// What the exact, f64 and complex back ends share besides their walk
// (value_walk.hpp; internal to the eval module): the literal exponent of a
// power and the predicate decision.

#include <span>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "eval/eval_error.hpp"
#include "kernel/node.hpp"
#include "kernel/pool.hpp"

namespace veltrane::backends_detail {

// The literal exponent of a power: an Integer, or a Rational with
// denominator 1, that fits in a signed 64-bit integer.
std::optional<std::int64_t> literal_exponent(ExprId e, const ExprPool& pool);

// Decides a Predicate node of the given kind. `operand` evaluates a
// comparison operand to a value, `sub` decides a sub-predicate, `compare`
// applies a comparison kind to two values. Comparisons take exactly two
// operands, Not one, True and False none; And and Or stop at the first
// operand that decides them. The first error met is returned.
template <class Operand, class Sub, class Compare>
Result<bool, EvalError> decide_predicate(PredicateKind kind, std::span<const ExprId> args, Operand&& operand, Sub&& sub,
                                         Compare&& compare) {
  switch (kind) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne: {
      if (args.size() != 2) return err(EvalError::operand_count(kind, 2, args.size()));
      auto a = operand(args[0]);
      if (!a) return err(std::move(a).error());
      auto b = operand(args[1]);
      if (!b) return err(std::move(b).error());
      return compare(kind, *a, *b);
    }
    case PredicateKind::And:
      for (ExprId arg : args) {
        Result<bool, EvalError> d = sub(arg);
        if (!d) return d;
        if (!*d) return false;
      }
      return true;
    case PredicateKind::Or:
      for (ExprId arg : args) {
        Result<bool, EvalError> d = sub(arg);
        if (!d) return d;
        if (*d) return true;
      }
      return false;
    case PredicateKind::Not: {
      if (args.size() != 1) return err(EvalError::operand_count(kind, 1, args.size()));
      Result<bool, EvalError> d = sub(args[0]);
      if (!d) return d;
      return !*d;
    }
    case PredicateKind::True:
    case PredicateKind::False:
      if (!args.empty()) return err(EvalError::operand_count(kind, 0, args.size()));
      return kind == PredicateKind::True;
  }
  return err(EvalError::of(EvalError::Kind::NotAPredicate));
}

// The comparison of two ordered values.
template <class T>
bool compare_values(PredicateKind kind, const T& a, const T& b) {
  switch (kind) {
    case PredicateKind::Lt: return a < b;
    case PredicateKind::Le: return a <= b;
    case PredicateKind::Gt: return a > b;
    case PredicateKind::Ge: return a >= b;
    case PredicateKind::Eq: return a == b;
    default: return a != b;
  }
}

}  // namespace veltrane::backends_detail
