// Undetermined coefficients. For a constant-coefficient equation
// c0·y + c1·y' + ... + cn·y⁽ⁿ⁾ = r whose forcing term is a polynomial of
// degree d times e^(a·x) times at most one cos(ω·x) or sin(ω·x) (a and ω
// numbers), the textbook ansatz
//
//   x^s · Σ_{k=0..d} x^k · [cos(ωx), sin(ωx)] · e^(ax)
//
// is built, s being the number of homogeneous basis members with the same
// rate and frequency (the resonance).
//
// When the input is exact (rational coefficients ck, rational a and ω, and a
// polynomial part with rational coefficients) the unknown coefficients are
// found exactly: every ansatz term and r are held as e^(ax)·(P·cos ωx +
// Q·sin ωx) with P, Q in ℚ[x], the operator acts on (P, Q) by
//
//   D (P, Q) = (a·P + P' + ω·Q, a·Q + Q' − ω·P),
//
// and matching the coefficients of x^e·cos and x^e·sin gives a linear system
// over ℚ whose solution is the particular solution itself (the functions
// x^e·e^(ax)·cos ωx, x^e·e^(ax)·sin ωx are linearly independent, so any
// solution of the system is one of the equation). An inconsistent system
// declines.
//
// Any other input is collocated in f64: the images L[t] of the ansatz terms
// and r are sampled at the points 0.37 + 0.53·i, the square system is
// solved by Gauss–Jordan elimination, and every coefficient is snapped back
// to an exact number with a denominator of at most 12 (a Float otherwise).
// Nothing here is trusted on its own: the caller sends the assembled
// solution through the verification gate. Any other shape, an unevaluable
// sample or a singular system declines, and the caller falls back to
// variation of parameters.
//
// An ansatz of more than kMaxAnsatzTerms terms also declines: a system that
// large is too ill-conditioned in f64 to snap to exact values, and the
// degree of a polynomial forcing term is otherwise unbounded.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrate/risch/radical_coords.hpp"
#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::dsolve_detail {

namespace {

constexpr std::size_t kMaxAnsatzTerms = 64;

// e^(a·x)·(cos_part·cos(ω·x) + sin_part·sin(ω·x)) over ℚ; without a
// trigonometric factor ω = 0 and only cos_part is used.
struct ExactTrigExp {
  BigRat rate;
  BigRat omega;
  QPoly cos_part;
  QPoly sin_part;
};

struct ForcingShape {
  std::uint64_t degree = 0;
  double rate = 0;
  bool trig = false;
  double omega = 0;
  // The forcing term exactly, when its rate, frequency and polynomial part
  // are rational.
  std::optional<ExactTrigExp> exact;
};

// The rational c of u = c·x, when there is one.
std::optional<BigRat> exact_linear_coefficient(ExprId u, ExprId x, ExprPool& pool) {
  std::optional<ExprId> c = linear_coefficient(u, x, pool);
  if (!c) return std::nullopt;
  return expr_to_qpoly_term(*c, pool);
}

// The one argument of a call named `name`, if e is one.
std::optional<ExprId> collocation_unary_arg(const ExprPool& pool, ExprId e, std::string_view name) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1 || f->name != name) return std::nullopt;
  return f->args[0];
}

std::optional<ExprId> collocation_trig_arg(const ExprPool& pool, ExprId e) {
  if (auto u = collocation_unary_arg(pool, e, "cos")) return u;
  return collocation_unary_arg(pool, e, "sin");
}

std::vector<ExprId> collocation_factors(const ExprPool& pool, ExprId e) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) return {m->args.begin(), m->args.end()};
  return {e};
}

std::optional<ForcingShape> forcing_shape(ExprId r, ExprId x, ExprPool& pool) {
  ForcingShape shape;
  if (pool.kind(r) == NodeKind::Add) {
    if (std::optional<std::uint64_t> d = polynomial_degree_in(r, x, pool)) {
      shape.degree = *d;
      if (std::optional<QPoly> p = expr_to_qpoly(r, x, pool)) shape.exact = ExactTrigExp{0, 0, std::move(*p), {}};
      return shape;
    }
  }
  // The exact form survives while every rate and frequency is rational and
  // there is at most one trigonometric factor.
  bool exact = true;
  BigRat rate = 0;
  BigRat omega = 0;
  bool sine = false;
  bool negated = false;
  std::vector<ExprId> kept;
  for (ExprId g : collocation_factors(pool, r)) {
    if (std::optional<ExprId> u = collocation_unary_arg(pool, g, "exp")) {
      std::optional<double> c = numeric_linear_coefficient(*u, x, pool);
      if (!c) return std::nullopt;
      shape.rate += *c;
      std::optional<BigRat> q = exact ? exact_linear_coefficient(*u, x, pool) : std::nullopt;
      if (q) rate += *q;
      exact = exact && q.has_value();
    } else if (std::optional<ExprId> w = collocation_trig_arg(pool, g)) {
      std::optional<double> c = numeric_linear_coefficient(*w, x, pool);
      if (!c) return std::nullopt;
      std::optional<BigRat> q = exact && !shape.trig ? exact_linear_coefficient(*w, x, pool) : std::nullopt;
      exact = exact && q.has_value();
      if (q) {
        sine = collocation_unary_arg(pool, g, "sin").has_value();
        negated = sine && sgn(*q) < 0;  // sin(−ωx) = −sin(ωx)
        omega = abs(*q);
      }
      shape.omega = std::abs(*c);
      shape.trig = true;
    } else if (!contains(pool, g, x) || polynomial_degree_in(g, x, pool)) {
      kept.push_back(g);
    } else {
      return std::nullopt;
    }
  }
  const ExprId poly = expanded_value(kept.empty() ? pool.integer(1) : pool.mul(kept), pool);
  std::optional<std::uint64_t> d = polynomial_degree_in(poly, x, pool);
  if (!d) return std::nullopt;
  shape.degree = *d;
  std::optional<QPoly> p = exact ? expr_to_qpoly(poly, x, pool) : std::nullopt;
  if (p) {
    if (negated) *p = qpoly_scale(*p, BigRat(-1));
    shape.exact = sine ? ExactTrigExp{rate, omega, {}, std::move(*p)} : ExactTrigExp{rate, omega, std::move(*p), {}};
  }
  return shape;
}

// How many basis members share the forcing term's rate (and frequency).
std::uint64_t resonance(const std::vector<ExprId>& basis, const ForcingShape& shape, ExprId x, ExprPool& pool) {
  std::uint64_t matches = 0;
  for (ExprId b : basis) {
    double rate = 0;
    bool trig = false;
    double omega = 0;
    for (ExprId g : collocation_factors(pool, b)) {
      if (std::optional<ExprId> u = collocation_unary_arg(pool, g, "exp")) {
        if (std::optional<double> c = numeric_linear_coefficient(*u, x, pool)) rate += *c;
      } else if (std::optional<ExprId> w = collocation_trig_arg(pool, g)) {
        if (std::optional<double> c = numeric_linear_coefficient(*w, x, pool)) {
          trig = true;
          omega = std::abs(*c);
        }
      }
    }
    if (std::abs(rate - shape.rate) >= 1e-7) continue;
    if (!trig && !shape.trig) ++matches;
    if (trig && shape.trig && std::abs(omega - shape.omega) < 1e-7) ++matches;
  }
  return shape.trig ? matches / 2 : matches;
}

ExprId power_of_x(ExprId x, std::uint64_t k, ExprPool& pool) {
  if (k == 0) return pool.integer(1);
  return pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)));
}

// The coefficients of c0·t + c1·t' + ... + cn·t⁽ⁿ⁾ for t = e^(ax)·(P·cos ωx +
// Q·sin ωx), each derivative taken as D (P, Q) = (aP + P' + ωQ, aQ + Q' − ωP).
std::pair<QPoly, QPoly> exact_image(const std::vector<BigRat>& coefficients, const ExactTrigExp& shape, QPoly p,
                                    QPoly q) {
  QPoly image_cos;
  QPoly image_sin;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    if (i > 0) {
      QPoly next_p = qpoly_add(qpoly_add(qpoly_scale(p, shape.rate), qpoly_derivative(p)), qpoly_scale(q, shape.omega));
      QPoly next_q = qpoly_sub(qpoly_add(qpoly_scale(q, shape.rate), qpoly_derivative(q)), qpoly_scale(p, shape.omega));
      p = std::move(next_p);
      q = std::move(next_q);
    }
    image_cos = qpoly_add(image_cos, qpoly_scale(p, coefficients[i]));
    image_sin = qpoly_add(image_sin, qpoly_scale(q, coefficients[i]));
  }
  return {std::move(image_cos), std::move(image_sin)};
}

BigRat coefficient_at(const QPoly& p, std::size_t e) { return e < p.size() ? p[e] : BigRat(0); }

// The rational values of the ansatz coefficients, one per term: term (k, m)
// is x^(k+s)·m·e^(ax) with m = 1, or cos then sin. None when the matched
// coefficients are inconsistent or the budget stopped the solve (recorded).
std::optional<std::vector<BigRat>> exact_ansatz_values(const std::vector<BigRat>& coefficients,
                                                       const ExactTrigExp& forcing, std::uint64_t degree,
                                                       std::uint64_t s, bool trig, DsolveContext& ctx) {
  std::vector<std::pair<QPoly, QPoly>> images;
  for (std::uint64_t k = 0; k <= degree; ++k) {
    QPoly power(k + s + 1);
    power.back() = 1;
    images.push_back(exact_image(coefficients, forcing, power, {}));
    if (trig) images.push_back(exact_image(coefficients, forcing, {}, power));
  }
  std::size_t length = std::max(forcing.cos_part.size(), forcing.sin_part.size());
  for (const auto& [c, sn] : images) length = std::max({length, c.size(), sn.size()});
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
  for (int part = 0; part < (trig ? 2 : 1); ++part) {
    for (std::size_t e = 0; e < length; ++e) {
      std::vector<BigRat> row;
      for (const auto& [c, sn] : images) row.push_back(coefficient_at(part == 0 ? c : sn, e));
      rows.push_back(std::move(row));
      rhs.push_back(coefficient_at(part == 0 ? forcing.cos_part : forcing.sin_part, e));
    }
  }
  RationalSolve solved = rational_linear_solve(std::move(rows), std::move(rhs), images.size());
  if (solved.stop) ctx.stop = solved.stop;
  return std::move(solved.solution);
}

// The rationals of the coefficient list, when every entry is one.
std::optional<std::vector<BigRat>> exact_coefficients(const std::vector<ExprId>& coefficients, const ExprPool& pool) {
  std::vector<BigRat> out;
  for (ExprId c : coefficients) {
    std::optional<BigRat> q = expr_to_qpoly_term(c, pool);
    if (!q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

}  // namespace

ExprId float_to_exact(ExprPool& pool, double v) {
  if (!std::isfinite(v)) return pool.float_(53, v);
  if (v == std::round(v)) {
    // Beyond the 64-bit range every double is an integer: take it exactly.
    if (std::abs(v) < 9.2e18) return pool.integer_i64(static_cast<std::int64_t>(v));
    return pool.intern(node::Integer{BigInt(v)});
  }
  for (int k = 2; k <= 12; ++k) {
    const double scaled = v * k;
    if (std::abs(scaled - std::round(scaled)) < 1e-9) {
      return pool.rational_i64(static_cast<std::int64_t>(std::round(scaled)), k);
    }
  }
  return pool.float_(53, v);
}

std::optional<ExprId> linear_coefficient(ExprId u, ExprId x, ExprPool& pool) {
  auto c = differentiate_or_message(u, x, pool);
  if (!c.ok() || contains(pool, c.value(), x)) return std::nullopt;
  if (!is_zero_expanded(simplified_difference(u, expanded_value(pool.mul({c.value(), x}), pool), pool), pool)) {
    return std::nullopt;
  }
  return c.value();
}

std::optional<double> numeric_linear_coefficient(ExprId u, ExprId x, ExprPool& pool) {
  std::optional<ExprId> c = linear_coefficient(u, x, pool);
  if (!c) return std::nullopt;
  return const_to_f64(*c, pool);
}

std::optional<std::uint64_t> polynomial_degree_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  if (!occurs_in(pool, e, x)) return 0;
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::uint64_t best = 0;
    for (ExprId t : a->args) {
      std::optional<std::uint64_t> d = polynomial_degree_in(t, x, pool);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::uint64_t total = 0;
    for (ExprId t : m->args) {
      std::optional<std::uint64_t> d = polynomial_degree_in(t, x, pool);
      if (!d || __builtin_add_overflow(total, *d, &total)) return std::nullopt;
    }
    return total;
  }
  if (const auto* p = std::get_if<node::Pow>(&n); p != nullptr && p->base == x) {
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    if (k != nullptr && sgn(k->value) >= 0 && k->value.fits_slong_p()) {
      return static_cast<std::uint64_t>(k->value.get_si());
    }
  }
  return std::nullopt;
}

std::optional<std::vector<double>> gauss_jordan_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pivot = i;
    for (std::size_t r = i + 1; r < n; ++r) {
      if (std::abs(a[r][i]) > std::abs(a[pivot][i])) pivot = r;
    }
    if (std::abs(a[pivot][i]) < 1e-12) return std::nullopt;
    std::swap(a[i], a[pivot]);
    std::swap(b[i], b[pivot]);
    for (std::size_t l = 0; l < n; ++l) {
      if (l == i) continue;
      const double u = a[l][i] / a[i][i];
      for (std::size_t k = i; k < n; ++k) a[l][k] -= u * a[i][k];
      b[l] -= u * b[i];
    }
  }
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = b[i] / a[i][i];
  return v;
}

std::optional<double> eval_at_point(ExprId e, ExprId x, double v, const ExprPool& pool) {
  RealBindings bindings;
  bindings.emplace(x, v);
  return verify_eval_real(e, bindings, pool);
}

MaybeExpr undetermined_coefficients(ExprId x, const std::vector<ExprId>& coefficients, ExprId r,
                                    const std::vector<ExprId>& basis, DsolveContext& ctx, ExprPool& pool) {
  const std::optional<ExprId> declined;
  std::optional<ForcingShape> shape = forcing_shape(r, x, pool);
  if (!shape) return declined;
  std::optional<std::vector<BigRat>> exact = shape->exact ? exact_coefficients(coefficients, pool) : std::nullopt;
  // Exact input keeps its rate and frequency exact; f64 ones are snapped.
  auto number = [&](double v, const BigRat* q) {
    return q != nullptr ? rational_to_expr(pool, *q) : float_to_exact(pool, v);
  };
  std::optional<ExprId> e;
  if (shape->rate != 0) {
    const ExprId a = number(shape->rate, exact ? &shape->exact->rate : nullptr);
    e = expanded_value(pool.func("exp", {expanded_value(pool.mul({a, x}), pool)}), pool);
  }
  std::vector<ExprId> multipliers{pool.integer(1)};
  if (shape->trig) {
    const ExprId w = expanded_value(pool.mul({number(shape->omega, exact ? &shape->exact->omega : nullptr), x}), pool);
    multipliers = {pool.func("cos", {w}), pool.func("sin", {w})};
  }
  if (shape->degree >= kMaxAnsatzTerms || (shape->degree + 1) * multipliers.size() > kMaxAnsatzTerms) {
    return declined;
  }
  const std::uint64_t s = basis.empty() ? 0 : resonance(basis, *shape, x, pool);
  if (s > std::numeric_limits<std::uint32_t>::max()) return declined;

  std::vector<ExprId> terms;
  for (std::uint64_t k = 0; k <= shape->degree; ++k) {
    for (ExprId m : multipliers) {
      std::vector<ExprId> factors{power_of_x(x, k + s, pool), m};
      if (e) factors.push_back(*e);
      terms.push_back(expanded_value(pool.mul(factors), pool));
    }
  }
  auto assemble = [&](auto&& value_node) {
    std::vector<ExprId> sum;
    for (std::size_t j = 0; j < terms.size(); ++j) sum.push_back(pool.mul({value_node(j), terms[j]}));
    return std::optional<ExprId>(expanded_value(pool.add(sum), pool));
  };
  if (exact) {
    std::optional<std::vector<BigRat>> values =
        exact_ansatz_values(*exact, *shape->exact, shape->degree, s, shape->trig, ctx);
    if (!values) return declined;
    return assemble([&](std::size_t j) { return rational_to_expr(pool, (*values)[j]); });
  }

  std::vector<ExprId> images;
  for (ExprId t : terms) {
    std::vector<ExprId> sum{pool.mul({coefficients[0], t})};
    ExprId derivative = t;
    for (std::size_t i = 1; i < coefficients.size(); ++i) {
      if (budget_stopped(ctx)) return declined;
      auto d = differentiate_or_message(derivative, x, pool);
      if (!d.ok()) return err(std::move(d.error()));
      derivative = d.value();
      sum.push_back(pool.mul({coefficients[i], derivative}));
    }
    images.push_back(expanded_value(pool.add(sum), pool));
  }

  const std::size_t n = terms.size();
  std::vector<std::vector<double>> rows(n, std::vector<double>(n));
  std::vector<double> rhs(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (budget_stopped(ctx)) return declined;
    const double point = static_cast<double>(i) * 0.53 + 0.37;
    for (std::size_t j = 0; j < n; ++j) {
      std::optional<double> v = eval_at_point(images[j], x, point, pool);
      if (!v) return declined;
      rows[i][j] = *v;
    }
    std::optional<double> v = eval_at_point(r, x, point, pool);
    if (!v) return declined;
    rhs[i] = *v;
  }
  std::optional<std::vector<double>> solution = gauss_jordan_solve(std::move(rows), std::move(rhs));
  if (!solution) return declined;
  return assemble([&](std::size_t j) { return float_to_exact(pool, (*solution)[j]); });
}

}  // namespace veltrane::dsolve_detail
