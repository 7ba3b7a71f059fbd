// The numeric derivative check on y² = P (see the header).
#include "integrate/algebraic/numeric_derivative_check.hpp"

#include <cmath>

#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// Tests a candidate antiderivative by differentiating it symbolically and comparing the result
// with Σ R_j·√P^j at sample points. numeric_derivative_check builds the derivative and the
// integrand expression once, then has ndc_at judge each point. One rejection fails the candidate,
// and at least two agreements are needed to pass. eval_check_f64 supplies the derivative's value
// by walking its expression tree, while the integrand is computed in doubles straight from the
// rational functions.
double ndc_horner(const QPoly& p, double x) {
  double v = 0.0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i].get_d();
  return v;
}

// The verdict at one point: the point is unusable (P too small), agrees,
// or rejects the candidate.
enum class NdcPoint { Skipped, Agrees, Rejects };

// Σ R_j·√P^j as an expression, for the check at the working precision of balls.
ExprId ndc_integrand_expr(const std::vector<RatFn>& integrand, const QPoly& P, ExprId var, ExprPool& pool) {
  const ExprId y = pool.func("sqrt", {qpoly_to_expr(P, var, pool)});
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < integrand.size(); ++j) {
    const RatFn& r = integrand[j];
    terms.push_back(
        pool.mul({qpoly_to_expr(r.num, var, pool), pool.pow(qpoly_to_expr(r.den, var, pool), pool.integer(-1)),
                  pool.pow(y, pool.integer(static_cast<std::int64_t>(j)))}));
  }
  // An empty integrand is 0 here, matching the J = 0 that ndc_at then computes.
  return terms.empty() ? pool.integer(0) : pool.add(std::move(terms));
}

// P is tested before the derivative is evaluated, so a point where the root is not usable counts
// neither for nor against the candidate.
NdcPoint ndc_at(ExprId dF, const std::vector<RatFn>& integrand, ExprId integrand_expr, const QPoly& P, ExprId var,
                const ExprPool& pool, double x, bool check_with_balls) {
  const double p = ndc_horner(P, x);
  if (!(p > 1e-6)) return NdcPoint::Skipped;
  const std::optional<double> v = eval_check_f64(dF, var, pool, x);
  // A derivative that cannot be evaluated rejects instead of skipping, so an unsupported function
  // in it fails the candidate at the first usable point.
  if (!v) return NdcPoint::Rejects;
  const double s = std::sqrt(p);
  double J = 0.0;
  double sj = 1.0;
  for (const RatFn& r : integrand) {
    // sj holds √P^j when term j is added. With P(x) = 4 and R = {1, 3} the sum is 1·1 + 3·2 = 7.
    J += ndc_horner(r.num, x) / ndc_horner(r.den, x) * sj;
    sj *= s;
  }
  // A pole of some R_j makes J infinite or NaN, and a logarithm of a negative number makes the
  // derivative NaN. This must precede the tolerance test, where a NaN difference compares false
  // and would slip through as agreement.
  if (!std::isfinite(*v) || !std::isfinite(J)) return NdcPoint::Rejects;
  // The tolerance is absolute for small J and relative for large J: 1e-6 at J = 0, 1e-3 at |J| =
  // 999.
  if (std::fabs(*v - J) > 1e-6 * (1.0 + std::fabs(J))) return NdcPoint::Rejects;
  // Within 1e-6·(1 + |J|) of a small integrand any small candidate agrees;
  // the values must also agree at the working precision of balls.
  if (check_with_balls && ball_values_disagree(dF, integrand_expr, var, x, F64Bindings{}, pool))
    return NdcPoint::Rejects;
  return NdcPoint::Agrees;
}

}  // namespace

// Evaluates recursively, and one operand without a value leaves the whole expression without one.
// Node kinds outside the switch, and functions other than the four listed, give nothing. An
// undefined real operation is different: it returns a NaN inside the optional, which the caller
// has to test for.
std::optional<double> eval_check_f64(ExprId e, ExprId var, const ExprPool& pool, double x) {
  if (e == var) return x;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return std::get<node::Integer>(n).value.get_d();
    case NodeKind::Rational: return std::get<node::Rational>(n).value.get_d();
    case NodeKind::Add: {
      double s = 0.0;
      for (ExprId a : std::get<node::Add>(n).args) {
        const std::optional<double> v = eval_check_f64(a, var, pool, x);
        if (!v) return std::nullopt;
        s += *v;
      }
      return s;
    }
    case NodeKind::Mul: {
      double s = 1.0;
      for (ExprId a : std::get<node::Mul>(n).args) {
        const std::optional<double> v = eval_check_f64(a, var, pool, x);
        if (!v) return std::nullopt;
        s *= *v;
      }
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const std::optional<double> b = eval_check_f64(p.base, var, pool, x);
      if (!b) return std::nullopt;
      const std::optional<double> k = eval_check_f64(p.exp, var, pool, x);
      if (!k) return std::nullopt;
      // A negative base with a fractional exponent gives NaN, so (−8)^(1/3) has no usable value in
      // this form, while cbrt(−8) gives −2.
      return std::pow(*b, *k);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return std::nullopt;
      const bool known = f.name == "exp" || f.name == "log" || f.name == "sqrt" || f.name == "cbrt";
      if (!known) return std::nullopt;
      const std::optional<double> a = eval_check_f64(f.args[0], var, pool, x);
      if (!a) return std::nullopt;
      if (f.name == "exp") return std::exp(*a);
      if (f.name == "log") return std::log(*a);
      if (f.name == "sqrt") return std::sqrt(*a);
      return std::cbrt(*a);
    }
    default: return std::nullopt;
  }
}

bool numeric_derivative_check(ExprId F, const std::vector<RatFn>& integrand, const QPoly& P, ExprId var, ExprPool& pool,
                              std::span<const double> points) {
  const std::optional<ExprId> d = diff_value(F, var, pool);
  if (!d) return false;
  const ExprId dF = simplify(*d, pool).value;
  const ExprId J = ndc_integrand_expr(integrand, P, var, pool);
  int agree = 0;
  for (double x : points) {
    // The ball comparison runs until two points have agreed, so both agreements needed to pass
    // have met it; later points are judged in doubles alone. The loop does not stop at two,
    // because a later point can still reject.
    const NdcPoint r = ndc_at(dF, integrand, J, P, var, pool, x, agree < 2);
    if (r == NdcPoint::Rejects) return false;
    if (r == NdcPoint::Agrees) ++agree;
  }
  if (agree >= 2) return true;
  // Too few usable points on the positive side: the negatives, in order.
  for (double x : points) {
    // The count carries over, so one agreement at a listed point and one at a mirrored point are
    // enough. A rejection here is as final as in the first pass.
    const NdcPoint r = ndc_at(dF, integrand, J, P, var, pool, -x, agree < 2);
    if (r == NdcPoint::Rejects) return false;
    if (r == NdcPoint::Agrees) ++agree;
  }
  // False also covers the undecided case, such as P too small at nearly all the points tried.
  return agree >= 2;
}

bool numeric_check_on_curve(ExprId F, const std::vector<RatFn>& integrand, const QPoly& P, ExprId var, ExprPool& pool) {
  return numeric_derivative_check(F, integrand, P, var, pool, kCheckPointsFive);
}

}  // namespace veltrane
