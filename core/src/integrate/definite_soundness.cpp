// The numeric soundness probes of definite integration (see the header).
//
// The sample points, tolerances and thresholds are fixed: the probes must
// give the same verdict on every machine, so each point is computed in f64
// in one stated order of operations. The blow-up scan compares the peak of
// |f| with the median of its samples, so a merely large integrand (a steep
// but integrable 1/√|x − c| peaks near 1e8 on 257 cells) passes while a pole
// (whose zoomed peak reaches the order of 1e16) does not. The jump scan
// measures an increment of F against |v − u| times the largest |f| on the
// cell: for a continuous F that ratio stays near 1 however small the cell,
// while across a jump it grows as the bisection shrinks the bracket.

#include "integrate/definite_soundness.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "base/error_table.hpp"
#include "assume/assume.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

constexpr int kScanCells = 257;
constexpr double kBoundMargin = 0.001;
constexpr int kZoomIterations = 60;
constexpr double kMedianFloor = 2.2250738585072014e-308;
constexpr double kBlowupPeak = 1e13;
constexpr double kBlowupOverMedian = 1e12;
constexpr double kDefaultParameterValue = 1.07;
constexpr double kParameterFractions[] = {0.137, 0.371, 0.613, 0.859};
constexpr double kParameterFixedValues[] = {-2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71};
constexpr std::size_t kDsMaxSampledParameters = 4;
constexpr double kJumpStart = 8.0;
constexpr int kBisections = 50;
constexpr double kJumpVerdict = 1e6;

// The budget's refusal as the text the probes return, or none.
std::optional<std::string> ds_budget_stop() {
  if (std::optional<BudgetExceeded> b = poll_budget()) return budget_error_text(*b).text;
  return std::nullopt;
}

// The samples of one probe: the expression compiled once with the probe's
// bindings, var bound to each point (the values of eval_f64, bit for bit).
std::optional<double> ds_finite(const F64Tape& e, double x) {
  const std::optional<double> v = e(x);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// π bound by name for every expression of the probe.
F64Bindings ds_pi_env(std::initializer_list<ExprId> exprs, const ExprPool& pool) {
  F64Bindings env;
  for (ExprId e : exprs) bind_pi_by_name(e, pool, env);
  return env;
}

// The exponent of a to_chars scientific text without '+' and leading zeros.
std::string ds_tidy_exponent(std::string_view text) {
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, e + 1));
  std::size_t i = e + 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  while (i + 1 < text.size() && text[i] == '0') ++i;
  out.append(text.substr(i));
  return out;
}

std::string ds_exponent_form(double value, std::optional<int> digits) {
  if (!std::isfinite(value)) return shortest_decimal(value);
  char buffer[64];
  const std::to_chars_result r =
      digits ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, *digits)
             : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (r.ec != std::errc{}) return shortest_decimal(value);
  return ds_tidy_exponent(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

// Both bounds' finite values, ordered.
std::optional<std::pair<double, double>> ds_finite_bounds(ExprId lo, ExprId hi, ExprPool& pool) {
  const std::optional<double> p = is_finite_real_constant(lo, pool);
  const std::optional<double> q = is_finite_real_constant(hi, pool);
  if (!p || !q) return std::nullopt;
  return std::pair{std::min(*p, *q), std::max(*p, *q)};
}

// F and f compiled for the samples of one probe, with the probe's bindings
// for the points the tapes leave to eval_expr.
struct DsTapes {
  ExprId F_expr;
  ExprId f_expr;
  ExprId var;
  const F64Bindings* env;
  const ExprPool* pool;
  F64Tape F;
  F64Tape f;

  DsTapes(ExprId F_id, ExprId f_id, ExprId v, const F64Bindings& bindings, const ExprPool& p)
      : F_expr(F_id),
        f_expr(f_id),
        var(v),
        env(&bindings),
        pool(&p),
        F(F_id, v, bindings, p),
        f(f_id, v, bindings, p) {}

  // eval_expr of e at x: the tape's value where every step is finite, else
  // eval_expr itself (which may still find a value past the double range).
  Result<double, EvalExprError> expr_at(const F64Tape& tape, ExprId e, double x) const {
    bool clean = false;
    const std::optional<double> v = tape.finite_throughout(x, clean);
    if (clean) return *v;
    if (!v) return err(EvalExprError{EvalExprError::Kind::NotEvaluable});
    F64Bindings at = *env;
    at[var] = x;
    return eval_expr(e, at, *pool);
  }
};

// eval_expr gives f a value at x and refuses F one as not finite.
bool ds_undefined_at(const DsTapes& t, double x) {
  if (!t.expr_at(t.f, t.f_expr, x).ok()) return false;
  const Result<double, EvalExprError> Fv = t.expr_at(t.F, t.F_expr, x);
  return !Fv.ok() && Fv.error().kind == EvalExprError::Kind::NotFinite;
}

std::optional<std::pair<double, double>> ds_jump_ratio(const DsTapes& t, double u, double v) {
  const std::optional<double> Fu = ds_finite(t.F, u);
  const std::optional<double> Fv = ds_finite(t.F, v);
  if (!Fu || !Fv) return std::nullopt;
  std::optional<double> bound;
  for (int k = 0; k <= 8; ++k) {
    if (const std::optional<double> y = ds_finite(t.f, u + ((v - u) * k) * 0.125)) {
      bound = std::max(bound.value_or(0.0), std::fabs(*y));
    }
  }
  if (!bound) return std::nullopt;
  const double denominator = std::fabs(v - u) * *bound;
  const double delta = *Fv - *Fu;
  if (!(denominator > 0.0) || !std::isfinite(denominator) || !std::isfinite(delta)) return std::nullopt;
  return std::pair{std::fabs(delta) / denominator, std::fabs(delta)};
}

// Whether balls refute a jump of F over [u, v] that the doubles suggest:
// with balls of 128 up to 4096 bits, F's increment stays within kJumpVerdict
// times |v − u| times an enclosure of |f| over [u, v], which a
// differentiable F cannot exceed by the mean value theorem and a jump
// exceeds once the bracket is small. The doubles of an F whose terms cancel
// (e^x·(x¹² − 12x¹¹ + … + 12!) near 0, where the integrand x¹²·e^x is tiny)
// carry a rounding far above that increment. False when F or f has no ball
// or no precision tells.
bool ds_jump_refuted_by_balls(const DsTapes& t, double u, double v) {
  if (!(u < v)) return false;
  const double mid = 0.5 * (u + v);
  const double half = std::max(v - mid, mid - u) * (1.0 + 0x1p-40);
  for (std::uint32_t precision = 128; precision <= 4096; precision *= 2) {
    BallBindings ctx(precision);
    for (const auto& [symbol, value] : *t.env) {
      const auto* s = std::get_if<node::Symbol>(&t.pool->get(symbol));
      if (symbol == t.var || (s != nullptr && s->name == "pi")) continue;
      insert_ball_binding(ctx, symbol, ArbBall::from_f64(value, precision));
    }
    insert_ball_binding(ctx, t.var, ArbBall::new_(mid, half, precision));
    const std::optional<ArbBall> f_over = eval_ball(ctx, t.f_expr, *t.pool);
    insert_ball_binding(ctx, t.var, ArbBall::from_f64(u, precision));
    const std::optional<ArbBall> Fu = eval_ball(ctx, t.F_expr, *t.pool);
    insert_ball_binding(ctx, t.var, ArbBall::from_f64(v, precision));
    const std::optional<ArbBall> Fv = eval_ball(ctx, t.F_expr, *t.pool);
    if (!f_over || !Fu || !Fv || f_over->is_non_finite() || Fu->is_non_finite() || Fv->is_non_finite()) return false;
    const ArbBall delta = ArbBall::sub(*Fv, *Fu);
    const ArbBall allowed = ArbBall::mul(*f_over, ArbBall::from_f64((v - u) * kJumpVerdict, precision));
    if (mpfr_cmp(delta.mag_upper().inner(), allowed.mag_upper().inner()) <= 0) return true;
    // The increment is resolved and too large: a jump, or a steep F.
    if (delta.rad_f64() < 1e-3 * std::fabs(delta.mid_f64())) return false;
  }
  return false;
}

// The walk of free_parameters; a node met again adds nothing new, so it is
// walked once.
using DsSeen = absl::flat_hash_set<ExprId, KeyedIntHash>;

void ds_free_parameters(ExprId expr, ExprId var, ExprId inf, const ExprPool& pool, std::vector<ExprId>& out,
                        DsSeen& seen) {
  if (expr == var || expr == inf || !seen.insert(expr).second) return;
  const ExprNode& n = pool.get(expr);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    if (s->name != "pi" && std::find(out.begin(), out.end(), expr) == out.end()) out.push_back(expr);
    return;
  }
  const IdList* args = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) args = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) args = &m->args;
  if (const auto* fn = std::get_if<node::Func>(&n)) args = &fn->args;
  if (args != nullptr) {
    for (ExprId c : *args) ds_free_parameters(c, var, inf, pool, out, seen);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    ds_free_parameters(p->base, var, inf, pool, out, seen);
    ds_free_parameters(p->exp, var, inf, pool, out, seen);
  }
}

}  // namespace

void free_parameters(ExprId expr, ExprId var, ExprId inf, const ExprPool& pool, std::vector<ExprId>& out) {
  DsSeen seen;
  ds_free_parameters(expr, var, inf, pool, out, seen);
}

namespace {

std::optional<std::string> ds_blowup_scan(ExprId f, ExprId var, ExprId lo, ExprId hi, const F64Bindings& params,
                                          ExprPool& pool) {
  const std::optional<std::pair<double, double>> bounds = ds_finite_bounds(lo, hi, pool);
  if (!bounds) return std::nullopt;
  const auto [a, b] = *bounds;
  const double w = b - a;
  if (!(w > 0.0) || !std::isfinite(w)) return std::nullopt;
  const double m = w * kBoundMargin;
  const double l = a + m;
  const double r = b - m;
  if (!(l < r)) return std::nullopt;

  F64Bindings env = params;
  bind_pi_by_name(f, pool, env);
  const F64Tape tape(f, var, env, pool);
  std::vector<double> samples;
  samples.reserve(kScanCells);
  double peak = 0.0;
  std::optional<double> x_peak;
  auto sample = [&](double x) {
    if (const std::optional<double> y = ds_finite(tape, x)) {
      const double size = std::fabs(*y);
      if (size > peak) {
        peak = size;
        x_peak = x;
      }
      return std::optional<double>(size);
    }
    return std::optional<double>();
  };
  for (int i = 0; i < kScanCells; ++i) {
    if (std::optional<std::string> stop = ds_budget_stop()) return stop;
    if (const std::optional<double> size = sample(l + ((r - l) * (i + 0.5)) / kScanCells)) samples.push_back(*size);
  }
  if (samples.empty() || !x_peak || !(peak > 0.0)) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  const double median = std::max(samples[samples.size() / 2], kMedianFloor);

  // Zoom in on the peak: each round looks at five points of the bracket
  // around it, a third as wide as the last.
  double h = (r - l) / kScanCells;
  for (int round = 0; round < kZoomIterations; ++round) {
    if (std::optional<std::string> stop = ds_budget_stop()) return stop;
    const double L = std::max(*x_peak - h, l);
    const double R = std::min(*x_peak + h, r);
    if (!(L < R)) break;
    h = (R - L) / 6.0;
    if (!(h > 0.0)) break;
    for (int k = 1; k <= 5; ++k) sample(L + h * k);
  }
  if (!(peak > kBlowupPeak && peak > kBlowupOverMedian * median)) return std::nullopt;
  return "improper integral: the integrand blows up at " + display_plain(pool, var) + " \u2248 " +
         shortest_decimal(*x_peak) + ", strictly inside the interval of integration [" + shortest_decimal(a) + ", " +
         shortest_decimal(b) + "] (|integrand| exceeds " + shortest_exponent_form(peak) +
         " there). The fundamental-theorem difference F(b) - F(a) is not the value of this integral \u2014 it "
         "diverges, or converges only as a principal value";
}

}  // namespace

// The scan of f, then of each term of a sum f: the peak of the whole is
// the largest one, and a term that grows large (exp(3x) beside sec² x)
// takes it and the median from a pole of another term.
std::optional<std::string> integrand_blowup_scan(ExprId f, ExprId var, ExprId lo, ExprId hi, const F64Bindings& params,
                                                 ExprPool& pool) {
  if (std::optional<std::string> t = ds_blowup_scan(f, var, lo, hi, params, pool)) return t;
  // A constant times a sum is scanned as the sum.
  ExprId sum = f;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(f))) {
    const std::vector<ExprId> factors = m->args;
    std::vector<ExprId> varying;
    for (ExprId g : factors)
      if (contains_var(g, var, pool)) varying.push_back(g);
    if (varying.size() == 1) sum = varying[0];
  }
  const auto* add = std::get_if<node::Add>(&pool.get(sum));
  if (add == nullptr) return std::nullopt;
  const std::vector<ExprId> terms = add->args;
  for (ExprId term : terms) {
    if (!contains_var(term, var, pool)) continue;
    if (std::optional<std::string> t = ds_blowup_scan(term, var, lo, hi, params, pool)) return t;
  }
  return std::nullopt;
}

namespace {

// The assignments of the sampling over [a, b]: the four interval values,
// then the fixed ones.
std::vector<std::vector<double>> ds_parameter_assignments(const std::vector<ExprId>& params, double a, double b,
                                                          const ExprPool& pool) {
  std::vector<double> values;
  for (double t : kParameterFractions) values.push_back(a + (b - a) * t);
  values.insert(values.end(), std::begin(kParameterFixedValues), std::end(kParameterFixedValues));
  return parameter_assignments(params, values, pool);
}

// A finding t under one assignment, followed by the sentence naming it.
std::string ds_parameter_refusal(const std::string& t, const std::vector<ExprId>& params,
                                 const std::vector<double>& assignment, double a, double b, const ExprPool& pool) {
  std::string at;
  std::string names;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) {
      at += ", ";
      names += ", ";
    }
    at += display_plain(pool, params[i]) + " = " + shortest_decimal(assignment[i]);
    names += display_plain(pool, params[i]);
  }
  return t + ". This holds at " + at + "; the answer would be returned for every value of " + names +
         ", so it is refused rather than stated without the side condition that keeps the pole outside [" +
         shortest_decimal(a) + ", " + shortest_decimal(b) + "]";
}

// Runs `probe` under each assignment; the first finding (or budget stop).
template <typename Probe>
std::optional<std::string> ds_over_parameters(ExprId lo, ExprId hi, const std::vector<ExprId>& params, ExprPool& pool,
                                              Probe&& probe) {
  if (params.empty() || params.size() > kDsMaxSampledParameters) return std::nullopt;
  const std::optional<std::pair<double, double>> bounds = ds_finite_bounds(lo, hi, pool);
  if (!bounds) return std::nullopt;
  const auto [a, b] = *bounds;
  for (const std::vector<double>& assignment : ds_parameter_assignments(params, a, b, pool)) {
    F64Bindings env;
    for (std::size_t i = 0; i < params.size(); ++i) env[params[i]] = assignment[i];
    std::optional<std::string> t = probe(env, a, b);
    if (!t) continue;
    if (is_budget_text(IntegrateError::not_implemented(*t))) return t;
    return ds_parameter_refusal(*t, params, assignment, a, b, pool);
  }
  return std::nullopt;
}

}  // namespace

std::vector<double> fixed_parameter_values() {
  return {std::begin(kParameterFixedValues), std::end(kParameterFixedValues)};
}

std::vector<std::vector<double>> parameter_assignments(const std::vector<ExprId>& params,
                                                       const std::vector<double>& values, const ExprPool& pool) {
  const std::size_t count = params.size();
  std::vector<double> defaults;
  for (ExprId p : params) {
    const bool negative = !parameter_value_admissible(p, kDefaultParameterValue, pool) &&
                          parameter_value_admissible(p, -kDefaultParameterValue, pool);
    defaults.push_back(negative ? -kDefaultParameterValue : kDefaultParameterValue);
  }
  std::vector<std::vector<double>> assignments;
  auto keep = [&](std::vector<double> one) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!parameter_value_admissible(params[i], one[i], pool)) return;
    }
    assignments.push_back(std::move(one));
  };
  for (double v : values) keep(std::vector<double>(count, v));
  if (count >= 2) {
    for (std::size_t i = 0; i < count; ++i) {
      for (double v : values) {
        std::vector<double> one = defaults;
        one[i] = v;
        keep(std::move(one));
      }
    }
  }
  return assignments;
}

bool parameter_value_admissible(ExprId param, double value, const ExprPool& pool) {
  switch (sign_under_assumptions(param, pool)) {
    case Sign::Positive: return value > 0.0;
    case Sign::Negative: return value < 0.0;
    case Sign::Zero:
    case Sign::Undetermined: return true;
  }
  return true;
}

std::optional<std::string> parameter_blowup_scan(ExprId f, ExprId var, ExprId lo, ExprId hi,
                                                 const std::vector<ExprId>& params, ExprPool& pool) {
  return ds_over_parameters(lo, hi, params, pool, [&](const F64Bindings& env, double, double) {
    return integrand_blowup_scan(f, var, lo, hi, env, pool);
  });
}

std::optional<std::string> parameter_discontinuity_scan(ExprId F, ExprId f, ExprId var, ExprId lo, ExprId hi,
                                                        const std::vector<ExprId>& params, ExprPool& pool) {
  return ds_over_parameters(
      lo, hi, params, pool, [&](const F64Bindings& env, double a, double b) -> std::optional<std::string> {
        if (!(a < b) || !std::isfinite(b - a)) return std::nullopt;
        if (std::optional<std::string> t = scan_for_antiderivative_break(F, f, var, pool, a, b, env)) {
          return t;
        }
        return antiderivative_jump_scan(F, f, var, a, b, pool, env);
      });
}

bool antiderivative_undefined_at(ExprId F, ExprId f, ExprId var, double x, const ExprPool& pool) {
  const F64Bindings env = ds_pi_env({F, f}, pool);
  return ds_undefined_at(DsTapes(F, f, var, env, pool), x);
}

std::optional<std::string> scan_for_antiderivative_break(ExprId F, ExprId f, ExprId var, const ExprPool& pool, double a,
                                                         double b, const F64Bindings& params) {
  F64Bindings env = ds_pi_env({F, f}, pool);
  for (const auto& [symbol, value] : params) env[symbol] = value;
  const DsTapes tapes(F, f, var, env, pool);
  int run = 0;
  for (int j = 0; j <= kScanCells; ++j) {
    if (std::optional<std::string> stop = ds_budget_stop()) return stop;
    const double x = a + ((b - a) * j) / kScanCells;
    if (!ds_undefined_at(tapes, x)) {
      run = 0;
      continue;
    }
    ++run;
    if (run < 2) continue;
    const double before = a + ((b - a) * (j - 1)) / kScanCells;
    if (!ds_undefined_at(tapes, (x + before) * 0.5)) continue;
    return "improper application of the fundamental theorem: the antiderivative " + display_plain(pool, F) +
           " is undefined across [" + shortest_decimal(before) + ", " + shortest_decimal(x) + "] \u2286 [" +
           shortest_decimal(a) + ", " + shortest_decimal(b) + "], where the integrand " + display_plain(pool, f) +
           " is an ordinary finite real. F is therefore not continuous on the interval of integration, and F(b) - "
           "F(a) is not the value of this integral";
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> jump_ratio(ExprId F, ExprId f, ExprId var, double u, double v,
                                                    const ExprPool& pool) {
  const F64Bindings env = ds_pi_env({F, f}, pool);
  return ds_jump_ratio(DsTapes(F, f, var, env, pool), u, v);
}

std::optional<std::string> antiderivative_jump_scan(ExprId F, ExprId f, ExprId var, double a, double b,
                                                    const ExprPool& pool, const F64Bindings& params) {
  if (!(a < b) || !std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  F64Bindings env = ds_pi_env({F, f}, pool);
  for (const auto& [symbol, value] : params) env[symbol] = value;
  const DsTapes tapes(F, f, var, env, pool);
  double best = 0.0;
  std::optional<std::pair<double, double>> cell;
  for (int i = 0; i < kScanCells; ++i) {
    if (std::optional<std::string> stop = ds_budget_stop()) return stop;
    const double u = a + ((b - a) * i) / kScanCells;
    const double v = a + ((b - a) * (i + 1)) / kScanCells;
    const std::optional<std::pair<double, double>> r = ds_jump_ratio(tapes, u, v);
    if (r && r->first > best) {
      best = r->first;
      cell = std::pair{u, v};
    }
  }
  if (!cell || best < kJumpStart) return std::nullopt;
  auto [L, R] = *cell;
  for (int round = 0; round < kBisections; ++round) {
    if (std::optional<std::string> stop = ds_budget_stop()) return stop;
    const double mid = (L + R) * 0.5;
    if (!(L < mid && mid < R)) break;
    const std::optional<std::pair<double, double>> rl = ds_jump_ratio(tapes, L, mid);
    const std::optional<std::pair<double, double>> rr = ds_jump_ratio(tapes, mid, R);
    const bool right = (rl && rr && rl->first < rr->first) || (!rl && rr);
    if (!right && !rl) break;
    const std::pair<double, double> chosen = right ? *rr : *rl;
    if (right) {
      L = mid;
    } else {
      R = mid;
    }
    best = std::max(best, chosen.first);
  }
  if (!(best > kJumpVerdict)) return std::nullopt;
  if (ds_jump_refuted_by_balls(tapes, L, R)) return std::nullopt;
  return "improper application of the fundamental theorem: the antiderivative " + display_plain(pool, F) +
         " is discontinuous at " + display_plain(pool, var) + " \u2248 " + shortest_decimal((L + R) * 0.5) +
         ", strictly inside [" + shortest_decimal(a) + ", " + shortest_decimal(b) +
         "] (its increment there exceeds the integrand's own bound by a factor of " + three_digit_exponent_form(best) +
         ", and grows as the bracket shrinks). F(b) - F(a) therefore skips the jump and is not the value of this "
         "integral";
}

// The fixed-list interpreter first (it gives log of a negative number and
// division by zero their IEEE values); a difference it cannot read (a
// function outside its list) is valued by the registry's f64 evaluator.
std::optional<std::string> difference_defect(ExprId d, const ExprPool& pool) {
  const F64Bindings env = ds_pi_env({d}, pool);
  std::optional<double> v;
  if (const Result<double, EvalError> r = interpret_f64(d, pool, env); r.ok()) {
    v = r.value();
  } else {
    v = eval_f64(d, env, pool);
  }
  if (v && !std::isfinite(*v)) return std::string("is not a finite real number");
  return std::nullopt;
}

std::string shortest_exponent_form(double value) { return ds_exponent_form(value, std::nullopt); }

std::string three_digit_exponent_form(double value) { return ds_exponent_form(value, 3); }

}  // namespace veltrane
