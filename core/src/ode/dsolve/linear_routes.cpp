// Equations of order two and higher. Both routes first read the equation as
// a linear form c0·y + c1·y' + ... + cn·y⁽ⁿ⁾ − r, the coefficients being the
// partial derivatives of F in y and its derivatives; an equation that is not
// linear in them is refused there.
//
// Order three and more: only constant coefficients are solved. Order two
// tries, in this order, constant coefficients (whose answer or failure is
// final), the Euler–Cauchy form a2·x²·y'' + a1·x·y' + a0·y = r with numeric
// ak (basis x^μ from the indicial equation, with log x for a double root and
// cos/sin(β·log x) for a complex pair), and reduction of order from a first
// solution among fixed candidates. Real indicial roots that are not rational
// are declined before any assembly (x^μ with an irrational μ is no power the
// gate can differentiate), and when reduction of order finds nothing either
// the refusal says so. The last two attach C1, C2 to their
// basis, add a particular solution by variation of parameters and verify;
// a candidate that fails the gate lets the next route run. The constants a
// declined assembly drew are not given back, so a reduction-of-order answer
// after a declined Euler–Cauchy assembly numbers its constants on from there.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "integrate/risch/constant_field.hpp"
#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::dsolve_detail {

namespace {

bool mentions_any(const ExprPool& pool, ExprId e, const std::vector<ExprId>& symbols) {
  for (ExprId s : symbols) {
    if (contains(pool, e, s)) return true;
  }
  return false;
}

bool any_coefficient_has_x(const LinearForm& form, ExprId x, const ExprPool& pool) {
  for (ExprId c : form.coefficients) {
    if (contains(pool, c, x)) return true;
  }
  return false;
}

// c·x^(−k), expanded: the Euler–Cauchy coefficient a_k when it is free of x.
ExprId euler_cauchy_quotient(ExprId c, ExprId x, int k, ExprPool& pool) {
  return k == 0 ? expanded_value(c, pool) : expanded_value(pool.mul({c, pool.pow(x, pool.integer(-k))}), pool);
}

// The numeric value of c·x^(−k), when it is one.
std::optional<double> euler_cauchy_coefficient(ExprId c, ExprId x, int k, ExprPool& pool) {
  const ExprId q = euler_cauchy_quotient(c, x, k, pool);
  if (contains(pool, q, x)) return std::nullopt;
  return const_to_f64(q, pool);
}

// The exact value of c·x^(−k), when it is a rational number.
std::optional<BigRat> euler_cauchy_rational(ExprId c, ExprId x, int k, ExprPool& pool) {
  return node_rational_value(pool, euler_cauchy_quotient(c, x, k, pool));
}

// True when every c_k·x^(−k) is free of x: the equation has the Euler–Cauchy
// form, whether or not its coefficients are numbers.
bool euler_cauchy_shaped(ExprId c0, ExprId c1, ExprId c2, ExprId x, ExprPool& pool) {
  const ExprId cs[] = {c0, c1, c2};
  for (int k = 0; k < 3; ++k) {
    if (contains(pool, euler_cauchy_quotient(cs[k], x, k, pool), x)) return false;
  }
  return !is_zero_expanded(c2, pool);
}

// Why the Euler–Cauchy route cannot answer: its real indicial roots are not
// rational (x^μ with an irrational μ is no power diff differentiates, so no
// answer could pass the gate). With rational coefficients the discriminant
// of a2·μ² + (a1 − a2)·μ + a0 decides it exactly; otherwise a root the
// double arithmetic cannot name as a small fraction does.
std::optional<std::string> euler_cauchy_irrational_roots(ExprId c0, ExprId c1, ExprId c2, ExprId x, double a0,
                                                         double a1, double a2, ExprPool& pool) {
  const std::optional<BigRat> r0 = euler_cauchy_rational(c0, x, 0, pool);
  const std::optional<BigRat> r1 = r0 ? euler_cauchy_rational(c1, x, 1, pool) : std::nullopt;
  const std::optional<BigRat> r2 = r1 ? euler_cauchy_rational(c2, x, 2, pool) : std::nullopt;
  if (r2) {
    const BigRat b = *r1 - *r2;
    const BigRat disc = b * b - 4 * *r2 * *r0;
    if (disc > 0 && !rational_sqrt(disc)) {
      return "the discriminant " + fmt_rational(disc) + " of its indicial equation is not the square of a rational";
    }
    return std::nullopt;
  }
  const double b = a1 - a2;
  const double disc = b * b - 4 * a2 * a0;
  if (disc <= 1e-10) return std::nullopt;
  for (double mu : {(std::sqrt(disc) - b) / (2 * a2), (-b - std::sqrt(disc)) / (2 * a2)}) {
    if (const auto* f = std::get_if<node::Float>(&pool.get(float_to_exact(pool, mu)))) {
      return "its indicial root " + bigfloat_text(f->value) + " is no rational number of small denominator";
    }
  }
  return std::nullopt;
}

// Why the indicial roots that the double arithmetic names cannot be taken:
// with rational coefficients each is confirmed exactly, since a near-double
// root (x²·y'' − x·y' + (1 + 10⁻¹⁶)·y) would otherwise give the basis x,
// x·log x, whose residual is too small for the gate's samples to see.
std::optional<std::string> euler_cauchy_unconfirmed_roots(ExprId c0, ExprId c1, ExprId c2, ExprId x, double a0,
                                                          double a1, double a2, ExprPool& pool) {
  const std::optional<BigRat> r0 = euler_cauchy_rational(c0, x, 0, pool);
  const std::optional<BigRat> r1 = r0 ? euler_cauchy_rational(c1, x, 1, pool) : std::nullopt;
  const std::optional<BigRat> r2 = r1 ? euler_cauchy_rational(c2, x, 2, pool) : std::nullopt;
  if (!r2) return std::nullopt;
  std::vector<CharRoot> roots;
  push_quadratic_roots(roots, a2, a1 - a2, a0);
  return unconfirmed_exact_root({*r0, *r1 - *r2, *r2}, roots, pool);
}

// The basis x^μ1, x^μ2 (or its log and cos/sin forms) of the indicial equation
// a2·μ² + (a1 − a2)·μ + a0 = 0.
std::vector<ExprId> euler_cauchy_basis(double a0, double a1, double a2, ExprId x, ExprPool& pool) {
  const double b = a1 - a2;
  const double disc = b * b - 4 * a2 * a0;
  const ExprId log_x = pool.func("log", {x});
  if (disc > 1e-10) {
    const double mu1 = (std::sqrt(disc) - b) / (2 * a2);
    const double mu2 = (-b - std::sqrt(disc)) / (2 * a2);
    return {expanded_value(pool.pow(x, float_to_exact(pool, mu1)), pool),
            expanded_value(pool.pow(x, float_to_exact(pool, mu2)), pool)};
  }
  if (std::abs(disc) <= 1e-10) {
    const ExprId y1 = power_of_var(x, -b / (2 * a2), pool);
    return {y1, expanded_value(pool.mul({y1, log_x}), pool)};
  }
  const ExprId p = power_of_var(x, -b / (2 * a2), pool);
  const ExprId u = scaled_by_float(log_x, std::sqrt(-disc) / (2 * a2), pool);
  return {expanded_value(pool.mul({p, pool.func("cos", {u})}), pool),
          expanded_value(pool.mul({p, pool.func("sin", {u})}), pool)};
}

}  // namespace

ExprId power_of_var(ExprId x, double k, ExprPool& pool) {
  return expanded_value(pool.pow(x, float_to_exact(pool, k)), pool);
}

ExprId scaled_by_float(ExprId e, double c, ExprPool& pool) {
  return expanded_value(pool.mul({float_to_exact(pool, c), e}), pool);
}

Result<LinearForm, DsolveError> linear_ode_check(const DsolveProblem& problem, ExprPool& pool) {
  std::vector<ExprId> dependent{problem.y};
  dependent.insert(dependent.end(), problem.derivs.begin(), problem.derivs.end());
  LinearForm form;
  for (ExprId s : dependent) {
    auto c = differentiate_or_message(problem.equation, s, pool);
    if (!c.ok()) return err(std::move(c.error()));
    if (mentions_any(pool, c.value(), dependent)) {
      return err(DsolveError::unsupported("equation is not linear in y and its derivatives"));
    }
    form.coefficients.push_back(expanded_value(c.value(), pool));
  }
  ExprId m = problem.equation;
  for (std::size_t k = 0; k < dependent.size(); ++k) {
    m = simplified_difference(m, expanded_value(pool.mul({form.coefficients[k], dependent[k]}), pool), pool);
  }
  if (mentions_any(pool, m, dependent)) return err(DsolveError::unsupported("equation is not affine in derivatives"));
  form.rhs = expanded_value(neg(m, pool), pool);
  return form;
}

Solutions dsolve_higher_order(const DsolveProblem& problem, std::size_t /*n*/, DsolveContext& ctx, ExprPool& pool) {
  auto form = linear_ode_check(problem, pool);
  if (!form.ok()) return err(std::move(form.error()));
  if (any_coefficient_has_x(form.value(), problem.x, pool)) {
    return err(DsolveError::unsupported("higher-order non-constant-coefficient equations are not supported"));
  }
  return constant_coefficient(problem, form.value().coefficients, form.value().rhs, ctx, pool);
}

RouteOutcome second_order_from_basis(const DsolveProblem& problem, const std::vector<ExprId>& basis, ExprId c2,
                                     ExprId r, const char* tag, DsolveContext& ctx, ExprPool& pool) {
  const std::optional<std::vector<OdeSolution>> declined;
  const ExprId k1 = fresh_constant(ctx, pool);
  const ExprId k2 = fresh_constant(ctx, pool);
  ExprId y = expanded_value(pool.add({pool.mul({k1, basis[0]}), pool.mul({k2, basis[1]})}), pool);
  if (!is_zero_expanded(r, pool)) {
    MaybeExpr particular = variation_of_parameters(basis, simplified_quotient(r, c2, pool), problem.x, ctx, pool);
    if (!particular.ok()) return err(std::move(particular.error()));
    if (!particular.value()) return declined;
    y = expanded_value(pool.add({y, *particular.value()}), pool);
  }
  if (!verify_ode_solution(problem, y, {k1, k2}, pool).ok()) return declined;
  // log(u) and u^μ with a fractional μ are complex where u < 0 (u = x for
  // Euler–Cauchy, x + 2 for (x + 2)·y'' + y' = 0), so the answer holds where
  // u > 0 unless the caller's facts or the domain of the symbol x say so.
  bool recorded = false;
  for (ExprId u : real_only_where_positive(pool, y, problem.x)) {
    const auto* symbol = std::get_if<node::Symbol>(&pool.get(u));
    if ((symbol != nullptr && symbol->domain == Domain::Positive) || sign_from_assumptions(ctx, u, pool) == 0) continue;
    add_positive_condition(ctx.side_conditions, u);
    recorded = true;
  }
  if (recorded) {
    if (std::string_view(tag) == "euler_cauchy") {
      add_note(ctx,
               "this answer holds log(x) or a fractional power of x, real only for x > 0; x\u00B2\u00B7y'' and "
               "x\u00B7y' keep their form under x \u2192 \u2212x, so for x < 0 the homogeneous solutions are the "
               "basis functions taken at \u2212x");
    }
  }
  return std::optional<std::vector<OdeSolution>>(
      std::vector<OdeSolution>{OdeSolution{{k1, k2}, SolutionForm::Explicit, y, tag}});
}

Solutions dsolve_second_order(const DsolveProblem& problem, DsolveContext& ctx, ExprPool& pool) {
  auto checked = linear_ode_check(problem, pool);
  if (!checked.ok()) return err(std::move(checked.error()));
  const LinearForm& form = checked.value();
  const ExprId x = problem.x;
  const ExprId c0 = form.coefficients[0];
  const ExprId c1 = form.coefficients[1];
  const ExprId c2 = form.coefficients[2];
  if (!any_coefficient_has_x(form, x, pool))
    return constant_coefficient(problem, form.coefficients, form.rhs, ctx, pool);

  std::optional<double> a0 = euler_cauchy_coefficient(c0, x, 0, pool);
  std::optional<double> a1 = a0 ? euler_cauchy_coefficient(c1, x, 1, pool) : std::nullopt;
  std::optional<double> a2 = a1 ? euler_cauchy_coefficient(c2, x, 2, pool) : std::nullopt;
  std::optional<std::string> euler_declined;
  if (a2 && *a2 != 0) euler_declined = euler_cauchy_irrational_roots(c0, c1, c2, x, *a0, *a1, *a2, pool);
  std::optional<std::string> euler_unconfirmed;
  if (a2 && *a2 != 0 && !euler_declined)
    euler_unconfirmed = euler_cauchy_unconfirmed_roots(c0, c1, c2, x, *a0, *a1, *a2, pool);
  if (a2 && *a2 != 0 && !euler_declined && !euler_unconfirmed) {
    RouteOutcome euler = second_order_from_basis(problem, euler_cauchy_basis(*a0, *a1, *a2, x, pool), c2, form.rhs,
                                                 "euler_cauchy", ctx, pool);
    if (!euler.ok()) return err(std::move(euler.error()));
    if (euler.value()) return std::move(*euler.value());
  }
  if (budget_stopped(ctx)) return err(DsolveError::unsupported("the budget stopped the search"));

  if (!is_zero_expanded(c2, pool)) {
    const ExprId p = last_rewrite(simplified_quotient(c1, c2, pool), pool);
    const ExprId q = last_rewrite(simplified_quotient(c0, c2, pool), pool);
    MaybeExpr y1 = find_first_solution(p, q, x, pool);
    if (!y1.ok()) return err(std::move(y1.error()));
    if (y1.value()) {
      MaybeExpr y2 = second_solution_by_reduction(*y1.value(), p, x, ctx, pool);
      if (!y2.ok()) return err(std::move(y2.error()));
      if (y2.value()) {
        RouteOutcome reduced =
            second_order_from_basis(problem, {*y1.value(), *y2.value()}, c2, form.rhs, "reduction_of_order", ctx, pool);
        if (!reduced.ok()) return err(std::move(reduced.error()));
        if (reduced.value()) return std::move(*reduced.value());
      }
    }
  }
  if (euler_unconfirmed) {
    return err(
        DsolveError::unsupported("second-order Euler\u2013Cauchy equation, its indicial polynomial taken as "
                                 "the characteristic one: " +
                                 *euler_unconfirmed + "; and no first solution was found for reduction of order"));
  }
  if (euler_declined) {
    return err(DsolveError::unsupported(
        "second-order Euler\u2013Cauchy equation with irrational indicial roots (" + *euler_declined +
        "): its solutions x^\u03BC have irrational exponents, which dsolve does not take, and no first solution was "
        "found for reduction of order"));
  }
  if (!a2 && euler_cauchy_shaped(c0, c1, c2, x, pool)) {
    return err(DsolveError::unsupported(
        "second-order Euler\u2013Cauchy equation whose coefficients are not all numbers: dsolve takes the form "
        "a2\u00B7x\u00B2\u00B7y'' + a1\u00B7x\u00B7y' + a0\u00B7y = r with number coefficients a0, a1, a2 "
        "only, and no first solution was found for reduction of order"));
  }
  return err(DsolveError::unsupported(
      "second-order equation is neither constant-coefficient nor Euler\u2013Cauchy, and no first solution was found "
      "for reduction of order"));
}

}  // namespace veltrane::dsolve_detail
