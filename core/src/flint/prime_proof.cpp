// The primality proof of a probable prime (see prime_proof.hpp).
//
// Cohen's Jacobi-sum test (FLINT's APRCL) proves an odd n > 1 prime from
// a configuration of two numbers, R and s = ∏ q^e over primes q with
// q - 1 | R, s² > n:
//   (a) gcd(n, R·s) = 1;
//   (b) for every prime q | s and every prime power p^k ∥ q - 1, a
//       Jacobi-sum condition for the pair (p, q) holds (a property of n
//       alone: a prime n satisfies it for every pair);
//   (c) for every prime p | R, the condition L_p holds (a property of n and
//       p alone, established by some check of (b) for that p or by an
//       additional check with a further prime q);
// then every divisor r of n is ≡ n^i (mod s) for some 0 ≤ i < R; and
//   (d) no residue n^i mod s, 0 < i < R, is a proper divisor of n
// leaves only r = 1 and r = n, since a proper divisor r ≤ √n < s is its own
// residue.
//
// The parallel road below splits (b) among parts. Each part is a
// configuration of n made afresh by FLINT and checked field by field to be
// the one the whole proof uses (same R, same s, same q^e in the same order,
// same flags), in which only the flags of its share of the q are kept.
// FLINT's driver skips exactly the q whose flag is clear: its own
// configuration clears the flags of the q it drops, s is exactly the product
// of the flagged q^e (both checked on n of up to 400 digits, where a
// configuration with every flag clear runs in the time of the final division
// alone). The shares partition the flagged q, so:
//   - (a) is checked by every part (the same R and s);
//   - (b) is checked for every q | s, each q in exactly one part;
//   - (c) holds once one part returns PRIME: a part establishes L_p for
//     every p | R before it returns PRIME, by its own checks or by the
//     additional check, as the whole proof does;
//   - (d) is run here once more over the full s and R, next to the parts
//     (every part runs it too, inside FLINT; that one is not relied on).
// Every part returning PRIME and (d) passing is therefore the whole proof.
// Any other outcome (a part returning COMPOSITE, undecided, or a
// configuration unlike the whole one) is handed to fmpz_is_prime, which
// decides as it always has.

#include "flint/prime_proof.hpp"

#include <flint/aprcl.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/fork_join.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

// Below this size fmpz_is_prime takes milliseconds and the direct road gains
// nothing worth the split.
constexpr flint_bitcnt_t kDirectBits = 200;
// More parts add one final division each (a quarter of a second at 300
// digits) for less and less gain.
constexpr std::size_t kMaxParts = 6;
// The small primes taken out of n ± 1 to see whether fmpz_is_prime's
// Pocklington-type road would end quickly.
constexpr ulong kSmoothBound = 1UL << 16;

// Owns one Jacobi-sum configuration of n.
class JacobiConfig {
 public:
  explicit JacobiConfig(const fmpz* n) { aprcl_config_jacobi_init(c_, n); }
  ~JacobiConfig() { aprcl_config_jacobi_clear(c_); }
  JacobiConfig(const JacobiConfig&) = delete;
  JacobiConfig& operator=(const JacobiConfig&) = delete;
  _aprcl_config* get() { return c_; }
  const _aprcl_config* get() const { return c_; }

 private:
  aprcl_config c_;
};

// The bits of the part of m > 0 made of primes below kSmoothBound.
flint_bitcnt_t smooth_bits(const fmpz* m) {
  Fmpz rest;
  fmpz_set(rest.get(), m);
  n_primes_t primes;
  n_primes_init(primes);
  for (ulong p = n_primes_next(primes); p < kSmoothBound; p = n_primes_next(primes)) {
    while (fmpz_fdiv_ui(rest.get(), p) == 0) fmpz_divexact_ui(rest.get(), rest.get(), p);
  }
  n_primes_clear(primes);
  return fmpz_bits(m) - fmpz_bits(rest.get());
}

// n - 1 or n + 1 is largely made of small primes (a quarter of its bits,
// or two fifths of them together): fmpz_is_prime's proof from the factored
// part is then quicker than any Jacobi-sum test.
bool has_smooth_neighbour(const fmpz* n) {
  const flint_bitcnt_t bits = fmpz_bits(n);
  Fmpz m;
  fmpz_sub_ui(m.get(), n, 1);
  const flint_bitcnt_t below = smooth_bits(m.get());
  fmpz_add_ui(m.get(), n, 1);
  const flint_bitcnt_t above = smooth_bits(m.get());
  return 4 * below >= bits || 4 * above >= bits || 5 * (below + above) >= 2 * bits;
}

bool is_perfect_power(const fmpz* n) {
  Fmpz root;
  return fmpz_is_perfect_power(root.get(), n) > 1;
}

// s² > n: the final division covers every divisor up to √n.
bool covers_square_root(const _aprcl_config* c, const fmpz* n) {
  Fmpz square;
  fmpz_mul(square.get(), c->s, c->s);
  return fmpz_cmp(square.get(), n) > 0;
}

bool same_configuration(const _aprcl_config* a, const _aprcl_config* b) {
  if (a->R != b->R || fmpz_equal(a->s, b->s) == 0 || a->qs->num != b->qs->num || a->rs.num != b->rs.num) {
    return false;
  }
  for (int i = 0; i < a->rs.num; ++i) {
    if (a->rs.p[i] != b->rs.p[i] || a->rs.exp[i] != b->rs.exp[i]) return false;
  }
  for (slong i = 0; i < a->qs->num; ++i) {
    if (fmpz_equal(a->qs->p + i, b->qs->p + i) == 0 || a->qs->exp[i] != b->qs->exp[i] ||
        (a->qs_used[i] != 0) != (b->qs_used[i] != 0)) {
      return false;
    }
  }
  return true;
}

// The relative cost of the checks for q: a Jacobi sum of q terms for each
// p^k ∥ q - 1, raised to a power of n's size in a ring of φ(p^k)
// coefficients. Only the balance of the parts depends on it.
double q_cost(ulong q) {
  n_factor_t f;
  n_factor_init(&f);
  n_factor(&f, q - 1, 1);
  double cost = static_cast<double>(q) / 100.0;
  for (int i = 0; i < f.num; ++i) {
    const auto pk = static_cast<double>(n_pow(f.p[i], f.exp[i]));
    const double phi = pk - pk / static_cast<double>(f.p[i]);
    cost += phi * phi + 20.0;
  }
  return cost;
}

// The flagged q of `whole` (their indices) in `parts` shares of about equal
// cost: the costliest first, each to the share with the least so far.
std::vector<std::vector<slong>> shares_of(const _aprcl_config* whole, std::size_t parts) {
  std::vector<std::pair<double, slong>> flagged;
  for (slong i = 0; i < whole->qs->num; ++i) {
    if (whole->qs_used[i] != 0) flagged.emplace_back(q_cost(fmpz_get_ui(whole->qs->p + i)), i);
  }
  std::sort(flagged.begin(), flagged.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::vector<slong>> shares(parts);
  std::vector<double> load(parts, 0.0);
  for (const auto& [cost, i] : flagged) {
    const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shares[least].push_back(i);
    load[least] += cost;
  }
  return shares;
}

// The parallel road: true when every part and the final division passed.
bool proved_in_parts(const fmpz* n, const JacobiConfig& whole, const std::vector<std::vector<slong>>& shares) {
  const std::size_t parts = shares.size();
  std::vector<int> passed(parts + 1, 0);
  fork_join_for(parts + 1, [&](std::size_t i) {
    if (i == parts) {
      passed[i] = static_cast<int>(aprcl_is_prime_final_division(n, whole.get()->s, whole.get()->R) == 1);
      return;
    }
    JacobiConfig mine(n);
    if (!same_configuration(mine.get(), whole.get())) return;
    std::fill(mine.get()->qs_used, mine.get()->qs_used + mine.get()->qs->num, 0);
    for (slong q : shares[i]) mine.get()->qs_used[q] = 1;
    passed[i] = static_cast<int>(_aprcl_is_prime_jacobi(n, mine.get()) == PRIME);
  });
  return std::all_of(passed.begin(), passed.end(), [](int p) { return p != 0; });
}

}  // namespace

int prove_prime(const fmpz* n) {
  if (fmpz_bits(n) < kDirectBits || fmpz_is_even(n) != 0 || has_smooth_neighbour(n) || is_perfect_power(n)) {
    return fmpz_is_prime(n);
  }
  JacobiConfig whole(n);
  if (!covers_square_root(whole.get(), n)) return fmpz_is_prime(n);
  const std::size_t flagged = static_cast<std::size_t>(std::count_if(
      whole.get()->qs_used, whole.get()->qs_used + whole.get()->qs->num, [](int used) { return used != 0; }));
  // One thread is kept for the final division.
  const std::size_t threads = fork_join_thread_count();
  const std::size_t parts = std::min({threads > 1 ? threads - 1 : 1, kMaxParts, flagged});
  if (parts < 2) {
    // FLINT's own configuration, whole: its proof without the trial
    // factoring of n ± 1.
    if (_aprcl_is_prime_jacobi(n, whole.get()) == PRIME) return 1;
    return fmpz_is_prime(n);
  }
  if (proved_in_parts(n, whole, shares_of(whole.get(), parts))) return 1;
  return fmpz_is_prime(n);
}

}  // namespace veltrane
