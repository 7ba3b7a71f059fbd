// Φ_d in machine integers when its squarefree part is small, from FLINT's
// cyclotomic polynomial routine otherwise. FLINT answers the constant 1 for
// order 0, so order 0 is mapped to 1 (Φ₁ = q − 1) before either.
//
// With m the product of the distinct primes of d, Φ_d(x) = Φ_m(x^(d/m)) and
// Φ_m = Π_{e | m} (x^e − 1)^μ(m/e). The machine route multiplies by the
// factors of exponent +1 first and then divides by the others, each an
// exact division (what is left is Φ_m times the factors not yet divided
// out), one pass over the coefficients per factor. It runs when the
// product of the first factors has degree at most kMachineDegree: then m
// has at most four primes, at most eight factors are multiplied, and over
// every such m no coefficient on the way exceeds 3 in size.
#include "holonomic/qzeil/cyclotomic.hpp"

#include <flint/fmpz_poly.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "flint/flint.hpp"

namespace veltrane::qzeil {
namespace {

constexpr std::size_t kMachineDegree = 1024;

// The coefficients of Φ_m (m squarefree, primes `primes`) into `c`, lowest
// first; its degree, or -1 when the route does not apply.
long machine_cyclotomic(const std::array<std::uint32_t, 10>& primes, std::size_t count,
                        std::array<std::int64_t, kMachineDegree + 1>& c) {
  // The divisors e of m with the sign of μ(m/e): a subset of the primes
  // multiplies to e, and m/e has the other count − |subset| primes.
  std::array<std::uint32_t, 16> up{};
  std::array<std::uint32_t, 16> down{};
  std::size_t n_up = 0;
  std::size_t n_down = 0;
  std::uint64_t up_degree = 0;
  if (count > 4) return -1;
  for (std::uint32_t subset = 0; subset < (1U << count); ++subset) {
    std::uint64_t e = 1;
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if ((subset >> i) & 1U) {
        e *= primes[i];
        ++size;
      }
    }
    if ((count - size) % 2 == 0) {
      up_degree += e;
      if (up_degree > kMachineDegree) return -1;
      up[n_up++] = static_cast<std::uint32_t>(e);
    } else {
      down[n_down++] = static_cast<std::uint32_t>(e);
    }
  }
  // The largest divisions first: they shorten the passes after them.
  std::sort(down.begin(), down.begin() + static_cast<std::ptrdiff_t>(n_down), std::greater<>());
  std::size_t degree = 0;
  c[0] = 1;
  for (std::size_t f = 0; f < n_up; ++f) {
    // c ← c·(x^e − 1): the new c_i is c_(i−e) − c_i. From the top down, so
    // that c_(i−e) is still the old one when it is read.
    const std::size_t e = up[f];
    for (std::size_t i = degree + e; i > degree && i >= e; --i) c[i] = c[i - e];
    for (std::size_t i = degree + 1; i < e && i <= degree + e; ++i) c[i] = 0;
    for (std::size_t i = degree; i >= e; --i) c[i] = c[i - e] - c[i];
    for (std::size_t i = 0; i < e && i <= degree; ++i) c[i] = -c[i];
    degree += e;
  }
  for (std::size_t f = 0; f < n_down; ++f) {
    // c ← c / (x^e − 1), exact: from c_i = q_(i−e) − q_i, q_i = q_(i−e) − c_i
    // upwards.
    const std::size_t e = down[f];
    degree -= e;
    for (std::size_t i = 0; i < e && i <= degree; ++i) c[i] = -c[i];
    for (std::size_t i = e; i <= degree; ++i) c[i] = c[i - e] - c[i];
  }
  return static_cast<long>(degree);
}

RatUniPoly flint_cyclotomic(std::uint32_t order) {
  FlintPoly p;
  ::fmpz_poly_cyclotomic(p.get(), order);
  RatUniPoly out;
  const std::int64_t len = p.length();
  out.coeffs.resize(static_cast<std::size_t>(len));
  for (std::int64_t i = 0; i < len; ++i) {
    const fmpz* c = p.get()->coeffs + i;
    BigRat& slot = out.coeffs[static_cast<std::size_t>(i)];
    if (fmpz_is_zero(c)) continue;
    if (COEFF_IS_MPZ(*c)) {
      fmpz_get_mpz(slot.get_num_mpz_t(), c);
    } else {
      slot = static_cast<long>(*c);
    }
  }
  return out;
}

}  // namespace

RatUniPoly cyclotomic_polynomial(std::uint32_t d) {
  const std::uint32_t order = d == 0 ? 1 : d;
  // The distinct primes of the order (at most nine below 2³²) and their
  // product.
  std::array<std::uint32_t, 10> primes{};
  std::size_t count = 0;
  std::uint32_t rest = order;
  std::uint32_t radical = 1;
  for (std::uint32_t p = 2; p <= rest / p; p += p == 2 ? 1 : 2) {
    if (rest % p != 0) continue;
    primes[count++] = p;
    radical *= p;
    while (rest % p == 0) rest /= p;
  }
  if (rest > 1) {
    primes[count++] = rest;
    radical *= rest;
  }
  std::array<std::int64_t, kMachineDegree + 1> c;
  const long degree = machine_cyclotomic(primes, count, c);
  if (degree < 0) return flint_cyclotomic(order);
  const std::size_t stride = order / radical;
  RatUniPoly out;
  out.coeffs.resize(static_cast<std::size_t>(degree) * stride + 1);
  for (long i = 0; i <= degree; ++i) {
    if (c[static_cast<std::size_t>(i)] != 0) {
      out.coeffs[static_cast<std::size_t>(i) * stride] = static_cast<long>(c[static_cast<std::size_t>(i)]);
    }
  }
  return out;
}

}  // namespace veltrane::qzeil
