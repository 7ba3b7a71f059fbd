// Structural matching, argument lists in stored order, and the bindings it
// fills.
//
// A pattern node matches a target node when: a wildcard binds the target
// (consistently with an earlier binding of its name); an integer is an
// integer of the same value (beyond 64 bits: the same node); a literal
// symbol is a symbol of the same name (domain and commutativity are not
// compared); a sum, product or function (same name) has as many arguments,
// matching pairwise in order; a power has matching base and exponent; any
// other node (rationals, floats, Piecewise, predicates, ...) is the very
// same node.

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

#include "base/overloaded.hpp"
#include "pattern/positional.hpp"
#include "pattern/views.hpp"

namespace veltrane {

std::optional<ExprId> Bindings::get(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::string_view n) { return e.first < n; });
  if (it == entries_.end() || it->first != name) return std::nullopt;
  return it->second;
}

bool Bindings::bind(std::string_view name, ExprId id) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::string_view n) { return e.first < n; });
  if (it != entries_.end() && it->first == name) return it->second == id;
  entries_.insert(it, Entry{std::string(name), id});
  return true;
}

namespace pattern_internal {

std::optional<Bindings> match_in_order(const ExprPool& pool, ExprId pattern, ExprId target, Bindings bindings,
                                       bool wildcards) {
  // A pair met again is skipped: the bindings only grow, so a pair that
  // matched once matches again without binding anything new, and one whose
  // operands fail ends the match when they are reached. Shared
  // subexpressions are matched once per pair of distinct nodes, not once per
  // path to them.
  absl::flat_hash_set<std::pair<ExprId, ExprId>> seen;
  std::vector<std::pair<ExprId, ExprId>> todo{{pattern, target}};
  auto push_pairs = [&](const std::vector<ExprId>& ps, const std::vector<ExprId>& ts) {
    if (ps.size() != ts.size()) return false;
    for (std::size_t i = ps.size(); i-- > 0;) todo.emplace_back(ps[i], ts[i]);
    return true;
  };
  while (!todo.empty()) {
    auto [p, t] = todo.back();
    todo.pop_back();
    if (!seen.insert({p, t}).second) continue;
    SubjectView sv = subject_view(pool, t);
    bool ok = std::visit(overloaded{
                             [&](const view::Wildcard& w) { return bindings.bind(w.name, t); },
                             [&](const view::IntValue& i) {
                               const auto* s = std::get_if<view::IntValue>(&sv);
                               if (s == nullptr) return false;
                               if (i.value && s->value) return *i.value == *s->value;
                               return p == t;
                             },
                             [&](const view::LiteralSymbol& l) {
                               const auto* s = std::get_if<view::LiteralSymbol>(&sv);
                               return s != nullptr && s->name == l.name;
                             },
                             [&](const view::Add& a) {
                               const auto* s = std::get_if<view::Add>(&sv);
                               return s != nullptr && push_pairs(a.args, s->args);
                             },
                             [&](const view::Mul& m) {
                               const auto* s = std::get_if<view::Mul>(&sv);
                               return s != nullptr && push_pairs(m.args, s->args);
                             },
                             [&](const view::Pow& pw) {
                               const auto* s = std::get_if<view::Pow>(&sv);
                               if (s == nullptr) return false;
                               todo.emplace_back(pw.exp, s->exp);
                               todo.emplace_back(pw.base, s->base);
                               return true;
                             },
                             [&](const view::Func& f) {
                               const auto* s = std::get_if<view::Func>(&sv);
                               return s != nullptr && s->name == f.name && push_pairs(f.args, s->args);
                             },
                             [&](const view::Opaque&) { return p == t; },
                         },
                         pattern_view(pool, p, wildcards));
    if (!ok) return std::nullopt;
  }
  return bindings;
}

}  // namespace pattern_internal
}  // namespace veltrane
