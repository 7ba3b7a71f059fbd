// The exact back end: rational arithmetic over Integer and Rational nodes,
// the exact value domain of the evaluators' shared walk (value_walk.hpp). Powers
// are the one place where a small expression asks for an enormous number;
// their size is bounded before GMP is asked for it (GMP aborts the process
// when an allocation fails).
//
// The walk polls the caller's budget at every node. A large power or
// product is first charged to the live-byte limit (refused before anything
// is allocated), and a large power is computed by squarings from the top bit
// of the exponent with a poll between them: each squaring of a number twice
// as long takes a little more than twice as long as the one before, so a
// squaring that would end past the wall-clock deadline is not started.

#include <gmp.h>

#include <chrono>
#include <cmath>
#include <utility>

#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "eval/backends_internal.hpp"
#include "eval/value_walk.hpp"

namespace veltrane {
namespace {

// The largest number of bits an exact power may have.
constexpr double kMaxPowerBits = 4294967296.0;  // 2^32

// |m|^k would have more than 2^32 bits: k·log2|m| ≥ 2^32. log2|m| comes
// from m = f·2^e with 1/2 ≤ f < 1; the double estimate is far more precise
// than the margin between a refused power and the largest one computed.
double power_bits(const mpz_class& m, std::uint64_t k);

bool power_too_large(const mpz_class& m, std::uint64_t k) { return power_bits(m, k) >= kMaxPowerBits; }

// log2 of |m|^k (0 for |m| ≤ 1).
double power_bits(const mpz_class& m, std::uint64_t k) {
  if (mpz_cmpabs_ui(m.get_mpz_t(), 1) <= 0) return 0;
  long e = 0;
  const double f = std::fabs(mpz_get_d_2exp(&e, m.get_mpz_t()));
  return static_cast<double>(k) * (static_cast<double>(e) + std::log2(f));
}

// Below this many result bits a power is one GMP call: it takes well under
// a millisecond.
constexpr double kSteppedPowerBits = 1 << 20;
// The expected ratio between the times of two successive squarings (twice
// the length each time), with a margin for the noise of a busy machine.
constexpr double kSquaringGrowth = 2.5;

using Clock = std::chrono::steady_clock;

std::uint64_t bits_of(const mpz_class& z) { return static_cast<std::uint64_t>(mpz_sizeinbase(z.get_mpz_t(), 2)); }

// out = m^k for k ≥ 1, stopping with the budget's refusal.
std::optional<BudgetExceeded> budgeted_pow(mpz_class& out, const mpz_class& m, std::uint64_t k) {
  if (power_bits(m, k) < kSteppedPowerBits) {
    mpz_pow_ui(out.get_mpz_t(), m.get_mpz_t(), static_cast<unsigned long>(k));
    return std::nullopt;
  }
  const std::optional<BudgetDeadline> deadline = budget_deadline();
  out = m;
  Clock::duration last{0};
  for (int bit = 62 - __builtin_clzll(k); bit >= 0; --bit) {
    if (std::optional<BudgetExceeded> e = poll_budget()) return e;
    const Clock::time_point begin = Clock::now();
    if (deadline) {
      // The first squaring is weighed by its operands' size, the later ones
      // by the one before.
      const std::uint64_t bits = bits_of(out);
      const auto expected = last == Clock::duration{0} ? integer_product_duration(bits, bits)
                                                       : std::chrono::duration_cast<Duration>(last * kSquaringGrowth);
      const auto elapsed = std::chrono::duration_cast<Duration>(begin - deadline->start);
      if (elapsed + expected >= deadline->limit) {
        return BudgetExceeded::predicted_wall_clock(deadline->limit, elapsed, expected);
      }
    }
    mpz_mul(out.get_mpz_t(), out.get_mpz_t(), out.get_mpz_t());
    if (((k >> bit) & 1) != 0) mpz_mul(out.get_mpz_t(), out.get_mpz_t(), m.get_mpz_t());
    last = Clock::now() - begin;
  }
  return std::nullopt;
}

// The bits of each operand of a product of a and b.
std::pair<std::uint64_t, std::uint64_t> product_bits(const BigRat& a, const BigRat& b) {
  return {bits_of(a.get_num()) + bits_of(a.get_den()), bits_of(b.get_num()) + bits_of(b.get_den())};
}

// Products below this many bytes are not charged: their cost is noise.
constexpr std::uint64_t kChargedProductBytes = 1 << 16;

// The exact value domain of the shared walk (value_walk.hpp).
struct ExactDomain {
  using Value = BigRat;
  using Walk = backends_detail::ValueWalk<ExactDomain>;
  using R = Result<BigRat, EvalError>;
  static constexpr bool kConditions = true;
  // A single node may stand for a long computation: the walk polls the
  // budget before each one.
  static constexpr bool kPollsBudget = true;

  const RationalBindings& bindings;

  R symbol(ExprId e, const node::Symbol& s) const {
    auto it = bindings.find(e);
    if (it != bindings.end()) return it->second;
    if (is_pi_symbol(s)) return err(EvalError::unsupported(EvalError::kIrrationalPi));
    return err(EvalError::unbound_symbol(e));
  }
  static R number(const node::Integer& i) { return BigRat(i.value); }
  static R number(const node::Rational& q) { return q.value; }
  static R number(const node::Float&) { return err(EvalError::of(EvalError::Kind::FloatInExactMode)); }
  static BigRat zero() { return BigRat(0); }
  static BigRat one() { return BigRat(1); }
  static void add(BigRat& s, const BigRat& v) { s += v; }
  // A large product is charged to the live-byte limit and the wall clock
  // before it is formed.
  static std::optional<EvalError> mul(BigRat& p, const BigRat& v) {
    const auto [a, b] = product_bits(p, v);
    if ((a + b) / 8 >= kChargedProductBytes) {
      if (std::optional<BudgetExceeded> refused = charge_integer_product(a, b)) return EvalError::budget_stop(*refused);
    }
    p *= v;
    return std::nullopt;
  }
  static BigRat truth(bool d) { return BigRat(d ? 1 : 0); }

  static R pow(Walk& walk, const node::Pow& p) {
    R b = walk.eval(p.base);
    if (!b) return b;
    std::optional<std::int64_t> n = backends_detail::literal_exponent(p.exp, walk.pool());
    if (!n) return err(EvalError::of(EvalError::Kind::NonIntegerExponent));
    return rational_pow_i64(*b, *n);
  }
  // Every function is refused; its arguments are not evaluated.
  static R func(Walk&, const node::Func& f) { return err(EvalError::unsupported_function(f.name)); }

  static Result<bool, EvalError> decide(Walk& walk, const node::Predicate& p) {
    return backends_detail::decide_predicate(
        p.kind, p.args, [&](ExprId a) { return walk.eval(a); }, [&](ExprId a) { return walk.decide(a); },
        [](PredicateKind k, const BigRat& a, const BigRat& b) { return backends_detail::compare_values(k, a, b); });
  }
};
}  // namespace

std::optional<std::int64_t> backends_detail::literal_exponent(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  const BigInt* v = nullptr;
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    v = &i->value;
  } else if (const auto* q = std::get_if<node::Rational>(&n)) {
    if (q->value.get_den() == 1) v = &q->value.get_num();
  }
  if (v == nullptr || !v->fits_slong_p()) return std::nullopt;
  static_assert(sizeof(long) == sizeof(std::int64_t));
  return static_cast<std::int64_t>(v->get_si());
}

Result<BigRat, EvalError> rational_pow_i64(const BigRat& base, std::int64_t n) {
  if (n == 0) return BigRat(1);
  const bool negative = n < 0;
  if (negative && sgn(base) == 0) return err(EvalError::of(EvalError::Kind::DivisionByZero));
  // |n| as an unsigned magnitude, so that n = −2^63 does not overflow.
  const std::uint64_t k = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (power_too_large(base.get_num(), k) || power_too_large(base.get_den(), k)) {
    return err(EvalError::unsupported(EvalError::kPowerTooLarge));
  }
  // Numerator and denominator are coprime, so their powers are too. After
  // the size test any k beyond 32 bits has a base of 0 or ±1.
  BigRat r;
  if (base.get_num() == 0) {
    r = 0;
  } else if (abs(base.get_num()) == 1 && base.get_den() == 1) {
    r = (sgn(base) < 0 && (k & 1) != 0) ? -1 : 1;
  } else {
    // The result and one operand of its last squaring are live at once.
    const double bits = power_bits(base.get_num(), k) + power_bits(base.get_den(), k);
    const auto bytes = static_cast<std::uint64_t>(bits / 8.0 * 1.5);
    if (std::optional<BudgetExceeded> e = charge_exact_bytes(bytes, ExactPeak::HugeProduct)) {
      return err(EvalError::budget_stop(*e));
    }
    if (std::optional<BudgetExceeded> e = budgeted_pow(r.get_num(), base.get_num(), k)) {
      return err(EvalError::budget_stop(*e));
    }
    if (std::optional<BudgetExceeded> e = budgeted_pow(r.get_den(), base.get_den(), k)) {
      return err(EvalError::budget_stop(*e));
    }
  }
  if (negative) {
    r = 1 / r;
    r.canonicalize();
  }
  return r;
}

Result<BigRat, EvalError> evaluate_exact(ExprId expr, const ExprPool& pool, const RationalBindings& bindings) {
  ExactDomain domain{bindings};
  ExactDomain::Walk walk(pool, domain);
  return walk.eval(expr);
}

Result<bool, EvalError> evaluate_predicate_exact(ExprId pred, const ExprPool& pool, const RationalBindings& bindings) {
  ExactDomain domain{bindings};
  ExactDomain::Walk walk(pool, domain);
  return walk.decide(pred);
}

}  // namespace veltrane
