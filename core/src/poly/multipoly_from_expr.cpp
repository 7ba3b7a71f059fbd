// Expression to multivariate integer polynomial.
//
// A post-order walk with an explicit stack (expressions may be nested deeper
// than a thread's stack follows): a sum or product frame folds its operands'
// term maps in argument order, a power frame raises its base's map, and the
// first refusal met in that order ends the conversion. A power's exponent is
// examined before its base is converted; the base is converted even for the
// exponent 0, so y^0 with y not a variable is refused. Each distinct node is
// converted once, and the budget is polled per node.
#include <limits>
#include <variant>

#include "base/overloaded.hpp"
#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "kernel/children.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kFromExprMaxExponent = std::numeric_limits<std::uint32_t>::max();

// A power's exponent, or the refusal it earns.
Result<std::uint32_t, ConversionError> power_exponent(ExprId exp, const ExprPool& pool) {
  using K = ConversionError::Kind;
  const auto* e = std::get_if<node::Integer>(&pool.get(exp));
  if (e == nullptr) return err(ConversionError::of(K::NonConstantExponent));
  if (sgn(e->value) < 0) return err(ConversionError::of(K::NegativeExponent));
  if (e->value > kFromExprMaxExponent) return err(ConversionError::of(K::ExponentTooLarge));
  return static_cast<std::uint32_t>(e->value.get_ui());
}

}  // namespace

Result<MultiTerms, ConversionError> MultiPoly::from_expr(ExprId root, const std::vector<ExprId>& vars,
                                                         const ExprPool& pool) {
  using K = ConversionError::Kind;
  using R = Result<MultiTerms, ConversionError>;
  // ∞ is no number of a polynomial, even when it is one of the variables
  // (callers pass every symbol of the expression as a variable).
  if (pool.holds_infinity(root)) return err(ConversionError::of(K::Infinity));
  enum class Op : std::uint8_t { Add, Mul, Pow };
  struct Frame {
    Op op;
    const IdList* args;  // Add, Mul: the node's arguments (stable in the pool)
    ExprId base;         // Pow
    std::uint32_t n;     // Pow: the exponent
    std::size_t next;
    MultiTerms acc;
    ExprId id;  // the node, for the cache of finished nodes
  };
  std::vector<Frame> stack;
  // A sum, product or power met again (the pool shares equal
  // subexpressions) is converted once.
  NodeMemo<MultiTerms> finished;
  NodePoll poll;
  // A shared power can make the polynomial astronomically larger than the
  // expression: its estimated size is charged to the budget first.
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, root, vars)) {
    return err(ConversionError::budget_stop(*stop));
  }

  auto constant = [](const BigInt& c) {
    MultiTerms m;
    if (c != 0) m.emplace(ExpVec{}, c);
    return m;
  };
  auto value = [](MultiTerms m) { return std::optional<R>(std::in_place, std::move(m)); };
  auto refuse = [](ConversionError e) { return std::optional<R>(std::in_place, err(std::move(e))); };
  auto enter = [&](ExprId id) -> std::optional<R> {
    if (auto hit = finished.find(id); hit != finished.end()) return value(hit->second);
    if (poll()) return refuse(ConversionError::budget_stop(*poll.stop));
    const ExprNode& n = pool.get(id);
    return std::visit(
        overloaded{
            [&](const node::Symbol& s) -> std::optional<R> {
              for (std::size_t i = 0; i < vars.size(); ++i) {
                if (vars[i] != id) continue;
                ExpVec v(i + 1, 0);
                v[i] = 1;
                MultiTerms m;
                m.emplace(std::move(v), BigInt(1));
                return value(std::move(m));
              }
              return refuse(ConversionError::unexpected_symbol(s.name));
            },
            [&](const node::Integer& i) -> std::optional<R> { return value(constant(i.value)); },
            [&](const node::Rational& q) -> std::optional<R> {
              if (q.value.get_den() == 1) return value(constant(q.value.get_num()));
              return refuse(ConversionError::of(K::NonIntegerCoefficient));
            },
            [&](const node::Float&) -> std::optional<R> {
              return refuse(ConversionError::of(K::NonIntegerCoefficient));
            },
            [&](const node::Add& a) -> std::optional<R> {
              stack.push_back(Frame{Op::Add, &a.args, 0, 0, 0, MultiTerms{}, id});
              return std::nullopt;
            },
            [&](const node::Mul& m) -> std::optional<R> {
              stack.push_back(Frame{Op::Mul, &m.args, 0, 0, 0, MultiTerms{{ExpVec{}, BigInt(1)}}, id});
              return std::nullopt;
            },
            [&](const node::Pow& p) -> std::optional<R> {
              auto e = power_exponent(p.exp, pool);
              if (!e) return refuse(std::move(e).error());
              stack.push_back(Frame{Op::Pow, nullptr, p.base, *e, 0, MultiTerms{}, id});
              return std::nullopt;
            },
            [&](const node::Func& f) -> std::optional<R> {
              return refuse(ConversionError::unsupported_function(f.name));
            },
            for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                [&](const auto&) -> std::optional<R> {
                  return refuse(ConversionError::unsupported_function("piecewise_or_predicate"));
                }),
        },
        n);
  };

  std::optional<R> done = enter(root);
  while (!done || !stack.empty()) {
    if (done) {
      if (!done->ok()) return std::move(*done);
      Frame& top = stack.back();
      MultiTerms v = std::move(done->value());
      done.reset();
      switch (top.op) {
        case Op::Add:
          if (top.acc.size() < v.size()) std::swap(top.acc, v);
          top.acc = terms_add(std::move(top.acc), std::move(v));
          break;
        case Op::Mul: {
          auto p = terms_mul(top.acc, v);
          if (!p) return p;
          top.acc = std::move(*p);
          break;
        }
        case Op::Pow: {
          auto p = multipoly_pow(v, top.n);
          if (!p) return p;
          top.acc = std::move(*p);
          break;
        }
      }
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

std::optional<Result<FlintMPoly, ConversionError>> MultiPoly::root_power_from_expr(ExprId root,
                                                                                   const std::vector<ExprId>& vars,
                                                                                   const ExprPool& pool,
                                                                                   const FlintMPolyCtx& ctx) {
  using R = Result<FlintMPoly, ConversionError>;
  const auto* p = std::get_if<node::Pow>(&pool.get(root));
  if (p == nullptr) return std::nullopt;
  if (pool.holds_infinity(root)) return R(err(ConversionError::of(ConversionError::Kind::Infinity)));
  // from_expr's order: the exponent, then the base, then the power.
  auto e = power_exponent(p->exp, pool);
  if (!e) return R(err(std::move(e).error()));
  auto base = from_expr(p->base, vars, pool);
  if (!base) return R(err(std::move(base).error()));
  return multipoly_pow_in_flint(*base, *e, ctx);
}

Result<MultiPoly, ConversionError> MultiPoly::from_symbolic(ExprId expr, std::vector<ExprId> vars,
                                                            const ExprPool& pool) {
  auto t = from_expr(expr, vars, pool);
  if (!t) return err(std::move(t).error());
  return MultiPoly{std::move(vars), std::move(*t)};
}

}  // namespace veltrane
