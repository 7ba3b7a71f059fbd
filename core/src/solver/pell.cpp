// The Pell type X² − D·Y² = N (D > 0 not a square).
//
// The fundamental unit comes from the continued fraction of √D: the first
// convergent h/k with h² − D·k² = 1 (within one or two periods).
//
// For N ≠ 1 the solutions fall into finitely many classes: two solutions are
// in one class when their quotient is a solution of norm 1 (±ε^k, ε the
// fundamental unit), which holds exactly when (u·u′ − D·v·v′) and
// (v·u′ − u·v′) are both divisible by N. Nagell showed that every class has
// a solution (its fundamental solution) with
//   N > 0:  0 ≤ Y ≤ uy·√N / √(2(ux + 1)),
//   N < 0:  √(|N|/D) ≤ Y ≤ uy·√|N| / √(2(ux − 1)),
// so walking Y over that range and keeping one representative per class
// gives every class, and an empty walk proves there is no solution. The walk
// is refused as unsupported (E-DIOPH-003) when the range holds more than
// kPellSearchLimit values: the range grows like √(uy·|N|), and a walk that
// is not made cannot tell whether a solution exists.
#include <string>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "solver/diophantine.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxConvergents = 500'000;

DiophantineError pell_unsupported(std::string text) {
  return {DiophantineError::Kind::Unsupported, std::move(text), {}};
}

DiophantineError pell_budget(const BudgetExceeded& b) { return {DiophantineError::Kind::Budget, {}, b}; }

ExprId pell_int(ExprPool& pool, const BigInt& v) { return pool.from_number(ExactNumber{v}); }

DiophantineSolution::Pair pell_pair(ExprPool& pool, const BigPair& p) {
  return {pell_int(pool, p.first), pell_int(pool, p.second)};
}

bool divisible(const BigInt& a, const BigInt& n) { return mpz_divisible_p(a.get_mpz_t(), n.get_mpz_t()) != 0; }

// The least y ≥ 0 with y² ≥ q (q ≥ 0).
BigInt ceil_sqrt(const BigInt& q) {
  BigInt r = sqrt(q);
  if (r * r < q) ++r;
  return r;
}

}  // namespace

Result<FundamentalUnit, DiophantineError> pell_fundamental_unit(const BigInt& d) {
  FundamentalUnit out;
  if (sgn(d) <= 0 || is_perfect_square(d)) return out;
  // With m, den the continued-fraction state after convergent h/k:
  // h² − D·k² = (−1)^(step+1)·den, so the unit is the first convergent of
  // odd index whose next den is 1. Everything is updated in place.
  if (d.fits_ulong_p() && d.get_ui() < (1ul << 62)) {
    // m, den and a stay below 2·√D: machine words, and only h and k grow.
    const unsigned long dw = d.get_ui();
    const unsigned long a0 = mpz_class(sqrt(d)).get_ui();
    unsigned long m = 0, den = 1, a = a0;
    BigInt h_prev = 1, h = a0, k_prev = 0, k = 1;
    for (std::uint64_t step = 0; step < kMaxConvergents; ++step) {
      if ((step & 1023u) == 1023u) {
        if (std::optional<BudgetExceeded> stop = poll_budget()) return err(pell_budget(*stop));
      }
      m = den * a - m;
      const unsigned long t = dw - m * m;
      if (den == 0 || t % den != 0) return out;
      den = t / den;
      if (den == 0) return out;
      if (step % 2 == 1 && den == 1) {
        if (h * h - d * k * k != 1) panic("pell: the convergent found is not a unit");
        out.found = true;
        out.unit = {std::move(h), std::move(k)};
        return out;
      }
      a = (a0 + m) / den;
      mpz_addmul_ui(h_prev.get_mpz_t(), h.get_mpz_t(), a);
      mpz_swap(h.get_mpz_t(), h_prev.get_mpz_t());
      mpz_addmul_ui(k_prev.get_mpz_t(), k.get_mpz_t(), a);
      mpz_swap(k.get_mpz_t(), k_prev.get_mpz_t());
    }
    return err(pell_unsupported("the fundamental unit of X² − " + d.get_str() + "·Y² = 1 lies beyond " +
                                std::to_string(kMaxConvergents) + " convergents"));
  }
  const BigInt a0 = sqrt(d);
  BigInt m = 0, den = 1, a = a0, t;
  BigInt h_prev = 1, h = a0, k_prev = 0, k = 1;
  for (std::uint64_t step = 0; step < kMaxConvergents; ++step) {
    if ((step & 1023u) == 1023u) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(pell_budget(*stop));
    }
    mpz_mul(t.get_mpz_t(), den.get_mpz_t(), a.get_mpz_t());
    mpz_sub(m.get_mpz_t(), t.get_mpz_t(), m.get_mpz_t());
    mpz_mul(t.get_mpz_t(), m.get_mpz_t(), m.get_mpz_t());
    mpz_sub(t.get_mpz_t(), d.get_mpz_t(), t.get_mpz_t());
    if (!divisible(t, den)) return out;
    mpz_divexact(den.get_mpz_t(), t.get_mpz_t(), den.get_mpz_t());
    if (sgn(den) == 0) return out;
    if (step % 2 == 1 && den == 1) {
      if (h * h - d * k * k != 1) panic("pell: the convergent found is not a unit");
      out.found = true;
      out.unit = {std::move(h), std::move(k)};
      return out;
    }
    mpz_add(t.get_mpz_t(), a0.get_mpz_t(), m.get_mpz_t());
    mpz_fdiv_q(a.get_mpz_t(), t.get_mpz_t(), den.get_mpz_t());
    mpz_addmul(h_prev.get_mpz_t(), a.get_mpz_t(), h.get_mpz_t());
    mpz_swap(h.get_mpz_t(), h_prev.get_mpz_t());
    mpz_addmul(k_prev.get_mpz_t(), a.get_mpz_t(), k.get_mpz_t());
    mpz_swap(k.get_mpz_t(), k_prev.get_mpz_t());
  }
  return err(pell_unsupported("the fundamental unit of X² − " + d.get_str() + "·Y² = 1 lies beyond " +
                              std::to_string(kMaxConvergents) + " convergents"));
}

Result<std::vector<BigPair>, DiophantineError> pell_classes(const BigInt& d, const BigInt& n, const BigPair& unit) {
  const BigInt& ux = unit.first;
  const BigInt& uy = unit.second;
  const BigInt an = abs(n);
  BigInt lo = 0, hi;
  if (sgn(n) > 0) {
    BigInt q = uy * uy * an;
    BigInt den = 2 * (ux + 1);
    mpz_fdiv_q(q.get_mpz_t(), q.get_mpz_t(), den.get_mpz_t());
    hi = sqrt(q);
  } else {
    BigInt q = (an + d - 1) / d;  // ⌈|N|/D⌉: y² ≥ |N|/D
    lo = ceil_sqrt(q);
    while (d * lo * lo < an) ++lo;
    BigInt q2 = uy * uy * an;
    BigInt den = 2 * (ux - 1);
    mpz_fdiv_q(q2.get_mpz_t(), q2.get_mpz_t(), den.get_mpz_t());
    hi = sqrt(q2);
  }
  std::vector<BigPair> reps;
  if (hi < lo) return reps;
  if (hi - lo >= kPellSearchLimit) {
    return err(pell_unsupported("the classes of X² − " + d.get_str() + "·Y² = " + n.get_str() +
                                " lie among more than " + std::to_string(kPellSearchLimit) +
                                " values of Y (Nagell's bound), past the search"));
  }
  // t = N + D·y², stepped by D·(2y + 1).
  BigInt t = n + d * lo * lo;
  BigInt x, a, b;
  std::uint64_t step = 0;
  for (BigInt y = lo; y <= hi; ++y) {
    if ((++step & 4095u) == 0) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(pell_budget(*stop));
    }
    if (sgn(t) >= 0 && mpz_perfect_square_p(t.get_mpz_t()) != 0) {
      x = sqrt(t);
      for (int sign = 0; sign < (sgn(x) > 0 ? 2 : 1); ++sign) {
        const BigInt u = sign == 0 ? BigInt(x) : BigInt(-x);
        bool known = false;
        for (const BigPair& r : reps) {
          a = u * r.first - d * y * r.second;
          b = y * r.first - u * r.second;
          if (divisible(a, n) && divisible(b, n)) {
            known = true;
            break;
          }
        }
        if (!known) reps.emplace_back(u, y);
      }
    }
    t += d * (2 * y + 1);
  }
  return reps;
}

Result<DiophantineSolution, DiophantineError> pell_equation(ExprPool& pool, const BigInt& p0, const BigInt& q0,
                                                            const BigInt& n0) {
  BigInt p = p0, q = q0, n = n0;
  BigInt g;
  mpz_gcd(g.get_mpz_t(), p.get_mpz_t(), q.get_mpz_t());
  BigInt g3;
  mpz_gcd(g3.get_mpz_t(), g.get_mpz_t(), n.get_mpz_t());
  if (sgn(g3) != 0 && g3 != 1) {
    p /= g3;
    q /= g3;
    n /= g3;
  }
  BigInt h;
  mpz_gcd(h.get_mpz_t(), p.get_mpz_t(), q.get_mpz_t());
  DiophantineSolution out;
  if (!divisible(n, h)) return out;  // NoSolution
  p /= h;
  q /= h;
  n /= h;
  if (p != 1) {
    return err(
        pell_unsupported("Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"));
  }
  const BigInt& d = q;
  auto unit = pell_fundamental_unit(d);
  if (!unit.ok()) return err(std::move(unit.error()));
  if (!unit.value().found) return err(pell_unsupported("no fundamental unit (D may be a perfect square)"));
  const BigPair& u = unit.value().unit;
  out.pell_d = pell_int(pool, d);
  if (n == 1) {
    out.kind = DiophantineSolution::Kind::PellFundamental;
    out.fundamental = pell_pair(pool, u);
    return out;
  }
  auto classes = pell_classes(d, n, u);
  if (!classes.ok()) return err(std::move(classes.error()));
  if (classes.value().empty()) return out;  // NoSolution: the search was complete
  out.kind = DiophantineSolution::Kind::PellGeneralized;
  out.pell_n = pell_int(pool, n);
  out.pell_unit = pell_pair(pool, u);
  for (const BigPair& c : classes.value()) out.pell_classes.push_back(pell_pair(pool, c));
  return out;
}

}  // namespace veltrane
