// E-matching: every binding of a rule's variables under which all its facts
// hold in the e-graph, and the evaluation of action terms under a binding.
//
// Facts are matched one after the other, sharing the binding. A fact whose
// value is already known (a bound variable, a named class, a literal)
// anchors the match: its other terms are matched against that value. Else
// the fact's first constructor term is matched at every live e-node of its
// constructor, and the class of each match anchors the rest. Matching a
// constructor term against a class tries each live member with that
// constructor and matches the arguments left to right, backtracking
// through continuations; the search reads the e-graph and changes nothing
// but union-find shortcuts. The candidate loops poll the budget, and a
// refusal ends the search with the matches found so far.

#include <limits>

#include "budget/budget.hpp"
#include "egraph/internal.hpp"

namespace veltrane::egraph_detail {
namespace {

class Matcher {
 public:
  Matcher(Graph& g, const Rule& rule, const std::vector<Global>& globals, FnRef<void(const std::vector<Value>&)> found)
      : g_(g),
        rule_(rule),
        globals_(globals),
        found_(found),
        subst_(rule.var_types.size(), 0),
        bound_(rule.var_types.size(), 0) {}

  // False when a budget poll stopped the search before it was complete.
  bool run() {
    facts_from(0);
    return !stopped_;
  }

 private:
  // Polls the budget once every 1024 calls; true once it has refused.
  bool stop_polled() {
    if (stopped_) return true;
    if (++ticks_ % 1024 == 0 && poll_budget()) stopped_ = true;
    return stopped_;
  }

  const Term& term(std::uint32_t t) const { return rule_.terms[t]; }

  std::optional<Value> known_value(std::uint32_t t) {
    const Term& tm = term(t);
    switch (tm.kind) {
      case Term::Kind::Var:
        if (bound_[tm.id]) return subst_[tm.id];
        return std::nullopt;
      case Term::Kind::Lit: return tm.lit;
      case Term::Kind::Global: {
        const Global& gl = globals_[tm.id];
        return gl.type.is_sort() ? Value{g_.find(static_cast<ClassId>(gl.value))} : gl.value;
      }
      default: return std::nullopt;
    }
  }

  void facts_from(std::size_t i) {
    if (i == rule_.facts.size()) {
      found_(subst_);
      return;
    }
    const Fact& f = rule_.facts[i];
    auto next = [&] { facts_from(i + 1); };
    for (std::size_t k = 0; k < f.terms.size(); ++k) {
      if (auto v = known_value(f.terms[k])) {
        match_others(f, k, *v, 0, next);
        return;
      }
    }
    for (std::size_t k = 0; k < f.terms.size(); ++k) {
      const Term& tm = term(f.terms[k]);
      if (tm.kind != Term::Kind::Ctor) continue;
      const std::vector<NodeId>& candidates = g_.nodes_with_op(tm.id);
      const std::size_t count = candidates.size();
      for (std::size_t c = 0; c < count; ++c) {
        if (stop_polled()) return;
        NodeId n = candidates[c];
        if (g_.node(n).dead) continue;
        match_args(tm, n, 0, [&] { match_others(f, k, g_.find(g_.node(n).cls), 0, next); });
      }
      return;
    }
    // Only unbound variables: each live class of their sort.
    const Type type = term(f.terms[0]).type;
    if (!type.is_sort()) return;
    const std::size_t classes = g_.class_total();
    for (std::size_t c = 0; c < classes; ++c) {
      if (stop_polled()) return;
      auto id = static_cast<ClassId>(c);
      if (g_.find(id) != id || g_.class_sort(id) != type.sort) continue;
      match_others(f, f.terms.size(), id, 0, next);
    }
  }

  // Matches every term of the fact but the one at `skip` against v.
  void match_others(const Fact& f, std::size_t skip, Value v, std::size_t k, FnRef<void()> next) {
    if (k == f.terms.size()) {
      next();
      return;
    }
    if (k == skip) {
      match_others(f, skip, v, k + 1, next);
      return;
    }
    match(f.terms[k], v, [&] { match_others(f, skip, v, k + 1, next); });
  }

  void match(std::uint32_t t, Value v, FnRef<void()> next) {
    const Term& tm = term(t);
    switch (tm.kind) {
      case Term::Kind::Var:
        if (bound_[tm.id]) {
          if (subst_[tm.id] == v) next();
          return;
        }
        bound_[tm.id] = 1;
        subst_[tm.id] = v;
        next();
        bound_[tm.id] = 0;
        return;
      case Term::Kind::Lit:
      case Term::Kind::Global:
        if (known_value(t) == v) next();
        return;
      case Term::Kind::Ctor: {
        const auto cls = static_cast<ClassId>(v);
        const std::vector<NodeId>& members = g_.eclass(cls).nodes;
        const std::size_t count = members.size();
        for (std::size_t i = 0; i < count; ++i) {
          if (stop_polled()) return;
          NodeId n = members[i];
          if (g_.node(n).dead || g_.node(n).op != tm.id) continue;
          match_args(tm, n, 0, next);
        }
        return;
      }
      case Term::Kind::Call: return;  // never compiled into a query
    }
  }

  void match_args(const Term& tm, NodeId n, std::uint32_t i, FnRef<void()> next) {
    if (i == tm.count) {
      next();
      return;
    }
    const std::uint32_t child = rule_.kids[tm.first + i];
    Value a = g_.args(n)[i];
    if (g_.ctors()[tm.id].fields[i].is_sort()) a = g_.find(static_cast<ClassId>(a));
    match(child, a, [&] { match_args(tm, n, i + 1, next); });
  }

  Graph& g_;
  const Rule& rule_;
  const std::vector<Global>& globals_;
  FnRef<void(const std::vector<Value>&)> found_;
  std::vector<Value> subst_;
  std::vector<char> bound_;
  std::uint64_t ticks_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool search_rule(Graph& g, const Rule& rule, const std::vector<Global>& globals,
                 FnRef<void(const std::vector<Value>&)> found) {
  return Matcher(g, rule, globals, found).run();
}

std::optional<std::int64_t> apply_i64(Term::Op op, std::int64_t a, std::int64_t b) {
  std::int64_t r;
  bool overflow = op == Term::Op::Add ? __builtin_add_overflow(a, b, &r) : __builtin_mul_overflow(a, b, &r);
  if (overflow) return std::nullopt;
  return r;
}

std::optional<Value> eval_term(Graph& g, const Rule& rule, std::uint32_t t, const std::vector<Value>& subst,
                               const std::vector<Global>& globals) {
  const Term& tm = rule.terms[t];
  switch (tm.kind) {
    case Term::Kind::Var: return tm.type.is_sort() ? Value{g.find(static_cast<ClassId>(subst[tm.id]))} : subst[tm.id];
    case Term::Kind::Lit: return tm.lit;
    case Term::Kind::Global: {
      const Global& gl = globals[tm.id];
      return gl.type.is_sort() ? Value{g.find(static_cast<ClassId>(gl.value))} : gl.value;
    }
    case Term::Kind::Call: {
      auto a = eval_term(g, rule, rule.kids[tm.first], subst, globals);
      auto b = eval_term(g, rule, rule.kids[tm.first + 1], subst, globals);
      if (!a || !b) return std::nullopt;
      auto r = apply_i64(tm.op, static_cast<std::int64_t>(*a), static_cast<std::int64_t>(*b));
      if (!r) return std::nullopt;
      return static_cast<Value>(*r);
    }
    case Term::Kind::Ctor: {
      std::vector<Value> args(tm.count);
      for (std::uint32_t i = 0; i < tm.count; ++i) {
        auto v = eval_term(g, rule, rule.kids[tm.first + i], subst, globals);
        if (!v) return std::nullopt;
        args[i] = *v;
      }
      return Value{g.add(tm.id, args.data())};
    }
  }
  return std::nullopt;
}

}  // namespace veltrane::egraph_detail
