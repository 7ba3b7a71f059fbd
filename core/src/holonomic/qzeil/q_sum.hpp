#pragma once
// Exact values of q-hypergeometric summands at integer points, from the
// definition of the q-Pochhammer symbol.
//
// A value is kept as q^shift · rest: the powers of q that are single
// monomials (q^(A·k² + … + c0), z^k and w^n for monomial bases, the q^(−e)
// of negative factor exponents) go into the shift and are never expanded,
// however large. Only what must be multiplied out densely (a factor
// 1 − q^e, the product of the factors, the difference of two shifts when
// values are added) is capped, at exponent 2^20; past a cap the value is
// refused with a text that names the exponent and the limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "holonomic/qzeil/q_holonomic_error.hpp"
#include "holonomic/qzeil/q_term.hpp"

namespace veltrane::qzeil {

// The bound on |v| of an evaluated q-Pochhammer factor and on an evaluated
// power whose base is not a monomial.
inline constexpr std::int64_t kMaxEvaluatedPower = 4096;
// The largest exponent of q expanded into a dense polynomial.
inline constexpr std::int64_t kMaxExpandedExponent = 1048576;

// q^shift · rest. Canonical form: rest in lowest terms, zero as 0 with
// shift 0, and no factor q of rest's denominator left beside a positive
// shift (nor of its numerator beside a negative one), so that expanding it
// gives the reduced element of ℚ(q) that a dense computation would.
struct QShiftedElem {
  std::int64_t shift = 0;
  QFieldElem rest;

  bool operator==(const QShiftedElem&) const = default;
  bool is_zero() const { return rest.is_zero(); }
};

// Where a value is taken, for the texts of refusals: the summand at
// (n, k) = (n0, k0), or the sum at n = n0 when k0 is absent.
struct QValueSite {
  std::int64_t n0 = 0;
  std::optional<std::int64_t> k0;
};

// x·q^shift in canonical form.
QShiftedElem q_shifted(QFieldElem x, std::int64_t shift);
// a + b: the smaller shift stays aside and the difference is expanded,
// refused past 2^20.
Result<QShiftedElem, QHolonomicError> q_shifted_add(const QShiftedElem& a, const QShiftedElem& b, const QValueSite& at);
// a as an element of ℚ(q), refused when |shift| passes 2^20.
Result<QFieldElem, QHolonomicError> q_shifted_expand(const QShiftedElem& a, const QValueSite& at);
// The recurrence coefficients a_i at y = q^n0, i.e. every a_i(q**n0): an
// Unsupported error (E-HOLO-024) naming the exponent and the coefficient,
// checked before anything is expanded, when a power q^(n0·j) of a non-zero
// coefficient of some a_i passes 2^20.
Result<std::vector<QFieldElem>, QHolonomicError> q_coefficient_values(const std::vector<QFieldPoly>& a,
                                                                      std::int64_t n0);
// a as an expression in the symbol q: the expression qfield_elem_to_expr
// gives for a expanded, built without expanding.
ExprId q_shifted_to_expr(ExprPool& pool, ExprId q, const QShiftedElem& a);

// xᵐ: 1 for m = 0; none for a zero base or |m| > 4096.
std::optional<QFieldElem> q_value_pow(const QFieldElem& x, std::int64_t m);
// F(n0, k0): none when it is not finite; an Unsupported error (E-HOLO-024)
// when an exponent, a power or a factor length is too large to evaluate,
// or an exponent of q is not an integer there.
Result<std::optional<QShiftedElem>, QHolonomicError> q_summand_value(const QHypergeometricTerm& term, std::int64_t n0,
                                                                     std::int64_t k0);

}  // namespace veltrane::qzeil
