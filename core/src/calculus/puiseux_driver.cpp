// puiseux_series: the expander's series, returned only after it was checked.
//
// Three checks stand between the expander and the caller. The ramification
// index (the lcm of the exponents' denominators) must be small: a float
// exponent reaches the kernel as a dyadic rational with a huge denominator,
// and no numeric check can tell such a series from a wrong one. When the
// index e is at least 2, the series raised to the e-th power is compared,
// coefficient by coefficient, with the ordinary expansion of the expression
// raised to that power (which has integer exponents, so the series engine
// computes it independently); a difference is a refusal, an expansion that
// cannot be compared is not. Finally every truncation — the empty one, the
// first term, the first two, ..., the whole series — is evaluated against
// the function at points approaching the point from the right, and the
// residual must decay at least at the claimed rate (within a tolerance that
// shrinks with the ramification). The residual slope is read from the two
// smallest rows still well above the f64 noise floor; rows at that floor say
// nothing. Free parameters are given two fixed irrational assignments.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "calculus/limit_helpers.hpp"
#include "calculus/puiseux.hpp"
#include "calculus/series.hpp"
#include "calculus/series_internal.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "kernel/dag.hpp"

namespace veltrane {

namespace {

constexpr std::uint64_t kPuiseuxNodeAllowance = 50000;

// Sets the series engine's ceiling and the expander's for the life of the
// scope and puts back what it found.
class PuiseuxCeilingScope {
 public:
  explicit PuiseuxCeilingScope(const ExprPool& pool)
      : series_(pool, kPuiseuxNodeAllowance), saved_(puiseux_work_ceiling()) {
    const std::uint64_t len = pool.len();
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    puiseux_work_ceiling() = len > top - kPuiseuxNodeAllowance ? top : len + kPuiseuxNodeAllowance;
  }
  ~PuiseuxCeilingScope() { puiseux_work_ceiling() = saved_; }
  PuiseuxCeilingScope(const PuiseuxCeilingScope&) = delete;
  PuiseuxCeilingScope& operator=(const PuiseuxCeilingScope&) = delete;

 private:
  SeriesCeilingScope series_;
  std::uint64_t saved_;
};

PuiseuxError pxd_error(PuiseuxError::Kind k) {
  PuiseuxError e;
  e.kind = k;
  return e;
}

PuiseuxError pxd_unverified(Verification v) {
  PuiseuxError e = pxd_error(PuiseuxError::Kind::Unverified);
  e.verification = v;
  return e;
}

// The lcm of the exponents' denominators; none once it passes the verifiable range.
std::optional<std::uint64_t> pxd_ramification(const PuiseuxSeries& s) {
  constexpr std::uint64_t kStop = (std::uint64_t{1} << 63) - 2;
  std::uint64_t e = 1;
  for (const auto& [q, c] : s.terms) {
    const BigInt& d = q.get_den();
    if (d > BigInt(static_cast<unsigned long>(kStop))) return std::nullopt;
    const std::uint64_t l = std::lcm(e, static_cast<std::uint64_t>(d.get_ui()));
    if (l > kMaxRamification) return std::nullopt;
    e = l;
  }
  return e;
}

bool pxd_is_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

ExprId pxd_coefficient(const PuiseuxSeries& s, const BigRat& q, ExprPool& pool) {
  auto it = s.terms.find(q);
  return it == s.terms.end() ? pool.integer(0) : it->second;
}

// The exact comparison of S^e with the expansion of the e-th power: true when
// it applied and agreed, false when it could not be carried out, and the
// refusal when a coefficient differs.
Result<bool, PuiseuxError> pxd_power_check(const PuiseuxSeries& s, ExprId shifted, ExprId h, std::uint64_t e,
                                           const BigRat& n, ExprPool& pool) {
  const BigRat v = s.terms.begin()->first;
  const BigRat be(static_cast<unsigned long>(e));
  const BigRat ne = n * be;
  Result<PuiseuxSeries, PuiseuxError> a = puiseux_pow(s, be, ne, pool);
  if (!a.ok()) return false;
  const ExprId f = simplify(pow_through(shifted, be, pool), pool).value;
  const BigRat t2 = a.value().order < ne ? a.value().order : ne;
  Result<std::optional<PuiseuxSeries>, PuiseuxError> b = puiseux_series_fallback(f, h, t2, pool);
  if (!b.ok() || !b.value()) return false;
  const BigRat t = b.value()->order < t2 ? b.value()->order : t2;
  if (t <= v * be) return false;
  std::vector<BigRat> exponents;
  for (const PuiseuxSeries* x : {&a.value(), &*b.value()}) {
    for (const auto& [q, c] : x->terms)
      if (q < t) exponents.push_back(q);
  }
  std::sort(exponents.begin(), exponents.end());
  exponents.erase(std::unique(exponents.begin(), exponents.end()), exponents.end());
  for (const BigRat& q : exponents) {
    const ExprId ca = pxd_coefficient(a.value(), q, pool);
    const ExprId cb = pxd_coefficient(*b.value(), q, pool);
    const ExprId d = simplify(pool.add({ca, pool.mul({pool.integer(-1), cb})}), pool).value;
    if (pxd_is_zero(d, pool)) continue;
    std::optional<double> delta = eval_f64(d, {}, pool);
    if (!delta) return false;
    if (std::abs(*delta) <= 1e-9) continue;
    return err(pxd_unverified(Verification::PowerMismatch));
  }
  return true;
}

// --- the numeric check ---------------------------------------------------------------

struct PxdRow {
  double t;
  double r;
  double floor;
};

enum class RungVerdict : std::uint8_t { NothingMeasured, AtFloor, NonMonotone, Measured };

struct RungReading {
  RungVerdict verdict = RungVerdict::NothingMeasured;
  double slope = 0.0;
};

std::vector<double> pxd_sample_points(double q) {
  static constexpr double kFixed[] = {0.25, 0.0625, 0.015625, 0.00390625, 0.0009765625};
  std::vector<double> points;
  if (q >= 0.5) {
    for (double c : {1e-3, 1e-5, 1e-7, 1e-9, 1e-10, 1e-11}) {
      const double cand = std::min(std::pow(c, 1.0 / q), 0.25);
      if (!points.empty() && std::abs(cand - points.back()) <= 2.220446049250313e-16 * std::max(std::abs(cand), 1.0)) {
        continue;
      }
      points.push_back(cand);
    }
    if (points.size() >= 2) return points;
  }
  return {std::begin(kFixed), std::end(kFixed)};
}

RungReading pxd_classify(const std::vector<PxdRow>& rows, double q) {
  RungReading out;
  if (rows.size() < 2) return out;
  std::size_t i0 = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!(rows[i].r > rows[i].floor)) {
      i0 = i;
      break;
    }
  }
  std::size_t usable = rows.size();
  if (q > 0) {
    for (std::size_t i = i0 + 1; i < rows.size(); ++i) {
      if (rows[i].r > rows[i].floor) {
        out.verdict = RungVerdict::NonMonotone;
        return out;
      }
    }
    usable = i0;
  }
  out.verdict = RungVerdict::AtFloor;
  if (usable <= 1) return out;
  std::vector<std::size_t> strong;
  for (std::size_t i = 0; i < usable; ++i)
    if (rows[i].r > 100.0 * rows[i].floor) strong.push_back(i);
  std::size_t a = 0;
  std::size_t b = usable - 1;
  if (strong.size() >= 2) {
    a = strong[strong.size() - 2];
    b = strong.back();
  }
  const PxdRow& ra = rows[a];
  const PxdRow& rb = rows[b];
  if (ra.r > 0 && rb.r > 0 && ra.t > rb.t) {
    const double slope = std::log(ra.r / rb.r) / std::log(ra.t / rb.t);
    if (std::isfinite(slope)) {
      out.verdict = RungVerdict::Measured;
      out.slope = slope;
    }
  }
  return out;
}

struct PxdEvidence {
  std::uint64_t rungs = 0;
  std::uint64_t conclusive = 0;
  double worst_margin = std::numeric_limits<double>::infinity();
};

// One rung: the partial sum of the first k terms against the function, the
// residual claimed to decay like t^q.
std::optional<PuiseuxError> pxd_rung(ExprId expr, ExprId var, double p, const F64Bindings& assignment,
                                     const std::vector<std::pair<BigRat, ExprId>>& terms, std::size_t k,
                                     const BigRat& n, double tolerance, PxdEvidence& ev, const ExprPool& pool) {
  const double q = rational_to_f64(k < terms.size() ? terms[k].first : n);
  if (!std::isfinite(q)) return pxd_unverified(Verification::NothingMeasured);
  const std::vector<double> points = pxd_sample_points(q);
  ev.rungs += 1;
  std::vector<double> coeff_values;
  bool coefficients_ok = true;
  for (std::size_t i = 0; i < k; ++i) {
    std::optional<double> c = eval_f64(terms[i].second, assignment, pool);
    if (!c) {
      coefficients_ok = false;
      break;
    }
    coeff_values.push_back(*c);
  }
  std::vector<PxdRow> rows;
  for (double t : points) {
    if (!coefficients_ok) break;
    if (!(t > 0) || !std::isfinite(t)) continue;
    // The series is summed at the distance the function is evaluated at:
    // p + t rounds, and at p = −1/2, t = 1e−11 the rounding moves h by a
    // relative 5e−6, which an exponent below the claimed one would read as a
    // residual that does not decay. (p + t) − p is exact.
    const double x_at = p + t;
    const double h = x_at - p;
    if (!(h > 0)) continue;
    F64Bindings at = assignment;
    at[var] = x_at;
    std::optional<double> f = eval_f64(expr, at, pool);
    if (!f || !std::isfinite(*f)) continue;
    double sum = 0.0;
    double largest = 0.0;
    bool ok = true;
    for (std::size_t i = 0; i < k; ++i) {
      const double term = coeff_values[i] * std::pow(h, rational_to_f64(terms[i].first));
      if (!std::isfinite(term)) {
        ok = false;
        break;
      }
      sum += term;
      largest = std::max(largest, std::abs(term));
    }
    const double r = std::abs(*f - sum);
    if (!ok || !std::isfinite(r)) continue;
    rows.push_back({h, r, 1e-11 * std::max({std::abs(*f), largest, 1.0})});
  }
  const RungReading reading = pxd_classify(rows, q);
  switch (reading.verdict) {
    case RungVerdict::NonMonotone: return pxd_unverified(Verification::ResidualDecay);
    case RungVerdict::Measured:
      if (reading.slope - q < -tolerance) return pxd_unverified(Verification::ResidualDecay);
      ev.conclusive += 1;
      ev.worst_margin = std::min(ev.worst_margin, reading.slope - q);
      return std::nullopt;
    case RungVerdict::NothingMeasured:
      if (k == terms.size()) return pxd_unverified(Verification::NothingMeasured);
      return std::nullopt;
    case RungVerdict::AtFloor: return std::nullopt;
  }
  return std::nullopt;
}

ExprId pxd_assemble(const std::vector<std::pair<BigRat, ExprId>>& terms, ExprId h_expr, const BigRat& n,
                    ExprPool& pool) {
  std::vector<ExprId> parts;
  parts.reserve(terms.size() + 1);
  for (const auto& [q, c] : terms) parts.push_back(pool.mul({c, pow_rational_exp_simplified(pool, h_expr, q)}));
  parts.push_back(pool.big_o(pow_rational_exp_simplified(pool, h_expr, n)));
  return pool.add(std::move(parts));
}

void pxd_collect(ExprId e, ExprId var, const ExprPool& pool, PuiseuxParameters& out) {
  if (!out.supported) return;
  // Each distinct node once, in the order of a walk through every path (a
  // shared chain is a tree of exponential size).
  search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return Search::Skip;
      case NodeKind::Symbol:
        if (id != var && std::find(out.symbols.begin(), out.symbols.end(), id) == out.symbols.end()) {
          out.symbols.push_back(id);
        }
        return Search::Skip;
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Func:
      case NodeKind::Pow: return Search::Descend;
      default: out.supported = false; return Search::Found;
    }
  });
}

}  // namespace

ExprId pow_through(ExprId e, const BigRat& p, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> factors = m->args;
    std::vector<ExprId> out;
    out.reserve(factors.size());
    for (ExprId f : factors) out.push_back(pow_through(f, p, pool));
    return pool.mul(std::move(out));
  }
  if (const auto* pw = std::get_if<node::Pow>(&n)) {
    const ExprId base = pw->base;
    if (std::optional<BigRat> r = rational_value_of(pw->exp, pool)) return pow_rational_exp(pool, base, *r * p);
  }
  if (const auto* f = std::get_if<node::Func>(&n); f != nullptr && f->name == "sqrt" && f->args.size() == 1) {
    const ExprId arg = f->args[0];
    return pow_rational_exp(pool, arg, p / 2);
  }
  return pow_rational_exp(pool, e, p);
}

PuiseuxParameters collect_parameters(ExprId expr, ExprId var, const ExprPool& pool) {
  PuiseuxParameters out;
  pxd_collect(expr, var, pool, out);
  return out;
}

Result<PuiseuxExpansion, PuiseuxError> puiseux_series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                                      ExprPool& pool) {
  if (order == 0) return err(pxd_error(PuiseuxError::Kind::OrderTooSmall));
  PuiseuxCeilingScope ceilings(pool);
  const ExactTaylorRouteOff differentiate_only;

  // A branch cut or a pole met off the real line: the expansion of the
  // principal value there is that of one side of the cut at best.
  if (meets_cut_off_real_line(expr, var, point, pool)) {
    PuiseuxError no = pxd_error(PuiseuxError::Kind::NoExpansion);
    no.obstruction = Obstruction::IndeterminateCoefficient;
    return err(std::move(no));
  }
  const ExprId h = pool.symbol("__pxi", Domain::Real);
  SubsMapping shift;
  shift.emplace(var, pool.add({point, h}));
  const ExprId shifted = subs(expr, shift, pool);
  const BigRat n(static_cast<unsigned long>(order));

  Result<PuiseuxSeries, PuiseuxError> expanded = puiseux_expand_node(shifted, h, n, 0, pool);
  if (!expanded.ok()) return err(std::move(expanded).error());
  PuiseuxSeries s = std::move(expanded).value();
  if (s.order < n) return err(pxd_error(PuiseuxError::Kind::NotReached));
  puiseux_truncate(s, n);
  // A coefficient holding ∞ (an input such as ∞·x) is no number: there is
  // nothing to verify it against.
  for (const auto& [q, c] : s.terms) {
    if (pool.holds_infinity(c)) {
      PuiseuxError no = pxd_error(PuiseuxError::Kind::NoExpansion);
      no.obstruction = Obstruction::IndeterminateCoefficient;
      return err(std::move(no));
    }
  }

  PuiseuxExpansion out;
  std::optional<std::uint64_t> e = pxd_ramification(s);
  if (!e) {
    PuiseuxError no = pxd_error(PuiseuxError::Kind::NoExpansion);
    no.obstruction = Obstruction::RamificationTooLarge;
    return err(std::move(no));
  }
  out.ramification = *e;
  out.remainder_order = n;
  out.h_expr = series_base(var, point, pool);
  out.terms.assign(s.terms.begin(), s.terms.end());

  if (*e >= 2 && !s.terms.empty()) {
    Result<bool, PuiseuxError> check = pxd_power_check(s, shifted, h, *e, n, pool);
    if (!check.ok()) return err(std::move(check).error());
    out.power_check_passed = check.value();
  }

  std::optional<double> p = eval_f64(point, {}, pool);
  if (!p || !std::isfinite(*p)) return err(pxd_unverified(Verification::NothingMeasured));
  const PuiseuxParameters params = collect_parameters(expr, var, pool);
  if (!params.supported || params.symbols.size() > 3) return err(pxd_unverified(Verification::NothingMeasured));
  static constexpr double kFirst[] = {0.6180339887498949, 1.3195079107728942, 2.23606797749979};
  static constexpr double kSecond[] = {1.7320508075688772, 0.4142135623730951, 2.6457513110645907};
  std::vector<F64Bindings> assignments;
  if (params.symbols.empty()) {
    assignments.emplace_back();
  } else {
    for (const double* values : {kFirst, kSecond}) {
      F64Bindings b;
      for (std::size_t i = 0; i < params.symbols.size(); ++i) b[params.symbols[i]] = values[i];
      assignments.push_back(std::move(b));
    }
  }
  const double tolerance = std::min(0.55 / static_cast<double>(std::max<std::uint64_t>(*e, 1)), 0.4);
  PxdEvidence evidence;
  for (const F64Bindings& assignment : assignments) {
    for (std::size_t k = 0; k <= out.terms.size(); ++k) {
      if (std::optional<PuiseuxError> refused =
              pxd_rung(expr, var, *p, assignment, out.terms, k, n, tolerance, evidence, pool)) {
        return err(std::move(*refused));
      }
    }
  }
  if (evidence.conclusive == 0) return err(pxd_unverified(Verification::NothingMeasured));
  out.rungs = evidence.rungs;
  out.conclusive_rungs = evidence.conclusive;
  out.worst_margin = std::isfinite(evidence.worst_margin) ? evidence.worst_margin : 0.0;
  out.expr = pxd_assemble(out.terms, out.h_expr, n, pool);
  return out;
}

}  // namespace veltrane
