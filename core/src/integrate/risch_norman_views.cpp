// The node views of the Risch–Norman ring builder and conversions.
#include "integrate/risch_norman_views.hpp"

namespace veltrane {
namespace {

std::string rn_views_quoted(const std::string& name) { return "`" + name + "`"; }

}  // namespace

// The switch dispatches on the node's kind alone and never descends: child ids are copied into the
// view, and the caller converts them in turn. A log node gets no view of its own and ends as its
// quoted name, since a logarithm that belongs to the ring is matched as a generator before this
// call.
RingNodeView ring_node_view(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: return RingViewInteger{std::get<node::Integer>(n).value};
    case NodeKind::Rational: {
      const BigRat& q = std::get<node::Rational>(n).value;
      return RingViewRational{q.get_num(), q.get_den()};
    }
    case NodeKind::Add: return RingViewSum{std::get<node::Add>(n).args};
    case NodeKind::Mul: return RingViewProduct{std::get<node::Mul>(n).args};
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // The exponent starts out empty and stays so both for a non-Integer exponent, as in x^(1/2),
      // and for an Integer too large for the test below, such as 2^70; the caller cannot tell the
      // two apart.
      RingViewPower view{p.base, std::nullopt};
      if (const auto* e = std::get_if<node::Integer>(&pool.get(p.exp))) {
        // The range test has to precede get_si, which would return a truncated number for a value
        // that does not fit.
        if (e->value.fits_slong_p()) view.exponent = static_cast<std::int64_t>(e->value.get_si());
      }
      return view;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      // The argument count is checked before args[0] is read; an exp with any other count is
      // reported by name like an unknown function.
      if (f.name == "exp" && f.args.size() == 1) return RingViewExp{f.args[0]};
      return RingViewUnsupported{rn_views_quoted(f.name)};
    }
    case NodeKind::Symbol: return RingViewUnsupported{"symbol " + rn_views_quoted(std::get<node::Symbol>(n).name)};
    case NodeKind::Float: return RingViewUnsupported{"floating-point literal"};
    // With no default label, compiler switch warnings can point out a newly added kind; the return
    // after the switch covers a value that matches no label.
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: return RingViewUnsupported{"non-algebraic node"};
  }
  return RingViewUnsupported{"non-algebraic node"};
}

TowerNodeView tower_node_view(const ExprPool& pool, ExprId id, ExprId var) {
  const ExprNode& n = pool.get(id);
  switch (kind_of(n)) {
    case NodeKind::Integer:
    case NodeKind::Rational: return TowerViewLeaf{};
    case NodeKind::Symbol:
      // The variable is recognised by node id, not by name.
      if (id == var) return TowerViewLeaf{};
      return TowerViewUnsupported{"free symbol " + rn_views_quoted(std::get<node::Symbol>(n).name)};
    case NodeKind::Add: return TowerViewSumOrProduct{std::get<node::Add>(n).args};
    case NodeKind::Mul: return TowerViewSumOrProduct{std::get<node::Mul>(n).args};
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // Only the exponent's kind is tested, not its size: x^(2^70) is flagged as an integer power
      // here, while ring_node_view leaves its exponent empty.
      return TowerViewPower{p.base, p.exp, pool.kind(p.exp) == NodeKind::Integer};
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() == 1 && f.name == "exp") return TowerViewExp{f.args[0]};
      if (f.args.size() == 1 && f.name == "log") return TowerViewLog{f.args[0]};
      return TowerViewUnsupported{rn_views_quoted(f.name)};
    }
    case NodeKind::Float: return TowerViewUnsupported{"floating-point literal"};
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: return TowerViewUnsupported{"non-algebraic node"};
  }
  return TowerViewUnsupported{"non-algebraic node"};
}

// Only the top level is split: an Add nested inside an Add comes back as one term, and a product
// is a single term.
std::vector<ExprId> terms_of(const ExprPool& pool, ExprId id) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(id))) return a->args;
  return {id};
}

RingLiteral ring_literal_value(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return {RingLiteral::Kind::Number, BigRat(i->value)};
  if (const auto* q = std::get_if<node::Rational>(&n)) return {RingLiteral::Kind::Number, q->value};
  // The 0 here and below is a filler, equal to the value of a true Integer 0, so callers must look
  // at kind before using value.
  if (std::holds_alternative<node::Float>(n)) return {RingLiteral::Kind::Float, BigRat(0)};
  return {RingLiteral::Kind::NotANumber, BigRat(0)};
}

}  // namespace veltrane
