#pragma once
// Branches of a plane curve F(x, y) = 0 above a point x = c as truncated
// Puiseux series y = Σ cᵢ·(x − c)^eᵢ with rational exponents and rational
// coefficients (Newton–Puiseux), and the small integer-polynomial routines
// the expansion and the curve code share.
//
// Only rational roots of the characteristic polynomials are followed, so
// branches with irrational algebraic coefficients are not produced; an empty
// result means no branch with rational leading data exists.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

// coeff·x^x_exp·y^y_exp; repeated exponent pairs add up, zero coefficients
// are ignored.
struct CurveTerm {
  std::uint32_t x_exp = 0;
  std::uint32_t y_exp = 0;
  BigRat coeff;
};

struct PuiseuxTerm {
  BigRat exponent;
  BigRat coeff;
  bool operator==(const PuiseuxTerm&) const = default;
};

// y = Σ coeff·t^exponent (t = x − c), terms by ascending exponent, followed
// by O(t^truncation) when truncation is present. Without it the series is
// exact: y equals the finite sum. ramification is the lcm of the exponent
// denominators (1 when there is none).
struct CurveBranch {
  std::vector<PuiseuxTerm> terms;
  std::uint64_t ramification = 1;
  std::optional<BigRat> truncation;
};

// The branches above x = 0, to order N: terms of exponent ≥ N are cut from a
// branch that does not terminate. Newton steps nest at most 65 deep; a
// branch cut there is reported as truncated at N. When the exponent
// denominators' lcm does not fit in 64 bits, the branch is cut before the
// first term that would overflow it and truncated at that term's exponent.
std::vector<CurveBranch> puiseux_expand(std::span<const CurveTerm> terms, std::uint32_t order);
// The branches above x = c, in t = x − c.
std::vector<CurveBranch> puiseux_at_point(std::span<const CurveTerm> terms, const BigRat& c, std::uint32_t order);

// The distinct irreducible factors over ℚ of positive degree, other than x,
// of Σ f_i·x^i (index = power), each monic, in the factorisation's order.
std::vector<std::vector<BigRat>> factor_small_int_poly(const std::vector<BigRat>& f);
// C(n, k); 0 when k > n.
BigInt binomial_u32(std::uint32_t n, std::uint32_t k);
// The positive divisors of |n| in the order 1, |n|, 2, |n|/2, 3, … (d and
// |n|/d for each divisor d with d² ≤ |n|, the second left out when equal);
// [1] for n = 0.
std::vector<BigInt> trial_division_factors(const BigInt& n);
// The distinct rational roots of Σ f_i·x^i: 0 first when it is one, then the
// roots p/q (reduced, of the integer multiple a_k + … + a_δ·x^(δ−k) with
// a_k ≠ 0) ordered by the key of p among the divisors of |a_k|, then that of
// q among the divisors of |a_δ|, positive before negative; the key of a
// divisor d of N is (min(d, N/d), d² > N), its place in the order of
// trial_division_factors. The roots come from the linear factors of the
// integer factorisation of the polynomial: no coefficient is factored.
std::vector<BigRat> rational_roots_of_coeffs(const std::vector<BigRat>& f);

}  // namespace veltrane
