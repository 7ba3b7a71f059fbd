// Discrete logarithms modulo a prime: Pohlig–Hellman over the factorisation
// of the base's order, with baby-step giant-step in each subgroup of prime
// order.
//
// The order n of the base divides p − 1; the residue is a power of the base
// exactly when residue^n ≡ 1. For each prime power q^e ∥ n the exponent is
// found modulo q^e digit by digit (each digit a logarithm in the subgroup of
// order q), and the residues are joined by the Chinese remainder theorem
// into the unique exponent in [0, n), which is the least one. The baby-step
// table holds at most 2^22 entries (the giant steps grow instead), and the
// loops poll the cancellation flag and the caller's interrupt.
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <unordered_map>

#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "ntheory/number_theory.hpp"

namespace veltrane {
namespace {

constexpr unsigned long kExhaustiveBelow = 1u << 12;
constexpr unsigned long kMaxBabySteps = 1u << 22;

struct Stopped {};

BigInt dlog_powm(const BigInt& a, const BigInt& e, const BigInt& m) {
  BigInt r;
  mpz_powm(r.get_mpz_t(), a.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
  return r;
}

std::uint64_t low_limb(const BigInt& v) { return mpz_size(v.get_mpz_t()) == 0 ? 0 : mpz_getlimbn(v.get_mpz_t(), 0); }

class Poll {
 public:
  explicit Poll(const NtInterrupt& interrupted) : interrupted_(interrupted) {}
  void operator()() {
    if ((++count_ & 4095u) != 0) return;
    if ((interrupted_ && interrupted_()) || is_cancelled()) throw Stopped{};
  }

 private:
  const NtInterrupt& interrupted_;
  std::uint64_t count_ = 0;
};

// x in [0, q) with gamma^x ≡ h (mod p), gamma of prime order q; nothing when
// h is not a power of gamma.
std::optional<BigInt> bsgs(const BigInt& gamma, const BigInt& h, const BigInt& q, const BigInt& p, Poll& poll) {
  BigInt root;
  mpz_sqrt(root.get_mpz_t(), q.get_mpz_t());
  root += 1;
  const unsigned long m = root > kMaxBabySteps ? kMaxBabySteps : root.get_ui();
  std::unordered_multimap<std::uint64_t, unsigned long> table;
  table.reserve(m);
  BigInt acc = 1;
  for (unsigned long j = 0; j < m; ++j) {
    if (acc == h) return BigInt(j);
    table.emplace(low_limb(acc), j);
    acc = acc * gamma % p;
    poll();
  }
  // gamma^(−m)
  BigInt step;
  const BigInt qm = q - (m % q);
  step = dlog_powm(gamma, qm, p);
  BigInt y = h;
  for (BigInt i = 0; i * m < q; ++i) {
    auto [lo, hi] = table.equal_range(low_limb(y));
    for (auto it = lo; it != hi; ++it) {
      if (dlog_powm(gamma, BigInt(it->second), p) == y) {
        BigInt x = i * m + it->second;
        return x % q;
      }
    }
    y = y * step % p;
    poll();
  }
  return std::nullopt;
}

std::optional<BigInt> exhaustive(const BigInt& residue, const BigInt& base, const BigInt& p) {
  BigInt acc = 1;
  for (BigInt e = 0; e < p - 1; ++e) {
    if (acc == residue) return e;
    acc = (acc * base) % p;
  }
  return std::nullopt;
}

}  // namespace

DiscreteLogOutcome discrete_log_prime(const BigInt& residue, const BigInt& base, const BigInt& p,
                                      const NtInterrupt& interrupted) {
  if (residue == 0) return {DiscreteLogOutcome::Kind::None, {}};
  if (p < kExhaustiveBelow) {
    std::optional<BigInt> e = exhaustive(residue, base, p);
    if (!e) return {DiscreteLogOutcome::Kind::None, {}};
    return {DiscreteLogOutcome::Kind::Found, *e};
  }
  Poll poll(interrupted);
  try {
    const BigInt n = p - 1;
    const Fmpz fn = integer_to_fmpz(n);
    fmpz_factor_t fac;
    fmpz_factor_init(fac);
    fmpz_factor(fac, fn.get());
    std::vector<std::pair<BigInt, unsigned long>> primes;
    for (slong i = 0; i < fac->num; ++i) primes.emplace_back(fmpz_to_integer(fac->p + i), fac->exp[i]);
    fmpz_factor_clear(fac);
    // The order of the base.
    BigInt order = n;
    for (const auto& [q, e] : primes) {
      for (unsigned long t = 0; t < e && dlog_powm(base, order / q, p) == 1; ++t) order /= q;
    }
    if (dlog_powm(residue, order, p) != 1) return {DiscreteLogOutcome::Kind::None, {}};
    BigInt x = 0, modulus = 1;
    for (const auto& [q, multiplicity] : primes) {
      (void)multiplicity;
      unsigned long e = 0;
      BigInt qe = 1;
      while (order % (qe * q) == 0) {
        qe *= q;
        ++e;
      }
      if (e == 0) continue;
      const BigInt cof = order / qe;
      const BigInt g0 = dlog_powm(base, cof, p), h0 = dlog_powm(residue, cof, p);
      const BigInt gamma = dlog_powm(g0, qe / q, p);
      BigInt g0_inv;
      mpz_invert(g0_inv.get_mpz_t(), g0.get_mpz_t(), p.get_mpz_t());
      BigInt xq = 0, qk = 1;
      for (unsigned long k = 0; k < e; ++k) {
        const BigInt hk = dlog_powm(dlog_powm(g0_inv, xq, p) * h0 % p, qe / (qk * q), p);
        std::optional<BigInt> d = bsgs(gamma, hk, q, p, poll);
        if (!d) return {DiscreteLogOutcome::Kind::None, {}};
        xq += *d * qk;
        qk *= q;
      }
      // Join x mod modulus with xq mod qe.
      BigInt inv;
      mpz_invert(inv.get_mpz_t(), modulus.get_mpz_t(), qe.get_mpz_t());
      BigInt t = (xq - x) % qe;
      if (t < 0) t += qe;
      t = t * inv % qe;
      x += modulus * t;
      modulus *= qe;
    }
    x %= order;
    if (x < 0) x += order;
    return {DiscreteLogOutcome::Kind::Found, x};
  } catch (const Stopped&) {
    return {DiscreteLogOutcome::Kind::Stopped, {}};
  }
}

}  // namespace veltrane
