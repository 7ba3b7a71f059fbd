#pragma once
// Occurrence and commutativity tests over every node kind.
//
// Unlike the dependency tests of walk.hpp (is_free_of, contains_subexpr),
// occurs_in asks about one given node, which may be any expression, and
// treats the variable of a quantifier or of a root sum as bound.

#include "kernel/pool.hpp"

namespace veltrane {

// True when `needle` is `haystack` or occurs inside it. Inside Forall and
// Exists nodes whose variable is the needle, the body is not searched (the
// variable itself never is); a RootSum's polynomial is always searched, its
// body only when the needle is not its variable.
bool occurs_in(const ExprPool& pool, ExprId haystack, ExprId needle);

// True when a Symbol whose commutative flag is clear occurs in the
// expression (a RootSum's bound variable not counted). This is exactly the
// negation of the node's stored commutative flag, which it reads.
bool contains_noncommutative(const ExprPool& pool, ExprId id);

}  // namespace veltrane
