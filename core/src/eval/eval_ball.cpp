// The ball evaluator. One walk per call; the ball of every node evaluated
// and the decision of every predicate are kept for the call, so an expression
// with heavy sharing costs time linear in its distinct nodes.

#include "eval/eval_ball.hpp"

#include "eval/backends.hpp"

#include <vector>

#include "base/overloaded.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

// {x rounded to nearest at p bits, |x − mid| rounded up}: exact when x fits
// in p bits, and always a ball that contains x itself.
ArbBall float_ball(const BigFloat& x, std::uint32_t p) {
  BigFloat m(p), r(p);
  const int t = mpfr_set(m.inner_mut(), x.inner(), MPFR_RNDN);
  if (!mpfr_number_p(m.inner())) return ArbBall::whole_line(p);
  if (t != 0) {
    // The difference of x and its rounding is exact at x's own precision.
    BigFloat d(static_cast<std::uint32_t>(mpfr_get_prec(x.inner())));
    mpfr_sub(d.inner_mut(), x.inner(), m.inner(), MPFR_RNDN);
    mpfr_abs(r.inner_mut(), d.inner(), MPFR_RNDU);
  }
  return ArbBall(std::move(m), std::move(r), p);
}

struct BallWalk {
  const BallBindings& ctx;
  const ExprPool& pool;
  absl::flat_hash_map<ExprId, ArbBall, KeyedIntHash> values;
  absl::flat_hash_map<ExprId, Truth, KeyedIntHash> decisions;

  std::uint32_t p() const { return ctx.precision; }

  std::optional<ArbBall> eval(ExprId e) {
    if (auto it = values.find(e); it != values.end()) return it->second;
    std::optional<ArbBall> r = eval_node(e);
    if (r) values.emplace(e, *r);
    return r;
  }

  std::optional<ArbBall> eval_node(ExprId e) {
    using R = std::optional<ArbBall>;
    return std::visit(
        overloaded{
            [&](const node::Symbol&) -> R {
              if (ctx.bindings.empty()) return std::nullopt;
              auto it = ctx.bindings.find(e);
              if (it == ctx.bindings.end()) return std::nullopt;
              return it->second.clone();
            },
            [&](const node::Integer& i) -> R { return ArbBall::from_rational(BigRat(i.value), p()); },
            [&](const node::Rational& q) -> R { return ArbBall::from_rational(q.value, p()); },
            [&](const node::Float& f) -> R { return float_ball(f.value, p()); },
            [&](const node::Add& a) -> R {
              ArbBall acc = ArbBall::exact_int(0, p());
              for (ExprId arg : a.args) {
                R b = eval(arg);
                if (!b) return std::nullopt;
                acc = ArbBall::add(acc, *b);
              }
              return acc;
            },
            [&](const node::Mul& m) -> R {
              ArbBall acc = ArbBall::exact_int(1, p());
              for (ExprId arg : m.args) {
                R b = eval(arg);
                if (!b) return std::nullopt;
                acc = ArbBall::mul(acc, *b);
              }
              return acc;
            },
            [&](const node::Pow& pw) -> R {
              R base = eval(pw.base);
              if (!base) return std::nullopt;
              R ex = eval(pw.exp);
              if (!ex) return std::nullopt;
              if (const auto* n = std::get_if<node::Integer>(&pool.get(pw.exp))) {
                if (!n->value.fits_slong_p()) return std::nullopt;
                return ArbBall::powi(*base, static_cast<std::int64_t>(n->value.get_si()));
              }
              return ArbBall::pow(*base, *ex);
            },
            [&](const node::Func& f) -> R {
              if (f.args.empty()) return std::nullopt;
              std::vector<ArbBall> balls;
              balls.reserve(f.args.size());
              for (ExprId arg : f.args) {
                R b = eval(arg);
                if (!b) return std::nullopt;
                balls.push_back(std::move(*b));
              }
              return global_registry_unprobed().call_numeric_ball(f.name, balls);
            },
            [&](const node::Piecewise& pw) -> R {
              for (const auto& [cond, val] : pw.branches) {
                switch (decide(cond)) {
                  case Truth::False: continue;
                  case Truth::True: return eval(val);
                  case Truth::Undecided: return std::nullopt;
                }
              }
              return eval(pw.otherwise);
            },
            [&](const node::Predicate&) -> R {
              switch (decide(e)) {
                case Truth::False: return ArbBall::exact_int(0, p());
                case Truth::True: return ArbBall::exact_int(1, p());
                case Truth::Undecided: break;
              }
              return std::nullopt;
            },
            [](const node::Forall&) -> R { return std::nullopt; },
            [](const node::Exists&) -> R { return std::nullopt; },
            [](const node::BigO&) -> R { return std::nullopt; },
            [](const node::RootSum&) -> R { return std::nullopt; },
        },
        pool.get(e));
  }

  Truth compare(PredicateKind kind, const std::vector<ExprId>& args) {
    if (args.size() != 2) return Truth::Undecided;
    std::optional<ArbBall> a = eval(args[0]);
    if (!a) return Truth::Undecided;
    std::optional<ArbBall> b = eval(args[1]);
    if (!b) return Truth::Undecided;
    const BigFloat al = a->lo(), ah = a->hi(), bl = b->lo(), bh = b->hi();
    auto lt = [](const BigFloat& x, const BigFloat& y) { return mpfr_less_p(x.inner(), y.inner()) != 0; };
    auto le = [](const BigFloat& x, const BigFloat& y) { return mpfr_lessequal_p(x.inner(), y.inner()) != 0; };
    const bool disjoint = lt(ah, bl) || lt(bh, al);
    const bool same_point = a->is_exact() && b->is_exact() && mpfr_equal_p(a->mid.inner(), b->mid.inner()) != 0;
    auto answer = [](bool yes, bool no) { return yes ? Truth::True : no ? Truth::False : Truth::Undecided; };
    switch (kind) {
      case PredicateKind::Lt: return answer(lt(ah, bl), le(bh, al));
      case PredicateKind::Le: return answer(le(ah, bl), lt(bh, al));
      case PredicateKind::Gt: return answer(lt(bh, al), le(ah, bl));
      case PredicateKind::Ge: return answer(le(bh, al), lt(ah, bl));
      case PredicateKind::Eq: return answer(same_point, disjoint);
      case PredicateKind::Ne: return answer(disjoint, same_point);
      default: break;
    }
    return Truth::Undecided;
  }

  Truth decide(ExprId e) {
    if (auto it = decisions.find(e); it != decisions.end()) return it->second;
    Truth t = decide_node(e);
    decisions.emplace(e, t);
    return t;
  }

  Truth decide_node(ExprId e) {
    const auto* pr = std::get_if<node::Predicate>(&pool.get(e));
    if (pr == nullptr) return Truth::Undecided;
    switch (pr->kind) {
      case PredicateKind::Lt:
      case PredicateKind::Le:
      case PredicateKind::Gt:
      case PredicateKind::Ge:
      case PredicateKind::Eq:
      case PredicateKind::Ne: return compare(pr->kind, pr->args);
      case PredicateKind::And:
        for (ExprId a : pr->args) {
          Truth t = decide(a);
          if (t != Truth::True) return t;
        }
        return Truth::True;
      case PredicateKind::Or:
        for (ExprId a : pr->args) {
          Truth t = decide(a);
          if (t != Truth::False) return t;
        }
        return Truth::False;
      case PredicateKind::Not: {
        if (pr->args.empty()) return Truth::Undecided;
        Truth t = decide(pr->args[0]);
        return t == Truth::True ? Truth::False : t == Truth::False ? Truth::True : Truth::Undecided;
      }
      case PredicateKind::True: return Truth::True;
      case PredicateKind::False: return Truth::False;
    }
    return Truth::Undecided;
  }
};

}  // namespace

void insert_ball_binding(BallBindings& ctx, ExprId symbol, ArbBall ball) {
  ctx.bindings.insert_or_assign(symbol, std::move(ball));
}

std::optional<ArbBall> eval_ball(const BallBindings& ctx, ExprId expr, const ExprPool& pool) {
  BallWalk walk{ctx, pool, {}, {}};
  return walk.eval(expr);
}

std::optional<ArbBall> interval_eval(const BallBindings& ctx, ExprId expr, const ExprPool& pool) {
  return eval_ball(ctx, expr, pool);
}

Truth ball_eval_predicate(const BallBindings& ctx, ExprId expr, const ExprPool& pool) {
  BallWalk walk{ctx, pool, {}, {}};
  return walk.decide(expr);
}

Result<ArbBall, EvalError> evaluate_ball(ExprId expr, const ExprPool& pool, const BallBindings& bindings) {
  std::optional<ArbBall> b = eval_ball(bindings, expr, pool);
  if (!b) return err(EvalError::of(EvalError::Kind::BallFailed));
  return std::move(*b);
}

}  // namespace veltrane
