// The antiderivative gate (see the header).
//
// The fit: the basis derivatives are sampled where the target is finite,
// the least-squares coefficients solved from the normal equations, the fit
// rejected when a row misses by more than max_misfit relative to |y| + 1,
// and each coefficient snapped to a small fraction when one lies within the
// snap tolerance (0.49999999997 becomes 1/2).
//
// The check of one candidate F: D = simplify(F′), r = D − f. The exact stage
// asks whether r simplifies to a numeric zero; the sampling stage compares
// D and f at the plan's points (a non-finite D where f is finite is a
// mismatch at once); the box stage encloses the simplified residual on the
// plan's boxes with bound_on_box, certifying a box whose bound is at most
// tol and splitting one that fails, within max_boxes enclosures.

#include "integrate/antiderivative_gate.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "eval/f64_tape.hpp"
#include "integrate/algebraic/box_search.hpp"
#include "integrate/antiderivative_check.hpp"
#include "simplify/egraph_simplify.hpp"
#include "simplify/simplify.hpp"
#include "validated/range_enclosure.hpp"

namespace veltrane {
namespace {

// The shortest decimal that reads back to the same double, without exponent.
std::string ag_plain(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Exponent form with three decimals and no padded exponent: 1.000e-7.
std::string ag_exp3(double v) {
  if (!std::isfinite(v)) return ag_plain(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3e", v);
  std::string s(buf);
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string ex = s.substr(e + 1);
  std::string sign;
  if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) {
    if (ex[0] == '-') sign = "-";
    ex.erase(0, 1);
  }
  while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
  return mant + "e" + sign + ex;
}

std::uint8_t ag_level(const GateVerdict& v) {
  if (std::holds_alternative<GateExact>(v)) return 2;
  if (std::holds_alternative<GateCertified>(v)) return 1;
  return 0;
}

GateVerdict ag_apply_min_level(GateVerdict v, std::uint8_t min_level) {
  if (!gate_accepts(v)) return v;
  const std::uint8_t level = ag_level(v);
  if (level < min_level) return GateFailed{GateLevelBelow{level, min_level}};
  return v;
}

}  // namespace

bool gate_accepts(const GateVerdict& v) {
  return std::holds_alternative<GateCertified>(v) || std::holds_alternative<GateExact>(v) ||
         std::holds_alternative<GateSampled>(v);
}

ExprId negate_distributed(ExprId e, ExprPool& pool) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    const IdList terms = a->args;
    std::vector<ExprId> out;
    for (ExprId t : terms) out.push_back(negate_distributed(t, pool));
    return pool.add(std::move(out));
  }
  return pool.mul({pool.integer(-1), e});
}

bool is_literal_zero(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.get_num() == 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return f->value.to_f64() == 0.0;
  return false;
}

std::optional<std::vector<ExprId>> collect_generator_substitution_terms(const std::vector<ExprId>& basis, ExprId var,
                                                                        ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId b : basis) {
    const std::optional<ExprId> d = diff_value(b, var, pool);
    if (!d) return std::nullopt;
    out.push_back(simplify(*d, pool).value);
  }
  return out;
}

std::optional<std::vector<double>> least_squares_solve(const std::vector<std::vector<double>>& rows,
                                                       const std::vector<double>& rhs, std::size_t n) {
  if (n == 0) return std::nullopt;
  for (const auto& row : rows) {
    if (row.size() != n) return std::nullopt;
  }
  // Householder QR of the rows: the least-squares solution of the normal
  // equations without squaring the condition number, so nearly dependent
  // basis derivatives still give coefficients that snap to small fractions.
  const std::size_t m = std::min(rows.size(), rhs.size());
  if (m < n) return std::nullopt;
  std::vector<std::vector<double>> A(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(m));
  std::vector<double> b(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(m));
  std::vector<double> v(m);
  for (std::size_t k = 0; k < n; ++k) {
    double norm2 = 0.0;
    for (std::size_t i = k; i < m; ++i) norm2 += A[i][k] * A[i][k];
    // The diagonal of R squared is the pivot of the normal equations.
    if (!(norm2 >= 1e-12)) return std::nullopt;
    const double norm = std::sqrt(norm2);
    const double alpha = A[k][k] > 0 ? -norm : norm;
    double vnorm2 = 0.0;
    for (std::size_t i = k; i < m; ++i) {
      v[i] = A[i][k] - (i == k ? alpha : 0.0);
      vnorm2 += v[i] * v[i];
    }
    if (vnorm2 > 0) {
      for (std::size_t j = k; j < n; ++j) {
        double dot = 0.0;
        for (std::size_t i = k; i < m; ++i) dot += v[i] * A[i][j];
        const double f = 2 * dot / vnorm2;
        for (std::size_t i = k; i < m; ++i) A[i][j] -= f * v[i];
      }
      double dot = 0.0;
      for (std::size_t i = k; i < m; ++i) dot += v[i] * b[i];
      const double f = 2 * dot / vnorm2;
      for (std::size_t i = k; i < m; ++i) b[i] -= f * v[i];
    }
  }
  std::vector<double> c(n);
  for (std::size_t jj = n; jj-- > 0;) {
    double t = b[jj];
    for (std::size_t l = jj + 1; l < n; ++l) t -= A[jj][l] * c[l];
    c[jj] = t / A[jj][jj];
    if (!std::isfinite(c[jj])) return std::nullopt;
  }
  return c;
}

double gate_snap_coefficient(double c, const GateTolerances& tol) {
  double proposal = c;
  if (std::abs(c) < 1e-9) {
    proposal = 0.0;
  } else {
    const std::int64_t max_q = std::max<std::int64_t>(tol.max_denominator, 1);
    for (std::int64_t q = 1; q <= max_q; ++q) {
      const double n = std::round(c * static_cast<double>(q));  // halves away from zero
      const double r = n / static_cast<double>(q);
      if (std::abs(r - c) < (std::abs(c) + 1) * 1e-9) {
        proposal = r;
        break;
      }
    }
  }
  return std::abs(proposal - c) < (std::abs(c) + 1) * tol.snap_tol ? proposal : c;
}

std::optional<std::vector<double>> gate_sample_check(const std::vector<ExprId>& basis, ExprId var,
                                                     const std::vector<double>& points, const F64Target& target,
                                                     const GateTolerances& tol, ExprPool& pool) {
  const std::optional<std::vector<ExprId>> q = collect_generator_substitution_terms(basis, var, pool);
  if (!q || basis.empty() || points.empty()) return std::nullopt;
  // Each derivative compiled once for all points (values as eval_f64_at's).
  std::vector<F64Tape> tapes;
  tapes.reserve(q->size());
  for (ExprId d : *q) tapes.emplace_back(d, var, pool);
  std::vector<std::vector<double>> rows;
  std::vector<double> ys;
  for (double p : points) {
    const std::optional<double> y = target(p);
    if (!y || !std::isfinite(*y)) continue;
    std::vector<double> row;
    for (const F64Tape& d : tapes) {
      const std::optional<double> v = d(p);
      if (!v || !std::isfinite(*v)) break;
      row.push_back(*v);
    }
    if (row.size() != q->size()) continue;
    rows.push_back(std::move(row));
    ys.push_back(*y);
  }
  if (rows.size() <= basis.size()) return std::nullopt;
  std::optional<std::vector<double>> c = least_squares_solve(rows, ys, basis.size());
  if (!c) return std::nullopt;
  double misfit = 0.0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double dot = 0.0;
    for (std::size_t j = 0; j < c->size(); ++j) dot += rows[r][j] * (*c)[j];
    const double d = std::abs(dot - ys[r]) / (std::abs(ys[r]) + 1);
    if (d > misfit) misfit = d;  // a NaN term leaves the maximum alone
  }
  if (!std::isfinite(misfit) || misfit > tol.max_misfit) return std::nullopt;
  for (double& v : *c) v = gate_snap_coefficient(v, tol);
  return c;
}

std::optional<ExprId> gate_residual(const std::vector<ExprId>& basis, const std::vector<double>& coefficients,
                                    const GateTolerances& tol, const CoefficientRecognizer& recognize, ExprPool& pool) {
  std::vector<ExprId> terms;
  const std::size_t n = std::min(basis.size(), coefficients.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(coefficients[i]) >= tol.drop_below)
      terms.push_back(pool.mul({recognize(pool, coefficients[i]), basis[i]}));
  }
  if (terms.empty()) return std::nullopt;
  return simplify(pool.add(std::move(terms)), pool).value;
}

// The agreeing samples that are also compared with balls.
constexpr std::uint64_t kGateBallPoints = 2;

GateVerdict gate_box_enclosure(ExprId F, const GateIntegrand& integrand, ExprId var, const NumericCheckPlan& plan,
                               const GateOptions& options, ExprPool& pool) {
  const std::optional<ExprId> raw = diff_value(F, var, pool);
  if (!raw) return GateFailed{GateDerivativeFailed{}};
  const ExprId D = simplify(*raw, pool).value;
  const ExprId f = integrand.f;
  const ExprId r = pool.add({D, negate_distributed(f, pool)});

  if (options.exact_first) {
    const ExprId s = simplify(r, pool).value;
    if (is_literal_zero(s, pool)) return ag_apply_min_level(GateExact{}, options.min_level);
    if (options.use_egraph && is_literal_zero(egraph_simplify(s, pool, EgraphConfig{}).value, pool)) {
      return ag_apply_min_level(GateExact{}, options.min_level);
    }
    if (options.exact_zero && options.exact_zero(s)) return ag_apply_min_level(GateExact{}, options.min_level);
  }

  std::uint64_t agreed = 0;
  // D and f compiled once for the plan's points (values as eval_f64_at's).
  const F64Tape D_at(D, var, pool);
  std::optional<F64Tape> f_at;
  if (integrand.evaluator == nullptr) f_at.emplace(f, var, pool);
  std::optional<BallPointWalks> balls;  // made at the first point that needs it
  for (double p : plan.points) {
    if (!std::isfinite(p)) continue;
    if (plan.in_domain && !plan.in_domain(p)) continue;
    const std::optional<double> fp = integrand.evaluator != nullptr ? (*integrand.evaluator)(p) : (*f_at)(p);
    if (!fp || !std::isfinite(*fp)) continue;
    const std::optional<double> dp = D_at(p);
    if (!dp) continue;
    if (!std::isfinite(*dp)) return GateSampleMismatch{p, std::numeric_limits<double>::infinity(), options.sample_tol};
    const double diff = std::abs(*dp - *fp);
    if (diff > options.sample_tol * (1 + std::abs(*fp))) return GateSampleMismatch{p, diff, options.sample_tol};
    // Agreement in doubles within the tolerance is not enough: a candidate
    // built from constants that are roundings of irrational numbers agrees
    // there too, and is told apart at the working precision of balls. A wrong
    // constant shows at any point, so the first few agreeing points serve.
    if (options.ball_check && agreed < kGateBallPoints) {
      if (!balls) balls.emplace(var, pool);
      if (ball_values_disagree(D, f, var, p, F64Bindings{}, pool, *balls)) {
        return GateSampleMismatch{p, diff, options.sample_tol};
      }
    }
    ++agreed;
  }
  if (agreed < options.min_samples) return GateFailed{GateTooFewSamples{agreed, options.min_samples}};
  GateVerdict sampled = GateSampled{agreed, options.sample_tol};
  if (options.box_stage == BoxStage::Off) return ag_apply_min_level(std::move(sampled), options.min_level);

  const BoxEnclosureSettings& box = options.box;
  const ExprId R = simplify(r, pool).value;
  std::string text = "the caller supplied no in-domain box";
  std::deque<GateWorkItem> queue;
  if (!plan.boxes.empty()) {
    for (const auto& [lo, hi] : collect_finite_boxes(plan.boxes, R, var, pool)) queue.push_back({lo, hi, 0});
    text = "no box survived the f64 pre-screen";
  }
  std::vector<CertifiedBox> certified;
  double largest = 0.0;
  std::uint64_t taken = 0;
  while (!queue.empty() && taken < box.max_boxes) {
    // Each box is a full range enclosure of the residual, which for a long
    // candidate takes a while: the budget ends the stage, and the caller
    // that polls next reports the stop.
    if (poll_budget()) {
      text = "the budget ended the box stage";
      break;
    }
    const GateWorkItem item = queue.front();
    queue.pop_front();
    ++taken;
    const BoundOptions bo{box.order, box.tol, box.max_subdivisions, box.prec};
    auto enc = bound_on_box(R, pool, std::vector<BoxBound>{BoxBound{item.lo, var, item.hi}}, bo);
    const std::string where = "[" + ag_plain(item.lo) + ", " + ag_plain(item.hi) + "]";
    if (enc.ok()) {
      const double L = enc.value().ball.lo_f64();
      const double U = enc.value().ball.hi_f64();
      // A NaN end is ignored unless both are NaN.
      const double M = std::isnan(L) ? std::abs(U) : std::isnan(U) ? std::abs(L) : std::max(std::abs(L), std::abs(U));
      if (std::isfinite(M) && M <= box.tol) {
        certified.push_back(CertifiedBox{item.lo, item.hi, M});
        largest = std::max(largest, M);
        continue;
      }
      if (!std::isfinite(M)) {
        text = "enclosure on " + where + " is not finite";
      } else {
        text = "residual bound " + ag_exp3(M) + " on " + where + " exceeds the tolerance " + ag_exp3(box.tol) +
               " (budget exhausted: " + (enc.value().budget_exhausted ? "true" : "false") + ")";
      }
    } else {
      text = where + ": " + enc.error().display();
    }
    subdivide_box(item, R, var, pool, queue);
  }
  if (!certified.empty()) {
    return ag_apply_min_level(GateCertified{std::move(certified), largest, agreed, options.sample_tol},
                              options.min_level);
  }
  if (options.box_stage == BoxStage::Required) return GateFailed{std::move(text)};
  return ag_apply_min_level(std::move(sampled), options.min_level);
}

std::optional<std::pair<GateVerdict, ExprId>> antiderivative_gate(
    const std::vector<std::vector<ExprId>>& bases, const std::vector<double>& fit_points, const F64Target& target,
    const CoefficientRecognizer& recognize, const GateIntegrand& integrand, ExprId var, const NumericCheckPlan& plan,
    const GateTolerances& tol, const GateOptions& options, ExprPool& pool) {
  for (const auto& basis : bases) {
    const std::optional<std::vector<double>> c = gate_sample_check(basis, var, fit_points, target, tol, pool);
    if (!c) continue;
    const std::optional<ExprId> F = gate_residual(basis, *c, tol, recognize, pool);
    if (!F) continue;
    GateVerdict v = gate_box_enclosure(*F, integrand, var, plan, options, pool);
    if (gate_accepts(v)) return std::pair{std::move(v), *F};
  }
  return std::nullopt;
}

}  // namespace veltrane
