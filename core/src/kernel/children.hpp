#pragma once
// The one enumeration of a node's children and the one rebuild of a node from
// new children, and the arm that lets a visitor name the kinds it treats
// alike.
//
// Every node kind's children are listed here once, in stored order, each
// with its role:
//
//   Add, Mul, Func, Predicate  the arguments                     Operand
//   Pow                        base, exponent                    Operand
//   Piecewise                  c1, v1, …, ck, vk, otherwise      Condition / Value
//   Forall, Exists             variable, body                    BoundVar, Body
//   BigO                       the argument                      Operand
//   RootSum                    polynomial, variable, body        Poly, BoundVar, Body
//   Symbol, numbers            none
//
// The bound variable of a quantifier or a RootSum is bound in the Body
// child. A walker that needs to know which children to search asks the role
// instead of the kind, so RootSum and the quantifiers are not special cases
// of its own. Both functions visit every kind with one arm each and no
// catch-all: a new node kind does not compile until it is listed here.
//
// `for_kinds<K...>(f)` is the replacement for a catch-all arm
// (`[](const auto&)`) in a std::visit over ExprNode: an arm for exactly the
// listed kinds, so a kind added later matches no arm and the visit does not
// compile until the visitor decides what it means.

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "kernel/node.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

enum class ChildRole : std::uint8_t {
  Operand,    // an argument, a Pow base or exponent, the argument of BigO
  Condition,  // a Piecewise condition
  Value,      // a Piecewise branch value or its otherwise value
  BoundVar,   // the variable a quantifier or RootSum binds
  Body,       // the body of a quantifier or RootSum, where that variable is bound
  Poly,       // the polynomial of a RootSum, whose roots the variable runs over
};

struct Child {
  ExprId id;
  ChildRole role;
  bool operator==(const Child&) const = default;
};

using Children = absl::InlinedVector<Child, 4>;

// The children of a node in stored order, with their roles (table above).
Children children(const ExprNode& n);
Children children(const ExprPool& pool, ExprId id);

// The node of id with its children replaced position for position by kids
// (same count as children(pool, id); a different count is a Panic); the
// payload (name, kind, domain, number) is kept. Interned as is, without the
// constructors' canonical ordering. A node whose kids equal its children
// comes back as the same id.
ExprId rebuild(ExprPool& pool, ExprId id, std::span<const ExprId> kids);

template <class... Kinds, class F>
constexpr auto for_kinds(F f) {
  return [f = std::move(f)]<class N>(const N& n) requires(std::is_same_v<N, Kinds> || ...) { return f(n); };
}

}  // namespace veltrane
