// Shared operations of the built-in rules.

#include "simplify/rule_helpers.hpp"

#include <algorithm>

namespace veltrane {

// Supplies the arithmetic, node tests and result builders that the simplification rules are
// written with. Exact coefficients stay integers as long as both operands are integers and turn
// rational otherwise. A rule can take the number off a term with split_numeric_coefficient, change
// it, and put it back with coefficient_times_term, as distribute_neg_over_add does. Nothing is
// kept between calls: new nodes go into the pool passed in, and results travel as node ids.
std::uint16_t kind_bit_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::Add: return kind_bit::Add;
    case NodeKind::Mul: return kind_bit::Mul;
    case NodeKind::Pow: return kind_bit::Pow;
    case NodeKind::Func: return kind_bit::Func;
    case NodeKind::Integer: return kind_bit::Integer;
    case NodeKind::Rational: return kind_bit::Rational;
    case NodeKind::Float: return kind_bit::Float;
    case NodeKind::Symbol: return kind_bit::Symbol;
    // These kinds are named instead of caught by a default label, so a compiler that checks enum
    // switches can report a newly added kind. They leave the switch and share the Other bit.
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: break;
  }
  return kind_bit::Other;
}

BigRat exact_to_rational(const ExactNumber& n) {
  if (const auto* i = std::get_if<BigInt>(&n)) return BigRat(*i);
  return std::get<BigRat>(n);
}

ExactNumber exact_mul(const ExactNumber& a, const ExactNumber& b) {
  const auto* ai = std::get_if<BigInt>(&a);
  const auto* bi = std::get_if<BigInt>(&b);
  if (ai != nullptr && bi != nullptr) return BigInt(*ai * *bi);
  // The result stays in the rational alternative even when its value is whole: 2 times 1/2 gives
  // the rational 1, not the integer 1. This is why exact_is_zero and exact_is_one test both
  // alternatives.
  BigRat r = exact_to_rational(a) * exact_to_rational(b);
  return r;
}

ExactNumber exact_neg(const ExactNumber& a) {
  if (const auto* i = std::get_if<BigInt>(&a)) return BigInt(-*i);
  return BigRat(-std::get<BigRat>(a));
}

void exact_add_to(ExactNumber& a, const ExactNumber& b) {
  auto* ai = std::get_if<BigInt>(&a);
  const auto* bi = std::get_if<BigInt>(&b);
  if (ai != nullptr && bi != nullptr) {
    *ai += *bi;
    return;
  }
  if (ai != nullptr) {
    // The sum is built in a separate value because ai points into a, and assigning a rational to a
    // destroys that integer. For 1 += 1/2, sum starts at 1, becomes 3/2 and then replaces the
    // integer.
    BigRat sum(*ai);
    sum += std::get<BigRat>(b);
    a = std::move(sum);
    return;
  }
  auto& aq = std::get<BigRat>(a);
  if (bi != nullptr) {
    aq += BigRat(*bi);
  } else {
    aq += std::get<BigRat>(b);
  }
}

bool exact_is_zero(const ExactNumber& a) {
  if (const auto* i = std::get_if<BigInt>(&a)) return *i == 0;
  return std::get<BigRat>(a) == 0;
}

bool exact_is_one(const ExactNumber& a) {
  if (const auto* i = std::get_if<BigInt>(&a)) return *i == 1;
  return std::get<BigRat>(a) == 1;
}

bool is_integer_value(const ExprPool& pool, ExprId id, long v) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  return i != nullptr && i->value == v;
}

bool is_exact_number(const ExprPool& pool, ExprId id) {
  NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}

bool is_zero_to_negative_power(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || !is_integer_zero(pool, p->base)) return false;
  const ExprNode& e = pool.get(p->exp);
  if (const auto* i = std::get_if<node::Integer>(&e)) return i->value < 0;
  if (const auto* q = std::get_if<node::Rational>(&e)) return q->value < 0;
  return false;
}

bool is_infinity_symbol(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  // Name and domain must both match, so a symbol spelled the same in another domain counts as an
  // ordinary symbol.
  return s != nullptr && s->domain == Domain::Positive && s->name == "\u221E";
}

bool holds_non_finite(const ExprPool& pool, ExprId id) {
  return pool.holds_infinity(id) || pool.holds_non_finite_float(id);
}

CoefficientSplit split_numeric_coefficient(ExprId expr, ExprPool& pool, bool include_rationals) {
  const ExprNode& n = pool.get(expr);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {ExactNumber{i->value}, pool.one()};
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (include_rationals) return {ExactNumber{q->value}, pool.one()};
    // No coefficient is reported, rather than 1, so a caller can tell a node without a usable
    // number from one whose factor is 1.
    return {std::nullopt, expr};
  }
  const auto* m = std::get_if<node::Mul>(&n);
  if (m == nullptr) return {std::nullopt, expr};

  std::optional<ExactNumber> coefficient;
  std::vector<ExprId> rest;
  // With factors 2, x, 1/2, y and rationals included, the coefficient goes from 2 to the rational
  // 1 and rest is x, y. Without rationals, the coefficient is 2 and rest is x, 1/2, y. A zero
  // factor is multiplied in like any other, so 0·x splits into 0 and x.
  for (ExprId f : m->args) {
    const ExprNode& fn = pool.get(f);
    std::optional<ExactNumber> value;
    if (const auto* i = std::get_if<node::Integer>(&fn)) {
      value = ExactNumber{i->value};
    } else if (const auto* q = std::get_if<node::Rational>(&fn); q != nullptr && include_rationals) {
      value = ExactNumber{q->value};
    }
    if (!value) {
      rest.push_back(f);
    } else if (!coefficient) {
      coefficient = std::move(value);
    } else {
      coefficient = exact_mul(*coefficient, *value);
    }
  }
  // Handing back expr itself avoids building the same product again from rest.
  if (!coefficient) return {std::nullopt, expr};
  ExprId r;
  if (rest.empty()) {
    r = pool.one();
  } else if (rest.size() == 1) {
    r = rest[0];
  } else {
    r = pool.mul(std::move(rest));
  }
  return {std::move(coefficient), r};
}

ExprId coefficient_times_term(const ExactNumber& c, ExprId term, ExprPool& pool) {
  // This undoes the split of a plain number: 5 splits into 5 and 1 and comes back as the node 5,
  // not as 5·1. A zero coefficient has no shortcut here, so 0 with x gives the product 0·x.
  if (is_integer_one(pool, term)) return pool.from_number(c);
  if (exact_is_one(c)) return term;
  ExprId coeff = pool.from_number(c);
  return pool.mul({coeff, term});
}

std::vector<DerivationStep> single_step(const char* tag, ExprId before, ExprId after) {
  std::vector<DerivationStep> steps;
  steps.push_back(DerivationStep{tag, before, after, {}});
  return steps;
}

Rewrite single_step_rewrite(const char* tag, ExprId before, ExprId after) {
  return Rewrite{after, single_step(tag, before, after)};
}

std::optional<Rewrite> rewrite_if_changed(const char* tag, ExprId before, ExprId after) {
  // Comparing ids is enough to detect an unchanged node, and it keeps a step that changes nothing
  // out of the derivation.
  if (after == before) return std::nullopt;
  return single_step_rewrite(tag, before, after);
}

ExprId sum_or_single(ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId product_or_single(ExprPool& pool, std::vector<ExprId> factors) {
  if (factors.empty()) return pool.one();
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

}  // namespace veltrane
