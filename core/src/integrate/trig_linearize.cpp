/*
 * Integrates products and powers of sines and cosines of linear angles, and three squared forms
 * with a known antiderivative. int_trig_linearize tries the squared forms first; otherwise the
 * integrand is split into a constant and a list of trigonometric factors, which a list of terms
 * absorbs one at a time, doubling at each step. Every candidate must pass linearize_accept before
 * its step is pushed, so a declined integrand adds nothing to the log. While checks are deferred
 * that gate accepts without checking, and the caller must check the final answer.
 */
#include "integrate/trig_linearize.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "integrate/antiderivative_check.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_rules.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

struct LinearizeFactor {
  bool is_sin;
  ExprId angle;
};

// sin(L) or cos(L) with L linear in var: (is_sin, L).
std::optional<LinearizeFactor> linearize_trig_factor(ExprId e, ExprId var, ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1 || (f->name != "sin" && f->name != "cos")) return std::nullopt;
  const bool is_sin = f->name == "sin";
  const ExprId L = f->args[0];
  // The slope is tested here but not kept: the sums and differences of angles formed later have
  // slopes of their own, which trig_term_antiderivative finds.
  if (!linear_with_nonzero_slope(L, var, pool)) return std::nullopt;
  return LinearizeFactor{is_sin, L};
}

// Checked here unless the caller checks the answer F ends in.
bool linearize_accept(ExprId F, ExprId expr, ExprId var, ExprPool& pool) {
  if (rule_check_deferred()) return true;
  return check_antiderivative(F, expr, var, pool) != VerificationStatus::NotVerified;
}

// cos(L)^(-2), sin(L)^(-2) and tan(L)^2.
std::optional<ExprId> linearize_reciprocal_square(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log) {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr || pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
  const auto n = expr_as_small_int(pool, p->exp, 1);
  const ExprId base_id = p->base;
  const auto* f = std::get_if<node::Func>(&pool.get(base_id));
  if (!n || f == nullptr || f->args.size() != 1) return std::nullopt;
  const ExprId L = f->args[0];
  // The base, argument and name are copied out, so nothing below reads the node again while new
  // nodes are added to the pool.
  const std::string name = f->name;
  auto lin = linear_with_nonzero_slope(L, var, pool);
  if (!lin) return std::nullopt;
  // The division is valid because linear_with_nonzero_slope has already declined a slope of zero.
  const ExprId inv_a = pool.pow(lin->slope, pool.integer(-1));
  ExprId F = 0;
  if (name == "cos" && *n == -2) {
    // For cos(3x)^(-2) the slope is 3 and F is tan(3x)/3; the derivative of tan(3x) brings out a 3
    // that cancels the inverse slope.
    F = pool.mul({inv_a, pool.func("tan", {L})});
  } else if (name == "sin" && *n == -2) {
    F = pool.mul({pool.integer(-1), inv_a, pool.func("cos", {L}), pool.pow(pool.func("sin", {L}), pool.integer(-1))});
  } else if (name == "tan" && *n == 2) {
    // tan² is 1/cos² − 1, so the tangent term of the first case is joined by −var.
    F = pool.add({pool.mul({inv_a, pool.func("tan", {L})}), pool.mul({pool.integer(-1), var})});
  } else {
    return std::nullopt;
  }
  if (!linearize_accept(F, expr, var, pool)) return std::nullopt;
  push_rule_step(log, "int_trig_reciprocal_sq", expr, F, {lin->slope}, pool);
  return F;
}

// The angles of one product-to-sum step, each simplified once per pair.
struct LinearizeAngles {
  ExprId sum;        // A + B
  ExprId b_minus_a;  // B - A
  ExprId a_minus_b;  // A - B
};
using LinearizeAngleMemo = absl::flat_hash_map<std::pair<ExprId, ExprId>, LinearizeAngles>;

// Both differences are kept because sine is odd: sin(A − B) and sin(B − A) differ in sign. The
// returned reference lasts only until the next call, whose insertion may move the entries of the
// flat map, so the caller uses it within one term.
const LinearizeAngles& linearize_angles(ExprId A, ExprId B, ExprPool& pool, LinearizeAngleMemo& memo) {
  auto it = memo.find({A, B});
  if (it != memo.end()) return it->second;
  const ExprId neg = pool.integer(-1);
  LinearizeAngles angles{
      simplify(pool.add({A, B}), pool).value,
      simplify(pool.add({B, pool.mul({neg, A})}), pool).value,
      simplify(pool.add({A, pool.mul({neg, B})}), pool).value,
  };
  return memo.emplace(std::pair{A, B}, angles).first->second;
}

// The product-to-sum expansion of c·f₁⋯fₖ and its termwise antiderivative.
std::optional<ExprId> linearize_products(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(expr))) {
    factors = m->args;
  } else if (pool.kind(expr) == NodeKind::Pow) {
    factors = {expr};
  } else {
    return std::nullopt;
  }
  std::vector<ExprId> constants;
  std::vector<LinearizeFactor> trig;
  for (ExprId f : factors) {
    // Independence is tested before the shape, so a constant factor such as sin(y)^(-3) goes into
    // C instead of making the whole product fail.
    if (independent_of(f, var, pool)) {
      constants.push_back(f);
    } else if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
      const ExprId base_id = p->base;
      const ExprId exp_id = p->exp;
      auto base = linearize_trig_factor(base_id, var, pool);
      if (!base || pool.kind(exp_id) != NodeKind::Integer) return std::nullopt;
      auto k = expr_as_small_int(pool, exp_id, 1);
      // The bound is tested before the insertion, so a huge exponent never fills the list. Zero
      // and negative powers are declined because the identities only multiply sines and cosines.
      if (!k || *k < 1 || *k > static_cast<std::int64_t>(kTrigLinearizeMaxFactors)) return std::nullopt;
      trig.insert(trig.end(), static_cast<std::size_t>(*k), *base);
    } else if (auto single = linearize_trig_factor(f, var, pool)) {
      trig.push_back(*single);
    } else {
      return std::nullopt;
    }
    // The limit holds for the total as well as for each power: cos(x)⁵·sin(x)⁴ has nine factors
    // and is declined.
    if (trig.size() > kTrigLinearizeMaxFactors) return std::nullopt;
  }
  if (trig.size() < 2) return std::nullopt;

  const ExprId C = constants.empty() ? pool.integer(1) : constants.size() == 1 ? constants[0] : pool.mul(constants);
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId neg = pool.integer(-1);
  // Since cos(0) is 1, this first term equals C and lets the first factor take the same step as
  // the others. That is why k factors give 2ᵏ terms.
  std::vector<TrigTerm> terms = {{C, pool.integer(0), false}};
  LinearizeAngleMemo memo;
  for (const LinearizeFactor& factor : trig) {
    std::vector<TrigTerm> next;
    next.reserve(terms.size() * 2);
    for (const TrigTerm& t : terms) {
      const ExprId h = pool.mul({half, t.coefficient});
      const LinearizeAngles& ang = linearize_angles(t.angle, factor.angle, pool, memo);
      // The branches follow the kinds of the term (angle A) and the factor (angle B). For sin(x)²,
      // the first factor gives ½·sin(x) twice; the second turns each into ¼·cos(0) − ¼·cos(2x).
      // The four terms integrate to x/2 − sin(2x)/4.
      if (!t.is_sin && !factor.is_sin) {
        next.push_back({h, ang.b_minus_a, false});
        next.push_back({h, ang.sum, false});
      } else if (t.is_sin && !factor.is_sin) {
        next.push_back({h, ang.sum, true});
        next.push_back({h, ang.a_minus_b, true});
      } else if (!t.is_sin && factor.is_sin) {
        next.push_back({h, ang.sum, true});
        next.push_back({h, ang.b_minus_a, true});
      } else {
        next.push_back({h, ang.b_minus_a, false});
        next.push_back({pool.mul({neg, h}), ang.sum, false});
      }
    }
    terms = std::move(next);
  }

  std::vector<ExprId> parts;
  parts.reserve(terms.size());
  std::vector<ExprId> slopes;
  for (const TrigTerm& t : terms) parts.push_back(trig_term_antiderivative(t, var, pool, slopes));
  const ExprId F = pool.add(std::move(parts));
  if (!linearize_accept(F, expr, var, pool)) return std::nullopt;
  push_rule_step(log, "int_trig_linearize", expr, F, slopes, pool);
  return F;
}

}  // namespace

ExprId trig_term_antiderivative(const TrigTerm& term, ExprId var, ExprPool& pool, std::vector<ExprId>& slopes) {
  if (auto lin = linear_with_nonzero_slope(term.angle, var, pool)) {
    const ExprId inv_a = pool.pow(lin->slope, pool.integer(-1));
    if (std::find(slopes.begin(), slopes.end(), lin->slope) == slopes.end()) slopes.push_back(lin->slope);
    if (term.is_sin) return pool.mul({pool.integer(-1), term.coefficient, inv_a, pool.func("cos", {term.angle})});
    return pool.mul({term.coefficient, inv_a, pool.func("sin", {term.angle})});
  }
  // Equal angles cancel to a constant one, as x − x does for sin(x)². The term is then constant in
  // var, and no slope is recorded since nothing was divided by.
  return pool.mul({term.coefficient, pool.func(term.is_sin ? "sin" : "cos", {term.angle}), var});
}

std::optional<ExprId> int_trig_linearize(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log) {
  // The two families do not overlap: linearize_products declines tangents and negative powers, so
  // a squared form whose check failed gives none there too.
  if (auto F = linearize_reciprocal_square(expr, var, pool, log)) return F;
  return linearize_products(expr, var, pool, log);
}

}  // namespace veltrane
