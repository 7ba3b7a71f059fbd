// binomial_mod: carries, the work estimate, and the p-free factorials by
// unit block products.

#include "holonomic/binomial_mod.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "holonomic/modular_recurrence.hpp"

namespace veltrane {

namespace {

// Computes a binomial coefficient modulo a prime power by separating the power of p from the part
// prime to p. Argument checks and the carry count come first, so bad moduli and results that are 0
// return before any heavy work. One polynomial table is then built and reused for every factorial
// at every base-p level, and a single modular inverse finishes the quotient. One poll is shared by
// all the loops; once it reports a stop, the values they return are meaningless and must be
// discarded.
__extension__ typedef unsigned __int128 BinomU128;

using HM = HolonomicModularError;

std::string binom_i128_text(BinomialLower v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Adding 1 before negating keeps the most negative 128-bit value in range, since its plain
  // negation would overflow.
  BinomU128 u = negative ? static_cast<BinomU128>(-(v + 1)) + 1 : static_cast<BinomU128>(v);
  std::string out;
  while (u > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + out : out;
}

// Horner's rule from the highest coefficient down; an empty q gives 0. Callers reduce t modulo m
// first.
std::uint64_t binom_horner(const std::vector<std::uint64_t>& q, std::uint64_t t, std::uint64_t m) {
  std::uint64_t acc = 0;
  for (auto it = q.rbegin(); it != q.rend(); ++it) acc = word_add_mod(word_mul_mod(acc, t, m), *it, m);
  return acc;
}

bool binom_stopped(NodePoll* poll) { return poll != nullptr && (*poll)(); }

}  // namespace

// Multiplies out the product of (x + i) for i from 1 to p - 1, keeping k coefficients, then
// substitutes x = p·t. Dropped terms would carry p^k or more, so they are 0 modulo m.
UnitBlockTable unit_block_table(std::uint64_t p, std::uint32_t k, std::uint64_t m, NodePoll* poll) {
  std::vector<std::uint64_t> P(k, 0);
  P[0] = 1 % m;
  for (std::uint64_t i = 1; i < p; ++i) {
    if (binom_stopped(poll)) break;
    const std::uint64_t im = i % m;
    // Runs downwards so that P[j - 1] still holds its value from before this factor.
    for (std::size_t j = k; j-- > 0;) {
      const std::uint64_t lower = j == 0 ? 0 : P[j - 1];
      P[j] = word_add_mod(lower, word_mul_mod(im, P[j], m), m);
    }
  }
  UnitBlockTable t;
  const std::uint64_t c = p % m;
  std::uint64_t cj = 1 % m;
  t.block.resize(k);
  for (std::size_t j = 0; j < k; ++j) {
    t.block[j] = word_mul_mod(P[j], cj, m);
    cj = word_mul_mod(cj, c, m);
  }
  t.prime = p;
  t.modulus = m;
  // The units modulo p^k multiply to -1, except for 2^k with k ≥ 3, where they multiply to 1.
  t.sign = (p == 2 && k >= 3) ? 1 % m : m - 1;
  t.precision = k;
  return t;
}

// Groups p consecutive values of t into one polynomial D and recurses on e / p, so long products
// shrink quickly. With p = 7 and e = 200, D is evaluated at 28 points covering t = 0..195, and the
// last loop multiplies in t = 196..199.
std::uint64_t unit_block_product(const std::vector<std::uint64_t>& q, std::uint64_t e, std::uint64_t p, std::uint64_t m,
                                 std::uint32_t k, NodePoll* poll) {
  if (e == 0) return 1 % m;
  if (e <= 64 || p >= e) {
    std::uint64_t acc = 1 % m;
    for (std::uint64_t t = 0; t < e; ++t) {
      if (binom_stopped(poll)) return 0;
      acc = word_mul_mod(acc, binom_horner(q, t % m, m), m);
    }
    return acc;
  }
  // C(d, f) mod m for d < k.
  std::vector<std::vector<std::uint64_t>> C(k);
  for (std::size_t d = 0; d < k; ++d) {
    C[d].assign(d + 1, 1 % m);
    for (std::size_t f = 1; f < d; ++f) C[d][f] = word_add_mod(C[d - 1][f - 1], C[d - 1][f], m);
  }
  std::vector<std::uint64_t> ppow(k);
  ppow[0] = 1 % m;
  for (std::size_t f = 1; f < k; ++f) ppow[f] = word_mul_mod(ppow[f - 1], p % m, m);
  // D(x) = prod_{v=0}^{p-1} q(p x + v), truncated to k coefficients.
  std::vector<std::uint64_t> D(k, 0), s(k), vpow(k), prod(k);
  D[0] = 1 % m;
  for (std::uint64_t v = 0; v < p; ++v) {
    if (binom_stopped(poll)) return 0;
    vpow[0] = 1 % m;
    for (std::size_t j = 1; j < k; ++j) vpow[j] = word_mul_mod(vpow[j - 1], v % m, m);
    for (std::size_t f = 0; f < k; ++f) {
      std::uint64_t acc = 0;
      // Expands q(p·x + v) binomially: the coefficient of x^f gathers q[d]·C(d, f)·v^(d - f), and
      // p^f is applied afterwards. That factor is what makes truncating D at k coefficients exact.
      for (std::size_t d = f; d < q.size() && d < k; ++d) {
        acc = word_add_mod(acc, word_mul_mod(word_mul_mod(q[d], C[d][f], m), vpow[d - f], m), m);
      }
      s[f] = word_mul_mod(acc, ppow[f], m);
    }
    std::fill(prod.begin(), prod.end(), 0);
    for (std::size_t i = 0; i < k; ++i) {
      if (D[i] == 0) continue;
      for (std::size_t j = 0; i + j < k; ++j) prod[i + j] = word_add_mod(prod[i + j], word_mul_mod(D[i], s[j], m), m);
    }
    D.swap(prod);
  }
  std::uint64_t B = unit_block_product(D, e / p, p, m, k, poll);
  const std::uint64_t base = (e / p) * p;
  for (std::uint64_t i = 0; i < e % p; ++i) {
    if (binom_stopped(poll)) return 0;
    B = word_mul_mod(B, binom_horner(q, (base + i) % m, m), m);
  }
  return B;
}

// Reduces n modulo m, takes the full blocks of length p from the table and multiplies the
// remaining r units directly. For p = 3, k = 2, n = 14: N = 5, the block gives 1·2, the tail 4·5,
// so 40 ≡ 4; one full period contributes 8, giving 32 ≡ 5 modulo 9.
std::uint64_t unit_factorial_mod(const UnitBlockTable& table, std::uint64_t n, NodePoll* poll) {
  const std::uint64_t m = table.modulus;
  const std::uint64_t p = table.prime;
  const std::uint64_t N = n % m;
  const std::uint64_t e = N / p;
  const std::uint64_t r = N % p;
  std::uint64_t f = unit_block_product(table.block, e, p, m, table.precision, poll);
  for (std::uint64_t i = 1; i <= r; ++i) {
    if (binom_stopped(poll)) return 0;
    f = word_mul_mod(f, static_cast<std::uint64_t>((static_cast<BinomU128>(p) * e + i) % m), m);
  }
  // Each full period contributes the sign, which is 1 or -1, so only the parity of their number
  // matters.
  if ((n / m) % 2 == 1) f = word_mul_mod(f, table.sign, m);
  return f;
}

Result<std::uint64_t, HolonomicModularError> binomial_mod(std::uint64_t a, BinomialLower b, std::uint64_t p,
                                                          std::uint32_t k) {
  using K = HM::Kind;
  if (k == 0) {
    return err(HM{K::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing"});
  }
  if (!is_prime_u64(p)) {
    return err(
        HM{K::UnsupportedModulus, std::to_string(p) + " is not prime; binomial_mod needs a prime power modulus"});
  }
  const auto pk = word_prime_power(p, k);
  if (!pk) {
    return err(HM{K::UnsupportedModulus, std::to_string(p) + "^" + std::to_string(k) +
                                             " does not fit the machine-word backend, whose ceiling is 2^62; reduce "
                                             "k, or use a smaller prime"});
  }
  const std::uint64_t m = *pk;
  if (b < 0 || b > static_cast<BinomialLower>(a)) return std::uint64_t{0};
  const std::uint64_t bb = static_cast<std::uint64_t>(b);
  const std::uint64_t c = a - bb;
  std::uint64_t h = 0;
  constexpr std::uint64_t kCarryCap = std::numeric_limits<std::uint32_t>::max();
  // Each power of p adds 0 or 1 to h, one per carry. The 128-bit pj cannot wrap, because it is at
  // most a before it is multiplied by p.
  for (BinomU128 pj = p; pj <= a; pj *= p) {
    const auto q = [&](std::uint64_t x) { return static_cast<std::uint64_t>(x / pj); };
    h = std::min(kCarryCap, h + (q(a) - q(bb) - q(c)));
    if (h >= k) return std::uint64_t{0};
  }
  std::uint64_t digits = 1;
  for (std::uint64_t x = a / p; x > 0; x /= p) ++digits;
  // With k = 1 and p = 1000000007, a one-digit a costs 2000000014 and passes, while a two-digit a
  // costs 3000000021 and is refused.
  const BinomU128 work = static_cast<BinomU128>(p) * k * (static_cast<BinomU128>(k) * k + digits);
  constexpr BinomU128 kWorkBudget = static_cast<BinomU128>(1) << 31;
  if (work > kWorkBudget) {
    return err(HM{K::WorkLimit, "binomial(" + std::to_string(a) + ", " + binom_i128_text(b) + ") mod " +
                                    std::to_string(p) + "^" + std::to_string(k) + " needs about " +
                                    binom_i128_text(static_cast<BinomialLower>(work)) +
                                    " unit operations, past the budget of 2147483648; the cost is O(p·k³), so lower "
                                    "k or p"});
  }
  NodePoll poll;
  const UnitBlockTable table = unit_block_table(p, k, m, &poll);
  std::uint64_t u = 1 % m;
  std::uint64_t v = 1 % m;
  std::uint64_t x = a, y = bb, z = c;
  // The p-free part of n! is the product of the unit factorials of n, n / p, n / p² and so on.
  // Since y and z never exceed x, all three are finished when x reaches 0.
  for (;;) {
    u = word_mul_mod(u, unit_factorial_mod(table, x, &poll), m);
    v = word_mul_mod(v, word_mul_mod(unit_factorial_mod(table, y, &poll), unit_factorial_mod(table, z, &poll), m), m);
    // Must precede the inversion: a stopped helper can return 0, which would otherwise be reported
    // as a non-invertible factorial.
    if (poll.stop) return err(modular_budget_error(*poll.stop));
    if (x == 0) break;
    x /= p;
    y /= p;
    z /= p;
  }
  const auto vinv = word_inverse_mod(v, m);
  if (!vinv) {
    return err(HM{K::NotPAdic, "the p-free part of a factorial came out non-invertible mod " + std::to_string(p) + "^" +
                                   std::to_string(k) +
                                   "; this is an internal invariant violation, please "
                                   "report binomial(" +
                                   std::to_string(a) + ", " + binom_i128_text(b) + ") mod " + std::to_string(p) + "^" +
                                   std::to_string(k)});
  }
  // For C(6, 2) modulo 9: h = 1, u = 8, v = 7 with inverse 4, and 3·8·4 = 96 ≡ 6, which matches 15
  // modulo 9.
  return word_mul_mod(word_mul_mod(word_pow_mod(p, h, m), u, m), *vinv, m);
}

}  // namespace veltrane
