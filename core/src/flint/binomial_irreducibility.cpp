// Capelli's theorem decides the irreducibility of a binomial without
// factoring it: over a field K of characteristic 0, xⁿ − c (c ≠ 0) is
// irreducible if and only if c is not a q-th power in K for any prime q | n,
// and, when 4 | n, c is not of the form −4·r⁴ (the converse is plain:
// xⁿ − β^q has the factor x^(n/q) − β, and y⁴ + 4r⁴ = (y² + 2ry + 2r²)(y² − 2ry
// + 2r²)). A primitive a·xⁿ + b is irreducible over ℤ exactly when it is over
// ℚ, that is when xⁿ − c is for c = −b/a.
//
// With a > 0 and gcd(a, b) = 1 after the content is taken out, c = −b/a is
// in lowest terms, so c is a q-th power of a rational exactly when a and |b|
// are q-th powers of integers (and c ≥ 0 for q = 2); likewise c = −4r⁴
// exactly when b/(4a), reduced, has a non-negative numerator and both of its
// terms are fourth powers. That is a few exact roots of the two
// coefficients, one per prime divisor of n, where a general factoriser
// splits the binomial modulo a prime, often into many factors, and searches
// their recombinations.
#include "flint/binomial_irreducibility.hpp"

#include <flint/ulong_extras.h>

namespace veltrane {
namespace {

// Whether num/den (den > 0) is a q-th power of a rational, num and den
// coprime.
bool is_rational_power(const BigInt& num, const BigInt& den, unsigned long q) {
  if (q % 2 == 0 && num < 0) return false;
  BigInt magnitude = abs(num);
  BigInt root;
  return mpz_root(root.get_mpz_t(), magnitude.get_mpz_t(), q) != 0 &&
         mpz_root(root.get_mpz_t(), den.get_mpz_t(), q) != 0;
}

// Whether −b/a = −4·r⁴ for a rational r, a > 0 and gcd(a, b) = 1: whether
// b/(4a) is a fourth power.
bool is_minus_four_fourth_power(const BigInt& a, const BigInt& b) {
  if (b < 0) return false;
  BigInt g;
  mpz_gcd_ui(g.get_mpz_t(), b.get_mpz_t(), 4);
  const BigInt num = b / g;
  const BigInt den = BigInt(4 * a) / g;
  return is_rational_power(num, den, 4);
}

}  // namespace

std::optional<PrimitiveBinomial> primitive_binomial(const FlintPoly& p) {
  const slong n = fmpz_poly_degree(p.get());
  if (n < 1) return std::nullopt;
  const fmpz* coeffs = p.get()->coeffs;
  if (fmpz_is_zero(coeffs)) return std::nullopt;
  for (slong i = 1; i < n; ++i) {
    if (!fmpz_is_zero(coeffs + i)) return std::nullopt;
  }
  PrimitiveBinomial out;
  out.n = n;
  fmpz_gcd(out.content.get(), coeffs, coeffs + n);
  if (fmpz_sgn(coeffs + n) < 0) fmpz_neg(out.content.get(), out.content.get());
  fmpz_divexact(out.a.get(), coeffs + n, out.content.get());
  fmpz_divexact(out.c.get(), coeffs, out.content.get());
  return out;
}

std::optional<FlintFactorList> irreducible_binomial_factor_list(const FlintPoly& p) {
  std::optional<PrimitiveBinomial> binomial = primitive_binomial(p);
  if (!binomial) return std::nullopt;
  const slong n = binomial->n;
  const BigInt a = fmpz_to_integer(binomial->a);
  const BigInt b = fmpz_to_integer(binomial->c);
  // c = −b/a = num/a in lowest terms.
  const BigInt num = -b;
  n_factor_t primes;
  n_factor_init(&primes);
  n_factor(&primes, static_cast<ulong>(n), 1);
  for (int i = 0; i < primes.num; ++i) {
    if (is_rational_power(num, a, primes.p[i])) return std::nullopt;
  }
  if (n % 4 == 0 && is_minus_four_fourth_power(a, b)) return std::nullopt;
  FlintFactorList out;
  fmpz_swap(out.content.get(), binomial->content.get());
  FlintPoly factor;
  fmpz_poly_scalar_divexact_fmpz(factor.get(), p.get(), out.content.get());
  out.factors.emplace_back(std::move(factor), 1u);
  return out;
}

}  // namespace veltrane
