// The complex f64 back end: IEEE arithmetic on (re, im) pairs, ten functions
// on their principal branches, and the symbol "I" of domain Complex as the
// imaginary unit: the complex value domain of the evaluators' shared walk
// (value_walk.hpp). A real subexpression stays real: a node whose operands
// all have the imaginary part +0 and whose value has a zero imaginary part
// gets +0 there, so the signed zeros that real arithmetic on pairs leaves
// behind (cos of a real has the imaginary part −sin x · sinh 0 = −0) never
// move a later logarithm, root or power to the lower side of its cut. A zero
// of either sign that comes in through a binding is kept as given. Every
// formula is written out with its zero parts, so infinities and NaN propagate
// as the IEEE operations dictate.

#include <bit>
#include <cmath>
#include <numbers>

#include "eval/backends.hpp"
#include "eval/backends_internal.hpp"
#include "eval/value_walk.hpp"
#include "kernel/subs.hpp"

namespace veltrane {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

using R = Result<Complex64, EvalError>;

// |x + iy|. In the normal range the square root of the sum of squares; where
// a part is tiny or huge, where the squares would underflow or overflow, the
// scaled hypotenuse (so the logarithm of 1e200 stays finite).
double modulus(double x, double y) {
  constexpr double kSmall = 0x1p-500, kLarge = 0x1p500;
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax < kSmall || ax > kLarge || ay < kSmall || ay > kLarge) return std::hypot(x, y);
  return std::sqrt(x * x + y * y);
}

Complex64 mul(Complex64 a, Complex64 b) { return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }

// (ln |z|, arg z) for z ≠ 0.
Complex64 log_of(Complex64 z) { return {std::log(modulus(z.re, z.im)), std::atan2(z.im, z.re)}; }

// e^t.re · (cos t.im, sin t.im)
Complex64 exp_of(Complex64 t) {
  const double r = std::exp(t.re);
  return {r * std::cos(t.im), r * std::sin(t.im)};
}

bool is_zero(Complex64 z) { return z.re == 0.0 && z.im == 0.0; }

// z^(±k) by square-and-multiply over the `bits` bits of k, least significant
// first (`bit(i)` reads bit i): k = 0 gives 1, also for z = 0; a negative
// power of 0 is DivisionByZero, and one whose |z^k|² is 0, infinite or NaN is
// NonFinite. For |z| = 1 exactly on the axes (±1, ±i) every product is exact,
// however long the exponent.
template <class Bit>
Result<Complex64, EvalError> signed_power(Complex64 z, bool negative, std::size_t bits, Bit&& bit) {
  if (bits == 0) return Complex64{1.0, 0.0};
  if (negative && is_zero(z)) return err(EvalError::of(EvalError::Kind::DivisionByZero));
  Complex64 acc{1.0, 0.0};
  Complex64 base = z;
  for (std::size_t i = 0; i < bits; ++i) {
    if (bit(i)) acc = mul(acc, base);
    base = {base.re * base.re - base.im * base.im, 2.0 * base.re * base.im};
  }
  if (!negative) return acc;
  const double f = acc.re * acc.re + acc.im * acc.im;
  if (f == 0.0 || !std::isfinite(f)) return err(EvalError::of(EvalError::Kind::NonFinite));
  return Complex64{acc.re / f, -acc.im / f};
}

// The integer value of an Integer node, or of a Rational node with
// denominator 1; nullptr for any other node.
const BigInt* integer_literal(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return &i->value;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.get_den() == 1 ? &q->value.get_num() : nullptr;
  return nullptr;
}

R apply_function(std::string_view name, Complex64 z) {
  const double x = z.re, y = z.im;
  if (name == "re") return Complex64{x, 0.0};
  if (name == "im") return Complex64{y, 0.0};
  if (name == "conjugate") return Complex64{x, -y};
  if (name == "sin") return Complex64{std::sin(x) * std::cosh(y), std::cos(x) * std::sinh(y)};
  if (name == "cos") return Complex64{std::cos(x) * std::cosh(y), -(std::sin(x) * std::sinh(y))};
  if (name == "exp") return Complex64{std::exp(x) * std::cos(y), std::exp(x) * std::sin(y)};
  if (name == "log") {
    if (x == 0.0 && y == 0.0) return err(EvalError::unsupported(EvalError::kBranchCut));
    return log_of(z);
  }
  if (name == "arg") {
    if (x <= 0.0 && y == 0.0) return err(EvalError::unsupported(EvalError::kBranchCut));
    return Complex64{std::atan2(y, x), 0.0};
  }
  if (name == "sqrt") return complex_sqrt(z);
  if (name == "acos") return complex_acos(z);
  return err(EvalError::unsupported_function(name));
}

bool plus_zero(double v) { return v == 0.0 && !std::signbit(v); }

// The complex value domain of the shared walk (value_walk.hpp). Piecewise
// and Predicate have no complex meaning here.
struct ComplexDomain {
  using Value = Complex64;
  using Walk = backends_detail::ValueWalk<ComplexDomain>;
  static constexpr bool kConditions = false;

  const ComplexBindings& bindings;
  // Every node's value must have finite parts (evaluate_complex).
  bool finite_only = false;

  static Complex64 exact(double v) { return Complex64{v, 0.0}; }
  std::optional<EvalError> reject(const Complex64& v) const {
    if (finite_only && (!std::isfinite(v.re) || !std::isfinite(v.im))) return EvalError::of(EvalError::Kind::NonFinite);
    return std::nullopt;
  }

  // True when the evaluated operand `id` is real: its imaginary part is +0.
  // An exact number is real (a folded one is never evaluated on its own).
  static bool real(const Walk& walk, ExprId id) {
    if (walk.pool().is_exact_number(id)) return true;
    const Complex64* v = walk.known(id);
    return v != nullptr && plus_zero(v->im);
  }
  static bool all_real(const Walk& walk, const std::vector<ExprId>& ids) {
    for (ExprId id : ids) {
      if (!real(walk, id)) return false;
    }
    return true;
  }
  // The value of a node whose operands are all real keeps a real value's +0.
  static R keep_real(R r, bool operands_real) {
    if (r && operands_real && r->im == 0.0) r->im = 0.0;
    return r;
  }
  // A sum or product of real operands.
  static R after_fold(const Walk& walk, const std::vector<ExprId>& args, R r) {
    return keep_real(std::move(r), all_real(walk, args));
  }

  R symbol(ExprId e, const node::Symbol& s) const {
    if (auto it = bindings.find(e); it != bindings.end()) return it->second;
    if (s.name == "I" && s.domain == Domain::Complex) return Complex64{0.0, 1.0};
    if (is_pi_symbol(s)) return Complex64{std::numbers::pi, 0.0};
    return err(EvalError::unbound_symbol(e));
  }
  static R number(const node::Integer& i) { return Complex64{integer_to_f64(i.value), 0.0}; }
  static R number(const node::Rational& q) { return Complex64{rational_to_f64(q.value), 0.0}; }
  static R number(const node::Float& f) { return Complex64{f.value.to_f64(), 0.0}; }
  static Complex64 zero() { return Complex64{0.0, 0.0}; }
  static Complex64 one() { return Complex64{1.0, 0.0}; }
  static void add(Complex64& s, Complex64 v) { s = {s.re + v.re, s.im + v.im}; }
  static void mul(Complex64& p, Complex64 v) { p = veltrane::mul(p, v); }

  static R pow(Walk& walk, const node::Pow& p) {
    R z = walk.eval(p.base);
    if (!z) return z;
    if (std::optional<std::int64_t> n = backends_detail::literal_exponent(p.exp, walk.pool())) {
      return keep_real(complex_powi(*z, *n), real(walk, p.base));
    }
    // An integer literal past 64 bits keeps every bit: rounded to a double it
    // would lose its parity, and e^(w·log z) would multiply the rounding
    // error of the angle by w, so (−1)^(2^64 + 1) is −1 and i^(2^64) is 1.
    if (const BigInt* n = integer_literal(p.exp, walk.pool())) {
      return keep_real(complex_pow_integer(*z, *n), real(walk, p.base));
    }
    R w = walk.eval(p.exp);
    if (!w) return w;
    constexpr double kTwo63 = 9223372036854775808.0;
    const bool operands_real = real(walk, p.base) && real(walk, p.exp);
    if (w->im == 0.0 && std::isfinite(w->re) && std::trunc(w->re) == w->re) {
      if (std::fabs(w->re) < kTwo63) {
        return keep_real(complex_powi(*z, static_cast<std::int64_t>(w->re)), operands_real);
      }
      // Every double from 2^63 on is an integer, and converts exactly.
      return keep_real(complex_pow_integer(*z, BigInt(w->re)), operands_real);
    }
    return keep_real(complex_pow(*z, *w), operands_real);
  }
  static R func(Walk& walk, const node::Func& f) {
    if (f.args.size() != 1) return err(EvalError::unsupported_function(f.name));
    R z = walk.eval(f.args[0]);
    if (!z) return z;
    return keep_real(apply_function(f.name, *z), real(walk, f.args[0]));
  }
};

}  // namespace

Result<Complex64, EvalError> complex_powi(Complex64 z, std::int64_t n) {
  // |n| as an unsigned magnitude, so that n = −2^63 does not overflow.
  const std::uint64_t k = n > 0 ? static_cast<std::uint64_t>(n) : std::uint64_t{0} - static_cast<std::uint64_t>(n);
  return signed_power(z, n < 0, 64 - static_cast<std::size_t>(std::countl_zero(k)),
                      [k](std::size_t i) { return ((k >> i) & 1) != 0; });
}

Result<Complex64, EvalError> complex_pow_integer(Complex64 z, const BigInt& n) {
  const std::size_t bits = sgn(n) == 0 ? 0 : mpz_sizeinbase(n.get_mpz_t(), 2);
  return signed_power(z, sgn(n) < 0, bits,
                      [&n](std::size_t i) { return mpz_tstbit(n.get_mpz_t(), static_cast<mp_bitcnt_t>(i)) != 0; });
}

Result<Complex64, EvalError> complex_pow(Complex64 z, Complex64 w) {
  const double b = w.re, c = w.im;
  if (!is_zero(z)) {
    const Complex64 l = log_of(z);
    return exp_of({b * l.re - c * l.im, c * l.re + b * l.im});
  }
  if (c != 0.0 || std::isnan(c)) return err(EvalError::of(EvalError::Kind::DivisionByZero));
  if (b > 0.0) return Complex64{0.0, 0.0};
  if (b == 0.0) return err(EvalError::unsupported(EvalError::kBranchCut));
  return err(EvalError::of(EvalError::Kind::DivisionByZero));
}

Complex64 complex_sqrt(Complex64 z) {
  if (is_zero(z)) return {0.0, 0.0};
  const Complex64 l = log_of(z);
  return exp_of({0.5 * l.re - 0.0 * l.im, 0.0 * l.re + 0.5 * l.im});
}

Result<Complex64, EvalError> complex_acos(Complex64 z) {
  const double a = z.re, b = z.im;
  const double sq_re = a * a - b * b, sq_im = 2.0 * a * b;
  const Complex64 u{(-sq_re - 0.0 * sq_im) + 1.0, (0.0 * sq_re - sq_im) + 0.0};
  const Complex64 s = is_zero(u) ? Complex64{0.0, 0.0} : complex_sqrt(u);
  const Complex64 v{(0.0 * a - b) + s.re, (a + 0.0 * b) + s.im};
  if (is_zero(v)) return err(EvalError::unsupported(EvalError::kBranchCut));
  const Complex64 l = log_of(v);
  return Complex64{0.0 * l.re - l.im + kHalfPi, l.re + 0.0 * l.im + 0.0};
}

Result<Complex64, EvalError> interpret_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings) {
  ComplexDomain domain{bindings};
  ComplexDomain::Walk walk(pool, domain);
  return walk.eval(expr);
}

Result<Complex64, EvalError> evaluate_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings) {
  ComplexDomain domain{bindings, true};
  ComplexDomain::Walk walk(pool, domain);
  return walk.eval(expr);
}

}  // namespace veltrane
