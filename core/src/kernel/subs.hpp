#pragma once
// Substitution, constant predicates and the exact-to-f64 conversions.
//
//   subs                      simultaneous replacement of subexpressions,
//                             rebuilding through the constructors; bound
//                             variables of Forall, Exists and RootSum are
//                             not replaced (nor captured)
//   fold_constant_predicates  decides predicates whose arguments are numbers
//                             and prunes Piecewise branches accordingly
//   eval_const_predicate      the three-valued decision behind the fold,
//                             shared with the f64 evaluators
//   integer_to_f64, rational_to_f64, const_to_f64
//                             correctly rounded conversions (one rounding,
//                             subnormals included)
//
// All of them only read the pool and intern new nodes, so any number of
// threads may run them over one pool.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/siphash.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// A substitution: subexpression -> replacement, both ids of one pool.
using SubsMapping = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

// Replaces every subexpression of `expr` found in `mapping` by its
// replacement, simultaneously (a replacement is not searched again, so
// {x -> y, y -> x} swaps x and y), and rebuilds the enclosing nodes: Add and
// Mul through their constructors (flattening and sorting), every other kind
// by interning it with the new children. Inside Forall and Exists (the
// body) and RootSum (the polynomial and the body) the bound variable is taken
// out of the mapping, and renamed to a fresh symbol first when a replacement
// holds it. Each distinct node is substituted once per call.
ExprId subs(ExprId expr, const SubsMapping& mapping, ExprPool& pool);
// subs with the one replacement from -> to: the same nodes made in the same
// order, without a mapping to build and hash into for a small expression.
ExprId subs_one(ExprId expr, ExprId from, ExprId to, ExprPool& pool);

// Bottom-up: a Predicate whose arguments decide it becomes True [] or
// False []. A Piecewise drops the branches whose condition folds to False;
// the first branch whose condition folds to True gives the result when every
// branch before it was dropped, and otherwise becomes the default (the
// branches after it are unreachable); with no branch left the result is the
// default. Descends through Piecewise, Predicate, Func, Pow, Add and Mul only.
ExprId fold_constant_predicates(ExprId expr, ExprPool& pool);

enum class Truth : std::uint8_t { False = 0, True = 1, Undecided = 2 };

// Comparisons (Lt, Le, Gt, Ge, Eq, Ne) look at their first two arguments:
// two exact numbers (Integer or Rational) are compared exactly; otherwise
// both must have an f64 value (const_to_f64) and are compared as doubles
// with IEEE semantics (a NaN makes every comparison false except Ne).
// And, Or and Not evaluate their arguments in order and stop at the first
// argument that is not the neutral answer, so And [undecided, false] is
// undecided while And [false, undecided] is false. True and False decide
// themselves. Everything else is undecided.
Truth eval_const_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
// eval_const_predicate of the node when it is a Predicate, else undecided.
Truth eval_const_predicate_node(ExprId id, const ExprPool& pool);

// The f64 value of an Integer, Rational or Float node (each rounded once to
// the nearest double, ties to even); none for every other kind.
std::optional<double> const_to_f64(ExprId id, const ExprPool& pool);
// Correctly rounded to the nearest double, ties to even; values beyond the
// largest double become infinities, values in the subnormal range round to
// the subnormal grid directly.
double integer_to_f64(const BigInt& n);
double rational_to_f64(const BigRat& q);

}  // namespace veltrane
