#pragma once
// The symbols an expression holds apart from two excluded ids: definite
// integration asks it which parameters (symbols other than the variable and
// ∞) an integrand or antiderivative contains, and how many.

#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

// Appends to `out` every Symbol of e not already in it, in order of first
// discovery: depth first, left to right, through the arguments of sums,
// products and functions and the base then exponent of powers. An occurrence
// of x1 or x2 is neither reported nor entered (so the symbols of a compound
// excluded id are still reported where they occur elsewhere); every other
// node kind (numbers, Piecewise, predicates, quantifiers, BigO, RootSum) adds
// nothing. Each distinct node is walked once.
void collect_free_symbols_except(ExprId e, ExprId x1, ExprId x2, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace veltrane
