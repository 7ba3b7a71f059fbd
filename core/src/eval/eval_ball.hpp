#pragma once
// Ball evaluation of expressions: numbers become balls, symbols take the
// balls bound to them, and sums, products, powers, registered functions,
// Piecewise and predicates are combined with the ball operations. The result
// encloses the value of the expression for every choice of the symbols inside
// their balls, or is empty when the expression cannot be enclosed (an unbound
// symbol, a function without a ball value, a ball function outside its
// domain, an undecided condition, a quantifier, BigO or RootSum).
//
// Numbers get the context's precision p: an Integer or Rational is its exact
// value rounded to nearest at p bits with the rounding error as radius (exact
// when it fits), a Float likewise from its own MPFR value. Bound balls keep
// their own working precision. Each call keeps the ball of every node it has
// evaluated, so shared subexpressions are evaluated once. The walk recurses
// once per nesting level: callers check the depth of outside input first
// (check_depth). Functions are valued by the process-wide registry built
// without probing.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "base/siphash.hpp"
#include "eval/eval_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/subs.hpp"  // Truth

namespace veltrane {

struct BallBindings {
  // The ball of each bound symbol, keyed by the id of its Symbol node.
  absl::flat_hash_map<ExprId, ArbBall, KeyedIntHash> bindings;
  // The working precision of the numbers of the expression.
  std::uint32_t precision;

  explicit BallBindings(std::uint32_t p) : precision(p) {}
};

// Stores the ball under the id, replacing any ball stored there before.
void insert_ball_binding(BallBindings& ctx, ExprId symbol, ArbBall ball);

std::optional<ArbBall> eval_ball(const BallBindings& ctx, ExprId expr, const ExprPool& pool);

// eval_ball at successive points, bindings that differ only in the ball of
// one symbol: the expressions evaluated at one point share one walk, as in
// one eval_ball call, and the balls of the nodes free of that symbol carry
// over from one point to the next, where eval_ball would compute the same
// balls again. The answers are eval_ball's.
class BallPointWalks {
 public:
  BallPointWalks(ExprId var, const ExprPool& pool);
  ~BallPointWalks();
  BallPointWalks(const BallPointWalks&) = delete;
  BallPointWalks& operator=(const BallPointWalks&) = delete;

  // A new point: ctx binds var to the point's ball and every other symbol
  // as at the earlier points, and stays alive while the point is evaluated.
  void start(const BallBindings& ctx);
  // eval_ball(ctx, e) with the ctx of the current point.
  std::optional<ArbBall> eval(ExprId e);

  // The walks' own state (eval_ball.cpp).
  struct State {
    virtual ~State() = default;
    virtual void start(const BallBindings& ctx) = 0;
    virtual std::optional<ArbBall> eval(ExprId e) = 0;
  };

 private:
  std::unique_ptr<State> state_;
};
// The entry of the Python function of the same name: eval_ball, with the
// walk's error (a budget stop among them).
Result<ArbBall, EvalError> interval_eval(const BallBindings& ctx, ExprId expr, const ExprPool& pool);
// The decision of a condition on balls. A comparison is True or False only
// when the enclosures of its two sides settle it (Eq and Ne need two exact
// balls with equal midpoints for equality); And and Or stop at the first
// operand that is not their neutral answer, an undecided one included; a
// node that is not a Predicate is Undecided.
Truth ball_eval_predicate(const BallBindings& ctx, ExprId expr, const ExprPool& pool);
// The same decision for the comparison of kind `kind` (Lt, Le, Gt, Ge, Eq,
// Ne) between the two operands, without a Predicate node; any other kind or
// operand count is Undecided.
Truth ball_eval_comparison(const BallBindings& ctx, PredicateKind kind, const std::vector<ExprId>& operands,
                           const ExprPool& pool);

}  // namespace veltrane
