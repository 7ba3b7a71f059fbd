// The registered one-argument special functions: the error functions, the
// gamma family, the Lambert W function, the Bessel functions J₀ and J₁, the
// exponential-integral family, the Fresnel integrals and the dilogarithm.
// The elliptic integrals live in elliptic.cpp.
//
// Like the elementary members, each function is a row of one table: its
// display pattern, how its derivative operations read the argument list
// (the first argument with the others ignored, or exactly one argument), the
// derivative builders, the f64 and ball values and, for four of them, an
// exact simplification. Derivatives are built exactly as each function's
// rule reads, operands in the order handed to the constructors; several
// carry a 53-bit Float constant (±2/√π, π/2, −γ), so they are not exact
// expressions. The numbers themselves come from the f64 kernels
// (numeric/kernels_f64.hpp), MPFR, and the ball functions (ball/functions.hpp,
// ball/kernels_mp.hpp).
#include <array>
#include <cmath>

#include "ball/functions.hpp"
#include "ball/kernels_mp.hpp"
#include "numeric/kernels_f64.hpp"
#include "primitive/builders.hpp"
#include "primitive/members.hpp"

namespace veltrane {
namespace {

// --- derivative builders (u the argument, du its derivative, s the seed) --------

ExprId minus1(ExprPool& p) { return p.integer(-1); }
ExprId inverse(ExprPool& p, ExprId a) { return p.pow(a, minus1(p)); }
ExprId apply1(ExprPool& p, std::string_view f, ExprId u) { return p.func(f, {u}); }

constexpr double kTwoOverSqrtPi = kErfDerivativeFactor;

// exp(−u²)
ExprId gauss(ExprPool& p, ExprId u) { return apply1(p, "exp", p.mul({minus1(p), p.pow(u, p.integer(2))})); }
ExprId erf_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({p.float_(53, kTwoOverSqrtPi), gauss(p, u), du}); }
ExprId erf_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, p.float_(53, kTwoOverSqrtPi), gauss(p, u)}); }
ExprId erfc_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({p.float_(53, -kTwoOverSqrtPi), gauss(p, u), du}); }
ExprId erfc_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, p.float_(53, -kTwoOverSqrtPi), gauss(p, u)}); }

// Γ(u)·ψ(u)
ExprId gamma_fwd(ExprPool& p, ExprId u, ExprId du) {
  return p.mul({apply1(p, "gamma", u), apply1(p, "digamma", u), du});
}
ExprId gamma_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, apply1(p, "gamma", u), apply1(p, "digamma", u)}); }

// W(u) / (u·(1 + W(u)))
ExprId lambert_w_denominator(ExprPool& p, ExprId u) {
  return inverse(p, p.mul({u, p.add({p.one(), apply1(p, "lambert_w", u)})}));
}
ExprId lambert_w_fwd(ExprPool& p, ExprId u, ExprId du) {
  return p.mul({apply1(p, "lambert_w", u), lambert_w_denominator(p, u), du});
}
ExprId lambert_w_rev(ExprPool& p, ExprId u, ExprId s) {
  return p.mul({s, apply1(p, "lambert_w", u), lambert_w_denominator(p, u)});
}

ExprId digamma_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({apply1(p, "trigamma", u), du}); }
ExprId digamma_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, apply1(p, "trigamma", u)}); }

// J₀′ = −J₁; the reverse form puts the −1 before the seed.
ExprId j0_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({minus1(p), apply1(p, "bessel_j1", u), du}); }
ExprId j0_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({minus1(p), s, apply1(p, "bessel_j1", u)}); }
// J₁′ = J₀ − J₁/u
ExprId j1_core(ExprPool& p, ExprId u) {
  return p.add({apply1(p, "bessel_j0", u), p.mul({minus1(p), p.mul({apply1(p, "bessel_j1", u), inverse(p, u)})})});
}
ExprId j1_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({j1_core(p, u), du}); }
ExprId j1_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, j1_core(p, u)}); }

// li′ = 1/log(u)
ExprId li_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({inverse(p, apply1(p, "log", u)), du}); }
ExprId li_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, inverse(p, apply1(p, "log", u))}); }

ExprId fresnels_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({fresnel_derivative_core("sin", u, p), du}); }
ExprId fresnels_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, fresnel_derivative_core("sin", u, p)}); }
ExprId fresnelc_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({fresnel_derivative_core("cos", u, p), du}); }
ExprId fresnelc_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, fresnel_derivative_core("cos", u, p)}); }

ExprId dilog_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({dilog_derivative_core(u, p), du}); }
ExprId dilog_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, dilog_derivative_core(u, p)}); }

// --- simplification (each reads the first argument) -------------------------------

bool is_integer_zero(ExprId id, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  return i != nullptr && sgn(i->value) == 0;
}

// Γ(n) = (n − 1)! for 1 ≤ n ≤ 21, in 64-bit arithmetic (20! is the largest).
std::optional<ExprId> gamma_simplify(ExprId u, ExprPool& pool) {
  const std::optional<std::int64_t> n = integer_node_to_i64(u, pool);
  if (!n || *n > 21) return std::nullopt;
  std::int64_t f = 1;
  for (std::int64_t k = 2; k < *n; ++k) {
    if (__builtin_mul_overflow(f, k, &f)) return std::nullopt;
  }
  return pool.integer_i64(f);
}

// W(0) = 0 exactly; a Float within 1e-14 of the branch point −1/e gives −1.
std::optional<ExprId> lambert_w_simplify(ExprId u, ExprPool& pool) {
  if (is_integer_zero(u, pool)) return pool.integer(0);
  const auto* f = std::get_if<node::Float>(&pool.get(u));
  if (f == nullptr) return std::nullopt;
  const double x = f->value.to_f64();
  // Product and sum rounded separately (no fused multiply-add).
  volatile double product = x * 2.718281828459045;
  const double sum = product + 1.0;
  if (std::fabs(sum) < 1e-14) return pool.integer(-1);
  return std::nullopt;
}

// ψ(n) = H(n − 1) − γ for 1 ≤ n ≤ 20: the harmonic number exact, −γ a
// 53-bit Float by design (the fixed form of this simplification; there is
// no exact Euler constant among the expressions).
std::optional<ExprId> digamma_simplify(ExprId u, ExprPool& pool) {
  const std::optional<std::int64_t> n = integer_node_to_i64(u, pool);
  if (!n || *n > 20) return std::nullopt;
  ExprId harmonic = pool.integer(0);
  if (*n > 1) {
    std::vector<ExprId> terms;
    terms.push_back(pool.one());
    for (std::int64_t k = 2; k < *n; ++k) terms.push_back(pool.rational(BigInt(1), BigInt(static_cast<long>(k))));
    harmonic = pool.add(std::move(terms));
  }
  return pool.add({harmonic, pool.float_(53, -0.5772156649015329)});
}

std::optional<ExprId> dilog_simplify(ExprId u, ExprPool& pool) {
  if (is_integer_zero(u, pool)) return pool.integer(0);
  return std::nullopt;
}

// --- f64 values ---------------------------------------------------------------------

std::optional<double> v_erf(double x) { return std::erf(x); }
std::optional<double> v_erfc(double x) { return std::erfc(x); }
std::optional<double> v_gamma(double x) { return gamma_f64(x); }
std::optional<double> v_si(double x) { return si_f64(x); }
std::optional<double> v_shi(double x) { return shi_f64(x); }

// x converted exactly to 53 bits, f applied by MPFR (to nearest), back to f64.
double mpfr_at_53(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
  BigFloat v = BigFloat::from_f64(53, x), r(53);
  f(r.inner_mut(), v.inner(), MPFR_RNDN);
  return r.to_f64();
}

// The poles are the non-positive integers; negative non-integers are values.
std::optional<double> v_digamma(double x) {
  if (std::isnan(x) || (x <= 0.0 && std::floor(x) == x)) return std::nullopt;
  return mpfr_at_53(mpfr_digamma, x);
}
std::optional<double> v_j0(double x) { return mpfr_at_53(mpfr_j0, x); }
std::optional<double> v_j1(double x) { return mpfr_at_53(mpfr_j1, x); }

// li(x) = Ei(log x); li(0) = 0 and li(1) = −∞ are settled first.
std::optional<double> v_li(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return 0.0;
  if (x == 1.0) return -HUGE_VAL;
  return ei_f64(std::log(x));
}

std::optional<double> v_fresnels(double x) {
  auto sc = fresnel_f64(x);
  if (!sc) return std::nullopt;
  return sc->first;
}
std::optional<double> v_fresnelc(double x) {
  auto sc = fresnel_f64(x);
  if (!sc) return std::nullopt;
  return sc->second;
}

// --- ball values --------------------------------------------------------------------

std::optional<ArbBall> b_j0(const ArbBall& x) { return ball_bessel_j(x, 0); }
std::optional<ArbBall> b_j1(const ArbBall& x) { return ball_bessel_j(x, 1); }
std::optional<ArbBall> b_fresnels(const ArbBall& x) { return ball_fresnel(x, FresnelPart::S); }
std::optional<ArbBall> b_fresnelc(const ArbBall& x) { return ball_fresnel(x, FresnelPart::C); }

// --- the table ------------------------------------------------------------------------

// How the derivative operations read the argument list.
enum class Args : std::uint8_t {
  First,       // the first argument; the others are ignored
  ExactlyOne,  // any other count gives no result
};

struct SpecialDef {
  std::string_view name;
  std::string_view display;
  Args args;
  // Either the two builders, or (Ei, Si, Ci, Shi, Chi) the companion
  // function of the shared exponential-integral builders.
  ExprId (*forward)(ExprPool&, ExprId u, ExprId du);
  ExprId (*reverse)(ExprPool&, ExprId u, ExprId s);
  std::string_view companion;
  std::optional<double> (*f64)(double);
  std::optional<ArbBall> (*ball)(const ArbBall&);
  std::optional<ExprId> (*simplify)(ExprId u, ExprPool&);  // null: none
};

constexpr std::array<SpecialDef, 17> kSpecial{{
    {"erf", "erf({})", Args::First, erf_fwd, erf_rev, "", v_erf, ball_erf, nullptr},
    {"erfc", "erfc({})", Args::First, erfc_fwd, erfc_rev, "", v_erfc, ball_erfc, nullptr},
    {"gamma", "\u0393({})", Args::ExactlyOne, gamma_fwd, gamma_rev, "", v_gamma, ball_gamma, gamma_simplify},
    {"lambert_w", "W({})", Args::First, lambert_w_fwd, lambert_w_rev, "", lambert_w0_f64, ball_lambert_w,
     lambert_w_simplify},
    {"digamma", "\u03C8({})", Args::ExactlyOne, digamma_fwd, digamma_rev, "", v_digamma, ball_digamma,
     digamma_simplify},
    {"trigamma", "\u03C8\u2081({})", Args::ExactlyOne, nullptr, nullptr, "", trigamma_f64, ball_trigamma, nullptr},
    {"bessel_j0", "J\u2080({})", Args::First, j0_fwd, j0_rev, "", v_j0, b_j0, nullptr},
    {"bessel_j1", "J\u2081({})", Args::First, j1_fwd, j1_rev, "", v_j1, b_j1, nullptr},
    {"Ei", "Ei({})", Args::First, nullptr, nullptr, "exp", ei_f64, ei_ball, nullptr},
    {"li", "li({})", Args::First, li_fwd, li_rev, "", v_li, li_ball, nullptr},
    {"Si", "Si({})", Args::First, nullptr, nullptr, "sin", v_si, si_ball, nullptr},
    {"Ci", "Ci({})", Args::First, nullptr, nullptr, "cos", ci_f64, ci_ball, nullptr},
    {"Shi", "Shi({})", Args::First, nullptr, nullptr, "sinh", v_shi, shi_ball, nullptr},
    {"Chi", "Chi({})", Args::First, nullptr, nullptr, "cosh", chi_f64, chi_ball, nullptr},
    {"fresnels", "S({})", Args::ExactlyOne, fresnels_fwd, fresnels_rev, "", v_fresnels, b_fresnels, nullptr},
    {"fresnelc", "C({})", Args::ExactlyOne, fresnelc_fwd, fresnelc_rev, "", v_fresnelc, b_fresnelc, nullptr},
    {"dilog", "Li\u2082({})", Args::ExactlyOne, dilog_fwd, dilog_rev, "", dilog_f64, ball_dilog, dilog_simplify},
}};

class UnarySpecial final : public Primitive {
 public:
  explicit UnarySpecial(const SpecialDef& def) : def_(def) {}

  std::string_view name() const override { return def_.name; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display(def_.display, args, pool);
  }
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (def_.simplify == nullptr || args.empty()) return std::nullopt;
    return def_.simplify(args[0], pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& pool) const override {
    if (!takes(args)) return std::nullopt;
    if (!def_.companion.empty()) return expint_derivative_forward(args, darg, pool, def_.companion);
    if (def_.forward == nullptr) return std::nullopt;
    const std::optional<ExprId> du = darg(args[0]);
    if (!du) return std::nullopt;
    return def_.forward(pool, args[0], *du);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                  ExprPool& pool) const override {
    if (!takes(args)) return std::nullopt;
    if (!def_.companion.empty()) return expint_derivative_reverse(args, seed, pool, def_.companion);
    if (def_.reverse == nullptr) return std::nullopt;
    return std::vector<ExprId>{def_.reverse(pool, args[0], seed)};
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 1) return std::nullopt;
    return def_.f64(values[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const override {
    if (balls.size() != 1) return std::nullopt;
    return def_.ball(balls[0]);
  }

 private:
  bool takes(std::span<const ExprId> args) const { return def_.args == Args::First ? !args.empty() : args.size() == 1; }

  const SpecialDef& def_;  // a row of the static table
};

}  // namespace

std::unique_ptr<Primitive> make_special_member(std::string_view name) {
  for (const SpecialDef& d : kSpecial) {
    if (d.name == name) return std::make_unique<UnarySpecial>(d);
  }
  return make_elliptic_member(name);
}

}  // namespace veltrane
