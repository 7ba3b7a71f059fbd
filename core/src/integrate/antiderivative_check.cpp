// Verification of antiderivatives. The exact test runs first, so the common
// case costs one differentiation and two simplifications; the numeric test
// compares F' with f at twelve fixed points, skipping the points where f
// has no finite value and failing at any point where f has one and F' does
// not (a candidate that blows up where the integrand is finite is wrong
// there, whatever the other points say). Free parameters are sampled by
// their domain, at most two of them (nine assignments).

#include "integrate/antiderivative_check.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "base/siphash.hpp"
#include "diff/diff.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/principal_value.hpp"
#include "integrate/rootsum_derivative_check.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"
#include "primitive/builders.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr double kAgreementTolerance = 1e-7;
constexpr std::size_t kAcMaxSampledParameters = 2;
// The points that agree in doubles and are also compared with balls.
constexpr std::size_t kAcBallPoints = 2;

bool ac_agree(double p, double q) {
  return std::fabs(p - q) <= kAgreementTolerance * (1.0 + std::max(std::fabs(p), std::fabs(q)));
}

// diff(F) with the exact constants of with_exact_derivative_constants where
// neither F nor f holds their Floats, none when F cannot be differentiated.
std::optional<ExprId> ac_derivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = diff_value(F, var, pool);
  if (!d) return std::nullopt;
  const ExprId kept[] = {F, f};
  return with_exact_derivative_constants(*d, kept, pool);
}

// simplify of ac_derivative.
std::optional<ExprId> ac_simplified_derivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = ac_derivative(F, f, var, pool);
  if (!d) return std::nullopt;
  return simplify(*d, pool).value;
}

// simplify(d − f) is 0, d a simplified derivative; or, when both are
// polynomials in var with rational coefficients, d − f multiplied out is 0
// (simplify does not multiply out powers of sums).
bool ac_derivative_is(ExprId d, ExprId f, ExprId var, ExprPool& pool) {
  const ExprId minus_f = pool.mul({pool.integer(-1), f});
  const ExprId difference = pool.add({d, minus_f});
  const ExprId r = simplify(difference, pool).value;
  const auto* i = std::get_if<node::Integer>(&pool.get(r));
  if (i != nullptr) return i->value == 0;
  if (!is_polynomial_in_var(d, var, pool) || !is_polynomial_in_var(f, var, pool)) return false;
  const Result<RatTermMap, ConversionError> terms = expr_to_rat_poly_terms(difference, var, pool);
  return terms.ok() && std::all_of(terms->begin(), terms->end(), [](const auto& t) { return t.second == 0; });
}

bool ac_numeric_pass(ExprId d, ExprId f, ExprId var, const F64Bindings& env, const ExprPool& pool) {
  const NumericAgreement a = numeric_agreement(d, f, var, env, pool);
  return a.agreed && a.compared >= 2;
}

// The numeric test at the fixed points with only the variable and π bound:
// any other symbol leaves every point unevaluated, and the test fails.
VerificationStatus ac_numeric_unbound(ExprId d, ExprId f, ExprId var, ExprPool& pool) {
  F64Bindings env;
  bind_pi_by_name(d, pool, env);
  bind_pi_by_name(f, pool, env);
  return ac_numeric_pass(d, f, var, env, pool) ? VerificationStatus::Numeric : VerificationStatus::NotVerified;
}

// The walk of collect_free_parameters; a node met again adds nothing new,
// so it is walked once.
using AcSeen = absl::flat_hash_set<ExprId, KeyedIntHash>;

void ac_collect(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& params, F64Bindings& env,
                AcSeen& seen) {
  if (!seen.insert(e).second) return;
  const ExprNode& n = pool.get(e);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    if (e == var || s->name == "\u221E") return;
    if (s->name == "pi") {
      env[e] = std::numbers::pi;
      return;
    }
    if (std::find(params.begin(), params.end(), e) == params.end()) params.push_back(e);
    return;
  }
  const IdList* args = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) args = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) args = &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) args = &f->args;
  if (args != nullptr) {
    for (ExprId c : *args) ac_collect(c, var, pool, params, env, seen);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    ac_collect(p->base, var, pool, params, env, seen);
    ac_collect(p->exp, var, pool, params, env, seen);
  }
}

VerificationStatus ac_check_unbound(ExprId F, ExprId d, ExprId f, ExprId var, ExprPool& pool);
VerificationStatus ac_sampled_verification(ExprId F, ExprId d, ExprId f, ExprId var, ExprPool& pool);

// Numbers, symbols, sums, products, integer powers and exponentials of
// such: the shape whose derivative the expanded test settles at once.
bool ac_polynomial_times_exponentials(ExprId e, const ExprPool& pool, AcSeen& seen) {
  if (!seen.insert(e).second) return true;
  const ExprNode& n = pool.get(e);
  auto all = [&](const IdList& args) {
    return std::all_of(args.begin(), args.end(),
                       [&](ExprId c) { return ac_polynomial_times_exponentials(c, pool, seen); });
  };
  switch (kind_of(n)) {
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Symbol: return true;
    case NodeKind::Add: return all(std::get<node::Add>(n).args);
    case NodeKind::Mul: return all(std::get<node::Mul>(n).args);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return kind_of(pool.get(p.exp)) == NodeKind::Integer && ac_polynomial_times_exponentials(p.base, pool, seen);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      return f.name == "exp" && all(f.args);
    }
    default: return false;
  }
}

bool ac_polynomial_times_exponentials(ExprId e, const ExprPool& pool) {
  AcSeen seen;
  return ac_polynomial_times_exponentials(e, pool, seen);
}

}  // namespace

ExprId with_exact_derivative_constants(ExprId e, std::span<const ExprId> kept, ExprPool& pool) {
  // Nothing is interned for an expression without a Float: a node made here
  // (π above all) would change the order of the factors of products made
  // later in the pool.
  const bool holds_float = search_dag(pool, e, [](ExprId, const ExprNode& n) {
    return kind_of(n) == NodeKind::Float ? Search::Found : Search::Descend;
  });
  if (!holds_float) return e;
  const double roundings[] = {kErfDerivativeFactor, -kErfDerivativeFactor, kFresnelDerivativeFactor};
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < std::size(roundings); ++i) {
    const ExprId rounded = pool.float_(53, roundings[i]);
    if (!contains_subexpr(pool, e, rounded)) continue;
    if (std::any_of(kept.begin(), kept.end(), [&](ExprId k) { return contains_subexpr(pool, k, rounded); })) continue;
    found.push_back(i);
  }
  if (found.empty()) return e;
  const ExprId pi = pool.pi_symbol();
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId minus_one = pool.integer(-1);
  const ExprId two_over_sqrt_pi = pool.mul({pool.integer(2), pool.pow(pi, pool.rational_i32(-1, 2))});
  const ExprId half_sqrt_pi = pool.mul({half, pool.pow(pi, half)});
  // Each rounding's exact value and the exact value of its reciprocal.
  const std::array<std::array<ExprId, 2>, 3> exact = {{
      {two_over_sqrt_pi, half_sqrt_pi},
      {pool.mul({minus_one, two_over_sqrt_pi}), pool.mul({minus_one, half_sqrt_pi})},
      {pool.mul({half, pi}), pool.mul({pool.integer(2), pool.pow(pi, minus_one)})},
  }};
  SubsMapping mapping;
  for (std::size_t i : found) {
    const ExprId rounded = pool.float_(53, roundings[i]);
    mapping.emplace(rounded, exact[i][0]);
    mapping.emplace(pool.pow(rounded, minus_one), exact[i][1]);
  }
  return subs(e, mapping, pool);
}

bool derivative_equals_exactly(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = ac_simplified_derivative(F, f, var, pool);
  return d && ac_derivative_is(*d, f, var, pool);
}

bool derivative_equals_expanded(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = ac_derivative(F, f, var, pool);
  if (!d) return false;
  const auto s = simplify_expanded_or_stop(pool.add({*d, pool.mul({pool.integer(-1), f})}), pool);
  if (!s.ok()) return false;
  const auto* i = std::get_if<node::Integer>(&pool.get(s.value().value));
  return i != nullptr && i->value == 0;
}

NumericAgreement numeric_agreement(ExprId d, ExprId f, ExprId var, const F64Bindings& env, const ExprPool& pool) {
  NumericAgreement out;
  // Both sides compiled once: the values of eval_f64 with env and var bound
  // to the point, bit for bit.
  const F64Tape d_at(d, var, env, pool);
  const F64Tape f_at(f, var, env, pool);
  std::optional<BallPointWalks> balls;  // made at the first point that needs it
  for (double x : kVerificationPoints) {
    const std::optional<double> p = d_at(x);
    const std::optional<double> q = f_at(x);
    if (!p || !q || !std::isfinite(*q)) continue;
    if (!std::isfinite(*p) || !ac_agree(*p, *q)) return out;
    // A wrong constant shows at any point: the first few serve.
    if (out.compared < kAcBallPoints) {
      if (!balls) balls.emplace(var, pool);
      if (ball_values_disagree(d, f, var, x, env, pool, *balls)) return out;
    }
    ++out.compared;
  }
  out.agreed = true;
  return out;
}

namespace {

// True when a Float node is reachable from e.
bool ac_holds_float(ExprId e, const ExprPool& pool, AcSeen& seen) {
  if (!seen.insert(e).second) return false;
  if (kind_of(pool.get(e)) == NodeKind::Float) return true;
  for (ExprId a : operands(pool, e))
    if (ac_holds_float(a, pool, seen)) return true;
  return false;
}

}  // namespace

bool ball_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool) {
  BallPointWalks walks(var, pool);
  return ball_values_disagree(d, f, var, x, env, pool, walks);
}

bool ball_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool,
                          BallPointWalks& walks) {
  constexpr std::uint32_t kPrecision = 128;
  BallBindings ctx(kPrecision);
  for (const auto& [symbol, value] : env) {
    // π stays the ball of π, not the double it is bound to for eval_f64.
    const auto* s = std::get_if<node::Symbol>(&pool.get(symbol));
    if (symbol == var || (s != nullptr && s->name == "pi")) continue;
    insert_ball_binding(ctx, symbol, ArbBall::from_f64(value, kPrecision));
  }
  insert_ball_binding(ctx, var, ArbBall::from_f64(x, kPrecision));
  walks.start(ctx);
  const std::optional<ArbBall> bd = walks.eval(d);
  if (!bd || bd->is_non_finite()) return false;
  const std::optional<ArbBall> bf = walks.eval(f);
  if (!bf || bf->is_non_finite()) return false;
  const double wide = 1e-20 * (1.0 + std::fabs(bf->mid_f64()));
  if (!(bd->rad_f64() <= wide) || !(bf->rad_f64() <= wide)) return false;
  const ArbBall gap = ArbBall::sub(*bd, *bf);
  if (gap.contains_zero()) return false;
  // A Float (the 53-bit 2/√π of erf′, say) is as precise as its own bits:
  // the sides then need to meet only to within a double's rounding.
  AcSeen seen;
  if (ac_holds_float(d, pool, seen) || ac_holds_float(f, pool, seen)) {
    const double m = std::max(std::fabs(bd->mid_f64()), std::fabs(bf->mid_f64()));
    return std::fabs(gap.mid_f64()) > 0x1p-44 * (1.0 + m);
  }
  return true;
}

bool derivative_fails_where_not_real(ExprId d, ExprId f, ExprId var, std::span<const double> points, ExprPool& pool) {
  std::vector<ExprId> params;
  F64Bindings env;
  collect_free_parameters(d, var, pool, params, env);
  collect_free_parameters(f, var, pool, params, env);
  if (!params.empty()) return false;
  for (double x : points) {
    F64Bindings at = env;
    at[var] = x;
    const std::optional<double> q = eval_f64(f, at, pool);
    if (q && std::isfinite(*q)) continue;
    if (complex_values_disagree(d, f, var, x, F64Bindings{}, pool)) return true;
  }
  return false;
}

bool complex_values_disagree(ExprId d, ExprId f, ExprId var, double x, const F64Bindings& env, const ExprPool& pool) {
  ComplexBindings at;
  for (const auto& [symbol, value] : env) at[symbol] = Complex64{value, 0.0};
  at[var] = Complex64{x, 0.0};
  const PrincipalValue fv = principal_value(f, at, pool);
  if (!fv.value) return false;
  const PrincipalValue dv = principal_value(d, at, pool);
  if (!dv.value) return false;
  return std::hypot(dv.value->re - fv.value->re, dv.value->im - fv.value->im) >
         1e-9 * (1.0 + std::hypot(fv.value->re, fv.value->im));
}

namespace {

// At the sample points where f has no finite real value, d and f must still
// agree as complex numbers (complex_values_disagree). Only without free
// parameters: π is the one symbol bound.
bool ac_fails_where_not_real(ExprId d, ExprId f, ExprId var, ExprPool& pool) {
  return derivative_fails_where_not_real(d, f, var, kVerificationPoints, pool);
}

}  // namespace

// Both tests differentiate and simplify F once.
VerificationStatus check_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = ac_simplified_derivative(F, f, var, pool);
  if (!d) return VerificationStatus::NotVerified;
  if (ac_derivative_is(*d, f, var, pool)) return VerificationStatus::Exact;
  const VerificationStatus sampled = ac_check_unbound(F, *d, f, var, pool);
  // The samples see only points where every subexpression is real: where
  // 1/(√(x − 1)·√(x + 1)) is real for x < −1 they see nothing, and
  // log(x + √(x² − 1)), whose derivative has the other sign there, passed.
  if (sampled == VerificationStatus::Numeric && ac_fails_where_not_real(*d, f, var, pool)) {
    return VerificationStatus::NotVerified;
  }
  return sampled;
}

namespace {

// The tests after the exact one, on F's simplified derivative d, when only
// the variable and π are bound.
VerificationStatus ac_check_unbound(ExprId F, ExprId d, ExprId f, ExprId var, ExprPool& pool) {
  if (ac_numeric_unbound(d, f, var, pool) == VerificationStatus::Numeric) return VerificationStatus::Numeric;
  // A RootSum whose number-field coefficients are too large for the samples
  // may still be proved exactly.
  if (rootsum_derivative_equals(F, f, var, pool)) return VerificationStatus::Exact;
  // Else the RootSums are proved against their share of f and the other
  // terms checked against the rest, which holds no RootSum.
  if (std::optional<RootSumSplitCheck> split = rootsum_split_check(F, f, var, pool)) {
    return check_antiderivative(split->rest, split->integrand, var, pool);
  }
  return VerificationStatus::NotVerified;
}

}  // namespace

VerificationStatus antiderivative_verification(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  const std::optional<ExprId> d = ac_simplified_derivative(F, f, var, pool);
  if (!d) return VerificationStatus::NotVerified;
  if (ac_derivative_is(*d, f, var, pool)) return VerificationStatus::Exact;
  const bool expanded_first = ac_polynomial_times_exponentials(F, pool);
  if (expanded_first && derivative_equals_expanded(F, f, var, pool)) return VerificationStatus::Exact;
  VerificationStatus sampled = ac_sampled_verification(F, *d, f, var, pool);
  if (sampled == VerificationStatus::Numeric && ac_fails_where_not_real(*d, f, var, pool)) {
    sampled = VerificationStatus::NotVerified;
  }
  if (sampled != VerificationStatus::NotVerified || expanded_first) return sampled;
  return derivative_equals_expanded(F, f, var, pool) ? VerificationStatus::Exact : VerificationStatus::NotVerified;
}

namespace {

// The tests of antiderivative_verification after the exact ones, on F's
// simplified derivative d.
VerificationStatus ac_sampled_verification(ExprId F, ExprId d, ExprId f, ExprId var, ExprPool& pool) {
  std::vector<ExprId> params;
  F64Bindings env;
  collect_free_parameters(F, var, pool, params, env);
  collect_free_parameters(f, var, pool, params, env);
  if (params.empty() && env.empty()) return ac_check_unbound(F, d, f, var, pool);
  if (params.size() > kAcMaxSampledParameters) return VerificationStatus::NotVerified;
  // The derivative may hold a π that F showed in another form.
  bind_pi_by_name(d, pool, env);
  const std::vector<std::array<double, 3>> triples = parameter_sample_values(params, pool);
  std::size_t assignments = 1;
  for (std::size_t i = 0; i < params.size(); ++i) assignments *= 3;
  for (std::size_t j = 0; j < assignments; ++j) {
    F64Bindings at = env;
    std::size_t digits = j;  // the first parameter varies fastest
    for (std::size_t i = 0; i < params.size(); ++i) {
      at[params[i]] = triples[i][digits % 3];
      digits /= 3;
    }
    if (!ac_numeric_pass(d, f, var, at, pool)) return VerificationStatus::NotVerified;
  }
  return VerificationStatus::Numeric;
}

}  // namespace

void collect_free_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& params,
                             F64Bindings& env) {
  AcSeen seen;
  ac_collect(e, var, pool, params, env, seen);
}

std::vector<std::array<double, 3>> parameter_sample_values(const std::vector<ExprId>& params, const ExprPool& pool) {
  std::vector<std::array<double, 3>> out;
  out.reserve(params.size());
  for (ExprId p : params) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(p));
    const Domain d = s != nullptr ? s->domain : Domain::Real;
    switch (d) {
      case Domain::Integer: out.push_back({-2.0, 1.0, 3.0}); break;
      case Domain::Positive:
      case Domain::NonNegative: out.push_back({0.6131, 1.3719, 2.8123}); break;
      case Domain::Real:
      case Domain::Complex:
      case Domain::NonZero: out.push_back({-1.7231, 0.6131, 2.8123}); break;
    }
  }
  return out;
}

}  // namespace veltrane
