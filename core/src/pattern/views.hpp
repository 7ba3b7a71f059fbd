#pragma once
// Matching views of nodes.
//
// The pattern matcher and the instantiation of a rule's right-hand side do
// not switch on the pool's full node type: they first turn a node into a
// small view that keeps only what matching needs (kind, name, argument ids,
// a small integer) and says whether a symbol is a wildcard. A view owns its
// data (names and argument lists are copied).
//
// Wildcards: a Symbol whose name is not empty and begins with a lower-case
// character, an ASCII letter a..z or a non-ASCII character with the Unicode
// Lowercase property (ª, º, µ, ß, ʰ, the Greek small letters, ...). No
// character below U+00AA other than a..z qualifies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

namespace view {
struct Wildcard {
  std::string name;
  bool operator==(const Wildcard&) const = default;
};
// The template view's stand-in for the node itself (literal symbols,
// integers and every non-structural kind).
struct Itself {
  bool operator==(const Itself&) const = default;
};
// An Integer; the value is present when it fits a signed 64-bit integer.
struct IntValue {
  std::optional<std::int64_t> value;
  bool operator==(const IntValue&) const = default;
};
struct LiteralSymbol {
  std::string name;
  bool operator==(const LiteralSymbol&) const = default;
};
struct Add {
  std::vector<ExprId> args;
  bool operator==(const Add&) const = default;
};
struct Mul {
  std::vector<ExprId> args;
  bool operator==(const Mul&) const = default;
};
struct Pow {
  ExprId base;
  ExprId exp;
  bool operator==(const Pow&) const = default;
};
struct Func {
  std::string name;
  std::vector<ExprId> args;
  bool operator==(const Func&) const = default;
};
// Rational, Float, Piecewise, Predicate, Forall, Exists, BigO, RootSum: they
// match only the very same node.
struct Opaque {
  bool operator==(const Opaque&) const = default;
};
}  // namespace view

using TemplateView = std::variant<view::Wildcard, view::Itself, view::Add, view::Mul, view::Pow, view::Func>;
using PatternView = std::variant<view::Wildcard, view::IntValue, view::LiteralSymbol, view::Add, view::Mul, view::Pow,
                                 view::Func, view::Opaque>;
using SubjectView =
    std::variant<view::IntValue, view::LiteralSymbol, view::Add, view::Mul, view::Pow, view::Func, view::Opaque>;

// The right-hand side of a rule being instantiated: Wildcard (replaced by
// its binding), Itself (the node as it is), or a compound to rebuild.
TemplateView template_view(const ExprPool& pool, ExprId id);
// The pattern side of match_node; symbols are wildcards only when enabled.
PatternView pattern_view(const ExprPool& pool, ExprId id, bool wildcards);
// The pattern side of rewrite rules: wildcards always enabled.
PatternView rule_pattern_view(const ExprPool& pool, ExprId id);
// The expression side of both matchers: every symbol is a LiteralSymbol.
SubjectView subject_view(const ExprPool& pool, ExprId id);

// Wildcards enabled and the node is a Symbol whose name passes the wildcard
// rule.
bool is_wildcard(const ExprPool& pool, ExprId id, bool wildcards);
// The wildcard rule on a name: not empty, first character (decoded from
// UTF-8) lower case. A name that does not begin with valid UTF-8 is not a
// wildcard.
bool is_wildcard_name(std::string_view name);
// The Unicode Lowercase property (generated table).
bool is_unicode_lowercase(char32_t c);

// The subject arguments at the given positions, in the order of the
// positions; a position outside the list is an invariant violation.
std::vector<ExprId> select_arguments(const std::vector<std::size_t>& positions, const std::vector<ExprId>& args);

}  // namespace veltrane
