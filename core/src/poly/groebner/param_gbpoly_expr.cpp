// Expressions to polynomials over ℚ(parameters) and back.
//
// The walk is recursive and depth-first, left to right, so the first
// refusal met is the one reported. A power's exponent is examined before
// its base. Exponents are 32-bit: a product or power whose degrees (in the
// variables or in the parameters) could leave that range is refused before
// it is formed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "poly/groebner/gbpoly_expr.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxParamExponent = std::numeric_limits<std::uint32_t>::max();

using ParamConvResult = Result<ParametricGbPoly, SolverError>;

SolverError param_exponent_range() { return SolverError::not_polynomial("exponent exceeds the 32-bit range"); }

std::uint64_t int_poly_degree(const ParamIntPoly& p) {
  std::uint64_t d = 0;
  for (const auto& [v, c] : p.terms) {
    std::uint64_t s = 0;
    for (std::uint32_t x : v) s += x;
    d = std::max(d, s);
  }
  return d;
}

// A bound on every exponent and total degree, in the variables and in the
// parameters, that a product with p can add.
std::uint64_t degree_bound(const ParametricGbPoly& p) {
  std::uint64_t d = 0;
  for (const auto& [e, c] : p.terms) {
    std::uint64_t s = 0;
    for (std::uint32_t x : e) s += x;
    d = std::max({d, s, int_poly_degree(c.num), int_poly_degree(c.den)});
  }
  return d;
}

struct Converter {
  std::span<const ExprId> vars;
  std::span<const ExprId> params;
  const ExprPool& pool;

  std::size_t nv() const { return vars.size(); }
  std::size_t np() const { return params.size(); }

  ParametricGbPoly constant(const ParamCoeff& c) const { return param_gbpoly_constant(c, nv(), np()); }

  Result<ParametricGbPoly, SolverError> mul(const ParametricGbPoly& a, const ParametricGbPoly& b) const {
    if (degree_bound(a) + degree_bound(b) > kMaxParamExponent) return err(param_exponent_range());
    return param_gbpoly_mul(a, b);
  }

  // The constant 1: a product's starting value, which multiplies as the
  // identity without the term loop.
  static bool is_one(const ParametricGbPoly& p) {
    if (p.terms.size() != 1 || !param_coeff_is_one(p.terms.begin()->second)) return false;
    const ExpVector& e = p.terms.begin()->first;
    return std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; });
  }

  ParamConvResult convert(ExprId id) const {
    for (std::size_t j = 0; j < nv(); ++j) {
      if (vars[j] != id) continue;
      ExpVector e(nv(), 0);
      e[j] = 1;
      ParametricGbPoly out{{}, nv(), np()};
      out.terms.emplace(std::move(e), param_coeff_one(np()));
      return out;
    }
    for (std::size_t k = 0; k < np(); ++k) {
      if (params[k] == id) return constant(param_coeff_from_poly(monomial_var(k, np())));
    }
    RingTerm t = expr_to_ring_term(pool, id);
    using K = RingTerm::Kind;
    switch (t.kind) {
      case K::Integer: return constant(param_coeff_from_rational(BigRat(t.integer), np()));
      case K::Rational: return constant(param_coeff_from_rational(t.rational, np()));
      case K::Float: {
        Result<BigRat, SolverError> v = ring_term_float_value(t);
        if (!v.ok()) return err(v.error());
        return constant(param_coeff_from_rational(v.value(), np()));
      }
      case K::Symbol:
        return err(
            SolverError::not_polynomial("free symbol '" + t.name + "' is neither a ring variable nor a parameter"));
      case K::Add: {
        ParametricGbPoly acc{{}, nv(), np()};
        for (ExprId a : t.args) {
          auto part = convert(a);
          if (!part.ok()) return part;
          acc = acc.is_zero() ? std::move(part).value() : param_gbpoly_add(acc, *part);
        }
        return acc;
      }
      case K::Mul: {
        ParametricGbPoly acc = constant(param_coeff_one(np()));
        for (ExprId a : t.args) {
          auto part = convert(a);
          if (!part.ok()) return part;
          if (is_one(acc) && degree_bound(*part) <= kMaxParamExponent) {
            acc = std::move(part).value();
            continue;
          }
          auto prod = mul(acc, *part);
          if (!prod.ok()) return prod;
          acc = std::move(prod).value();
        }
        return acc;
      }
      case K::Pow: return power(t.base, t.exp);
      case K::Func: return err(SolverError::not_polynomial("function '" + t.name + "' is not a polynomial"));
      case K::Other: break;
    }
    return err(SolverError::not_polynomial("unsupported expression node"));
  }

  ParamConvResult power(ExprId base_id, ExprId exp_id) const {
    const auto* ex = std::get_if<node::Integer>(&pool.get(exp_id));
    if (ex == nullptr || !ex->value.fits_slong_p()) {
      return err(SolverError::not_polynomial("symbolic or non-integer exponent"));
    }
    std::int64_t e = ex->value.get_si();
    auto base_r = convert(base_id);
    if (!base_r.ok()) return base_r;
    ParametricGbPoly base = std::move(base_r).value();
    if (e < 0) {
      auto c = param_gbpoly_constant_coeff(base);
      if (!c) {
        return err(SolverError::not_polynomial("negative exponent " + std::to_string(e) +
                                               " on a ring variable; only the coefficient field Q(params) "
                                               "admits denominators"));
      }
      if (c->is_zero()) return err(SolverError::not_polynomial("negative exponent on zero"));
      base = constant(*param_coeff_inverse(*c));
    }
    // |e| as unsigned, also for the most negative value.
    std::uint64_t k = e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    if (k == 0) return constant(param_coeff_one(np()));
    const std::uint64_t d = degree_bound(base);
    if (d > 0 && (k > kMaxParamExponent || d > kMaxParamExponent / k)) return err(param_exponent_range());
    ParametricGbPoly result = constant(param_coeff_one(np()));
    while (k > 0) {
      if (k & 1u) result = param_gbpoly_mul(result, base);
      k >>= 1;
      if (k > 0) base = param_gbpoly_mul(base, base);
    }
    return result;
  }
};

// The factors of one monomial: the symbol itself for exponent 1, a power
// otherwise; nothing for an exponent at a position without a symbol.
bool monomial_factors(const ExpVector& e, std::span<const ExprId> syms, ExprPool& pool, std::vector<ExprId>& out) {
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (e[k] == 0) continue;
    if (k >= syms.size()) return false;
    out.push_back(e[k] == 1 ? syms[k] : pool.pow(syms[k], pool.integer_i64(e[k])));
  }
  return true;
}

// Coefficient (absent when it is exactly 1 and there is a factor) and
// factors as one term.
ExprId join_term(std::optional<ExprId> coeff, std::vector<ExprId> factors, ExprPool& pool) {
  if (coeff) factors.insert(factors.begin(), *coeff);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

ExprId join_sum(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace

Result<ParametricGbPoly, SolverError> expr_to_parametric_gbpoly(ExprId id, std::span<const ExprId> vars,
                                                                std::span<const ExprId> params, const ExprPool& pool) {
  if (pool.holds_infinity(id)) return err(SolverError::infinity());
  // A shared power can make the polynomial astronomically larger than the
  // expression: its estimated size, in the variables and the parameters, is
  // charged to the budget first.
  std::vector<ExprId> symbols(vars.begin(), vars.end());
  symbols.insert(symbols.end(), params.begin(), params.end());
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, id, symbols)) {
    return err(SolverError::not_polynomial(ConversionError::budget_stop(*stop)));
  }
  return Converter{vars, params, pool}.convert(id);
}

std::optional<ExprId> int_poly_to_expr(const ParamIntPoly& p, std::span<const ExprId> params, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [v, c] : p.terms) {
    std::vector<ExprId> factors;
    if (!monomial_factors(v, params, pool, factors)) return std::nullopt;
    std::optional<ExprId> coeff;
    if (c != 1 || factors.empty()) coeff = pool.from_number(ExactNumber{c});
    terms.push_back(join_term(coeff, std::move(factors), pool));
  }
  return join_sum(std::move(terms), pool);
}

std::optional<ExprId> param_coeff_to_expr(const ParamCoeff& c, std::span<const ExprId> params, ExprPool& pool) {
  auto num = int_poly_to_expr(c.num, params, pool);
  if (!num) return std::nullopt;
  if (int_poly_is_one(c.den)) return num;
  auto den = int_poly_to_expr(c.den, params, pool);
  if (!den) return std::nullopt;
  return pool.mul({*num, pool.pow(*den, pool.integer(-1))});
}

std::optional<ExprId> param_gbpoly_to_expr(const ParametricGbPoly& p, std::span<const ExprId> vars,
                                           std::span<const ExprId> params, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    std::vector<ExprId> factors;
    if (!monomial_factors(e, vars, pool, factors)) return std::nullopt;
    std::optional<ExprId> coeff;
    if (!param_coeff_is_one(c) || factors.empty()) {
      coeff = param_coeff_to_expr(c, params, pool);
      if (!coeff) return std::nullopt;
    }
    terms.push_back(join_term(coeff, std::move(factors), pool));
  }
  return join_sum(std::move(terms), pool);
}

}  // namespace veltrane
