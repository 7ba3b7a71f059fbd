#pragma once
// Hypergeometric terms F(k) read as their shift quotient r(k) = F(k+1)/F(k),
// an exact reduced fraction of two polynomials over ℚ.
//
// The parser knows a closed set of building blocks and refuses everything
// else with a NotHypergeometric message: constants (symbols other than k
// count as constants), polynomials in k with integer coefficients, products,
// integer powers, geometric factors c^(a·k + b) with a rational constant c
// and an integer slope a, and gamma(a·k + b) with an integer slope a ≥ 0. It
// reads nodes as stored, without simplifying, and recognises k by id.

#include <cstdint>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

// A rational function of k over ℚ. In normal form numerator and denominator
// have no common factor of positive degree, the denominator is monic and
// zero is the empty numerator over [1].
struct RatUniFrac {
  RatUniPoly num;
  RatUniPoly den;

  bool operator==(const RatUniFrac&) const = default;
};

RatUniFrac ratunifrac_one();
RatUniFrac ratunifrac_zero();
// q over [1] (zero numerator for q = 0), not normalised further.
RatUniFrac ratunifrac_constant(BigRat q);
// p over [1], not normalised further.
RatUniFrac ratunifrac_from_poly(RatUniPoly p);
RatUniFrac ratunifrac_normalize(RatUniFrac f);
// den/num normalised; none when the numerator is zero.
std::optional<RatUniFrac> ratunifrac_recip(const RatUniFrac& f);
RatUniFrac ratunifrac_mul(RatUniFrac f, RatUniFrac g);
// f^n of a normalised f (n ≥ 0): numerator and denominator powered apart,
// which keeps the normal form. The caller has checked the size ceiling.
Result<RatUniFrac, BudgetExceeded> ratunifrac_pow(const RatUniFrac& f, std::uint64_t n);
// Whether f^n stays within the size ceiling of exact_powers.hpp.
bool ratunifrac_power_fits(const RatUniFrac& f, std::uint64_t n);

// r(k) = F(k+1)/F(k) in normal form, or NotHypergeometric; a budget stop
// during a large power comes back as NotGosperSummable with the stop.
Result<RatUniFrac, SumError> parse_hypergeometric_term(const ExprPool& pool, ExprId term, ExprId k);
// False when k is e, or occurs below an Add, Mul, Func or Pow; other node
// kinds are not looked into.
bool term_is_free_of(const ExprPool& pool, ExprId e, ExprId k);
// The integer slope a of an exponent a·k + b.
Result<std::int64_t, SumError> affine_slope(const ExprPool& pool, ExprId e, ExprId k);
// The exact value of a constant built from Integer, Rational, Mul and integer Pow.
Result<BigRat, SumError> rational_constant_value(const ExprPool& pool, ExprId e);
// The constant quotient v^a of a geometric factor c^e.
Result<RatUniFrac, SumError> parse_geometric_factor(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k);
// Γ(a(k+1)+b)/Γ(ak+b) = ∏_{i<a} (a·k + b + i).
Result<RatUniFrac, SumError> parse_gamma_factor(std::int64_t a, const BigRat& b);

// p as an expanded polynomial in x: the terms c_i (i = 0), Mul[c_i, x]
// (i = 1) and Mul[c_i, Pow(x, i)] in increasing degree, their Add when there
// are several, Integer 0 for zero. Nothing is simplified.
ExprId ratunipoly_to_expr(ExprPool& pool, ExprId x, const RatUniPoly& p);
// x^offset·p the same way, the exponents i + offset written out.
ExprId ratunipoly_to_expr(ExprPool& pool, ExprId x, const RatUniPoly& p, std::uint64_t offset);

// A SumError carrying a budget stop.
SumError sum_budget_stop(BudgetExceeded stop);

}  // namespace veltrane
