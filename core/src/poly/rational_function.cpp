// Multivariate rational functions: the normal form and the field operations.
//
// The normal form divides out the gcd of numerator and denominator. FLINT
// ends the process when it cannot allocate, and the gcd or exact quotient of
// sparse polynomials of high degree can be dense (the quotient of x^n − 1 by
// x − 1 has n terms), so the work is bounded before FLINT is called: the
// largest degree in one variable against the dense-polynomial ceiling, the
// bytes of a dense polynomial of that degree with the operands' coefficient
// size against a fixed ceiling and the budget's byte limit. A single-term
// side needs no FLINT: the gcd is then the power product of the smallest
// exponents.
#include "poly/rational_function.hpp"

#include <algorithm>
#include <limits>

#include "budget/budget.hpp"

namespace veltrane {
namespace {

ConversionError zero_denominator() { return ConversionError::of(ConversionError::Kind::ZeroDenominator); }

// The most bytes the dense estimate of a gcd may reach.
constexpr std::uint64_t kRfGcdByteCeiling = std::uint64_t{1} << 31;
// The time of the cancellation per term of the dense estimate, on a fast
// machine (about a third of what it takes here).
constexpr double kRfNsPerDenseTerm = 500;

std::optional<ConversionError> rf_gcd_work_refusal(const MultiPoly& n, const MultiPoly& d) {
  std::uint64_t degree = 0;
  std::uint64_t coefficient_bytes = 0;
  for (const MultiPoly* p : {&n, &d}) {
    for (std::uint32_t e : terms_max_exponents(p->terms)) degree = std::max<std::uint64_t>(degree, e);
    for (const auto& [v, c] : p->terms) {
      coefficient_bytes = std::max<std::uint64_t>(coefficient_bytes, mpz_sizeinbase(c.get_mpz_t(), 2) / 8 + 1);
    }
  }
  // (degree + 1) coefficients of that size, each with a word of overhead
  // and its exponent.
  const std::uint64_t per_term = coefficient_bytes + 16;
  const std::uint64_t bytes = degree + 1 > std::numeric_limits<std::uint64_t>::max() / per_term
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : (degree + 1) * per_term;
  if (degree > static_cast<std::uint64_t>(kUniPolyDegreeCeiling) || bytes > kRfGcdByteCeiling) {
    return ConversionError::gcd_too_large(degree, bytes);
  }
  if (std::optional<BudgetExceeded> stop = charge_exact_bytes(bytes)) return ConversionError::budget_stop(*stop);
  // The gcd, the divisions and the conversions of their results are single
  // calls that no poll reaches: a dense result of a million terms takes
  // seconds. They are weighed at a fast machine's rate per dense term.
  const auto expected = Duration(static_cast<std::int64_t>(double(degree + 1) * kRfNsPerDenseTerm));
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(expected)) {
    return ConversionError::budget_stop(*stop);
  }
  return std::nullopt;
}

// n/d with the denominator's greatest coefficient made positive.
RationalFunction rational_function_signed(MultiPoly n, MultiPoly d) {
  if (sgn(d.terms.rbegin()->second) < 0) {
    terms_negate(n.terms);
    terms_negate(d.terms);
  }
  return RationalFunction{std::move(n), std::move(d)};
}

// Every exponent vector of p minus `low` (which divides each of them).
void rf_divide_by_power_product(MultiPoly& p, const ExpVec& low) {
  MultiTerms out;
  for (auto& [v, c] : p.terms) {
    ExpVec w = v;
    for (std::size_t i = 0; i < low.size() && i < w.size(); ++i) w[i] -= low[i];
    while (!w.empty() && w.back() == 0) w.pop_back();
    out.emplace_hint(out.end(), std::move(w), std::move(c));
  }
  p.terms = std::move(out);
}

// n/d reduced when one side is a single term and the integer contents are
// coprime: a common factor of a term is a power product, and the largest
// one divides x_i to the smallest exponent of x_i on both sides.
bool rf_cancel_by_term(MultiPoly& n, MultiPoly& d) {
  if (n.terms.size() != 1 && d.terms.size() != 1) return false;
  ExpVec low = n.terms.begin()->first;
  for (const MultiPoly* p : {&n, &d}) {
    for (const auto& [v, c] : p->terms) {
      low.resize(std::min(low.size(), v.size()));
      for (std::size_t i = 0; i < low.size(); ++i) low[i] = std::min(low[i], v[i]);
    }
  }
  while (!low.empty() && low.back() == 0) low.pop_back();
  if (!low.empty()) {
    rf_divide_by_power_product(n, low);
    rf_divide_by_power_product(d, low);
  }
  return true;
}

void divide_exact(MultiPoly& p, const BigInt& g) {
  for (auto& [v, c] : p.terms) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
}

// The univariate fallback: the gcd of the two as polynomials in the first
// variable, when no other variable occurs in either.
void cancel_univariate(MultiPoly& n, MultiPoly& d) {
  auto p = multipoly_to_fmpz_poly(n);
  if (!p) return;
  auto q = multipoly_to_fmpz_poly(d);
  if (!q) return;
  FlintPoly h = fmpz_poly_gcd_new(*p, *q);
  if (h.degree() <= 0) return;
  n = multipoly_from_fmpz_poly(fmpz_poly_div_new(*p, h), std::move(n.vars));
  d = multipoly_from_fmpz_poly(fmpz_poly_div_new(*q, h), std::move(d.vars));
}

}  // namespace

std::optional<FlintPoly> multipoly_to_fmpz_poly(const MultiPoly& p) {
  for (const auto& [v, c] : p.terms) {
    if (v.size() > 1) return std::nullopt;
  }
  if (!p.terms.empty() && !p.terms.rbegin()->first.empty() && p.terms.rbegin()->first[0] > kUniPolyDegreeCeiling) {
    return std::nullopt;
  }
  FlintPoly out;
  for (const auto& [v, c] : p.terms) {
    Fmpz f = integer_to_fmpz(c);
    fmpz_poly_set_coeff_fmpz(out.get(), v.empty() ? 0 : static_cast<slong>(v[0]), f.get());
  }
  return out;
}

MultiPoly multipoly_from_fmpz_poly(const FlintPoly& f, std::vector<ExprId> vars) {
  MultiPoly out{std::move(vars), {}};
  const std::vector<BigInt> coeffs = fmpz_poly_coeffs_to_vec(f);
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i] == 0) continue;
    out.terms.emplace_hint(out.terms.end(), i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)}, coeffs[i]);
  }
  return out;
}

Result<RationalFunction, ConversionError> rational_function_new(MultiPoly n, MultiPoly d) {
  if (d.is_zero()) return err(zero_denominator());
  // Integer content first, so that FLINT works on smaller coefficients.
  BigInt g0;
  mpz_gcd(g0.get_mpz_t(), n.integer_content().get_mpz_t(), d.integer_content().get_mpz_t());
  if (g0 > 1) {
    divide_exact(n, g0);
    divide_exact(d, g0);
  }
  // A zero numerator takes no FLINT gcd (the univariate route below is
  // bounded by the dense ceiling of its own).
  if (!n.is_zero()) {
    if (rf_cancel_by_term(n, d)) return rational_function_signed(std::move(n), std::move(d));
    if (std::optional<ConversionError> refused = rf_gcd_work_refusal(n, d)) return err(std::move(*refused));
  }
  bool reduced = false;
  if (auto g = n.gcd(d)) {
    if (g->is_one()) {
      // Coprime: the univariate gcd could find nothing either.
      reduced = true;
    } else {
      auto q1 = multipoly_divides(n, *g);
      auto q2 = q1 ? multipoly_divides(d, *g) : std::nullopt;
      if (q1 && q2) {
        n = std::move(*q1);
        d = std::move(*q2);
        reduced = true;
      }
    }
  }
  if (!reduced) cancel_univariate(n, d);
  return rational_function_signed(std::move(n), std::move(d));
}

Result<RationalFunction, ConversionError> RationalFunction::from_symbolic(ExprId numer_expr, ExprId denom_expr,
                                                                          const std::vector<ExprId>& vars,
                                                                          const ExprPool& pool) {
  auto n = MultiPoly::from_symbolic(numer_expr, vars, pool);
  if (!n) return err(std::move(n).error());
  auto d = MultiPoly::from_symbolic(denom_expr, vars, pool);
  if (!d) return err(std::move(d).error());
  return rational_function_new(std::move(*n), std::move(*d));
}

Result<RationalFunction, ConversionError> RationalFunction::add(RationalFunction a, RationalFunction b) {
  // Two polynomials: their sum over 1 is already the normal form.
  if (a.denom.is_one() && b.denom.is_one()) {
    return RationalFunction{MultiPoly::add(std::move(a.numer), std::move(b.numer)), std::move(a.denom)};
  }
  auto l = MultiPoly::mul(a.numer, b.denom);
  if (!l) return err(std::move(l).error());
  auto r = MultiPoly::mul(std::move(b.numer), a.denom);
  if (!r) return err(std::move(r).error());
  auto d = MultiPoly::mul(std::move(a.denom), std::move(b.denom));
  if (!d) return err(std::move(d).error());
  return rational_function_new(MultiPoly::add(std::move(*l), std::move(*r)), std::move(*d));
}

Result<RationalFunction, ConversionError> RationalFunction::sub(RationalFunction a, RationalFunction b) {
  terms_negate(b.numer.terms);
  return add(std::move(a), std::move(b));
}

Result<RationalFunction, ConversionError> RationalFunction::mul(RationalFunction a, RationalFunction b) {
  if (a.denom.is_one() && b.denom.is_one()) {
    auto n = MultiPoly::mul(std::move(a.numer), std::move(b.numer));
    if (!n) return err(std::move(n).error());
    return RationalFunction{std::move(*n), std::move(a.denom)};
  }
  auto n = MultiPoly::mul(std::move(a.numer), std::move(b.numer));
  if (!n) return err(std::move(n).error());
  auto d = MultiPoly::mul(std::move(a.denom), std::move(b.denom));
  if (!d) return err(std::move(d).error());
  return rational_function_new(std::move(*n), std::move(*d));
}

Result<RationalFunction, ConversionError> RationalFunction::div(RationalFunction a, RationalFunction b) {
  if (b.numer.is_zero()) return err(zero_denominator());
  auto n = MultiPoly::mul(std::move(a.numer), std::move(b.denom));
  if (!n) return err(std::move(n).error());
  auto d = MultiPoly::mul(std::move(a.denom), std::move(b.numer));
  if (!d) return err(std::move(d).error());
  return rational_function_new(std::move(*n), std::move(*d));
}

RationalFunction RationalFunction::neg() && {
  terms_negate(numer.terms);
  return std::move(*this);
}

namespace {

template <class Text>
void write(const RationalFunction& rf, std::string& sink, Text text) {
  if (rf.denom.is_one()) {
    text(rf.numer, sink);
    return;
  }
  sink += '(';
  text(rf.numer, sink);
  sink += ") / (";
  text(rf.denom, sink);
  sink += ')';
}

}  // namespace

void RationalFunction::fmt(std::string& sink) const {
  write(*this, sink, [](const MultiPoly& p, std::string& s) { p.fmt(s); });
}

std::string rational_function_text(const RationalFunction& rf, const ExprPool& pool) {
  std::string out;
  write(rf, out, [&](const MultiPoly& p, std::string& s) { s += multipoly_text(p, pool); });
  return out;
}

}  // namespace veltrane
