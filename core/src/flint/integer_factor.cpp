// The factorisation driver (see integer_factor.hpp).
//
// |n| loses its prime factors below 2^17 by trial division; what remains is
// a list of cofactors without small factors, each worked on in turn:
//   - one that fits a word goes to n_factor, which proves its primes;
//   - a perfect power k-th power of r is replaced by r with k times the
//     exponent;
//   - a probable prime is proved by prove_prime (a failed proof refuses);
//   - a composite is split into two parts, each worked on again: by
//     Pollard–Brent (factors up to about 2^30), then ECM, then, up to
//     kSieveBits bits, the quadratic sieve. When nothing splits it, the
//     factorisation is refused.
// Equal primes found along different paths are merged at the end. The
// searches draw their random curves and start values from a state seeded the
// same way on every call, so one number always gets the same answer.

#include "flint/integer_factor.hpp"

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/qsieve.h>
#include <flint/ulong_extras.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "flint/prime_proof.hpp"

namespace veltrane {
namespace {

constexpr ulong kTrialBound = 1UL << 17;

class RandState {
 public:
  RandState() { flint_randinit(s_); }
  ~RandState() { flint_randclear(s_); }
  RandState(const RandState&) = delete;
  RandState& operator=(const RandState&) = delete;
  flint_rand_s* get() { return s_; }

 private:
  flint_rand_t s_;
};

const std::vector<ulong>& trial_primes() {
  static const std::vector<ulong> primes = [] {
    std::vector<bool> composite(kTrialBound, false);
    std::vector<ulong> out;
    for (ulong p = 2; p < kTrialBound; ++p) {
      if (composite[p]) continue;
      out.push_back(p);
      for (ulong m = p * p; m < kTrialBound; m += p) composite[m] = true;
    }
    return out;
  }();
  return primes;
}

// d is a proper divisor of c: 1 < d < c and d | c.
bool proper_divisor(const fmpz* d, const fmpz* c) {
  return fmpz_cmp_ui(d, 1) > 0 && fmpz_cmp(d, c) < 0 && fmpz_divisible(c, d) != 0;
}

// One of the factors of the quadratic sieve's answer, when that answer is a
// factorisation of c into proper divisors (checked: the sieve's output is
// not taken on trust).
std::optional<Fmpz> divisor_from(fmpz_factor_struct* f, const fmpz* c) {
  Fmpz product;
  fmpz_one(product.get());
  std::optional<Fmpz> d;
  for (slong i = 0; i < f->num; ++i) {
    Fmpz power;
    fmpz_pow_ui(power.get(), f->p + i, f->exp[i]);
    fmpz_mul(product.get(), product.get(), power.get());
    if (!d && proper_divisor(f->p + i, c)) {
      d.emplace();
      fmpz_set(d->get(), f->p + i);
    }
  }
  if (fmpz_equal(product.get(), c) == 0) return std::nullopt;
  return d;
}

// The sieve's workers: FLINT's own pool, sized once for the process (FLINT
// refuses to resize it while a sieve uses it), at most four threads (its
// tuning is for four). A child made by fork() has none of the pool's
// threads: there the sieve runs on its own thread alone.
std::atomic<bool> g_pool_lost{false};

int sieve_workers() {
  static const int threads = [] {
    const unsigned hc = std::thread::hardware_concurrency();
    const int n = static_cast<int>(std::clamp(hc, 1u, 4u));
    flint_set_num_threads(n);
    pthread_atfork(nullptr, nullptr, [] { g_pool_lost.store(true); });
    return n;
  }();
  return g_pool_lost.load() ? 0 : threads - 1;
}

// FLINT's quadratic sieve keeps its relations in the file "siqs.dat" of the
// current directory. It runs here in a thread of its own that stops sharing
// the process's file-system context (unshare(CLONE_FS): the current
// directory becomes the thread's own) and works in a fresh private
// directory, removed afterwards: concurrent sieves never meet, and the
// caller's directory is never written. When that cannot be set up, there is
// no sieve. The thread may use FLINT's pool for the sieving (FLINT shares
// the pool's workers among concurrent sieves).
std::optional<Fmpz> sieve_divisor(const fmpz* c) {
  std::optional<Fmpz> found;
  auto run = [&] {
    _flint_set_num_workers(sieve_workers());
    if (unshare(CLONE_FS) != 0) return;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string dir = (base / "veltrane-sieve-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    if (chdir(dir.c_str()) == 0) {
      FmpzFactorList f;
      qsieve_factor(f.get(), c);
      found = divisor_from(f.get(), c);
      (void)chdir("/");
    }
    std::filesystem::remove_all(dir, ec);
    flint_cleanup();  // the thread's FLINT caches would outlive it
  };
  try {
    std::thread sieve(run);
    sieve.join();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread
  }
  return found;
}

// The expected duration of the quadratic sieve on a number of `bits` bits
// at a fast machine's rate: some 0.01 ns·L(n) for L(n) = exp(√(ln n·ln ln n))
// (about 0.7 s at 56 digits, 7 ms at 40).
Duration sieve_duration(std::uint64_t bits) {
  const double ln_n = static_cast<double>(bits) * std::log(2.0);
  const double ns = 0.01 * std::exp(std::sqrt(ln_n * std::log(std::max(ln_n, 2.0))));
  return Duration(static_cast<std::int64_t>(std::min(ns, 1e18)));
}

// ECM: the curves of each level in turn, the stop asked before each one.
// The levels find most factors of up to about 15 and 18 digits.
struct EcmLevel {
  ulong b1;
  ulong curves;
};

class Driver {
 public:
  explicit Driver(const std::function<bool()>& stop) : stop_(stop) {}

  Result<PrimePowers, FactorRefusal> run(const BigInt& n) {
    Fmpz m = integer_to_fmpz(abs(n));
    if (fmpz_cmp_ui(m.get(), 1) <= 0) return PrimePowers{};
    if (fmpz_abs_fits_ui(m.get()) != 0) {
      add_word(fmpz_get_ui(m.get()), 1);  // n_factor proves what it finds
      std::sort(out_.begin(), out_.end());
      return std::move(out_);
    }
    trial_divide(m);
    std::vector<std::pair<Fmpz, std::uint64_t>> todo;
    if (fmpz_cmp_ui(m.get(), 1) > 0) todo.emplace_back(std::move(m), 1);
    while (!todo.empty()) {
      auto [c, e] = std::move(todo.back());
      todo.pop_back();
      if (stopped()) return err(FactorRefusal{FactorRefusal::Kind::Stopped, fmpz_bits(c.get()), {}});
      if (fmpz_abs_fits_ui(c.get()) != 0) {
        add_word(fmpz_get_ui(c.get()), e);
        continue;
      }
      Fmpz root;
      const int k = fmpz_is_perfect_power(root.get(), c.get());
      if (k > 1) {
        todo.emplace_back(std::move(root), e * static_cast<std::uint64_t>(k));
        continue;
      }
      if (fmpz_is_probabprime(c.get()) != 0) {
        if (std::optional<BudgetExceeded> stop =
                check_expected_duration(primality_proof_duration(fmpz_bits(c.get())))) {
          return err(FactorRefusal{FactorRefusal::Kind::Budget, fmpz_bits(c.get()), *stop});
        }
        const int proof = prove_prime(c.get());
        if (proof == 1) {
          out_.emplace_back(fmpz_to_integer(c), e);
          continue;
        }
        if (proof != 0) return err(FactorRefusal{FactorRefusal::Kind::Unproved, fmpz_bits(c.get()), {}});
        // A probable prime proved composite: split it like any other.
      }
      auto d = split(c.get());
      if (!d) return err(std::move(d).error());
      Fmpz other;
      fmpz_divexact(other.get(), c.get(), d->get());
      todo.emplace_back(std::move(*d), e);
      todo.emplace_back(std::move(other), e);
    }
    std::sort(out_.begin(), out_.end());
    PrimePowers merged;
    for (auto& [p, e] : out_) {
      if (!merged.empty() && merged.back().first == p) {
        merged.back().second += e;
      } else {
        merged.emplace_back(std::move(p), e);
      }
    }
    return merged;
  }

 private:
  bool stopped() const { return (stop_ && stop_()) || is_cancelled(); }

  // Removes the primes below kTrialBound from m, recording them; ends early
  // once p² > m (the rest is then 1 or a prime, recorded too).
  void trial_divide(Fmpz& m) {
    for (ulong p : trial_primes()) {
      if (fmpz_abs_fits_ui(m.get()) != 0) {
        const ulong w = fmpz_get_ui(m.get());
        if (w / p < p) break;
      }
      if (fmpz_fdiv_ui(m.get(), p) != 0) continue;
      std::uint64_t e = 0;
      while (fmpz_fdiv_ui(m.get(), p) == 0) {
        fmpz_divexact_ui(m.get(), m.get(), p);
        ++e;
      }
      out_.emplace_back(BigInt(static_cast<unsigned long>(p)), e);
    }
    if (fmpz_abs_fits_ui(m.get()) != 0) {
      const ulong w = fmpz_get_ui(m.get());
      if (w > 1 && w < kTrialBound * kTrialBound) {
        out_.emplace_back(BigInt(static_cast<unsigned long>(w)), 1);
        fmpz_one(m.get());
      }
    }
  }

  // A word-sized cofactor: n_factor with proved primes.
  void add_word(ulong w, std::uint64_t e) {
    n_factor_t f;
    n_factor_init(&f);
    n_factor(&f, w, 1);
    for (int i = 0; i < f.num; ++i) {
      out_.emplace_back(BigInt(static_cast<unsigned long>(f.p[i])), e * static_cast<std::uint64_t>(f.exp[i]));
    }
  }

  // A proper divisor of the composite c (no factor below kTrialBound, not a
  // perfect power, wider than a word).
  Result<Fmpz, FactorRefusal> split(const fmpz* c) {
    const std::uint64_t bits = fmpz_bits(c);
    Fmpz d, copy;
    fmpz_set(copy.get(), c);  // FLINT's Pollard–Brent takes its number without const
    // Pollard–Brent: two runs of 2^13 steps find factors up to about 30 bits
    // in a few milliseconds.
    for (int run = 0; run < 2; ++run) {
      if (stopped()) return err(FactorRefusal{FactorRefusal::Kind::Stopped, bits, {}});
      if (fmpz_factor_pollard_brent(d.get(), rand_.get(), copy.get(), 1, 1UL << 13) != 0 &&
          proper_divisor(d.get(), c)) {
        return d;
      }
    }
    if (bits <= kSieveBits) {
      if (stopped()) return err(FactorRefusal{FactorRefusal::Kind::Stopped, bits, {}});
      if (std::optional<BudgetExceeded> stop = check_expected_duration(sieve_duration(bits))) {
        return err(FactorRefusal{FactorRefusal::Kind::Budget, bits, *stop});
      }
      if (std::optional<Fmpz> s = sieve_divisor(c)) return std::move(*s);
    }
    // The curves of a level cost about the square of the width each, so
    // numbers beyond 256 bits make proportionally fewer (at least two).
    static constexpr EcmLevel kLevels[] = {{2000, 25}, {11000, 20}};
    for (const EcmLevel& level : kLevels) {
      const double scale = bits > 256 ? (256.0 / static_cast<double>(bits)) * (256.0 / static_cast<double>(bits)) : 1.0;
      const ulong curves = std::max<ulong>(2, static_cast<ulong>(static_cast<double>(level.curves) * scale));
      for (ulong i = 0; i < curves; ++i) {
        if (stopped()) return err(FactorRefusal{FactorRefusal::Kind::Stopped, bits, {}});
        if (fmpz_factor_ecm(d.get(), 1, level.b1, level.b1 * 100, rand_.get(), c) != 0 && proper_divisor(d.get(), c)) {
          return d;
        }
      }
    }
    return err(FactorRefusal{FactorRefusal::Kind::Unsplit, bits, {}});
  }

  const std::function<bool()>& stop_;
  RandState rand_;
  PrimePowers out_;
};

}  // namespace

Duration primality_proof_duration(std::uint64_t bits) {
  const double b = static_cast<double>(bits);
  return Duration(static_cast<std::int64_t>(std::min(0.3 * b * b * b, 1e18)));
}

Result<PrimePowers, FactorRefusal> factor_integer(const BigInt& n, const std::function<bool()>& stop) {
  Driver driver(stop);
  return driver.run(n);
}

}  // namespace veltrane
