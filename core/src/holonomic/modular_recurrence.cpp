// Modular evaluation of P-recursive sequences: construction checks, the
// leading-coefficient scan that budgets the p-adic precision, and the
// forward pass in word arithmetic with batched inverses.

#include "holonomic/modular_recurrence.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "base/panic.hpp"

namespace veltrane {

namespace {

// Index sums such as start + s and the distance between a target and start can leave the 64-bit
// range, so they are formed in the signed type. The unsigned type holds a power times p before it
// is compared with the ceiling, and the running precision loss.
__extension__ typedef __int128 ModrecI128;
__extension__ typedef unsigned __int128 ModrecU128;

using HM = HolonomicModularError;

// Errors built here leave the third field empty; modular_budget_error is the one that fills it
// with a budget stop.
HM modrec_error(HM::Kind kind, std::string text) { return HM{kind, std::move(text), std::nullopt}; }

// Steps between two budget checks of the scan and of the forward pass.
constexpr std::uint64_t kModrecCheckEvery = 1024;

// The budget stop of an evaluation, as its error.
std::optional<HM> modrec_budget_stop() {
  std::optional<BudgetExceeded> e = check_budget();
  if (!e) return std::nullopt;
  return modular_budget_error(*e);
}

// std::to_string has no 128-bit overload. Digits come out lowest first and are reversed at the
// end; zero needs its own case because the loop would leave the text empty.
std::string modrec_u128_text(ModrecU128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// n as a residue in [0, m), for any sign of n.
std::uint64_t modrec_index_residue(std::int64_t n, std::uint64_t m) {
  // Both operands are widened to a signed type so that a negative n is not converted to a huge
  // unsigned value first. The remainder then takes the sign of n and is lifted once: n = -3, m = 7
  // gives -3, then 4.
  ModrecI128 r = static_cast<ModrecI128>(n) % static_cast<ModrecI128>(m);
  if (r < 0) r += m;
  return static_cast<std::uint64_t>(r);
}

// Runs from the highest coefficient down, with x and the coefficients already reduced mod m. For
// [1, 2, 3] at x = 2 mod 7 the accumulator goes 3, 1, 3, matching 17 mod 7. An empty polynomial
// gives 0.
std::uint64_t modrec_horner(const std::vector<std::uint64_t>& poly, std::uint64_t x, std::uint64_t m) {
  std::uint64_t acc = 0;
  for (auto it = poly.rbegin(); it != poly.rend(); ++it) acc = word_add_mod(word_mul_mod(acc, x, m), *it, m);
  return acc;
}

// Reducing once up front keeps the per-step Horner loops in machine words. Length and order are
// kept, so the index is still the degree.
std::vector<std::uint64_t> modrec_reduce(const ModularRecurrence::Poly& poly, std::uint64_t m) {
  std::vector<std::uint64_t> out;
  out.reserve(poly.size());
  for (const BigInt& c : poly) out.push_back(residue_mod_word(c, m));
  return out;
}

// How often p divides the non-zero word c.
std::uint32_t modrec_word_valuation(std::uint64_t c, std::uint64_t p) {
  // Callers must rule out c = 0 first: zero is divisible by p at every round, so the loop would
  // not end.
  std::uint32_t v = 0;
  while (c % p == 0) {
    c /= p;
    ++v;
  }
  return v;
}

// The value of an integer polynomial at n, exactly.
BigInt modrec_exact_value(const ModularRecurrence::Poly& poly, std::int64_t n) {
  BigInt acc = 0;
  BigInt x = static_cast<long>(n);
  for (auto it = poly.rbegin(); it != poly.rend(); ++it) acc = acc * x + *it;
  return acc;
}

}  // namespace

std::optional<std::uint64_t> word_inverse_mod(std::uint64_t a, std::uint64_t m) {
  // Mod 1 the sole residue is 0 and serves as its own inverse; the product test below would reject
  // it, since no product mod 1 equals 1.
  if (m == 1) return 0;
  const std::uint64_t inv = word_inverse(a % m, m);
  // The candidate is multiplied back, and any product other than 1 is reported as absent. This is
  // how callers learn that a shares a factor with m.
  if (word_mulmod(a % m, inv, m) != 1) return std::nullopt;
  return inv;
}

std::optional<std::uint64_t> word_prime_power(std::uint64_t p, std::uint64_t e) {
  // acc is at most 2^62 before each multiplication and p is below 2^64, so the product fits in 128
  // bits and the ceiling test sees its true value. For p = 2, e = 62 is accepted and e = 63 is
  // absent; e = 0 gives 1.
  ModrecU128 acc = 1;
  for (std::uint64_t i = 0; i < e; ++i) {
    acc *= p;
    if (acc > kWordModulusCeiling) return std::nullopt;
    if (acc <= 1) return static_cast<std::uint64_t>(acc);  // p = 0 or 1: the power stays put
  }
  return static_cast<std::uint64_t>(acc);
}

// Checks the shape before storing anything, so order() is at least 1 on every record it returns,
// which the ring arithmetic of the forward pass relies on. An empty rhs is accepted and means b(n)
// = 0. The arguments are taken by value and moved into the record.
Result<ModularRecurrence, HolonomicModularError> ModularRecurrence::make(std::vector<Poly> coeffs, Poly rhs,
                                                                         std::vector<InitialValue> initial,
                                                                         std::int64_t start) {
  using K = HM::Kind;
  const std::size_t count = coeffs.size();
  if (count < 2) {
    return err(modrec_error(K::InvalidInput, "a recurrence needs at least one shift: got " + std::to_string(count) +
                                                 " coefficient polynomials, so the order would be " +
                                                 std::to_string(count == 0 ? 0 : count - 1)));
  }
  for (const Poly& c : coeffs) {
    if (c.empty()) {
      return err(modrec_error(K::InvalidInput,
                              "every coefficient polynomial needs at least one coefficient; use [0] for a coefficient "
                              "that is identically zero"));
    }
  }
  const std::size_t J = count - 1;
  // Only an identically zero leading polynomial is refused here. One that vanishes at particular
  // integers passes, and values_mod reports it if a step lands on such an n.
  if (std::all_of(coeffs.back().begin(), coeffs.back().end(), [](const BigInt& c) { return c == 0; })) {
    return err(modrec_error(K::InvalidInput, "the leading coefficient a_" + std::to_string(J) +
                                                 "(n) is the zero polynomial, so the relation never determines S(n+" +
                                                 std::to_string(J) +
                                                 "); drop the trailing coefficient and use the order-" +
                                                 std::to_string(J - 1) + " recurrence it really is"));
  }
  if (initial.size() != J) {
    return err(modrec_error(K::InvalidInput, "an order-" + std::to_string(J) + " recurrence needs exactly " +
                                                 std::to_string(J) + " initial values, got " +
                                                 std::to_string(initial.size())));
  }
  for (std::size_t i = 0; i < initial.size(); ++i) {
    if (initial[i].second == 0) {
      return err(modrec_error(K::InvalidInput, "initial value " + std::to_string(i) + " has a zero denominator"));
    }
    // The sign moves to the numerator, so 3/-4 is stored as -3/4 and stored denominators are
    // positive.
    if (initial[i].second < 0) {
      initial[i].first = -initial[i].first;
      initial[i].second = -initial[i].second;
    }
  }
  ModularRecurrence rec;
  rec.coeffs_ = std::move(coeffs);
  rec.rhs_ = std::move(rhs);
  rec.initial_ = std::move(initial);
  rec.start_ = start;
  return rec;
}

// Taken from list lengths, including rhs, without trimming: trailing zeros count, so [1, 0]
// contributes 1 and the result is an upper bound on the true degree.
std::size_t ModularRecurrence::degree() const {
  std::size_t d = rhs_.empty() ? 0 : rhs_.size() - 1;
  for (const Poly& c : coeffs_) d = std::max(d, c.empty() ? std::size_t{0} : c.size() - 1);
  return d;
}

// True for an empty rhs as well as for one made of zeros.
bool ModularRecurrence::is_homogeneous() const {
  return std::all_of(rhs_.begin(), rhs_.end(), [](const BigInt& c) { return c == 0; });
}

// Goes over the same steps twice. The first pass evaluates just the leading coefficient and sums
// its p-adic valuations into loss; the second, modular_forward_pass, computes the terms modulo
// p^(k + loss). The scan must come first because the working modulus has to be fixed before any
// term is reduced.
Result<ModularEvaluation, HolonomicModularError> ModularRecurrence::values_mod(std::span<const std::int64_t> targets,
                                                                               std::uint64_t p, std::uint32_t k) const {
  using K = HM::Kind;
  if (k == 0) {
    return err(modrec_error(K::UnsupportedModulus,
                            "precision k must be at least 1; p^0 = 1 has one residue and says nothing"));
  }
  if (!is_prime_u64(p)) {
    return err(modrec_error(K::UnsupportedModulus,
                            std::to_string(p) +
                                " is not prime; the lifting argument this module rests on needs a prime power "
                                "modulus, and v_p is not defined otherwise"));
  }
  const std::optional<std::uint64_t> m = word_prime_power(p, k);
  if (!m) {
    return err(modrec_error(K::UnsupportedModulus, std::to_string(p) + "^" + std::to_string(k) +
                                                       " does not fit the machine-word backend, whose ceiling is "
                                                       "2^62; reduce k, or use a smaller prime"));
  }
  if (targets.empty()) return err(modrec_error(K::InvalidInput, "no target indices were given"));
  // The forward pass follows the targets with one cursor and computes each index once, so a
  // repeated or smaller target would leave the cursor stuck. The order also lets front() and
  // back() serve as the smallest and largest index.
  for (std::size_t i = 1; i < targets.size(); ++i) {
    if (targets[i] <= targets[i - 1]) {
      return err(modrec_error(K::InvalidInput, "target indices must be strictly increasing, got " +
                                                   std::to_string(targets[i]) + " after " +
                                                   std::to_string(targets[i - 1])));
    }
  }
  if (targets.front() < start_) {
    return err(modrec_error(K::InvalidInput, "target index " + std::to_string(targets.front()) + " is below start = " +
                                                 std::to_string(start_) + "; the recurrence is only run forwards"));
  }
  const std::size_t J = order();
  // Counts the n from start to last target - J, each of which yields S(n + J). With start = 0, J =
  // 2 and last target 10, n runs over 0..8, which is 9 steps. Zero or less means that the initial
  // values answer every target.
  const ModrecI128 span_steps = static_cast<ModrecI128>(targets.back()) - start_ - static_cast<ModrecI128>(J) + 1;
  const std::uint64_t steps = span_steps > 0 ? static_cast<std::uint64_t>(span_steps) : 0;

  ModularEvaluation out;
  ModrecU128 loss = 0;
  if (steps > 0) {
    // The scan uses up to 16 digits more than k where they fit the ceiling, which makes a zero
    // residue, and so the costly exact evaluation, rarer. L starts at k, already known to fit, so
    // the power below is present.
    std::uint32_t L = k;
    while (L < k + 16 && word_prime_power(p, L + 1)) ++L;
    const std::uint64_t N = *word_prime_power(p, L);
    const std::vector<std::uint64_t> lead = modrec_reduce(coeffs_.back(), N);
    for (std::uint64_t s = 0; s < steps; ++s) {
      if (s % kModrecCheckEvery == 0) {
        if (std::optional<HM> stop = modrec_budget_stop()) return err(std::move(*stop));
      }
      const std::int64_t n = static_cast<std::int64_t>(start_ + static_cast<ModrecI128>(s));
      const std::uint64_t c = modrec_horner(lead, modrec_index_residue(n, N), N);
      std::uint64_t v = 0;
      // A non-zero residue mod p^L has the same valuation as the integer itself. A zero residue
      // only says that the valuation is at least L or the value is 0, and the exact value decides
      // which.
      if (c != 0) {
        v = modrec_word_valuation(c, p);
      } else {
        BigInt exact = modrec_exact_value(coeffs_.back(), n);
        if (exact == 0) {
          return err(modrec_error(K::NotPAdic, "the leading coefficient a_" + std::to_string(J) +
                                                   "(n) vanishes at n = " + std::to_string(n) +
                                                   ", so the recurrence does not determine S(" +
                                                   std::to_string(n + static_cast<std::int64_t>(J)) +
                                                   ") from the terms before it — no modulus can repair that"));
        }
        BigInt pb = static_cast<unsigned long>(p);
        // mpz_remove divides every factor p out of exact in place and returns how many there were;
        // the quotient is not needed.
        v = mpz_remove(exact.get_mpz_t(), exact.get_mpz_t(), pb.get_mpz_t());
      }
      // Dividing by a value with valuation v loses v digits, so the costs add up. The recorded
      // index is the step n, not the term n + J it produces, and n_singular keeps counting after
      // the list is full.
      if (v > 0) {
        ++out.n_singular;
        loss += v;
        if (out.singular_indices.size() < 64) out.singular_indices.push_back(n);
      }
    }
    if (loss > std::numeric_limits<std::uint32_t>::max()) {
      return err(modrec_error(K::WorkLimit, "the singular steps of this recurrence cost " + modrec_u128_text(loss) +
                                                " digits of p-adic precision at p = " + std::to_string(p) +
                                                ", far past any workable modulus"));
    }
  }
  // loss was bounded above, so the cast is exact and the sum cannot wrap. With k = 2 and singular
  // valuations 1 and 2, working is 5. The next check makes the later narrowing to 32 bits exact
  // too.
  const std::uint64_t working = std::uint64_t{k} + static_cast<std::uint64_t>(loss);
  if (working > std::numeric_limits<std::uint32_t>::max()) {
    return err(modrec_error(K::WorkLimit, "the singular steps cost " + modrec_u128_text(loss) +
                                              " digits of p-adic precision, so answering to " + std::to_string(p) +
                                              "^" + std::to_string(k) + " would need a working precision of " +
                                              std::to_string(k) + " + " + modrec_u128_text(loss) +
                                              ", which overflows"));
  }
  // Without singular steps working equals k, so M equals m. Otherwise m divides M, which is why
  // reducing a word mod M further to mod m is valid.
  const std::optional<std::uint64_t> M = word_prime_power(p, working);
  if (!M) {
    return err(modrec_error(
        K::WorkLimit, "the " + std::to_string(out.n_singular) + " singular step(s) cost " + modrec_u128_text(loss) +
                          " digits of p-adic precision, so answering to p^" + std::to_string(k) +
                          " needs a working modulus of " + std::to_string(p) + "^" + std::to_string(working) +
                          ", which is past the machine-word backend's ceiling of 2^62"));
  }
  auto residues = modular_forward_pass(*this, targets, p, k, static_cast<std::uint32_t>(working), *M, *m);
  if (!residues.ok()) return err(std::move(residues).error());
  out.residues = std::move(residues).value();
  out.prime = p;
  out.modulus = *m;
  out.steps = steps;
  out.precision = k;
  out.working_precision = static_cast<std::uint32_t>(working);
  return out;
}

Result<std::uint64_t, HolonomicModularError> ModularRecurrence::value_mod(std::int64_t n, std::uint64_t p,
                                                                          std::uint32_t k) const {
  // Each call runs from start again, so several indices are cheaper through one values_mod call.
  const std::int64_t target[1] = {n};
  auto ev = values_mod(target, p, k);
  if (!ev.ok()) return err(std::move(ev).error());
  return ev->residues.front();
}

// Solves for S(n + J) by dividing b(n) minus the lower terms by a_J(n), split into p^v times a
// unit. It relies on its caller for M = p^K, m = p^k, K large enough for the singular steps, and
// non-empty, strictly increasing targets not below start.
Result<std::vector<std::uint64_t>, HolonomicModularError> modular_forward_pass(const ModularRecurrence& rec,
                                                                               std::span<const std::int64_t> targets,
                                                                               std::uint64_t p, std::uint32_t k,
                                                                               std::uint32_t K, std::uint64_t M,
                                                                               std::uint64_t m) {
  using Kind = HM::Kind;
  const std::size_t J = rec.order();
  std::vector<std::vector<std::uint64_t>> a;
  a.reserve(J + 1);
  for (const auto& c : rec.coeffs()) a.push_back(modrec_reduce(c, M));
  const std::vector<std::uint64_t> b = modrec_reduce(rec.rhs(), M);

  // The window S(n) ... S(n + J - 1) as a ring: slot (head + i) mod J.
  std::vector<std::uint64_t> window;
  window.reserve(J);
  for (const auto& [num, den] : rec.initial()) {
    // An inverse mod p^K exists exactly when p does not divide the denominator. For 1/2 mod 9 it
    // is 5, since 2 * 5 = 10.
    auto inv = word_inverse_mod(residue_mod_word(den, M), M);
    if (!inv) {
      return err(modrec_error(Kind::NotPAdic, "initial value " + num.get_str() + "/" + den.get_str() +
                                                  " has a denominator divisible by " + std::to_string(p) +
                                                  ", so it is not a p-adic integer and has no residue mod " +
                                                  std::to_string(p) + "^" + std::to_string(K)));
    }
    window.push_back(word_mul_mod(residue_mod_word(num, M), *inv, M));
  }
  std::vector<std::uint64_t> out;
  out.reserve(targets.size());
  const std::int64_t start = rec.start();
  std::size_t next = 0;
  // Targets among the initial values are answered before the ring turns, while head is still 0 and
  // a slot is simply target - start.
  while (next < targets.size() && static_cast<ModrecI128>(targets[next]) < static_cast<ModrecI128>(start) + J) {
    out.push_back(window[static_cast<std::size_t>(targets[next] - start)] % m);
    ++next;
  }
  // Past this point the next target is at least start + J, so last_step is not below start and the
  // first batch has at least one step.
  if (next == targets.size()) return out;

  std::int64_t remaining = K;
  std::size_t head = 0;
  const std::int64_t last_step = targets.back() - static_cast<std::int64_t>(J);
  // One modular inverse serves a whole batch, at the price of a few multiplications per step. The
  // batch length equals the check interval, so the budget is polled once per batch.
  constexpr std::size_t kBatch = kModrecCheckEvery;
  std::vector<std::uint64_t> unit(kBatch), power(kBatch), prefix(kBatch + 1), unit_inv(kBatch);
  std::vector<std::uint32_t> val(kBatch);
  for (std::int64_t first = start;;) {
    if (std::optional<HM> stop = modrec_budget_stop()) return err(std::move(*stop));
    // The last batch may be short: 2500 steps run as 1024, 1024 and 452.
    const std::size_t len =
        static_cast<std::size_t>(std::min<ModrecI128>(kBatch, static_cast<ModrecI128>(last_step) - first + 1));
    for (std::size_t j = 0; j < len; ++j) {
      const std::int64_t n = first + static_cast<std::int64_t>(j);
      const std::uint64_t c = modrec_horner(a[J], modrec_index_residue(n, M), M);
      // Through values_mod this does not occur: one step's valuation is at most loss = K - k,
      // which is below K because k is at least 1.
      if (c == 0) {
        return err(modrec_error(Kind::NotPAdic, "the leading coefficient at n = " + std::to_string(n) + " is 0 mod " +
                                                    std::to_string(p) + "^" + std::to_string(K) +
                                                    " even though the scan budgeted a finite valuation for it; "
                                                    "please report this recurrence"));
      }
      val[j] = modrec_word_valuation(c, p);
      auto pv = word_prime_power(p, val[j]);
      if (!pv || val[j] >= K) panic("v < working and p^working fits");
      power[j] = *pv;
      // Removing p^v leaves a word prime to p, hence invertible mod M. It matches the true
      // quotient only modulo p^(K - v), which is part of the precision the step costs.
      unit[j] = c / *pv;
    }
    prefix[0] = 1 % M;
    // prefix[j] is the product of the units before j, so prefix[len] covers the batch and is the
    // one value that gets inverted.
    for (std::size_t j = 0; j < len; ++j) prefix[j + 1] = word_mul_mod(prefix[j], unit[j], M);
    auto inv = word_inverse_mod(prefix[len], M);
    if (!inv) {
      return err(
          modrec_error(Kind::NotPAdic, "the unit part of a leading coefficient near n = " + std::to_string(first) +
                                           " is not invertible mod " + std::to_string(p) + "^" + std::to_string(K) +
                                           "; this is an internal invariant violation, please report it"));
    }
    std::uint64_t I = *inv;
    for (std::size_t j = len; j-- > 0;) {
      unit_inv[j] = word_mul_mod(I, prefix[j], M);
      I = word_mul_mod(I, unit[j], M);
    }
    for (std::size_t j = 0; j < len; ++j) {
      const std::int64_t n = first + static_cast<std::int64_t>(j);
      const std::uint64_t x = modrec_index_residue(n, M);
      std::uint64_t Y = b.empty() ? 0 : modrec_horner(b, x, M);
      for (std::size_t i = 0; i < J; ++i) {
        // window[(head + i) % J] holds S(n + i) at this point, so Y ends as b(n) minus the sum of
        // the lower terms, kept in [0, M) throughout.
        Y = word_sub_mod(Y, word_mul_mod(modrec_horner(a[i], x, M), window[(head + i) % J], M), M);
      }
      if (val[j] > 0) {
        // With K from the scan, Y is still right to more than val[j] digits here, so its residue
        // settles divisibility. Y = 0 passes and stays 0, so the valuation in the message is taken
        // of a non-zero word.
        if (Y % power[j] != 0) {
          return err(modrec_error(
              Kind::NotPAdic, "at n = " + std::to_string(n) + " the leading coefficient a_" + std::to_string(J) +
                                  "(n) has v_" + std::to_string(p) + " = " + std::to_string(val[j]) +
                                  " but the numerator has v_" + std::to_string(p) + " = " +
                                  std::to_string(modrec_word_valuation(Y, p)) + ", so S(" +
                                  std::to_string(n + static_cast<std::int64_t>(J)) +
                                  ") is not a p-adic integer and has no residue mod a power of " + std::to_string(p)));
        }
        // Plain integer division is exact after the test. With p = 3, M = 27, full precision and v
        // = 1, Y = 12 becomes 4, which is known only mod 9; remaining records that lost digit.
        Y /= power[j];
        remaining -= val[j];
      }
      const std::uint64_t s = word_mul_mod(Y, unit_inv[j], M);
      // The new term S(n + J) replaces S(n), the oldest one, and advancing head makes S(n + 1) the
      // front for the next step.
      window[head] = s;
      head = (head + 1) % J;
      if (next < targets.size() && targets[next] == n + static_cast<std::int64_t>(J)) {
        // The top digits of s may be meaningless after singular steps; reducing to p^k keeps the
        // digits that the budget protects.
        out.push_back(s % m);
        ++next;
      }
    }
    if (static_cast<ModrecI128>(first) + static_cast<ModrecI128>(len) > last_step) break;
    first += static_cast<std::int64_t>(len);
  }
  // After a values_mod scan, remaining ends at exactly k, since both passes see the same
  // valuations. A caller that passes too small a K gets this error in place of the residues
  // already collected.
  if (remaining < static_cast<std::int64_t>(k)) {
    return err(modrec_error(Kind::NotPAdic, "the forward pass ended with " + std::to_string(remaining) +
                                                " digits of p-adic precision at p = " + std::to_string(p) +
                                                ", below the " + std::to_string(k) +
                                                " the leading-coefficient scan budgeted for; please report this "
                                                "recurrence"));
  }
  return out;
}

HolonomicModularError modular_budget_error(const BudgetExceeded& stop) {
  return HolonomicModularError{
      HolonomicModularError::Kind::WorkLimit,
      "the evaluation was stopped before it finished: " + stop.display() + " [" + std::string(stop.code()) + "]", stop};
}

}  // namespace veltrane
