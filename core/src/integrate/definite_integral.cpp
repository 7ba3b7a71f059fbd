// Definite and improper integration (see the header).

#include "integrate/definite_integral.hpp"

#include <absl/container/flat_hash_map.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/error_table.hpp"
#include "base/siphash.hpp"
#include "calculus/limits.hpp"
#include "diff/diff.hpp"
#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/definite_crosscheck.hpp"
#include "integrate/definite_side_conditions.hpp"
#include "integrate/definite_soundness.hpp"
#include "integrate/free_symbols_except.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/residue_route.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/real_roots.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr std::size_t kDiMaxSampledParameters = 4;
// The width 2^-bits a straddling isolating interval is narrowed to.
constexpr std::uint32_t kDiRefineBits = 64;

IntegrateError di_refuse(std::string text) { return IntegrateError::not_implemented(std::move(text)); }

// The parameters of e: its symbols other than var and ∞, π left out (every
// numeric check binds it).
std::vector<ExprId> di_parameters(ExprId e, ExprId var, ExprPool& pool) {
  std::vector<ExprId> found;
  collect_free_symbols_except(e, var, pool.pos_infinity(), pool, found);
  std::vector<ExprId> out;
  for (ExprId s : found) {
    const auto& sym = std::get<node::Symbol>(pool.get(s));
    if (sym.name != "pi") out.push_back(s);
  }
  return out;
}

// The integrand split into numerator and denominator: the factors b^n of
// the simplified integrand with an Integer n < 0 go to the denominator as
// b^(−n); of a product b, the factors that are polynomials in var do, and
// the others stay in the numerator as c^n (1/(x·√(x² − 1)) has its pole at
// 0 in the denominator x).
std::pair<ExprId, ExprId> di_split(ExprId expr, ExprId var, ExprPool& pool) {
  const ExprId g = simplify(expr, pool).value;
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(g))) {
    factors = m->args;
  } else {
    factors.push_back(g);
  }
  std::vector<ExprId> num;
  std::vector<ExprId> den;
  for (ExprId f : factors) {
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    const auto* n = p != nullptr ? std::get_if<node::Integer>(&pool.get(p->exp)) : nullptr;
    if (n != nullptr && n->value < 0) {
      const ExprId base = p->base;
      const ExprId exp = p->exp;
      const ExprId m = simplify(pool.mul({pool.integer(-1), exp}), pool).value;
      const auto* product = std::get_if<node::Mul>(&pool.get(base));
      if (product == nullptr) {
        den.push_back(pool.pow(base, m));
        continue;
      }
      const std::vector<ExprId> parts = product->args;
      for (ExprId c : parts) {
        if (int_poly_from_expr(c, var, pool).ok()) {
          den.push_back(pool.pow(c, m));
        } else {
          num.push_back(pool.pow(c, exp));
        }
      }
    } else {
      num.push_back(f);
    }
  }
  auto product = [&](std::vector<ExprId>& side) {
    if (side.empty()) return pool.integer(1);
    return simplify(side.size() == 1 ? side[0] : pool.mul(side), pool).value;
  };
  const ExprId N = product(num);
  const ExprId D = product(den);
  return {N, D};
}

// The denominator as an integer polynomial (rational coefficients scaled
// to integers) with the factor it shares with a polynomial numerator
// divided out; none when D is not a polynomial or has
// degree 0 after the division. `numerator_is_poly` tells whether N
// converted.
std::optional<UniPoly> di_pole_polynomial(ExprId N, ExprId D, ExprId var, const ExprPool& pool,
                                          bool& numerator_is_poly) {
  numerator_is_poly = false;
  Result<UniPoly, ConversionError> d = int_poly_from_expr(D, var, pool);
  if (!d.ok() || d.value().degree() < 1) return std::nullopt;
  UniPoly den = std::move(d.value());
  const Result<UniPoly, ConversionError> n = int_poly_from_expr(N, var, pool);
  if (n.ok()) {
    numerator_is_poly = true;
    if (std::optional<UniPoly> g = den.gcd(n.value()); g && g->degree() >= 1) {
      if (auto qr = fmpz_poly_pseudo_divrem_new(den, *g); qr && qr->second.is_zero()) den = std::move(qr->first);
    }
    if (den.degree() < 1) return std::nullopt;
  }
  return den;
}

// A root r of the denominator is removable when the numerator is not a
// polynomial, r is exact, and the integrand has a finite limit at r from
// the side `direction`.
bool di_removable_at(ExprId expr, ExprId var, const RootInterval& root, LimitDirection direction, ExprPool& pool) {
  if (!root.is_exact()) return false;
  const Result<ExprId, LimitError> L = limit(expr, var, rational_to_expr(pool, root.lo), direction, pool);
  if (!L.ok()) return false;
  return !contains_var(L.value(), var, pool) && !holds_undefined_value(L.value(), pool);
}

// A root r of the denominator at an end of the interval, approached from
// inside (`direction` Plus or Minus), where (x − r)·f tends to 0: f grows
// more slowly than 1/(x − r) there, as 1/(x·log²x) or sin(√x)/x at 0 do,
// and the integral may converge; the limit of F at the end decides it.
bool di_slower_than_pole_at_end(ExprId expr, ExprId var, const RootInterval& root, LimitDirection direction,
                                ExprPool& pool) {
  if (direction == LimitDirection::TwoSided || !root.is_exact()) return false;
  const ExprId r = rational_to_expr(pool, root.lo);
  const ExprId scaled = pool.mul({pool.add({var, pool.mul({pool.integer(-1), r})}), expr});
  const Result<ExprId, LimitError> L = limit(scaled, var, r, direction, pool);
  return L.ok() && is_integer_zero(pool, simplify(L.value(), pool).value);
}

std::string di_position(const RootInterval& root) {
  const double l = rational_to_f64(root.lo);
  const double h = rational_to_f64(root.hi);
  if (l == h) return shortest_decimal(l);
  return "in [" + shortest_decimal(l) + ", " + shortest_decimal(h) + "]";
}

// The first root of the pole polynomial of expr with dmin ≤ lo and hi ≤ dmax
// that is not removable; `side` gives the direction of the limit at an end.
std::optional<RootInterval> di_first_pole(ExprId expr, ExprId var, double dmin, double dmax, ExprPool& pool) {
  const auto [N, D] = di_split(expr, var, pool);
  bool numerator_is_poly = false;
  const std::optional<UniPoly> den = di_pole_polynomial(N, D, var, pool, numerator_is_poly);
  if (!den) return std::nullopt;
  const Result<std::vector<RootInterval>, RealRootError> roots = isolate_real_roots(den->poly);
  if (!roots.ok()) return std::nullopt;
  for (const RootInterval& isolated : roots.value()) {
    RootInterval root = isolated;
    double l = rational_to_f64(root.lo);
    double h = rational_to_f64(root.hi);
    if (!(l <= dmax && dmin <= h)) continue;
    if (!(dmin <= l && h <= dmax)) {
      // An isolating interval that straddles a bound says nothing about the
      // side the root lies on: it is narrowed to a ball of width 2^-64
      // first, and a ball that still meets the interval counts as inside
      // (a pole at a bound is a pole of the integral).
      const RootBall ball = refine_root(den->poly, root, kDiRefineBits);
      if (!std::isfinite(ball.mid) || !std::isfinite(ball.rad)) continue;
      l = ball.mid - ball.rad;
      h = ball.mid + ball.rad;
      if (!(l <= dmax && dmin <= h)) continue;
      root = RootInterval{BigRat(l), BigRat(h)};
    }
    if (!numerator_is_poly) {
      LimitDirection direction = LimitDirection::TwoSided;
      if (l == dmin && l != dmax) direction = LimitDirection::Plus;
      if (l == dmax && l != dmin) direction = LimitDirection::Minus;
      if (di_removable_at(expr, var, root, direction, pool)) continue;
      if (di_slower_than_pole_at_end(expr, var, root, direction, pool)) continue;
    }
    return root;
  }
  return std::nullopt;
}

// The values a bound may take: its own for a constant, [0, ∞] for a symbol
// of a non-negative domain, the sums of those of the terms of a sum and a
// non-zero constant times those of the other factor of a product (c + 1 is
// at least 1 for c ≥ 0), everything otherwise.
std::pair<double, double> di_bound_range(ExprId bound, ExprPool& pool) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (const std::optional<double> v = is_admissible_bound(bound, pool)) return {*v, *v};
  const ExprNode& n = pool.get(bound);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    if (s->domain == Domain::Positive || s->domain == Domain::NonNegative) return {0.0, inf};
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> terms = a->args;
    double lo = 0.0, hi = 0.0;
    for (ExprId t : terms) {
      const auto [l, h] = di_bound_range(t, pool);
      lo += l;
      hi += h;
    }
    if (std::isnan(lo) || std::isnan(hi)) return {-inf, inf};
    return {lo, hi};
  }
  if (const auto* m = std::get_if<node::Mul>(&n); m != nullptr && m->args.size() == 2) {
    const ExprId f0 = m->args[0];
    const ExprId f1 = m->args[1];
    for (const auto& [k, rest] : {std::pair{f0, f1}, std::pair{f1, f0}}) {
      const std::optional<double> c = is_finite_real_constant(k, pool);
      if (!c || *c == 0.0) continue;
      const auto [l, h] = di_bound_range(rest, pool);
      return *c > 0.0 ? std::pair{*c * l, *c * h} : std::pair{*c * h, *c * l};
    }
  }
  return {-inf, inf};
}

// The refusal of a pole that may lie between bounds lo and hi.
std::optional<std::string> di_bound_pole(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool) {
  const auto [l1, h1] = di_bound_range(lo, pool);
  const auto [l2, h2] = di_bound_range(hi, pool);
  const std::optional<RootInterval> root = di_first_pole(expr, var, std::min(l1, l2), std::max(h1, h2), pool);
  if (!root) return std::nullopt;
  return "improper integral: the integrand has a pole at " + display_plain(pool, var) + " = " + di_position(*root) +
         ", and whether it lies inside the interval of integration [" + display_plain(pool, lo) + ", " +
         display_plain(pool, hi) +
         "] depends on the bounds. The fundamental-theorem difference F(b) - F(a) would be returned without the "
         "side condition that keeps the pole outside, so it is refused";
}

// With a substituted value that is not finite or holds an undefined value
// (a 0⁻¹ the simplifier left, or one hidden as (√2 − 2^(1/2))⁻¹), the
// endpoint value is a limit.
bool di_not_finite(ExprId h, ExprPool& pool) {
  F64Bindings env;
  bind_pi_by_name(h, pool, env);
  const Result<double, EvalExprError> v = eval_expr(h, env, pool);
  if (!v.ok() && v.error().kind == EvalExprError::Kind::NotFinite) return true;
  return holds_undefined_value(h, pool) || holds_undefined_value(simplify(h, pool).value, pool);
}

// q^(k/n) for a rational q ≥ 0 whose n-th root is rational; none otherwise
// (zero to a negative power included).
std::optional<BigRat> di_rational_root_power(const BigRat& q, const BigRat& r) {
  if (q < 0 || !r.get_den().fits_ulong_p() || !r.get_num().fits_slong_p()) return std::nullopt;
  const unsigned long n = r.get_den().get_ui();
  const long k = r.get_num().get_si();
  if (q == 0) return k > 0 ? std::optional<BigRat>(BigRat(0)) : std::nullopt;
  BigInt a;
  BigInt b;
  if (mpz_root(a.get_mpz_t(), q.get_num().get_mpz_t(), n) == 0) return std::nullopt;
  if (mpz_root(b.get_mpz_t(), q.get_den().get_mpz_t(), n) == 0) return std::nullopt;
  const Result<BigRat, EvalError> v = rational_pow_i64(BigRat(a, b), k);
  if (!v.ok()) return std::nullopt;
  return v.value();
}

using DiRoots = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

// e with its roots in one form: q^(k/n) of a rational q with a rational
// n-th root is that value (8^(1/3) = 2, 0^(1/3) = 0), and any other
// u^(k/2) is sqrt(u)^k, the form antiderivatives write their constant roots
// in, so that equal roots meet and cancel (x^(1/2) at x = 1/2 against
// sqrt(1/2)). Sums, products, powers and function arguments are searched.
ExprId di_roots(ExprId e, ExprPool& pool, DiRoots& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprNode& n = pool.get(e);
  ExprId out = e;
  auto rewrite_args = [&](std::vector<ExprId> args) {
    bool changed = false;
    for (ExprId& a : args) {
      const ExprId b = di_roots(a, pool, memo);
      changed = changed || b != a;
      a = b;
    }
    return std::pair{changed, std::move(args)};
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    auto [changed, args] = rewrite_args(a->args);
    if (changed) out = pool.add(std::move(args));
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    auto [changed, args] = rewrite_args(m->args);
    if (changed) out = pool.mul(std::move(args));
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    auto [changed, args] = rewrite_args(f->args);
    if (changed) out = pool.func(name, std::move(args));
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId old_base = p->base;
    const ExprId exp = p->exp;
    const ExprId base = di_roots(old_base, pool, memo);
    const std::optional<BigRat> r =
        pool.kind(exp) == NodeKind::Rational ? node_rational_value(pool, exp) : std::nullopt;
    const std::optional<BigRat> q = node_rational_value(pool, base);
    const std::optional<BigRat> value = r && q ? di_rational_root_power(*q, *r) : std::nullopt;
    if (value) {
      out = rational_to_expr(pool, *value);
    } else if (r && r->get_den() == 2 && r->get_num().fits_slong_p()) {
      const long k = r->get_num().get_si();
      const ExprId root = pool.func("sqrt", {base});
      out = k == 1 ? root : pool.pow(root, pool.integer_i64(k));
    } else if (base != old_base) {
      out = pool.pow(base, exp);
    }
  }
  memo[e] = out;
  return out;
}

ExprId di_roots(ExprId e, ExprPool& pool) {
  DiRoots memo;
  return di_roots(e, pool, memo);
}

// The terms of F as a sum: the terms of a sum, and of a product of one sum
// and factors free of var, each term times those factors; F itself else.
void di_sum_terms(ExprId F, ExprId var, ExprPool& pool, std::vector<ExprId>& out) {
  if (const auto* add = std::get_if<node::Add>(&pool.get(F))) {
    const std::vector<ExprId> terms = add->args;
    for (ExprId t : terms) di_sum_terms(t, var, pool, out);
    return;
  }
  if (const auto* mul = std::get_if<node::Mul>(&pool.get(F))) {
    const std::vector<ExprId> factors = mul->args;
    std::optional<ExprId> sum;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      if (!sum && pool.kind(f) == NodeKind::Add) {
        sum = f;
      } else if (contains_var(f, var, pool)) {
        out.push_back(F);
        return;
      } else {
        rest.push_back(f);
      }
    }
    if (sum) {
      std::vector<ExprId> inner;
      di_sum_terms(*sum, var, pool, inner);
      for (ExprId t : inner) {
        std::vector<ExprId> product = rest;
        product.push_back(t);
        out.push_back(pool.mul(std::move(product)));
      }
      return;
    }
  }
  out.push_back(F);
}

// The finite limit of one term; when the engine does not take it whole, a
// product's factors free of var times the limit of the others (the engine
// takes lim atan(tan(x/2)) at π from below, not that of 3^(-1/2) times it).
std::optional<ExprId> di_term_limit(ExprId t, ExprId var, ExprId c, LimitDirection direction, ExprPool& pool) {
  const auto finite = [&](const Result<ExprId, LimitError>& L) -> std::optional<ExprId> {
    if (!L.ok() || contains_var(L.value(), var, pool) || holds_undefined_value(L.value(), pool)) return std::nullopt;
    return L.value();
  };
  if (std::optional<ExprId> whole = finite(limit(t, var, c, direction, pool))) return whole;
  const auto* mul = std::get_if<node::Mul>(&pool.get(t));
  if (mul == nullptr) return std::nullopt;
  std::vector<ExprId> constant, varying;
  for (ExprId f : mul->args) (contains_var(f, var, pool) ? varying : constant).push_back(f);
  if (constant.empty() || varying.empty() || holds_undefined_value(pool.mul(constant), pool)) return std::nullopt;
  const ExprId u = varying.size() == 1 ? varying[0] : pool.mul(std::move(varying));
  const std::optional<ExprId> L = finite(limit(u, var, c, direction, pool));
  if (!L) return std::nullopt;
  constant.push_back(*L);
  return pool.mul(std::move(constant));
}

// The limit of F, or, when that fails, the sum of its terms' limits when
// every one of them is finite (a sum's limit the engine does not take
// whole, as −x + x·log x at 0 from above).
LimitAnswer di_limit(ExprId F, ExprId var, ExprId c, LimitDirection direction, ExprPool& pool) {
  LimitAnswer whole = limit_with_notes(F, var, c, direction, pool);
  if (whole.result.ok()) return whole;
  std::vector<ExprId> terms;
  di_sum_terms(F, var, pool, terms);
  if (terms.size() < 2 && pool.kind(F) != NodeKind::Mul) return whole;
  std::vector<ExprId> values;
  for (ExprId t : terms) {
    const std::optional<ExprId> L = di_term_limit(t, var, c, direction, pool);
    if (!L) return whole;
    values.push_back(*L);
  }
  whole.result = simplify(pool.add(values), pool).value;
  return whole;
}

}  // namespace

std::optional<std::string> definite_pole_check(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool) {
  const std::optional<double> a = is_admissible_bound(lo, pool);
  const std::optional<double> b = is_admissible_bound(hi, pool);
  if (!a || !b) return std::nullopt;
  const double dmin = std::min(*a, *b);
  const double dmax = std::max(*a, *b);
  const std::optional<RootInterval> root = di_first_pole(expr, var, dmin, dmax, pool);
  if (!root) return std::nullopt;
  return "improper integral: the integrand has a pole at " + display_plain(pool, var) + " = " + di_position(*root) +
         ", inside the interval of integration [" + shortest_decimal(dmin) + ", " + shortest_decimal(dmax) +
         "]. The integral does not converge (or converges only as a principal value), so the fundamental-theorem "
         "difference F(b) - F(a) is not its value";
}

std::optional<std::string> bound_dependent_pole_check(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool) {
  // The integrand's parameters are sampled (in the bounds too); symbols
  // only the bounds hold range over their domains.
  const std::vector<ExprId> params = di_parameters(expr, var, pool);
  if (params.empty()) return di_bound_pole(expr, var, lo, hi, pool);
  if (params.size() > kDiMaxSampledParameters) return std::nullopt;

  // The fixed values of the blow-up sampling, substituted as the exact
  // decimals they are.
  for (const std::vector<double>& assignment : parameter_assignments(params, fixed_parameter_values(), pool)) {
    SubsMapping at;
    for (std::size_t i = 0; i < params.size(); ++i) {
      at[params[i]] = pool.rational_i32(static_cast<std::int32_t>(std::lround(assignment[i] * 100.0)), 100);
    }
    const ExprId e = subs(expr, at, pool);
    const ExprId l = simplify(subs(lo, at, pool), pool).value;
    const ExprId h = simplify(subs(hi, at, pool), pool).value;
    std::optional<std::string> t = di_bound_pole(e, var, l, h, pool);
    if (!t) continue;
    std::string where;
    std::string names;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) {
        where += ", ";
        names += ", ";
      }
      where += display_plain(pool, params[i]) + " = " + shortest_decimal(assignment[i]);
      names += display_plain(pool, params[i]);
    }
    return *t + ". This holds at " + where + "; the answer would be returned for every value of " + names +
           ", so it is refused rather than stated without the side condition that keeps the pole outside [" +
           display_plain(pool, lo) + ", " + display_plain(pool, hi) + "]";
  }
  return std::nullopt;
}

Result<ExprId, IntegrateError> antiderivative_at_bound(ExprId F, ExprId var, ExprId c, LimitDirection inside,
                                                       ExprPool& pool) {
  if (is_signed_infinity(c, pool)) {
    const LimitAnswer answer = di_limit(F, var, c, LimitDirection::TwoSided, pool);
    const std::string head = "improper integral with an infinite bound: lim_{" + display_plain(pool, var) + "\u2192" +
                             display_plain(pool, c) + "} " + display_plain(pool, F);
    if (!answer.result.ok()) {
      const std::string note = answer.sign_note ? " \u2014 " + answer.sign_note->display() : std::string();
      return err(di_refuse(head + " : " + answer.result.error().display() + note));
    }
    const ExprId h = answer.result.value();
    if (contains_var(h, var, pool)) {
      return err(di_refuse(head + " could not be established \u2014 it reduced to " + display_plain(pool, h) +
                           ", which still depends on " + display_plain(pool, var) +
                           ". An unevaluated limit must not be substituted into the fundamental-theorem difference "
                           "(both ends would cancel to a finite-looking but meaningless value)"));
    }
    if (holds_undefined_value(h, pool)) {
      return err(
          di_refuse(head + " = " + display_plain(pool, h) + " is not finite (the improper integral may diverge)"));
    }
    return h;
  }
  // Roots in one form, in F and then in the substituted value (where the
  // bound's exact roots fold).
  const ExprId G = di_roots(F, pool);
  SubsMapping at;
  at[var] = c;
  const ExprId h = di_roots(subs(G, at, pool), pool);
  if (!contains_var(c, var, pool) && contains_var(h, var, pool)) {
    return err(di_refuse("the antiderivative " + display_plain(pool, F) + " could not be evaluated at " +
                         display_plain(pool, var) + " = " + display_plain(pool, c) + ": the substituted value " +
                         display_plain(pool, h) + " still depends on " + display_plain(pool, var) +
                         ", so F(b) - F(a) would cancel to a finite-looking but meaningless number"));
  }
  if (contains_var(c, var, pool) || !di_not_finite(h, pool)) return h;

  // F has no value at c (x·log x at 0): its limit from inside the interval.
  const std::string head = "the antiderivative " + display_plain(pool, F) + " is not finite at " +
                           display_plain(pool, var) + " = " + display_plain(pool, c) + " (it gives " +
                           display_plain(pool, h) + ")";
  const LimitAnswer answer = di_limit(G, var, c, inside, pool);
  if (!answer.result.ok()) {
    return err(di_refuse(head + ", and its limit from inside the interval could not be established: " +
                         answer.result.error().display()));
  }
  const ExprId L = answer.result.value();
  if (contains_var(L, var, pool) || holds_undefined_value(L, pool)) {
    return err(di_refuse(head + ", and its limit from inside the interval is " + display_plain(pool, L) +
                         ", not a finite value (the improper integral may diverge)"));
  }
  return L;
}

namespace {

// The jump probe over each term of a sum F against the term's own
// derivative: a term that jumps beside one that grows large (exp(3x)/3 and
// a half-angle arctangent) raises F's increment over the integrand's bound
// too little for the probe of F as a whole.
std::optional<std::string> di_termwise_jump_scan(ExprId F, ExprId var, double a, double b, ExprPool& pool) {
  const auto* add = std::get_if<node::Add>(&pool.get(F));
  if (add == nullptr) return std::nullopt;
  const std::vector<ExprId> terms = add->args;
  for (ExprId t : terms) {
    if (!contains_var(t, var, pool)) continue;
    const std::optional<ExprId> dt = diff_value(t, var, pool);
    if (!dt) continue;
    const ExprId d = simplify(*dt, pool).value;
    if (std::optional<std::string> found = antiderivative_jump_scan(t, d, var, a, b, pool)) {
      return *found + " (a term of the antiderivative " + display_plain(pool, F) + ")";
    }
  }
  return std::nullopt;
}

// The window the probes of an unbounded range of bound values run over.
constexpr double kDiSymbolicBoundWindow = 8.0;

// Bounds in the sampled parameters alone: under each assignment of the
// parameter sampling the bounds are numbers, and the integrand's blow-up and
// F's break and jump probes run between them (∫ sec²(a·x) from 0 to a is
// tan(a²)/a only for a² < π/2).
std::optional<std::string> sampled_bound_scans(ExprId expr, ExprId F, ExprId var, ExprId lo, ExprId hi,
                                               const std::vector<ExprId>& params, ExprPool& pool) {
  if (params.empty() || params.size() > kDiMaxSampledParameters) return std::nullopt;
  for (const std::vector<double>& assignment : parameter_assignments(params, fixed_parameter_values(), pool)) {
    F64Bindings env;
    for (std::size_t i = 0; i < params.size(); ++i) env[params[i]] = assignment[i];
    bind_pi_by_name(lo, pool, env);
    bind_pi_by_name(hi, pool, env);
    const Result<double, EvalExprError> l = eval_expr(lo, env, pool);
    const Result<double, EvalExprError> h = eval_expr(hi, env, pool);
    if (!l.ok() || !h.ok()) continue;
    const double a = std::min(l.value(), h.value());
    const double b = std::max(l.value(), h.value());
    if (!(a < b) || !std::isfinite(b - a)) continue;
    std::optional<std::string> t = integrand_blowup_scan(expr, var, pool.float_(53, a), pool.float_(53, b), env, pool);
    if (!t) t = scan_for_antiderivative_break(F, expr, var, pool, a, b, env);
    if (!t) t = antiderivative_jump_scan(F, expr, var, a, b, pool, env);
    if (!t) continue;
    std::string where;
    for (std::size_t i = 0; i < params.size(); ++i) {
      where += (i > 0 ? ", " : "") + display_plain(pool, params[i]) + " = " + shortest_decimal(assignment[i]);
    }
    return *t + ". This holds at " + where + ", where the bounds " + display_plain(pool, lo) + " and " +
           display_plain(pool, hi) + " are " + shortest_decimal(l.value()) + " and " + shortest_decimal(h.value());
  }
  return std::nullopt;
}

// With an infinite bound F(b) - F(a) takes F's limits, which say nothing of
// a jump of F on the way (an elliptic amplitude atan(-2/x) jumps at 0): F's
// break and jump probes run from the finite bound 2·kDiSymbolicBoundWindow
// towards the infinite one, or over [-window, window] for the whole line.
std::optional<std::string> infinite_bound_scans(ExprId expr, ExprId F, ExprId var, double av, double bv,
                                                const std::vector<ExprId>& all, ExprPool& pool) {
  const double w = kDiSymbolicBoundWindow;
  double a = std::min(av, bv);
  double b = std::max(av, bv);
  if (std::isfinite(a) == std::isfinite(b)) {
    if (std::isfinite(a)) return std::nullopt;
    a = -w;
    b = w;
  } else if (std::isfinite(a)) {
    b = a + 2 * w;
  } else {
    a = b - 2 * w;
  }
  if (!all.empty()) {
    // The integrand's own blow-ups under the sampled parameter values: a
    // pole that moves with a parameter, exp(x) = a + 1, leaves F(b) - F(a)
    // finite and wrong.
    const ExprId A = pool.float_(53, a);
    const ExprId B = pool.float_(53, b);
    if (std::optional<std::string> t = parameter_blowup_scan(expr, var, A, B, all, pool)) return t;
    return parameter_discontinuity_scan(F, expr, var, A, B, all, pool);
  }
  if (std::optional<std::string> t = scan_for_antiderivative_break(F, expr, var, pool, a, b)) return t;
  if (std::optional<std::string> t = antiderivative_jump_scan(F, expr, var, a, b, pool)) return t;
  return di_termwise_jump_scan(F, var, a, b, pool);
}

// A bound that holds a symbol stands for every value its range allows (any
// real, or any non-negative one for a symbol of such a domain), and
// F(b) - F(a) is the integral only where the integrand has no pole and F no
// break or jump between the bounds: ∫ sec² x from 0 to b is tan(b) only for
// |b| < π/2. The probes of the constant bounds run over the hull of the
// bounds' ranges, each cut to a window: [-w, w] for every real, [l, l + 2w]
// for values from l on (w = kDiSymbolicBoundWindow).
std::optional<std::string> symbolic_bound_scans(ExprId expr, ExprId F, ExprId var, ExprId lo, ExprId hi,
                                                const std::vector<ExprId>& params, const std::vector<ExprId>& all,
                                                ExprPool& pool) {
  // Bounds in the sampled parameters alone are sampled with them.
  std::vector<ExprId> bound_symbols = di_parameters(lo, var, pool);
  for (ExprId s : di_parameters(hi, var, pool)) bound_symbols.push_back(s);
  const bool sampled = std::all_of(bound_symbols.begin(), bound_symbols.end(),
                                   [&](ExprId s) { return std::find(all.begin(), all.end(), s) != all.end(); });
  if (sampled) return sampled_bound_scans(expr, F, var, lo, hi, all, pool);
  // A range unbounded on one side is cut 2·window from its finite end.
  const auto hull_end = [&](ExprId bound, bool upper) {
    auto [l, h] = di_bound_range(bound, pool);
    const double w = kDiSymbolicBoundWindow;
    if (std::isfinite(l) && !std::isfinite(h)) h = l + 2 * w;
    if (!std::isfinite(l) && std::isfinite(h)) l = h - 2 * w;
    if (!std::isfinite(l) && !std::isfinite(h)) {
      l = -w;
      h = w;
    }
    return upper ? h : l;
  };
  const double a = std::min(hull_end(lo, false), hull_end(hi, false));
  const double b = std::max(hull_end(lo, true), hull_end(hi, true));
  if (!(a < b)) return std::nullopt;
  const ExprId A = pool.float_(53, a);
  const ExprId B = pool.float_(53, b);
  std::optional<std::string> t;
  if (params.empty()) {
    t = integrand_blowup_scan(expr, var, A, B, F64Bindings{}, pool);
  } else {
    t = parameter_blowup_scan(expr, var, A, B, params, pool);
  }
  if (!t && all.empty()) {
    t = scan_for_antiderivative_break(F, expr, var, pool, a, b);
    if (!t) t = antiderivative_jump_scan(F, expr, var, a, b, pool);
    if (!t) t = di_termwise_jump_scan(F, var, a, b, pool);
  } else if (!t) {
    t = parameter_discontinuity_scan(F, expr, var, A, B, all, pool);
  }
  if (!t) return std::nullopt;
  return "the bounds " + display_plain(pool, lo) + " and " + display_plain(pool, hi) +
         " hold a symbol, so F(b) - F(a) must hold for every value they may take, and over [" + shortest_decimal(a) +
         ", " + shortest_decimal(b) + "] it does not: " + *t;
}

}  // namespace

IntegrateResult fundamental_theorem_of_calculus(ExprId expr, ExprId var, ExprId lo, ExprId hi, ExprPool& pool) {
  const std::optional<double> av = is_admissible_bound(lo, pool);
  const std::optional<double> bv = is_admissible_bound(hi, pool);
  if (av && bv) {
    if (std::optional<std::string> t = definite_pole_check(expr, var, lo, hi, pool)) return err(di_refuse(*t));
  }
  // A pole that moves with a parameter may lie between an infinite bound
  // and the other for some of its values: ∫ 1/(x − a)² over [0, ∞) for
  // a > 0. The sampled parameter values find it where the blow-up scan,
  // which needs two finite bounds, cannot look.
  const bool infinite_bound = !is_finite_real_constant(lo, pool) || !is_finite_real_constant(hi, pool);
  if (!av || !bv || (infinite_bound && !di_parameters(expr, var, pool).empty())) {
    if (std::optional<std::string> t = bound_dependent_pole_check(expr, var, lo, hi, pool)) return err(di_refuse(*t));
  }
  if (std::optional<std::string> t = integrand_blowup_scan(expr, var, lo, hi, F64Bindings{}, pool)) {
    return err(di_refuse(*t));
  }
  const std::vector<ExprId> params = di_parameters(expr, var, pool);
  if (std::optional<std::string> t = parameter_blowup_scan(expr, var, lo, hi, params, pool)) {
    return err(di_refuse(*t));
  }

  IntegrateResult antiderivative = integrate(expr, var, pool);
  if (!antiderivative.ok()) return antiderivative;
  DerivationLog log = std::move(antiderivative.value());
  const ExprId F = log.value;
  if (std::optional<std::string> t = side_condition_refusal(log, var, lo, hi, pool)) return err(di_refuse(*t));

  const std::optional<double> fa = is_finite_real_constant(lo, pool);
  const std::optional<double> fb = is_finite_real_constant(hi, pool);
  std::vector<ExprId> all = params;
  for (ExprId s : di_parameters(F, var, pool))
    if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
  if (!av || !bv) {
    if (std::optional<std::string> t = symbolic_bound_scans(expr, F, var, lo, hi, params, all, pool)) {
      return err(di_refuse(*t));
    }
  } else if (fa && fb) {
    const double a = std::min(*fa, *fb);
    const double b = std::max(*fa, *fb);
    if (all.empty() && b - a > 0.0 && std::isfinite(b - a)) {
      if (std::optional<std::string> t = scan_for_antiderivative_break(F, expr, var, pool, a, b)) {
        return err(di_refuse(*t));
      }
      if (std::optional<std::string> t = antiderivative_jump_scan(F, expr, var, a, b, pool)) {
        return err(di_refuse(*t));
      }
      if (std::optional<std::string> t = di_termwise_jump_scan(F, var, a, b, pool)) return err(di_refuse(*t));
    } else if (std::optional<std::string> t = parameter_discontinuity_scan(F, expr, var, lo, hi, all, pool)) {
      return err(di_refuse(*t));
    }
  } else if (std::optional<std::string> t = infinite_bound_scans(expr, F, var, *av, *bv, all, pool)) {
    return err(di_refuse(*t));
  }

  // Each finite bound's limit, when one is needed, comes from inside [a, b].
  LimitDirection at_hi = LimitDirection::TwoSided;
  LimitDirection at_lo = LimitDirection::TwoSided;
  if (av && bv) {
    at_hi = *bv >= *av ? LimitDirection::Minus : LimitDirection::Plus;
    at_lo = *bv >= *av ? LimitDirection::Plus : LimitDirection::Minus;
    if (*av == *bv) at_hi = at_lo = LimitDirection::Plus;
  }
  const Result<ExprId, IntegrateError> Fb = antiderivative_at_bound(F, var, hi, at_hi, pool);
  if (!Fb.ok()) return err(Fb.error());
  const Result<ExprId, IntegrateError> Fa = antiderivative_at_bound(F, var, lo, at_lo, pool);
  if (!Fa.ok()) return err(Fa.error());

  DerivationLog difference = simplify(pool.add({Fb.value(), pool.mul({pool.integer(-1), Fa.value()})}), pool);
  const ExprId diff = difference.value;
  if (contains_var(diff, var, pool)) {
    return err(di_refuse("the fundamental-theorem difference F(b) - F(a) = " + display_plain(pool, diff) +
                         " still depends on " + display_plain(pool, var) +
                         ", so the endpoint values were not established; declining rather than returning it"));
  }
  if (holds_undefined_value(diff, pool)) {
    return err(di_refuse("the fundamental-theorem difference F(b) - F(a) = " + display_plain(pool, diff) +
                         " is not finite (it contains \u221E or an unresolved pole), so the integral diverges or "
                         "converges only as a principal value over [" +
                         display_plain(pool, lo) + ", " + display_plain(pool, hi) + "]"));
  }
  if (av && bv) {
    if (std::optional<std::string> reason = difference_defect(diff, pool)) {
      return err(
          di_refuse("improper integral: the fundamental-theorem difference F(b) - F(a) = " + display_plain(pool, diff) +
                    " " + *reason + ", so the antiderivative is not real and finite across [" +
                    display_plain(pool, lo) + ", " + display_plain(pool, hi) +
                    "] and the FTC does not apply (the integral diverges, or converges only as a principal "
                    "value)"));
    }
  }
  if (std::optional<std::string> t = definite_value_contradicted(expr, var, lo, hi, diff, pool)) {
    return err(di_refuse(*t));
  }
  log.value = diff;
  log.push(DerivationStep{"fundamental_theorem_of_calculus", expr, diff, {}});
  log.extend(std::move(difference));
  return log;
}

IntegrateResult integrate_definite(ExprId expr, ExprId var, ExprId lower, ExprId upper, ExprPool& pool) {
  const ExprId lo = simplify(lower, pool).value;
  const ExprId hi = simplify(upper, pool).value;
  const ExprId inf = pool.pos_infinity();
  if (is_signed_infinity(lo, pool) && lo != inf && hi == inf) {
    ResidueOutcome r = residue_theorem(expr, var, pool);
    switch (r.kind) {
      case ResidueOutcome::Kind::Value: {
        if (holds_undefined_value(r.value, pool)) {
          return err(di_refuse("the residue-theorem value " + display_plain(pool, r.value) +
                               " is not finite (it contains \u221E, a division by zero or an undefined constant); "
                               "declining rather than returning it"));
        }
        DerivationLog log{r.value, {}};
        log.push(DerivationStep{"residue_theorem", expr, r.value, {}});
        return log;
      }
      case ResidueOutcome::Kind::Divergent: return err(di_refuse("divergent integral: " + r.text));
      case ResidueOutcome::Kind::NotApplicable: {
        IntegrateResult ftc = fundamental_theorem_of_calculus(expr, var, lo, hi, pool);
        if (ftc.ok() || ftc.error().kind != IntegrateError::Kind::NotImplemented) return ftc;
        return err(di_refuse(ftc.error().text + " (the residue-theorem route did not apply: " + r.text + ")"));
      }
    }
  }
  return fundamental_theorem_of_calculus(expr, var, lo, hi, pool);
}

}  // namespace veltrane
