// Principal values on the real axis (see the header).
//
// A value is real exactly when its imaginary part is 0: real operations on
// real operands give 0 there, so a later root, logarithm or power of a
// negative real takes the principal side whatever the sign of a zero left
// by complex arithmetic. An argument whose imaginary part is not 0 but
// within rounding of a cut has no side that can be trusted: ambiguous.

#include "integrate/principal_value.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "base/siphash.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

using Cx = std::complex<double>;
using PvMemo = absl::flat_hash_map<ExprId, std::optional<Complex64>, KeyedIntHash>;

// An imaginary part this small against the value is a rounding residue.
constexpr double kPvCutWidth = 1e-12;

Cx pv_cx(Complex64 z) { return {z.re, z.im}; }
Complex64 pv_c64(Cx z) { return {z.real(), z.imag()}; }
bool pv_real(Complex64 z) { return z.im == 0.0; }
// An imaginary part of exactly 0 is excluded on purpose: −1 + 0i is real and has a definite side,
// while −1 + 1e-13i counts as rounding residue.
bool pv_near_real(Cx z) { return z.imag() != 0.0 && std::abs(z.imag()) <= kPvCutWidth * std::abs(z); }

// One evaluation of one expression. eval is the memoized entry and node computes from the
// children, passing powers to pow and functions to func, which picks unary or elliptic. An empty
// optional travels up through every caller, and ambiguous records whether a cut caused it. The
// memo is keyed by expression alone, so a walk must not be reused with other bindings.
struct PvWalk {
  const ComplexBindings& at;
  const ExprPool& pool;
  PvMemo memo;
  bool ambiguous = false;

  std::optional<Complex64> eval(ExprId e);
  std::optional<Complex64> node(ExprId e);
  std::optional<Complex64> func(const node::Func& f);
  std::optional<Complex64> pow(Complex64 b, Complex64 k);
  std::optional<Complex64> unary(std::string_view name, Complex64 z);
  std::optional<Complex64> elliptic(std::string_view name, std::span<const Complex64> args);

  // Returns nullopt_t so that a caller can set the flag and leave in one statement. The flag is
  // not cleared again during the walk.
  std::nullopt_t cut() {
    ambiguous = true;
    return std::nullopt;
  }
};

// √z on the principal branch; a negative real gives i·√|z|.
Cx pv_sqrt(Cx z) {
  // The comparison also holds for −0.0, so −4 − 0i gives 2i here, where std::sqrt would follow the
  // sign of the zero and give −2i.
  if (z.imag() == 0.0) {
    return z.real() >= 0.0 ? Cx(std::sqrt(z.real()), 0.0) : Cx(0.0, std::sqrt(-z.real()));
  }
  return std::sqrt(z);
}

// Carlson's R_F(x, y, z) by the duplication theorem, for arguments off the
// closed negative real axis (at most one of them 0).
Cx pv_carlson_rf(Cx x, Cx y, Cx z) {
  const Cx a0 = (x + y + z) / 3.0;
  // q turns the tolerance of the sixth-order series below into a stopping bound. With three equal
  // arguments q is 0 and the loop is skipped: R_F(4, 4, 4) is 1/√4 = 1/2.
  const double q = std::pow(3e-16, -1.0 / 6.0) * std::max({std::abs(a0 - x), std::abs(a0 - y), std::abs(a0 - z)});
  Cx a = a0, xm = x, ym = y, zm = z;
  double scale = 1.0;
  for (int i = 0; i < 100 && scale * q >= std::abs(a); ++i) {
    const Cx sx = pv_sqrt(xm), sy = pv_sqrt(ym), sz = pv_sqrt(zm);
    const Cx lambda = sx * sy + sx * sz + sy * sz;
    // Adding λ and dividing by 4 leaves R_F unchanged and divides the distances from the mean by
    // exactly 4, which scale keeps track of.
    a = (a + lambda) / 4.0;
    xm = (xm + lambda) / 4.0;
    ym = (ym + lambda) / 4.0;
    zm = (zm + lambda) / 4.0;
    scale /= 4.0;
  }
  // The original distances times scale are the current ones, so they need not be recomputed by
  // subtracting nearly equal numbers. The three sum to 0, which gives Z.
  const Cx X = (a0 - x) * scale / a, Y = (a0 - y) * scale / a, Z = -X - Y;
  const Cx e2 = X * Y - Z * Z, e3 = X * Y * Z;
  return (1.0 - e2 / 10.0 + e3 / 14.0 + e2 * e2 / 24.0 - 3.0 * e2 * e3 / 44.0) / pv_sqrt(a);
}

// Carlson's R_D(x, y, z), likewise (z ≠ 0).
Cx pv_carlson_rd(Cx x, Cx y, Cx z) {
  // z has weight three in the mean, hence the division by 5 here and by 3 for Z below.
  const Cx a0 = (x + y + 3.0 * z) / 5.0;
  const double q = std::pow(0.25e-16, -1.0 / 6.0) * std::max({std::abs(a0 - x), std::abs(a0 - y), std::abs(a0 - z)});
  Cx a = a0, xm = x, ym = y, zm = z, sum = 0.0;
  double scale = 1.0;
  for (int i = 0; i < 100 && scale * q >= std::abs(a); ++i) {
    const Cx sx = pv_sqrt(xm), sy = pv_sqrt(ym), sz = pv_sqrt(zm);
    const Cx lambda = sx * sy + sx * sz + sy * sz;
    // Unlike R_F, R_D leaves a remainder at each duplication. It must be added before zm and scale
    // are updated, since it uses the values from before the step.
    sum += scale / (sz * (zm + lambda));
    a = (a + lambda) / 4.0;
    xm = (xm + lambda) / 4.0;
    ym = (ym + lambda) / 4.0;
    zm = (zm + lambda) / 4.0;
    scale /= 4.0;
  }
  const Cx X = (a0 - x) * scale / a, Y = (a0 - y) * scale / a, Z = -(X + Y) / 3.0;
  const Cx e2 = X * Y - 6.0 * Z * Z, e3 = (3.0 * X * Y - 8.0 * Z * Z) * Z, e4 = 3.0 * (X * Y - Z * Z) * Z * Z,
           e5 = X * Y * Z * Z * Z;
  const Cx series = 1.0 - 3.0 * e2 / 14.0 + e3 / 6.0 + 9.0 * e2 * e2 / 88.0 - 3.0 * e4 / 22.0 - 9.0 * e2 * e3 / 52.0 +
                    3.0 * e5 / 26.0;
  return scale * series / (a * pv_sqrt(a)) + 3.0 * sum;
}

// On or within rounding of the closed negative real axis, or 0.
bool pv_on_negative_axis(Cx z) {
  return (z.imag() == 0.0 || std::abs(z.imag()) <= kPvCutWidth * std::abs(z)) && z.real() <= 0.0;
}

std::optional<Complex64> PvWalk::eval(ExprId e) {
  if (const auto it = memo.find(e); it != memo.end()) return it->second;
  // After a cut has been met, nodes not yet in the memo are not computed, because the whole result
  // is already decided.
  std::optional<Complex64> out = ambiguous ? std::nullopt : node(e);
  // An overflow or NaN becomes a plain missing value without ambiguity, as for exp(1000).
  if (out && !(std::isfinite(out->re) && std::isfinite(out->im))) out.reset();
  // Failures are stored too. The entry is made only after node returns, since its recursion may
  // insert into the map and invalidate iterators.
  memo.emplace(e, out);
  return out;
}

std::optional<Complex64> PvWalk::node(ExprId e) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return Complex64{std::get<node::Integer>(n).value.get_d(), 0.0};
    case NodeKind::Rational: return Complex64{std::get<node::Rational>(n).value.get_d(), 0.0};
    case NodeKind::Float: return Complex64{std::get<node::Float>(n).value.to_f64(), 0.0};
    case NodeKind::Symbol: {
      // Bindings come first, so a bound symbol overrides the built-in values of π and I.
      if (const auto it = at.find(e); it != at.end()) return it->second;
      const auto& s = std::get<node::Symbol>(n);
      if (is_pi_symbol(s)) return Complex64{std::numbers::pi, 0.0};
      if (s.name == "I" && s.domain == Domain::Complex) return Complex64{0.0, 1.0};
      return std::nullopt;
    }
    case NodeKind::Add: {
      Complex64 sum{0.0, 0.0};
      for (ExprId a : std::get<node::Add>(n).args) {
        const std::optional<Complex64> v = eval(a);
        if (!v) return std::nullopt;
        // Two real operands give an imaginary part of exactly 0. A sum such as I + (−I) also ends
        // at exactly 0 and counts as real from there on.
        sum = Complex64{sum.re + v->re, pv_real(sum) && pv_real(*v) ? 0.0 : sum.im + v->im};
      }
      return sum;
    }
    case NodeKind::Mul: {
      Complex64 prod{1.0, 0.0};
      for (ExprId a : std::get<node::Mul>(n).args) {
        const std::optional<Complex64> v = eval(a);
        // A factor without a value empties the product even when another factor is 0.
        if (!v) return std::nullopt;
        // Complex multiplication of −1 by −2 would leave −0 as the imaginary part, so real factors
        // are multiplied apart.
        if (pv_real(prod) && pv_real(*v)) {
          prod = Complex64{prod.re * v->re, 0.0};
        } else {
          prod = pv_c64(pv_cx(prod) * pv_cx(*v));
        }
      }
      return prod;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const std::optional<Complex64> b = eval(p.base);
      // The exponent is evaluated only if the base has a value, so the single test of k covers
      // both.
      const std::optional<Complex64> k = b ? eval(p.exp) : std::nullopt;
      if (!k) return std::nullopt;
      return pow(*b, *k);
    }
    case NodeKind::Func: return func(std::get<node::Func>(n));
    default: return std::nullopt;
  }
}

std::optional<Complex64> PvWalk::pow(Complex64 b, Complex64 k) {
  // The bound of 1e9 keeps the later cast to int in range; larger whole exponents are handled as
  // non-integers.
  const bool integer = pv_real(k) && std::trunc(k.re) == k.re && std::abs(k.re) < 1e9;
  if (pv_real(b) && pv_real(k) && (integer || b.re > 0.0)) return Complex64{std::pow(b.re, k.re), 0.0};
  // Integer exponents of a zero base were handled above, where 0^(−1) gives an infinity that eval
  // discards. Here 0^(1/2) is 0, and a negative or complex exponent gives no value.
  if (b.re == 0.0 && b.im == 0.0) {
    if (pv_real(k) && k.re > 0.0) return Complex64{0.0, 0.0};
    return std::nullopt;
  }
  // An integer power is the same on every branch of the logarithm, so no cut test is needed.
  if (integer) return pv_c64(std::pow(pv_cx(b), static_cast<int>(k.re)));
  // Other powers are exp(k·log b) and inherit the cut rule of log: (−8)^(1/3) is 2·exp(iπ/3),
  // about 1 + 1.732i, not −2.
  const std::optional<Complex64> l = unary("log", b);
  if (!l) return std::nullopt;
  return pv_c64(std::exp(pv_cx(k) * pv_cx(*l)));
}

std::optional<Complex64> PvWalk::unary(std::string_view name, Complex64 v) {
  const Cx z = pv_cx(v);
  const double x = v.re;
  if (name == "sqrt") {
    if (pv_near_real(z) && x < 0.0) return cut();
    return pv_c64(pv_sqrt(z));
  }
  if (name == "log") {
    if (x == 0.0 && v.im == 0.0) return std::nullopt;
    // A negative real takes the imaginary part π whatever the sign of its zero.
    if (pv_real(v)) return x > 0.0 ? Complex64{std::log(x), 0.0} : Complex64{std::log(-x), std::numbers::pi};
    if (pv_near_real(z) && x < 0.0) return cut();
    return pv_c64(std::log(z));
  }
  // Real arguments use the real functions, so their results stay exactly real for the tests
  // further up the tree.
  if (pv_real(v)) {
    if (name == "exp") return Complex64{std::exp(x), 0.0};
    if (name == "sin") return Complex64{std::sin(x), 0.0};
    if (name == "cos") return Complex64{std::cos(x), 0.0};
    if (name == "tan") return Complex64{std::tan(x), 0.0};
    if (name == "sinh") return Complex64{std::sinh(x), 0.0};
    if (name == "cosh") return Complex64{std::cosh(x), 0.0};
    if (name == "tanh") return Complex64{std::tanh(x), 0.0};
    if (name == "atan") return Complex64{std::atan(x), 0.0};
    if (name == "asin" || name == "acos") {
      if (std::abs(x) > 1.0) return cut();
      return Complex64{name == "asin" ? std::asin(x) : std::acos(x), 0.0};
    }
    return std::nullopt;
  }
  if (name == "exp") return pv_c64(std::exp(z));
  if (name == "sin") return pv_c64(std::sin(z));
  if (name == "cos") return pv_c64(std::cos(z));
  if (name == "tan") return pv_c64(std::tan(z));
  if (name == "sinh") return pv_c64(std::sinh(z));
  if (name == "cosh") return pv_c64(std::cosh(z));
  if (name == "tanh") return pv_c64(std::tanh(z));
  if (name == "asin" || name == "acos") {
    // The cuts are the real rays beyond ±1.
    if (std::abs(z.imag()) <= kPvCutWidth * std::abs(z) && std::abs(x) >= 1.0) return cut();
    return pv_c64(name == "asin" ? std::asin(z) : std::acos(z));
  }
  if (name == "atan") {
    // The cuts are the imaginary rays beyond ±i, whose ends are poles.
    if (std::abs(x) <= kPvCutWidth * std::abs(z) && std::abs(v.im) >= 1.0) {
      // A pole is a missing value, not a choice of side: atan(i) leaves the flag alone, while
      // atan(2i) sets it.
      if (std::abs(v.im) == 1.0) return std::nullopt;
      return cut();
    }
    return pv_c64(std::atan(z));
  }
  return std::nullopt;
}

std::optional<Complex64> PvWalk::func(const node::Func& f) {
  std::vector<Complex64> args;
  args.reserve(f.args.size());
  for (ExprId a : f.args) {
    const std::optional<Complex64> v = eval(a);
    if (!v) return std::nullopt;
    args.push_back(*v);
  }
  if (f.name.starts_with("Elliptic")) return elliptic(f.name, args);
  if (args.size() != 1) return std::nullopt;
  return unary(f.name, args[0]);
}

std::optional<Complex64> PvWalk::elliptic(std::string_view name, std::span<const Complex64> args) {
  // Hands the call to the registry only when every argument is exactly real.
  auto real_value = [&](std::string_view fn) -> std::optional<Complex64> {
    std::vector<double> xs;
    for (const Complex64& a : args) {
      if (!pv_real(a)) return std::nullopt;
      xs.push_back(a.re);
    }
    const std::optional<double> v = global_registry().call_numeric_f64(fn, xs);
    if (!v) return std::nullopt;
    return Complex64{*v, 0.0};
  };
  // The argument count separates the two forms of EllipticE: one argument is the complete
  // integral, two are the incomplete one.
  const bool incomplete = (name == "EllipticF" || name == "EllipticE") && args.size() == 2;
  if (!incomplete)
    return name == "EllipticK" || name == "EllipticE" || name == "EllipticPi" ? real_value(name) : std::nullopt;
  const Complex64 phi = args[0], m = args[1];
  if (!pv_real(m)) return std::nullopt;
  // φ = ψ + kπ with |Re ψ| ≤ π/2: F(φ) = F(ψ) + 2k·K and E(φ) = E(ψ) + 2k·E.
  const double k = std::nearbyint(phi.re / std::numbers::pi);
  const Cx psi = pv_cx(phi) - k * std::numbers::pi;
  // Only a complex amplitude is refused near the edge of the strip; a real one may reach ±π/2.
  if (!pv_real(phi) && std::abs(psi.real()) >= std::numbers::pi / 2 - 1e-9) return cut();
  const Cx s = pv_real(phi) ? Cx(std::sin(psi.real()), 0.0) : std::sin(psi);
  const Cx c = pv_real(phi) ? Cx(std::cos(psi.real()), 0.0) : std::cos(psi);
  const Cx c2 = c * c, y = 1.0 - m.re * s * s;
  // Here m·sin²ψ is exactly 1, which gives no value but no ambiguity. With m = 4 and ψ = π/4, y is
  // −1 and the next test reports a cut.
  if (y == 0.0) return std::nullopt;
  // Past a zero of 1 − m·sin²θ the integrand's root changes side.
  if (pv_on_negative_axis(y) || (!pv_real(phi) && pv_on_negative_axis(c2) && std::abs(c2) > 0.0)) return cut();
  Cx value = s * pv_carlson_rf(c2, y, 1.0);
  // E is the F value less this R_D term, which vanishes for m = 0, where both integrals equal ψ.
  if (name == "EllipticE") value -= m.re / 3.0 * s * s * s * pv_carlson_rd(c2, y, 1.0);
  // With k = 0 the registry is not asked, so m needs no complete integral for a small amplitude.
  if (k != 0.0) {
    const std::optional<double> complete =
        global_registry().call_numeric_f64(name == "EllipticF" ? "EllipticK" : "EllipticE", std::vector{m.re});
    if (!complete) return std::nullopt;
    value += 2.0 * k * *complete;
  }
  if (pv_real(phi)) return Complex64{value.real(), 0.0};
  return pv_c64(value);
}

}  // namespace

// Operands are evaluated in order up to the first one without a value, so a cut lying behind an
// unbound symbol is not reported as ambiguous.
PrincipalValue principal_value(ExprId e, const ComplexBindings& at, const ExprPool& pool) {
  PvWalk walk{at, pool, {}, false};
  const std::optional<Complex64> v = walk.eval(e);
  if (walk.ambiguous) return PrincipalValue{std::nullopt, true};
  return PrincipalValue{v, false};
}

PrincipalValue principal_value_at(ExprId e, ExprId var, double x, const ExprPool& pool) {
  ComplexBindings at;
  // The imaginary part is exactly 0, which puts the variable on the real paths of the walk.
  at[var] = Complex64{x, 0.0};
  return principal_value(e, at, pool);
}

}  // namespace veltrane
