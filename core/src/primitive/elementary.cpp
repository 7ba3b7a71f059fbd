// The registered elementary functions: trigonometric, hyperbolic,
// exponential and logarithmic functions with their inverses, and abs, sign,
// heaviside, diracdelta, floor, ceil, round, atan2, min, max, conjugate, re,
// im and arg.
//
// The one-argument members are rows of one table (name, display, Lean lemma,
// derivative builders, f64 function, ball function); atan2, min and max have
// their own classes. Derivative builders construct exactly the expression of each
// function's rule: operands listed in the order handed to the constructors,
// quotients as products with Pow(…, −1). None of these members simplifies:
// exact special values such as sin(0) are folded by the rewrite rules.
#include <array>
#include <cmath>

#include "ball/functions.hpp"
#include "numeric/kernels_f64.hpp"
#include "primitive/members.hpp"

namespace veltrane {
namespace {

// --- derivative builders (u the argument, du its derivative, s the seed) --------

ExprId neg_one(ExprPool& p) { return p.integer(-1); }
ExprId recip(ExprPool& p, ExprId a) { return p.pow(a, neg_one(p)); }
ExprId sq(ExprPool& p, ExprId a) { return p.pow(a, p.integer(2)); }
ExprId f1(ExprPool& p, std::string_view f, ExprId u) { return p.func(f, {u}); }
// 1 − u²
ExprId one_minus_sq(ExprPool& p, ExprId u) { return p.add({p.one(), p.mul({neg_one(p), sq(p, u)})}); }
// Pow(sqrt(1 − u²), −1)
ExprId inv_sqrt_one_minus_sq(ExprPool& p, ExprId u) { return recip(p, f1(p, "sqrt", one_minus_sq(p, u))); }

// One factor list shared by both directions: forward = Mul[..., du] in the
// listed position, reverse = Mul[s, ...].
ExprId sin_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({f1(p, "cos", u), du}); }
ExprId sin_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, f1(p, "cos", u)}); }
ExprId cos_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({neg_one(p), f1(p, "sin", u), du}); }
ExprId cos_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, neg_one(p), f1(p, "sin", u)}); }
// tan′ = cos⁻², the form of the lemma Real.hasDerivAt_tan that the row names
// (rather than the equal 1 + tan²).
ExprId tan_core(ExprPool& p, ExprId u) { return p.pow(f1(p, "cos", u), p.integer(-2)); }
ExprId tan_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({tan_core(p, u), du}); }
ExprId tan_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, tan_core(p, u)}); }
ExprId exp_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({f1(p, "exp", u), du}); }
ExprId exp_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, f1(p, "exp", u)}); }
ExprId log_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({recip(p, u), du}); }
ExprId log_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, recip(p, u)}); }
ExprId sqrt_core(ExprPool& p, ExprId u) { return recip(p, p.mul({p.integer(2), f1(p, "sqrt", u)})); }
ExprId sqrt_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, sqrt_core(p, u)}); }
ExprId sqrt_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, sqrt_core(p, u)}); }
ExprId sinh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({f1(p, "cosh", u), du}); }
ExprId sinh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, f1(p, "cosh", u)}); }
ExprId cosh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({f1(p, "sinh", u), du}); }
ExprId cosh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, f1(p, "sinh", u)}); }
ExprId tanh_core(ExprPool& p, ExprId u) { return p.add({p.one(), p.mul({neg_one(p), sq(p, f1(p, "tanh", u))})}); }
ExprId tanh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({tanh_core(p, u), du}); }
ExprId tanh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, tanh_core(p, u)}); }
ExprId asin_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, inv_sqrt_one_minus_sq(p, u)}); }
ExprId asin_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, inv_sqrt_one_minus_sq(p, u)}); }
ExprId acos_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({neg_one(p), du, inv_sqrt_one_minus_sq(p, u)}); }
ExprId acos_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, neg_one(p), inv_sqrt_one_minus_sq(p, u)}); }
ExprId atan_core(ExprPool& p, ExprId u) { return recip(p, p.add({p.one(), sq(p, u)})); }
ExprId atan_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, atan_core(p, u)}); }
ExprId atan_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, atan_core(p, u)}); }
ExprId asinh_core(ExprPool& p, ExprId u) { return recip(p, f1(p, "sqrt", p.add({sq(p, u), p.one()}))); }
ExprId asinh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, asinh_core(p, u)}); }
ExprId asinh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, asinh_core(p, u)}); }
ExprId acosh_core(ExprPool& p, ExprId u) { return recip(p, f1(p, "sqrt", p.add({sq(p, u), neg_one(p)}))); }
ExprId acosh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, acosh_core(p, u)}); }
ExprId acosh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, acosh_core(p, u)}); }
ExprId atanh_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({du, recip(p, one_minus_sq(p, u))}); }
ExprId atanh_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, recip(p, one_minus_sq(p, u))}); }
ExprId heaviside_fwd(ExprPool& p, ExprId u, ExprId du) { return p.mul({f1(p, "diracdelta", u), du}); }
ExprId heaviside_rev(ExprPool& p, ExprId u, ExprId s) { return p.mul({s, f1(p, "diracdelta", u)}); }

// --- f64 values ---------------------------------------------------------------------

double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_exp(double x) { return std::exp(x); }
double f_log(double x) { return std::log(x); }
double f_sqrt(double x) { return std::sqrt(x); }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_asinh(double x) { return std::asinh(x); }
double f_acosh(double x) { return std::acosh(x); }
// Through log1p rather than the library atanh: x = 1 gives +inf, |x| > 1 NaN.
double f_atanh(double x) { return atanh_f64(x); }
double f_abs(double x) { return std::fabs(x); }
// Comparisons with 0 only: NaN is neither below nor above.
double f_sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }
double f_heaviside(double x) { return x < 0.0 ? 0.0 : (x > 0.0 ? 1.0 : 0.5); }
double f_floor(double x) { return std::floor(x); }
double f_ceil(double x) { return std::ceil(x); }
double f_round(double x) { return std::round(x); }  // halves away from zero

// --- ball values ---------------------------------------------------------------------

using BallFn = std::optional<ArbBall> (*)(const ArbBall&);
std::optional<ArbBall> b_sin(const ArbBall& x) { return ArbBall::sin(x); }
std::optional<ArbBall> b_cos(const ArbBall& x) { return ArbBall::cos(x); }
std::optional<ArbBall> b_exp(const ArbBall& x) { return ArbBall::exp(x); }
std::optional<ArbBall> b_log(const ArbBall& x) { return ArbBall::log(x); }
std::optional<ArbBall> b_sqrt(const ArbBall& x) { return ArbBall::sqrt(x); }

struct UnaryDef {
  std::string_view name;
  std::string_view display;
  std::string_view lean;                              // empty: none
  ExprId (*forward)(ExprPool&, ExprId u, ExprId du);  // null: none
  ExprId (*reverse)(ExprPool&, ExprId u, ExprId s);   // null: none
  double (*f64)(double);                              // null: none
  BallFn ball;                                        // null: none
};

constexpr std::array<UnaryDef, 26> kUnary{{
    {"sin", "sin({})", "Real.sin_deriv", sin_fwd, sin_rev, f_sin, b_sin},
    {"cos", "cos({})", "Real.cos_deriv", cos_fwd, cos_rev, f_cos, b_cos},
    {"tan", "tan({})", "Real.hasDerivAt_tan", tan_fwd, tan_rev, f_tan, ball_tan},
    {"exp", "exp({})", "Real.exp_deriv", exp_fwd, exp_rev, f_exp, b_exp},
    {"log", "log({})", "Real.deriv_log", log_fwd, log_rev, f_log, b_log},
    {"sqrt", "sqrt({})", "Real.hasDerivAt_sqrt", sqrt_fwd, sqrt_rev, f_sqrt, b_sqrt},
    {"sinh", "sinh({})", "Real.deriv_sinh", sinh_fwd, sinh_rev, f_sinh, ball_sinh},
    {"cosh", "cosh({})", "Real.deriv_cosh", cosh_fwd, cosh_rev, f_cosh, ball_cosh},
    // The Lean export proves the tanh derivative through tanh = sinh/cosh,
    // on the sinh lemma: there is no tanh lemma of its own.
    {"tanh", "tanh({})", "Real.hasDerivAt_sinh", tanh_fwd, tanh_rev, f_tanh, ball_tanh},
    {"asin", "asin({})", "Real.hasDerivAt_arcsin", asin_fwd, asin_rev, f_asin, ball_asin},
    {"acos", "acos({})", "", acos_fwd, acos_rev, f_acos, ball_acos},
    {"atan", "atan({})", "Real.hasDerivAt_arctan'", atan_fwd, atan_rev, f_atan, ball_atan},
    {"asinh", "asinh({})", "", asinh_fwd, asinh_rev, f_asinh, ball_asinh},
    {"acosh", "acosh({})", "", acosh_fwd, acosh_rev, f_acosh, ball_acosh},
    {"atanh", "atanh({})", "", atanh_fwd, atanh_rev, f_atanh, ball_atanh},
    {"abs", "|{}|", "", nullptr, nullptr, f_abs, ball_abs},
    {"sign", "sign({})", "", nullptr, nullptr, f_sign, nullptr},
    {"heaviside", "\u03B8({})", "", heaviside_fwd, heaviside_rev, f_heaviside, nullptr},
    {"diracdelta", "\u03B4({})", "", nullptr, nullptr, nullptr, nullptr},
    {"floor", "floor({})", "", nullptr, nullptr, f_floor, ball_floor},
    {"ceil", "ceil({})", "", nullptr, nullptr, f_ceil, ball_ceil},
    {"round", "round({})", "", nullptr, nullptr, f_round, nullptr},
    {"conjugate", "conjugate({})", "", nullptr, nullptr, nullptr, nullptr},
    {"re", "re({})", "", nullptr, nullptr, nullptr, nullptr},
    {"im", "im({})", "", nullptr, nullptr, nullptr, nullptr},
    {"arg", "arg({})", "", nullptr, nullptr, nullptr, nullptr},
}};

// A one-argument member. The derivative operations use the first argument
// and ignore the others; a call with no argument gives no result.
class UnaryElementary final : public Primitive {
 public:
  explicit UnaryElementary(const UnaryDef& def) : def_(def) {}

  std::string_view name() const override { return def_.name; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display(def_.display, args, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& pool) const override {
    if (def_.forward == nullptr || args.empty()) return std::nullopt;
    const std::optional<ExprId> du = darg(args[0]);
    if (!du) return std::nullopt;
    return def_.forward(pool, args[0], *du);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                  ExprPool& pool) const override {
    if (def_.reverse == nullptr || args.empty()) return std::nullopt;
    return std::vector<ExprId>{def_.reverse(pool, args[0], seed)};
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (def_.f64 == nullptr || values.size() != 1) return std::nullopt;
    return def_.f64(values[0]);
  }
  UnaryF64 unary_f64() const override { return def_.f64; }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const override {
    if (def_.ball == nullptr || balls.size() != 1) return std::nullopt;
    return def_.ball(balls[0]);
  }
  std::optional<std::string_view> lean_theorem() const override {
    if (def_.lean.empty()) return std::nullopt;
    return def_.lean;
  }

 private:
  const UnaryDef& def_;  // a row of the static table
};

// atan2(u, v): the angle of the point (v, u); u is the ordinate.
class Atan2 final : public Primitive {
 public:
  std::string_view name() const override { return "atan2"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display("atan2({}, {})", args, pool);
  }
  // (v·u′ − u·v′) / (v² + u²); needs exactly two arguments and both derivatives.
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                     ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    const ExprId u = args[0], v = args[1];
    const std::optional<ExprId> du = darg(u);
    if (!du) return std::nullopt;
    const std::optional<ExprId> dv = darg(v);
    if (!dv) return std::nullopt;
    const ExprId num = p.add({p.mul({v, *du}), p.mul({u, p.mul({neg_one(p), *dv})})});
    return p.mul({num, recip(p, p.add({sq(p, v), sq(p, u)}))});
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 2) return std::nullopt;
    return std::atan2(values[0], values[1]);
  }
};

// min and max ignore a NaN operand (IEEE minNum / maxNum); two NaNs give NaN.
class MinMax final : public Primitive {
 public:
  explicit MinMax(bool is_max) : is_max_(is_max) {}
  std::string_view name() const override { return is_max_ ? "max" : "min"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return fill_display(is_max_ ? "max({}, {})" : "min({}, {})", args, pool);
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 2) return std::nullopt;
    return is_max_ ? std::fmax(values[0], values[1]) : std::fmin(values[0], values[1]);
  }

 private:
  bool is_max_;
};

}  // namespace

std::unique_ptr<Primitive> make_elementary_member(std::string_view name) {
  for (const UnaryDef& d : kUnary) {
    if (d.name == name) return std::make_unique<UnaryElementary>(d);
  }
  if (name == "atan2") return std::make_unique<Atan2>();
  if (name == "min") return std::make_unique<MinMax>(false);
  if (name == "max") return std::make_unique<MinMax>(true);
  return nullptr;
}

}  // namespace veltrane
