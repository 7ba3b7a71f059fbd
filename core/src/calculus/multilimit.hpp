#pragma once
// The limit of f(x, y) as (x, y) → (a, b) from all directions.
//
//   multilimit      the value, a proof that the limit does not exist (two
//                   test paths with different limits), or undecided; never
//                   an error
//   eval_uv         the f64 value of an expression in the shifted variables
//   split_fraction  numerator and denominator of a product
//
// The point is moved to (u, v) = (0, 0) with x = a + u, y = b + v. A function
// continuous at the point (every head continuous at its argument's value,
// every negative power of a non-zero base) has the substituted value as its
// limit. Otherwise exact one-variable limits along ten fixed paths are
// compared: two that differ prove the limit does not exist. When they agree
// and f is a rational function of (u, v), the difference from the common
// value must shrink on seven circles around the point; a circle the
// denominator vanishes on (decided exactly by real-root isolation on a
// rational parametrisation of the circle) leaves the question undecided,
// since a pole curve through the point lets f take any value near it.

#include <optional>
#include <string>
#include <utility>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The value along one path: its description, the f64 value, the exact value.
struct PathValue {
  std::string description;
  double value_numeric = 0.0;
  ExprId value = 0;
};

struct MultiLimitOutcome {
  enum class Kind : std::uint8_t { Value = 0, Dne = 1, Undecided = 2 };
  Kind kind = Kind::Undecided;
  ExprId value = 0;  // Value
  PathValue path_a;  // Dne
  PathValue path_b;  // Dne
  // Undecided because the budget or the cancellation stopped the search.
  std::optional<BudgetExceeded> stop;
};

MultiLimitOutcome multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool);

// The value of e with u = uu and v = vv; the numbers, "pi" and "e", sums,
// products, powers and the elementary heads of one argument and atan2. None
// for any other node; NaN and infinities are values.
std::optional<double> eval_uv(ExprId e, ExprId u, ExprId v, const ExprPool& pool, double uu, double vv);

// (numerator, denominator): the factors with a negative Integer exponent go
// to the denominator with the exponent negated, the others to the numerator;
// each side simplified (the Integer 1 when empty).
std::pair<ExprId, ExprId> split_fraction(ExprId e, ExprPool& pool);

}  // namespace veltrane
