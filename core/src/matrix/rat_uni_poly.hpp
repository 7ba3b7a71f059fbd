#pragma once
// RatUniPoly: a dense polynomial over ℚ in one unnamed variable, the ring of
// the Smith normal form over ℚ[x], the rational canonical form and the
// rational functions ℚ(n) of summation.
//
// Coefficients are canonical GMP rationals, lowest degree first, trimmed:
// the last coefficient is non-zero and zero is the empty sequence, so the
// degree is length − 1 (−1 for zero). Every operation returns a trimmed
// value and relies on trimmed operands (a division stops at an untrimmed
// remainder). Arithmetic is schoolbook and the gcd is Euclid's over ℚ, on
// purpose separate from the FLINT-backed QPoly.

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

struct RatUniPoly {
  std::vector<BigRat> coeffs;

  bool operator==(const RatUniPoly&) const = default;
  bool is_zero() const { return coeffs.empty(); }
  long degree() const { return static_cast<long>(coeffs.size()) - 1; }
  const BigRat& lc() const { return coeffs.back(); }

  // The exact quotient a / b; panics "RatUniPoly::exquo: not divisible" when
  // b does not divide a, "assertion failed: !b.is_zero()" for a zero b.
  static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
};

RatUniPoly ratunipoly_x();
RatUniPoly ratunipoly_one();
// [c], or zero for c = 0.
RatUniPoly ratunipoly_constant(BigRat c);
RatUniPoly ratunipoly_trim(RatUniPoly p);
RatUniPoly ratunipoly_add(const RatUniPoly& a, const RatUniPoly& b);
RatUniPoly ratunipoly_sub(const RatUniPoly& a, const RatUniPoly& b);
RatUniPoly ratunipoly_mul(const RatUniPoly& a, const RatUniPoly& b);
RatUniPoly ratunipoly_mul_owned(RatUniPoly a, RatUniPoly b);
// c·p; a copy for a zero p or c = 1.
RatUniPoly ratunipoly_scale(const RatUniPoly& p, const BigRat& c);
// (q, r) with a = q·b + r and deg r < deg b; panics "assertion failed:
// !b.is_zero()" for a zero b.
std::pair<RatUniPoly, RatUniPoly> ratunipoly_divrem(const RatUniPoly& a, const RatUniPoly& b);
// a / b when b is non-zero and divides a; none otherwise.
std::optional<RatUniPoly> ratunipoly_quo(const RatUniPoly& a, const RatUniPoly& b);
// The monic gcd; zero only for two zeros.
RatUniPoly ratunipoly_gcd(const RatUniPoly& a, const RatUniPoly& b);
// (g, s, t) with s·a + t·b = g, g the monic gcd ((0, 0, 1) for two zeros).
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> ratunipoly_xgcd(const RatUniPoly& a, const RatUniPoly& b);
// num/den with the gcd cancelled and den monic; (0, 1) for a zero numerator,
// (the constant lc(num), 0) for a zero denominator.
std::pair<RatUniPoly, RatUniPoly> ratunipoly_fraction_normalize(std::pair<RatUniPoly, RatUniPoly> f);

}  // namespace veltrane
