// cancel, together and poly_normal: expressions through rational functions
// over their generators.
#include "poly/cancel.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"

namespace veltrane {
namespace {

// The time of building one term of a result expression on a fast machine
// (about a third of what it takes here).
constexpr double kNsPerBuiltTerm = 400;

ConversionError of(ConversionError::Kind k) { return ConversionError::of(k); }

bool contains(const std::vector<ExprId>& list, ExprId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

void collect_generators(ExprId expr, const std::vector<ExprId>& caller_list, const ExprPool& pool,
                        std::vector<ExprId>& out) {
  // Each distinct node once: a node met again adds no new generator.
  SeenNodes seen;
  std::vector<ExprId> todo{expr};
  while (!todo.empty()) {
    ExprId e = todo.back();
    todo.pop_back();
    // Down a chain of integer powers to the base.
    while (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
      if (!std::holds_alternative<node::Integer>(pool.get(p->exp))) break;
      e = p->base;
    }
    if (!seen.insert(e)) continue;
    const ExprNode& n = pool.get(e);
    bool generator = false;
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: break;
      case NodeKind::Add:
      case NodeKind::Mul: {
        const auto& args = kind_of(n) == NodeKind::Add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
        // Reversed onto the stack, so arguments are visited in stored order.
        for (auto it = args.rbegin(); it != args.rend(); ++it) todo.push_back(*it);
        break;
      }
      case NodeKind::Symbol: generator = !contains(caller_list, e); break;
      default:
        generator = true;  // a Pow with another exponent, Func and the rest
        break;
    }
    if (generator && !contains(out, e)) out.push_back(e);
  }
}

MultiPoly multipoly_from_integer(const std::vector<ExprId>& generators, const BigInt& n) {
  return MultiPoly::constant_big(generators, n);
}

RationalFunction rational_function_constant(std::int64_t c, const std::vector<ExprId>& generators) {
  return RationalFunction{MultiPoly::constant(generators, c), MultiPoly::constant(generators, 1)};
}

Result<RationalFunction, ConversionError> rational_function_pow(RationalFunction b, std::int64_t e,
                                                                const std::vector<ExprId>& generators) {
  if (e == 0) return rational_function_constant(1, generators);
  std::uint64_t mag = static_cast<std::uint64_t>(e);
  if (e < 0) {
    if (b.numer.is_zero()) return err(of(ConversionError::Kind::ZeroDenominator));
    auto inv = rational_function_new(std::move(b.denom), std::move(b.numer));
    if (!inv) return inv;
    b = std::move(*inv);
    mag = ~mag + 1;  // |e|, also for the most negative e
  }
  if (mag == 1) return b;
  if (!multipoly_pow_fits(b.numer.terms, mag) || !multipoly_pow_fits(b.denom.terms, mag)) {
    return err(of(ConversionError::Kind::ExponentTooLarge));
  }
  // Squaring from the top bit; every product is normalised, so the value is
  // the one repeated multiplication gives.
  RationalFunction acc = b;
  int top = 63;
  while (((mag >> top) & 1u) == 0) --top;
  for (int bit = top - 1; bit >= 0; --bit) {
    if (auto stop = multipoly_work_stop()) return err(ConversionError::budget_stop(*stop));
    auto sq = RationalFunction::mul(acc, acc);
    if (!sq) return sq;
    acc = std::move(*sq);
    if ((mag >> bit) & 1u) {
      auto m = RationalFunction::mul(std::move(acc), b);
      if (!m) return m;
      acc = std::move(*m);
    }
  }
  return acc;
}

// A post-order walk with an explicit stack (expressions may be nested deeper
// than a thread's stack follows): a sum or product frame folds its operands
// in argument order through RationalFunction::add / mul, a power frame
// raises its base; the first refusal in that order ends the conversion.
// Each distinct node is converted once, the budget is polled per node, and
// the estimated size of the whole expansion is charged to it first.
Result<RationalFunction, ConversionError> to_rational_function(ExprId root, const std::vector<ExprId>& generators,
                                                               const ExprPool& pool) {
  using R = Result<RationalFunction, ConversionError>;
  enum class Op : std::uint8_t { Add, Mul, Pow };
  struct Frame {
    Op op;
    const IdList* args;  // Add, Mul
    ExprId base;         // Pow
    std::int64_t k;      // Pow: the exponent
    std::size_t next;
    RationalFunction acc;
    ExprId id;
  };
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, root, generators)) {
    return err(ConversionError::budget_stop(*stop));
  }
  std::vector<Frame> stack;
  // A sum, product or power met again (the pool shares equal
  // subexpressions) is converted once.
  NodeMemo<RationalFunction> finished;
  NodePoll poll;
  auto value = [](R r) { return std::optional<R>(std::move(r)); };
  auto enter = [&](ExprId e) -> std::optional<R> {
    if (auto hit = finished.find(e); hit != finished.end()) return value(hit->second);
    if (poll()) return value(err(ConversionError::budget_stop(*poll.stop)));
    // A generator is recognised before anything else.
    for (std::size_t k = 0; k < generators.size(); ++k) {
      if (generators[k] != e) continue;
      ExpVec v(k + 1, 0);
      v[k] = 1;
      MultiPoly x{generators, {}};
      x.terms.emplace(std::move(v), BigInt(1));
      return value(RationalFunction{std::move(x), MultiPoly::constant(generators, 1)});
    }
    const ExprNode& n = pool.get(e);
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      stack.push_back(Frame{Op::Mul, &m->args, 0, 0, 0, rational_function_constant(1, generators), e});
      return std::nullopt;
    }
    if (const auto* a = std::get_if<node::Add>(&n)) {
      stack.push_back(Frame{Op::Add, &a->args, 0, 0, 0, rational_function_constant(0, generators), e});
      return std::nullopt;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (const auto* x = std::get_if<node::Integer>(&pool.get(p->exp))) {
        if (!mpz_fits_slong_p(x->value.get_mpz_t())) return value(err(of(ConversionError::Kind::NonConstantExponent)));
        stack.push_back(Frame{Op::Pow, nullptr, p->base, mpz_get_si(x->value.get_mpz_t()), 0, RationalFunction{}, e});
        return std::nullopt;
      }
    }
    if (const auto* q = std::get_if<node::Rational>(&n)) {
      if (q->value.get_den() != 1) {
        return value(rational_function_new(multipoly_from_integer(generators, q->value.get_num()),
                                           multipoly_from_integer(generators, q->value.get_den())));
      }
    }
    auto t = MultiPoly::from_expr(e, generators, pool);
    if (!t) return value(err(std::move(t).error()));
    return value(RationalFunction{MultiPoly{generators, std::move(*t)}, MultiPoly::constant(generators, 1)});
  };

  std::optional<R> done = enter(root);
  while (!done || !stack.empty()) {
    if (done) {
      if (!done->ok()) return std::move(*done);
      Frame& top = stack.back();
      RationalFunction v = std::move(done->value());
      done.reset();
      R next = top.op == Op::Add   ? RationalFunction::add(std::move(top.acc), std::move(v))
               : top.op == Op::Mul ? RationalFunction::mul(std::move(top.acc), std::move(v))
                                   : rational_function_pow(std::move(v), top.k, generators);
      if (!next) return next;
      top.acc = std::move(*next);
      continue;
    }
    Frame& top = stack.back();
    const std::size_t count = top.op == Op::Pow ? 1 : top.args->size();
    if (top.next == count) {
      if (stack.size() > 1) finished.emplace(top.id, top.acc);  // the root is not met again
      done.emplace(std::move(top.acc));
      stack.pop_back();
      if (stack.empty()) break;
      continue;
    }
    const ExprId kid = top.op == Op::Pow ? top.base : (*top.args)[top.next];
    ++top.next;
    done = enter(kid);
  }
  return std::move(*done);
}

Result<std::pair<RationalFunction, std::vector<ExprId>>, ConversionError> rational_function_over_generators(
    ExprId expr, const std::vector<ExprId>& vars, const ExprPool& pool) {
  // ∞ would be a generator like any symbol, and ∞ − ∞ would cancel to 0.
  if (pool.holds_infinity(expr)) return err(of(ConversionError::Kind::Infinity));
  std::vector<ExprId> generators = vars;
  collect_generators(expr, vars, pool, generators);
  auto rf = to_rational_function(expr, generators, pool);
  if (!rf) return err(std::move(rf).error());
  return std::pair{std::move(*rf), std::move(generators)};
}

Result<std::pair<ExprId, ExprId>, ConversionError> cancel_to_fraction(ExprId expr, const std::vector<ExprId>& vars,
                                                                      ExprPool& pool) {
  auto r = rational_function_over_generators(expr, vars, pool);
  if (!r) return err(std::move(r).error());
  const RationalFunction& rf = r->first;
  // Building the expressions of a million terms takes seconds in one pass
  // that does not poll: it is weighed first, at a fast machine's rate.
  const double terms = double(rf.numer.terms.size() + rf.denom.terms.size());
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(Duration(std::int64_t(terms * kNsPerBuiltTerm)))) {
    return err(ConversionError::budget_stop(*stop));
  }
  return std::pair{rf.numer.to_expr(pool), rf.denom.to_expr(pool)};
}

Result<ExprId, ConversionError> cancel(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool) {
  auto f = cancel_to_fraction(expr, vars, pool);
  if (!f) return err(std::move(f).error());
  const auto [n, d] = *f;
  const auto is_integer = [&](ExprId id, int v) {
    const auto* i = std::get_if<node::Integer>(&pool.get(id));
    return i != nullptr && i->value == v;
  };
  if (is_integer(n, 0)) return pool.integer(0);
  if (is_integer(d, 1)) return n;
  const ExprId inv = pool.intern(node::Pow{d, pool.intern(node::Integer{BigInt(-1)})});
  return pool.mul({n, inv});
}

Result<ExprId, ConversionError> together(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool) {
  return cancel(expr, vars, pool);
}

Result<ExprId, ConversionError> poly_normal(ExprId expr, const std::vector<ExprId>& vars, ExprPool& pool) {
  const auto* power_node = std::get_if<node::Pow>(&pool.get(expr));
  const auto* exponent = power_node != nullptr ? std::get_if<node::Integer>(&pool.get(power_node->exp)) : nullptr;
  if (exponent != nullptr && exponent->value >= 2) {
    // A power stays in FLINT's form and is read back from it without the
    // term map, with from_symbolic's answer and refusals (the whole power is
    // charged first, as from_symbolic charges it).
    if (pool.holds_infinity(expr)) return err(of(ConversionError::Kind::Infinity));
    if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, expr, vars)) {
      return err(ConversionError::budget_stop(*stop));
    }
    const FlintMPolyCtx ctx = flint_mpoly_ctx_new(std::max<std::size_t>(vars.size(), 1));
    std::optional<Result<FlintMPoly, ConversionError>> power = MultiPoly::root_power_from_expr(expr, vars, pool, ctx);
    if (!*power) return err(std::move(*power).error());
    std::optional<ExprId> e = flint_mpoly_to_expr(power->value(), vars, pool);
    if (!e) return err(of(ConversionError::Kind::ExponentTooLarge));
    return *e;
  }
  auto p = MultiPoly::from_symbolic(expr, vars, pool);
  if (!p) return err(std::move(p).error());
  return p->to_expr(pool);
}

}  // namespace veltrane
