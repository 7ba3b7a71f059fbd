// Field arithmetic in ℚ(parameters) on reduced fractions.
#include "poly/param_coeff.hpp"

#include <utility>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// The gcd of a and b is the constant 1.
bool coprime(const ParamIntPoly& g) { return int_poly_is_one(g); }

}  // namespace

// The numerator and denominator are taken as they stand, so q must be canonical for the result to
// be reduced.
ParamCoeff param_coeff_from_rational(const BigRat& q, std::size_t n) {
  if (sgn(q) == 0) return param_coeff_zero(n);
  return ParamCoeff{int_poly_constant(q.get_num(), n), int_poly_constant(q.get_den(), n)};
}

ParamCoeff param_coeff_one(std::size_t n) {
  return ParamCoeff{int_poly_constant(BigInt(1), n), int_poly_constant(BigInt(1), n)};
}

ParamCoeff param_coeff_zero(std::size_t n) { return ParamCoeff{ParamIntPoly{{}, n}, int_poly_constant(BigInt(1), n)}; }

ParamCoeff param_coeff_from_poly(ParamIntPoly p) {
  const std::size_t n = p.n;
  return ParamCoeff{std::move(p), int_poly_constant(BigInt(1), n)};
}

// Keeps the sign rule: the denominator's greatest term is positive. It moves signs only and
// cancels nothing, so callers must pass a pair that is already reduced.
ParamCoeff param_coeff_normalise_sign(ParamIntPoly num, ParamIntPoly den) {
  if (!den.is_zero() && sgn(den.terms.rbegin()->second) < 0) {
    return ParamCoeff{int_poly_neg(num), int_poly_neg(den)};
  }
  return ParamCoeff{std::move(num), std::move(den)};
}

ParamCoeff param_coeff_from_fraction(ParamIntPoly num, ParamIntPoly den) {
  if (den.is_zero()) panic("param_coeff_from_fraction: zero denominator");
  if (num.is_zero()) return param_coeff_zero(den.n);
  const ParamIntPoly g = param_coeff_cancel(num, den);
  // If either division fails, the pair stays as it was: the value is still right, though not
  // reduced.
  if (!coprime(g)) {
    auto qn = param_coeff_exact_div(num, g);
    auto qd = param_coeff_exact_div(den, g);
    if (qn && qd && !qd->is_zero()) {
      num = std::move(*qn);
      den = std::move(*qd);
    }
  }
  return param_coeff_normalise_sign(std::move(num), std::move(den));
}

ParamCoeff param_coeff_add(const ParamCoeff& a, const ParamCoeff& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const bool a_one = int_poly_is_one(a.den);
  const bool b_one = int_poly_is_one(b.den);
  if (a_one && b_one) {
    ParamIntPoly s = int_poly_add(a.num, b.num);
    if (s.is_zero()) return param_coeff_zero(a.num.n);
    return param_coeff_from_poly(std::move(s));
  }
  // The summed numerators may share a factor with the common denominator or vanish, so this goes
  // through the full reduction.
  if (a.den == b.den) return param_coeff_from_fraction(int_poly_add(a.num, b.num), a.den);
  const ParamIntPoly g = param_coeff_cancel(a.den, b.den);
  // With reduced operands and coprime denominators, the cross-multiplied sum has no factor in
  // common with the product of the denominators, so no further gcd is needed.
  if (coprime(g)) {
    ParamIntPoly num = int_poly_add(int_poly_mul(a.num, b.den), int_poly_mul(b.num, a.den));
    if (num.is_zero()) return param_coeff_zero(a.num.n);
    return param_coeff_normalise_sign(std::move(num), int_poly_mul(a.den, b.den));
  }
  auto a_rest = param_coeff_exact_div(a.den, g);
  auto b_rest = param_coeff_exact_div(b.den, g);
  if (!a_rest || !b_rest) {
    return param_coeff_from_fraction(int_poly_add(int_poly_mul(a.num, b.den), int_poly_mul(b.num, a.den)),
                                     int_poly_mul(a.den, b.den));
  }
  // For 1/(x*y) - 1/(x*(x+y)), g is x and the rests are y and x+y. The numerator becomes (x+y) - y
  // = x over x*y*(x+y); g2 is then x, and the result is 1/(y*(x+y)).
  ParamIntPoly num = int_poly_add(int_poly_mul(a.num, *b_rest), int_poly_mul(b.num, *a_rest));
  if (num.is_zero()) return param_coeff_zero(a.num.n);
  ParamIntPoly lcm = int_poly_mul(a.den, *b_rest);
  // Only g can share a factor with the new numerator.
  const ParamIntPoly g2 = param_coeff_cancel(num, g);
  if (coprime(g2)) return param_coeff_normalise_sign(std::move(num), std::move(lcm));
  auto qn = param_coeff_exact_div(num, g2);
  auto qd = param_coeff_exact_div(lcm, g2);
  if (!qn || !qd) return param_coeff_normalise_sign(std::move(num), std::move(lcm));
  return param_coeff_from_fraction(std::move(*qn), std::move(*qd));
}

ParamCoeff param_coeff_mul(const ParamCoeff& a, const ParamCoeff& b) {
  if (a.is_zero() || b.is_zero()) return param_coeff_zero(a.num.n);
  if (int_poly_is_one(a.den) && int_poly_is_one(b.den)) return param_coeff_from_poly(int_poly_mul(a.num, b.num));
  // Each operand is reduced, so common factors can only lie crosswise. For (x/y)*(y/z), the second
  // call cancels y against y and leaves x/z, with smaller products than multiplying first.
  auto [x1, y1] = int_poly_cross_cancel(a.num, b.den);
  auto [x2, y2] = int_poly_cross_cancel(b.num, a.den);
  return param_coeff_normalise_sign(int_poly_mul(x1, x2), int_poly_mul(y1, y2));
}

ParamCoeff param_coeff_neg(const ParamCoeff& c) { return ParamCoeff{int_poly_neg(c.num), c.den}; }

// Swapping the parts of a reduced fraction leaves it reduced, but the old numerator may bring a
// negative greatest term below: -x/y swaps to y/(-x), which becomes -y/x.
std::optional<ParamCoeff> param_coeff_inverse(const ParamCoeff& c) {
  if (c.is_zero()) return std::nullopt;
  return param_coeff_normalise_sign(c.den, c.num);
}

std::optional<ParamCoeff> param_coeff_div(const ParamCoeff& a, const ParamCoeff& b) {
  auto inv = param_coeff_inverse(b);
  if (!inv) return std::nullopt;
  return param_coeff_mul(a, *inv);
}

// Relies on the reduced form: an uncancelled x/x would not count as one.
bool param_coeff_is_one(const ParamCoeff& c) { return int_poly_is_one(c.num) && int_poly_is_one(c.den); }

// Gives nothing where the denominator vanishes at the point, as 1/(x-2) does at x = 2.
std::optional<BigRat> param_coeff_eval_at(const ParamCoeff& c, std::span<const BigRat> point) {
  const BigRat d = int_poly_eval(c.den, point);
  if (sgn(d) == 0) return std::nullopt;
  BigRat q = int_poly_eval(c.num, point) / d;
  q.canonicalize();
  return q;
}

}  // namespace veltrane
