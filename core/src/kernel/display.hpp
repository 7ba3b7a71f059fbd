#pragma once
// Plain-text rendering: the canonical one-line text of an expression. Fully
// parenthesised (every sum and product carries its own parentheses), with no
// subtraction, division or unary minus: x - y is (x + (-1 * y)), x / y is
// (x * y^-1). It recurses over the expression; callers that print outside
// input check the nesting depth first (check_depth).

#include <string>

#include "kernel/pool.hpp"

namespace veltrane {

std::string display_plain(const ExprPool& pool, ExprId id);
void display_plain_to(const ExprPool& pool, ExprId id, std::string& out);
// The operand form of the two sides of a power: the plain text, wrapped in
// parentheses for Rational, Pow, Piecewise, Predicate, Forall, Exists, BigO
// and RootSum nodes.
std::string display_plain_operand(const ExprPool& pool, ExprId id);
// True when the plain text of a sorts strictly before that of b (byte-wise).
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b);

}  // namespace veltrane
