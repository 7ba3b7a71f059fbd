// The exact and ball tests of root expressions: the structural zero test, the
// exact value of a constant rational expression, 192-bit complex balls of
// root expressions and of polynomials at such balls, and the two ball
// comparisons the verification uses.
#include <algorithm>
#include <limits>
#include <variant>

#include <mpfr.h>

#include "eval/eval_ball.hpp"
#include "solver/solve.hpp"

namespace veltrane {
namespace {

// Expressions are evaluated by recursion over pool nodes, exactly as rationals where that is cheap
// and otherwise as balls, which can prove a value non-zero but rarely that it is zero.
// certify_root_ball_at and root_ball_compute call each other, the first looking results up in a
// memo and the second working out one node. Polynomials are then evaluated at values given by
// variable index, exact ones first and balls after. Where 192 bits do not settle a question, the
// evaluation starts again at a higher precision with a new memo, because memo entries do not
// record their precision.
constexpr std::uint32_t kRootBallPrec = 192;

// The precisions at which two root tuples whose balls overlap are evaluated
// again, and at which a float value is formed, after the first 192 bits.
constexpr std::uint32_t kRootBallRefinedPrecs[] = {384, 768, 1536, 3072};

ComplexBall root_ball_exact(long v, std::uint32_t prec = kRootBallPrec) {
  return ComplexBall{ArbBall::exact_int(v, prec), ArbBall::exact_int(0, prec)};
}

// The flag tells two failures apart: true when powi or sqrt formed no ball, false when the kind of
// node is not handled. root_float_value tries eval_ball only in the second case.
RootCertBall root_ball_none(bool undefined) { return RootCertBall{std::nullopt, undefined}; }

// Children are evaluated through certify_root_ball_at, so a shared subexpression is computed once
// per memo. A child without a ball ends the work, and its result is passed up unchanged to keep
// its undefined flag.
RootCertBall root_ball_compute(RootCertMemo& memo, ExprId e, const ExprPool& pool, std::uint32_t prec) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node))
    return RootCertBall{ComplexBall::from_rational(BigRat(i->value), prec)};
  if (const auto* q = std::get_if<node::Rational>(&node))
    return RootCertBall{ComplexBall::from_rational(q->value, prec)};
  if (const auto* f = std::get_if<node::Float>(&node)) {
    // The float passes through a double first, so a higher prec cannot bring back digits that the
    // double does not hold.
    return RootCertBall{ComplexBall{ArbBall::from_f64(f->value.to_f64(), prec), ArbBall::exact_int(0, prec)}};
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    ComplexBall acc = root_ball_exact(0, prec);
    for (ExprId arg : a->args) {
      RootCertBall r = certify_root_ball_at(memo, arg, pool, prec);
      if (!r.ball) return r;
      acc = ComplexBall::add(acc, *r.ball);
    }
    return RootCertBall{std::move(acc)};
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    ComplexBall acc = root_ball_exact(1, prec);
    for (ExprId arg : m->args) {
      RootCertBall r = certify_root_ball_at(memo, arg, pool, prec);
      if (!r.ball) return r;
      acc = ComplexBall::mul(acc, *r.ball);
    }
    return RootCertBall{std::move(acc)};
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    // Only literal integer exponents that fit a long are taken, since get_si would cut off larger
    // ones. A square root written as a power 1/2 gets no ball here; the sqrt function does.
    if (ex == nullptr || !ex->value.fits_slong_p()) return root_ball_none(false);
    RootCertBall base = certify_root_ball_at(memo, p->base, pool, prec);
    if (!base.ball) return base;
    std::optional<ComplexBall> r = ComplexBall::powi(*base.ball, ex->value.get_si());
    if (!r) return root_ball_none(true);
    return RootCertBall{std::move(*r)};
  }
  if (const auto* fn = std::get_if<node::Func>(&node)) {
    if (fn->name.view() != "sqrt" || fn->args.size() != 1) return root_ball_none(false);
    RootCertBall arg = certify_root_ball_at(memo, fn->args[0], pool, prec);
    if (!arg.ball) return arg;
    std::optional<ComplexBall> r = ComplexBall::sqrt(*arg.ball);
    if (!r) return root_ball_none(true);
    return RootCertBall{std::move(*r)};
  }
  return root_ball_none(false);
}

}  // namespace

// A true answer proves zero, a false one proves nothing: 1 + (-1) is zero, yet gives false because
// a sum needs each of its terms to be zero.
bool is_structurally_zero(ExprId e, const ExprPool& pool) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return sgn(i->value) == 0;
  if (const auto* q = std::get_if<node::Rational>(&node)) return sgn(q->value) == 0;
  if (const auto* a = std::get_if<node::Add>(&node)) {
    for (ExprId arg : a->args) {
      if (!is_structurally_zero(arg, pool)) return false;
    }
    return true;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    // The exponent must be at least 1, as a zero base raised to 0 or to a negative power is not
    // zero.
    return ex != nullptr && ex->value >= 1 && is_structurally_zero(p->base, pool);
  }
  if (const auto* fn = std::get_if<node::Func>(&node)) {
    return fn->name.view() == "sqrt" && fn->args.size() == 1 && is_structurally_zero(fn->args[0], pool);
  }
  return false;
}

namespace {

// Exact values past these sizes are left to the balls: multiplying them out
// could cost more than the ball evaluation it would save.
constexpr std::uint32_t kExactEvalMaxExponent = 64;
// Used twice: as the power bound in root_exact_values, and as the largest numerator plus
// denominator size that gbpoly_eval_exact accepts for a value.
constexpr std::size_t kExactEvalMaxBits = 1024;

}  // namespace

std::optional<BigRat> root_exact_value(ExprId e, const ExprPool& pool) { return root_exact_value(e, pool, 1.0e6); }

// Values without an exact form keep their place as empty entries, because gbpoly_eval_exact finds
// a variable's value by its position.
std::vector<std::optional<BigRat>> root_exact_values(std::span<const ExprId> values, const ExprPool& pool) {
  std::vector<std::optional<BigRat>> out;
  out.reserve(values.size());
  for (ExprId v : values) out.push_back(root_exact_value(v, pool, static_cast<double>(kExactEvalMaxBits)));
  return out;
}

// Gives nothing as soon as one part is not an integer, a rational, or a sum, product or integer
// power of such parts, so even sqrt(4) has no exact value here. There is no memo: a shared node is
// computed again on each path to it. max_power_bits limits powers only, not sums or products.
std::optional<BigRat> root_exact_value(ExprId e, const ExprPool& pool, double max_power_bits) {
  const ExprNode& node = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&node)) return q->value;
  if (const auto* a = std::get_if<node::Add>(&node)) {
    BigRat sum(0);
    for (ExprId arg : a->args) {
      std::optional<BigRat> v = root_exact_value(arg, pool, max_power_bits);
      if (!v) return std::nullopt;
      sum += *v;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    BigRat prod(1);
    for (ExprId arg : m->args) {
      std::optional<BigRat> v = root_exact_value(arg, pool, max_power_bits);
      if (!v) return std::nullopt;
      prod *= *v;
    }
    return prod;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    if (ex == nullptr || ex->value > std::numeric_limits<std::int32_t>::max() ||
        ex->value < std::numeric_limits<std::int32_t>::min()) {
      return std::nullopt;
    }
    std::optional<BigRat> base = root_exact_value(p->base, pool, max_power_bits);
    if (!base) return std::nullopt;
    const long k = ex->value.get_si();
    const unsigned long magnitude = static_cast<unsigned long>(k < 0 ? -k : k);
    // Raising a large numerator to a large power exhausts memory: only
    // results up to the bound are formed.
    const double bits =
        static_cast<double>(mpz_sizeinbase(base->get_num_mpz_t(), 2) + mpz_sizeinbase(base->get_den_mpz_t(), 2)) *
        static_cast<double>(magnitude);
    // The estimate is the bits of numerator and denominator times the exponent's magnitude. For
    // 3/2 that is 2 + 2 = 4 bits, so under a bound of 1024 the power 100 passes with 400 and the
    // power 300 is refused with 1200. The bases 0, 1 and -1 are exempt because their powers do not
    // grow.
    if (sgn(*base) != 0 && *base != 1 && *base != -1 && bits > max_power_bits) return std::nullopt;
    BigInt num;
    BigInt den;
    mpz_pow_ui(num.get_mpz_t(), base->get_num_mpz_t(), magnitude);
    mpz_pow_ui(den.get_mpz_t(), base->get_den_mpz_t(), magnitude);
    if (k < 0) {
      // Zero has no negative power, and the swap would make it the denominator. Otherwise (2/3)^-2
      // forms 4 and 9, then swaps them to 9/4.
      if (sgn(num) == 0) return std::nullopt;
      std::swap(num, den);
    }
    BigRat r(num, den);
    // The swap can leave a negative denominator: (-2)^-1 becomes 1/-2, which has to be normalised
    // to -1/2 before GMP arithmetic or comparisons use it.
    r.canonicalize();
    return r;
  }
  return std::nullopt;
}

RootCertBall certify_root_ball(RootCertMemo& memo, ExprId e, const ExprPool& pool) {
  return certify_root_ball_at(memo, e, pool, kRootBallPrec);
}

// The memo is keyed by expression alone, so each memo must be used with a single precision;
// otherwise a ball of another precision comes back. Failures are stored too and are not tried
// again.
RootCertBall certify_root_ball_at(RootCertMemo& memo, ExprId e, const ExprPool& pool, std::uint32_t prec) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  RootCertBall r = root_ball_compute(memo, e, pool, prec);
  memo.emplace(e, r);
  return r;
}

namespace {

constexpr std::size_t kCertainMaxNodes = 64;
constexpr std::size_t kCertainMaxLeafBits = 1024;
constexpr long kCertainMaxExponent = 64;

// An Integer or Rational node of at most kCertainMaxLeafBits bits.
bool number_leaf_within(const ExprNode& node) {
  if (const auto* i = std::get_if<node::Integer>(&node)) {
    return mpz_sizeinbase(i->value.get_mpz_t(), 2) <= kCertainMaxLeafBits;
  }
  if (const auto* r = std::get_if<node::Rational>(&node)) {
    return mpz_sizeinbase(r->value.get_num_mpz_t(), 2) + mpz_sizeinbase(r->value.get_den_mpz_t(), 2) <=
           kCertainMaxLeafBits;
  }
  return false;
}

bool zero_number_leaf(const ExprNode& node) {
  if (const auto* i = std::get_if<node::Integer>(&node)) return sgn(i->value) == 0;
  if (const auto* r = std::get_if<node::Rational>(&node)) return sgn(r->value) == 0;
  return false;
}

// Accepts only bounded numbers and their sums, products and small powers; a sqrt, float or symbol
// gives false. The budget is shared by reference over the whole walk, so a shared node is charged
// on each path to it. False means only that the test did not succeed, not that no ball exists.
bool root_ball_certain_walk(ExprId e, const ExprPool& pool, std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  const ExprNode& node = pool.get(e);
  if (std::holds_alternative<node::Integer>(node) || std::holds_alternative<node::Rational>(node)) {
    return number_leaf_within(node);
  }
  const IdList* args = nullptr;
  if (const auto* a = std::get_if<node::Add>(&node)) args = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&node)) args = &m->args;
  if (args != nullptr) {
    return std::all_of(args->begin(), args->end(),
                       [&](ExprId arg) { return root_ball_certain_walk(arg, pool, budget); });
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const auto* ex = std::get_if<node::Integer>(&pool.get(p->exp));
    if (ex == nullptr || !ex->value.fits_slong_p()) return false;
    const long k = ex->value.get_si();
    if (k < -kCertainMaxExponent || k > kCertainMaxExponent) return false;
    if (k >= 0) return root_ball_certain_walk(p->base, pool, budget);
    const ExprNode& base = pool.get(p->base);
    // A negative power needs a base that is plainly non-zero, so only a non-zero number literal is
    // accepted. A compound base is refused even when it is non-zero, since showing that would take
    // an evaluation. The base is charged to the budget here because the walk does not visit it.
    if (budget == 0 || !number_leaf_within(base) || zero_number_leaf(base)) return false;
    --budget;
    return true;
  }
  return false;
}

}  // namespace

bool root_ball_certain(ExprId e, const ExprPool& pool) {
  std::size_t budget = kCertainMaxNodes;
  return root_ball_certain_walk(e, pool, budget);
}

// A complex number is zero only if both parts are, so one part whose ball misses 0 is enough. A
// false result leaves the question open.
bool ball_excludes_zero(const ComplexBall& b) { return !b.re.contains_zero() || !b.im.contains_zero(); }

// A variable needs a ball only if it occurs with a non-zero exponent in some term; the zero
// polynomial gives an exact 0 without any.
std::optional<ComplexBall> gbpoly_eval_ball(const GbPoly& p, std::span<const std::optional<ComplexBall>> balls) {
  ComplexBall acc = root_ball_exact(0);
  for (std::size_t t = 0; t < p.size(); ++t) {
    ComplexBall term = ComplexBall::from_rational(p.coeff(t));
    const auto e = p.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) {
      if (e[k] == 0) continue;
      if (k >= balls.size() || !balls[k]) return std::nullopt;
      std::optional<ComplexBall> power = ComplexBall::powi(*balls[k], e[k]);
      if (!power) return std::nullopt;
      term = ComplexBall::mul(term, *power);
    }
    acc = ComplexBall::add(acc, term);
  }
  return acc;
}

bool ball_refutes_system(std::span<const GbPoly> polys, std::span<const std::optional<ComplexBall>> balls) {
  return ball_refutes_system_at(polys, balls, {});
}

namespace {

// p at exact values of its variables; none when a needed value is missing
// or too large to multiply out cheaply.
std::optional<BigRat> gbpoly_eval_exact(const GbPoly& p, std::span<const std::optional<BigRat>> values) {
  BigRat acc(0);
  for (std::size_t t = 0; t < p.size(); ++t) {
    BigRat term = p.coeff(t);
    const auto e = p.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) {
      if (e[k] == 0) continue;
      // Together the two limits bound the repeated multiplication below: at most 64 factors per
      // variable, each of at most 1024 bits.
      if (k >= values.size() || !values[k] || e[k] > kExactEvalMaxExponent) return std::nullopt;
      const BigRat& v = *values[k];
      if (mpz_sizeinbase(v.get_num_mpz_t(), 2) + mpz_sizeinbase(v.get_den_mpz_t(), 2) > kExactEvalMaxBits) {
        return std::nullopt;
      }
      for (std::uint32_t i = 0; i < e[k]; ++i) term *= v;
    }
    acc += term;
  }
  return acc;
}

}  // namespace

// One polynomial is enough for true, and a polynomial that gets no ball counts like one whose ball
// misses 0. True therefore does not always prove a non-zero value.
bool ball_refutes_system_at(std::span<const GbPoly> polys, std::span<const std::optional<ComplexBall>> balls,
                            std::span<const std::optional<BigRat>> values) {
  for (const GbPoly& p : polys) {
    // Only an exact zero takes the short way. A non-zero exact value still goes to the ball, which
    // decides.
    if (std::optional<BigRat> exact = gbpoly_eval_exact(p, values); exact && sgn(*exact) == 0) {
      // Every ball the evaluation needs is there, since the exact value
      // needed the same variables: the ball would be formed and hold 0.
      bool all_balls = true;
      for (std::size_t t = 0; t < p.size() && all_balls; ++t) {
        const auto e = p.exponents(t);
        for (std::size_t k = 0; k < e.size(); ++k) {
          if (e[k] != 0 && (k >= balls.size() || !balls[k])) all_balls = false;
        }
      }
      if (all_balls) continue;
    }
    std::optional<ComplexBall> v = gbpoly_eval_ball(p, balls);
    if (!v || ball_excludes_zero(*v)) return true;
  }
  return false;
}

// Stricter than the ball test: a missing or oversized value gives false, even if the polynomial
// does vanish there. An empty list of polynomials gives true.
bool vanishes_exactly_at(std::span<const GbPoly> polys, std::span<const std::optional<BigRat>> values) {
  for (const GbPoly& p : polys) {
    std::optional<BigRat> exact = gbpoly_eval_exact(p, values);
    if (!exact || sgn(*exact) != 0) return false;
  }
  return true;
}

// True means not separated, which is weaker than equal. Real parts in [1, 2] and [1.5, 3] differ
// by [-2, 0.5], which holds 0; [1, 2] and [3, 4] differ by [-3, -1], which proves the tuples
// distinct.
bool ball_tuples_coincide(std::span<const ComplexBall> a, std::span<const ComplexBall> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The difference holds 0 where the two balls overlap (and wherever a part
    // is not finite, which separates nothing).
    if (!ArbBall::sub(a[i].re, b[i].re).contains_zero() || !ArbBall::sub(a[i].im, b[i].im).contains_zero()) {
      return false;
    }
  }
  return true;
}

namespace {

// The balls of a tuple at one precision; none when a value has none.
std::optional<std::vector<ComplexBall>> root_tuple_balls(std::span<const ExprId> t, const ExprPool& pool,
                                                         std::uint32_t prec) {
  // One memo serves the whole tuple, so a radical shared by several coordinates is evaluated once
  // at this precision.
  RootCertMemo memo;
  std::vector<ComplexBall> out;
  out.reserve(t.size());
  for (ExprId v : t) {
    RootCertBall r = certify_root_ball_at(memo, v, pool, prec);
    if (!r.ball) return std::nullopt;
    out.push_back(std::move(*r.ball));
  }
  return out;
}

}  // namespace

// Tuples are compared position by position. Separation at any precision proves them different,
// while true for different ids means only that the balls still overlapped at 3072 bits. A value
// without a ball gives false.
bool root_tuples_coincide(std::span<const ExprId> a, std::span<const ExprId> b, const ExprPool& pool) {
  if (a.size() != b.size()) return false;
  if (std::equal(a.begin(), a.end(), b.begin())) return true;
  for (std::uint32_t prec : kRootBallRefinedPrecs) {
    std::optional<std::vector<ComplexBall>> x = root_tuple_balls(a, pool, prec);
    std::optional<std::vector<ComplexBall>> y = root_tuple_balls(b, pool, prec);
    if (!x || !y) return false;
    if (!ball_tuples_coincide(*x, *y)) return false;
  }
  return true;
}

std::optional<RootFloat> root_float_value(ExprId e, const ExprPool& pool, bool* undefined) {
  if (undefined != nullptr) *undefined = false;
  auto decide = [](const ComplexBall& b, bool last) -> std::optional<RootFloat> {
    // An imaginary ball without 0 proves that the value is not real, so the flag is false, though
    // the real part's midpoint is still returned.
    if (!b.im.contains_zero()) return RootFloat{b.re.mid_f64(), false};
    const bool fixed = b.re.is_exact() || b.re.accuracy_bits() >= 60;
    // An imaginary ball that merely holds 0 could hide a tiny non-zero part, so realness is
    // accepted early only when that ball is exact, and otherwise at the last attempt. The 60 bits
    // asked of the real part exceed the 53 of a double.
    if ((b.im.is_exact() && fixed) || last) return RootFloat{b.re.mid_f64(), true};
    return std::nullopt;
  };
  RootCertMemo memo;
  RootCertBall first = certify_root_ball_at(memo, e, pool, kRootBallPrec);
  if (!first.ball && !first.undefined) {
    // Not a root expression (a function other than sqrt, as the
    // transcendental solver's values hold): its real ball, if it has one.
    BallBindings none(kRootBallPrec);
    std::optional<ArbBall> b = eval_ball(none, e, pool);
    // Precision rises until the ball is exact or has 60 accurate bits. If a finer evaluation
    // fails, the earlier ball is kept.
    for (std::size_t k = 0; b && !b->is_exact() && b->accuracy_bits() < 60 && k < std::size(kRootBallRefinedPrecs);
         ++k) {
      BallBindings finer(kRootBallRefinedPrecs[k]);
      if (std::optional<ArbBall> c = eval_ball(finer, e, pool)) b = std::move(c);
    }
    if (b && !b->is_non_finite()) return RootFloat{b->mid_f64(), true};
  }
  if (!first.ball) {
    if (undefined != nullptr) *undefined = first.undefined;
    return std::nullopt;
  }
  if (std::optional<RootFloat> v = decide(*first.ball, false)) return v;
  const std::size_t count = std::size(kRootBallRefinedPrecs);
  for (std::size_t k = 0; k < count; ++k) {
    RootCertMemo at;
    RootCertBall r = certify_root_ball_at(at, e, pool, kRootBallRefinedPrecs[k]);
    if (!r.ball) break;
    if (std::optional<RootFloat> v = decide(*r.ball, k + 1 == count)) return v;
  }
  // Reached when a finer evaluation has no ball. The 192-bit ball then decides, and with last set
  // it always yields a value.
  return decide(*first.ball, true);
}

}  // namespace veltrane
