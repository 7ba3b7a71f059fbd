// Arithmetic of polynomials over ℚ(parameters).
#include "poly/groebner/param_gbpoly.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace veltrane {
namespace {

// Implements arithmetic on polynomials stored as maps from exponent vectors to non-zero rational
// functions of the parameters. Sums and products combine terms by shifted exponent vectors and
// drop the coefficients that cancel, so an empty map is the only zero polynomial. The leading-term
// functions share one search, and making monic uses it to divide by the leading coefficient after
// recording which parameter polynomials must not vanish.
ExpVector shifted(const ExpVector& e, std::span<const std::uint32_t> g) {
  const std::size_t w = e.size() < g.size() ? e.size() : g.size();
  ExpVector out(w);
  for (std::size_t k = 0; k < w; ++k) out[k] = e[k] + g[k];
  return out;
}

// Adds c into the entry of e, removing it when the sum is zero.
void add_into(std::map<ExpVector, ParamCoeff>& terms, ExpVector e, const ParamCoeff& c) {
  auto [it, fresh] = terms.try_emplace(std::move(e), c);
  if (fresh) return;
  it->second = param_coeff_add(it->second, c);
  if (it->second.is_zero()) terms.erase(it);
}

using TermIt = std::map<ExpVector, ParamCoeff>::const_iterator;

// Orders other than lex need a scan over all terms, as the map is not sorted by them. The iterator
// points into p and is valid only while p is unchanged.
std::optional<TermIt> leading(const ParametricGbPoly& p, MonomialOrder order) {
  if (p.is_zero()) return std::nullopt;
  // Map order is lex over vectors of one length.
  if (order == kLex) return std::prev(p.terms.end());
  TermIt best = p.terms.begin();
  for (auto it = std::next(best); it != p.terms.end(); ++it) {
    if (monomial_cmp(order, best->first, it->first) <= 0) best = it;
  }
  return best;
}

}  // namespace

ParametricGbPoly param_gbpoly_add(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  ParametricGbPoly out = a;
  for (const auto& [e, c] : b.terms) add_into(out.terms, e, c);
  return out;
}

ParametricGbPoly param_gbpoly_mul(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  ParametricGbPoly out{{}, a.n_vars, a.n_params};
  if (a.is_zero() || b.is_zero()) return out;
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      ParamCoeff c = param_coeff_mul(ca, cb);
      auto [it, fresh] = out.terms.try_emplace(shifted(ea, eb));
      it->second = fresh ? std::move(c) : param_coeff_add(it->second, c);
    }
  }
  // Sums that cancel stay in the map as zeros during the loops, since later products may still add
  // to them: in (x + 1)(x − 1) the x term becomes zero and is removed here.
  std::erase_if(out.terms, [](const auto& t) { return t.second.is_zero(); });
  return out;
}

ParametricGbPoly param_gbpoly_neg(const ParametricGbPoly& p) {
  ParametricGbPoly out = p;
  // The sign sits in the numerator alone, so denominators and keys stay as they are.
  for (auto& [e, c] : out.terms) c.num = int_poly_neg(c.num);
  return out;
}

ParametricGbPoly param_gbpoly_mul_term(const ParametricGbPoly& p, std::span<const std::uint32_t> g,
                                       const ParamCoeff& q) {
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  for (const auto& [e, c] : p.terms) {
    ParamCoeff x = param_coeff_mul(c, q);
    if (!x.is_zero()) out.terms.try_emplace(shifted(e, g), std::move(x));
  }
  return out;
}

// q must be non-zero, because add_into stores a first-time entry without testing it for zero. a
// and b must be different objects, as a's map changes while b's is walked.
void param_gbpoly_sub_term_mul(ParametricGbPoly& a, const ParametricGbPoly& b, std::span<const std::uint32_t> g,
                               const ParamCoeff& q) {
  const ParamCoeff minus_q = param_coeff_neg(q);
  for (const auto& [e, c] : b.terms) add_into(a.terms, shifted(e, g), param_coeff_mul(c, minus_q));
}

std::optional<ExpVector> param_gbpoly_leading_monomial(const ParametricGbPoly& p, MonomialOrder order) {
  auto it = leading(p, order);
  if (!it) return std::nullopt;
  return (*it)->first;
}

std::optional<ParamCoeff> param_gbpoly_leading_coeff(const ParametricGbPoly& p, MonomialOrder order) {
  auto it = leading(p, order);
  if (!it) return std::nullopt;
  return (*it)->second;
}

ParametricGbPoly param_gbpoly_monic(const ParametricGbPoly& p, MonomialOrder order, ParamConditions& conditions) {
  auto lc = param_gbpoly_leading_coeff(p, order);
  // Zero and already monic polynomials come back unchanged, with no condition recorded.
  if (!lc || param_coeff_is_one(*lc)) return p;
  param_basis_record_conditions(conditions, *lc);
  // The inverse exists because no stored coefficient is zero.
  const ParamCoeff inv = *param_coeff_inverse(*lc);
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  // Keys arrive in ascending order, so the end hint makes each insertion constant time.
  for (const auto& [e, c] : p.terms) out.terms.emplace_hint(out.terms.end(), e, param_coeff_mul(c, inv));
  return out;
}

// A non-zero constant is a single term with all exponents zero: 5 gives 5, while x and x + 1 give
// nothing.
std::optional<ParamCoeff> param_gbpoly_constant_coeff(const ParametricGbPoly& p) {
  if (p.is_zero()) return param_coeff_zero(p.n_params);
  if (p.terms.size() != 1) return std::nullopt;
  for (std::uint32_t x : p.terms.begin()->first) {
    if (x != 0) return std::nullopt;
  }
  return p.terms.begin()->second;
}

ParametricGbPoly param_gbpoly_constant(const ParamCoeff& c, std::size_t n_vars, std::size_t n_params) {
  ParametricGbPoly out{{}, n_vars, n_params};
  // A zero constant must become the empty map, or is_zero would answer wrongly.
  if (!c.is_zero()) out.terms.emplace(ExpVector(n_vars, 0), c);
  return out;
}

// The zero polynomial gives 0, the same as a non-zero constant.
std::uint32_t param_gbpoly_total_degree(const ParametricGbPoly& p) {
  std::uint32_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, gbmono::exponent_sum(e));
  return d;
}

std::optional<GbPoly> param_gbpoly_specialize(const ParametricGbPoly& p, std::span<const BigRat> point) {
  GbPoly out(p.n_vars);
  for (const auto& [e, c] : p.terms) {
    auto v = param_coeff_eval_at(c, point);
    if (!v) return std::nullopt;
    // A coefficient can vanish at the point, so the result may have a smaller leading monomial:
    // a·x + 1 at a = 0 becomes 1.
    if (sgn(*v) != 0) out.push_term(e, std::move(*v));
  }
  return out;
}

// For a/(b + 1) this appends a and then b + 1; for 3/2 it appends nothing. A zero numerator is
// left out, as it could never be non-vanishing.
void param_basis_record_conditions(ParamConditions& conditions, const ParamCoeff& c) {
  if (!c.num.is_zero() && !int_poly_is_constant(c.num)) conditions.push_back(c.num);
  if (!int_poly_is_constant(c.den)) conditions.push_back(c.den);
}

}  // namespace veltrane
