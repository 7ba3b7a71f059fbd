// The exact back end: rational arithmetic over Integer and Rational nodes,
// the exact value domain of the evaluators' shared walk (value_walk.hpp). Powers
// are the one place where a small expression asks for an enormous number;
// their size is bounded before GMP is asked for it (GMP aborts the process
// when an allocation fails).

#include <gmp.h>

#include <cmath>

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
bool power_too_large(const mpz_class& m, std::uint64_t k) {
  if (mpz_cmpabs_ui(m.get_mpz_t(), 1) <= 0) return false;
  long e = 0;
  const double f = std::fabs(mpz_get_d_2exp(&e, m.get_mpz_t()));
  const double bits = static_cast<double>(k) * (static_cast<double>(e) + std::log2(f));
  return bits >= kMaxPowerBits;
}

// The exact value domain of the shared walk (value_walk.hpp).
struct ExactDomain {
  using Value = BigRat;
  using Walk = backends_detail::ValueWalk<ExactDomain>;
  using R = Result<BigRat, EvalError>;
  static constexpr bool kConditions = true;

  const RationalBindings& bindings;

  R symbol(ExprId e, const node::Symbol&) const {
    auto it = bindings.find(e);
    if (it == bindings.end()) return err(EvalError::unbound_symbol(e));
    return it->second;
  }
  static R number(const node::Integer& i) { return BigRat(i.value); }
  static R number(const node::Rational& q) { return q.value; }
  static R number(const node::Float&) { return err(EvalError::of(EvalError::Kind::FloatInExactMode)); }
  static BigRat zero() { return BigRat(0); }
  static BigRat one() { return BigRat(1); }
  static void add(BigRat& s, const BigRat& v) { s += v; }
  static void mul(BigRat& p, const BigRat& v) { p *= v; }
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
    mpz_pow_ui(r.get_num_mpz_t(), base.get_num_mpz_t(), static_cast<unsigned long>(k));
    mpz_pow_ui(r.get_den_mpz_t(), base.get_den_mpz_t(), static_cast<unsigned long>(k));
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
