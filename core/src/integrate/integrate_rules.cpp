/*
 * Matches an integrand against a fixed list of closed forms and builds its antiderivative,
 * appending derivation steps to the caller's log. Both public entries lead to rules_integrate,
 * which checks the budget, tries the pattern rules in order and ends in rules_basic; that one
 * splits sums, strips constants and sends the parts back through rules_integrate. A pattern helper
 * that returns nothing lets the next rule try, while an IntegrateError ends the call. Several
 * rules count only once their candidate passes rules_verified. The steps of the parts precede the
 * step that combines them, so a log is complete only on success.
 */
#include "integrate/integrate_rules.hpp"

#include <string>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/inverse_trig_ibp.hpp"
#include "integrate/trig_linearize.hpp"
#include "integrate/weierstrass_substitution.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The single argument of a one-argument Func named `name`, else none.
std::optional<ExprId> rules_func_arg(ExprId e, std::string_view name, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1 || f->name != name) return std::nullopt;
  return f->args[0];
}

// The value of an Integer node that fits a signed 64-bit integer.
std::optional<std::int64_t> rules_small_integer(ExprId e, const ExprPool& pool) {
  // A Rational exponent is turned away here, so x^(1/2) cannot enter the integer power rules.
  if (pool.kind(e) != NodeKind::Integer) return std::nullopt;
  return expr_as_small_int(pool, e, 1);
}

// A symbol or an unevaluated expression gives false even if it could never vanish; push_rule_step
// relies on this to state a condition for such a slope.
bool rules_is_nonzero_number(ExprId e, ExprPool& pool) {
  const NodeKind k = pool.kind(e);
  if (k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float) return false;
  return e != pool.integer(0);
}

// A lone factor comes back as itself, not wrapped in a Mul, so for 2·sin(x) the recursive call
// sees the Func sin(x) and its own rules can match.
ExprId rules_product(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

// The base is not tested for zero here; the slopes passed in have gone through
// linear_with_nonzero_slope first.
ExprId rules_inverse(ExprId a, ExprPool& pool) { return pool.pow(a, pool.integer(-1)); }

IntegrateError rules_decline(std::string text) { return IntegrateError::not_implemented(std::move(text)); }

// Rule "int_x_exp": exp(var)·var·(constants).
std::optional<ExprId> rule_x_exp(const std::vector<ExprId>& factors, ExprId var, ExprPool& pool) {
  std::optional<std::size_t> exp_at;
  std::optional<std::size_t> var_at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    // An empty optional never equals var, so one comparison covers both the function name and its
    // argument. The argument must be the var node itself: exp(2·x) does not match.
    if (!exp_at && rules_func_arg(factors[i], "exp", pool) == var) exp_at = i;
  }
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (!var_at && factors[i] == var) var_at = i;
  }
  if (!exp_at || !var_at) return std::nullopt;
  // Uses (eˣ·(x − 1))′ = eˣ·x, an exact identity, which is why the caller does not verify this
  // rule. For 5·x·eˣ the result is eˣ·(x − 1)·5.
  std::vector<ExprId> out = {factors[*exp_at], pool.add({var, pool.integer(-1)})};
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i == *exp_at || i == *var_at) continue;
    // A further factor with var in it, such as a second power of x or a sin(x), would make the
    // formula wrong, so the rule declines.
    if (!independent_of(factors[i], var, pool)) return std::nullopt;
    out.push_back(factors[i]);
  }
  return pool.mul(std::move(out));
}

// Tabular integration by parts of P·sin(L) or P·cos(L), one level per
// degree of P; the budget is checked per level.
std::optional<ExprId> poly_trig_ibp(ExprId P, bool is_sin, ExprId L, ExprId var, ExprPool& pool, int level) {
  // Each level differentiates P once, so the limit on the level is what bounds the degree of P.
  if (level > kPolyTrigMaxDegree) return std::nullopt;
  // A budget stop leaves as a plain decline; the stop's own text is not carried out of this
  // function.
  if (integrate_budget_check()) return std::nullopt;
  auto lc = linear_coefficients(L, var, pool);
  if (!lc) return std::nullopt;
  const ExprId inv_a = rules_inverse(lc->first, pool);
  // T is the antiderivative of the trigonometric factor alone: −cos(L)/a for sin(L), sin(L)/a for
  // cos(L), with a the slope of L.
  const ExprId T =
      is_sin ? pool.mul({pool.integer(-1), inv_a, pool.func("cos", {L})}) : pool.mul({inv_a, pool.func("sin", {L})});
  const ExprId e = pool.mul({P, T});
  // With P constant, P·T is the whole answer, and this ends the recursion.
  if (independent_of(P, var, pool)) return e;
  auto dP = diff_value(P, var, pool);
  if (!dP) return std::nullopt;
  // The recursion ends on a test of whether P still contains var, so the derivative is simplified
  // first to drop occurrences that cancel.
  const ExprId dPs = simplify(*dP, pool).value;
  // Integrating by parts leaves ∫P′·T, and T holds the other function, hence the flipped is_sin.
  // The constant of T stays out of G and is multiplied back as l below.
  auto G = poly_trig_ibp(dPs, !is_sin, L, var, pool, level + 1);
  if (!G) return std::nullopt;
  const ExprId l = is_sin ? pool.mul({pool.integer(-1), inv_a}) : inv_a;
  // For x·sin(2x): e = −x·cos(2x)/2, l = −1/2 and G = sin(2x)/2, so the result is −x·cos(2x)/2 +
  // sin(2x)/4.
  return pool.add({e, pool.mul({pool.integer(-1), pool.mul({l, *G})})});
}

// Rule "int_poly_trig_ibp": exactly one sin/cos of a linear argument times a
// polynomial of degree at most kPolyTrigMaxDegree.
std::optional<std::pair<ExprId, ExprId>> rule_poly_trig(const std::vector<ExprId>& factors, ExprId var,
                                                        ExprPool& pool) {
  std::optional<std::size_t> trig_at;
  bool is_sin = false;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    auto s = rules_func_arg(factors[i], "sin", pool);
    auto c = rules_func_arg(factors[i], "cos", pool);
    auto arg = s ? s : c;
    // A sin or cos that is not linear in var is not counted; it stays among the remaining factors,
    // which must then pass the polynomial test.
    if (!arg || !linear_with_nonzero_slope(*arg, var, pool)) continue;
    // Tabular integration handles one trigonometric factor, so a second one, as in
    // x·sin(x)·cos(x), leaves the integrand to later rules.
    if (trig_at) return std::nullopt;
    trig_at = i;
    is_sin = s.has_value();
  }
  if (!trig_at) return std::nullopt;
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i != *trig_at) rest.push_back(factors[i]);
  }
  const ExprId P = rules_product(std::move(rest), pool);
  if (!is_polynomial_in_var(P, var, pool)) return std::nullopt;
  const ExprId L = std::get<node::Func>(pool.get(factors[*trig_at])).args[0];
  auto F = poly_trig_ibp(P, is_sin, L, var, pool, 0);
  if (!F) return std::nullopt;
  // The dereference is sound because linear_coefficients already succeeded on this same L when the
  // factor was chosen. The slope is returned so that the caller can state it as a condition.
  return std::pair{*F, linear_coefficients(L, var, pool)->first};
}

// Rule "int_exp_trig_ibp": exp(L1)·sin(L2) or exp(L1)·cos(L2) times constants.
struct ExpTrigHit {
  // F is the unsimplified antiderivative, a the slope inside the exponential and b the slope
  // inside the sin or cos.
  ExprId F;
  ExprId a;
  ExprId b;
};
std::optional<ExpTrigHit> rule_exp_trig(const std::vector<ExprId>& factors, ExprId var, ExprPool& pool) {
  std::optional<ExprId> exp_node;
  std::optional<ExprId> trig_node;
  std::optional<ExprId> a;
  std::optional<ExprId> b;
  bool is_sin = false;
  std::vector<ExprId> others;
  for (ExprId f : factors) {
    if (auto arg = rules_func_arg(f, "exp", pool)) {
      // An exp whose argument is not linear falls through to the independence test: exp(3) is kept
      // as a constant, exp(x²) makes the rule decline.
      if (auto s = linear_with_nonzero_slope(*arg, var, pool)) {
        // The formula has room for one exponential, so eˣ·e²ˣ·sin(x) is declined, not merged.
        if (exp_node) return std::nullopt;
        exp_node = f;
        a = s->slope;
        continue;
      }
    }
    auto s = rules_func_arg(f, "sin", pool);
    auto c = rules_func_arg(f, "cos", pool);
    if (auto arg = s ? s : c) {
      if (auto sl = linear_with_nonzero_slope(*arg, var, pool)) {
        if (trig_node) return std::nullopt;
        trig_node = f;
        b = sl->slope;
        is_sin = s.has_value();
        continue;
      }
    }
    if (!independent_of(f, var, pool)) return std::nullopt;
    others.push_back(f);
  }
  if (!exp_node || !trig_node) return std::nullopt;
  const ExprId L2 = std::get<node::Func>(pool.get(*trig_node)).args[0];
  const ExprId sn = pool.func("sin", {L2});
  const ExprId cs = pool.func("cos", {L2});
  const ExprId two = pool.integer(2);
  const ExprId D = rules_inverse(pool.add({pool.pow(*a, two), pool.pow(*b, two)}), pool);
  // Integrating by parts twice brings the integral back, and solving for it gives the numerator N
  // over a² + b². With a = 2 and b = 3, e²ˣ·sin(3x) gives e²ˣ·(2·sin(3x) − 3·cos(3x))/13, and the
  // cos form gives e²ˣ·(3·sin(3x) + 2·cos(3x))/13.
  const ExprId N = is_sin ? pool.add({pool.mul({*a, sn}), pool.mul({pool.integer(-1), *b, cs})})
                          : pool.add({pool.mul({*b, sn}), pool.mul({*a, cs})});
  std::vector<ExprId> out = {*exp_node, N, D};
  out.insert(out.end(), others.begin(), others.end());
  return ExpTrigHit{pool.mul(std::move(out)), *a, *b};
}

// Rule "int_reciprocal_trig_power": sin(L)^n or cos(L)^n, n in -8 … -1 (a
// stored power of a power has its exponents multiplied).
struct ReciprocalHit {
  ExprId F;
  ExprId a;
};
std::optional<ReciprocalHit> rule_reciprocal_trig(ExprId expr, ExprId var, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr) return std::nullopt;
  auto n = rules_small_integer(p->exp, pool);
  if (!n) return std::nullopt;
  ExprId B = p->base;
  // One nested power is flattened: (sin(x)²)⁻¹ has n = −1 and m = 2, so it is handled as sin(x)⁻².
  // An inner exponent that is not a small integer, or a product that overflows, declines.
  if (const auto* inner = std::get_if<node::Pow>(&pool.get(B))) {
    auto m = rules_small_integer(inner->exp, pool);
    std::int64_t prod = 0;
    if (!m || __builtin_mul_overflow(*n, *m, &prod)) return std::nullopt;
    n = prod;
    B = inner->base;
  }
  // The power helpers need a positive k and go down by 2 per call, so this range also bounds them:
  // k = 8 passes through 6 and 4 and ends at 2.
  if (*n < -8 || *n > -1) return std::nullopt;
  auto s = rules_func_arg(B, "sin", pool);
  auto c = rules_func_arg(B, "cos", pool);
  auto L = s ? s : c;
  if (!L) return std::nullopt;
  auto sl = linear_with_nonzero_slope(*L, var, pool);
  if (!sl) return std::nullopt;
  const ExprId G = s ? csc_power_antiderivative(*L, -*n, pool) : sec_power_antiderivative(*L, -*n, pool);
  // The helper integrates with respect to L, and the factor 1/a converts that to var: sin(3x)⁻²
  // gives (1/3)·(−cos(3x)/sin(3x)).
  return ReciprocalHit{pool.mul({rules_inverse(sl->slope, pool), G}), sl->slope};
}

// Every status except NotVerified is accepted. The callers treat a false result as a decline and
// go on to the next rule.
bool rules_verified(ExprId F, ExprId expr, ExprId var, ExprPool& pool) {
  return check_antiderivative(F, expr, var, pool) != VerificationStatus::NotVerified;
}

// The by-parts candidate of an inverse trigonometric integrand, verified.
// Its rational sub-integrals are checked in it, not each on its own; when
// it fails with one of them unchecked, it is made again with all checked.
std::optional<ExprId> rules_verified_inverse_trig(ExprId expr, ExprId var, ExprPool& pool) {
  std::size_t unchecked = 0;
  std::optional<ExprId> F;
  {
    // The inner block closes the scope before the candidate is checked, and the count has to be
    // read while the scope still exists.
    const SubintegralsCheckedByCaller scope;
    F = rule_inverse_trig_ibp(expr, var, pool);
    unchecked = scope.unchecked();
  }
  if (F && rules_verified(*F, expr, var, pool)) return F;
  // With nothing taken unchecked, a second run would only repeat the same work, so the failed
  // check is final.
  if (unchecked == 0) return std::nullopt;
  // The scope is closed now, so the rational sub-integrals check their own answers, and one that
  // fails its check is no longer taken on trust.
  F = rule_inverse_trig_ibp(expr, var, pool);
  if (F && rules_verified(*F, expr, var, pool)) return F;
  return std::nullopt;
}

// Declared ahead because rules_basic and rules_integrate call each other. A null product asks for
// the full decline text at once.
Result<ExprId, IntegrateError> rules_integrate(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log,
                                               std::optional<ExprId>* product);

// The basic rules. With `product` given, the product decline is deferred
// (integrate_by_rules_deferring); the sums and constant multiples pass it on,
// so the decline that one of their parts returns unchanged is deferred too.
Result<ExprId, IntegrateError> rules_basic(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log,
                                           std::optional<ExprId>* product) {
  const ExprNode& n = pool.get(expr);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: {
      // The variable is itself a Symbol, so it has to be told apart by node before the constant
      // rule; otherwise x would integrate to x·x.
      if (expr == var) {
        const ExprId two = pool.integer(2);
        const ExprId F = pool.mul({pool.pow(var, two), pool.pow(two, pool.integer(-1))});
        push_rule_step(log, "int_power_rule", expr, F, {}, pool);
        return F;
      }
      const ExprId F = pool.mul({expr, var});
      push_rule_step(log, "int_constant_rule", expr, F, {}, pool);
      return F;
    }
    case NodeKind::Add: {
      const std::vector<ExprId> terms = std::get<node::Add>(n).args;
      std::vector<ExprId> out;
      out.reserve(terms.size());
      for (ExprId t : terms) {
        auto r = rules_integrate(t, var, pool, log, product);
        // One term that cannot be integrated fails the whole sum. Steps already logged for earlier
        // terms are not taken back.
        if (!r.ok()) return err(r.error());
        out.push_back(r.value());
      }
      const ExprId F = pool.add(std::move(out));
      push_rule_step(log, "int_sum_rule", expr, F, {}, pool);
      return F;
    }
    case NodeKind::Mul: {
      const std::vector<ExprId> factors = std::get<node::Mul>(n).args;
      std::vector<ExprId> constants;
      std::vector<ExprId> dependent;
      for (ExprId f : factors) (independent_of(f, var, pool) ? constants : dependent).push_back(f);
      // With no factor holding var the whole product is a constant c, and its integral is c·x.
      if (dependent.empty()) {
        const ExprId F = pool.mul({expr, var});
        push_rule_step(log, "int_constant_rule", expr, F, {}, pool);
        return F;
      }
      const ExprId d = rules_product(std::move(dependent), pool);
      // Nothing was stripped, so another call on d would meet the same node and recurse without
      // end. For 5·sin(x)·log(x) the first pass strips 5, and the second arrives here with
      // sin(x)·log(x).
      if (d == expr) {
        if (product != nullptr) {
          *product = expr;
          // The text is left empty on purpose: the product handed back is enough for the caller to
          // build the message if it is needed.
          return err(rules_decline(std::string()));
        }
        return err(rules_decline(rules_product_decline_text(expr, pool)));
      }
      auto G = rules_integrate(d, var, pool, log, product);
      if (!G.ok()) return err(G.error());
      // Reached when rebuilding the factors gave a different node although no constant was
      // removed; there is no constant multiple to log.
      if (constants.empty()) return G.value();
      const ExprId F = pool.mul({rules_product(std::move(constants), pool), G.value()});
      push_rule_step(log, "int_constant_multiple_rule", expr, F, {}, pool);
      return F;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const IntegrateError nontrivial = rules_decline("\u222B (expr)^(exp) where base or exp is non-trivial");
      auto k = rules_small_integer(p.exp, pool);
      // The exponent is not an Integer that fits 64 bits. A power free of var, such as 2^(1/2), is
      // still a constant; anything else is declined.
      if (!k) {
        if (independent_of(expr, var, pool)) {
          const ExprId F = pool.mul({expr, var});
          push_rule_step(log, "int_constant_rule", expr, F, {}, pool);
          return F;
        }
        return err(nontrivial);
      }
      if (p.base == var && *k != -1) {
        std::int64_t k1 = 0;
        // k + 1 overflows only for the largest 64-bit exponent, which is declined.
        if (__builtin_add_overflow(*k, 1, &k1)) return err(nontrivial);
        const ExprId e1 = pool.integer_i64(k1);
        // xᵏ becomes xᵏ⁺¹·(k + 1)⁻¹, for example x³ gives x⁴·4⁻¹. The case k = −1 was excluded
        // above because k + 1 would be zero.
        const ExprId F = pool.mul({pool.pow(var, e1), pool.pow(e1, pool.integer(-1))});
        push_rule_step(log, "int_power_rule", expr, F, {}, pool);
        return F;
      }
      // Only k = −1 is left for a base equal to var. The answer is log(x), without an absolute
      // value.
      if (p.base == var) {
        const ExprId F = pool.func("log", {var});
        push_rule_step(log, "log_rule", expr, F, {}, pool);
        return F;
      }
      // 1/(2x + 3) gives 2⁻¹·log(2x + 3). For 1/(a·x + 1) the same form holds only where a ≠ 0, so
      // the slope goes along as a condition.
      if (*k == -1) {
        if (auto s = linear_with_nonzero_slope(p.base, var, pool)) {
          const ExprId F = pool.mul({rules_inverse(s->slope, pool), pool.func("log", {p.base})});
          push_rule_step(log, "int_linear_inv", expr, F, {s->slope}, pool);
          return F;
        }
      }
      if (independent_of(p.base, var, pool)) {
        const ExprId F = pool.mul({expr, var});
        push_rule_step(log, "int_constant_rule", expr, F, {}, pool);
        return F;
      }
      // Other integer powers of a base that holds var, such as (x + 1)³, are not expanded in this
      // function.
      return err(nontrivial);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return err(rules_decline("unsupported expression node"));
      const ExprId arg = f.args[0];
      // The table below applies to the bare variable only, so no chain-rule factor is needed.
      if (arg == var) {
        ExprId F = 0;
        const char* tag = nullptr;
        if (f.name == "sin") {
          F = pool.mul({pool.integer(-1), pool.func("cos", {var})});
          tag = "int_sin";
        } else if (f.name == "cos") {
          F = pool.func("sin", {var});
          tag = "int_cos";
        } else if (f.name == "exp") {
          F = expr;
          tag = "int_exp";
        } else if (f.name == "log") {
          // Integration by parts with 1 as the second factor: ∫log(x) = x·log(x) − x.
          F = pool.add({pool.mul({var, pool.func("log", {var})}), pool.mul({pool.integer(-1), var})});
          tag = "int_log";
        } else if (f.name == "sqrt") {
          return err(rules_decline("\u222B sqrt(x) \u2014 not in the supported Risch subset"));
        } else {
          return err(rules_decline("\u222B " + f.name + "(x)"));
        }
        push_rule_step(log, tag, expr, F, {}, pool);
        return F;
      }
      if (independent_of(arg, var, pool)) {
        const ExprId F = pool.mul({expr, var});
        push_rule_step(log, "int_constant_rule", expr, F, {}, pool);
        return F;
      }
      if (f.name == "exp") {
        // exp is the only function given a linear chain rule here: exp(2x + 1) gives 2⁻¹·exp(2x +
        // 1). A sin(2x) that gets this far is declined.
        if (auto s = linear_with_nonzero_slope(arg, var, pool)) {
          const ExprId F = pool.mul({rules_inverse(s->slope, pool), expr});
          push_rule_step(log, "int_exp_linear", expr, F, {s->slope}, pool);
          return F;
        }
      }
      return err(rules_decline("\u222B " + f.name +
                               "(non-trivial arg) \u2014 no rule-engine chain rule; later tiers declined too"));
    }
    default: return err(rules_decline("unsupported expression node"));
  }
}

}  // namespace

namespace {

// The innermost deferral scope on this thread, or null when there is none.
thread_local RuleCheckDeferral* t_rule_check_deferral = nullptr;

}  // namespace

// The new scope hides the outer one whatever its setting; integrate passes false so that an outer
// deferral does not reach its own candidates. Scopes must end in the reverse order of their
// creation, since the destructor puts back the saved pointer.
RuleCheckDeferral::RuleCheckDeferral(bool defer) : saved_(t_rule_check_deferral), defer_(defer) {
  t_rule_check_deferral = this;
}

RuleCheckDeferral::~RuleCheckDeferral() { t_rule_check_deferral = saved_; }

// Only the innermost scope is asked. A true answer also raises that scope's count, so the call is
// not a pure query and belongs once to each check left out.
bool rule_check_deferred() {
  RuleCheckDeferral* d = t_rule_check_deferral;
  if (d == nullptr || !d->defer_) return false;
  ++d->deferred_;
  return true;
}

std::optional<LinearArgument> linear_with_nonzero_slope(ExprId arg, ExprId var, ExprPool& pool) {
  auto lc = linear_coefficients(arg, var, pool);
  if (!lc) return std::nullopt;
  // The test reads the simplified slope, so a slope like a − a counts as zero, while the slope
  // returned is the one extracted. A symbolic slope a passes because it is not known to be zero;
  // push_rule_step turns that into a stated condition.
  if (simplify(lc->first, pool).value == pool.integer(0)) return std::nullopt;
  return LinearArgument{lc->first, lc->second};
}

void push_rule_step(DerivationLog& log, const char* tag, ExprId before, ExprId after, const std::vector<ExprId>& slopes,
                    ExprPool& pool) {
  DerivationStep step{tag, before, after, {}};
  for (ExprId a : slopes) {
    // A slope of 2 needs no condition, while a slope a adds a ≠ 0 to the step.
    if (!rules_is_nonzero_number(a, pool)) step.side_conditions.push_back(SideCondition::non_zero(a));
  }
  log.push(std::move(step));
}

std::optional<IntegrateError> integrate_budget_check() {
  // Cancellation is tested first, so it is what gets reported even when a time or step limit has
  // been reached as well. The error carries the budget marker, and callers that return errors
  // should pass it on unchanged.
  if (is_cancelled()) return budget_error_text(BudgetExceeded::cancelled());
  if (auto stop = check_time_and_steps()) return budget_error_text(*stop);
  return std::nullopt;
}

// Integrates sin(L)⁻ᵏ with respect to L by the reduction −cos(L)·sin(L)⁻⁽ᵏ⁻¹⁾/(k − 1) + (k − 2)/(k
// − 1)·∫sin(L)⁻⁽ᵏ⁻²⁾. k must be at least 1: steps of 2 then end at k = 1 or k = 2, while a smaller
// k would never meet either. For k = 3 this gives −cos(L)/(2·sin(L)²) + (1/2)·log((1 −
// cos(L))/sin(L)).
ExprId csc_power_antiderivative(ExprId L, std::int64_t k, ExprPool& pool) {
  const ExprId s = pool.func("sin", {L});
  const ExprId c = pool.func("cos", {L});
  if (k == 1)
    return pool.func(
        "log", {pool.mul({pool.add({pool.one(), pool.mul({pool.integer(-1), c})}), pool.pow(s, pool.integer(-1))})});
  if (k == 2) return pool.mul({pool.integer(-1), c, pool.pow(s, pool.integer(-1))});
  const ExprId first = pool.mul({pool.rational_i64(-1, k - 1), pool.pow(s, pool.integer_i64(-(k - 2))),
                                 pool.mul({c, pool.pow(s, pool.integer(-1))})});
  const ExprId second = pool.mul({pool.rational_i64(k - 2, k - 1), csc_power_antiderivative(L, k - 2, pool)});
  return pool.add({first, second});
}

// The counterpart for cos(L)⁻ᵏ, again with respect to L and for k of at least 1; the first term
// has a plus sign because tan′ = cos⁻². For k = 4 it gives (1/3)·cos(L)⁻²·tan(L) + (2/3)·tan(L).
ExprId sec_power_antiderivative(ExprId L, std::int64_t k, ExprPool& pool) {
  const ExprId s = pool.func("sin", {L});
  const ExprId c = pool.func("cos", {L});
  if (k == 1) return pool.func("log", {pool.mul({pool.add({pool.one(), s}), pool.pow(c, pool.integer(-1))})});
  if (k == 2) return pool.func("tan", {L});
  const ExprId first =
      pool.mul({pool.rational_i64(1, k - 1), pool.pow(c, pool.integer_i64(-(k - 2))), pool.func("tan", {L})});
  const ExprId second = pool.mul({pool.rational_i64(k - 2, k - 1), sec_power_antiderivative(L, k - 2, pool)});
  return pool.add({first, second});
}

// Rendering the product is the work that the deferring entry puts off; its callers can get the
// same message by passing the stored product here.
std::string rules_product_decline_text(ExprId product, const ExprPool& pool) {
  return "\u222B " + display_plain_excerpt(pool, product) + " \u2014 irreducible product of var-dependent factors";
}

Result<ExprId, IntegrateError> integrate_by_rules(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log) {
  return rules_integrate(expr, var, pool, log, nullptr);
}

// product must not be null. It is emptied first, so when it is set afterwards the call failed on
// that very product, and the error's text is empty.
Result<ExprId, IntegrateError> integrate_by_rules_deferring(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log,
                                                            std::optional<ExprId>* product) {
  *product = std::nullopt;
  return rules_integrate(expr, var, pool, log, product);
}

namespace {

Result<ExprId, IntegrateError> rules_integrate(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log,
                                               std::optional<ExprId>* product) {
  // Runs on every recursive entry, so a long sum is stopped between its terms.
  if (auto stop = integrate_budget_check()) return err(*stop);
  std::vector<ExprId> factors;
  // For anything but a Mul the list stays empty, which skips the product rules below.
  if (const auto* m = std::get_if<node::Mul>(&pool.get(expr))) factors = m->args;
  if (!factors.empty()) {
    if (auto F = rule_x_exp(factors, var, pool)) {
      push_rule_step(log, "int_x_exp", expr, *F, {}, pool);
      return *F;
    }
  }
  if (auto F = rules_verified_inverse_trig(expr, var, pool)) {
    push_rule_step(log, "int_inverse_trig_ibp", expr, *F, {}, pool);
    return *F;
  }
  if (!factors.empty()) {
    // A candidate that fails its check leaves no trace in the log, and the next rule is tried.
    if (auto hit = rule_poly_trig(factors, var, pool); hit && rules_verified(hit->first, expr, var, pool)) {
      push_rule_step(log, "int_poly_trig_ibp", expr, hit->first, {hit->second}, pool);
      return hit->first;
    }
    if (auto hit = rule_exp_trig(factors, var, pool); hit && rules_verified(hit->F, expr, var, pool)) {
      push_rule_step(log, "int_exp_trig_ibp", expr, hit->F, {hit->a, hit->b}, pool);
      return hit->F;
    }
  }
  // This rule is handed the log itself, so no step is pushed for it here.
  if (auto F = int_trig_linearize(expr, var, pool, log)) return *F;
  if (auto hit = rule_reciprocal_trig(expr, var, pool); hit && rules_verified(hit->F, expr, var, pool)) {
    push_rule_step(log, "int_reciprocal_trig_power", expr, hit->F, {hit->a}, pool);
    return hit->F;
  }
  auto weierstrass = weierstrass_integrate(expr, var, pool);
  // Three outcomes are kept apart: an error ends the call, while an empty value or a candidate
  // that fails its check falls through to the basic rules.
  if (!weierstrass.ok()) return err(weierstrass.error());
  if (auto F = weierstrass.value(); F && rules_verified(*F, expr, var, pool)) {
    push_rule_step(log, "int_weierstrass_trig", expr, *F, {}, pool);
    return *F;
  }
  // Last, because it takes the integrand apart and each part passes through all the rules above
  // again. 5·sin(x)⁻² is a Mul and cannot match the reciprocal power rule; if no earlier rule
  // takes it, the 5 is stripped here and sin(x)⁻² then matches.
  return rules_basic(expr, var, pool, log, product);
}

}  // namespace

}  // namespace veltrane
