// Primitive roots and discrete logarithms modulo a word-size prime.
//
// p − 1 is factored by FLINT (n_factor). When every prime factor of p − 1 is
// at most 2^32, FLINT's Pohlig–Hellman solver (its tables grow with the
// square root of the largest factor, so at most about 2^16 entries) gives
// the logarithm x_h of h to its own primitive root α; with x_g that of g,
// e·x_g ≡ x_h (mod p − 1) is solved for the least e. Otherwise the search is
// baby-step giant-step over the exponents below min(p − 1, 2^32), whose
// table has ⌊√(N − 1)⌋ + 1 entries (an integer square root, never a float):
// logarithms of 2^32 or more are not searched for, so no table ever grows
// with √p.
#include <flint/fmpz.h>
#include <flint/fmpz_mod.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <string>

#include "base/panic.hpp"
#include "flint/flint.hpp"
#include "poly/fp_poly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kDlogExponentLimit = std::uint64_t{1} << 32;

__extension__ typedef unsigned __int128 DlogU128;

std::vector<std::uint64_t> dlog_distinct_prime_factors(std::uint64_t n) {
  std::vector<std::uint64_t> out;
  if (n <= 1) return out;
  n_factor_t fac;
  n_factor_init(&fac);
  n_factor(&fac, n, 1);
  for (int i = 0; i < fac.num; ++i) out.push_back(fac.p[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// ⌊√n⌋ exactly.
std::uint64_t dlog_isqrt(std::uint64_t n) {
  std::uint64_t r = n_sqrt(n);
  while (static_cast<DlogU128>(r) * r > n) --r;
  while (static_cast<DlogU128>(r + 1) * (r + 1) <= n) ++r;
  return r;
}

std::uint64_t dlog_gcd(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    const std::uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

std::uint64_t primitive_root(std::uint64_t p) {
  if (p == 2) return 1;
  if (p == 3) return 2;
  if (p > 3) {
    const std::vector<std::uint64_t> primes = dlog_distinct_prime_factors(p - 1);
    for (std::uint64_t g = 2; g < p; ++g) {
      bool generator = true;
      for (std::uint64_t q : primes) {
        if (word_powmod(g, (p - 1) / q, p) == 1) {
          generator = false;
          break;
        }
      }
      if (generator) return g;
    }
  }
  panic("primitive_root: no root found for prime " + std::to_string(p));
}

struct FpDiscreteLog::Impl {
  std::uint64_t g = 0;
  std::uint64_t p = 0;
  std::uint64_t range = 0;  // exponents searched: 0 .. range − 1
  // Pohlig–Hellman
  bool pohlig_hellman = false;
  fmpz_mod_discrete_log_pohlig_hellman_t ph;
  std::uint64_t log_g = 0;  // of g to FLINT's root
  // baby-step giant-step: (g^j, j) sorted, the least j for each value
  std::vector<std::pair<std::uint64_t, std::uint64_t>> baby;
  std::uint64_t m = 0;
  std::uint64_t giant = 0;  // g^(−m)

  std::uint64_t ph_log(std::uint64_t h) const {
    Fmpz x, y;
    fmpz_set_ui(y.get(), h);
    fmpz_mod_discrete_log_pohlig_hellman_run(x.get(), ph, y.get());
    return fmpz_get_ui(x.get());
  }

  std::optional<std::uint64_t> bsgs_log(std::uint64_t h) const {
    std::uint64_t y = h;
    for (std::uint64_t i = 0; i * m < range; ++i) {
      const auto it = std::lower_bound(baby.begin(), baby.end(), std::make_pair(y, std::uint64_t{0}));
      if (it != baby.end() && it->first == y) {
        const std::uint64_t e = i * m + it->second;
        if (e < range) return e;
        return std::nullopt;
      }
      y = word_mulmod(y, giant, p);
    }
    return std::nullopt;
  }
};

FpDiscreteLog::FpDiscreteLog(std::uint64_t g, std::uint64_t p) : impl_(new Impl) {
  Impl& s = *impl_;
  s.g = g % p;
  s.p = p;
  s.range = std::min<std::uint64_t>(p - 1, kDlogExponentLimit);
  if (p < 3 || s.g == 0) {
    s.range = 1;
    s.m = 1;
    s.baby = {{1 % p, 0}};
    s.giant = 1 % p;
    return;
  }
  const std::vector<std::uint64_t> primes = dlog_distinct_prime_factors(p - 1);
  if (p > (std::uint64_t{1} << 16) && !primes.empty() && primes.back() <= kDlogExponentLimit) {
    s.pohlig_hellman = true;
    fmpz_mod_discrete_log_pohlig_hellman_init(s.ph);
    Fmpz fp;
    fmpz_set_ui(fp.get(), p);
    fmpz_mod_discrete_log_pohlig_hellman_precompute_prime(s.ph, fp.get());
    s.log_g = s.ph_log(s.g);
    return;
  }
  s.m = dlog_isqrt(s.range - 1) + 1;
  s.baby.reserve(s.m);
  std::uint64_t acc = 1;
  for (std::uint64_t j = 0; j < s.m; ++j) {
    s.baby.emplace_back(acc, j);
    acc = word_mulmod(acc, s.g, p);
  }
  std::sort(s.baby.begin(), s.baby.end());
  s.baby.erase(
      std::unique(s.baby.begin(), s.baby.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      s.baby.end());
  s.giant = word_inverse(word_powmod(s.g, s.m, p), p);
}

FpDiscreteLog::~FpDiscreteLog() {
  if (impl_->pohlig_hellman) fmpz_mod_discrete_log_pohlig_hellman_clear(impl_->ph);
  delete impl_;
}

std::optional<std::uint64_t> FpDiscreteLog::log(std::uint64_t h) const {
  const Impl& s = *impl_;
  h %= s.p;
  if (h == 0) return std::nullopt;
  if (!s.pohlig_hellman) return s.bsgs_log(h);
  // e·x_g ≡ x_h (mod p − 1): solvable when d = gcd(x_g, p − 1) divides x_h.
  const std::uint64_t n = s.p - 1;
  const std::uint64_t xh = s.ph_log(h);
  const std::uint64_t d = dlog_gcd(s.log_g, n);
  if (xh % d != 0) return std::nullopt;
  const std::uint64_t nd = n / d;
  const std::uint64_t e = nd == 1 ? 0 : word_mulmod((xh / d) % nd, word_inverse((s.log_g / d) % nd, nd), nd);
  if (e >= s.range) return std::nullopt;
  return e;
}

std::optional<std::uint64_t> fp_discrete_log(std::uint64_t g, std::uint64_t h, std::uint64_t p) {
  return FpDiscreteLog(g, p).log(h);
}

}  // namespace veltrane
