#pragma once
// Expression node values. ExprNode is a tagged union whose alternative index
// is the node's tag; the tag numbers are fixed (the pool file writes them).
//
//   0 Symbol  1 Integer  2 Rational  3 Float  4 Add  5 Mul  6 Pow  7 Func
//   8 Piecewise  9 Predicate  10 Forall  11 Exists  12 BigO  13 RootSum

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/id_list.hpp"
#include "kernel/name.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

enum class Domain : std::uint8_t {
  Real = 0,
  Complex = 1,
  Integer = 2,
  Positive = 3,
  NonNegative = 4,
  NonZero = 5,
};

enum class PredicateKind : std::uint8_t {
  Lt = 0,
  Le = 1,
  Gt = 2,
  Ge = 3,
  Eq = 4,
  Ne = 5,
  And = 6,
  Or = 7,
  Not = 8,
  True = 9,
  False = 10,
};

enum class NodeKind : std::uint8_t {
  Symbol = 0,
  Integer = 1,
  Rational = 2,
  Float = 3,
  Add = 4,
  Mul = 5,
  Pow = 6,
  Func = 7,
  Piecewise = 8,
  Predicate = 9,
  Forall = 10,
  Exists = 11,
  BigO = 12,
  RootSum = 13,
};

namespace node {

// Each alternative fits in 32 bytes, so an ExprNode takes 40: names and
// argument lists keep short contents inline (Name, IdList), and a stored
// one-limb Integer keeps its limb in the node (see ExprPool).
struct Symbol {
  Name name;
  Domain domain = Domain::Real;
  bool commutative = true;
};
struct Integer {
  BigInt value;
  mp_limb_t limb = 0;  // the limb of a stored one-limb value; unused otherwise
};
struct Rational {
  BigRat value;
};
struct Float {
  BigFloat value;
};
struct Add {
  IdList args;
};
struct Mul {
  IdList args;
};
struct Pow {
  ExprId base;
  ExprId exp;
};
struct Func {
  Name name;
  IdList args;
};
struct Piecewise {
  std::vector<std::pair<ExprId, ExprId>> branches;  // (condition, value)
  ExprId otherwise;                                 // the default value
};
struct Predicate {
  PredicateKind kind;
  IdList args;
};
struct Forall {
  ExprId var;
  ExprId body;
};
struct Exists {
  ExprId var;
  ExprId body;
};
struct BigO {
  ExprId arg;
};
struct RootSum {
  ExprId poly;
  ExprId var;
  ExprId body;
};

}  // namespace node

using ExprNode =
    std::variant<node::Symbol, node::Integer, node::Rational, node::Float, node::Add, node::Mul, node::Pow, node::Func,
                 node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>;

static_assert(sizeof(ExprNode) == 40);

inline NodeKind kind_of(const ExprNode& n) { return static_cast<NodeKind>(n.index()); }

// Node identity (see ExprPool): same tag and equal fields; Floats compare by
// BigFloat::identical; lists compare position by position.
bool node_eq(const ExprNode& a, const ExprNode& b);

struct HashKeys;
// The node's keyed hash (SipHash-1-3 under `keys`); equal nodes (node_eq)
// hash equally.
std::uint64_t hash_node(const ExprNode& n, HashKeys keys);
// hash_node of a Pow, of a sum or product of two terms, and of a Rational
// whose numerator and denominator are one limb each, from their fields: the
// pool finds such a node without making it first.
std::uint64_t hash_pow_node(ExprId base, ExprId exp, HashKeys keys);
std::uint64_t hash_two_term_node(NodeKind kind, ExprId a, ExprId b, HashKeys keys);
std::uint64_t hash_word_rational_node(bool negative, std::uint64_t num, std::uint64_t den, HashKeys keys);
std::uint64_t hash_func_node(std::string_view name, std::span<const ExprId> args, HashKeys keys);

// The names of the tables: "Real", "Complex", ...; "<", "≤", ...; "Symbol", ...
std::string_view domain_text(Domain d);
std::string_view predicate_kind_text(PredicateKind k);
std::string_view predicate_kind_name(PredicateKind k);  // "Lt", "Le", ...
std::string_view node_kind_name(NodeKind k);            // "Symbol", "Integer", ...

// The debug form quoted by error messages that name an unsupported node:
// `Pow { base: ExprId(3), exp: ExprId(4) }`, `Integer(BigInt(5))`, ...
std::string node_debug(const ExprNode& n);

}  // namespace veltrane
