// How many leading bits of an f64 (or complex f64) value are right: the
// expression is evaluated again on balls, with the bindings as exact balls,
// and the ball bounds the distance from the value to the true one.
//
// With t the ball (midpoint m, radius r) and v the value, |v − true| ≤
// |v − m| + r = e and |true| ≥ |m| − r = l; the bits are ⌊log2(l / e)⌋,
// clamped to [0, 53] (53 when e = 0). A ball that holds 0 settles no bit of
// a relative error: 0 bits, unless the value and the ball are both exactly 0.
// The ball is made at 128 bits, and at 512 when that one is too wide to
// settle 53 bits (cancellation in the expression itself widens it).
//
// Complex values take complex balls, which this file evaluates for sums,
// products and integer powers of numbers, bound symbols, π and the
// imaginary unit; a complex evaluation with real bindings and a real value
// takes the real ball evaluator. Any other expression has no estimate.

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <optional>

#include "ball/complex.hpp"
#include "eval/backends.hpp"
#include "eval/backends_internal.hpp"
#include "eval/eval_ball.hpp"

namespace veltrane {
namespace {

constexpr std::uint32_t kF64Bits = 53;
constexpr std::uint32_t kPrecisions[] = {128, 512};

// |v − m| + r and |m| − r of one real part, at `p` + 64 bits, the first
// rounded up and the second down.
struct PartBounds {
  BigFloat err;
  BigFloat low;
};

PartBounds part_bounds(double v, const ArbBall& t) {
  const auto q = static_cast<std::uint32_t>(std::max<long>(mpfr_get_prec(t.mid.inner()), 53)) + 64;
  PartBounds b{BigFloat(q), BigFloat(q)};
  mpfr_sub_d(b.err.inner_mut(), t.mid.inner(), v, MPFR_RNDU);
  mpfr_abs(b.err.inner_mut(), b.err.inner(), MPFR_RNDU);
  mpfr_add(b.err.inner_mut(), b.err.inner(), t.rad.inner(), MPFR_RNDU);
  mpfr_abs(b.low.inner_mut(), t.mid.inner(), MPFR_RNDD);
  mpfr_sub(b.low.inner_mut(), b.low.inner(), t.rad.inner(), MPFR_RNDD);
  return b;
}

// ⌊log2(low / err)⌋ clamped to [0, 53]; low ≤ 0 gives 0, err = 0 gives 53.
std::uint32_t bits_of(const BigFloat& err, const BigFloat& low) {
  if (mpfr_nan_p(err.inner()) || mpfr_nan_p(low.inner()) || mpfr_inf_p(err.inner())) return 0;
  if (mpfr_zero_p(err.inner())) return kF64Bits;
  if (mpfr_sgn(low.inner()) <= 0) return 0;
  BigFloat ratio(64);
  mpfr_div(ratio.inner_mut(), low.inner(), err.inner(), MPFR_RNDD);
  mpfr_log2(ratio.inner_mut(), ratio.inner(), MPFR_RNDD);
  if (mpfr_sgn(ratio.inner()) <= 0) return 0;
  if (mpfr_cmp_ui(ratio.inner(), kF64Bits) >= 0) return kF64Bits;
  return static_cast<std::uint32_t>(mpfr_get_ui(ratio.inner(), MPFR_RNDD));
}

// True when the ball is narrow enough to settle every bit of a double.
bool settles_a_double(const ArbBall& t) {
  if (t.is_non_finite()) return false;
  if (t.rad.is_zero()) return true;
  return t.accuracy_bits() >= kF64Bits + 8;
}

bool exact_zero(double v, const ArbBall& t) { return v == 0.0 && t.mid.is_zero() && t.rad.is_zero(); }

// The complex balls of sums, products and integer powers.
class ComplexBallWalk {
 public:
  ComplexBallWalk(const ExprPool& pool, const ComplexBindings& bindings, std::uint32_t p)
      : pool_(pool), bindings_(bindings), p_(p) {}

  std::optional<ComplexBall> eval(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    std::optional<ComplexBall> v = eval_node(e);
    if (v) memo_.emplace(e, *v);
    return v;
  }

 private:
  ComplexBall real(ArbBall x) const { return ComplexBall{std::move(x), ArbBall::exact_int(0, p_)}; }

  std::optional<ComplexBall> eval_node(ExprId e) {
    const ExprNode& n = pool_.get(e);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      if (auto it = bindings_.find(e); it != bindings_.end()) {
        return ComplexBall{ArbBall::from_f64(it->second.re, p_), ArbBall::from_f64(it->second.im, p_)};
      }
      if (s->name == "I" && s->domain == Domain::Complex) {
        return ComplexBall{ArbBall::exact_int(0, p_), ArbBall::exact_int(1, p_)};
      }
      if (is_pi_symbol(*s)) return real(ArbBall::pi(p_));
      return std::nullopt;
    }
    if (const auto* i = std::get_if<node::Integer>(&n)) return real(ArbBall::from_rational(BigRat(i->value), p_));
    if (const auto* q = std::get_if<node::Rational>(&n)) return real(ArbBall::from_rational(q->value, p_));
    if (const auto* f = std::get_if<node::Float>(&n)) return real(ArbBall::from_float_rounded(f->value.inner(), p_));
    auto fold = [&](const IdList& args, bool add) -> std::optional<ComplexBall> {
      std::optional<ComplexBall> acc = real(ArbBall::exact_int(add ? 0 : 1, p_));
      for (ExprId a : args) {
        std::optional<ComplexBall> v = eval(a);
        if (!v) return std::nullopt;
        acc = add ? ComplexBall::add(*acc, *v) : ComplexBall::mul(*acc, *v);
      }
      return acc;
    };
    if (const auto* a = std::get_if<node::Add>(&n)) return fold(a->args, true);
    if (const auto* m = std::get_if<node::Mul>(&n)) return fold(m->args, false);
    if (const auto* pw = std::get_if<node::Pow>(&n)) {
      std::optional<std::int64_t> k = backends_detail::literal_exponent(pw->exp, pool_);
      if (!k) return std::nullopt;
      std::optional<ComplexBall> b = eval(pw->base);
      if (!b) return std::nullopt;
      return ComplexBall::powi(*b, *k);
    }
    return std::nullopt;
  }

  const ExprPool& pool_;
  const ComplexBindings& bindings_;
  std::uint32_t p_;
  absl::flat_hash_map<ExprId, ComplexBall, KeyedIntHash> memo_;
};

}  // namespace

std::optional<std::uint32_t> f64_accuracy_bits(double v, ExprId expr, const ExprPool& pool,
                                               const F64Bindings& bindings) {
  std::optional<std::uint32_t> bits;
  for (std::uint32_t p : kPrecisions) {
    BallBindings env(p);
    for (const auto& [id, x] : bindings) insert_ball_binding(env, id, ArbBall::from_f64(x, p));
    std::optional<ArbBall> t = eval_ball(env, expr, pool);
    if (!t || t->is_non_finite()) return bits;
    if (exact_zero(v, *t)) return kF64Bits;
    const PartBounds b = part_bounds(v, *t);
    bits = bits_of(b.err, b.low);
    if (settles_a_double(*t)) break;
  }
  return bits;
}

std::optional<std::uint32_t> complex_accuracy_bits(Complex64 v, ExprId expr, const ExprPool& pool,
                                                   const ComplexBindings& bindings) {
  bool real_bindings = true;
  for (const auto& [id, z] : bindings) real_bindings = real_bindings && z.im == 0.0;
  if (real_bindings && v.im == 0.0) {
    F64Bindings real;
    for (const auto& [id, z] : bindings) real.emplace(id, z.re);
    if (std::optional<std::uint32_t> bits = f64_accuracy_bits(v.re, expr, pool, real)) return bits;
  }
  std::optional<std::uint32_t> bits;
  for (std::uint32_t p : kPrecisions) {
    ComplexBallWalk walk(pool, bindings, p);
    std::optional<ComplexBall> t = walk.eval(expr);
    if (!t || t->re.is_non_finite() || t->im.is_non_finite()) return bits;
    if (exact_zero(v.re, t->re) && exact_zero(v.im, t->im)) return kF64Bits;
    // |v − true| ≤ e_re + e_im and |true| ≥ max(l_re, l_im).
    const PartBounds re = part_bounds(v.re, t->re), im = part_bounds(v.im, t->im);
    BigFloat err(mpfr_get_prec(re.err.inner()));
    mpfr_add(err.inner_mut(), re.err.inner(), im.err.inner(), MPFR_RNDU);
    const BigFloat& low = mpfr_cmp(re.low.inner(), im.low.inner()) >= 0 ? re.low : im.low;
    bits = bits_of(err, low);
    if (settles_a_double(t->re) && settles_a_double(t->im)) break;
  }
  return bits;
}

}  // namespace veltrane
