/*
 * Integrates f(x) by the substitution uⁿ = w when the radicals found in f share one degree n and
 * one radicand w = α + β·E, with E = exp(c·x) and rational α, β and c. The route collects the
 * radicals, reads α and β off values of w, rewrites f dx in u, and hands the resulting integrand
 * to integrate. The answer goes back to x through u = w^(1/n) and is accepted only after a
 * numerical comparison of its derivative with f. A failed step declines, leaving f to other
 * routes. Expressions live in the shared pool, and a SubsMapping carries the replacements from
 * radical_power_map to subs.
 */
#include "integrate/risch/radical_subst.hpp"

#include <algorithm>
#include <cmath>

#include "diff/diff.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/risch/field_poly.hpp"
#include "kernel/walk.hpp"
#include "poly/rational_function.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

constexpr std::string_view kRadSubstSymbol = "__u_radsubst";

bool rs_func1(const ExprNode& n, std::string_view name) {
  if (kind_of(n) != NodeKind::Func) return false;
  const auto& f = std::get<node::Func>(n);
  return f.name == name && f.args.size() == 1;
}

// Accepts x itself or a product of rationals with exactly one factor x, and returns the product of
// the rationals: 2·x·(1/3) gives 2/3. A sum such as x + 1 gives nothing.
std::optional<BigRat> rs_exponent_coefficient(ExprId a, ExprId x, const ExprPool& pool) {
  if (a == x) return BigRat(1);
  const ExprNode& n = pool.get(a);
  if (kind_of(n) != NodeKind::Mul) return std::nullopt;
  BigRat c(1);
  int xs = 0;
  for (ExprId f : std::get<node::Mul>(n).args) {
    if (f == x) {
      ++xs;
      continue;
    }
    auto v = node_rational_value(pool, f);
    if (!v) return std::nullopt;
    c *= *v;
  }
  if (xs != 1 || c == 0) return std::nullopt;
  return c;
}

ExprId rs_int(ExprPool& pool, std::int64_t v) { return pool.integer_i64(v); }

}  // namespace

// Appends one (degree, radicand) pair per occurrence, duplicates included; the numerator and sign
// of the exponent are ignored, so w^(−1/2) gives (2, w). A recorded radicand is not searched for
// nested radicals, nor are exponents or the arguments of other functions.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<std::uint64_t, ExprId>>& out) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) collect_radicals(a, x, pool, out);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) collect_radicals(a, x, pool, out);
      return;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& r = pool.get(p.exp);
      if (kind_of(r) == NodeKind::Rational) {
        const BigInt& q = std::get<node::Rational>(r).value.get_den();
        // A root of something free of x is a constant and needs no substitution.
        if (q.fits_slong_p() && q >= 2 && !is_free_of(pool, p.base, x)) {
          out.emplace_back(static_cast<std::uint64_t>(q.get_si()), p.base);
          return;
        }
      }
      collect_radicals(p.base, x, pool, out);
      return;
    }
    case NodeKind::Func: {
      if (rs_func1(n, "cbrt") || rs_func1(n, "sqrt")) {
        const ExprId a = std::get<node::Func>(n).args[0];
        if (!is_free_of(pool, a, x)) out.emplace_back(rs_func1(n, "sqrt") ? 2u : 3u, a);
      }
      return;
    }
    default: return;
  }
}

// Puts the integer k in place of the node E, as if E were an independent variable. If x remains,
// as with w = x·E + 1 at k = 1, w is not a function of E alone and the result is nothing.
std::optional<BigRat> radicand_value_at(ExprId w, ExprId E, std::uint32_t k, ExprId x, ExprPool& pool) {
  SubsMapping m;
  m[E] = pool.integer(static_cast<std::int32_t>(k));
  const ExprId wk = simplify(subs(w, m, pool), pool).value;
  if (!is_free_of(pool, wk, x)) return std::nullopt;
  return node_rational_value(pool, wk);
}

// Does not rewrite e but records in map which whole nodes are to be replaced: w^(p/q) by
// u^(p·n/q), and a matching sqrt or cbrt of w by u. With n = 3, w^(−2/3) maps to u⁻².
void radical_power_map(ExprId e, ExprId w, std::uint64_t n, ExprId u, ExprPool& pool, SubsMapping& map) {
  const ExprNode& node = pool.get(e);
  switch (kind_of(node)) {
    case NodeKind::Add: {
      const std::vector<ExprId> args(std::get<node::Add>(node).args.begin(), std::get<node::Add>(node).args.end());
      for (ExprId a : args) radical_power_map(a, w, n, u, pool, map);
      return;
    }
    case NodeKind::Mul: {
      const std::vector<ExprId> args(std::get<node::Mul>(node).args.begin(), std::get<node::Mul>(node).args.end());
      for (ExprId a : args) radical_power_map(a, w, n, u, pool, map);
      return;
    }
    case NodeKind::Pow: {
      const auto p = std::get<node::Pow>(node);
      const ExprNode& r = pool.get(p.exp);
      if (p.base == w && kind_of(r) == NodeKind::Rational) {
        const BigRat q = std::get<node::Rational>(r).value;
        if (q.get_num().fits_slong_p() && q.get_den().fits_slong_p() && q.get_den() >= 1) {
          const auto p1 = q.get_num().get_si();
          const auto qd = static_cast<std::uint64_t>(q.get_den().get_si());
          // The exponent of u is an integer only if q divides n; other powers are searched further
          // instead of being mapped.
          if (n % qd == 0) {
            const std::int64_t k = p1 * static_cast<std::int64_t>(n / qd);
            if (k >= INT32_MIN && k <= INT32_MAX) {
              map[e] = pool.pow(u, pool.integer(static_cast<std::int32_t>(k)));
              return;
            }
          }
        }
      }
      radical_power_map(p.base, w, n, u, pool, map);
      radical_power_map(p.exp, w, n, u, pool, map);
      return;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      if (f.args.size() == 1 && f.args[0] == w && ((f.name == "cbrt" && n == 3) || (f.name == "sqrt" && n == 2))) {
        map[e] = u;
      }
      return;
    }
    default: return;
  }
}

// Sorts the top-level factors by the sign of their exponent, so that RationalFunction receives
// separate numerator and denominator: 3·u²·(u² − 1)⁻¹ gives 3u² and u² − 1. Nothing is returned
// when the conversion fails, and the caller then keeps its own form.
std::optional<ExprId> rational_normal_form(ExprId g, ExprId u, ExprPool& pool) {
  std::vector<ExprId> factors;
  const ExprNode& n = pool.get(g);
  if (kind_of(n) == NodeKind::Mul) {
    factors.assign(std::get<node::Mul>(n).args.begin(), std::get<node::Mul>(n).args.end());
  } else {
    factors.push_back(g);
  }
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    const ExprNode& fn = pool.get(f);
    if (kind_of(fn) == NodeKind::Pow) {
      const auto p = std::get<node::Pow>(fn);
      const ExprNode& k = pool.get(p.exp);
      if (kind_of(k) == NodeKind::Integer && std::get<node::Integer>(k).value < 0) {
        den.push_back(pool.pow(p.base, rational_to_expr(pool, BigRat(BigInt(-std::get<node::Integer>(k).value)))));
        continue;
      }
      if (kind_of(k) == NodeKind::Rational && std::get<node::Rational>(k).value < 0) {
        den.push_back(pool.pow(p.base, rational_to_expr(pool, BigRat(-std::get<node::Rational>(k).value))));
        continue;
      }
    }
    num.push_back(f);
  }
  auto build = [&](std::vector<ExprId>& v) {
    // An empty list is the empty product, so an integrand without negative powers gets denominator
    // 1.
    if (v.empty()) return pool.integer(1);
    if (v.size() == 1) return v.front();
    return pool.mul(std::move(v));
  };
  const ExprId N = simplify(build(num), pool).value;
  const ExprId D = simplify(build(den), pool).value;
  auto rf = RationalFunction::from_symbolic(N, D, {u}, pool);
  if (!rf.ok()) return std::nullopt;
  const ExprId P = rf.value().numer.to_expr(pool);
  const ExprId Q = rf.value().denom.to_expr(pool);
  return simplify(pool.mul({P, pool.pow(Q, pool.integer(-1))}), pool).value;
}

// Compares F′ with f at four points. A point where either value is missing or not finite is passed
// over, as it may lie outside the real domain; one mismatch rejects, and at least two points must
// count. This is numerical evidence, not a proof.
bool radical_subst_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = diff_value(F, x, pool);
  if (!d) return false;
  const ExprId dF = simplify(*d, pool).value;
  int counted = 0;
  for (double t : {0.35, 0.7, 1.3, 2.1}) {
    const std::optional<double> a = eval_check_f64(dF, x, pool, t);
    const std::optional<double> b = eval_check_f64(f, x, pool, t);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
    ++counted;
    // The tolerance is relative for large |f| and about 1e-6 in absolute terms near zero, so small
    // values of f do not cause false mismatches.
    if (std::fabs(*a - *b) > 1e-6 * (std::fabs(*b) + 1)) return false;
  }
  return counted >= 2;
}

RouteOutcome risch_radical_over_exp_subst(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<std::pair<std::uint64_t, ExprId>> all, distinct;
  collect_radicals(f, x, pool, all);
  for (const auto& p : all)
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  // Pairs are compared by degree and radicand, so sqrt(w) + w^(3/2) has one, while sqrt(w) +
  // cbrt(w) has two and is declined.
  if (distinct.size() != 1) return RouteOutcome::declined();
  const auto [n, w] = distinct.front();
  // The bound on n also lets it fit the 32-bit exponent used for the back substitution.
  if (n > 64 || has_power_beyond(f, x, kMaxRischExponent, pool)) return RouteOutcome::declined();
  const std::vector<TowerGenerator> gens = exp_log_generators(f, x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGenerator::Exp) return RouteOutcome::declined();
  const ExprId E = gens[0].node;
  auto c = rs_exponent_coefficient(gens[0].argument, x, pool);
  if (!c) return RouteOutcome::declined();
  auto w0 = radicand_value_at(w, E, 0, x, pool);
  if (!w0) return RouteOutcome::declined();
  auto w1 = radicand_value_at(w, E, 1, x, pool);
  if (!w1) return RouteOutcome::declined();
  auto w2 = radicand_value_at(w, E, 2, x, pool);
  if (!w2) return RouteOutcome::declined();
  // For a linear w = α + β·E, the values at E = 0, 1, 2 are α, α + β and α + 2β. With w = 3 + 2E
  // they are 3, 5, 7, so β = 2; w = E² gives 0, 1, 4 and is declined, as 4 ≠ 2. Three values do
  // not prove linearity, so the derivative check at the end is needed as well.
  const BigRat beta = *w1 - *w0;
  if (*w2 != *w0 + BigRat(2) * beta || beta == 0) return RouteOutcome::declined();
  const BigRat alpha = *w0;
  const ExprId u = pool.symbol(kRadSubstSymbol, Domain::Real);
  const auto ni = static_cast<std::int64_t>(n);
  const ExprId un = pool.pow(u, rs_int(pool, ni));
  const ExprId minus_alpha = pool.mul({pool.integer(-1), rational_to_expr(pool, alpha)});
  SubsMapping map;
  // Solves uⁿ = α + β·E for E, which needs β ≠ 0.
  map[E] = simplify(pool.mul({pool.add({un, minus_alpha}), rational_to_expr(pool, 1 / beta)}), pool).value;
  // The radicals get entries of their own beside E; with E alone replaced, w^(1/n) would become a
  // root of a polynomial in u instead of u.
  radical_power_map(f, w, n, u, pool, map);
  const ExprId f1 = subs(f, map, pool);
  if (contains_subexpr(pool, f1, E)) return RouteOutcome::declined();
  // Differentiating uⁿ = α + β·E gives n·uⁿ⁻¹ du = β·c·E dx = c·(uⁿ − α) dx, hence dx =
  // n·uⁿ⁻¹/(c·(uⁿ − α)) du. For 1/sqrt(1 + exp(x)) this is 2u/(u² − 1) du, and the integrand
  // becomes 2/(u² − 1).
  const ExprId dx =
      pool.mul({rs_int(pool, ni), pool.pow(u, rs_int(pool, ni - 1)),
                pool.pow(pool.mul({rational_to_expr(pool, *c), pool.add({un, minus_alpha})}), pool.integer(-1))});
  const ExprId g = simplify(pool.mul({f1, dx}), pool).value;
  // A factor x outside the exponential, as in x·sqrt(1 + exp(x)), survives the substitution and
  // cannot be integrated in u.
  if (!is_free_of(pool, g, x)) return RouteOutcome::declined();
  if (!exp_log_generators(g, u, pool).empty()) return RouteOutcome::declined();
  const ExprId h = rational_normal_form(g, u, pool).value_or(g);
  IntegrateResult G = integrate(h, u, pool);
  if (!G.ok()) return RouteOutcome::declined();
  SubsMapping back;
  // Undoes the substitution with the n-th root of w, the same root that radical_power_map replaced
  // by u.
  back[u] = pool.pow(w, pool.rational_i32(1, static_cast<std::int32_t>(n)));
  const ExprId F = simplify(subs(G.value().value, back, pool), pool).value;
  // Compared with the original f, not with h, so the check covers the substitution and the return
  // to x as well as the integration in u.
  if (!radical_subst_derivative_check(F, f, x, pool)) return RouteOutcome::declined();
  DerivationLog log{F, {}};
  log.push(DerivationStep{"risch_radical_over_exp_subst", f, F, {}});
  return RouteOutcome::found_with(std::move(log));
}

}  // namespace veltrane
