// The registered elliptic integrals, in the parameter convention: K(m),
// E(m), E(φ, m), F(φ, m) and Π(n, φ, m) integrate √(1 − m sin²θ),
// 1/√(1 − m sin²θ) and 1/((1 − n sin²θ)√(1 − m sin²θ)) over θ from 0 to φ
// (to π/2 for the complete forms).
//
// The complete integrals are computed by the arithmetic–geometric mean (E
// with a second pass that sums the squared half-differences); the incomplete
// ones by adaptive Simpson quadrature after a range test that refuses any φ
// over which 1 − m sin²θ reaches 0. None of them has a ball value. Their
// derivatives need the derivative of every argument, even one the variable
// does not occur in, and a failing one makes the whole derivative fail.
#include <algorithm>
#include <cmath>

#include "numeric/kernels_f64.hpp"
#include "primitive/members.hpp"

namespace veltrane {
namespace {

constexpr double kEllipticPi = 3.141592653589793;
constexpr double kEllipticHalfPi = 1.5707963267948966;

// --- expression builders -------------------------------------------------------------

ExprId minus_one(ExprPool& p) { return p.integer(-1); }
ExprId reciprocal(ExprPool& p, ExprId a) { return p.pow(a, minus_one(p)); }
ExprId neg(ExprPool& p, ExprId a) { return p.mul({minus_one(p), a}); }
// 1 − a
ExprId one_minus(ExprPool& p, ExprId a) { return p.add({p.one(), neg(p, a)}); }
ExprId sin_sq(ExprPool& p, ExprId phi) { return p.pow(p.func("sin", {phi}), p.integer(2)); }
ExprId sin_2phi(ExprPool& p, ExprId phi) { return p.func("sin", {p.mul({p.integer(2), phi})}); }

ExprId ell_k(ExprPool& p, ExprId m) { return p.func("EllipticK", {m}); }
ExprId ell_e1(ExprPool& p, ExprId m) { return p.func("EllipticE", {m}); }
ExprId ell_e(ExprPool& p, ExprId phi, ExprId m) { return p.func("EllipticE", {phi, m}); }
ExprId ell_f(ExprPool& p, ExprId phi, ExprId m) { return p.func("EllipticF", {phi, m}); }
ExprId ell_pi(ExprPool& p, ExprId n, ExprId phi, ExprId m) { return p.func("EllipticPi", {n, phi, m}); }

// Δ(φ, m) = √(1 − m sin²φ)
ExprId elliptic_delta(ExprPool& p, ExprId phi, ExprId m) {
  return p.func("sqrt", {p.add({p.one(), p.mul({minus_one(p), p.mul({m, sin_sq(p, phi)})})})});
}

// dK/dm = E(m)/(2m(1 − m)) − K(m)/(2m)
ExprId dk_dm(ExprPool& p, ExprId m) {
  return p.add({p.mul({ell_e1(p, m), reciprocal(p, p.mul({p.integer(2), m, one_minus(p, m)}))}),
                p.mul({minus_one(p), ell_k(p, m), reciprocal(p, p.mul({p.integer(2), m}))})});
}
// dE/dm = (E(m) − K(m))/(2m)
ExprId de_dm(ExprPool& p, ExprId m) {
  return p.mul({p.add({ell_e1(p, m), neg(p, ell_k(p, m))}), reciprocal(p, p.mul({p.integer(2), m}))});
}
// ∂E(φ, m)/∂m = (E(φ, m) − F(φ, m))/(2m)
ExprId de_inc_dm(ExprPool& p, ExprId phi, ExprId m) {
  return p.mul({p.add({ell_e(p, phi, m), neg(p, ell_f(p, phi, m))}), reciprocal(p, p.mul({p.integer(2), m}))});
}
// ∂F(φ, m)/∂m = E/(2m(1 − m)) − F/(2m) − sin 2φ/(4(1 − m)Δ)
ExprId df_dm(ExprPool& p, ExprId phi, ExprId m) {
  return p.add({p.mul({ell_e(p, phi, m), reciprocal(p, p.mul({p.integer(2), m, one_minus(p, m)}))}),
                p.mul({minus_one(p), ell_f(p, phi, m), reciprocal(p, p.mul({p.integer(2), m}))}),
                p.mul({minus_one(p), sin_2phi(p, phi),
                       reciprocal(p, p.mul({p.mul({p.integer(4), one_minus(p, m)}), elliptic_delta(p, phi, m)}))})});
}

struct PiPartials {
  ExprId phi, n, m;
};

// The three partial derivatives of Π(n, φ, m), with D = 1 − n sin²φ:
//   ∂φ = 1/(D Δ)
//   ∂n = (E + (m − n)F/n + (n² − m)Π/n − nΔ sin 2φ/(2D)) / (2(n − 1)(m − n))
//   ∂m = (E − (1 − m)Π − m sin 2φ/(2Δ)) / (2(1 − m)(m − n))
PiPartials elliptic_pi_partials(ExprPool& p, ExprId n, ExprId phi, ExprId m) {
  const ExprId d = p.add({p.one(), p.mul({minus_one(p), n, sin_sq(p, phi)})});
  const ExprId delta = elliptic_delta(p, phi, m);
  const ExprId m_minus_n = p.add({m, neg(p, n)});
  const ExprId pphi = reciprocal(p, p.mul({d, delta}));
  const ExprId pn =
      p.mul({p.add({ell_e(p, phi, m), p.mul({m_minus_n, reciprocal(p, n), ell_f(p, phi, m)}),
                    p.mul({p.add({p.pow(n, p.integer(2)), neg(p, m)}), reciprocal(p, n), ell_pi(p, n, phi, m)}),
                    p.mul({minus_one(p), n, delta, sin_2phi(p, phi), reciprocal(p, p.mul({p.integer(2), d}))})}),
             reciprocal(p, p.mul({p.integer(2), p.add({n, minus_one(p)}), m_minus_n}))});
  const ExprId pm =
      p.mul({p.add({ell_e(p, phi, m), p.mul({minus_one(p), one_minus(p, m), ell_pi(p, n, phi, m)}),
                    p.mul({minus_one(p), m, sin_2phi(p, phi), reciprocal(p, p.mul({p.integer(2), delta}))})}),
             reciprocal(p, p.mul({p.integer(2), one_minus(p, m), m_minus_n}))});
  return {pphi, pn, pm};
}

// --- f64 values ------------------------------------------------------------------------

// The arithmetic–geometric mean of 1 and √(1 − m), at most 100 steps.
double agm_of(double m) {
  double a = 1.0, b = std::sqrt(1.0 - m);
  for (int i = 0; i < 100; ++i) {
    if (std::fabs(a - b) <= std::fabs(a) * 1e-16) break;
    const double next_a = (a + b) / 2, next_b = std::sqrt(a * b);
    a = next_a;
    b = next_b;
  }
  return a;
}

// m ≥ 1 has no value; a NaN passes the test and gives NaN.
std::optional<double> elliptic_k_f64(double m) {
  if (m >= 1.0) return std::nullopt;
  return kEllipticPi / (2 * agm_of(m));
}

// K(m)·(1 − S) with S = m/2 + Σ 2^(k−1) c_k² over the half-differences c_k
// of a second mean sequence; E(1) = 1.
std::optional<double> elliptic_e_complete_f64(double m) {
  if (m >= 1.0) {
    if (std::fabs(m - 1.0) < 1e-15) return 1.0;
    return std::nullopt;
  }
  const double k = kEllipticPi / (2 * agm_of(m));
  double a = 1.0, b = std::sqrt(1.0 - m), s = m / 2, t = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double c = (a - b) / 2;
    if (std::fabs(c) <= std::fabs(a) * 1e-15) break;
    const double next_a = (a + b) / 2, next_b = std::sqrt(a * b);
    a = next_a;
    b = next_b;
    s += t * c * c;
    t *= 2;
  }
  return k * (1 - s);
}

// The largest sin²θ on the closed interval between 0 and φ: 1 once the
// interval reaches ±π/2, the nearest points (k + ½)π to 0; otherwise sin²φ.
double max_sin_sq(double phi) {
  if (std::isnan(phi)) return phi;
  if (std::fabs(phi) >= kEllipticHalfPi) return 1.0;
  const double s = std::sin(phi);
  return s * s;
}

// The range test, then adaptive Simpson on [0, φ] (depth 50, tolerance 1e-11).
template <class Integrand, class Simpson>
std::optional<double> incomplete_integral(double phi, double m, Integrand f, Simpson simpson) {
  if (m > 0.0 || std::isnan(m)) {
    if (!(m * max_sin_sq(phi) < 1.0)) return std::nullopt;
  }
  if (phi == 0.0) return 0.0;
  const double f0 = f(0.0), fphi = f(phi), fmid = f(phi / 2);
  if (!std::isfinite(f0) || !std::isfinite(fphi) || !std::isfinite(fmid)) return std::nullopt;
  const double whole = phi / 6 * (f0 + 4 * fmid + fphi);
  return simpson(50, 0.0, phi, f0, fphi, fmid, whole, 1e-11);
}

std::optional<double> elliptic_e_f64(double phi, double m) {
  return incomplete_integral(
      phi, m, [m](double t) { return elliptic_e_integrand(m, t); },
      [m](int depth, double a, double b, double fa, double fb, double fm, double whole, double eps) {
        return adaptive_simpson_e(m, depth, a, b, fa, fb, fm, whole, eps);
      });
}

std::optional<double> elliptic_f_f64(double phi, double m) {
  return incomplete_integral(
      phi, m, [m](double t) { return elliptic_f_integrand(m, t); },
      [m](int depth, double a, double b, double fa, double fb, double fm, double whole, double eps) {
        return adaptive_simpson_f(m, depth, a, b, fa, fb, fm, whole, eps);
      });
}

std::optional<double> elliptic_pi_f64(double n, double phi, double m) {
  // With n·sin²θ reaching 1 on [0, φ] the integrand has a pole there: no
  // value (adaptive Simpson would subdivide towards it without end).
  if (n > 0.0 && !(n * max_sin_sq(phi) < 1.0)) return std::nullopt;
  return incomplete_integral(
      phi, m, [n, m](double t) { return elliptic_pi_integrand(n, m, t); },
      [n, m](int depth, double a, double b, double fa, double fb, double fm, double whole, double eps) {
        return adaptive_simpson_pi(n, m, depth, a, b, fa, fb, fm, whole, eps);
      });
}

// --- members -------------------------------------------------------------------------------

// The derivatives of the listed arguments, in order; none when one fails.
template <std::size_t N>
std::optional<std::array<ExprId, N>> argument_derivatives(std::span<const ExprId> args, ArgumentDerivative darg) {
  std::array<ExprId, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::optional<ExprId> d = darg(args[i]);
    if (!d) return std::nullopt;
    out[i] = *d;
  }
  return out;
}

// K(m); the derivative operations use the first argument.
class EllipticK final : public Primitive {
 public:
  std::string_view name() const override { return "EllipticK"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display("EllipticK({})", args, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& p) const override {
    if (args.empty()) return std::nullopt;
    const auto d = argument_derivatives<1>(args, darg);
    if (!d) return std::nullopt;
    return p.mul({dk_dm(p, args[0]), (*d)[0]});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId s, ExprPool& p) const override {
    if (args.empty()) return std::nullopt;
    return std::vector<ExprId>{p.mul({s, dk_dm(p, args[0])})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return elliptic_k_f64(v[0]);
  }
};

// E(m) with one argument; E(φ, m) of the first two with two or more.
class EllipticE final : public Primitive {
 public:
  std::string_view name() const override { return "EllipticE"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display(args.size() >= 2 ? "EllipticE({}, {})" : "EllipticE({})", args, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& p) const override {
    if (args.empty()) return std::nullopt;
    if (args.size() == 1) {
      const auto d = argument_derivatives<1>(args, darg);
      if (!d) return std::nullopt;
      return p.mul({de_dm(p, args[0]), (*d)[0]});
    }
    const auto d = argument_derivatives<2>(args, darg);
    if (!d) return std::nullopt;
    const ExprId u = args[0], v = args[1];
    return p.add({p.mul({elliptic_delta(p, u, v), (*d)[0]}), p.mul({de_inc_dm(p, u, v), (*d)[1]})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId s, ExprPool& p) const override {
    if (args.empty()) return std::nullopt;
    if (args.size() == 1) return std::vector<ExprId>{p.mul({s, de_dm(p, args[0])})};
    const ExprId u = args[0], v = args[1];
    return std::vector<ExprId>{p.mul({s, elliptic_delta(p, u, v)}), p.mul({s, de_inc_dm(p, u, v)})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() == 1) return elliptic_e_complete_f64(v[0]);
    if (v.size() == 2) return elliptic_e_f64(v[0], v[1]);
    return std::nullopt;
  }
};

// F(φ, m); exactly two arguments.
class EllipticF final : public Primitive {
 public:
  std::string_view name() const override { return "EllipticF"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display("EllipticF({}, {})", args, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    const auto d = argument_derivatives<2>(args, darg);
    if (!d) return std::nullopt;
    const ExprId u = args[0], v = args[1];
    return p.add({p.mul({reciprocal(p, elliptic_delta(p, u, v)), (*d)[0]}), p.mul({df_dm(p, u, v), (*d)[1]})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId s, ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    const ExprId u = args[0], v = args[1];
    return std::vector<ExprId>{p.mul({s, reciprocal(p, elliptic_delta(p, u, v))}), p.mul({s, df_dm(p, u, v)})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    return elliptic_f_f64(v[0], v[1]);
  }
};

// Π(n, φ, m); exactly three arguments.
class EllipticPi final : public Primitive {
 public:
  std::string_view name() const override { return "EllipticPi"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display("EllipticPi({}, {}, {})", args, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& p) const override {
    if (args.size() != 3) return std::nullopt;
    const auto d = argument_derivatives<3>(args, darg);
    if (!d) return std::nullopt;
    const PiPartials q = elliptic_pi_partials(p, args[0], args[1], args[2]);
    return p.add({p.mul({q.phi, (*d)[1]}), p.mul({q.n, (*d)[0]}), p.mul({q.m, (*d)[2]})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId s, ExprPool& p) const override {
    if (args.size() != 3) return std::nullopt;
    const PiPartials q = elliptic_pi_partials(p, args[0], args[1], args[2]);
    return std::vector<ExprId>{p.mul({s, q.n}), p.mul({s, q.phi}), p.mul({s, q.m})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 3) return std::nullopt;
    return elliptic_pi_f64(v[0], v[1], v[2]);
  }
};

}  // namespace

std::unique_ptr<Primitive> make_elliptic_member(std::string_view name) {
  if (name == "EllipticK") return std::make_unique<EllipticK>();
  if (name == "EllipticE") return std::make_unique<EllipticE>();
  if (name == "EllipticF") return std::make_unique<EllipticF>();
  if (name == "EllipticPi") return std::make_unique<EllipticPi>();
  return nullptr;
}

}  // namespace veltrane
