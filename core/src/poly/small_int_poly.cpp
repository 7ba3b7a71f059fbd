// Small exact helpers on polynomials with rational coefficients: rational
// roots, factors over ℚ through FLINT, the ordered divisor list of the
// rational-root theorem, and binomials.
//
// The rational roots are the linear factors of FLINT's factorisation, put
// in the order of the rational-root theorem's candidates ±p/q; no integer
// is factored, so a large constant term costs no more than a small one. The
// divisors are listed in the order of trial division (1, n, 2, n/2, …) but
// computed from the integer's factorisation.

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "flint/flint.hpp"
#include "poly/puiseux.hpp"

namespace veltrane {
namespace {

// f without trailing zeros.
std::vector<BigRat> sip_trimmed(const std::vector<BigRat>& f) {
  std::vector<BigRat> out(f);
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// The integer multiple L·(f_from, …, f_last) with L the lcm of the
// denominators.
std::vector<BigInt> sip_cleared(const std::vector<BigRat>& f, std::size_t from) {
  BigInt l = 1;
  for (std::size_t i = from; i < f.size(); ++i) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), f[i].get_den_mpz_t());
  std::vector<BigInt> out;
  out.reserve(f.size() - from);
  for (std::size_t i = from; i < f.size(); ++i) {
    BigInt v = l / f[i].get_den();
    v *= f[i].get_num();
    out.push_back(std::move(v));
  }
  return out;
}

// The position of the divisor d of N in the order 1, N, 2, N/2, …, as a
// key: (min(d, N/d), d² > N).
std::pair<BigInt, bool> sip_divisor_key(const BigInt& d, const BigInt& n) {
  const BigInt other = n / d;
  return {d < other ? d : other, d * d > n};
}

}  // namespace

BigInt binomial_u32(std::uint32_t n, std::uint32_t k) {
  if (k > n) return 0;
  BigInt out;
  mpz_bin_uiui(out.get_mpz_t(), n, k);
  return out;
}

std::vector<BigInt> trial_division_factors(const BigInt& n) {
  const BigInt a = abs(n);
  if (a <= 1) return {BigInt(1)};
  // Every divisor from the prime factorisation.
  Fmpz af = integer_to_fmpz(a);
  fmpz_factor_t fac;
  fmpz_factor_init(fac);
  fmpz_factor(fac, af.get());
  std::vector<BigInt> divisors{BigInt(1)};
  for (slong i = 0; i < fac->num; ++i) {
    const BigInt prime = fmpz_to_integer(fac->p + i);
    const std::size_t count = divisors.size();
    BigInt power = 1;
    for (ulong e = 0; e < fac->exp[i]; ++e) {
      power *= prime;
      for (std::size_t j = 0; j < count; ++j) divisors.push_back(divisors[j] * power);
    }
  }
  fmpz_factor_clear(fac);
  std::sort(divisors.begin(), divisors.end());
  std::vector<BigInt> out;
  for (const BigInt& d : divisors) {
    if (d * d > a) break;
    out.push_back(d);
    BigInt other = a / d;
    if (other != d) out.push_back(std::move(other));
  }
  return out;
}

std::vector<BigRat> rational_roots_of_coeffs(const std::vector<BigRat>& coeffs) {
  const std::vector<BigRat> f = sip_trimmed(coeffs);
  std::vector<BigRat> roots;
  if (f.empty()) return roots;
  std::size_t m = 0;
  while (f[m] == 0) ++m;
  if (m > 0) roots.emplace_back(0);
  if (f.size() - m < 2) return roots;
  const std::vector<BigInt> g = sip_cleared(f, m);
  std::optional<FlintFactorList> factors = fmpz_poly_factor_list(fmpz_poly_from_fmpz_coeffs(g));
  if (!factors) return roots;
  const BigInt low = abs(g.front());
  const BigInt high = abs(g.back());
  using Key = std::tuple<std::pair<BigInt, bool>, std::pair<BigInt, bool>, bool>;
  std::vector<std::pair<Key, BigRat>> found;
  for (const auto& [factor, multiplicity] : factors->factors) {
    (void)multiplicity;
    if (factor.degree() != 1) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor);
    BigRat r(-c[0], c[1]);
    r.canonicalize();
    found.emplace_back(Key{sip_divisor_key(abs(r.get_num()), low), sip_divisor_key(r.get_den(), high), r < 0}, r);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, r] : found) roots.push_back(std::move(r));
  return roots;
}

std::vector<std::vector<BigRat>> factor_small_int_poly(const std::vector<BigRat>& coeffs) {
  const std::vector<BigRat> f = sip_trimmed(coeffs);
  std::vector<std::vector<BigRat>> out;
  if (f.empty()) return out;
  std::size_t h = 0;
  while (f[h] == 0) ++h;
  if (f.size() - h < 2) return out;
  const std::vector<BigInt> g = sip_cleared(f, h);
  FlintPoly poly = fmpz_poly_from_fmpz_coeffs(g);
  std::optional<FlintFactorList> factors = fmpz_poly_factor_list(poly);
  if (!factors) return out;
  for (const auto& [factor, multiplicity] : factors->factors) {
    (void)multiplicity;
    if (factor.degree() < 1) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor);
    std::vector<BigRat> monic;
    monic.reserve(c.size());
    for (const BigInt& v : c) {
      BigRat r(v, c.back());
      r.canonicalize();
      monic.push_back(std::move(r));
    }
    out.push_back(std::move(monic));
  }
  return out;
}

}  // namespace veltrane
