// The exact RootSum test (see the header). Elements of ℚ[t]/(r) are FLINT
// rational polynomials reduced modulo r; one common denominator per element
// keeps the products of coefficients with thousands of digits cheap.
#include "integrate/rootsum_derivative_check.hpp"

#include <flint/fmpq_poly.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "integrate/rational_integrate.hpp"
#include "integrate/integrand_tests.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// One owned FLINT rational polynomial.
using RdcPoly = FmpqPoly;

bool rdc_stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

RdcPoly rdc_from_qpoly(const QPoly& q) {
  RdcPoly out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (q[i] != 0) fmpq_poly_set_coeff_mpq(out.get(), static_cast<slong>(i), q[i].get_mpq_t());
  }
  return out;
}

// One RootSum read as r(t) and G(t, x): G[i] the coefficient of xⁱ in ℚ[t].
struct RdcRootSum {
  QPoly r;
  std::vector<QPoly> g;
};

// The power of var in a factor (var, var^k with an integer k ≥ 0), or none.
std::optional<std::int64_t> rdc_var_power(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return 1;
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e)); p != nullptr && p->base == var) {
    if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
        k != nullptr && k->value >= 0 && k->value.fits_slong_p()) {
      return k->value.get_si();
    }
  }
  return std::nullopt;
}

// G as a polynomial in var over ℚ[t]: every term a power of var times a
// constant polynomial in t.
std::optional<std::vector<QPoly>> rdc_bivariate(ExprId g, ExprId t, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(g))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(g);
  }
  std::vector<QPoly> out;
  for (ExprId term : terms) {
    std::int64_t e = 0;
    std::vector<ExprId> rest;
    if (std::optional<std::int64_t> k = rdc_var_power(term, var, pool)) {
      e = *k;
    } else if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
      const std::vector<ExprId> factors(m->args.begin(), m->args.end());
      for (ExprId a : factors) {
        if (std::optional<std::int64_t> ka = rdc_var_power(a, var, pool)) {
          e += *ka;
        } else {
          rest.push_back(a);
        }
      }
    } else {
      rest.push_back(term);
    }
    ExprId coeff = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    if (contains_var(coeff, var, pool) || e > 4096) return std::nullopt;
    std::optional<QPoly> c = expr_to_qpoly(coeff, t, pool);
    if (!c) return std::nullopt;
    const auto idx = static_cast<std::size_t>(e);
    if (out.size() <= idx) out.resize(idx + 1);
    out[idx] = qpoly_add(out[idx], *c);
  }
  return out;
}

// RootSum(r(t), t, t·log(G)) with r a polynomial of degree ≥ 1 in t.
std::optional<RdcRootSum> rdc_read(const node::RootSum& rs, ExprId var, ExprPool& pool) {
  const ExprId t = rs.var;
  const auto* body = std::get_if<node::Mul>(&pool.get(rs.body));
  if (body == nullptr || body->args.size() != 2) return std::nullopt;
  ExprId log_arg = 0;
  bool has_t = false, has_log = false;
  for (ExprId a : body->args) {
    if (a == t) {
      has_t = true;
    } else if (const auto* fn = std::get_if<node::Func>(&pool.get(a));
               fn != nullptr && fn->name == "log" && fn->args.size() == 1) {
      has_log = true;
      log_arg = fn->args[0];
    }
  }
  if (!has_t || !has_log) return std::nullopt;
  std::optional<QPoly> r = expr_to_qpoly(rs.poly, t, pool);
  if (!r || qpoly_degree(*r) < 1) return std::nullopt;
  std::optional<std::vector<QPoly>> g = rdc_bivariate(log_arg, t, var, pool);
  if (!g) return std::nullopt;
  return RdcRootSum{qpoly_monic(*r), std::move(*g)};
}

std::vector<QPoly> rdc_trimmed(std::vector<QPoly> g) {
  while (!g.empty() && g.back().empty()) g.pop_back();
  return g;
}

// A mod G in (ℚ[t]/(r))[x] is zero, for G monic of degree d ≥ 1 in x.
// Coefficients of A and G are reduced modulo r on entry.
std::optional<bool> rdc_divides(std::vector<RdcPoly> a, const std::vector<RdcPoly>& g, const RdcPoly& r) {
  const std::size_t d = g.size() - 1;
  RdcPoly prod;
  for (std::size_t i = a.size(); i-- > d;) {
    if (rdc_stopped()) return std::nullopt;
    fmpq_poly_rem(a[i].get(), a[i].get(), r.get());
    if (fmpq_poly_is_zero(a[i].get())) continue;
    for (std::size_t j = 0; j < d; ++j) {
      if (fmpq_poly_is_zero(g[j].get())) continue;
      fmpq_poly_mul(prod.get(), a[i].get(), g[j].get());
      fmpq_poly_sub(a[i - d + j].get(), a[i - d + j].get(), prod.get());
      fmpq_poly_rem(a[i - d + j].get(), a[i - d + j].get(), r.get());
    }
  }
  for (std::size_t i = 0; i < d && i < a.size(); ++i) {
    fmpq_poly_rem(a[i].get(), a[i].get(), r.get());
    if (!fmpq_poly_is_zero(a[i].get())) return false;
  }
  return true;
}

// The numerator/denominator of a rational expression, read as it stands or
// after simplification.
std::optional<RatFn> rdc_ratfn(ExprId e, ExprId var, ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(e, var, pool);
  if (!nd) nd = expr_to_ratfn(simplify(e, pool).value, var, pool);
  if (!nd) return std::nullopt;
  qpoly_trim(nd->second);
  if (nd->second.empty()) return std::nullopt;
  return RatFn::make(std::move(nd->first), std::move(nd->second));
}

// The RootSum terms of F, read, and the other terms; none when a RootSum
// term has another shape or there is none.
struct RdcSplit {
  std::vector<RdcRootSum> sums;
  std::vector<ExprId> rest;
};

std::optional<RdcSplit> rdc_split(ExprId F, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(F))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(F);
  }
  RdcSplit out;
  for (ExprId term : terms) {
    if (const auto* rs = std::get_if<node::RootSum>(&pool.get(term))) {
      const node::RootSum copy = *rs;
      std::optional<RdcRootSum> read = rdc_read(copy, var, pool);
      if (!read) return std::nullopt;
      read->g = rdc_trimmed(std::move(read->g));
      if (read->g.size() < 2) return std::nullopt;
      out.sums.push_back(std::move(*read));
    } else {
      out.rest.push_back(term);
    }
  }
  if (out.sums.empty()) return std::nullopt;
  return out;
}

// G over ℚ[t]/(r) as FLINT polynomials, coefficients reduced; none unless
// G is monic in x modulo r.
std::optional<std::vector<RdcPoly>> rdc_monic_over(const RdcRootSum& s, const RdcPoly& r) {
  std::vector<RdcPoly> g;
  for (const QPoly& c : s.g) {
    RdcPoly e = rdc_from_qpoly(c);
    fmpq_poly_rem(e.get(), e.get(), r.get());
    g.push_back(std::move(e));
  }
  if (!fmpq_poly_is_one(g.back().get())) return std::nullopt;
  return g;
}

// A polynomial over ℚ with coefficients c₀ + c₁·t in ℚ[t].
std::vector<RdcPoly> rdc_linear_in_t(const QPoly& c0, const QPoly& c1) {
  std::vector<RdcPoly> out;
  for (std::size_t i = 0; i < std::max(c0.size(), c1.size()); ++i) {
    QPoly c{i < c0.size() ? c0[i] : BigRat(0), i < c1.size() ? c1[i] : BigRat(0)};
    qpoly_trim(c);
    out.push_back(rdc_from_qpoly(c));
  }
  return out;
}

// The derivative of the RootSums is n/h, by the conditions of the header.
bool rdc_certify(const std::vector<RdcRootSum>& sums, const QPoly& n, const QPoly& h) {
  const std::int64_t deg_h = qpoly_degree(h);
  if (n.empty() || qpoly_degree(n) >= deg_h) return false;
  if (qpoly_degree(qpoly_gcd(h, qpoly_derivative(h))) != 0) return false;
  // All the α distinct, and the degrees add up to deg h.
  QPoly all = qpoly_one();
  std::int64_t total = 0;
  for (const RdcRootSum& s : sums) {
    all = qpoly_mul(all, s.r);
    total += qpoly_degree(s.r) * static_cast<std::int64_t>(s.g.size() - 1);
  }
  if (total != deg_h || qpoly_degree(qpoly_gcd(all, qpoly_derivative(all))) != 0) return false;
  const QPoly minus_dh = qpoly_scale(qpoly_derivative(h), BigRat(-1));
  for (const RdcRootSum& s : sums) {
    if (rdc_stopped()) return false;
    const RdcPoly r = rdc_from_qpoly(s.r);
    const std::optional<std::vector<RdcPoly>> g = rdc_monic_over(s, r);
    if (!g) return false;
    const std::optional<bool> divides_h = rdc_divides(rdc_linear_in_t(h, {}), *g, r);
    if (!divides_h || !*divides_h) return false;
    // n − t·h′
    const std::optional<bool> divides_n = rdc_divides(rdc_linear_in_t(n, minus_dh), *g, r);
    if (!divides_n || !*divides_n) return false;
  }
  return true;
}

ExprId rdc_sum(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace

bool rootsum_derivative_equals(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  std::optional<RdcSplit> split = rdc_split(F, var, pool);
  if (!split) return false;
  // n/h = f − E′.
  std::optional<RatFn> target = rdc_ratfn(f, var, pool);
  if (!target) return false;
  if (!split->rest.empty()) {
    const std::optional<ExprId> d = diff_value(rdc_sum(std::move(split->rest), pool), var, pool);
    if (!d) return false;
    std::optional<RatFn> de = rdc_ratfn(*d, var, pool);
    if (!de) return false;
    target = RatFn::add(*target, RatFn::neg(*de));
  }
  return rdc_certify(split->sums, target->num, target->den);
}

std::optional<RootSumSplitCheck> rootsum_split_check(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  std::optional<RdcSplit> split = rdc_split(F, var, pool);
  if (!split) return std::nullopt;
  const std::optional<RatFn> target = rdc_ratfn(f, var, pool);
  if (!target) return std::nullopt;
  // The simple-pole part a/s of f after Hermite reduction, by irreducible
  // factor of s.
  const QPoly rem = qpoly_divrem(target->num, target->den).second;
  if (rem.empty()) return std::nullopt;
  std::optional<RationalHermite> hr = hermite_reduce_rational(rem, target->den, var, pool);
  if (!hr) return std::nullopt;
  const RatFn simple = RatFn::make(hr->a, hr->s);
  if (simple.is_zero() || rdc_stopped()) return std::nullopt;
  std::optional<std::vector<QPoly>> factors = qpoly_irreducible_factors(simple.den, var, pool);
  if (!factors || factors->empty()) return std::nullopt;
  std::optional<std::vector<QPoly>> numerators = partial_fraction_numerators(simple.num, *factors);
  if (!numerators || numerators->size() != factors->size()) return std::nullopt;
  // The factors some log argument divides.
  QPoly h = qpoly_one();
  std::vector<std::size_t> covered;
  for (std::size_t i = 0; i < factors->size(); ++i) {
    for (const RdcRootSum& s : split->sums) {
      if (rdc_stopped()) return std::nullopt;
      const RdcPoly r = rdc_from_qpoly(s.r);
      const std::optional<std::vector<RdcPoly>> g = rdc_monic_over(s, r);
      if (!g || qpoly_degree((*factors)[i]) < static_cast<std::int64_t>(g->size() - 1)) continue;
      const std::optional<bool> d = rdc_divides(rdc_linear_in_t((*factors)[i], {}), *g, r);
      if (d && *d) {
        covered.push_back(i);
        h = qpoly_mul(h, (*factors)[i]);
        break;
      }
    }
  }
  if (covered.empty()) return std::nullopt;
  QPoly n;
  for (std::size_t i : covered) n = qpoly_add(n, qpoly_mul((*numerators)[i], qpoly_quo(h, (*factors)[i])));
  if (!rdc_certify(split->sums, n, h)) return std::nullopt;
  const RatFn left = RatFn::add(*target, RatFn::neg(RatFn::make(n, h)));
  const ExprId left_expr =
      pool.mul({qpoly_to_expr(left.num, var, pool), pool.pow(qpoly_to_expr(left.den, var, pool), pool.integer(-1))});
  return RootSumSplitCheck{rdc_sum(std::move(split->rest), pool), left_expr};
}

}  // namespace veltrane
