// limit_core: the recursive engine behind limit. It tries, in this order:
// the branch of a Piecewise that holds near the point; constants; exp and
// log of the bare variable; special functions at
// infinity; sums and products of special functions termwise; continuous
// outer functions (exp, erf, tanh); powers with indeterminate forms; at +∞
// Gruntz's algorithm; at ±∞ the radical route and the substitution
// x = ±1/t (with reflection x = -s as the fallback at -∞); at a finite
// point the strategies of limit_finite.cpp (the pole of a quotient among
// them), the Puiseux route and, for an essential singularity, Gruntz's
// algorithm on each side turned to +∞. The
// first value or error ends the search. Errors of the sub-limits of the
// termwise, outer-function and power steps only make those steps not apply.

#include <algorithm>
#include <set>
#include <string_view>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

ExprId lc_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool lc_contains(ExprId e, ExprId var, const ExprPool& pool) { return !is_free_of(pool, e, var); }

bool lc_is_infinite(ExprId e, const ExprPool& pool) { return is_pos_infinity(e, pool) || is_neg_infinity(e, pool); }

const node::Func* lc_unary(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  return f != nullptr && f->args.size() == 1 ? f : nullptr;
}

ExprId lc_substitute(ExprId expr, ExprId var, ExprId value, ExprPool& pool) {
  SubsMapping m;
  m.emplace(var, value);
  return subs(expr, m, pool);
}

// The value of a special function as its argument tends to +∞ (plus) or
// -∞; none where the table has no entry.
std::optional<ExprId> lc_special_at_infinity(std::string_view name, bool plus, ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  if (name == "erf") return pool.integer(plus ? 1 : -1);
  if (name == "erfc") return pool.integer(plus ? 0 : 2);
  if (name == "Si") return plus ? half_pi(pool) : pool.mul({pool.integer(-1), half_pi(pool)});
  if (name == "Ci") return plus ? std::optional<ExprId>(pool.integer(0)) : std::nullopt;
  if (name == "Ei") return plus ? inf : pool.integer(0);
  if (name == "li" || name == "Chi") return plus ? std::optional<ExprId>(inf) : std::nullopt;
  if (name == "Shi") return plus ? inf : neg_infinity(pool);
  if (name == "fresnels" || name == "fresnelc") return pool.rational_i32(plus ? 1 : -1, 2);
  return std::nullopt;
}

bool lc_is_special(std::string_view name) {
  static constexpr std::string_view kNames[] = {"erf", "erfc", "Si",  "Ci",       "Ei",
                                                "li",  "Shi",  "Chi", "fresnels", "fresnelc"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Step 4: erf, Si, Ei and the rest at an argument tending to ±∞.
std::optional<ExprId> lc_special_function(LimitRun& run, const node::Func& f, ExprId var, ExprId point,
                                          LimitDirection direction, ExprPool& pool, std::uint32_t depth) {
  if (!lc_is_special(f.name)) return std::nullopt;
  const ExprId u = f.args[0];
  const std::string name = f.name;
  std::optional<bool> plus;
  LimitResult lu = limit_core(run, u, var, point, direction, pool, depth + 1);
  if (lu.ok() && is_pos_infinity(lu.value(), pool)) plus = true;
  if (lu.ok() && is_neg_infinity(lu.value(), pool)) plus = false;
  if (!plus) {
    const bool at_pos = is_pos_infinity(point, pool);
    if (!at_pos && !is_neg_infinity(point, pool)) return std::nullopt;
    const std::optional<double> slope = linear_slope(u, var, pool);
    if (!slope) return std::nullopt;
    plus = at_pos != (*slope <= 0.0);
  }
  return lc_special_at_infinity(name, *plus, pool);
}

// Step 5: a sum or product of special functions, termwise.
std::optional<ExprId> lc_termwise(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                  ExprPool& pool, std::uint32_t depth) {
  const ExprNode& n = pool.get(expr);
  const bool is_add = std::holds_alternative<node::Add>(n);
  if (!is_add && !std::holds_alternative<node::Mul>(n)) return std::nullopt;
  if (!contains_special_function(expr, pool)) return std::nullopt;
  const std::vector<ExprId> args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
  std::vector<ExprId> values;
  values.reserve(args.size());
  for (ExprId a : args) {
    LimitResult r = limit_core(run, a, var, point, direction, pool, depth + 1);
    if (!r.ok()) return std::nullopt;
    const ExprId v = r.value();
    if (!free_of_infinity_and_markers(v, pool) || lc_contains(v, var, pool)) return std::nullopt;
    values.push_back(v);
  }
  const ExprId joined = is_add ? pool.add(std::move(values)) : pool.mul(std::move(values));
  return tidy_limit_value(lc_simplified(joined, pool), pool);
}

// Step 6: exp, erf, tanh or atan of an argument with a limit. Each is
// continuous and monotone on ℝ, so a finite limit passes inside and ±∞ gives
// the function's limit there (atan: ±π/2). A square or cube root of an
// argument tending to +∞ tends to +∞.
std::optional<ExprId> lc_outer_function(LimitRun& run, const node::Func& f, ExprId var, ExprId point,
                                        LimitDirection direction, ExprPool& pool, std::uint32_t depth) {
  const std::string name = f.name;
  const bool root = name == "sqrt" || name == "cbrt";
  if (name != "exp" && name != "erf" && name != "tanh" && name != "atan" && !root) return std::nullopt;
  const ExprId u = f.args[0];
  if (!lc_contains(u, var, pool)) return std::nullopt;
  LimitResult r = limit_core(run, u, var, point, direction, pool, depth + 1);
  if (!r.ok()) return std::nullopt;
  const ExprId l = r.value();
  // A root of an argument that grows without bound grows without bound;
  // other limits of roots are left to the later steps (a root near 0 needs
  // the side the argument comes from).
  if (root) return is_pos_infinity(l, pool) ? std::optional<ExprId>(pool.pos_infinity()) : std::nullopt;
  if (name == "atan" && (is_pos_infinity(l, pool) || is_neg_infinity(l, pool))) {
    const ExprId half = pool.rational(is_pos_infinity(l, pool) ? 1 : -1, 2);
    return lc_simplified(pool.mul({half, pool.pi_symbol()}), pool);
  }
  if (is_pos_infinity(l, pool)) return name == "exp" ? pool.pos_infinity() : pool.integer(1);
  if (is_neg_infinity(l, pool)) return pool.integer(name == "exp" ? 0 : -1);
  // Continuity holds on the real line only: a complex limit may sit on a
  // cut or at a pole of atan or tanh (atan(i), tanh(iπ/2)).
  if (!is_admissible_limit_value(l, pool) || value_meets_cut(name, l, pool)) return std::nullopt;
  return lc_simplified(pool.func(name, {l}), pool);
}

// exp(M) for M = lim e·log b: ∞, 0 or exp(m); none when M fails.
std::optional<ExprId> lc_exp_log_form(LimitRun& run, ExprId b, ExprId e, ExprId var, ExprId point,
                                      LimitDirection direction, ExprPool& pool, std::uint32_t depth) {
  const ExprId exponent = lc_simplified(pool.mul({e, pool.func("log", {b})}), pool);
  LimitResult m = limit_core(run, exponent, var, point, direction, pool, depth + 1);
  if (!m.ok()) return std::nullopt;
  if (is_pos_infinity(m.value(), pool)) return pool.pos_infinity();
  if (is_neg_infinity(m.value(), pool)) return pool.integer(0);
  return lc_simplified(pool.func("exp", {m.value()}), pool);
}

// Step 7: b^e with b depending on var in the forms 1^∞, ∞^0 and 0^0.
std::optional<ExprId> lc_power(LimitRun& run, const node::Pow& p, ExprId var, ExprId point, LimitDirection direction,
                               ExprPool& pool, std::uint32_t depth) {
  const ExprId b = p.base, e = p.exp;
  if (!lc_contains(b, var, pool)) return std::nullopt;
  LimitResult lb = limit_core(run, b, var, point, direction, pool, depth + 1);
  if (!lb.ok()) return std::nullopt;
  const bool one = simplifies_to_one(lb.value(), pool);
  if (one) {
    if (std::optional<ExprId> v = lc_exp_log_form(run, b, e, var, point, direction, pool, depth)) return v;
  }
  // A base that grows without bound to a constant power: ∞ for a positive
  // power, 0 for a negative one.
  if (is_pos_infinity(lb.value(), pool) && !lc_contains(e, var, pool)) {
    const Sign s = coefficient_sign(e, pool);
    if (s == Sign::Positive) return pool.pos_infinity();
    if (s == Sign::Negative) return pool.integer(0);
  }
  // A base that tends to 0 to a constant power: 0 for a power with a
  // positive real part (|b^e| = |b|^e); with a power of unknown sign the
  // limit is 0, 1 or infinite as that sign falls, which the sign note names.
  const bool zb = is_zero_value(lb.value(), pool);
  if (zb && !lc_contains(e, var, pool)) {
    const Sign s = coefficient_sign(e, pool);
    if (s == Sign::Positive) return pool.integer(0);
    if (s == Sign::Undetermined) record_limit_sign_note(run, lc_simplified(e, pool), var, pool);
  }
  LimitResult le = limit_core(run, e, var, point, direction, pool, depth + 1);
  if (!le.ok()) return std::nullopt;
  const bool ze = is_zero_value(le.value(), pool);
  const bool exp_infinite = lc_is_infinite(le.value(), pool);
  const bool use_exp_log = (one && exp_infinite) || (is_pos_infinity(lb.value(), pool) && ze) ||
                           (zb && ze && is_structurally_positive(b, pool));
  if (!use_exp_log) return std::nullopt;
  return lc_exp_log_form(run, b, e, var, point, direction, pool, depth);
}

// Steps 10 and 11: var := sign·t^-1, cleared of negative powers and
// simplified.
LimitResult lc_inverted(LimitRun& run, ExprId expr, ExprId var, ExprId t, bool negate, ExprPool& pool) {
  ExprId h = pool.pow(t, pool.integer(-1));
  if (negate) h = pool.mul({pool.integer(-1), h});
  const ExprId merged = merge_integer_powers(lc_substitute(expr, var, h, pool), pool);
  LimitResult cleared = clear_negative_powers(run, merged, t, pool);
  if (!cleared.ok()) return cleared;
  return lc_simplified(cleared.value(), pool);
}

// Whether e holds log(u) with u vanishing at the point, or a power whose
// base and exponent both vary: forms no series at the point reads
// (x²·log x, x^c·log x, x^x at 0).
// Each distinct node is looked at once (a shared chain is a tree of
// exponential size).
bool lc_log_or_varying_power(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId /*id*/, const ExprNode& n) {
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (!is_free_of(pool, p->base, var) && !is_free_of(pool, p->exp, var)) return Search::Found;
      return Search::Descend;
    }
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == "log" && f->args.size() == 1 && !is_free_of(pool, f->args[0], var)) {
        const ExprId arg = f->args[0];
        SubsMapping at;
        at.emplace(var, point);
        if (is_zero_value(subs(arg, at, pool), pool)) return Search::Found;
      }
      return Search::Descend;
    }
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) return Search::Descend;
    return Search::Skip;
  });
}

// An essential singularity at a finite point a (exp, Ei or Γ of an
// argument with a pole there), a logarithm of a vanishing argument or a
// power with a varying exponent, which no series reads: var = a ± 1/t takes
// each side to t → +∞, where Gruntz's algorithm compares the growths
// (e^(−1/x)·sinh(1/x) → 1/2 from the right, Γ(1/x)·e^(−1/x) → ∞,
// x²·log x → 0, x^x → 1). Gruntz is asked directly, so that a failure does
// not turn back to the point by t = 1/x.
LimitTry lc_essential_singularity(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction,
                                  ExprPool& pool) {
  if (!has_exp_like_pole(expr, var, point, pool) && !lc_log_or_varying_power(expr, var, point, pool)) {
    return std::nullopt;
  }
  const ExprId t = pool.symbol("__lt_inv", Domain::Positive);
  auto side = [&](int s) -> LimitTry {
    const ExprId h = pool.mul({pool.integer(s), pool.pow(t, pool.integer(-1))});
    const ExprId g = lc_simplified(lc_substitute(expr, var, pool.add({point, h}), pool), pool);
    return gruntz_limit(run, g, t, pool);
  };
  if (direction == LimitDirection::Plus) return side(1);
  if (direction == LimitDirection::Minus) return side(-1);
  LimitTry right = side(1);
  if (!right || !right->ok()) return right;
  LimitTry left = side(-1);
  if (!left || !left->ok()) return left;
  if (right->value() == left->value()) return right;
  return LimitResult(limit_fail(LimitError::Kind::TwoSidedPole));
}

}  // namespace

LimitResult limit_core(LimitRun& run, ExprId expr, ExprId var, ExprId point, LimitDirection direction, ExprPool& pool,
                       std::uint32_t depth) {
  if (depth > kLimitMaxDepth) return limit_fail(LimitError::Kind::DepthExceeded);
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return err(std::move(*stop));

  // A zero to a negative power, or to one of unknown sign, has no value
  // anywhere: refused at once, not after its derivatives have swollen
  // (x²·(x − x)⁻¹ becomes t⁻²·0⁻¹, and (log(1)·x⁻²)⁻¹ simplifies to 0⁻¹).
  if (has_zero_power_without_value(expr, pool) ||
      (depth == 0 && has_zero_power_without_value(lc_simplified(expr, pool), pool))) {
    return limit_fail(LimitError::Kind::NotComputable);
  }
  if (LimitTry r = limit_of_piecewise(run, expr, var, point, direction, pool, depth)) return std::move(*r);
  // Free of var through every node kind (a predicate or a RootSum holding
  // var is no constant).
  if (is_free_of(pool, expr, var)) {
    if (has_pole_after_simplify(expr, pool)) return limit_fail(LimitError::Kind::NotComputable);
    return tidy_limit_value(lc_simplified(expr, pool), pool);
  }

  const bool at_pos = is_pos_infinity(point, pool);
  const bool at_neg = is_neg_infinity(point, pool);
  if (const node::Func* f = lc_unary(expr, pool); f != nullptr && f->args[0] == var) {
    if (f->name == "exp") {
      if (at_pos) return pool.pos_infinity();
      if (at_neg) return pool.integer(0);
      if (is_integer_zero(point, pool)) return pool.integer(1);
    } else if (f->name == "log") {
      if (at_pos) return pool.pos_infinity();
      if (is_integer_zero(point, pool)) {
        if (direction == LimitDirection::Plus) return neg_infinity(pool);
        return limit_fail(LimitError::Kind::TwoSidedPole);
      }
    }
  }
  if (const node::Func* f = lc_unary(expr, pool)) {
    const node::Func copy = *f;
    if (std::optional<ExprId> v = lc_special_function(run, copy, var, point, direction, pool, depth)) return *v;
  }
  if (std::optional<ExprId> v = lc_termwise(run, expr, var, point, direction, pool, depth)) return *v;
  if (const node::Func* f = lc_unary(expr, pool)) {
    const node::Func copy = *f;
    if (std::optional<ExprId> v = lc_outer_function(run, copy, var, point, direction, pool, depth)) return *v;
  }
  if (const auto* p = std::get_if<node::Pow>(&pool.get(expr))) {
    const node::Pow copy = *p;
    // (u^q)^n with an integer n is u^(q·n) wherever u^q is defined: the
    // simplifier keeps (x^(-1/7))^-1 as it stands.
    if (const auto* inner = std::get_if<node::Pow>(&pool.get(copy.base));
        inner != nullptr && std::holds_alternative<node::Integer>(pool.get(copy.exp))) {
      const std::optional<BigRat> q = node_rational_value(pool, inner->exp);
      const std::optional<BigRat> n = node_rational_value(pool, copy.exp);
      if (q && n) {
        const ExprId merged = pool.pow(inner->base, rational_to_expr(pool, *q * *n));
        return limit_core(run, merged, var, point, direction, pool, depth + 1);
      }
    }
    if (std::optional<ExprId> v = lc_power(run, copy, var, point, direction, pool, depth)) return *v;
  }

  if (at_pos) {
    if (LimitTry g = gruntz_limit(run, expr, var, pool)) return std::move(*g);
  }
  if (at_pos || at_neg) {
    if (LimitTry r = limit_radical_at_infinity(run, expr, var, at_pos, pool)) return std::move(*r);
    const ExprId zero = pool.integer(0);
    if (at_pos) {
      const ExprId t = pool.symbol("__lt_inf", Domain::Real);
      LimitResult g = lc_inverted(run, expr, var, t, false, pool);
      if (!g.ok()) return g;
      return limit_core(run, g.value(), t, zero, LimitDirection::Plus, pool, depth + 1);
    }
    const ExprId t = pool.symbol("__lt_ninf", Domain::Real);
    LimitResult g = lc_inverted(run, expr, var, t, true, pool);
    if (!g.ok()) return g;
    LimitResult r = limit_core(run, g.value(), t, zero, LimitDirection::Plus, pool, depth + 1);
    if (r.ok() && !has_zero_power_without_value(r.value(), pool) && is_free_of(pool, r.value(), t)) return r;
    LimitResult reflected = limit_reflect(run, expr, var, direction, pool, depth);
    if (reflected.ok()) return reflected;
    return r;
  }

  // A step function at a jump is constant on each side of it: its value on
  // the side asked for stands in for it, and one whose side cannot be read
  // (a two-sided jump, an argument of unknown value) has no limit to give.
  const std::optional<ExprId> stepped = resolve_steps_at_point(expr, var, point, direction, pool);
  if (!stepped) return limit_fail(LimitError::Kind::NotComputable);
  if (*stepped != expr) return limit_core(run, *stepped, var, point, direction, pool, depth + 1);
  // A branch cut or a pole met off the real line: the principal value at
  // the point, its Taylor series and L'Hôpital's quotient all read one side
  // of the cut at best, whichever side the limit is taken from.
  if (meets_cut_off_real_line(expr, var, point, pool)) return limit_fail(LimitError::Kind::NotComputable);
  if (std::optional<ExprId> v = limit_by_substitution(expr, var, point, pool)) return *v;
  if (LimitTry r = limit_x_log_x(run, expr, var, point, direction, pool, depth)) return std::move(*r);
  if (LimitTry r = limit_at_pole(expr, var, point, direction, pool)) return std::move(*r);
  if (LimitTry r = limit_lhopital(run, expr, var, point, direction, pool, depth)) return std::move(*r);
  if (LimitTry r = limit_by_series(run, expr, var, point, direction, pool)) return std::move(*r);
  if (LimitTry r = limit_puiseux_route(run, expr, var, point, direction, pool, depth)) return std::move(*r);
  if (LimitTry r = limit_by_constant_factor(run, expr, var, point, direction, pool, depth)) return std::move(*r);
  if (LimitTry r = lc_essential_singularity(run, expr, var, point, direction, pool)) return std::move(*r);
  return limit_fail(LimitError::Kind::NotComputable);
}

LimitResult limit_reflect(LimitRun& run, ExprId expr, ExprId var, LimitDirection direction, ExprPool& pool,
                          std::uint32_t depth) {
  const ExprId s = pool.symbol("__lt_refl", Domain::Real);
  const ExprId g = lc_simplified(lc_substitute(expr, var, pool.mul({pool.integer(-1), s}), pool), pool);
  LimitDirection mirrored = direction;
  if (direction == LimitDirection::Plus) mirrored = LimitDirection::Minus;
  if (direction == LimitDirection::Minus) mirrored = LimitDirection::Plus;
  return limit_core(run, g, s, pool.pos_infinity(), mirrored, pool, depth + 1);
}

namespace {

ExprId merge_integer_powers_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo);

ExprId merge_integer_powers_node(ExprId expr, ExprPool& pool, LimitRewriteMemo& memo) {
  const ExprNode& n = pool.get(expr);
  auto rebuild = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(merge_integer_powers_memo(a, pool, memo));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    return pool.add(rebuild(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    return pool.mul(rebuild(args));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    return pool.func(name, rebuild(args));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    const ExprId base = merge_integer_powers_memo(p->base, pool, memo);
    const auto* outer = std::get_if<node::Integer>(&pool.get(exp));
    if (const auto* inner = std::get_if<node::Pow>(&pool.get(base)); inner != nullptr && outer != nullptr) {
      if (const auto* k = std::get_if<node::Integer>(&pool.get(inner->exp))) {
        const BigInt product = k->value * outer->value;
        const ExprId u = inner->base;
        return pool.pow(u, pool.intern(node::Integer{product}));
      }
    }
    return pool.pow(base, exp);
  }
  return expr;
}

ExprId merge_integer_powers_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  return memoised_rewrite(e, pool, memo, merge_integer_powers_node);
}

}  // namespace

// Each distinct node is rebuilt once (a shared chain is a tree of
// exponential size).
ExprId merge_integer_powers(ExprId expr, ExprPool& pool) {
  LimitRewriteMemo memo;
  return merge_integer_powers_memo(expr, pool, memo);
}

// The quotient is found by cancellation over the integers with the other
// symbols of the expression as parameters, so rational coefficients and
// parameters (a·x + 1)/(x + 2) are cleared as well as the powers of t; an
// expression that holds t anywhere else (under a function, in a fractional
// power) is left as it is.
LimitResult clear_negative_powers(LimitRun& run, ExprId expr, ExprId t, ExprPool& pool) {
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return err(std::move(*stop));
  std::vector<ExprId> vars{t};
  std::set<ExprId> symbols;
  collect_symbols(pool, expr, symbols);
  for (ExprId s : symbols) {
    if (s != t) vars.push_back(s);
  }
  auto over = rational_function_over_generators(expr, vars, pool);
  if (!over.ok()) return expr;
  const auto& [rf, generators] = over.value();
  for (std::size_t i = vars.size(); i < generators.size(); ++i) {
    if (!is_free_of(pool, generators[i], t)) return expr;
  }
  const ExprId p = rf.numer.to_expr(pool);
  const ExprId q = rf.denom.to_expr(pool);
  return lc_simplified(pool.mul({p, pool.pow(q, pool.integer(-1))}), pool);
}

}  // namespace veltrane
