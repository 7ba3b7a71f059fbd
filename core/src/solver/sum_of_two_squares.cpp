// Sums of two squares from the factorisation. Write n = 2^k · ∏ pᵢ^eᵢ · ∏ qⱼ^fⱼ
// with pᵢ ≡ 1 and qⱼ ≡ 3 (mod 4). n is a sum of two squares exactly when
// every fⱼ is even, and then the Gaussian integers of norm n are, up to the
// four units, (1 + i)^k · ∏ qⱼ^(fⱼ/2) · ∏ πᵢ^a · π̄ᵢ^(eᵢ − a) with 0 ≤ a ≤ eᵢ,
// where πᵢ π̄ᵢ = pᵢ. So every representation comes from one product, and the
// work is the factorisation plus one product per representation, where the
// direct walk over x ≤ √n would take 2^(bits/2) steps.
//
// πᵢ = r + s·i comes from Cornacchia's step: x² ≡ −1 (mod p) by FLINT's
// modular square root, normalised to x ≤ p/2, then the Euclidean remainders
// of (p, x) down to the first r with r² ≤ p.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <flint/fmpz.h>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "ntheory/number_theory.hpp"
#include "solver/diophantine.hpp"

namespace veltrane {
namespace {

// n above this many bits is not factored.
constexpr std::size_t kTwoSquaresMaxBits = 4000;
// Below 2^40 the direct walk (at most 2^20 steps) stands in when the
// factorisation is refused.
constexpr std::size_t kEnumerationMaxBits = 40;
// The most Gaussian integers (representations up to units) built for one n.
constexpr std::uint64_t kMaxRepresentations = 1u << 20;

DiophantineError tsq_unsupported(std::string text) {
  return {DiophantineError::Kind::Unsupported, std::move(text), {}};
}

DiophantineError tsq_budget(const BudgetExceeded& b) { return {DiophantineError::Kind::Budget, {}, b}; }

// The Gaussian prime r + s·i over p ≡ 1 (mod 4), r > s > 0.
BigPair gaussian_prime_over(const BigInt& p) {
  const Fmpz fp = integer_to_fmpz(p);
  Fmpz minus_one;
  fmpz_sub_ui(minus_one.get(), fp.get(), 1);
  Fmpz root;
  if (fmpz_sqrtmod(root.get(), minus_one.get(), fp.get()) == 0)
    panic("two squares: −1 has no square root modulo a prime ≡ 1 (mod 4)");
  BigInt x = fmpz_to_integer(root);
  if (2 * x > p) x = p - x;
  BigInt a = p, b = x;
  while (b * b > p) {
    BigInt r = a % b;
    a = std::move(b);
    b = std::move(r);
  }
  BigInt s2 = p - b * b;
  BigInt s = sqrt(s2);
  if (s * s != s2) panic("two squares: Cornacchia's step left a non-square");
  return {b, s};
}

BigPair gaussian_pow(const BigPair& z, std::uint64_t e) {
  BigPair r{1, 0};
  for (std::uint64_t i = 0; i < e; ++i) r = gaussian_mul(r, z);
  return r;
}

// The pairs (min, max) and, when they differ, (max, min) of |re|, |im|.
void append_both_orders(std::vector<BigPair>& out, const BigInt& a, const BigInt& b) {
  BigInt lo = abs(a), hi = abs(b);
  if (lo > hi) std::swap(lo, hi);
  out.emplace_back(lo, hi);
  if (lo != hi) out.emplace_back(hi, lo);
}

}  // namespace

bool is_perfect_square(const BigInt& n) { return sgn(n) >= 0 && mpz_perfect_square_p(n.get_mpz_t()) != 0; }

BigPair gaussian_mul(const BigPair& a, const BigPair& b) {
  return {a.first * b.first - a.second * b.second, a.first * b.second + a.second * b.first};
}

Result<std::vector<BigPair>, DiophantineError> two_squares_by_enumeration(const BigInt& n) {
  std::vector<BigPair> out;
  if (sgn(n) < 0) return out;
  const BigInt top = sqrt(n);
  std::uint64_t step = 0;
  for (BigInt a = 0; a <= top; ++a) {
    if ((++step & 4095u) == 0) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(tsq_budget(*stop));
    }
    const BigInt rest = n - a * a;
    if (!is_perfect_square(rest)) continue;
    const BigInt b = sqrt(rest);
    if (a > b) break;
    out.emplace_back(a, b);
    if (a < b) out.emplace_back(b, a);
  }
  return out;
}

Result<std::vector<BigPair>, DiophantineError> sum_of_two_squares(const BigInt& n) {
  std::vector<BigPair> out;
  if (sgn(n) < 0) return out;
  if (sgn(n) == 0) {
    out.emplace_back(0, 0);
    return out;
  }
  const std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2);
  if (bits > kTwoSquaresMaxBits) {
    return err(tsq_unsupported("x² + y² = n with n of " + std::to_string(bits) + " bits (at most " +
                               std::to_string(kTwoSquaresMaxBits) + " are factored)"));
  }
  auto factored = bounded_prime_powers(n);
  if (!factored.ok()) {
    if (bits <= kEnumerationMaxBits) return two_squares_by_enumeration(n);
    return err(tsq_unsupported("x² + y² = n: " + factored.error().display()));
  }
  // base = (1 + i)^k · ∏ q^(f/2); one (π, π̄, e) per p ≡ 1 (mod 4).
  BigPair base{1, 0};
  struct Split {
    BigPair pi, conj;
    std::uint64_t e;
  };
  std::vector<Split> splits;
  std::uint64_t count = 1;
  for (const auto& [p, e] : factored.value()) {
    if (p == 2) {
      base = gaussian_mul(base, gaussian_pow({1, 1}, e));
    } else if (p % 4 == 3) {
      if (e % 2 != 0) return out;
      BigInt q;
      mpz_pow_ui(q.get_mpz_t(), p.get_mpz_t(), static_cast<unsigned long>(e / 2));
      base = {base.first * q, base.second * q};
    } else {
      BigPair pi = gaussian_prime_over(p);
      BigPair conj{pi.first, -pi.second};
      splits.push_back({std::move(pi), std::move(conj), e});
      if (count > kMaxRepresentations / (e + 1)) {
        return err(tsq_unsupported("x² + y² = n has more than " + std::to_string(kMaxRepresentations) +
                                   " representations up to sign and order"));
      }
      count *= e + 1;
    }
  }
  // The first representation: π itself over each p, as the classical
  // construction builds it.
  BigPair first = base;
  for (const Split& s : splits) first = gaussian_mul(first, gaussian_pow(s.pi, s.e));
  append_both_orders(out, first.first, first.second);

  // Every product, then its rotations into the closed first quadrant.
  std::vector<BigPair> zs{base};
  for (const Split& s : splits) {
    std::vector<BigPair> pi_pow{BigPair{1, 0}}, conj_pow{BigPair{1, 0}};
    for (std::uint64_t a = 0; a < s.e; ++a) {
      pi_pow.push_back(gaussian_mul(pi_pow.back(), s.pi));
      conj_pow.push_back(gaussian_mul(conj_pow.back(), s.conj));
    }
    std::vector<BigPair> next;
    next.reserve(zs.size() * (s.e + 1));
    for (const BigPair& z : zs) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(tsq_budget(*stop));
      for (std::uint64_t a = 0; a <= s.e; ++a)
        next.push_back(gaussian_mul(z, gaussian_mul(pi_pow[a], conj_pow[s.e - a])));
    }
    zs = std::move(next);
  }
  // Distinct products are distinct up to the units, and the rotations of
  // z = a + b·i with a·b ≠ 0 meet the closed first quadrant once: in
  // (|a|, |b|) when a·b > 0, else in (|b|, |a|). A product on an axis gives
  // (r, 0) and (0, r). Only the first representation is met twice.
  std::vector<BigPair> rest;
  rest.reserve(zs.size() + 1);
  auto keep = [&](BigInt u, BigInt v) {
    if (u * u + v * v != n) panic("two squares: a built pair does not sum to n");
    for (const BigPair& o : out) {
      if (o.first == u && o.second == v) return;
    }
    rest.emplace_back(std::move(u), std::move(v));
  };
  for (const BigPair& z : zs) {
    const int sa = sgn(z.first), sb = sgn(z.second);
    if (sa == 0 || sb == 0) {
      BigInt r = abs(z.first) + abs(z.second);
      keep(r, 0);
      keep(0, std::move(r));
    } else if (sa == sb) {
      keep(abs(z.first), abs(z.second));
    } else {
      keep(abs(z.second), abs(z.first));
    }
  }
  // By ascending smaller entry, (small, large) before (large, small).
  std::sort(rest.begin(), rest.end(), [](const BigPair& a, const BigPair& b) {
    const BigInt& amin = std::min(a.first, a.second);
    const BigInt& bmin = std::min(b.first, b.second);
    if (amin != bmin) return amin < bmin;
    return a.first < b.first;
  });
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace veltrane
