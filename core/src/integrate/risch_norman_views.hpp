#pragma once
// How the Risch–Norman ring builder and its conversions see one node.
//
//   tower_node_view  for the walk that collects exponentials and
//                    logarithms: leaves (numbers and the variable),
//                    sums/products, powers, exp(u), log(u), or a text that
//                    says what lies outside the exp/log ring
//   ring_node_view   for the conversion of an expression into a ring
//                    element (generators are looked up before): numbers,
//                    sums, products, integer powers, exp(u), or a text
//   terms_of         the terms of a sum (a lone term otherwise)
//   ring_literal_value  the exact value of a number node
//
// The texts are built from the names as stored in the nodes; the callers
// wrap them ("... is outside the exp/log ring", "... is not a generator of
// the ring").

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

struct RingViewInteger {
  BigInt value;
};
struct RingViewRational {
  BigInt numerator;
  BigInt denominator;
};
struct RingViewSum {
  std::vector<ExprId> args;
};
struct RingViewProduct {
  std::vector<ExprId> args;
};
// exponent: the Integer exponent when it fits in 64 signed bits.
struct RingViewPower {
  ExprId base = 0;
  std::optional<std::int64_t> exponent;
};
struct RingViewExp {
  ExprId argument = 0;
};
// "symbol `y`", "floating-point literal", "`sin`" (any function but a
// one-argument exp), "non-algebraic node".
struct RingViewUnsupported {
  std::string text;
};
using RingNodeView = std::variant<RingViewInteger, RingViewRational, RingViewSum, RingViewProduct, RingViewPower,
                                  RingViewExp, RingViewUnsupported>;

RingNodeView ring_node_view(const ExprPool& pool, ExprId id);

// An Integer, a Rational, or the variable itself.
struct TowerViewLeaf {};
struct TowerViewSumOrProduct {
  std::vector<ExprId> args;
};
struct TowerViewPower {
  ExprId base = 0;
  ExprId exponent = 0;
  bool integer_exponent = false;  // the exponent node is an Integer
};
struct TowerViewExp {
  ExprId argument = 0;
};
struct TowerViewLog {
  ExprId argument = 0;
};
// "free symbol `y`", "floating-point literal", "`sin`" (any function but a
// one-argument exp or log), "non-algebraic node".
struct TowerViewUnsupported {
  std::string text;
};
using TowerNodeView = std::variant<TowerViewLeaf, TowerViewSumOrProduct, TowerViewPower, TowerViewExp, TowerViewLog,
                                   TowerViewUnsupported>;

TowerNodeView tower_node_view(const ExprPool& pool, ExprId id, ExprId var);

// The arguments of an Add, else [id].
std::vector<ExprId> terms_of(const ExprPool& pool, ExprId id);

// The value of an Integer or Rational node; Float for a Float node;
// NotANumber for every other node (value 0).
struct RingLiteral {
  enum class Kind : std::uint8_t { Number = 0, Float = 1, NotANumber = 2 };
  Kind kind = Kind::NotANumber;
  BigRat value;
};
RingLiteral ring_literal_value(const ExprPool& pool, ExprId id);

}  // namespace veltrane
