// multilimit: the limit of f(x, y) at (a, b), or a proof that it does not
// exist, or undecided.
//
// 1. Continuity, decided structurally: when every subexpression of F (f in
//    the shifted variables u, v) is continuous at (0, 0) — sums, products,
//    non-negative integer powers, negative powers of a base that is non-zero
//    there, real powers of a positive base, and the heads sin, cos, exp, ...
//    at an argument inside their domain of continuity — the limit is the
//    substituted value. The sampling test (the differences from that value
//    shrinking on three small circles) remains as a fallback for what the
//    structural test does not recognise.
// 2. Non-existence: exact one-variable limits along ten fixed paths (axes,
//    lines, parabolas, cubics), each confirmed numerically; two values more
//    than 1e-4 apart prove that the limit does not exist.
// 3. Agreement of at least three paths on L, for a rational F, is followed
//    by the polar test: max |F − L| on seven circles of radius 2^-1 ... 2^-13
//    at 720 angles must shrink to below 0.01. Samples miss a pole curve that
//    runs between two angles (x³/(y − x²) is 1/x along y = x² + x⁴ although
//    every sample is small), so before a circle is sampled the reduced
//    denominator is tested for a real zero on it exactly: with
//    u = r(1 − s²)/(1 + s²), v = 2rs/(1 + s²) the denominator times
//    (1 + s²)^deg is an integer polynomial in s whose real roots (isolated
//    exactly) are the zeros on the circle, the point (−r, 0) being the drop
//    of its top coefficient. A zero means undecided. When the exact test
//    cannot be run, a sign change of the denominator between neighbouring
//    samples means undecided instead.

#include "calculus/multilimit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "calculus/limits.hpp"
#include "calculus/series.hpp"
#include "kernel/subs.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "poly/rational_function.hpp"
#include "poly/real_roots.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

ExprId ml_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool ml_finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

// The budget check of the multilimit loops: the cancellation flag, the wall
// clock, one step and the byte limit. The first stop is kept and returned
// with the undecided outcome.
struct MlStop {
  std::optional<BudgetExceeded> stop;
  bool operator()() {
    if (!stop) stop = check_budget();
    return stop.has_value();
  }
};

std::optional<double> ml_apply(const std::string& name, double a) {
  if (name == "sin") return std::sin(a);
  if (name == "cos") return std::cos(a);
  if (name == "tan") return std::tan(a);
  if (name == "exp") return std::exp(a);
  if (name == "log") return std::log(a);
  if (name == "abs") return std::fabs(a);
  if (name == "sqrt") return std::sqrt(a);
  if (name == "sinh") return std::sinh(a);
  if (name == "cosh") return std::cosh(a);
  if (name == "tanh") return std::tanh(a);
  if (name == "asin") return std::asin(a);
  if (name == "acos") return std::acos(a);
  if (name == "atan") return std::atan(a);
  return std::nullopt;
}

// --- structural continuity -----------------------------------------------------------

// A value that is non-zero at f64 precision with room to spare.
constexpr double kMlNonZero = 1e-12;

struct MlContinuity {
  ExprId u;
  ExprId v;
  const ExprPool& pool;

  // The answers of each distinct node, kept for the whole test: a shared
  // chain is a tree of exponential size.
  mutable NodeMemo<bool> judged{};

  std::optional<double> at_zero(ExprId e) const { return eval_uv(e, u, v, pool, 0.0, 0.0); }

  // True when e is continuous at (0, 0) with a finite value there.
  bool continuous(ExprId e) const {
    if (auto it = judged.find(e); it != judged.end()) return it->second;
    const bool r = continuous_node(e);
    judged.emplace(e, r);
    return r;
  }

  bool continuous_node(ExprId e) const {
    if (e == u || e == v) return true;
    if (is_free_of(pool, e, u) && is_free_of(pool, e, v)) return ml_finite(at_zero(e));
    const ExprNode& n = pool.get(e);
    if (const auto* a = std::get_if<node::Add>(&n)) return all(a->args);
    if (const auto* m = std::get_if<node::Mul>(&n)) return all(m->args);
    if (const auto* p = std::get_if<node::Pow>(&n)) return power(p->base, p->exp);
    if (const auto* f = std::get_if<node::Func>(&n)) return head(f->name, f->args);
    return false;
  }

  bool all(const std::vector<ExprId>& args) const {
    for (ExprId a : args)
      if (!continuous(a)) return false;
    return true;
  }

  bool power(ExprId base, ExprId exponent) const {
    if (!continuous(base)) return false;
    if (const auto* k = std::get_if<node::Integer>(&pool.get(exponent))) {
      if (k->value >= 0) return true;
      const std::optional<double> b0 = at_zero(base);
      return ml_finite(b0) && std::abs(*b0) >= kMlNonZero;
    }
    // A real power: continuous where its base is positive.
    if (!continuous(exponent)) return false;
    const std::optional<double> b0 = at_zero(base);
    return ml_finite(b0) && *b0 >= kMlNonZero;
  }

  bool head(const std::string& name, const std::vector<ExprId>& args) const {
    if (!all(args)) return false;
    std::vector<double> at;
    for (ExprId a : args) {
      const std::optional<double> w = at_zero(a);
      if (!ml_finite(w)) return false;
      at.push_back(*w);
    }
    if (name == "atan2" && at.size() == 2) return at[1] >= kMlNonZero || std::abs(at[0]) >= kMlNonZero;
    if (at.size() != 1) return false;
    const double a = at[0];
    if (name == "sin" || name == "cos" || name == "exp" || name == "atan" || name == "sinh" || name == "cosh" ||
        name == "tanh" || name == "abs") {
      return true;
    }
    if (name == "log" || name == "sqrt") return a >= kMlNonZero;
    if (name == "tan") return std::abs(std::cos(a)) >= kMlNonZero;
    if (name == "asin" || name == "acos") return std::abs(a) <= 1.0 - kMlNonZero;
    return false;
  }
};

// --- the sampling continuity test ----------------------------------------------------

// The value at the point when the samples on three shrinking circles confirm it.
bool ml_samples_confirm(ExprId f, ExprId u, ExprId v, double g0, const ExprPool& pool) {
  static constexpr std::array<std::array<double, 2>, 5> kDirections = {
      {{0.6, 0.8}, {-0.8, 0.6}, {0.5, -0.866}, {-0.707, -0.707}, {1.0, 0.1}}};
  std::array<double, 3> m{};
  const std::array<double, 3> radii = {0.1, 0.01, 0.001};
  for (std::size_t i = 0; i < radii.size(); ++i) {
    for (const auto& d : kDirections) {
      const std::optional<double> w = eval_uv(f, u, v, pool, radii[i] * d[0], radii[i] * d[1]);
      if (!ml_finite(w)) return false;
      m[i] = std::max(m[i], std::abs(*w - g0));
    }
  }
  return m[1] <= m[0] + 1e-12 && m[2] <= m[1] + 1e-12 && m[2] <= (std::abs(g0) + 1.0) * 1e-6;
}

// The value of F at the point when F is continuous there.
std::optional<ExprId> ml_continuity(ExprId f, ExprId u, ExprId v, ExprPool& pool) {
  SubsMapping at_point;
  at_point.emplace(u, pool.integer(0));
  at_point.emplace(v, pool.integer(0));
  const ExprId g = ml_simplified(subs(f, at_point, pool), pool);
  if (!is_free_of(pool, g, u) || !is_free_of(pool, g, v)) return std::nullopt;
  // A value holding a pole is no value, even where its double levels off
  // (exp(−1·0⁻¹) evaluates to 0).
  if (has_division_by_zero(g, pool) || has_non_finite_value(g, pool)) return std::nullopt;
  const std::optional<double> g0 = eval_uv(g, u, v, pool, 0.0, 0.0);
  if (!ml_finite(g0)) return std::nullopt;
  if (MlContinuity{u, v, pool}.continuous(f)) return g;
  const std::optional<double> d0 = eval_uv(split_fraction(f, pool).second, u, v, pool, 0.0, 0.0);
  if (!ml_finite(d0) || std::abs(*d0) < 1e-12) return std::nullopt;
  if (ml_samples_confirm(f, u, v, *g0, pool)) return g;
  return std::nullopt;
}

// --- a function of one combination ------------------------------------------------

// u (or v) written through t = w and the other variable, when w has u as a
// factor (u = t·(w/u)⁻¹) or as a term (u = t − (w − u)); nothing otherwise.
std::optional<ExprId> ml_solve_for(ExprId w, ExprId var, ExprId t, ExprPool& pool) {
  const ExprNode& n = pool.get(w);
  const IdList* args = nullptr;
  const bool product = std::holds_alternative<node::Mul>(n);
  if (product) args = &std::get<node::Mul>(n).args;
  if (const auto* a = std::get_if<node::Add>(&n)) args = &a->args;
  if (args == nullptr || std::count(args->begin(), args->end(), var) != 1) return std::nullopt;
  std::vector<ExprId> rest;
  for (ExprId a : *args) {
    if (a != var) rest.push_back(a);
  }
  const ExprId r = rest.size() == 1 ? rest.front() : (product ? pool.mul(rest) : pool.add(rest));
  if (!is_free_of(pool, r, var)) return std::nullopt;
  if (product) return ml_simplified(pool.mul({t, pool.pow(r, pool.integer(-1))}), pool);
  return ml_simplified(pool.add({t, pool.mul({pool.integer(-1), r})}), pool);
}

// The arguments of the function applications of e that depend on both u
// and v, in order of first appearance. Each distinct node is looked at
// once: a node met again adds nothing new (and a shared chain is a tree of
// exponential size).
std::vector<ExprId> ml_combinations(ExprId e, ExprId u, ExprId v, const ExprPool& pool) {
  std::vector<ExprId> out;
  std::vector<ExprId> todo{e};
  SeenNodes seen;
  while (!todo.empty()) {
    const ExprId id = todo.back();
    todo.pop_back();
    if (!seen.insert(id)) continue;
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      for (ExprId a : f->args) {
        if (!is_free_of(pool, a, u) && !is_free_of(pool, a, v) && std::find(out.begin(), out.end(), a) == out.end()) {
          out.push_back(a);
        }
      }
    }
    if (const auto* a = std::get_if<node::Add>(&n)) todo.insert(todo.end(), a->args.begin(), a->args.end());
    if (const auto* m = std::get_if<node::Mul>(&n)) todo.insert(todo.end(), m->args.begin(), m->args.end());
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      todo.push_back(p->base);
      todo.push_back(p->exp);
    }
    if (const auto* f = std::get_if<node::Func>(&n)) todo.insert(todo.end(), f->args.begin(), f->args.end());
  }
  return out;
}

// F = g(w) for a combination w of u and v continuous at (0, 0) with value
// w₀ there (sin(u·v)·u⁻¹·v⁻¹ is g(t) = sin(t)/t at t = u·v): the limit is
// that of g at w₀ when both one-sided limits agree and g is undefined at
// w₀ or takes that value there. Writing u through t and v holds off the
// zeros of the solved-for factor; F there must be undefined or near the
// limit on samples (the axes for w = u·v).
std::optional<ExprId> ml_composite(ExprId f, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId t = pool.symbol("__ml_t", Domain::Real);
  for (ExprId w : ml_combinations(f, u, v, pool)) {
    if (!MlContinuity{u, v, pool}.continuous(w)) continue;
    SubsMapping at_point;
    at_point.emplace(u, pool.integer(0));
    at_point.emplace(v, pool.integer(0));
    const ExprId w0 = ml_simplified(subs(w, at_point, pool), pool);
    if (!is_free_of(pool, w0, u) || !is_free_of(pool, w0, v) || !ml_finite(eval_uv(w0, u, v, pool, 0.0, 0.0))) {
      continue;
    }
    std::optional<ExprId> g;
    for (const auto& [solved, other] : {std::pair{u, v}, std::pair{v, u}}) {
      const std::optional<ExprId> value = ml_solve_for(w, solved, t, pool);
      if (!value) continue;
      SubsMapping m;
      m.emplace(solved, *value);
      ExprId candidate = ml_simplified(subs(f, m, pool), pool);
      // The simplifier keeps (t·v⁻¹)⁻¹ whole; the rational normal form
      // cancels v against it.
      if (!is_free_of(pool, candidate, other)) {
        Result<ExprId, ConversionError> normal = cancel(candidate, {}, pool);
        if (!normal.ok()) continue;
        candidate = normal.value();
      }
      if (is_free_of(pool, candidate, u) && is_free_of(pool, candidate, v)) {
        g = candidate;
        break;
      }
    }
    if (!g) continue;
    Result<ExprId, LimitError> plus = limit(*g, t, w0, LimitDirection::Plus, pool);
    if (!plus.ok()) continue;
    Result<ExprId, LimitError> minus = limit(*g, t, w0, LimitDirection::Minus, pool);
    if (!minus.ok()) continue;
    const std::optional<double> lp = eval_uv(plus.value(), u, v, pool, 0.0, 0.0);
    const std::optional<double> lm = eval_uv(minus.value(), u, v, pool, 0.0, 0.0);
    if (!ml_finite(lp) || !ml_finite(lm) || std::abs(*lp - *lm) > 1e-12 * (1.0 + std::abs(*lp))) continue;
    auto near = [&](const std::optional<double>& value) {
      return !ml_finite(value) || std::abs(*value - *lp) <= 0.01 * (1.0 + std::abs(*lp));
    };
    SubsMapping at_w0;
    at_w0.emplace(t, w0);
    if (!near(eval_uv(ml_simplified(subs(*g, at_w0, pool), pool), u, v, pool, 0.0, 0.0))) continue;
    bool samples_near = true;
    for (double s : {1e-3, -1e-3, 1e-5, -1e-5}) {
      samples_near = samples_near && near(eval_uv(f, u, v, pool, s, 0.0)) && near(eval_uv(f, u, v, pool, 0.0, s));
    }
    if (samples_near) return plus.value();
  }
  return std::nullopt;
}

// --- paths ---------------------------------------------------------------------------

struct LimitPath {
  const char* description;
  std::array<double, 2> (*point)(double);
  ExprId expr;
};

// The ten fixed paths, in order: (description, substituted variable is u,
// power of the other variable and its factor, point map).
std::vector<LimitPath> ml_exact_paths(ExprId f, ExprId u, ExprId v, ExprPool& pool) {
  auto along = [&](ExprId var, ExprId value) {
    SubsMapping m;
    m.emplace(var, value);
    return ml_simplified(subs(f, m, pool), pool);
  };
  auto times = [&](std::int32_t k, ExprId w) { return ml_simplified(pool.mul({pool.integer(k), w}), pool); };
  auto power = [&](ExprId w, std::int32_t k) { return ml_simplified(pool.pow(w, pool.integer(k)), pool); };
  std::vector<LimitPath> paths;
  paths.push_back({"v = 0 (the u-axis)",
                   [](double t) {
                     return std::array<double, 2>{t, 0.0};
                   },
                   along(v, pool.integer(0))});
  paths.push_back({"u = 0 (the v-axis)",
                   [](double t) {
                     return std::array<double, 2>{0.0, t};
                   },
                   along(u, pool.integer(0))});
  paths.push_back({"v = u", [](double t) { return std::array<double, 2>{t, t}; }, along(v, times(1, u))});
  paths.push_back({"v = -u", [](double t) { return std::array<double, 2>{t, -t}; }, along(v, times(-1, u))});
  paths.push_back({"v = 2·u", [](double t) { return std::array<double, 2>{t, 2 * t}; }, along(v, times(2, u))});
  paths.push_back({"v = 3·u", [](double t) { return std::array<double, 2>{t, 3 * t}; }, along(v, times(3, u))});
  paths.push_back({"v = u²", [](double t) { return std::array<double, 2>{t, t * t}; }, along(v, power(u, 2))});
  paths.push_back({"v = u³", [](double t) { return std::array<double, 2>{t, t * (t * t)}; }, along(v, power(u, 3))});
  paths.push_back({"u = v²", [](double t) { return std::array<double, 2>{t * t, t}; }, along(u, power(v, 2))});
  paths.push_back({"u = v³", [](double t) { return std::array<double, 2>{t * (t * t), t}; }, along(u, power(v, 3))});
  return paths;
}

// A path on which the restricted function is undefined near the point
// (0·u⁻¹·0⁻¹ along an axis of sin(u·v)·u⁻¹·v⁻¹, where the series of the
// one-variable limit would differentiate without end) is skipped before
// its limit is taken: no sample on it has a finite value.
std::optional<PathValue> ml_path_limit(const LimitPath& path, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId c = path.expr;
  const bool has_u = contains_subexpr(pool, c, u);
  const bool has_v = contains_subexpr(pool, c, v);
  if (has_u && has_v) return std::nullopt;
  if (!has_u && !has_v) {
    const std::optional<double> w = eval_uv(c, u, v, pool, 0.0, 0.0);
    if (!ml_finite(w)) return std::nullopt;
    return PathValue{path.description, *w, c};
  }
  const ExprId p = has_u ? u : v;
  std::optional<double> sample;
  for (double t : {0.0001, 0.001, 0.01}) {
    const std::array<double, 2> at = path.point(t);
    const std::optional<double> s = eval_uv(c, u, v, pool, at[0], at[1]);
    if (ml_finite(s)) {
      sample = s;
      break;
    }
  }
  if (!sample) return std::nullopt;
  Result<ExprId, LimitError> l = limit(c, p, pool.integer(0), LimitDirection::Plus, pool);
  if (!l.ok()) return std::nullopt;
  const std::optional<double> w = eval_uv(l.value(), u, v, pool, 0.0, 0.0);
  if (!ml_finite(w)) return std::nullopt;
  if (!(std::abs(*sample - *w) <= (std::abs(*w) + 1.0) * 0.01)) return std::nullopt;
  return PathValue{path.description, *w, l.value()};
}

// --- zeros of the denominator on a circle --------------------------------------------

using MlDense = std::vector<BigInt>;

MlDense ml_dense_mul(const MlDense& a, const MlDense& b) {
  if (a.empty() || b.empty()) return {};
  MlDense out(a.size() + b.size() - 1, BigInt(0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  }
  return out;
}

// The largest total degree of a denominator tested exactly.
constexpr std::uint64_t kMlMaxCircleDegree = 48;

enum class CircleZeros : std::uint8_t { None, Some, Unknown };

// Whether the polynomial d(u, v) vanishes somewhere on u² + v² = 2^(-2k).
CircleZeros ml_circle_zeros(const MultiPoly& d, unsigned k) {
  const std::uint64_t deg = d.total_degree();
  if (deg == 0) return d.is_zero() ? CircleZeros::Some : CircleZeros::None;
  if (deg > kMlMaxCircleDegree) return CircleZeros::Unknown;
  const auto n = static_cast<std::size_t>(deg);
  // (1 − s²)^i, (2s)^j, (1 + s²)^l for 0 ≤ i, j, l ≤ deg.
  std::vector<MlDense> cosine{{BigInt(1)}};
  std::vector<MlDense> sine{{BigInt(1)}};
  std::vector<MlDense> norm{{BigInt(1)}};
  for (std::size_t i = 1; i <= n; ++i) {
    cosine.push_back(ml_dense_mul(cosine.back(), {BigInt(1), BigInt(0), BigInt(-1)}));
    sine.push_back(ml_dense_mul(sine.back(), {BigInt(0), BigInt(2)}));
    norm.push_back(ml_dense_mul(norm.back(), {BigInt(1), BigInt(0), BigInt(1)}));
  }
  MlDense p(2 * n + 1, BigInt(0));
  for (const auto& [exps, c] : d.terms) {
    const std::size_t i = exps.size() > 0 ? exps[0] : 0;
    const std::size_t j = exps.size() > 1 ? exps[1] : 0;
    // c·u^i·v^j·(1 + s²)^deg / r^deg with r = 2^-k: the radius enters as 2^(k·(deg − i − j)).
    BigInt scale = c;
    mpz_mul_2exp(scale.get_mpz_t(), scale.get_mpz_t(), static_cast<mp_bitcnt_t>(k) * (n - i - j));
    MlDense term = ml_dense_mul(ml_dense_mul(cosine[i], sine[j]), norm[n - i - j]);
    for (std::size_t e = 0; e < term.size(); ++e) p[e] += scale * term[e];
  }
  // The top coefficient is the value at (−r, 0) (s → ∞), scaled.
  if (p.back() == 0) return CircleZeros::Some;
  Result<std::vector<RootInterval>, RealRootError> roots = isolate_real_roots(fmpz_poly_from_fmpz_coeffs(p));
  if (!roots.ok()) return CircleZeros::Unknown;
  return roots.value().empty() ? CircleZeros::None : CircleZeros::Some;
}

// --- the polar test ------------------------------------------------------------------

bool ml_polar_test(ExprId f, ExprId l, const std::optional<MultiPoly>& reduced_denominator, ExprId u, ExprId v,
                   ExprPool& pool, MlStop& stopped) {
  const ExprId h = ml_simplified(pool.add({f, ml_simplified(pool.mul({pool.integer(-1), l}), pool)}), pool);
  const ExprId d2 = split_fraction(h, pool).second;
  constexpr double kTwoPi = 6.283185307179586;
  constexpr std::size_t kAngles = 720;
  double first = 0.0;
  double largest = 0.0;
  double previous = 0.0;
  double last = 0.0;
  for (unsigned circle = 0; circle < 7; ++circle) {
    if (stopped()) return false;
    const unsigned k = 2 * circle + 1;
    const double r = std::ldexp(1.0, -static_cast<int>(k));
    CircleZeros zeros = CircleZeros::Unknown;
    if (reduced_denominator) zeros = ml_circle_zeros(*reduced_denominator, k);
    if (zeros == CircleZeros::Some) return false;
    double m = 0.0;
    double first_sign = 0.0;
    double previous_sign = 0.0;
    for (std::size_t i = 0; i < kAngles; ++i) {
      const double theta = (static_cast<double>(i) * kTwoPi) / static_cast<double>(kAngles);
      const double uu = r * std::cos(theta);
      const double vv = r * std::sin(theta);
      const std::optional<double> dv = eval_uv(d2, u, v, pool, uu, vv);
      if (!ml_finite(dv) || !(std::abs(*dv) > 1e-9)) return false;
      const std::optional<double> hv = eval_uv(h, u, v, pool, uu, vv);
      if (!ml_finite(hv)) return false;
      m = std::max(m, std::abs(*hv));
      const double sign = *dv > 0 ? 1.0 : -1.0;
      if (zeros == CircleZeros::Unknown && i > 0 && sign != previous_sign) return false;
      if (i == 0) first_sign = sign;
      previous_sign = sign;
    }
    if (zeros == CircleZeros::Unknown && previous_sign != first_sign) return false;
    if (circle == 0) first = m;
    if (circle > 0 && m > 1.05 * previous + 1e-12) return false;
    largest = std::max(largest, m);
    previous = m;
    last = m;
  }
  return last < 0.01 && last < 0.05 * first + 1e-12 && last < 0.5 * largest + 1e-12;
}

}  // namespace

namespace {

using UvMemo = NodeMemo<std::optional<double>>;

std::optional<double> eval_uv_memo(ExprId e, ExprId u, ExprId v, const ExprPool& pool, double uu, double vv,
                                   UvMemo& memo);

std::optional<double> eval_uv_node(ExprId e, ExprId u, ExprId v, const ExprPool& pool, double uu, double vv,
                                   UvMemo& memo) {
  if (e == u) return uu;
  if (e == v) return vv;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return integer_to_f64(std::get<node::Integer>(n).value);
    case NodeKind::Rational: {
      const BigRat& q = std::get<node::Rational>(n).value;
      return integer_to_f64(q.get_num()) / integer_to_f64(q.get_den());
    }
    case NodeKind::Float: return std::get<node::Float>(n).value.to_f64();
    case NodeKind::Symbol: {
      const auto& name = std::get<node::Symbol>(n).name;
      if (name == "pi") return std::numbers::pi;
      if (name == "e") return std::numbers::e;
      return std::nullopt;
    }
    case NodeKind::Add: {
      double s = 0.0;
      for (ExprId a : std::get<node::Add>(n).args) {
        const std::optional<double> w = eval_uv_memo(a, u, v, pool, uu, vv, memo);
        if (!w) return std::nullopt;
        s += *w;
      }
      return s;
    }
    case NodeKind::Mul: {
      double s = 1.0;
      for (ExprId a : std::get<node::Mul>(n).args) {
        const std::optional<double> w = eval_uv_memo(a, u, v, pool, uu, vv, memo);
        if (!w) return std::nullopt;
        s *= *w;
      }
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const std::optional<double> b = eval_uv_memo(p.base, u, v, pool, uu, vv, memo);
      if (!b) return std::nullopt;
      const std::optional<double> x = eval_uv_memo(p.exp, u, v, pool, uu, vv, memo);
      if (!x) return std::nullopt;
      return std::pow(*b, *x);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name == "atan2" && f.args.size() == 2) {
        const std::optional<double> y = eval_uv_memo(f.args[0], u, v, pool, uu, vv, memo);
        const std::optional<double> x = y ? eval_uv_memo(f.args[1], u, v, pool, uu, vv, memo) : std::nullopt;
        if (!x) return std::nullopt;
        return std::atan2(*y, *x);
      }
      if (f.args.size() != 1) return std::nullopt;
      const std::optional<double> a = eval_uv_memo(f.args[0], u, v, pool, uu, vv, memo);
      if (!a) return std::nullopt;
      return ml_apply(f.name, *a);
    }
    default: return std::nullopt;
  }
}

std::optional<double> eval_uv_memo(ExprId e, ExprId u, ExprId v, const ExprPool& pool, double uu, double vv,
                                   UvMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const std::optional<double> r = eval_uv_node(e, u, v, pool, uu, vv, memo);
  memo.emplace(e, r);
  return r;
}

}  // namespace

// Each distinct node is valued once (a shared chain is a tree of
// exponential size).
std::optional<double> eval_uv(ExprId e, ExprId u, ExprId v, const ExprPool& pool, double uu, double vv) {
  UvMemo memo;
  return eval_uv_memo(e, u, v, pool, uu, vv, memo);
}

std::pair<ExprId, ExprId> split_fraction(ExprId e, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    factors = m->args;
  } else {
    factors = {e};
  }
  std::vector<ExprId> numerator;
  std::vector<ExprId> denominator;
  for (ExprId f : factors) {
    if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
      if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp)); k != nullptr && k->value < 0) {
        const ExprId base = p->base;
        const ExprId exponent = p->exp;
        const ExprId positive = ml_simplified(pool.mul({pool.integer(-1), exponent}), pool);
        denominator.push_back(ml_simplified(pool.pow(base, positive), pool));
        continue;
      }
    }
    numerator.push_back(f);
  }
  // A single factor is not wrapped in a product of one (which the simplifier keeps).
  auto side = [&](std::vector<ExprId> list) {
    if (list.empty()) return pool.integer(1);
    if (list.size() == 1) return ml_simplified(list[0], pool);
    return ml_simplified(pool.mul(std::move(list)), pool);
  };
  const ExprId num = side(std::move(numerator));
  const ExprId den = side(std::move(denominator));
  return {num, den};
}

MultiLimitOutcome multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool) {
  MultiLimitOutcome undecided;
  if (x == y) return undecided;
  const ExprId u = pool.symbol("__ml_u", Domain::Real);
  const ExprId v = pool.symbol("__ml_v", Domain::Real);
  SubsMapping shift;
  shift.emplace(x, ml_simplified(pool.add({a, u}), pool));
  shift.emplace(y, ml_simplified(pool.add({b, v}), pool));
  const ExprId big_f = ml_simplified(subs(f, shift, pool), pool);

  if (std::optional<ExprId> g = ml_continuity(big_f, u, v, pool)) {
    MultiLimitOutcome out;
    out.kind = MultiLimitOutcome::Kind::Value;
    out.value = *g;
    return out;
  }
  MlStop stopped;
  auto stopped_outcome = [&] {
    undecided.stop = stopped.stop;
    return undecided;
  };
  if (stopped()) return stopped_outcome();
  if (std::optional<ExprId> g = ml_composite(big_f, u, v, pool)) {
    MultiLimitOutcome out;
    out.kind = MultiLimitOutcome::Kind::Value;
    out.value = *g;
    return out;
  }

  // The paths: two different values prove that there is no limit.
  std::vector<PathValue> found;
  for (const LimitPath& path : ml_exact_paths(big_f, u, v, pool)) {
    if (stopped()) return stopped_outcome();
    std::optional<PathValue> r = ml_path_limit(path, u, v, pool);
    if (!r) continue;
    for (const PathValue& q : found) {
      if (std::abs(q.value_numeric - r->value_numeric) > 1e-4) {
        MultiLimitOutcome out;
        out.kind = MultiLimitOutcome::Kind::Dne;
        out.path_a = q;
        out.path_b = std::move(*r);
        return out;
      }
    }
    found.push_back(std::move(*r));
  }
  // Every value found lies within 1e-4 of every earlier one, the first included.
  if (found.size() < 3) return undecided;
  const PathValue& l = found.front();

  const auto [numerator, denominator] = split_fraction(big_f, pool);
  Result<RationalFunction, ConversionError> rf = RationalFunction::from_symbolic(numerator, denominator, {u, v}, pool);
  if (!rf.ok()) return undecided;
  std::optional<MultiPoly> reduced;
  if (rf.value().denom.vars.size() == 2) reduced = rf.value().denom;
  if (!ml_polar_test(big_f, l.value, reduced, u, v, pool, stopped)) {
    return stopped.stop ? stopped_outcome() : undecided;
  }
  MultiLimitOutcome out;
  out.kind = MultiLimitOutcome::Kind::Value;
  out.value = l.value;
  return out;
}

}  // namespace veltrane
