#pragma once
// Plain-text rendering: the canonical one-line text of an expression. Fully
// parenthesised (every sum and product carries its own parentheses), with no
// subtraction, division or unary minus: x - y is (x + (-1 * y)), x / y is
// (x * y^-1). It recurses over the expression; callers that print outside
// input check the nesting depth first (check_depth).

#include <string>

#include "kernel/pool.hpp"
#include "kernel/stop_poll.hpp"

namespace veltrane {

std::string display_plain(const ExprPool& pool, ExprId id);
void display_plain_to(const ExprPool& pool, ExprId id, std::string& out);
// The operand form of the two sides of a power: the plain text, wrapped in
// parentheses for Rational, Pow, Piecewise, Predicate, Forall, Exists, BigO
// and RootSum nodes.
std::string display_plain_operand(const ExprPool& pool, ExprId id);
// Whether the operand form of a node of this kind is wrapped.
bool plain_operand_wrapped(NodeKind k);
// The plain text appended to `out` until `out` holds more than `limit` bytes
// or `stop` (asked every kPollNodes nodes) answers true; false when the text
// was cut short (`out` then ends somewhere inside it).
bool display_plain_until(const ExprPool& pool, ExprId id, std::string& out, std::size_t limit, StopPoll stop);
// The text an error message quotes: excerpt() of the plain text. A text
// longer than a megabyte is not rendered in full: its first 300 bytes, "…"
// and its length in bytes.
std::string display_plain_excerpt(const ExprPool& pool, ExprId id);
// True when the plain text of a sorts strictly before that of b (byte-wise).
bool cmp_by_display(const ExprPool& pool, ExprId a, ExprId b);

}  // namespace veltrane
