// Ceiling tests, binary powering and the linear-factor product tree.
#include "sum/exact_powers.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "flint/flint.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

std::uint64_t bits_of(const BigInt& n) { return n == 0 ? 0 : mpz_sizeinbase(n.get_mpz_t(), 2); }

std::uint64_t ceil_log2(std::uint64_t n) { return n <= 1 ? 0 : std::bit_width(n - 1); }

bool within_ceiling(std::uint64_t degree, std::uint64_t coefficient_bits) {
  return degree <= kExactPowerDegreeCeiling && sat_mul(sat_add(degree, 1), coefficient_bits) <= kExactPowerBitsCeiling;
}

std::optional<BudgetExceeded> mul_into(FlintPoly& acc, const FlintPoly& by) {
  if (std::optional<BudgetExceeded> stop = poll_budget()) return stop;
  fmpz_poly_mul(acc.get(), acc.get(), by.get());
  return std::nullopt;
}

// The product of factors[lo, hi) by halves, polling between products.
Result<FlintPoly, BudgetExceeded> product_tree(std::vector<FlintPoly>& factors, std::size_t lo, std::size_t hi) {
  if (hi - lo == 1) return std::move(factors[lo]);
  const std::size_t mid = lo + (hi - lo) / 2;
  Result<FlintPoly, BudgetExceeded> left = product_tree(factors, lo, mid);
  if (!left.ok()) return err(left.error());
  Result<FlintPoly, BudgetExceeded> right = product_tree(factors, mid, hi);
  if (!right.ok()) return err(right.error());
  if (std::optional<BudgetExceeded> stop = mul_into(left.value(), right.value())) return err(*stop);
  return std::move(left.value());
}

}  // namespace

FlintPoly ratunipoly_to_integer_form(const RatUniPoly& p, BigInt& den) {
  den = 1;
  for (const BigRat& c : p.coeffs) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
  std::vector<BigInt> ints;
  ints.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) ints.push_back(c.get_num() * (den / c.get_den()));
  return fmpz_poly_from_fmpz_coeffs(ints);
}

RatUniPoly ratunipoly_from_integer_form(const FlintPoly& poly, const BigInt& den) {
  RatUniPoly out;
  for (BigInt& c : fmpz_poly_coeffs_to_vec(poly)) {
    BigRat q(c, den);
    q.canonicalize();
    out.coeffs.push_back(std::move(q));
  }
  return ratunipoly_trim(std::move(out));
}

bool ratunipoly_power_fits(const RatUniPoly& p, std::uint64_t n) {
  if (n <= 1 || p.is_zero()) return true;
  if (p.coeffs.size() == 1) return rational_power_fits(p.coeffs[0], n);
  std::uint64_t num_bits = 0;
  std::uint64_t den_bits = 0;
  std::uint64_t terms = 0;
  for (const BigRat& c : p.coeffs) {
    if (c == 0) continue;
    ++terms;
    num_bits = std::max(num_bits, bits_of(c.get_num()));
    den_bits = std::max(den_bits, bits_of(c.get_den()));
  }
  const std::uint64_t per_factor = num_bits + den_bits + ceil_log2(terms) + 1;
  return within_ceiling(sat_mul(static_cast<std::uint64_t>(p.degree()), n), sat_mul(per_factor, n));
}

bool rational_power_fits(const BigRat& v, std::uint64_t n) {
  if (v == 0 || abs(v) == 1) return true;
  return sat_mul(bits_of(v.get_num()) + bits_of(v.get_den()), n) <= kExactPowerBitsCeiling;
}

bool linear_factor_product_fits(std::uint64_t a, const BigRat& b) {
  if (a == 0) return true;
  if (a > kExactPowerDegreeCeiling) return false;
  // Integer factors a·q·k + p + i·q over q: each coefficient below 2^w.
  const BigInt aq = BigInt(static_cast<unsigned long>(a)) * b.get_den();
  const BigInt top = abs(b.get_num()) + aq;
  const std::uint64_t w = std::max(bits_of(aq), bits_of(top)) + 1;
  return within_ceiling(a, sat_add(sat_mul(w, a), sat_mul(bits_of(b.get_den()), a)));
}

Result<RatUniPoly, BudgetExceeded> ratunipoly_pow(const RatUniPoly& p, std::uint64_t n) {
  if (n == 0) return ratunipoly_one();
  if (p.is_zero() || n == 1) return p;
  BigInt base_den;
  FlintPoly square = ratunipoly_to_integer_form(p, base_den);
  FlintPoly acc = fmpz_poly_from_i64s(std::vector<std::int64_t>{1});
  for (std::uint64_t e = n;;) {
    if ((e & 1) != 0) {
      if (std::optional<BudgetExceeded> stop = mul_into(acc, square)) return err(*stop);
    }
    e >>= 1;
    if (e == 0) break;
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    fmpz_poly_sqr(square.get(), square.get());
  }
  BigInt den;
  mpz_pow_ui(den.get_mpz_t(), base_den.get_mpz_t(), n);
  return ratunipoly_from_integer_form(acc, den);
}

BigRat rational_pow(const BigRat& v, std::uint64_t n) {
  BigInt num;
  BigInt den;
  mpz_pow_ui(num.get_mpz_t(), v.get_num_mpz_t(), n);
  mpz_pow_ui(den.get_mpz_t(), v.get_den_mpz_t(), n);
  BigRat out(num, den);
  out.canonicalize();
  return out;
}

Result<RatUniPoly, BudgetExceeded> linear_factor_product(std::uint64_t a, const BigRat& b) {
  if (a == 0) return ratunipoly_one();
  const BigInt q = b.get_den();
  const BigInt slope = BigInt(static_cast<unsigned long>(a)) * q;
  std::vector<FlintPoly> factors;
  factors.reserve(a);
  for (std::uint64_t i = 0; i < a; ++i) {
    if ((i & 1023) == 0) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    }
    const BigInt constant = b.get_num() + BigInt(static_cast<unsigned long>(i)) * q;
    const BigInt coeffs[2] = {constant, slope};
    factors.push_back(fmpz_poly_from_fmpz_coeffs(coeffs));
  }
  Result<FlintPoly, BudgetExceeded> product = product_tree(factors, 0, factors.size());
  if (!product.ok()) return err(product.error());
  BigInt den;
  mpz_pow_ui(den.get_mpz_t(), q.get_mpz_t(), a);
  return ratunipoly_from_integer_form(product.value(), den);
}

}  // namespace veltrane
