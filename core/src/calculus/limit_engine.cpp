// limit: the entry of the limit engine. It applies the equalities of the
// active assumption scope, runs the recursive core, tidies the answer,
// refuses an answer that fails the acceptance tests or a numeric
// cross-check (and, for the outermost limit, one that the ball check of
// limit_check.cpp contradicts), and turns every stop (depth, node
// allowance, budget, cancellation) into DepthExceeded with the cause kept
// in the run's report.
//
// The cross-check samples the expression near a finite point with
// multiple-precision ball arithmetic (128 bits), not with doubles: a
// cancelling numerator such as sin(tan x) − tan(sin x) is exactly 0.0 in
// double precision at |x| ≤ 0.001, and a check on those values would refuse
// the correct limit −1/30 of its quotient by x⁷. A probe whose enclosure is
// wider than the tolerance is dropped, and a zero spread reached after
// values that moved is no estimate.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kProbeBits = 128;
// A probe is kept when its enclosure's radius is at most this share of its
// magnitude (plus one).
constexpr double kProbeTolerance = 1e-12;

ExprId le_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool le_has_marker(ExprId e, const ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, e, symbols);
  for (ExprId s : symbols) {
    const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
    if (sym != nullptr && sym->name.size() >= 5 && std::string_view(sym->name).substr(0, 5) == "__lt_") return true;
  }
  return false;
}

// The numeric probes of the cross-check: the expression at a double value
// of var, with the symbol pi bound to π.
class LimitProbe {
 public:
  LimitProbe(ExprId expr, ExprId var, const ExprPool& pool) : expr_(expr), var_(var), pool_(pool) {
    std::set<ExprId> symbols;
    collect_symbols(pool, expr, symbols);
    for (ExprId s : symbols) {
      const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
      if (sym != nullptr && sym->name == "pi") pi_.push_back(s);
    }
  }

  // The value at x when it is finite and known to the tolerance.
  std::optional<double> at(double x) const {
    BallBindings ctx(kProbeBits);
    insert_ball_binding(ctx, var_, ArbBall::from_f64(x, kProbeBits));
    for (ExprId p : pi_) insert_ball_binding(ctx, p, ArbBall::pi(kProbeBits));
    if (std::optional<ArbBall> b = eval_ball(ctx, expr_, pool_)) {
      if (b->is_non_finite()) return std::nullopt;
      const double mid = b->mid_f64();
      const double rad = b->rad_f64();
      if (!std::isfinite(mid) || !(rad <= kProbeTolerance * (1.0 + std::fabs(mid)))) return std::nullopt;
      return mid;
    }
    F64Bindings f;
    f.emplace(var_, x);
    for (ExprId p : pi_) f.emplace(p, 3.141592653589793);
    const std::optional<double> v = eval_f64(expr_, f, pool_);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  }

 private:
  ExprId expr_;
  ExprId var_;
  const ExprPool& pool_;
  std::vector<ExprId> pi_;
};

std::optional<double> le_constant_value(ExprId e, const ExprPool& pool) {
  F64Bindings f;
  std::set<ExprId> symbols;
  collect_symbols(pool, e, symbols);
  for (ExprId s : symbols) {
    const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
    if (sym != nullptr && sym->name == "pi") f.emplace(s, 3.141592653589793);
  }
  return eval_f64(e, f, pool);
}

struct SideEstimate {
  double value;
  double spread;
};

// The last probe value on side s and the spread of the last two, when they
// have settled.
std::optional<SideEstimate> le_one_sided_estimate(const LimitProbe& f, double p, double s) {
  static constexpr double kSteps[] = {0.1, 0.01, 0.001, 0.0001};
  std::vector<double> kept;
  for (double h : kSteps) {
    if (std::optional<double> v = f.at(p + s * h)) kept.push_back(*v);
  }
  if (kept.size() < 3) return std::nullopt;
  const double x = kept.back();
  const double y = kept[kept.size() - 2];
  const double spread = std::fabs(x - y);
  if (!(spread <= 0.01 * (std::fabs(x) + 1.0))) return std::nullopt;
  if (spread == 0.0 && std::any_of(kept.begin(), kept.end(), [&](double v) { return v != x; })) return std::nullopt;
  return SideEstimate{x, spread};
}

// True when the function does not approach l from side s.
bool le_side_disagrees(const LimitProbe& f, double p, double s, std::optional<double> l) {
  const std::optional<double> near = f.at(p + s * 0.0001);
  const std::optional<double> far = f.at(p + s * 0.01);
  if (!near || !far || !l) return false;
  return std::fabs(*near - *l) > 0.75 * std::fabs(*far - *l);
}

// The numeric cross-check of a value w of the limit of expr at a finite
// point: true to accept.
bool le_cross_check(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprId w, const ExprPool& pool) {
  const std::optional<double> pv = le_constant_value(point, pool);
  if (!pv || !std::isfinite(*pv)) return true;
  const double p = *pv;
  std::optional<double> l = le_constant_value(w, pool);
  if (l && !std::isfinite(*l)) l.reset();
  const LimitProbe f(expr, var, pool);

  bool estimates = false;
  const bool left = direction != LimitDirection::Plus && le_side_disagrees(f, p, -1.0, l);
  if (direction == LimitDirection::Minus) {
    if (!left) return true;
    estimates = true;
  } else {
    const bool right = le_side_disagrees(f, p, 1.0, l);
    if (left || right) {
      estimates = true;
    } else if (direction == LimitDirection::Plus || l) {
      return true;
    } else {
      const std::optional<double> fl = f.at(p - 0.0001);
      const std::optional<double> fr = f.at(p + 0.0001);
      if (!fl || !fr) return true;
      if (std::fabs(*fl - *fr) <= 1e-6 * (1.0 + std::max(std::fabs(*fl), std::fabs(*fr)))) return true;
      estimates = true;
    }
  }
  if (!estimates) return true;

  const std::optional<SideEstimate> el = le_one_sided_estimate(f, p, -1.0);
  const std::optional<SideEstimate> er = le_one_sided_estimate(f, p, 1.0);
  if (direction == LimitDirection::TwoSided && el && er) {
    const double d = std::fabs(el->value - er->value);
    const double tol = 20.0 * (el->spread + er->spread) + 1e-6;
    if (d > tol) return false;
    if (!(d <= tol) || !l) return true;
  }
  if (!l) return true;
  const double lv = l.value_or(0.0);
  auto fails = [lv](const std::optional<SideEstimate>& e) {
    return e && std::fabs(e->value - lv) > 20.0 * e->spread + 1e-6 * (1.0 + std::fabs(lv));
  };
  if (direction != LimitDirection::Plus && fails(el)) return false;
  if (direction != LimitDirection::Minus && fails(er)) return false;
  return true;
}

// A value built of rational numbers alone as the one rational it is: the
// simplifier keeps (1/3)⁻¹ and (5/3)² as powers.
ExprId le_exact_value(ExprId w, ExprPool& pool) {
  if (!is_symbol_free(w, pool) || node_rational_value(pool, w)) return w;
  Result<BigRat, EvalError> q = evaluate_exact(w, pool, RationalBindings{});
  return q.ok() ? rational_to_expr(pool, q.value()) : w;
}

// The assumption scope's equalities for symbols other than var, later ones
// replacing earlier ones.
ExprId le_apply_assumed_values(ExprId expr, ExprId var, ExprPool& pool) {
  std::vector<SymbolBinding> bindings;
  assumption_facts_lookup(pool, bindings);
  SubsMapping m;
  for (const auto& [symbol, value] : bindings) {
    if (symbol == var) continue;
    m.insert_or_assign(symbol, value);
  }
  if (m.empty()) return expr;
  return le_simplified(subs(expr, m, pool), pool);
}

// Saves the series node ceiling and sets it to the computation's mark plus
// the allowance; restores it on every exit.
class LimitCeilingScope {
 public:
  explicit LimitCeilingScope(std::uint64_t mark) : saved_(series_work_ceiling()) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    series_work_ceiling() = {true, mark > top - kLimitNodeAllowance ? top : mark + kLimitNodeAllowance};
  }
  ~LimitCeilingScope() { series_work_ceiling() = saved_; }
  LimitCeilingScope(const LimitCeilingScope&) = delete;
  LimitCeilingScope& operator=(const LimitCeilingScope&) = delete;

 private:
  SeriesWorkCeiling saved_;
};

// Counts one limit running in the computation for as long as it runs.
class LimitNesting {
 public:
  explicit LimitNesting(LimitRun& run) : run_(run) { ++run_.nesting; }
  ~LimitNesting() { --run_.nesting; }
  LimitNesting(const LimitNesting&) = delete;
  LimitNesting& operator=(const LimitNesting&) = delete;

 private:
  LimitRun& run_;
};

}  // namespace

LimitError limit_error(LimitError::Kind kind) { return LimitError{kind, {}, {}}; }
LimitError limit_diff_error(DiffError e) { return LimitError{LimitError::Kind::Diff, {}, std::move(e)}; }
LimitResult limit_fail(LimitError::Kind kind) { return err(limit_error(kind)); }

bool limit_allowance_exhausted(const LimitRun& run, const ExprPool& pool) {
  const std::uint64_t len = pool.len();
  return len > run.pool_mark && len - run.pool_mark > kLimitNodeAllowance;
}

std::optional<LimitError> limit_stop_check(LimitRun& run, const ExprPool& pool) {
  if (is_cancelled()) {
    run.report = BudgetExceeded::cancelled();
    return limit_error(LimitError::Kind::DepthExceeded);
  }
  if (std::optional<BudgetExceeded> b = check_time_and_steps()) {
    run.report = *b;
    return limit_error(LimitError::Kind::DepthExceeded);
  }
  if (limit_allowance_exhausted(run, pool)) return limit_error(LimitError::Kind::DepthExceeded);
  return std::nullopt;
}

// The outermost value also passes the ball check (limit_check.cpp); a value
// the enclosures contradict is refused.
Result<ExprId, LimitError> limit_nested(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                        ExprPool& pool) {
  const LimitCeilingScope ceiling(run.pool_mark);
  const LimitNesting nesting(run);
  expr = le_apply_assumed_values(expr, var, pool);
  LimitResult r = limit_core(run, expr, var, point, direction, pool, 0);
  if (r.ok()) {
    const ExprId w = le_exact_value(le_simplified(tidy_limit_value(le_simplified(r.value(), pool), pool), pool), pool);
    // A value is a constant that evaluates to a number, or ±∞: one that
    // still holds var, or a pole (0·0⁻¹, tan(2π)⁻¹, a + ψ(0)), or ∞ inside
    // (0·∞ from an input ∞·x), is no answer.
    if (!is_admissible_limit_value(w, pool) || le_has_marker(w, pool) || has_infinity_difference(w, pool) ||
        !is_free_of(pool, w, var) || !limit_value_is_number(w, pool) || has_pole_after_simplify(w, pool) ||
        has_function_without_value(w, pool) ||
        (pool.holds_infinity(w) && !is_pos_infinity(w, pool) && !is_neg_infinity(w, pool)) ||
        undefined_on_side(expr, var, point, direction, pool)) {
      r = limit_fail(LimitError::Kind::NotComputable);
    } else if (is_polynomial_in(expr, var, pool) || has_other_symbol(expr, var, pool) ||
               le_cross_check(expr, var, point, direction, w, pool)) {
      if (run.nesting > 1 || is_polynomial_in(expr, var, pool)) return w;
      const LimitCheck check = check_limit_value(expr, var, point, direction, w, pool);
      if (check != LimitCheck::Contradicted) {
        run.confirmed = check == LimitCheck::Confirmed;
        return w;
      }
      r = limit_fail(LimitError::Kind::NotComputable);
    } else {
      r = limit_fail(LimitError::Kind::NotComputable);
    }
  }
  if (run.report) return limit_fail(LimitError::Kind::DepthExceeded);
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return err(std::move(*stop));
  // A route that a stop ended quietly declines (the byte limit's stop is
  // gone once its bytes are freed, but stays reached for the frame): the
  // failure is the stop's.
  if (std::optional<BudgetExceeded> stop = budget_stop_reached()) {
    run.report = *stop;
    return limit_fail(LimitError::Kind::DepthExceeded);
  }
  return r;
}

namespace {

// Pushes one fact on the assumption stack for the lifetime of the scope.
class LimitCaseAssumption {
 public:
  LimitCaseAssumption(ExprId fact, const ExprPool& pool) { push_assumption_frame({fact}, pool); }
  ~LimitCaseAssumption() { pop_assumptions(); }
  LimitCaseAssumption(const LimitCaseAssumption&) = delete;
  LimitCaseAssumption& operator=(const LimitCaseAssumption&) = delete;
};

LimitAnswer le_outermost(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                         std::uint32_t splits);

// The limit computed in each sign case of the real parameter p: p > 0 and
// p < 0 under a pushed assumption, p = 0 by substitution. The common value
// when all three give the same one; the stop when a case stopped; nothing
// otherwise. Each case is a computation of its own (its own node allowance
// and Gruntz answers, which hold under that case only).
std::optional<LimitAnswer> le_sign_cases(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprId p,
                                         ExprPool& pool, std::uint32_t splits) {
  const auto* sym = std::get_if<node::Symbol>(&pool.get(p));
  // Only a real parameter has no values outside the three cases; one whose
  // sign the assumptions state already (an outer case) is not split again.
  if (sym == nullptr || (sym->domain != Domain::Real && sym->domain != Domain::Integer)) return std::nullopt;
  if (sign_under_assumptions(p, pool) != Sign::Undetermined) return std::nullopt;
  std::optional<ExprId> value;
  std::vector<ExprId> cases{p};
  for (int c = 0; c < 3; ++c) {
    if (is_cancelled()) return LimitAnswer{limit_fail(LimitError::Kind::DepthExceeded), BudgetExceeded::cancelled()};
    if (std::optional<BudgetExceeded> b = check_time_and_steps()) {
      return LimitAnswer{limit_fail(LimitError::Kind::DepthExceeded), *b};
    }
    LimitAnswer a = [&] {
      if (c < 2) {
        const ExprId zero = pool.integer(0);
        const LimitCaseAssumption scope(c == 0 ? pool.gt(p, zero) : pool.lt(p, zero), pool);
        return le_outermost(expr, var, point, direction, pool, splits + 1);
      }
      SubsMapping m;
      m.insert_or_assign(p, pool.integer(0));
      return le_outermost(le_simplified(subs(expr, m, pool), pool), var, le_simplified(subs(point, m, pool), pool),
                          direction, pool, splits + 1);
    }();
    if (a.report) return LimitAnswer{limit_fail(LimitError::Kind::DepthExceeded), std::move(a.report)};
    if (!a.result.ok() || (value && *value != a.result.value())) return std::nullopt;
    value = a.result.value();
    for (ExprId q : a.sign_cases) {
      if (std::find(cases.begin(), cases.end(), q) == cases.end()) cases.push_back(q);
    }
  }
  return LimitAnswer{*value, {}, {}, false, std::move(cases)};
}

LimitAnswer le_outermost(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                         std::uint32_t splits) {
  // ∞ − ∞ written into the expression has no value at any point.
  if (has_infinity_difference(expr, pool)) return LimitAnswer{limit_fail(LimitError::Kind::InfinityDifference), {}, {}};
  LimitRun run;
  run.pool_mark = pool.len();
  LimitResult r = limit_nested(run, expr, var, point, direction, pool);
  if (!r.ok() && r.error().kind == LimitError::Kind::NotComputable && run.sign_note && run.sign_parameter &&
      !run.report && splits < kLimitMaxSignSplits) {
    if (std::optional<LimitAnswer> cases =
            le_sign_cases(expr, var, point, direction, *run.sign_parameter, pool, splits)) {
      return std::move(*cases);
    }
  }
  const bool confirmed = r.ok() && run.confirmed;
  return LimitAnswer{std::move(r), std::move(run.report), std::move(run.sign_note), confirmed};
}

}  // namespace

LimitAnswer limit_with_notes(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool) {
  return le_outermost(expr, var, point, direction, pool, 0);
}

Result<ExprId, LimitError> limit(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool) {
  return std::move(limit_with_notes(expr, var, point, direction, pool).result);
}

}  // namespace veltrane
