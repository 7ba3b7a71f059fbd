#pragma once
// The sum that folding binary additions over a list of terms builds, without
// the intermediate sums.
//
// `e = e + t` in a loop asks the pool for add({e, t}) once per term; each call
// flattens the previous sum and interns a new one, so n terms cost O(n^2)
// time and pool entries. add_fold(pool, first, rest) returns exactly the id
// of add({...add({add({first, rest[0]}), rest[1]})..., rest[n-1]}) while
// interning only that last node: as long as every step would flatten (each
// operand is a non-sum or a sum of non-sums and the flattened list stays
// within MAX_FLATTEN) the running sum is kept as a plain id list; a step that
// would not flatten is taken through add() itself, as the loop would take it.

#include <span>

#include "kernel/pool.hpp"

namespace veltrane {

ExprId add_fold(ExprPool& pool, ExprId first, std::span<const ExprId> rest);

}  // namespace veltrane
