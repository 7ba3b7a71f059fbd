// The number-theory operations on decimal text (see number_theory.hpp).
// Big integers cross to FLINT and back through the decimal bridge.
#include "ntheory/number_theory.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <flint/fmpz.h>
#include <flint/ulong_extras.h>

#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "flint/prime_proof.hpp"

namespace veltrane {
namespace {

using K = NumberTheoryError::Kind;

// Turns decimal text into checked big integers, runs number-theory operations on them through GMP
// and FLINT, and gives back text, small integers or an error. The text operations parse through
// parse_decimal_integer, directly or by way of parse_positive, and their first failing check
// decides the error. The totient, the factorisation and the making of a quadratic character rest
// on bounded_prime_powers, which turns a factoring refusal into an error. Costly library calls
// that cannot be polled are weighed beforehand in the primality and next-prime operations. No
// state is shared between calls except a constant list of small primes.
NumberTheoryError invalid_input(std::string m) { return {K::InvalidInput, std::move(m), {}}; }
NumberTheoryError invalid_argument(std::string m) { return {K::InvalidArgument, std::move(m), {}}; }
NumberTheoryError of(K k) { return {k, {}, {}}; }

constexpr const char* kBadText = "invalid decimal integer string";

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unicode white space at the start of `s` (UTF-8): its length in bytes, 0 if none.
std::size_t unicode_space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // 0x1C to 0x1F count as white space here but not in ascii_space, so they are trimmed at the ends
  // of a number yet refused between its digits.
  if (ascii_space(c) || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x1F) return 1;
  auto is = [&](std::initializer_list<unsigned char> bytes) {
    if (i + bytes.size() > s.size()) return false;
    std::size_t k = i;
    for (unsigned char b : bytes) {
      if (static_cast<unsigned char>(s[k++]) != b) return false;
    }
    return true;
  };
  if (is({0xC2, 0x85}) || is({0xC2, 0xA0})) return 2;
  if (is({0xE1, 0x9A, 0x80}) || is({0xE2, 0x80, 0xA8}) || is({0xE2, 0x80, 0xA9}) || is({0xE2, 0x80, 0xAF}) ||
      is({0xE2, 0x81, 0x9F}) || is({0xE3, 0x80, 0x80})) {
    return 3;
  }
  if (i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto t = static_cast<unsigned char>(s[i + 2]);
    if (t >= 0x80 && t <= 0x8A) return 3;  // U+2000 … U+200A
  }
  return 0;
}

// Multi-byte spaces are recognised from their first byte, so the end cannot simply be walked
// backwards. The forward scan moves `end` past each byte that starts no space; for "7" followed by
// a blank and U+00A0 it stays at 1, and both spaces are cut.
std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = unicode_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  // Trailing white space: scan forward for the last non-space position.
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    const std::size_t n = unicode_space_at(s, i);
    if (n == 0) {
      ++i;
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(0, end);
}

// A positive argument: negative "expected a non-negative integer", zero
// "expected a positive integer".
Result<BigInt, NumberTheoryError> parse_positive(std::string_view text) {
  auto v = parse_decimal_integer(text);
  if (!v) return v;
  if (sgn(*v) < 0) return err(invalid_argument("expected a non-negative integer"));
  if (sgn(*v) == 0) return err(invalid_argument("expected a positive integer"));
  return v;
}

bool is_prime(const BigInt& n) {
  const Fmpz f = integer_to_fmpz(n);
  return fmpz_is_prime(f.get()) != 0;
}

// True when c > 1000 has an odd prime factor below 1000 (and so is
// composite).
bool has_small_factor(const fmpz* c) {
  // Built once, on the first call. The list starts at 3 because nt_nextprime, the caller, only
  // passes odd candidates.
  static const std::vector<ulong> primes = [] {
    std::vector<ulong> out;
    for (ulong p = 3; p < 1000; p += 2) {
      if (n_is_prime(p) != 0) out.push_back(p);
    }
    return out;
  }();
  // Without this guard a small prime would be rejected as its own factor: 7 is divisible by 7.
  // Above 1000 a divisor from the list is always a proper one.
  if (fmpz_cmp_ui(c, 1000) <= 0) return false;
  return std::any_of(primes.begin(), primes.end(), [&](ulong p) { return fmpz_fdiv_ui(c, p) == 0; });
}

// mpz_mod gives a result in 0 … m − 1 whatever the sign of a, so −1 modulo 7 is 6, where the %
// operator would give −1. m must not be zero; the callers pass a modulus already found prime.
BigInt mod_nonneg(const BigInt& a, const BigInt& m) {
  BigInt r;
  mpz_mod(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
  return r;
}

BigInt powm(const BigInt& a, const BigInt& e, const BigInt& m) {
  BigInt r;
  mpz_powm(r.get_mpz_t(), a.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
  return r;
}

}  // namespace

Result<PrimePowers, NumberTheoryError> bounded_prime_powers(const BigInt& n, const std::function<bool()>& interrupted) {
  auto powers = factor_integer(n, interrupted);
  if (powers) return std::move(*powers);
  // Refers into `powers`, which must therefore stay alive and unmoved until the messages are
  // built.
  const FactorRefusal& r = powers.error();
  const std::string bits = std::to_string(r.bits);
  switch (r.kind) {
    case FactorRefusal::Kind::Stopped: return err(NumberTheoryError{K::NoSolution, "interrupted", {}});
    case FactorRefusal::Kind::Budget: return err(NumberTheoryError{K::Budget, {}, r.budget});
    case FactorRefusal::Kind::Unproved:
      return err(NumberTheoryError{
          K::CannotFactor,
          "cannot factor: the primality of a probable prime factor of " + bits + " bits could not be proved",
          {}});
    case FactorRefusal::Kind::Unsplit: break;
  }
  return err(
      NumberTheoryError{K::CannotFactor,
                        "cannot factor: a composite factor of " + bits +
                            " bits was split neither by Pollard–Brent and ECM nor by the quadratic sieve (which takes "
                            "at most " +
                            std::to_string(kSieveBits) + " bits)",
                        {}});
}

Result<BigInt, NumberTheoryError> parse_decimal_integer(std::string_view text) {
  std::string_view s = trim_unicode(text);
  std::size_t i = 0;
  bool negative = false;
  // White space between sign and digits is skipped by the wide Unicode rule, so "- 5" reads as −5.
  auto skip_space = [&] {
    while (i < s.size() && unicode_space_at(s, i) != 0) i += unicode_space_at(s, i);
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
    skip_space();
  }
  std::string digits;
  // Separators are accepted only after a digit: "1_000" and "1 000" both give 1000, while "_5" is
  // refused. Nothing requires a digit to follow, so "5_" gives 5.
  bool first = false;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
      digits.push_back(static_cast<char>(c));
      first = true;
    } else if (first && (c == '_' || ascii_space(c))) {
      continue;
    } else {
      return err(invalid_input(kBadText));
    }
  }
  // Reached by empty text, by white space alone and by a sign without digits.
  if (digits.empty()) return err(invalid_input(kBadText));
  // The base is given explicitly because GMP's default would read a leading zero as octal. The
  // string holds only 0 to 9 here, so the conversion cannot fail on a stray character.
  BigInt v(digits, 10);
  if (negative) v = -v;
  return v;
}

// The degree is checked first, then p and its primality, and only then is a parsed, so a malformed
// a with a composite p answers NotPrime. p = 2, square roots and degrees coprime to p − 1 each
// have their own way to a candidate root, which is raised to the k-th power again before it is
// returned.
Result<std::string, NumberTheoryError> nt_nthroot_mod(std::string_view a_text, std::uint64_t k,
                                                      std::string_view p_text) {
  if (k == 0) return err(invalid_input("root degree must be ≥ 1"));
  auto p = parse_positive(p_text);
  if (!p) return err(std::move(p).error());
  if (!is_prime(*p)) return err(of(K::NotPrime));
  auto a_raw = parse_decimal_integer(a_text);
  if (!a_raw) return err(std::move(a_raw).error());
  const BigInt a = mod_nonneg(*a_raw, *p);
  BigInt root;
  if (*p == 2) {
    root = a;  // x^k ≡ x (mod 2) for every k ≥ 1
  } else if (k == 2) {
    const Fmpz fa = integer_to_fmpz(a), fp = integer_to_fmpz(*p);
    Fmpz r;
    // Zero means that a is not a square modulo p. Modulo 7 the squares are 0, 1, 2 and 4, so a = 3
    // ends here.
    if (fmpz_sqrtmod(r.get(), fa.get(), fp.get()) == 0) return err(of(K::NoSolution));
    root = fmpz_to_integer(r);
  } else {
    const BigInt pm1 = *p - 1;
    // Passed through text because GMP's integer constructors take unsigned long, which may be
    // narrower than 64 bits.
    const BigInt kk(std::to_string(k), 10);
    BigInt g;
    mpz_gcd(g.get_mpz_t(), kk.get_mpz_t(), pm1.get_mpz_t());
    // Only with gcd(k, p − 1) = 1 is x^k a bijection modulo p, and only then does the inverse
    // below exist.
    if (g != 1) return err(of(K::RootDegreeUnsupported));
    BigInt e;
    mpz_invert(e.get_mpz_t(), kk.get_mpz_t(), pm1.get_mpz_t());
    // As e·k ≡ 1 (mod p − 1), Fermat's little theorem gives (a^e)^k ≡ a. For p = 11, k = 3, a = 5
    // the inverse of 3 modulo 10 is 7, and 5^7 ≡ 3, whose cube 27 is 5 again.
    root = powm(a, e, *p);
  }
  // A root is returned only when it is one.
  if (powm(root, BigInt(std::to_string(k), 10), *p) != a) return err(of(K::NoSolution));
  return root.get_str(10);
}

Result<std::string, NumberTheoryError> nt_discrete_log(std::string_view residue_text, std::string_view base_text,
                                                       std::string_view modulus_text,
                                                       const std::function<bool()>& interrupted) {
  auto m = parse_positive(modulus_text);
  if (!m) return err(std::move(m).error());
  // Tested before primality, which would otherwise answer NotPrime for 1.
  if (*m == 1) return err(invalid_argument("modulus must be at least 2"));
  if (!is_prime(*m)) return err(of(K::NotPrime));
  auto base_raw = parse_decimal_integer(base_text);
  if (!base_raw) return err(std::move(base_raw).error());
  auto residue_raw = parse_decimal_integer(residue_text);
  if (!residue_raw) return err(std::move(residue_raw).error());
  const BigInt base = mod_nonneg(*base_raw, *m);
  const BigInt residue = mod_nonneg(*residue_raw, *m);
  // discrete_log_prime requires a non-zero base, so a base divisible by the modulus is settled
  // here. Positive powers of 0 are 0, hence the exponent 1 for residue 0.
  if (base == 0) {
    if (residue == 0) return std::string("1");
    return err(of(K::NoSolution));
  }
  // For residue 6, base 3 and modulus 7 the powers run 3, 2, 6, so the exponent is 3.
  const DiscreteLogOutcome e = discrete_log_prime(residue, base, *m, interrupted);
  // A stopped search and a proven absence share the kind NoSolution; only the message
  // "interrupted" tells them apart.
  if (e.kind == DiscreteLogOutcome::Kind::Stopped) return err(NumberTheoryError{K::NoSolution, "interrupted", {}});
  if (e.kind == DiscreteLogOutcome::Kind::None) return err(of(K::NoSolution));
  return e.exponent.get_str(10);
}

// The result is −1, 0 or 1, with 0 when a and n share a factor. A value of 1 does not make a a
// square for composite n: (2 | 15) = (2 | 3)·(2 | 5) = (−1)·(−1) = 1, yet 2 is no square modulo
// 15.
Result<std::int32_t, NumberTheoryError> nt_jacobi(std::string_view a_text, std::string_view n_text) {
  auto a = parse_decimal_integer(a_text);
  if (!a) return err(std::move(a).error());
  auto n = parse_positive(n_text);
  if (!n) return err(std::move(n).error());
  if (*n == 1 || mpz_even_p(n->get_mpz_t())) {
    return err(invalid_argument("Jacobi denominator must be odd and greater than 1"));
  }
  return static_cast<std::int32_t>(mpz_jacobi(a->get_mpz_t(), n->get_mpz_t()));
}

Result<bool, NumberTheoryError> nt_isprime(std::string_view n_text) {
  auto n = parse_decimal_integer(n_text);
  if (!n) return err(std::move(n).error());
  if (sgn(*n) <= 0) return err(invalid_argument("isprime expects a positive integer"));
  if (*n == 1) return false;
  // The probable-prime test and the proof are library calls that no poll
  // reaches: each is weighed first.
  const Fmpz f = integer_to_fmpz(*n);
  const auto bits = static_cast<std::uint64_t>(fmpz_bits(f.get()));
  // The estimate is twice the bit length times the duration of one product of that size, since a
  // modular power squares about once per bit. The cap of 1e18 below keeps the conversion to a
  // 64-bit integer in range.
  const double test_ns = 2.0 * double(bits) * double(integer_product_duration(bits, bits).count());
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(Duration(std::int64_t(std::min(test_ns, 1e18))))) {
    return err(NumberTheoryError{K::Budget, {}, *stop});
  }
  // A composite verdict is final, so composites leave before the proof is weighed and cannot be
  // refused for its cost.
  if (fmpz_is_probabprime(f.get()) == 0) return false;
  if (std::optional<BudgetExceeded> stop = check_expected_duration(primality_proof_duration(bits))) {
    return err(NumberTheoryError{K::Budget, {}, *stop});
  }
  return prove_prime(f.get()) != 0;
}

// Multiplies p^(e−1)·(p − 1) over the prime powers. For 12 = 2²·3 that is 2·1 times 1·2, which
// gives 4.
Result<std::string, NumberTheoryError> nt_totient(std::string_view n_text, const NtInterrupt& interrupted) {
  auto n = parse_positive(n_text);
  if (!n) return err(std::move(n).error());
  auto powers = bounded_prime_powers(*n, interrupted);
  if (!powers) return err(std::move(powers).error());
  BigInt phi = 1;
  for (const auto& [p, e] : *powers) {
    BigInt q;
    mpz_pow_ui(q.get_mpz_t(), p.get_mpz_t(), static_cast<unsigned long>(e - 1));
    phi *= q * (p - 1);
  }
  return phi.get_str(10);
}

// The sign is kept apart because the factors are those of |n|: −12 gives sign −1 with (2, 2) and
// (3, 1). Zero has no factorisation and is refused before the search.
Result<Factorization, NumberTheoryError> nt_factorint(std::string_view n_text, const NtInterrupt& interrupted) {
  auto n = parse_decimal_integer(n_text);
  if (!n) return err(std::move(n).error());
  if (sgn(*n) == 0) return err(invalid_argument("factorint(0) is undefined"));
  auto powers = bounded_prime_powers(*n, interrupted);
  if (!powers) return err(std::move(powers).error());
  Factorization out;
  out.sign = sgn(*n) < 0 ? -1 : 1;
  for (const auto& [p, e] : *powers) out.factors.emplace_back(p.get_str(10), e);
  return out;
}

Result<std::string, NumberTheoryError> nt_nextprime(std::string_view n_text, bool proved,
                                                    const NtInterrupt& interrupted) {
  auto n = parse_decimal_integer(n_text);
  if (!n) return err(std::move(n).error());
  if (*n < 2) return std::string("2");
  // The odd numbers above n in turn: those with a small prime factor are
  // passed over at once, each other one gets the probable-prime test and,
  // when asked for, the proof. The stop is asked for before each of them,
  // so a search through a long prime gap of a huge n can be ended.
  Fmpz c = integer_to_fmpz(*n + 1);
  // Makes the start odd, which the steps of 2 then preserve: n = 13 gives 14, then 15, and the
  // next candidate is 17.
  if (fmpz_is_even(c.get()) != 0 && fmpz_equal_ui(c.get(), 2) == 0) fmpz_add_ui(c.get(), c.get(), 1);
  // Each test is one library call that no poll reaches, of at least a
  // modular power of the candidate's size: a call of seconds for ten
  // thousand digits. It is weighed before it starts.
  const auto bits = static_cast<std::uint64_t>(fmpz_bits(c.get()));
  const double test_ns = 2.0 * double(bits) * double(integer_product_duration(bits, bits).count());
  const Duration test(static_cast<std::int64_t>(std::min(test_ns, 1e18)));
  auto refused = [&]() -> std::optional<NumberTheoryError> {
    if (std::optional<BudgetExceeded> stop = check_unpolled_step(test)) {
      return NumberTheoryError{K::Budget, {}, *stop};
    }
    return std::nullopt;
  };
  // The step stands in the loop header so that each `continue` below moves on to the next odd
  // number.
  for (;; fmpz_add_ui(c.get(), c.get(), 2)) {
    if ((interrupted && interrupted()) || is_cancelled())
      return err(NumberTheoryError{K::NoSolution, "interrupted", {}});
    if (has_small_factor(c.get())) continue;
    if (std::optional<NumberTheoryError> stop = refused()) return err(std::move(*stop));
    if (fmpz_is_probabprime(c.get()) == 0) continue;
    if (proved) {
      if (std::optional<BudgetExceeded> stop = check_expected_duration(primality_proof_duration(bits))) {
        return err(NumberTheoryError{K::Budget, {}, *stop});
      }
      if (prove_prime(c.get()) == 0) continue;
    }
    std::string out;
    fmpz_to_string(c.get(), out);
    return out;
  }
}

// The text is read twice, here for the range checks and the stored value, and again inside
// nt_factorint. The private constructor is called only after all checks have passed, which is what
// eval relies on.
Result<DirichletChi, NumberTheoryError> DirichletChi::make(std::string_view conductor, const NtInterrupt& interrupted) {
  auto q = parse_positive(conductor);
  if (!q) return err(std::move(q).error());
  if (*q < 3 || mpz_even_p(q->get_mpz_t())) {
    return err(invalid_argument("quadratic Dirichlet conductor must be odd and ≥ 3"));
  }
  auto f = nt_factorint(conductor, interrupted);
  if (!f) return err(std::move(f).error());
  for (const auto& [p, e] : f->factors) {
    // An exponent above 1 means a repeated prime: 45 = 3²·5 is refused, 15 = 3·5 is accepted.
    if (e != 1) return err(invalid_argument("conductor must be square-free"));
  }
  return DirichletChi(std::move(*q));
}

// make has already ensured an odd conductor of at least 3, so the checks on the denominator pass
// and only a malformed n can fail.
Result<std::int32_t, NumberTheoryError> DirichletChi::eval(std::string_view n) const {
  return nt_jacobi(n, conductor());
}

}  // namespace veltrane
