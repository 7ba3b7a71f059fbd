// The power pullback u = x^k (see the header).

#include "integrate/algebraic/power_pullback.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/algebraic/generator_reduction.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/algebraic/substitution_subintegral.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The check points: all positive, so that every power of x is defined.
constexpr double kPullbackCheckPoints[] = {0.13, 0.29, 0.41, 0.57, 0.68, 0.83, 1.15, 1.4, 1.7, 2.3, 3.1, 4.2};

// n = q·k + r with 0 ≤ r < k (k ≥ 2).
std::pair<std::int64_t, std::int64_t> pp_floor_divmod(std::int64_t n, std::int64_t k) {
  // C++ division truncates toward zero, so a negative remainder is moved up by k and the quotient
  // down by one: n = -1 and k = 3 give 0 and -1 at first, then -1 and 2.
  std::int64_t q = n / k;
  std::int64_t r = n % k;
  if (r < 0) {
    r += k;
    --q;
  }
  return {q, r};
}

bool pp_fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// h·u^q, or h alone for q = 0.
std::optional<ExprId> pp_times_u_power(std::vector<ExprId> factors, std::int64_t q, ExprId u, ExprPool& pool) {
  // A zero power adds no factor, and a power of u outside 32 bits gives up the split.
  if (q != 0) {
    if (!pp_fits_i32(q)) return std::nullopt;
    factors.push_back(pool.pow(u, pool.integer_i64(q)));
  }
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

}  // namespace

// True when a root with x under it occurs at any depth: a power with a non-integer rational
// exponent, or sqrt or cbrt. A root of a constant does not count, and exponents are searched as
// well as bases.
bool has_variable_radical(ExprId e, ExprId x, const ExprPool& pool) {
  if (is_free_of(pool, e, x)) return false;
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (const auto* q = std::get_if<node::Rational>(&pool.get(p->exp))) {
      if (q->value.get_den() != 1 && !is_free_of(pool, p->base, x)) return true;
    }
    return has_variable_radical(p->base, x, pool) || has_variable_radical(p->exp, x, pool);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if ((f->name == "sqrt" || f->name == "cbrt") && f->args.size() == 1 && !is_free_of(pool, f->args[0], x)) {
      return true;
    }
    for (ExprId a : f->args) {
      if (has_variable_radical(a, x, pool)) return true;
    }
    return false;
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) {
      if (has_variable_radical(c, x, pool)) return true;
    }
    return false;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) {
      if (has_variable_radical(c, x, pool)) return true;
    }
  }
  return false;
}

// Writes e as h·x^r with 0 ≤ r < k, replacing x^k by u, and returns h and r, or none when no such
// form is found. For k = 3, x^5 has the base split (1, 1); the exponent product 5 divides into q =
// 1 and r = 2, so h is u and x^5 = u·x². An exponent is copied into h unsplit, so h may still
// contain x and the caller has to test for that.
std::optional<std::pair<ExprId, std::int64_t>> split_power_of_x(ExprId e, ExprId x, ExprId u, std::int64_t k,
                                                                ExprPool& pool) {
  if (e == x) return std::pair{pool.integer(1), std::int64_t{1} % k};
  if (is_free_of(pool, e, x)) return std::pair{e, std::int64_t{0}};
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // Base and exponent are copied out before the recursion, which adds nodes to the pool, so
    // nothing here depends on the node reference staying valid.
    const ExprId base = p->base;
    const ExprId exp = p->exp;
    auto b = split_power_of_x(base, x, u, k, pool);
    if (!b) return std::nullopt;
    if (const auto* i = std::get_if<node::Integer>(&pool.get(exp))) {
      if (!i->value.fits_slong_p()) return std::nullopt;
      const std::int64_t nv = i->value.get_si();
      std::int64_t prod = 0;
      if (__builtin_mul_overflow(b->second, nv, &prod)) return std::nullopt;
      const auto [q, r] = pp_floor_divmod(prod, k);
      std::optional<ExprId> h = pp_times_u_power({pool.pow(b->first, exp)}, q, u, pool);
      if (!h) return std::nullopt;
      return std::pair{*h, r};
    }
    // Under any other exponent a leftover power of x could not be carried out as an integer
    // residue, so the base must be a function of u alone.
    if (b->second != 0) return std::nullopt;
    return std::pair{pool.pow(b->first, exp), std::int64_t{0}};
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name(f->name);
    const std::vector<ExprId> args(f->args.begin(), f->args.end());
    std::vector<ExprId> out;
    for (ExprId a : args) {
      auto s = split_power_of_x(a, x, u, k, pool);
      // A function cannot pass a factor x^r out of its argument, so each argument must have
      // residue 0.
      if (!s || s->second != 0) return std::nullopt;
      out.push_back(s->first);
    }
    return std::pair{pool.func(name, std::move(out)), std::int64_t{0}};
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> terms(a->args.begin(), a->args.end());
    std::vector<ExprId> out;
    std::optional<std::int64_t> rho;
    for (ExprId t : terms) {
      auto s = split_power_of_x(t, x, u, k, pool);
      // A common x^r can be taken out of a sum only if the terms agree on r. For k = 3, x^4 + x
      // becomes (u + 1)·x, while x^3 + x fails with residues 0 and 1.
      if (!s || (rho && *rho != s->second)) return std::nullopt;
      rho = s->second;
      out.push_back(s->first);
    }
    return std::pair{pool.add(std::move(out)), *rho};
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> factors(m->args.begin(), m->args.end());
    std::vector<ExprId> out;
    std::int64_t sum = 0;
    for (ExprId c : factors) {
      auto s = split_power_of_x(c, x, u, k, pool);
      if (!s || __builtin_add_overflow(sum, s->second, &sum)) return std::nullopt;
      out.push_back(s->first);
    }
    // The factors' residues may add up to k or more, and the excess is carried into u: for k = 3,
    // residues 2 and 2 sum to 4, which gives one more factor u and residue 1.
    const auto [q, r] = pp_floor_divmod(sum, k);
    std::optional<ExprId> h = pp_times_u_power(std::move(out), q, u, pool);
    if (!h) return std::nullopt;
    return std::pair{*h, r};
  }
  return std::nullopt;
}

RouteResult alg_power_pullback(ExprId f, ExprId x, ExprPool& pool) {
  const ExprId u = pool.symbol("$pullback_u$", Domain::Real, true);
  if (x == u || !has_variable_radical(f, x, pool)) return RouteDeclined{};
  // Larger k come first because they leave lower powers of u. For x^5/sqrt(1 + x^6), k = 12 to 7
  // fail on the sum under the root, and k = 6 gives 1/sqrt(1 + u) before k = 3 could give u/sqrt(1
  // + u²).
  for (std::int64_t k = 12; k >= 2; --k) {
    std::optional<std::pair<ExprId, std::int64_t>> s;
    {
      const SubstitutionPhaseTimer timer(SubstitutionPhase::Reduction);
      s = split_power_of_x(f, x, u, k, pool);
    }
    // Since du = k·x^(k-1) dx, the residue must be exactly k - 1 for the leftover power of x to be
    // absorbed by du. The last test catches an x that the split left inside an exponent.
    if (!s || s->second != k - 1 || !is_free_of(pool, s->first, x)) continue;
    const ExprId J = [&] {
      const SubstitutionPhaseTimer timer(SubstitutionPhase::Simplification);
      const ExprId j = simplify(s->first, pool).value;
      // One square root of a polynomial: h as one fraction in lowest terms
      // with a factored denominator (what the simplifier leaves apart costs
      // the sub-integration in every stage).
      if (const std::vector<ExprId> rad = collect_square_root_radicands(j, u, pool); rad.size() == 1) {
        if (std::optional<ExprId> tidy = sqrt_factored_form(j, rad[0], u, pool)) return *tidy;
      }
      return j;
    }();
    if (is_free_of(pool, J, u)) continue;
    std::optional<DerivationLog> H;
    {
      IntegrateResult r = integrate_substituted(J, u, pool);
      // A failed sub-integration only rules out this k; the smaller ones are still tried.
      if (!r.ok()) continue;
      H = std::move(r.value());
    }
    DerivationLog LF = [&] {
      const SubstitutionPhaseTimer timer(SubstitutionPhase::Simplification);
      SubsMapping back;
      // Undoes the substitution; the factor 1/k below comes from x^(k-1) dx = du/k.
      back[u] = pool.pow(x, pool.integer_i64(k));
      const ExprId P = subs(H->value, back, pool);
      return simplify(pool.mul({pool.pow(pool.integer_i64(k), pool.integer(-1)), P}), pool);
    }();
    const ExprId F = LF.value;
    // The route's own check of F′ against f at the twelve points.
    const SubstitutionPhaseTimer timer(SubstitutionPhase::Gate);
    const std::optional<ExprId> d = diff_value(F, x, pool);
    if (!d) continue;
    const ExprId dF = simplify(*d, pool).value;
    std::size_t counted = 0;
    bool rejected = false;
    for (double v : kPullbackCheckPoints) {
      const std::optional<double> a = eval_f64_at(dF, x, v, pool);
      const std::optional<double> b = eval_f64_at(f, x, v, pool);
      // A point where either side has no finite value counts neither for nor against the
      // candidate, for instance where a radicand is negative.
      if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
      // The tolerance is absolute for small values of f and relative for large ones: f = 9 allows
      // a difference of 1e-6.
      if (std::fabs(*a - *b) > 1e-7 * (1 + std::fabs(*b))) {
        rejected = true;
        break;
      }
      ++counted;
    }
    // At least three points must have been compared, so a candidate that could hardly be evaluated
    // is not accepted by default.
    if (rejected || counted < 3) continue;
    DerivationLog log{F, {}};
    // The steps are logged in the order they were made: the integration in u, the simplification
    // after substituting back, then this route's own step.
    log.extend(std::move(H->steps));
    log.extend(std::move(LF.steps));
    log.push(DerivationStep{"alg_power_pullback", f, F, {}});
    return log;
  }
  return RouteDeclined{};
}

}  // namespace veltrane
