// The Euler substitution and the rational parametrisation (see the header).
// Both run one pipeline: rewrite in the new variable, multiply by dx/dt,
// integrate, expand root sums, substitute back, check.

#include "integrate/algebraic/parametrize.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "diff/diff.hpp"
#include "integrate/algebraic/genus0_check.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/rational_integrate.hpp"
#include "poly/qpoly.hpp"
#include "budget/budget.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

struct PzSubstitution {
  ExprId t;
  ExprId x_of_t;
  ExprId t_of_x;
};

using PzRewriter = std::function<std::optional<ExprId>(ExprId)>;
// The accepted form of a candidate, or none.
using PzAcceptance = std::function<std::optional<ExprId>(ExprId)>;

ExprId pz_simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

ExprId pz_num(const BigRat& q, ExprPool& pool) {
  BigRat c = q;
  c.canonicalize();
  return rational_to_expr(pool, c);
}

// The largest degree of the integrand's numerator and denominator in t for
// which the fast paths below run; beyond it the driver alone integrates.
constexpr std::int64_t kPzFastPathDegree = 256;

// No integer power beyond ±kPzFastPathDegree anywhere in e (so that the
// dense conversion below stays small).
bool pz_small_powers(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp))) {
      if (abs(k->value) > kPzFastPathDegree) return false;
    }
    return pz_small_powers(p->base, pool);
  }
  const IdList* args = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) args = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) args = &m->args;
  if (args == nullptr) return true;
  for (ExprId c : *args) {
    if (!pz_small_powers(c, pool)) return false;
  }
  return true;
}

// e as a quotient of polynomials in t (not reduced) with both degrees at
// most kPzFastPathDegree and a non-zero denominator; none otherwise.
std::optional<std::pair<QPoly, QPoly>> pz_small_quotient(ExprId e, ExprId t, const ExprPool& pool) {
  if (!pz_small_powers(e, pool)) return std::nullopt;
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(e, t, pool);
  if (!nd) return std::nullopt;
  qpoly_trim(nd->first);
  qpoly_trim(nd->second);
  if (nd->second.empty() || qpoly_degree(nd->first) > kPzFastPathDegree ||
      qpoly_degree(nd->second) > kPzFastPathDegree) {
    return std::nullopt;
  }
  return nd;
}

// e as a rational function of t with both degrees at most
// kPzFastPathDegree, in lowest terms; none otherwise.
std::optional<RatFn> pz_small_ratfn(ExprId e, ExprId t, const ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> nd = pz_small_quotient(e, t, pool);
  if (!nd) return std::nullopt;
  return RatFn::make(std::move(nd->first), std::move(nd->second));
}

// f·x′(t) as a rational function of t in lowest terms, when f and x(t) are
// quotients of polynomials in t of small degree (the product's degrees at
// most kPzFastPathDegree as well); none otherwise.
std::optional<RatFn> pz_small_product(ExprId f, ExprId x_of_t, ExprId t, const ExprPool& pool) {
  const std::optional<std::pair<QPoly, QPoly>> x = pz_small_quotient(x_of_t, t, pool);
  if (!x) return std::nullopt;
  const std::optional<std::pair<QPoly, QPoly>> g = pz_small_quotient(f, t, pool);
  if (!g) return std::nullopt;
  const auto& [xn, xd] = *x;
  QPoly num = qpoly_mul(g->first, qpoly_sub(qpoly_mul(qpoly_derivative(xn), xd), qpoly_mul(xn, qpoly_derivative(xd))));
  QPoly den = qpoly_mul(g->second, qpoly_mul(xd, xd));
  qpoly_trim(num);
  qpoly_trim(den);
  if (qpoly_degree(num) > kPzFastPathDegree || qpoly_degree(den) > kPzFastPathDegree) return std::nullopt;
  return RatFn::make(std::move(num), std::move(den));
}

// Σ aᵢ·t^(i−k) for a rational function n(t)/(c·t^k); none for any other
// denominator.
std::optional<ExprId> pz_laurent(const RatFn& r, ExprId t, ExprPool& pool) {
  const QPoly& den = r.den;
  const std::int64_t k = qpoly_degree(den);
  for (std::int64_t i = 0; i < k; ++i) {
    if (sgn(den[static_cast<std::size_t>(i)]) != 0) return std::nullopt;
  }
  const BigRat c = den.back();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < r.num.size(); ++i) {
    if (sgn(r.num[i]) == 0) continue;
    BigRat a = r.num[i] / c;
    a.canonicalize();
    const std::int64_t power = static_cast<std::int64_t>(i) - k;
    ExprId tp = power == 0 ? pool.integer(1) : power == 1 ? t : pool.pow(t, pool.integer_i64(power));
    terms.push_back(a == 1 ? tp : pool.mul({rational_to_expr(pool, a), tp}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

RouteResult pz_pipeline(ExprId expr, const PzSubstitution& sub, const PzRewriter& rewrite, const PzAcceptance& accept,
                        const char* tag, ExprPool& pool) {
  std::optional<ExprId> rewritten = rewrite(expr);
  if (!rewritten) return RouteDeclined{};
  // The integrand in t as a small rational function, when the rewritten
  // integrand and x(t) are small rational functions of t: its normal form
  // is that of the simplified product of the rewritten integrand and dx/dt,
  // and everything below depends on that form alone, except the driver's
  // fallback, which gets the simplified product as before.
  std::optional<RatFn> small = pz_small_product(*rewritten, sub.x_of_t, sub.t, pool);
  std::optional<ExprId> product;
  std::optional<ExprId> simplified;
  auto build_product = [&]() -> bool {
    std::optional<ExprId> dx = diff_value(sub.x_of_t, sub.t, pool);
    if (!dx) return false;
    product = pool.mul({*rewritten, pz_simp(*dx, pool)});
    return true;
  };
  if (!small) {
    if (!build_product()) return RouteDeclined{};
    simplified = pz_simp(*product, pool);
    small = pz_small_ratfn(*simplified, sub.t, pool);
  }
  // A polynomial in t, or one over a monomial c·t^k, is handed over
  // expanded into powers of t: the driver's power rule then answers at once,
  // where a product or quotient of factors would go through its slower tiers
  // first.
  const std::optional<ExprId> laurent = small ? pz_laurent(*small, sub.t, pool) : std::nullopt;
  ExprId integrand_t = 0;
  if (laurent) integrand_t = *laurent;
  ExprId G = 0;
  {
    // A small rational integrand in t goes to the rational integrator
    // first (the driver would reach it only after its other tiers, and its
    // f64 verification of a RootSum can fail where the expansion below and
    // the acceptance check succeed); the driver takes what it declines.
    const RootsumPolicyScope scope(1);
    if (auto R = laurent || !small ? std::nullopt : integrate_rational_qpolys(small->num, small->den, sub.t, pool)) {
      G = pz_simp(*R, pool);
    } else {
      if (!laurent) {
        if (!product && !build_product()) return RouteDeclined{};
        integrand_t = simplified ? *simplified : pz_simp(*product, pool);
      }
      IntegrateResult sub_result = integrate(integrand_t, sub.t, pool);
      if (!sub_result.ok()) return RouteDeclined{};
      G = sub_result.value().value;
    }
  }
  std::optional<ExprId> expanded = rootsum_expand(G, pool);
  if (!expanded) return RouteDeclined{};
  const ExprId candidate = substitute_and_simplify(*expanded, sub.t, sub.t_of_x, pool);
  std::optional<ExprId> F = accept(candidate);
  if (!F) return RouteDeclined{};
  DerivationLog log{*F, {}};
  log.push(DerivationStep{tag, expr, *F, {}});
  return log;
}

// The radicand's numerator and denominator, trimmed; none when it is not
// rational in x.
std::optional<std::pair<QPoly, QPoly>> pz_radicand(ExprId R, ExprId x, const ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(R, x, pool);
  if (!r) return std::nullopt;
  qpoly_trim(r->first);
  qpoly_trim(r->second);
  if (r->second.empty()) return std::nullopt;
  return r;
}

const BigRat& pz_coeff(const QPoly& p, std::size_t i) {
  static const BigRat zero(0);
  return i < p.size() ? p[i] : zero;
}

// The integer square root of v ≥ 0 when v is a perfect square.
std::optional<std::int64_t> pz_exact_isqrt(std::int64_t v) {
  auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  if (r * r != v) return std::nullopt;
  return r;
}

// The conic-point search in machine integers, when the coefficients are
// small enough: with L the common denominator of a, b, c and A = aL, B = bL,
// C = cL, the value at x = l/h is n/(L·h²) with n = A·l² + B·l·h + C·h², a
// rational square exactly when n·L is a perfect square, of root √(nL)/(L·h).
// The order of the points tried and the point found are those of the
// rational search; none (not a scan) when the coefficients are too large.
struct PzConicScan {
  std::optional<std::pair<BigRat, BigRat>> point;
};

std::optional<PzConicScan> pz_conic_scan_i64(const BigRat& a, const BigRat& b, const BigRat& c) {
  constexpr long kLimit = 1L << 20;
  BigInt L = 1;
  for (const BigRat* q : {&a, &b, &c}) {
    BigInt g;
    mpz_lcm(g.get_mpz_t(), L.get_mpz_t(), q->get_den_mpz_t());
    L = g;
  }
  if (L > kLimit) return std::nullopt;
  std::int64_t coef[3];
  const BigRat* in[3] = {&a, &b, &c};
  long total = 0;
  for (int i = 0; i < 3; ++i) {
    const BigInt v = in[i]->get_num() * (L / in[i]->get_den());
    if (abs(v) > kLimit) return std::nullopt;
    coef[i] = v.get_si();
    total += std::abs(coef[i]);
  }
  if (total > kLimit) return std::nullopt;
  const std::int64_t Ls = L.get_si();
  PzConicScan out;
  for (long h = 1; h <= kConicPointMaxDenominator; ++h) {
    if (poll_budget()) return out;
    for (long l = -kConicPointMaxNumerator; l <= kConicPointMaxNumerator; ++l) {
      const std::int64_t n = coef[0] * l * l + coef[1] * l * h + coef[2] * h * h;
      if (n <= 0) continue;
      const std::optional<std::int64_t> r = pz_exact_isqrt(n * Ls);
      if (!r) continue;
      BigRat xv(l, h);
      xv.canonicalize();
      BigRat y(BigInt(static_cast<long>(*r)), BigInt(static_cast<long>(Ls * h)));
      y.canonicalize();
      out.point = std::make_pair(xv, y);
      return out;
    }
  }
  return out;
}

}  // namespace

RouteResult algebraic_genus0_euler(ExprId expr, ExprId x, ExprPool& pool) {
  const std::optional<Radical> rad = find_single_radical(expr, x, pool);
  if (!rad || rad->index != 2) return RouteDeclined{};
  std::optional<std::pair<QPoly, QPoly>> nd = pz_radicand(rad->radicand, x, pool);
  if (!nd || qpoly_degree(nd->second) != 0 || qpoly_degree(nd->first) != 2) return RouteDeclined{};
  // A constant denominator d: the radicand is N/d, and N/d is the
  // polynomial the rewriter compares against.
  QPoly N = qpoly_scale(nd->first, BigRat(1) / nd->second[0]);
  qpoly_trim(N);
  const BigRat c = pz_coeff(N, 0), b = pz_coeff(N, 1), a = pz_coeff(N, 2);

  const ExprId t = pool.symbol("$euler_t$", Domain::Real, true);
  const ExprId sqrtP = pool.func("sqrt", {rad->radicand});
  const ExprId t2 = pool.pow(t, pool.integer(2));
  PzSubstitution sub{t, 0, 0};
  ExprId root_of_t = 0;
  if (std::optional<BigRat> alpha = exact_rational_sqrt(a)) {
    const ExprId al = pz_num(*alpha, pool);
    const ExprId den = pool.add({pool.mul({pz_num(2 * *alpha, pool), t}), pz_num(b, pool)});
    sub.x_of_t = pool.mul({pool.add({t2, pz_num(BigRat(-c), pool)}), pool.pow(den, pool.integer(-1))});
    root_of_t = pz_simp(pool.add({t, pool.mul({pz_num(BigRat(-*alpha), pool), sub.x_of_t})}), pool);
    sub.t_of_x = pool.add({sqrtP, pool.mul({al, x})});
  } else if (std::optional<BigRat> gamma = exact_rational_sqrt(c)) {
    const ExprId ga = pz_num(*gamma, pool);
    const ExprId num = pool.add({pool.mul({pz_num(2 * *gamma, pool), t}), pz_num(BigRat(-b), pool)});
    const ExprId den = pool.add({pz_num(a, pool), pool.mul({pool.integer(-1), t2})});
    sub.x_of_t = pool.mul({num, pool.pow(den, pool.integer(-1))});
    root_of_t = pz_simp(pool.add({pool.mul({sub.x_of_t, t}), ga}), pool);
    sub.t_of_x = pool.mul({pool.add({sqrtP, pz_num(BigRat(-*gamma), pool)}), pool.pow(x, pool.integer(-1))});
  } else {
    return RouteDeclined{};
  }
  const ExprId R = rad->radicand;
  auto rewrite = [&](ExprId e) { return rewrite_in_euler_variable(e, x, N, root_of_t, sub.x_of_t, pool); };
  auto accept = [&](ExprId F) -> std::optional<ExprId> {
    auto [ok, G] = check_with_sqrt_normal_form(F, expr, R, x, pool);
    if (!ok) return std::nullopt;
    return G;
  };
  return pz_pipeline(expr, sub, rewrite, accept, "algebraic_genus0_euler", pool);
}

RouteResult algebraic_genus0_parametrize(ExprId expr, ExprId x, ExprPool& pool) {
  const std::optional<Radical> rad = find_single_radical(expr, x, pool);
  if (!rad) return RouteDeclined{};
  std::optional<std::pair<QPoly, QPoly>> nd = pz_radicand(rad->radicand, x, pool);
  if (!nd) return RouteDeclined{};
  const QPoly& N = nd->first;
  const QPoly& D = nd->second;
  const std::int64_t dn = qpoly_degree(N), dd = qpoly_degree(D);
  if (dn > 1 || dd > 1 || (dn <= 0 && dd <= 0)) return RouteDeclined{};
  if (rad->index > static_cast<std::uint64_t>(INT64_MAX)) return RouteDeclined{};
  const BigRat alpha = pz_coeff(N, 1), beta = pz_coeff(N, 0), gamma = pz_coeff(D, 1), delta = pz_coeff(D, 0);
  const std::uint64_t m = rad->index;

  const ExprId s = pool.symbol("$param_s$", Domain::Real, true);
  const ExprId S = pool.intern(node::Pow{s, pool.integer_i64(static_cast<std::int64_t>(m))});
  const ExprId num = pool.add({pool.mul({pz_num(BigRat(-delta), pool), S}), pz_num(beta, pool)});
  const ExprId den = pool.add({pool.mul({pz_num(gamma, pool), S}), pz_num(BigRat(-alpha), pool)});
  PzSubstitution sub{s, pool.mul({num, pool.pow(den, pool.integer(-1))}), 0};
  sub.t_of_x = pool.pow(rad->radicand, pool.rational_i64(1, static_cast<std::int64_t>(m)));
  const ExprId R = rad->radicand;
  auto rewrite = [&](ExprId e) { return rewrite_in_parameter(e, x, N, D, m, s, sub.x_of_t, pool); };
  auto accept = [&](ExprId F) -> std::optional<ExprId> {
    if (!check_genus0_antiderivative(F, expr, R, x, pool)) return std::nullopt;
    return F;
  };
  return pz_pipeline(expr, sub, rewrite, accept, "algebraic_genus0_parametrize", pool);
}

std::optional<std::pair<BigRat, BigRat>> find_conic_point(const BigRat& a, const BigRat& b, const BigRat& c,
                                                          const BigRat& disc) {
  if (sgn(a) != 0) {
    if (std::optional<BigRat> r = exact_rational_sqrt(disc)) {
      BigRat x0 = (*r - b) / (2 * a);
      x0.canonicalize();
      return std::make_pair(x0, BigRat(0));
    }
  }
  if (std::optional<PzConicScan> scan = pz_conic_scan_i64(a, b, c)) return scan->point;
  for (long h = 1; h <= kConicPointMaxDenominator; ++h) {
    // A stop (cancel, clock, memory) ends the search without a point; the
    // driver's next check reports it.
    if (poll_budget()) return std::nullopt;
    for (long l = -kConicPointMaxNumerator; l <= kConicPointMaxNumerator; ++l) {
      BigRat xv(l, h);
      xv.canonicalize();
      BigRat v = (a * xv + b) * xv + c;
      v.canonicalize();
      if (sgn(v) <= 0) continue;
      if (std::optional<BigRat> y = exact_rational_sqrt(v)) return std::make_pair(xv, *y);
    }
  }
  return std::nullopt;
}

RouteResult algebraic_genus0_euler_conic_point(ExprId expr, ExprId x, ExprPool& pool) {
  const std::optional<Radical> rad = find_single_radical(expr, x, pool);
  if (!rad || rad->index != 2) return RouteDeclined{};
  std::optional<std::pair<QPoly, QPoly>> nd = pz_radicand(rad->radicand, x, pool);
  if (!nd || qpoly_degree(nd->second) != 0 || qpoly_degree(nd->first) != 2) return RouteDeclined{};
  QPoly N = qpoly_scale(nd->first, BigRat(1) / nd->second[0]);
  qpoly_trim(N);
  const BigRat c = pz_coeff(N, 0), b = pz_coeff(N, 1), a = pz_coeff(N, 2);
  BigRat disc = b * b - 4 * a * c;
  disc.canonicalize();
  if (sgn(disc) == 0) return RouteDeclined{};
  const std::optional<std::pair<BigRat, BigRat>> point = find_conic_point(a, b, c, disc);
  if (!point) return RouteDeclined{};
  const BigRat& x0 = point->first;
  const BigRat& y0 = point->second;

  const ExprId t = pool.symbol("$euler_t$", Domain::Real, true);
  const ExprId t2 = pool.pow(t, pool.integer(2));
  const ExprId num = pool.add(
      {pool.mul({pz_num(x0, pool), t2}), pz_num(a * x0 + b, pool), pool.mul({pz_num(BigRat(-2 * y0), pool), t})});
  const ExprId den = pool.add({t2, pz_num(BigRat(-a), pool)});
  PzSubstitution sub{t, pz_simp(pool.mul({num, pool.pow(den, pool.integer(-1))}), pool), 0};
  const ExprId root_of_t =
      pz_simp(pool.add({pz_num(y0, pool), pool.mul({t, pool.add({sub.x_of_t, pz_num(BigRat(-x0), pool)})})}), pool);
  const ExprId sqrtP = pool.func("sqrt", {rad->radicand});
  sub.t_of_x = pool.mul({pool.add({sqrtP, pz_num(BigRat(-y0), pool)}),
                         pool.pow(pool.add({x, pz_num(BigRat(-x0), pool)}), pool.integer(-1))});
  const ExprId R = rad->radicand;
  auto rewrite = [&](ExprId e) { return rewrite_in_euler_variable(e, x, N, root_of_t, sub.x_of_t, pool); };
  auto accept = [&](ExprId F) -> std::optional<ExprId> {
    auto [ok, G] = check_with_sqrt_normal_form(F, expr, R, x, pool);
    if (!ok) return std::nullopt;
    return G;
  };
  return pz_pipeline(expr, sub, rewrite, accept, "algebraic_genus0_euler_conic_point", pool);
}

}  // namespace veltrane
