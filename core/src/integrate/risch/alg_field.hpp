#pragma once
// The differential field ℚ(x)(α), α a root of a separable q(y) ∈ ℚ(x)[y].
//
// An element is Σ cᵢαⁱ with RatFn coefficients, reduced modulo q (degree in
// α below deg q) and trimmed; zero is empty. Equal elements have equal
// vectors. The derivation extends d/dx by D(α) = −q_x(α)/q_y(α), computed
// once by the constructor. Irreducibility of q is not checked: over a
// reducible q the ring has zero divisors, which inv reports.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/field_poly.hpp"

namespace veltrane {

using AlgElem = FieldPoly<RatFnField>;

struct AlgField {
  AlgElem q;       // the defining polynomial in y, trimmed, deg q ≥ 1
  AlgElem dalpha;  // D(α), an element of the field

  // q from its coefficients (polynomials in x, index = power of y). A q_y
  // without inverse modulo q panics "q is separable (squarefree, char 0):
  // q_y is invertible mod q".
  static AlgField make(const std::vector<QPoly>& coeffs);
  // The field for q = yⁿ − a (n ≥ 1, a ≠ 0).
  static AlgField radical(unsigned n, const QPoly& a);
  // α as [0, 1], not reduced (for deg q = 1 it is not in normal form).
  static AlgElem generator();

  AlgElem from_i64(std::int64_t n) const;
  AlgElem reduce(const AlgElem& a) const;
  AlgElem reduce(RatFn r) const;
  AlgElem add(const AlgElem& a, const AlgElem& b) const;
  AlgElem mul(const AlgElem& a, const AlgElem& b) const;
  AlgElem neg(const AlgElem& a) const;
  // a⁻¹; nothing for zero and for zero divisors.
  std::optional<AlgElem> inv(const AlgElem& a) const;
  // aⁿ by square-and-multiply; nothing for a non-invertible a with n < 0
  // and for |n| > kMaxRischExponent.
  std::optional<AlgElem> pow(const AlgElem& a, std::int64_t n) const;
  AlgElem derivative(const AlgElem& a) const;
};

// Equality of two elements (trailing zero coefficients ignored). In debug
// builds both operands must be trimmed RatFn normal forms.
bool alg_poly_eq(const AlgElem& a, const AlgElem& b);

}  // namespace veltrane
