// The strategies of the limit engine at a finite point: direct
// substitution, x·log x at 0, L'Hôpital's rule for 0/0, the leading term of
// the series, and a constant factor times a limit. The series and the
// constant factor decide the sign of a pole from a coefficient; an unknown
// sign leaves the note naming the parameter it depends on.

#include <algorithm>
#include <cmath>
#include <set>

#include "calculus/distinct_nodes.hpp"
#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "calculus/series_internal.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "kernel/dag.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kLimitSeriesOrder = 32;

ExprId lf_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// n/d is 0/0 at the point: both substituted values simplify to zero and
// hold no pole. The simplifier folds 0·(c + 0^-1) to 0, so a numerator such
// as x·(1 + 1/x), whose value at 0 is 1 + ∞·0, would otherwise read as 0.
bool lf_zero_over_zero(ExprId n, ExprId d, ExprId var, ExprId point, ExprPool& pool) {
  SubsMapping m;
  m.emplace(var, point);
  const ExprId raw_n = subs(n, m, pool);
  if (!is_zero_value(tidy_limit_value(simplify(raw_n, pool).value, pool), pool)) return false;
  const ExprId raw_d = subs(d, m, pool);
  if (!is_zero_value(tidy_limit_value(simplify(raw_d, pool).value, pool), pool)) return false;
  return !has_pole_after_simplify(raw_n, pool) && !has_pole_after_simplify(raw_d, pool);
}

// The stop checks after a failed or inconclusive expansion: DepthExceeded
// on a stop, nothing to go on.
LimitTry lf_after_expansion(LimitRun& run, const ExprPool& pool) {
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
  return std::nullopt;
}

// e with tan(u), cot(u), sec(u) and csc(u) written over sin(u) and cos(u),
// through sums, products, powers and function arguments.
ExprId lf_trig_as_quotients_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo);

ExprId lf_trig_as_quotients_node(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  const ExprNode& n = pool.get(e);
  auto each = [&](std::vector<ExprId> args) {
    bool changed = false;
    for (ExprId& a : args) {
      const ExprId r = lf_trig_as_quotients_memo(a, pool, memo);
      changed = changed || r != a;
      a = r;
    }
    return std::pair{std::move(args), changed};
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    auto [args, changed] = each(std::vector<ExprId>(a->args.begin(), a->args.end()));
    return changed ? pool.add(std::move(args)) : e;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    auto [args, changed] = each(std::vector<ExprId>(m->args.begin(), m->args.end()));
    return changed ? pool.mul(std::move(args)) : e;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    auto [args, changed] = each(std::vector<ExprId>{p->base, p->exp});
    return changed ? pool.pow(args[0], args[1]) : e;
  }
  const auto* f = std::get_if<node::Func>(&n);
  if (f == nullptr) return e;
  const std::string name(f->name);
  auto [args, changed] = each(std::vector<ExprId>(f->args.begin(), f->args.end()));
  if (args.size() == 1 && (name == "tan" || name == "cot" || name == "sec" || name == "csc")) {
    const ExprId sin = pool.func("sin", {args[0]});
    const ExprId cos = pool.func("cos", {args[0]});
    const ExprId minus_one = pool.integer(-1);
    if (name == "tan") return pool.mul({sin, pool.pow(cos, minus_one)});
    if (name == "cot") return pool.mul({cos, pool.pow(sin, minus_one)});
    return pool.pow(name == "sec" ? cos : sin, minus_one);
  }
  return changed ? pool.func(name, std::move(args)) : e;
}

// Each distinct node once: a shared chain is a tree of exponential size.
ExprId lf_trig_as_quotients_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  return memoised_rewrite(e, pool, memo, lf_trig_as_quotients_node);
}

ExprId lf_trig_as_quotients(ExprId e, ExprPool& pool) {
  LimitRewriteMemo memo;
  return lf_trig_as_quotients_memo(e, pool, memo);
}

bool lf_is_step(std::string_view name) {
  return name == "floor" || name == "ceil" || name == "round" || name == "sign" || name == "heaviside" ||
         name == "diracdelta" || name == "arg" || name == "atan2";
}

// v, the value of a step function's argument at the point, is at one of its
// jumps or too near one to tell: floor and ceil jump at the integers, round
// at the halves, the others at 0 (arg of a real argument, and atan2(y, x) in
// y for a negative x, jump between π and 0 or −π there).
bool lf_near_jump(std::string_view name, double v) {
  const double tol = 1e-9 * (1.0 + std::fabs(v));
  if (name == "floor" || name == "ceil") return std::fabs(v - std::round(v)) <= tol;
  if (name == "round") return std::fabs(v - std::floor(v) - 0.5) <= tol;
  return std::fabs(v) <= tol;
}

// The value of the step function just above (side +1) or just below (−1)
// its jump at the argument value n, an Integer node; none for round and
// for an argument value that is not an Integer.
std::optional<ExprId> lf_step_side_value(std::string_view name, ExprId n, int side, ExprPool& pool) {
  if (name == "atan2") return side > 0 ? pool.pi_symbol() : pool.mul({pool.integer(-1), pool.pi_symbol()});
  if (name == "arg") return side > 0 ? pool.integer(0) : pool.pi_symbol();
  const auto* k = std::get_if<node::Integer>(&pool.get(n));
  if (k == nullptr || name == "round") return std::nullopt;
  const BigInt m = k->value;
  if (name == "floor") return pool.intern(node::Integer{side > 0 ? m : BigInt(m - 1)});
  if (name == "ceil") return pool.intern(node::Integer{side > 0 ? BigInt(m + 1) : m});
  if (m != 0) return std::nullopt;
  if (name == "sign") return pool.integer(side);
  if (name == "heaviside") return pool.integer(side > 0 ? 1 : 0);
  return pool.integer(0);  // δ vanishes on both sides of 0
}

}  // namespace

// The substituted value is tested before it is simplified: the simplifier
// folds 0·Γ(0) to 0 and 0·tan(π/2) to 0, which would make lim x·Γ(x) + a
// at 0 read a and lim (x - π/2)·tan x at π/2 read 0. A value with a pole
// anywhere (a zero raised to a negative power, tan at an odd multiple of
// π/2) is left to the strategies after this one.
std::optional<ExprId> limit_by_substitution(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  const auto [n, d] = numerator_denominator(expr, pool);
  if (!(pool.kind(d) == NodeKind::Integer && std::get<node::Integer>(pool.get(d)).value == 1) &&
      lf_zero_over_zero(n, d, var, point, pool)) {
    return std::nullopt;
  }
  SubsMapping m;
  m.emplace(var, point);
  const ExprId i = subs(expr, m, pool);
  if (has_division_by_zero(i, pool) || has_non_finite_value(i, pool) || has_function_without_value(i, pool)) {
    return std::nullopt;
  }
  if (has_pole_after_simplify(i, pool)) return std::nullopt;
  const ExprId w = tidy_limit_value(lf_simplified(i, pool), pool);
  if (!is_free_of(pool, w, var) || has_pole_after_simplify(w, pool)) return std::nullopt;
  if (!is_admissible_limit_value(w, pool) || !limit_value_is_number(w, pool)) return std::nullopt;
  return w;
}

std::optional<ExprId> resolve_steps_at_point(ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                             ExprPool& pool) {
  SubsMapping at;
  at.emplace(var, point);
  SubsMapping sides;
  bool readable = true;
  find_distinct_node(expr, pool, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    const auto* f = std::get_if<node::Func>(&n);
    const std::size_t arity = f != nullptr && f->name == "atan2" ? 2 : 1;
    // arg of a complex argument is left to the branch-cut test.
    if (f == nullptr || !lf_is_step(f->name) || f->args.size() != arity || is_free_of(pool, f->args[0], var) ||
        (f->name == "arg" && !is_free_of(pool, f->args[0], pool.imaginary_unit()))) {
      const bool entered = std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
                           std::holds_alternative<node::Pow>(n) || std::holds_alternative<node::Func>(n);
      return entered ? NodeVisit::Enter : NodeVisit::Skip;
    }
    const std::string name(f->name);
    const ExprId arg = f->args[0];
    const std::optional<ExprId> abscissa = arity == 2 ? std::optional<ExprId>(f->args[1]) : std::nullopt;
    const ExprId a = lf_simplified(subs(arg, at, pool), pool);
    const std::optional<double> v = eval_f64(a, F64Bindings{}, pool);
    if (!(v && std::isfinite(*v))) {
      // A value with a parameter is off a jump at 0 when its sign is known.
      const bool at_zero_only = name != "floor" && name != "ceil" && name != "round";
      const Sign as = at_zero_only ? coefficient_sign(a, pool) : Sign::Undetermined;
      readable = as == Sign::Positive || as == Sign::Negative;
      return readable ? NodeVisit::Enter : NodeVisit::Found;
    }
    if (!lf_near_jump(name, *v)) return NodeVisit::Enter;
    if (abscissa) {
      // atan2(y, x) at y = 0 jumps only where x is negative.
      const Sign xs = coefficient_sign(lf_simplified(subs(*abscissa, at, pool), pool), pool);
      if (xs == Sign::Positive) return NodeVisit::Enter;
      readable = xs == Sign::Negative;
      if (!readable) return NodeVisit::Found;
    }
    // At a jump: the side the argument comes from is the side of var times
    // the sign of the slope.
    const std::optional<double> slope = linear_slope(arg, var, pool);
    readable = slope.has_value() && *slope != 0.0;
    if (!readable) return NodeVisit::Found;
    const int s = *slope > 0.0 ? 1 : -1;
    std::optional<ExprId> value;
    for (int side : {1, -1}) {
      if ((side > 0 && direction == LimitDirection::Minus) || (side < 0 && direction == LimitDirection::Plus)) continue;
      const std::optional<ExprId> w = lf_step_side_value(name, a, s * side, pool);
      readable = w.has_value() && (!value || *value == *w);
      if (!readable) return NodeVisit::Found;
      value = w;
    }
    sides.emplace(id, *value);
    return NodeVisit::Skip;
  });
  if (!readable) return std::nullopt;
  return sides.empty() ? expr : subs(expr, sides, pool);
}

namespace {

// N/D where D vanishes at the point to the order m of its first derivative
// that does not vanish there, and N does not vanish: a pole of order m,
// whose sign on each side is that of N(a)·D⁽ᵐ⁾(a) (times (−1)^m on the
// left). It decides poles at points the simplifier does not reduce, such as
// 1/sin(x²) at √π (sin(√π²) is 0) or 1/tan(x³) at (2π)^(1/3); the
// vanishing of D and its derivatives is proved (is_zero_value), the sign of
// the first that does not vanish is read from a ball. Only expressions whose
// one symbol besides var is pi are read.
LimitTry lf_pole_of_quotient(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool) {
  constexpr int kMaxOrder = 8;
  const auto [n, d] = numerator_denominator(expr, pool);
  if (pool.kind(d) == NodeKind::Integer) return std::nullopt;
  std::set<ExprId> symbols;
  collect_symbols(pool, expr, symbols);
  collect_symbols(pool, point, symbols);
  for (ExprId s : symbols) {
    if (s != var && s != pool.pi_symbol()) return std::nullopt;
  }
  SubsMapping m;
  m.emplace(var, point);
  const std::optional<int> sn = constant_sign(subs(n, m, pool), pool);
  if (!sn || !is_zero_value(subs(d, m, pool), pool)) return std::nullopt;
  ExprId derivative = d;
  for (int order = 1; order <= kMaxOrder; ++order) {
    DiffResult dd = diff(derivative, var, pool);
    if (!dd.ok()) return std::nullopt;
    derivative = dd->value;
    const ExprId at = subs(derivative, m, pool);
    if (is_zero_value(at, pool)) continue;
    const std::optional<int> sd = constant_sign(at, pool);
    if (!sd) return std::nullopt;
    const int right = *sn * *sd;
    const int left = order % 2 == 0 ? right : -right;
    const ExprId plus = signed_infinity(pool, right > 0 ? 1 : 255);
    const ExprId minus = signed_infinity(pool, left > 0 ? 1 : 255);
    if (direction == LimitDirection::Plus) return LimitResult(plus);
    if (direction == LimitDirection::Minus) return LimitResult(minus);
    if (left != right) return LimitResult(err(limit_error(LimitError::Kind::TwoSidedPole)));
    return LimitResult(plus);
  }
  return std::nullopt;
}

}  // namespace

LimitTry limit_at_pole(ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool) {
  if (LimitTry r = lf_pole_of_quotient(expr, var, point, direction, pool)) return r;
  // tan, cot, sec and csc are quotients of sin and cos: tan((4π − 1/3)·x²)
  // has its pole where the cosine in its denominator vanishes.
  const ExprId quotient = lf_trig_as_quotients(expr, pool);
  if (quotient == expr) return std::nullopt;
  return lf_pole_of_quotient(quotient, var, point, direction, pool);
}

LimitTry limit_x_log_x(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                       std::uint32_t depth) {
  if (direction == LimitDirection::Minus || !is_integer_zero(point, pool)) return std::nullopt;
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  const ExprId a = m->args[0], b = m->args[1];
  ExprId log_factor = 0;
  if (a == var && is_log_of(b, var, pool)) {
    log_factor = b;
  } else if (b == var && is_log_of(a, var, pool)) {
    log_factor = a;
  } else {
    return std::nullopt;
  }
  DiffResult dn = diff(log_factor, var, pool);
  if (!dn.ok()) return LimitResult(err(limit_diff_error(std::move(dn).error())));
  DiffResult dd = diff(pool.pow(var, pool.integer(-1)), var, pool);
  if (!dd.ok()) return LimitResult(err(limit_diff_error(std::move(dd).error())));
  const ExprId q = quotient(dn->value, dd->value, pool);
  return limit_core(run, q, var, point, LimitDirection::Plus, pool, depth + 1);
}

LimitTry limit_lhopital(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                        std::uint32_t depth) {
  const std::pair<ExprId, ExprId> frame{lf_simplified(expr, pool), var};
  if (std::find(run.lhopital_active.begin(), run.lhopital_active.end(), frame) != run.lhopital_active.end()) {
    return std::nullopt;
  }
  const auto [n, d] = numerator_denominator(expr, pool);
  if (lf_simplified(n, pool) == lf_simplified(d, pool)) return std::nullopt;
  if (!lf_zero_over_zero(n, d, var, point, pool)) {
    return std::nullopt;
  }
  // A power with a varying exponent (c^x) is differentiated as the
  // exponential exp(x·log c) it is.
  auto derivative = [&](ExprId e) {
    DiffResult r = diff(e, var, pool);
    if (r.ok()) return r;
    const ExprId formed = exponential_form(e, var, pool);
    if (formed == e) return r;
    DiffResult again = diff(formed, var, pool);
    return again.ok() ? std::move(again) : std::move(r);
  };
  DiffResult dn = derivative(n);
  if (!dn.ok()) return LimitResult(err(limit_diff_error(std::move(dn).error())));
  DiffResult dd = derivative(d);
  if (!dd.ok()) return LimitResult(err(limit_diff_error(std::move(dd).error())));
  if (dn->value == n && dd->value == d) return std::nullopt;
  run.lhopital_active.push_back(frame);
  LimitResult r = limit_core(run, quotient(dn->value, dd->value, pool), var, point, direction, pool, depth + 1);
  run.lhopital_active.pop_back();
  return r;
}

// The expansion is asked for at growing orders, up to 32 coefficients: the
// first orders are prefixes of the later ones, so the first that shows a
// leading term decides as the 32 would, and a cheap expansion is not made to
// wait for 32 repeated derivatives (a rational function whose derivatives
// swell stops at the node ceiling long before). One expansion may grow the
// pool by as much as one series call, and no further than the computation's
// own ceiling, so a swelling one is given up without using up the allowance
// of the strategies after it.
//
// An expression that is a constant once simplified (1/(x - x) is 0⁻¹) is
// not expanded: its derivatives swell without end. It is that constant, and
// a constant with a pole has no limit.
LimitTry limit_by_series(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                         ExprPool& pool) {
  if (has_exp_like_pole(expr, var, point, pool)) return std::nullopt;
  if (const ExprId s = lf_simplified(expr, pool); is_free_of(pool, s, var)) {
    if (has_pole_after_simplify(s, pool)) return LimitResult(err(limit_error(LimitError::Kind::NotComputable)));
    return LimitResult(tidy_limit_value(s, pool));
  }
  static constexpr std::uint32_t kOrders[] = {4, 12, kLimitSeriesOrder};
  const SeriesWorkCeiling outer = series_work_ceiling();
  for (std::uint32_t order : kOrders) {
    Result<SeriesData, TaylorError> s = [&] {
      const SeriesCeilingScope scope(pool, kSeriesNodeAllowance);
      if (outer.active && outer.ceiling < series_work_ceiling().ceiling) series_work_ceiling() = outer;
      return series_expand(expr, var, point, order, pool);
    }();
    if (!s.ok()) return lf_after_expansion(run, pool);
    if (LimitTry r = limit_from_leading_term(run, s->coeffs, s->valuation, var, pool, direction)) return r;
    if (LimitTry stop = lf_after_expansion(run, pool)) return stop;
  }
  return std::nullopt;
}

// The coefficients before the leading one and the leading one itself must
// be values: a coefficient that holds 0^-1, NaN or ∞ (which the zero test
// would simplify away), or a power of a base that is 0 without simplifying
// to 0 ((1 − cos²a − sin²a)⁻¹), makes the expansion useless here.
LimitTry limit_from_leading_term(LimitRun& run, const std::vector<ExprId>& coeffs, std::int64_t valuation, ExprId var,
                                 ExprPool& pool, LimitDirection direction) {
  std::size_t i = 0;
  for (; i < coeffs.size(); ++i) {
    if (has_division_by_zero(coeffs[i], pool) || has_non_finite_value(coeffs[i], pool)) return std::nullopt;
    if (has_pole_after_simplify(coeffs[i], pool)) return std::nullopt;
    if (!is_zero_value(coeffs[i], pool)) break;
  }
  if (i == coeffs.size()) return std::nullopt;
  const std::int64_t e = valuation + static_cast<std::int64_t>(i);
  const ExprId c = coeffs[i];
  if (e >= 1) return LimitResult(pool.integer(0));
  if (e == 0) {
    if (is_admissible_limit_value(c, pool)) return LimitResult(c);
    return std::nullopt;
  }
  const Sign s = coefficient_sign(c, pool);
  const bool odd = (e % 2) != 0;
  int pole = 0;
  if (s == Sign::Negative) {
    if (!odd) return LimitResult(neg_infinity(pool));
    pole = -1;
  } else if (s == Sign::Positive) {
    if (!odd) return LimitResult(pool.pos_infinity());
    pole = 1;
  } else {
    record_limit_sign_note(run, c, var, pool);
    return LimitResult(err(limit_error(LimitError::Kind::NotComputable)));
  }
  if (direction == LimitDirection::TwoSided) return LimitResult(err(limit_error(LimitError::Kind::TwoSidedPole)));
  const int sign = direction == LimitDirection::Plus ? pole : -pole;
  return LimitResult(signed_infinity(pool, sign > 0 ? 1 : 255));
}

// An even power is positive only when its base is a real number proven
// non-zero: (k - 1)^2 of an undeclared k may be 0 and i^2 is negative.
Sign coefficient_sign(ExprId c, ExprPool& pool) {
  const Sign s = sign_under_assumptions(c, pool);
  if (s != Sign::Undetermined) return s;
  if (std::optional<double> v = eval_f64(c, F64Bindings{}, pool); v && std::isfinite(*v)) {
    if (*v > 0) return Sign::Positive;
    if (*v < 0) return Sign::Negative;
    return Sign::Zero;
  }
  if (const auto* p = std::get_if<node::Pow>(&pool.get(c))) {
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    if (k != nullptr && mpz_even_p(k->value.get_mpz_t())) {
      const Sign b = sign_under_assumptions(p->base, pool);
      if (b == Sign::Positive || b == Sign::Negative) return Sign::Positive;
    }
  }
  return Sign::Undetermined;
}

void record_limit_sign_note(LimitRun& run, ExprId c, ExprId var, const ExprPool& pool) {
  if (run.sign_note) return;
  const std::optional<ExprId> p = sign_deciding_parameter(c, var, pool);
  if (!p) return;
  run.sign_note = LimitSignNote{std::get<node::Symbol>(pool.get(*p)).name, display_plain(pool, c)};
  run.sign_parameter = *p;
}

std::optional<ExprId> sign_deciding_parameter(ExprId e, ExprId var, const ExprPool& pool) {
  // The first symbol other than var and ∞ met left to right; each distinct
  // node is looked at once (a node met again holds no earlier symbol).
  std::optional<ExprId> found;
  search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (id == var) return Search::Skip;
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (s->name == "\u221E") return Search::Skip;
      found = id;
      return Search::Found;
    }
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
        std::holds_alternative<node::Func>(n) || std::holds_alternative<node::Pow>(n)) {
      return Search::Descend;
    }
    return Search::Skip;
  });
  return found;
}

LimitTry limit_by_constant_factor(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                  ExprPool& pool, std::uint32_t depth) {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  std::vector<ExprId> constant, varying;
  for (ExprId f : m->args) (is_free_of(pool, f, var) ? constant : varying).push_back(f);
  if (constant.empty() || varying.empty()) return std::nullopt;
  const ExprId k = constant.size() == 1 ? constant[0] : lf_simplified(pool.mul(std::move(constant)), pool);
  if (!is_admissible_limit_value(k, pool)) return std::nullopt;
  const ExprId u = varying.size() == 1 ? varying[0] : lf_simplified(pool.mul(std::move(varying)), pool);
  LimitResult r = limit_core(run, u, var, point, direction, pool, depth + 1);
  if (!r.ok()) {
    if (r.error().kind == LimitError::Kind::NotComputable) return std::nullopt;
    return r;
  }
  const ExprId l = r.value();
  int s = 0;
  if (is_pos_infinity(l, pool)) s = 1;
  if (is_neg_infinity(l, pool)) s = -1;
  if (s == 0) return LimitResult(lf_simplified(pool.mul({k, l}), pool));
  int ks = 0;
  switch (sign_under_assumptions(k, pool)) {
    case Sign::Negative: ks = -1; break;
    case Sign::Zero: return LimitResult(pool.integer(0));
    case Sign::Positive: ks = 1; break;
    case Sign::Undetermined: {
      const std::optional<double> v = eval_f64(k, F64Bindings{}, pool);
      if (!v || !std::isfinite(*v)) {
        record_limit_sign_note(run, k, var, pool);
        return std::nullopt;
      }
      if (*v == 0) return LimitResult(pool.integer(0));
      ks = *v > 0 ? 1 : -1;
      break;
    }
  }
  return LimitResult(signed_infinity(pool, s * ks > 0 ? 1 : 255));
}

}  // namespace veltrane
