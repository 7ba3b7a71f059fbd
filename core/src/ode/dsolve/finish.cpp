// Finishing a candidate of a first-order class: the verification gate turns
// it into a found solution or a failed attempt. A relation F(x, y, C) = 0 is
// first solved for y by a small inverter, so that an explicit answer is
// returned whenever one can be derived and verified; otherwise the verified
// relation itself is the (implicit) answer.
//
// The inverter knows: polynomials of degree at most two in y (of the two
// roots of a quadratic only the one with +√Δ is returned; it is a verified
// family, the other branch is not searched), G(y) = R(x, C) with G linear, a
// single inverse function (atanh, atan, asin, acos, log; for log the
// constant is absorbed, e^(R + C) becoming C·e^R), sums of logarithms of
// linear factors, and a·y + b·log y through the Lambert W function.

#include <cmath>
#include <string>
#include <vector>

#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "ode/dsolve/dsolve_internal.hpp"

namespace veltrane::dsolve_detail {

namespace {

// A derivative in v that exists, is free of v and is not zero.
std::optional<ExprId> constant_slope(ExprId e, ExprId v, ExprPool& pool) {
  // The slope may still contain other symbols: for x·y + 1 in v = y it is x. A derivative that
  // fails to form counts as no slope, so callers decline instead of passing up an error.
  auto d = differentiate_or_message(e, v, pool);
  if (!d.ok() || contains(pool, d.value(), v) || is_zero_expanded(d.value(), pool)) return std::nullopt;
  return d.value();
}

// Solves f = 0 for y by reading the coefficients off derivatives instead of collecting powers. For
// y² − x: d1 = 2·y, the second derivative is 2, so a = 1, b = 0, c0 = −x, the discriminant is 4·x
// and the result is √(4·x)/2.
std::optional<ExprId> solve_polynomial(ExprId f, ExprId y, ExprPool& pool) {
  auto d1r = differentiate_or_message(f, y, pool);
  if (!d1r.ok()) return std::nullopt;
  const ExprId d1 = d1r.value();
  if (contains(pool, d1, y)) {
    // A cubic or higher power, or a y inside a function, leaves a second derivative that is zero
    // or still holds y, and the solver declines here.
    std::optional<ExprId> d2 = constant_slope(d1, y, pool);
    if (!d2) return std::nullopt;
    // The second derivative of a·y² is 2·a, hence the half; b is then what remains of d1 = 2·a·y +
    // b.
    const ExprId a = expanded_value(pool.mul({pool.rational_i32(1, 2), *d2}), pool);
    const ExprId b = simplified_difference(d1, expanded_value(pool.mul({*d2, y}), pool), pool);
    // The test is structural: if simplification did not cancel y, the formula would return a root
    // that still depends on y.
    if (contains(pool, b, y)) return std::nullopt;
    const ExprId ay2 = expanded_value(pool.mul({a, pool.pow(y, pool.integer(2))}), pool);
    const ExprId c0 =
        simplified_difference(simplified_difference(f, ay2, pool), expanded_value(pool.mul({b, y}), pool), pool);
    if (contains(pool, c0, y)) return std::nullopt;
    const ExprId disc = simplified_difference(expanded_value(pool.pow(b, pool.integer(2)), pool),
                                              expanded_value(pool.mul({pool.integer(4), a, c0}), pool), pool);
    const ExprId root = expanded_value(pool.pow(disc, pool.rational_i32(1, 2)), pool);
    const ExprId num = expanded_value(pool.add({neg(b, pool), root}), pool);
    return simplified_quotient(num, expanded_value(pool.mul({pool.integer(2), a}), pool), pool);
  }
  // f does not depend on y, so there is nothing to solve for and the division below would be by
  // zero.
  if (is_zero_expanded(d1, pool)) return std::nullopt;
  const ExprId r = simplified_difference(f, expanded_value(pool.mul({d1, y}), pool), pool);
  if (contains(pool, r, y)) return std::nullopt;
  return simplified_quotient(simplified_difference(pool.integer(0), r, pool), d1, pool);
}

// Solves k·f(y) = r for one known f by applying its inverse to r/k: 2·atan(y) = R gives y =
// tan(R/2). The constant c matters only for the logarithm.
std::optional<ExprId> solve_inverse_function(ExprId g, ExprId r, ExprId y, ExprId c, ExprPool& pool) {
  std::optional<std::string> name;
  ExprId k = pool.integer(1);
  if ((name = match_unary_call(pool, y, g))) {
    // G = f(y)
  } else if (pool.kind(g) == NodeKind::Mul) {
    std::vector<ExprId> others;
    int matches = 0;
    for (ExprId f : mul_factors(pool, g)) {
      if (std::optional<std::string> n = match_unary_call(pool, y, f)) {
        ++matches;
        name = n;
      } else {
        others.push_back(f);
      }
    }
    // A product such as atan(y)·log(y) has no single inverse to apply.
    if (matches != 1) return std::nullopt;
    if (!others.empty()) k = peel_singleton(pool, expanded_value(pool.mul(others), pool));
  } else {
    return std::nullopt;
  }
  // With y in the cofactor, as in y·atan(y), the quotient r/k would still contain the unknown; a
  // zero k cannot be divided by.
  if (contains(pool, k, y) || is_zero_expanded(k, pool)) return std::nullopt;
  auto inverse = [&](const char* f) { return expanded_value(pool.func(f, {simplified_quotient(r, k, pool)}), pool); };
  if (*name == "atanh") return inverse("tanh");
  if (*name == "atan") return inverse("tan");
  if (*name == "asin") return inverse("sin");
  if (*name == "acos") return inverse("cos");
  if (*name == "log") return exp_absorbing_constant(r, k, c, pool);
  return std::nullopt;
}

// Solves Σ ci·log(ui) = r by dividing through by the first coefficient and exponentiating, which
// gives a quotient of products. For log(y) − log(1 − y) = x + C the quotient y/(1 − y) equals
// C·e^x, and y − C·e^x·(1 − y) = 0 is linear in y.
std::optional<ExprId> solve_log_sum(ExprId g, ExprId r, ExprId y, ExprId c, ExprPool& pool) {
  std::vector<std::pair<ExprId, ExprId>> pairs;
  for (ExprId t : add_terms(pool, g)) {
    std::optional<std::pair<ExprId, ExprId>> p = split_log_term(t, pool);
    if (!p) return std::nullopt;
    pairs.push_back(*p);
  }
  const ExprId c0 = pairs[0].first;
  if (contains(pool, c0, y) || is_zero_expanded(c0, pool)) return std::nullopt;
  std::vector<ExprId> numerator;
  std::vector<ExprId> denominator;
  for (const auto& [ci, ui] : pairs) {
    if (contains(pool, ci, y) || !constant_slope(ui, y, pool)) return std::nullopt;
    // The ratio must be a number near ±1, so that its argument enters the quotient to the first
    // power. 2·log(y) + log(y + 1) has ratio 0.5 for its second term and is declined.
    std::optional<double> rho = const_to_f64(peel_singleton(pool, simplified_quotient(ci, c0, pool)), pool);
    if (!rho) return std::nullopt;
    if (std::abs(*rho - 1) < 1e-12) {
      numerator.push_back(ui);
    } else if (std::abs(*rho + 1) < 1e-12) {
      denominator.push_back(ui);
    } else {
      return std::nullopt;
    }
  }
  const ExprId e = exp_absorbing_constant(r, c0, c, pool);
  // An empty product is 1, which covers a sum with no term of ratio −1.
  auto product = [&](const std::vector<ExprId>& fs) {
    return fs.empty() ? pool.integer(1) : peel_singleton(pool, expanded_value(pool.mul(fs), pool));
  };
  const ExprId n = product(numerator);
  const ExprId m = product(denominator);
  // Two factors above the line, as in y·(y − 1), make this quadratic in y, and solve_linear_in
  // then returns none.
  return solve_linear_in(simplified_difference(n, expanded_value(pool.mul({e, m}), pool), pool), y, pool);
}

// Solves a·y + b·log(y) = r. Dividing by b and exponentiating gives y·e^(a·y/b) = e^(r/b), so y =
// (b/a)·W((a/b)·e^(r/b)). For y + log(y) = x + C this is W(e^(x + C)).
std::optional<ExprId> solve_lambert(ExprId g, ExprId r, ExprId y, ExprPool& pool) {
  const std::vector<ExprId> terms = add_terms(pool, g);
  if (pool.kind(g) != NodeKind::Add || terms.size() != 2) return std::nullopt;
  // Either term may be the logarithm, so both assignments are tried.
  for (int order = 0; order < 2; ++order) {
    const ExprId log_term = terms[order];
    const ExprId t = terms[1 - order];
    std::optional<std::pair<ExprId, ExprId>> split = split_log_term(log_term, pool);
    // The argument must be y itself; log(2·y) is not matched.
    if (!split || peel_singleton(pool, split->second) != y) continue;
    const ExprId b = split->first;
    if (contains(pool, b, y)) continue;
    std::optional<ExprId> a = constant_slope(t, y, pool);
    // A constant slope alone would also admit a·y + k; the zero remainder ensures the term is
    // exactly a·y.
    if (!a || !is_zero_expanded(simplified_difference(t, expanded_value(pool.mul({*a, y}), pool), pool), pool)) {
      continue;
    }
    if (is_zero_expanded(b, pool)) continue;
    const ExprId e = expanded_value(pool.func("exp", {simplified_quotient(r, b, pool)}), pool);
    const ExprId w = pool.func("lambert_w", {expanded_value(pool.mul({simplified_quotient(*a, b, pool), e}), pool)});
    return expanded_value(pool.mul({simplified_quotient(b, *a, pool), w}), pool);
  }
  return std::nullopt;
}

}  // namespace

// Reads t as c·log(u) and returns (c, u), with c = 1 for a bare logarithm. The coefficient is not
// checked here and may contain y, so callers test it themselves.
std::optional<std::pair<ExprId, ExprId>> split_log_term(ExprId t, ExprPool& pool) {
  auto log_arg = [&](ExprId e) -> std::optional<ExprId> {
    const auto* f = std::get_if<node::Func>(&pool.get(e));
    if (f != nullptr && f->name == "log" && f->args.size() == 1) return f->args[0];
    return std::nullopt;
  };
  if (std::optional<ExprId> u = log_arg(t)) return std::pair{pool.integer(1), *u};
  if (pool.kind(t) != NodeKind::Mul) return std::nullopt;
  std::optional<ExprId> u;
  std::vector<ExprId> others;
  for (ExprId f : mul_factors(pool, t)) {
    if (std::optional<ExprId> arg = log_arg(f)) {
      // A second logarithm makes the split ambiguous, so the product is refused.
      if (u) return std::nullopt;
      u = arg;
    } else {
      others.push_back(f);
    }
  }
  if (!u) return std::nullopt;
  const ExprId c = others.empty() ? pool.integer(1) : peel_singleton(pool, expanded_value(pool.mul(others), pool));
  return std::pair{c, *u};
}

// Forms e^(r/k). When r is e + c, the factor e^(c/k) is itself an arbitrary constant and is
// renamed c: r = C − x with k = 1 gives C·e^(−x). The renamed constant may also be zero or
// negative, which the plain exponential of a real constant cannot reach.
ExprId exp_absorbing_constant(ExprId r, ExprId k, ExprId c, ExprPool& pool) {
  const ExprId e = simplified_difference(r, c, pool);
  // If c survives the subtraction, it did not enter as a plain + c. For r = x − C the difference
  // is x − 2·C, and the exponential is kept whole.
  if (contains(pool, e, c)) return expanded_value(pool.func("exp", {simplified_quotient(r, k, pool)}), pool);
  return expanded_value(pool.mul({c, pool.func("exp", {simplified_quotient(e, k, pool)})}), pool);
}

// Writes a as d·v + r and returns −r/d. Unlike solve_polynomial, it declines a quadratic.
std::optional<ExprId> solve_linear_in(ExprId a, ExprId v, ExprPool& pool) {
  std::optional<ExprId> d = constant_slope(a, v, pool);
  if (!d) return std::nullopt;
  const ExprId r = simplified_difference(a, expanded_value(pool.mul({*d, v}), pool), pool);
  if (contains(pool, r, v)) return std::nullopt;
  return simplified_quotient(expanded_value(neg(r, pool), pool), *d, pool);
}

std::optional<ExprId> solve_relation_for_y(ExprId relation, ExprId x, ExprId y, ExprId c, ExprPool& pool) {
  // This runs on the whole relation first because it tolerates coefficients in x, such as x·y − C;
  // the steps below need x and y in separate terms.
  if (std::optional<ExprId> p = solve_polynomial(relation, y, pool)) return p;
  std::vector<ExprId> y_side;
  std::vector<ExprId> rest;
  for (ExprId t : add_terms(pool, relation)) {
    const bool has_y = contains(pool, t, y);
    // A term such as x·log(y) cannot be moved to either side of G(y) = R(x, C).
    if (has_y && contains(pool, t, x)) return std::nullopt;
    (has_y ? y_side : rest).push_back(t);
  }
  if (y_side.empty()) return std::nullopt;
  // The wrappers are peeled because the inverters inspect the top node of G, and a sum of one
  // argument would hide the function beneath it.
  const ExprId g =
      peel_singleton(pool, expanded_value(peel_singleton(pool, expanded_value(pool.add(y_side), pool)), pool));
  const ExprId r =
      rest.empty() ? pool.integer(0) : peel_singleton(pool, expanded_value(neg(pool.add(rest), pool), pool));
  if (g == y) return r;
  if (std::optional<ExprId> d = constant_slope(g, y, pool)) {
    const ExprId g0 = simplified_difference(g, expanded_value(pool.mul({*d, y}), pool), pool);
    if (!contains(pool, g0, y)) return simplified_quotient(simplified_difference(r, g0, pool), *d, pool);
  }
  // The order goes from narrow to general: a single function of y, then sums made wholly of
  // logarithms, including log(y + 1), then the mix of a linear term and a logarithm.
  if (std::optional<ExprId> s = solve_inverse_function(g, r, y, c, pool)) return s;
  if (std::optional<ExprId> s = solve_log_sum(g, r, y, c, pool)) return s;
  return solve_lambert(g, r, y, pool);
}

ClassOutcome finish_explicit(const DsolveProblem& problem, ExprId candidate, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool) {
  // Expansion comes before the gate, so the expression verified is the very one returned.
  const ExprId e = expanded_value(candidate, pool);
  Status<DsolveError> v = verify_ode_solution(problem, e, constants, pool);
  if (!v.ok()) return ClassOutcome::failed(std::move(v.error()));
  return ClassOutcome::found(OdeSolution{std::move(constants), SolutionForm::Explicit, e, method});
}

ClassOutcome finish_implicit(const DsolveProblem& problem, ExprId relation, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool) {
  const ExprId g = expanded_value(relation, pool);
  Status<DsolveError> v = verify_implicit_solution(problem, g, constants, pool);
  if (!v.ok()) return ClassOutcome::failed(std::move(v.error()));
  return ClassOutcome::found(OdeSolution{std::move(constants), SolutionForm::Implicit, g, method});
}

// Expects at least one constant; the first is the one the inverter may absorb, and at() throws on
// an empty list.
ClassOutcome finish_relation(const DsolveProblem& problem, ExprId relation, std::vector<ExprId> constants,
                             const char* method, ExprPool& pool) {
  const ExprId c = constants.at(0);
  if (std::optional<ExprId> y = solve_relation_for_y(relation, problem.x, problem.y, c, pool)) {
    // A result that still mentions y is no explicit solution and is passed over.
    if (*y != problem.y && !contains(pool, *y, problem.y)) {
      // The constants are copied here because the implicit fallback still needs them. A failed
      // explicit attempt is dropped with its error, and the outcome of the relation is reported
      // instead.
      ClassOutcome explicit_outcome = finish_explicit(problem, *y, constants, method, pool);
      if (explicit_outcome.kind == ClassOutcome::Kind::Found) return explicit_outcome;
    }
  }
  return finish_implicit(problem, relation, std::move(constants), method, pool);
}

}  // namespace veltrane::dsolve_detail
