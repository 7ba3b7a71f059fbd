#pragma once
// Walking helpers shared by the formula code of this module (not part of its
// interface).
//
// A wide And or Or predicate is read into a chain of binary nodes hanging to
// the left: And(And(And(a, b), c), d). Such a chain may be as long as the
// predicate is wide, far longer than any expression is deep, so the walkers
// never recurse along it: they take the chain apart with `left_chain` and
// loop over its right-hand sides. What they still recurse over (Not,
// quantifiers, a change between And and Or, terms) is bounded by the nesting
// depth of the expressions the formula came from.

#include <algorithm>
#include <vector>

#include "logic/formula.hpp"

namespace veltrane::logic_detail {

// For f = T(T(T(first, r1), r2), r3) with T the binary variant `Binary`
// (formula::And or formula::Or): returns first and fills `rights` with
// r1, r2, r3 in that order. For f of another variant: returns f, no rights.
template <class Binary>
const Formula& left_chain(const Formula& f, std::vector<const Formula*>& rights) {
  rights.clear();
  const Formula* cur = &f;
  while (const auto* b = cur->get_if<Binary>()) {
    rights.push_back(b->right.get());
    cur = b->left.get();
  }
  std::reverse(rights.begin(), rights.end());
  return *cur;
}

}  // namespace veltrane::logic_detail
