// The ball evaluator: the ball value domain of the evaluators' shared walk
// (value_walk.hpp), one walk per call.

#include "eval/eval_ball.hpp"

#include "eval/backends.hpp"

#include <vector>

#include "budget/budget.hpp"
#include "eval/value_walk.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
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

// The ball value domain of the shared walk (value_walk.hpp). The walk's
// errors all mean "no ball"; an undecided condition is such an error too.
struct BallDomain {
  using Value = ArbBall;
  using Walk = backends_detail::ValueWalk<BallDomain>;
  using R = Result<ArbBall, EvalError>;
  static constexpr bool kConditions = true;

  const BallBindings& ctx;

  std::uint32_t p() const { return ctx.precision; }
  static R none() { return err(EvalError::of(EvalError::Kind::BallFailed)); }

  // A function or a non-integer power at millions of bits is one MPFR call
  // of seconds: it is weighed first (a walk that refuses it gives no ball).
  std::optional<EvalError> precision_stop() const {
    constexpr std::uint32_t kWeighedPrecision = std::uint32_t{1} << 18;
    if (p() < kWeighedPrecision) return std::nullopt;
    if (std::optional<BudgetExceeded> stop = check_unpolled_step(ball_function_duration(p()))) {
      return EvalError::budget_stop(*stop);
    }
    return std::nullopt;
  }

  // π is the ball of π at the working precision unless it is bound.
  R symbol(ExprId e, const node::Symbol& s) const {
    if (auto it = ctx.bindings.find(e); it != ctx.bindings.end()) return it->second.clone();
    if (is_pi_symbol(s)) return ArbBall::pi(p());
    return none();
  }
  R number(const node::Integer& i) const { return ArbBall::from_rational(BigRat(i.value), p()); }
  R number(const node::Rational& q) const { return ArbBall::from_rational(q.value, p()); }
  R number(const node::Float& f) const { return float_ball(f.value, p()); }
  ArbBall zero() const { return ArbBall::exact_int(0, p()); }
  ArbBall one() const { return ArbBall::exact_int(1, p()); }
  // In place: the values of ArbBall::add and ArbBall::mul.
  static void add(ArbBall& acc, const ArbBall& b) { ArbBall::add_into(acc, acc, b); }
  static void mul(ArbBall& acc, const ArbBall& b) { ArbBall::mul_into(acc, acc, b); }
  ArbBall truth(bool d) const { return ArbBall::exact_int(d ? 1 : 0, p()); }

  static R pow(Walk& walk, const node::Pow& pw) {
    if (const auto* n = std::get_if<node::Integer>(&walk.pool().get(pw.exp))) {
      // The base's ball as the walk keeps it; an integer exponent needs no ball.
      std::optional<EvalError> refused;
      const ArbBall* base = walk.eval_kept(pw.base, refused);
      if (base == nullptr) return err(std::move(*refused));
      if (!n->value.fits_slong_p()) return none();
      return ArbBall::powi(*base, static_cast<std::int64_t>(n->value.get_si()));
    }
    R base = walk.eval(pw.base);
    if (!base) return base;
    R ex = walk.eval(pw.exp);
    if (!ex) return ex;
    if (std::optional<EvalError> stop = walk.domain().precision_stop()) return err(std::move(*stop));
    // No ball where the power has no real value (a base below 0).
    std::optional<ArbBall> v = ArbBall::pow(*base, *ex);
    if (!v) return none();
    return std::move(*v);
  }
  static R func(Walk& walk, const node::Func& f) {
    if (f.args.empty()) return none();
    std::vector<ArbBall> balls;
    balls.reserve(f.args.size());
    for (ExprId arg : f.args) {
      R b = walk.eval(arg);
      if (!b) return b;
      balls.push_back(std::move(*b));
    }
    if (std::optional<EvalError> stop = walk.domain().precision_stop()) return err(std::move(*stop));
    std::optional<ArbBall> v = global_registry_unprobed().call_numeric_ball(f.name, balls);
    if (!v) return none();
    return std::move(*v);
  }

  static Result<bool, EvalError> decide(Walk& walk, const node::Predicate& pr) {
    switch (decide_node(walk, pr)) {
      case Truth::True: return true;
      case Truth::False: return false;
      case Truth::Undecided: break;
    }
    return err(EvalError::of(EvalError::Kind::BallFailed));
  }
  static Truth truth_of(Walk& walk, ExprId e) {
    Result<bool, EvalError> d = walk.decide(e);
    if (!d) return Truth::Undecided;
    return *d ? Truth::True : Truth::False;
  }

  static Truth compare(Walk& walk, PredicateKind kind, const std::vector<ExprId>& args) {
    if (args.size() != 2) return Truth::Undecided;
    R a = walk.eval(args[0]);
    if (!a) return Truth::Undecided;
    R b = walk.eval(args[1]);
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

  static Truth decide_node(Walk& walk, const node::Predicate& pred) {
    const node::Predicate* pr = &pred;
    switch (pr->kind) {
      case PredicateKind::Lt:
      case PredicateKind::Le:
      case PredicateKind::Gt:
      case PredicateKind::Ge:
      case PredicateKind::Eq:
      case PredicateKind::Ne: return compare(walk, pr->kind, pr->args);
      case PredicateKind::And:
        for (ExprId a : pr->args) {
          Truth t = truth_of(walk, a);
          if (t != Truth::True) return t;
        }
        return Truth::True;
      case PredicateKind::Or:
        for (ExprId a : pr->args) {
          Truth t = truth_of(walk, a);
          if (t != Truth::False) return t;
        }
        return Truth::False;
      case PredicateKind::Not: {
        if (pr->args.empty()) return Truth::Undecided;
        Truth t = truth_of(walk, pr->args[0]);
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
  BallDomain domain{ctx};
  BallDomain::Walk walk(pool, domain);
  Result<ArbBall, EvalError> r = walk.eval(expr);
  if (!r) return std::nullopt;
  return std::move(*r);
}

namespace {

struct BallPointWalksState final : BallPointWalks::State {
  ExprId var;
  const ExprPool& pool;
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> free;  // node → free of var
  BallDomain::Walk::ValueMap kept;                       // balls of nodes free of var
  std::optional<BallDomain> domain;
  std::optional<BallDomain::Walk> walk;

  BallPointWalksState(ExprId v, const ExprPool& p) : var(v), pool(p) {}

  bool free_of_var(ExprId e) {
    if (auto it = free.find(e); it != free.end()) return it->second;
    // Every child counts, a condition's and a piecewise value's among them:
    // a node that holds var anywhere below it changes from point to point.
    bool is_free = e != var;
    if (is_free) {
      for (const Child& c : children(pool, e)) {
        if (!free_of_var(c.id)) {
          is_free = false;
          break;
        }
      }
    }
    free.emplace(e, is_free);
    return is_free;
  }

  void start(const BallBindings& ctx) override {
    if (walk) {
      BallDomain::Walk::ValueMap values = walk->take_values();
      absl::erase_if(values, [&](const auto& entry) { return !free_of_var(entry.first); });
      kept = std::move(values);
    }
    walk.reset();
    domain.reset();
    domain.emplace(BallDomain{ctx});
    walk.emplace(pool, *domain);
    walk->adopt_values(std::move(kept));
    kept = {};
  }

  std::optional<ArbBall> eval(ExprId e) override {
    Result<ArbBall, EvalError> r = walk->eval(e);
    if (!r) return std::nullopt;
    return std::move(*r);
  }
};

}  // namespace

BallPointWalks::BallPointWalks(ExprId var, const ExprPool& pool) : state_(new BallPointWalksState(var, pool)) {}

BallPointWalks::~BallPointWalks() = default;

void BallPointWalks::start(const BallBindings& ctx) { state_->start(ctx); }

std::optional<ArbBall> BallPointWalks::eval(ExprId e) { return state_->eval(e); }

Result<ArbBall, EvalError> interval_eval(const BallBindings& ctx, ExprId expr, const ExprPool& pool) {
  BallDomain domain{ctx};
  BallDomain::Walk walk(pool, domain);
  return walk.eval(expr);
}

Truth ball_eval_predicate(const BallBindings& ctx, ExprId expr, const ExprPool& pool) {
  BallDomain domain{ctx};
  BallDomain::Walk walk(pool, domain);
  return BallDomain::truth_of(walk, expr);
}

Truth ball_eval_comparison(const BallBindings& ctx, PredicateKind kind, const std::vector<ExprId>& operands,
                           const ExprPool& pool) {
  BallDomain domain{ctx};
  BallDomain::Walk walk(pool, domain);
  return BallDomain::compare(walk, kind, operands);
}

Result<ArbBall, EvalError> evaluate_ball(ExprId expr, const ExprPool& pool, const BallBindings& bindings) {
  std::optional<ArbBall> b = eval_ball(bindings, expr, pool);
  if (!b) return err(EvalError::of(EvalError::Kind::BallFailed));
  return std::move(*b);
}

}  // namespace veltrane
