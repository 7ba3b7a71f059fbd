// Rational equations as polynomials: the numerator N, the denominator D and
// the re-test polynomial K of one expression. Denominators are multiplied out
// as written; no gcd is cancelled, so N may share factors with D.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "solver/solve.hpp"
#include "solver/solve_records.hpp"

namespace veltrane {
namespace {

using RationalResult = Result<RationalPolys, SolverError>;

constexpr std::uint64_t kRationalMaxExponent = std::numeric_limits<std::uint32_t>::max();
// Powers whose expansion could hold more terms than this are refused rather
// than expanded (the expansion polls nothing and could run for hours).
constexpr double kRationalMaxPowerTerms = 4.0e6;

SolverError rational_too_large() { return SolverError::not_polynomial("integer exponent too large to expand"); }
SolverError rational_product_too_large() { return SolverError::not_polynomial("product too large to multiply out"); }

// The largest exponent of each variable.
std::vector<std::uint64_t> rational_degrees(const GbPoly& p) {
  std::vector<std::uint64_t> d(p.n_vars, 0);
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) d[k] = std::max<std::uint64_t>(d[k], e[k]);
  }
  return d;
}

// The product's exponents stay in 32 bits (the top exponents of a product
// are the sums of the factors').
bool rational_product_fits(const GbPoly& a, const GbPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  const std::vector<std::uint64_t> da = rational_degrees(a);
  const std::vector<std::uint64_t> db = rational_degrees(b);
  for (std::size_t k = 0; k < da.size() && k < db.size(); ++k) {
    if (da[k] + db[k] > kRationalMaxExponent) return false;
  }
  return true;
}

// One multiplication cannot be interrupted, so products beyond these sizes
// are refused: more term pairs, or more limb products of the coefficients
// (the sum over the pairs of the product of their sizes in limbs, which is
// the product of the two polynomials' total coefficient sizes).
constexpr double kRationalMaxTermProducts = 1.0e6;
constexpr double kRationalMaxLimbProducts = 5.0e7;

double rational_coeff_limbs(const GbPoly& p) {
  double limbs = 0;
  for (const BigRat& c : p.coeffs) {
    limbs += static_cast<double>(mpz_size(c.get_num_mpz_t()) + mpz_size(c.get_den_mpz_t()));
  }
  return limbs;
}

Result<GbPoly, SolverError> rational_mul(const GbPoly& a, const GbPoly& b) {
  if (gbpoly_is_one(a)) return b;
  if (gbpoly_is_one(b)) return a;
  if (!rational_product_fits(a, b)) return err(rational_too_large());
  if (static_cast<double>(a.size()) * static_cast<double>(b.size()) > kRationalMaxTermProducts ||
      rational_coeff_limbs(a) * rational_coeff_limbs(b) > kRationalMaxLimbProducts) {
    return err(rational_product_too_large());
  }
  if (std::optional<BudgetExceeded> stop = check_budget()) return err(solve_budget_stop(*stop));
  return gbpoly_mul(a, b);
}

// acc · p into acc, the product rational_mul(acc, p) gives; a factor 1 costs
// no multiplication and, when acc is 1, p is taken over (moved when it is a
// temporary) instead of copied.
template <class Factor>
std::optional<SolverError> rational_mul_into(GbPoly& acc, Factor&& p) {
  if (gbpoly_is_one(acc)) {
    acc = std::forward<Factor>(p);
    return std::nullopt;
  }
  if (gbpoly_is_one(p)) return std::nullopt;
  Result<GbPoly, SolverError> r = rational_mul(acc, p);
  if (!r.ok()) return r.error();
  acc = std::move(r).value();
  return std::nullopt;
}

// p^k by square-and-multiply through rational_mul.
Result<GbPoly, SolverError> rational_pow(const GbPoly& p, std::uint64_t k) {
  GbPoly result = gbpoly_constant(BigRat(1), p.n_vars);
  GbPoly base = p;
  while (k > 0) {
    if ((k & 1u) != 0) {
      Result<GbPoly, SolverError> r = rational_mul(result, base);
      if (!r.ok()) return r;
      result = std::move(r).value();
    }
    k >>= 1;
    if (k > 0) {
      Result<GbPoly, SolverError> sq = rational_mul(base, base);
      if (!sq.ok()) return sq;
      base = std::move(sq).value();
    }
  }
  return result;
}

// p^k fits the exponent range and its term count stays below the cap: the
// smaller of Π(k·deg_i + 1) and C(t + k − 1, k) bounds it (t terms).
bool rational_power_fits(const GbPoly& p, std::uint64_t k) {
  if (k <= 1 || p.size() == 0) return true;
  double log_vars = 0;
  for (std::uint64_t d : rational_degrees(p)) {
    if (d > 0 && d > kRationalMaxExponent / k) return false;
    log_vars += std::log(static_cast<double>(k) * static_cast<double>(d) + 1.0);
  }
  const double t = static_cast<double>(p.size());
  const double kk = static_cast<double>(k);
  const double log_binom = std::lgamma(t + kk) - std::lgamma(kk + 1.0) - std::lgamma(t);
  return std::min(log_vars, log_binom) <= std::log(kRationalMaxPowerTerms);
}

RationalPolys rational_constant(const BigRat& c, std::size_t n) {
  return {gbpoly_constant(c, n), gbpoly_constant(BigRat(1), n), gbpoly_constant(BigRat(1), n)};
}

struct RationalConverter;
RationalResult rational_convert_node(ExprId e, RationalConverter& c);

// The conversion of one expression: each shared node is converted once (a
// DAG of squares would otherwise be converted once per path to each node)
// and the budget is polled per node.
struct RationalConverter {
  std::span<const ExprId> vars;
  const ExprPool& pool;
  NodeMemo<RationalPolys> done;
  NodePoll poll;

  RationalResult convert(ExprId e) {
    if (auto it = done.find(e); it != done.end()) return it->second;
    if (poll()) return err(solve_budget_stop(*poll.stop));
    RationalResult r = rational_convert_node(e, *this);
    if (r.ok()) done.emplace(e, r.value());
    return r;
  }
};

// The monomial of the variable e (its first position in vars), or nothing
// when e is not one of them.
std::optional<GbPoly> variable_monomial(ExprId e, std::span<const ExprId> vars) {
  const std::size_t n = vars.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (vars[i] != e) continue;
    ExpVector m(n, 0);
    m[i] = 1;
    return gbpoly_monomial(std::move(m), BigRat(1));
  }
  return std::nullopt;
}

RationalResult rational_convert_node(ExprId e, RationalConverter& c) {
  const std::span<const ExprId> vars = c.vars;
  const ExprPool& pool = c.pool;
  const std::size_t n = vars.size();
  if (std::optional<GbPoly> m = variable_monomial(e, vars)) {
    return RationalPolys{std::move(*m), gbpoly_constant(BigRat(1), n), gbpoly_constant(BigRat(1), n)};
  }
  RingTerm t = expr_to_ring_term(pool, e);
  using K = RingTerm::Kind;
  switch (t.kind) {
    case K::Integer: return rational_constant(BigRat(t.integer), n);
    case K::Rational: return rational_constant(t.rational, n);
    case K::Float: {
      Result<BigRat, SolverError> v = ring_term_float_value(t);
      if (!v.ok()) return err(v.error());
      return rational_constant(v.value(), n);
    }
    case K::Symbol: return err(SolverError::not_polynomial("free symbol '" + t.name + "' not in variable list"));
    case K::Add: {
      RationalPolys acc{GbPoly(n), gbpoly_constant(BigRat(1), n), gbpoly_constant(BigRat(1), n)};
      for (ExprId a : t.args) {
        RationalResult part = c.convert(a);
        if (!part.ok()) return part;
        RationalPolys& p = part.value();
        // p is this sum's own copy: its polynomials are moved where they
        // are taken over whole.
        GbPoly a_d = std::move(p.numerator);
        if (std::optional<SolverError> failed = rational_mul_into(a_d, acc.denominator)) return err(std::move(*failed));
        if (gbpoly_is_one(p.denominator)) {
          acc.numerator = gbpoly_add(acc.numerator, a_d);
        } else {
          Result<GbPoly, SolverError> n_b = rational_mul(acc.numerator, p.denominator);
          Result<GbPoly, SolverError> d_b = rational_mul(acc.denominator, p.denominator);
          if (!n_b.ok()) return err(n_b.error());
          if (!d_b.ok()) return err(d_b.error());
          acc.numerator = gbpoly_add(*n_b, a_d);
          acc.denominator = std::move(d_b).value();
        }
        if (std::optional<SolverError> failed = rational_mul_into(acc.retest, std::move(p.retest))) {
          return err(std::move(*failed));
        }
      }
      return acc;
    }
    case K::Mul: {
      RationalPolys acc = rational_constant(BigRat(1), n);
      for (ExprId a : t.args) {
        RationalResult part = c.convert(a);
        if (!part.ok()) return part;
        RationalPolys& p = part.value();
        // All three products are formed before a failure is reported, the
        // first one's first.
        std::optional<SolverError> num = rational_mul_into(acc.numerator, std::move(p.numerator));
        std::optional<SolverError> den = rational_mul_into(acc.denominator, std::move(p.denominator));
        std::optional<SolverError> k = rational_mul_into(acc.retest, std::move(p.retest));
        if (num) return err(std::move(*num));
        if (den) return err(std::move(*den));
        if (k) return err(std::move(*k));
      }
      return acc;
    }
    case K::Pow: {
      const auto* ex = std::get_if<node::Integer>(&pool.get(t.exp));
      if (ex == nullptr) return err(SolverError::not_polynomial("symbolic or non-integer exponent"));
      const BigInt limit = BigInt(std::numeric_limits<std::uint32_t>::max());
      if (abs(ex->value) > limit) return err(SolverError::not_polynomial("integer exponent too large to expand"));
      RationalResult base = c.convert(t.base);
      if (!base.ok()) return base;
      RationalPolys& b = base.value();
      const bool negative = sgn(ex->value) < 0;
      const std::uint64_t k = BigInt(abs(ex->value)).get_ui();
      if (!rational_power_fits(b.numerator, k) || !rational_power_fits(b.denominator, k)) {
        return err(rational_too_large());
      }
      if (!negative) {
        Result<GbPoly, SolverError> n_k = rational_pow(b.numerator, k);
        if (!n_k.ok()) return err(n_k.error());
        Result<GbPoly, SolverError> d_k = gbpoly_is_one(b.denominator) ? b.denominator : rational_pow(b.denominator, k);
        if (!d_k.ok()) return err(d_k.error());
        return RationalPolys{std::move(n_k).value(), std::move(d_k).value(), std::move(b.retest)};
      }
      if (b.numerator.is_zero()) {
        return err(SolverError::not_polynomial(record_undefined_equation("a denominator is identically zero")));
      }
      Result<GbPoly, SolverError> retest_r = rational_mul(b.retest, b.numerator);
      if (!retest_r.ok()) return err(retest_r.error());
      GbPoly retest = std::move(retest_r).value();
      Result<GbPoly, SolverError> n_k = rational_pow(b.denominator, k);
      if (!n_k.ok()) return err(n_k.error());
      Result<GbPoly, SolverError> d_k = rational_pow(b.numerator, k);
      if (!d_k.ok()) return err(d_k.error());
      return RationalPolys{std::move(n_k).value(), std::move(d_k).value(), std::move(retest)};
    }
    case K::Func: return err(SolverError::not_polynomial("function '" + t.name + "' is not a polynomial"));
    case K::Other: break;
  }
  return err(SolverError::not_polynomial("unsupported expression node"));
}

// The numerator of a small polynomial expression, whose denominator and
// re-test are 1: sums, products and powers with non-negative Integer
// exponents of the variables and of Integer and Rational numbers, formed by
// the products and powers of the general conversion without its
// denominators, re-tests and per-node memo. At most kDirectMaxVisits node
// visits (a shared node counts at each). Nothing for anything else, or when
// a product or power refuses: the general conversion then gives its answer
// or its error.
constexpr std::size_t kDirectMaxVisits = 64;

std::optional<GbPoly> polynomial_numerator(ExprId e, std::span<const ExprId> vars, const ExprPool& pool,
                                           std::size_t& visits) {
  if (visits == 0) return std::nullopt;
  --visits;
  const std::size_t n = vars.size();
  if (std::optional<GbPoly> m = variable_monomial(e, vars)) return m;
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return gbpoly_constant(BigRat(i->value), n);
  if (const auto* q = std::get_if<node::Rational>(&node)) return gbpoly_constant(q->value, n);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    GbPoly sum(n);
    for (ExprId arg : a->args) {
      std::optional<GbPoly> part = polynomial_numerator(arg, vars, pool, visits);
      if (!part) return std::nullopt;
      sum = gbpoly_add(sum, *part);
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    GbPoly product = gbpoly_constant(BigRat(1), n);
    for (ExprId arg : m->args) {
      std::optional<GbPoly> part = polynomial_numerator(arg, vars, pool, visits);
      if (!part || rational_mul_into(product, std::move(*part))) return std::nullopt;
    }
    return product;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    if (ex == nullptr || sgn(ex->value) < 0 || ex->value > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    std::optional<GbPoly> base = polynomial_numerator(p->base, vars, pool, visits);
    const std::uint64_t k = ex->value.get_ui();
    if (!base || !rational_power_fits(*base, k)) return std::nullopt;
    Result<GbPoly, SolverError> power = rational_pow(*base, k);
    if (!power.ok()) return std::nullopt;
    return std::move(power).value();
  }
  return std::nullopt;
}

}  // namespace

GbPoly gbpoly_mul_skip_one(const GbPoly& p, const GbPoly& q) {
  if (gbpoly_is_one(q)) return p;
  if (gbpoly_is_one(p)) return q;
  return gbpoly_mul(p, q);
}

GbPoly gbpoly_pow_by_squaring(const GbPoly& p, std::uint64_t k) {
  GbPoly result = gbpoly_constant(BigRat(1), p.n_vars);
  GbPoly base = p;
  while (k > 0) {
    if ((k & 1u) != 0) result = gbpoly_mul_skip_one(result, base);
    k >>= 1;
    if (k > 0) base = gbpoly_mul(base, base);
  }
  return result;
}

Result<RationalPolys, SolverError> rational_system_to_polys(ExprId e, std::span<const ExprId> ring_vars,
                                                            const ExprPool& pool) {
  if (pool.holds_infinity(e)) return err(SolverError::infinity());
  // A shared power can make the polynomials astronomically larger than the
  // expression: their estimated size is charged to the budget first.
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, e, ring_vars)) {
    return err(solve_budget_stop(*stop));
  }
  std::size_t visits = kDirectMaxVisits;
  if (std::optional<GbPoly> numerator = polynomial_numerator(e, ring_vars, pool, visits)) {
    const std::size_t n = ring_vars.size();
    return RationalPolys{std::move(*numerator), gbpoly_constant(BigRat(1), n), gbpoly_constant(BigRat(1), n)};
  }
  RationalConverter converter{ring_vars, pool, {}, {}};
  return converter.convert(e);
}

}  // namespace veltrane
