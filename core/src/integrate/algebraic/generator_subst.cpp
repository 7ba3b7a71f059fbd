// The substitution route and the generator substitution (see the header).

#include "integrate/algebraic/generator_subst.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/algebraic/box_search.hpp"
#include "integrate/algebraic/generator_reduction.hpp"
#include "integrate/algebraic/rationalizing_subst.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/algebraic/substitution_subintegral.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_errors.hpp"
#include "integrate/risch/field_poly.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The reduced integrations of one call, over all arguments and kinds.
constexpr int kGsMaxAttempts = 8;

// The timer is a local object, so it is destroyed after the return value has been computed and its
// lifetime spans the whole simplification.
ExprId gs_simp(ExprId e, ExprPool& pool) {
  const SubstitutionPhaseTimer timer(SubstitutionPhase::Simplification);
  return simplify(e, pool).value;
}

// tan and tanh do not match here, so an integrand has to go through split_tangents before its
// arguments are collected. Otherwise the argument of a lone tan(x) would go unseen.
bool gs_is_generator_name(std::string_view n) {
  return n == "sin" || n == "cos" || n == "sinh" || n == "cosh" || n == "exp";
}

// An evaluation without a value counts the same as one that gives NaN or an infinity: the point is
// not finite.
bool gs_finite_at(ExprId e, ExprId x, double v, const ExprPool& pool) {
  const std::optional<double> y = eval_f64_at(e, x, v, pool);
  return y && std::isfinite(*y);
}

// The preorder walk shared by collect_generator_arguments and
// generator_names_of: visit(name, argument) at every one-argument function.
template <typename Visit>
void gs_walk_functions(ExprId e, const ExprPool& pool, Visit& visit) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) gs_walk_functions(c, pool, visit);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) gs_walk_functions(c, pool, visit);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    gs_walk_functions(p->base, pool, visit);
    gs_walk_functions(p->exp, pool, visit);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    // The function is reported before the walk enters its arguments, so sin(exp(x)) gives (sin,
    // exp(x)) first and (exp, x) second. A function of several arguments is not reported itself,
    // but its arguments are still searched.
    if (f->args.size() == 1) visit(std::string_view(f->name), f->args[0]);
    for (ExprId c : f->args) gs_walk_functions(c, pool, visit);
  }
}

// The kinds that the generator names enable, in the order they are tried.
std::vector<GeneratorKind> gs_kinds_for(const std::unordered_set<std::string>& names) {
  // The order matters because the caller stops at a full score or at its attempt limit. An
  // argument under both cos and exp yields seven kinds, the six trigonometric ones first and Exp
  // last.
  std::vector<GeneratorKind> kinds;
  if (names.contains("sin") || names.contains("cos")) {
    kinds.insert(kinds.end(), {GeneratorKind::Tan, GeneratorKind::InvTan, GeneratorKind::Cos, GeneratorKind::Sin,
                               GeneratorKind::InvCos, GeneratorKind::InvSin});
  }
  if (names.contains("sinh") || names.contains("cosh")) {
    kinds.insert(kinds.end(), {GeneratorKind::Tanh, GeneratorKind::InvTanh, GeneratorKind::Cosh, GeneratorKind::Sinh,
                               GeneratorKind::InvCosh, GeneratorKind::InvSinh});
  }
  if (names.contains("exp")) kinds.push_back(GeneratorKind::Exp);
  return kinds;
}

// f at each grid point, evaluated once per call: the finite points, the
// gate's in-domain predicate and every kind's local check read it.
struct GsGridValues {
  // Must be in ascending order, because gs_grid_predicate finds points in it by binary search.
  std::vector<double> grid;
  // Parallel to grid: f[i] belongs to grid[i], and is empty where the evaluation gave no value.
  std::vector<std::optional<double>> f;
  std::vector<double> finite_points;
};

// The predicate "f finite at v", read from the table at a grid point and
// evaluated anywhere else.
std::function<bool(double)> gs_grid_predicate(std::shared_ptr<const GsGridValues> values, ExprId f, ExprId x,
                                              const ExprPool& pool) {
  // The closure shares ownership of the table but holds the pool by reference, so the pool must
  // outlive the predicate.
  return [values = std::move(values), f, x, &pool](double v) {
    const auto it = std::lower_bound(values->grid.begin(), values->grid.end(), v);
    // The match is exact. A point that differs from a grid point by one rounding error is
    // evaluated afresh, so the answer never comes from a neighbouring point.
    if (it != values->grid.end() && *it == v) {
      const std::optional<double>& y = values->f[static_cast<std::size_t>(it - values->grid.begin())];
      return y.has_value() && std::isfinite(*y);
    }
    return gs_finite_at(f, x, v, pool);
  };
}

// Rewrites that keep the value of every branch: sqrt(a) as a^(1/2) (with
// to_power), and (a^(p/q))^n as a^(pn/q) for an integer n (the principal
// power exp((p/q)·log a) raised to n is exp((pn/q)·log a)). The candidates
// and the integrand then share one form of each radical, so the gate's
// exact stage can cancel the residual.
// A shared subterm is rewritten once (an integrand may share subterms
// exponentially often).
using GsMemo = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

ExprId gs_fold_radicals_at(ExprId e, bool to_power, ExprPool& pool, GsMemo& memo);

ExprId gs_fold_radicals_node(ExprId e, bool to_power, ExprPool& pool, GsMemo& memo) {
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const bool is_add = std::holds_alternative<node::Add>(n);
    // The list is copied, so the loop below does not read through n while the recursion adds nodes
    // to the pool.
    const IdList args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(gs_fold_radicals_at(a, to_power, pool, memo));
    return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId k = p->exp;
    // The base is rewritten before the exponents are compared, so that a radical inside it already
    // has its power form. With to_power, sqrt(u)^3 first gets the base u^(1/2), then folds with
    // 1/2·3 = 3/2 to u^(3/2).
    const ExprId b = gs_fold_radicals_at(p->base, to_power, pool, memo);
    const ExprId k2 = gs_fold_radicals_at(k, to_power, pool, memo);
    // The outer exponent must be an integer. (a^2)^(1/2) is left alone, since at a = -3 it equals
    // 3 while a^(2·1/2) would be -3.
    if (const auto* outer = std::get_if<node::Integer>(&pool.get(k2))) {
      if (const auto* inner = std::get_if<node::Pow>(&pool.get(b))) {
        if (const auto* q = std::get_if<node::Rational>(&pool.get(inner->exp))) {
          const BigRat folded = q->value * BigRat(outer->value);
          const ExprId base = inner->base;
          return pow_rational_exp_simplified(pool, base, folded);
        }
      }
    }
    return pool.pow(b, k2);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name(f->name);
    const IdList args = f->args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(gs_fold_radicals_at(a, to_power, pool, memo));
    if (to_power && name == "sqrt" && out.size() == 1) return pool.pow(out[0], pool.rational_i32(1, 2));
    return pool.func(name, std::move(out));
  }
  return e;
}

ExprId gs_fold_radicals_at(ExprId e, bool to_power, ExprPool& pool, GsMemo& memo) {
  // The key is the expression alone and does not include to_power, so one memo may serve only one
  // value of that flag. gs_fold_radicals makes a fresh one for each call.
  if (const auto it = memo.find(e); it != memo.end()) return it->second;
  // The result is finished before it is inserted. The recursion adds entries to the same table,
  // and a flat_hash_map may move its slots on insertion, so no iterator or reference into it may
  // be held across this call.
  const ExprId r = gs_fold_radicals_node(e, to_power, pool, memo);
  memo.emplace(e, r);
  return r;
}

ExprId gs_fold_radicals(ExprId e, bool to_power, ExprPool& pool) {
  GsMemo memo;
  return gs_fold_radicals_at(e, to_power, pool, memo);
}

struct GsAccepted {
  ExprId candidate;
  // The number of points with finite f at which the candidate is finite too, so at most the size
  // of finite_points.
  std::uint64_t score;
};

// The gate's settings for the back-substituted candidates: the box stage
// optional, eight agreeing samples.
GateOptions gs_gate_options() {
  GateOptions options;
  options.box_stage = BoxStage::Optional;
  options.box = BoxEnclosureSettings{6, 1e-7, 16, 2, 96};
  options.sample_tol = 1e-7;
  options.min_samples = 8;
  options.exact_first = true;
  options.use_egraph = false;
  options.min_level = 0;
  return options;
}

// The back-substituted candidates of one attempt, the gate on each, and the
// best-scoring passing one (the earlier on equal scores).
std::optional<GsAccepted> gs_accept(const GeneratorReduction& G, ExprId H, ExprId f, ExprId x, ExprId t,
                                    const std::shared_ptr<const GsGridValues>& values, ExprPool& pool) {
  const std::vector<double>& grid = values->grid;
  const std::vector<double>& finite_points = values->finite_points;
  // H is an antiderivative in t. Writing the generator back for t and folding the radicals gives
  // the plain candidate B, from which the others are built.
  const ExprId B = gs_simp(gs_fold_radicals(back_substitute(H, t, G.generator, pool), false, pool), pool);
  std::vector<ExprId> candidates{B};
  if (G.ratio_factor) {
    // The ratio factor is still an expression in t, so it needs its own back substitution before
    // it multiplies B.
    candidates.push_back(gs_simp(pool.mul({B, back_substitute(*G.ratio_factor, t, G.generator, pool)}), pool));
  }
  if (G.sign_base) {
    const ExprId s = *G.sign_base;
    // phi is s/sqrt(s^2), the sign of s for real s other than 0: at s = -2 it is -2·(1/2) = -1.
    // Multiplying by it offers the opposite sign of B where s is negative, and the gate decides
    // whether that version holds.
    const ExprId phi = pool.mul({s, pool.pow(pool.func("sqrt", {pool.pow(s, pool.integer(2))}), pool.integer(-1))});
    candidates.push_back(gs_simp(pool.mul({B, back_substitute(phi, t, G.generator, pool)}), pool));
  }
  NumericCheckPlan checker;
  checker.points = grid;
  checker.in_domain = gs_grid_predicate(values, f, x, pool);
  // The intervals first: the order in which a call's arguments are
  // evaluated is unspecified, and moving the plan first empties in_domain.
  const auto intervals = sample_run_intervals(grid, checker.in_domain);
  checker = with_finite_boxes(std::move(checker), intervals);
  const GateOptions options = gs_gate_options();
  // The residual is built from f with its square roots written as powers;
  // the samples are taken of f as received.
  const F64Tape f_tape(f, x, pool);
  // The target refers to f_tape, and the integrand below holds a pointer to the target. Both must
  // therefore stay alive until the last gate call of the loop.
  const F64Target f_at = [&f_tape](double v) { return f_tape(v); };
  const GateIntegrand integrand{&f_at, gs_simp(gs_fold_radicals(f, true, pool), pool)};
  std::optional<GsAccepted> best;
  // The loop takes a reference because the folded form replaces the entry. The gate, the
  // derivative test, the score and the returned result then all concern the same expression.
  for (ExprId& c : candidates) {
    // The products with the ratio factor and with phi were simplified but not yet folded as a
    // whole.
    c = gs_simp(gs_fold_radicals(c, false, pool), pool);
    // The lambda limits the timer to the gate call, so the derivative test and the scoring below
    // are not counted in the gate phase.
    const bool passed = [&] {
      const SubstitutionPhaseTimer timer(SubstitutionPhase::Gate);
      return gate_accepts(gate_box_enclosure(c, integrand, x, checker, options, pool));
    }();
    if (!passed) continue;
    // The gate samples only where f is real. Where it is not (√(cos³x) for
    // cos x < 0) the candidate must still be an antiderivative of its
    // complex values: B took √(u³) as u·√u, which is the other branch there.
    if (const std::optional<ExprId> raw = diff_value(c, x, pool);
        !raw || derivative_fails_where_not_real(gs_simp(*raw, pool), f, x, grid, pool)) {
      continue;
    }
    std::uint64_t score = 0;
    const F64Tape c_tape(c, x, pool);
    for (double v : finite_points) {
      const std::optional<double> y = c_tape(v);
      // A candidate with poles or gaps of its own, at points where f is finite, loses one count
      // for each such point. This is what separates candidates that all pass the gate.
      score += y && std::isfinite(*y) ? 1 : 0;
    }
    if (!best || score > best->score) best = GsAccepted{c, score};
  }
  return best;
}

}  // namespace

// Decides whether the generator substitution is tried at all. sqrt(x^2+1) gives false because its
// radicand is a polynomial in x, and sqrt(sin(x)) gives true. A radicand free of x does not count.
bool has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) {
      if (has_nonpolynomial_radical(c, x, pool)) return true;
    }
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) {
      if (has_nonpolynomial_radical(c, x, pool)) return true;
    }
    return false;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if ((f->name == "sqrt" || f->name == "cbrt") && f->args.size() == 1) {
      const ExprId a = f->args[0];
      if (!is_free_of(pool, a, x) && !expr_to_qpoly(a, x, pool)) return true;
      return has_nonpolynomial_radical(a, x, pool);
    }
    for (ExprId c : f->args) {
      if (has_nonpolynomial_radical(c, x, pool)) return true;
    }
    return false;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // A rational exponent with denominator 1 is an integer power and so no radical.
    if (const auto* q = std::get_if<node::Rational>(&pool.get(p->exp)); q != nullptr && q->value.get_den() != 1) {
      if (!is_free_of(pool, p->base, x) && !expr_to_qpoly(p->base, x, pool)) return true;
    }
    return has_nonpolynomial_radical(p->base, x, pool);
  }
  return false;
}

namespace {

ExprId split_tangents_at(ExprId e, ExprId x, ExprPool& pool, GsMemo& memo);

ExprId split_tangents_node(ExprId e, ExprId x, ExprPool& pool, GsMemo& memo) {
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const bool is_add = std::holds_alternative<node::Add>(n);
    // Copied for the same reason as in gs_fold_radicals_node: the recursion adds nodes to the pool
    // during the loop.
    const IdList args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(split_tangents_at(a, x, pool, memo));
    return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId b = p->base;
    const ExprId k = p->exp;
    return pool.pow(split_tangents_at(b, x, pool, memo), k);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name(f->name);
    const IdList args = f->args;
    if (args.size() == 1) {
      // The argument is rewritten first, so a nested tan(tan(x)) has its inner tangent split too,
      // and the sine and cosine built below share that one rewritten argument.
      const ExprId a = split_tangents_at(args[0], x, pool, memo);
      // The tangent of a constant stays as it is, since it is a mere coefficient with no
      // dependence on x to substitute for.
      if (name == "tan" && !is_free_of(pool, a, x)) {
        return pool.mul({pool.func("sin", {a}), pool.pow(pool.func("cos", {a}), pool.integer(-1))});
      }
      if (name == "tanh" && !is_free_of(pool, a, x)) {
        return pool.mul({pool.func("sinh", {a}), pool.pow(pool.func("cosh", {a}), pool.integer(-1))});
      }
      return pool.func(name, {a});
    }
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(split_tangents_at(a, x, pool, memo));
    return pool.func(name, std::move(out));
  }
  return e;
}

ExprId split_tangents_at(ExprId e, ExprId x, ExprPool& pool, GsMemo& memo) {
  // x is not part of the key, so a memo must not be reused for another variable. split_tangents
  // creates one for each call.
  if (const auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprId r = split_tangents_node(e, x, pool, memo);
  memo.emplace(e, r);
  return r;
}

}  // namespace

ExprId split_tangents(ExprId e, ExprId x, ExprPool& pool) {
  GsMemo memo;
  return split_tangents_at(e, x, pool, memo);
}

std::vector<ExprId> collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  auto visit = [&](std::string_view name, ExprId a) {
    if (!gs_is_generator_name(name) || is_free_of(pool, a, x)) return;
    // Arguments are compared by id, and the first occurrence fixes the position. If the walk meets
    // sin(2x), exp(x) and cos(2x) in that order, the result is 2x, x. The order counts because the
    // caller has a limited number of attempts to spend.
    for (ExprId o : out) {
      if (o == a) return;
    }
    out.push_back(a);
  };
  gs_walk_functions(e, pool, visit);
  return out;
}

std::unordered_set<std::string> generator_names_of(ExprId e, ExprId R, const ExprPool& pool) {
  std::unordered_set<std::string> names;
  auto visit = [&](std::string_view name, ExprId a) {
    // R is matched by id, so it must come from the same pool and the same form of the expression,
    // as collect_generator_arguments delivers it. With sin(2x) and exp(x), R = 2x yields just sin.
    if (a == R && gs_is_generator_name(name)) names.insert(std::string(name));
  };
  gs_walk_functions(e, pool, visit);
  return names;
}

ExprId back_substitute(ExprId e, ExprId t, ExprId g, ExprPool& pool) {
  SubsMapping map;
  map[t] = g;
  return gs_simp(subs(e, map, pool), pool);
}

std::vector<double> finite_sample_points(const std::vector<double>& grid, ExprId f, ExprId x, const ExprPool& pool) {
  // The result keeps the order of the grid and is empty when f is finite at none of its points.
  std::vector<double> out;
  for (double v : grid) {
    if (gs_finite_at(f, x, v, pool)) out.push_back(v);
  }
  return out;
}

NumericCheckPlan with_domain_predicate(NumericCheckPlan checker, ExprId f, ExprId x, const ExprPool& pool) {
  // Replaces any predicate the plan already had. The closure refers to the pool, which must
  // outlive the returned plan.
  checker.in_domain = [f, x, &pool](double v) { return gs_finite_at(f, x, v, pool); };
  return checker;
}

NumericCheckPlan with_finite_boxes(NumericCheckPlan checker, const std::vector<std::pair<double, double>>& intervals) {
  for (const auto& [lo, hi] : intervals) {
    // The comparison also drops empty and reversed intervals: (1, 1) is left out and (0, 2) is
    // kept. Kept ones are appended to the boxes already in the plan.
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) checker.boxes.emplace_back(lo, hi);
  }
  return checker;
}

RouteResult generator_substitution(ExprId f, ExprId x, ExprPool& pool) {
  const ExprId t = pool.symbol("$gensubst_t$", Domain::Real, true);
  // If the integration variable is this very symbol, substituting would mix the old variable with
  // the new one. The test also ends a recursion in which the reduced integral in t comes back to
  // this function.
  if (x == t) return RouteDeclined{};
  if (!has_nonpolynomial_radical(f, x, pool)) return RouteDeclined{};
  // A reduced integrand would hold a polynomial of that degree in t.
  if (has_power_beyond(f, x, kMaxRischExponent, pool)) return RouteDeclined{};
  // W serves to find the generators and to reduce the integrand. f itself stays the reference for
  // the samples, the gate and the derivation log.
  const ExprId W = gs_simp(split_tangents(f, x, pool), pool);
  auto values = std::make_shared<GsGridValues>();
  values->grid = substitution_sample_grid();
  values->f.reserve(values->grid.size());
  const F64Tape f_tape(f, x, pool);
  for (double v : values->grid) {
    values->f.push_back(f_tape(v));
    if (values->f.back() && std::isfinite(*values->f.back())) values->finite_points.push_back(v);
  }
  // The highest score a candidate can reach.
  const std::uint64_t n_f = values->finite_points.size();
  const std::shared_ptr<const GsGridValues> grid_values = values;

  int attempts = 0;
  std::optional<GsAccepted> best;
  std::optional<std::string> last_failure;
  std::optional<BudgetExceeded> stopped;
  const std::vector<ExprId> arguments = collect_generator_arguments(W, x, pool);
  for (ExprId R : arguments) {
    std::optional<QPoly> P = expr_to_qpoly(R, x, pool);
    // Only R = a1·x + a0 with a1 ≠ 0 goes on. For 2x+1 the polynomial has two coefficients and a1
    // = 2; x^2 has three and is passed over.
    if (!P || P->size() != 2 || (*P)[1] == 0) continue;
    const BigRat a1 = (*P)[1];
    // Ends both loops; the inner one breaks on it and the outer one tests it again.
    bool done = false;
    for (GeneratorKind kind : gs_kinds_for(generator_names_of(W, R, pool))) {
      if (attempts >= kGsMaxAttempts) {
        done = true;
        break;
      }
      // The assignment is intended: it keeps the reason for the stop, which is turned into the
      // error text after the loops.
      if ((stopped = poll_budget())) {
        done = true;
        break;
      }
      // The reduction is timed alone; the integration in t that follows lies outside this timer.
      GeneratorReductionResult red = [&] {
        const SubstitutionPhaseTimer timer(SubstitutionPhase::Reduction);
        return reduce_generator(W, f, x, R, a1, kind, t, pool, &grid_values->f);
      }();
      const auto* G = std::get_if<GeneratorReduction>(&red);
      // A kind that does not reduce leaves the loop body before the counter is raised, so it uses
      // up none of the allowed attempts.
      if (G == nullptr) continue;
      IntegrateResult res = integrate_substituted(G->reduced, t, pool);
      std::optional<std::string> message;
      std::optional<GsAccepted> accepted;
      // From here exactly one of message and accepted gets set: a driver error, a RootSum or a
      // failed gate leaves a message, and a passing candidate leaves accepted.
      if (!res.ok()) {
        const IntegrateError& e = res.error();
        if (e.kind == IntegrateError::Kind::NonElementary) {
          message = "the reduced integral \u222Bh(t) dt was reported non-elementary (" + e.text +
                    "); that is a statement about t and is not imported";
        } else {
          message = "the reduced integral \u222Bh(t) dt declined: " + e.display();
        }
      } else if (const ExprId H = res.value().value; contains_rootsum(H, pool)) {
        message = "the reduced integral needs an unevaluable RootSum";
      } else {
        accepted = gs_accept(*G, H, f, x, t, grid_values, pool);
        if (!accepted) {
          message = "no back-substituted candidate for t = " + display_plain(pool, G->generator) + " passed the gate";
        }
      }
      // A later failure overwrites an earlier one. The text is used only if no candidate was
      // accepted in the whole search.
      if (message) last_failure = std::move(message);
      if (accepted) {
        // The comparison is strict, so on equal scores the earlier argument and kind keep their
        // place.
        if (!best || accepted->score > best->score) best = accepted;
        // A candidate finite wherever f was found finite cannot be beaten, so the remaining kinds
        // and arguments are not tried.
        if (accepted->score >= n_f) done = true;
      }
      ++attempts;
      if (done) break;
    }
    if (done) break;
  }

  // A gate cut short by the budget may have accepted on its samples alone.
  if (!stopped) stopped = budget_stop_reached();
  // The budget error comes before best is looked at, so even an accepted candidate is dropped
  // after a stop.
  if (stopped) return budget_error_text(*stopped);
  if (best) {
    DerivationLog log{best->candidate, {}};
    log.push(DerivationStep{"generator_substitution", f, best->candidate, {}});
    return log;
  }
  if (last_failure) {
    return IntegrateError::not_implemented("generator substitution t = g(x) reduced the integrand, but " +
                                           *last_failure);
  }
  // Reached when no kind could be reduced for any argument, since each completed attempt leaves
  // either a candidate or a failure text.
  return RouteDeclined{};
}

RouteResult algebraic_substitution(ExprId f, ExprId x, ExprPool& pool) {
  RouteResult r1 = rationalizing_substitution(f, x, pool);
  if (std::holds_alternative<DerivationLog>(r1)) return r1;
  RouteResult r2 = generator_substitution(f, x, pool);
  if (std::holds_alternative<DerivationLog>(r2)) return r2;
  // Here neither method has a result. If the first one merely declined, the second one's answer
  // stands, be it an error or another decline; otherwise the first one's error is returned, even
  // when the second has an error of its own.
  if (std::holds_alternative<RouteDeclined>(r1)) return r2;
  return r1;
}

}  // namespace veltrane
