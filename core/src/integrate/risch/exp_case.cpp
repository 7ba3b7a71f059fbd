/*
 * Integrates sums of c·exp(η)^k by reducing each term to the Risch differential equation v′ +
 * k·η′·v = c, whose solution gives the antiderivative v·exp(η)^k. The entry point splits the
 * integrand by powers of the generator, hands the part without it to the general rules, and
 * chooses a path by whether η′ is polynomial, rational or neither. Each path collects the
 * integrated terms, logs its steps in the caller's log and closes with one simplified sum; the
 * first term that yields an error ends the whole integral. Errors keep a proof of non-elementarity
 * apart from an undecided equation or a budget stop.
 */
#include "integrate/risch/exp_case.hpp"

#include <map>
#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/constant_field_expr.hpp"
#include "integrate/risch/exp_radical.hpp"
#include "integrate/risch/poly_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

bool ec_is_int(ExprId e, const ExprPool& pool, long v) {
  const ExprNode& n = pool.get(e);
  return kind_of(n) == NodeKind::Integer && std::get<node::Integer>(n).value == v;
}

// A budget stop or a cancellation seen right after a solver said "no
// solution": the answer may have been cut short, so it proves nothing.
std::optional<IntegrateError> ec_budget_stop() {
  // Any of the three sources makes an absent solution inconclusive; cancellation is reported ahead
  // of the limits.
  if (is_cancelled()) return budget_error_text(BudgetExceeded::cancelled());
  if (auto b = check_time_and_steps()) return budget_error_text(*b);
  if (auto b = budget_stop_reached()) return budget_error_text(*b);
  return std::nullopt;
}

// Budget stops and cancellations keep their own error texts, and other reasons become
// not_implemented. No branch claims non-elementarity, because the solver gave no decision.
IntegrateError ec_k_undecided(const std::string& description, const KAbsent& a) {
  if (a.kind == KAbsent::Kind::Budget && a.budget) return budget_error_text(*a.budget);
  if (a.kind == KAbsent::Kind::Cancelled) return budget_error_text(BudgetExceeded::cancelled());
  return IntegrateError::not_implemented("the Risch differential equation for " + description +
                                         " could not be decided: " + a.display());
}

IntegrateError ec_q_undecided(const std::string& description, const AlgRdeError& e) {
  if (e.kind == AlgRdeError::Kind::Budget && e.budget) return budget_error_text(*e.budget);
  return rde_undecided_error(description, e);
}

std::string ec_term_text(ExprId c, std::int64_t k, const ExprPool& pool) {
  return "\u222B " + display_plain(pool, c) + " \u00B7 exp(\u03B7)^" + std::to_string(k) + " dx";
}

// Sums the parts, simplifies and closes with the given step (before = 0).
ExprId ec_close(std::vector<ExprId> parts, const char* tag, ExprId before, ExprPool& pool, DerivationLog& log) {
  // No parts sum to 0, and a lone part is used as it is, so no Add with fewer than two terms is
  // built.
  const ExprId sum = parts.empty() ? pool.integer(0) : parts.size() == 1 ? parts.front() : pool.add(std::move(parts));
  DerivationLog s = simplify(sum, pool);
  // The simplification steps go in before the closing step, so the log follows the order of the
  // work.
  log.extend(std::move(s.steps));
  log.push(DerivationStep{tag, before, s.value, {}});
  return s.value;
}

// The highest degree in x of a coefficient (and so of a polynomial
// solution) that the exponential case takes on: the solution of
// v′ + v = xⁿ has coefficients of n! size, so memory grows like n²·log n.
constexpr std::size_t kExpRdeMaxDegree = 2048;

// Drops the simplifier's steps. It serves intermediate forms that are inspected or compared and do
// not belong in the derivation.
ExprId ec_simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// The solver of the equation over one number field: a polynomial or a
// rational coefficient, or nothing when r is neither over this field.
struct EcFieldRoute {
  const NumberField& field;
  std::optional<KPoly> poly;
  std::optional<KFraction> frac;
};

}  // namespace

// Each rational coefficient becomes a constant element of the field at the same index, so the
// length stays the same and nothing is trimmed.
KPoly kpoly_from_qpoly(const QPoly& p, const NumberField& field) {
  KPoly out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(field.reduce(QPoly{c}));
  return out;
}

// Only builds the message; the caller must already know that the equation has no rational
// solution.
IntegrateError exp_rde_nonelementary_error(std::int64_t k, ExprId eta_prime, ExprId c, ExprId eta,
                                           const ExprPool& pool) {
  const std::string ks = std::to_string(k), cs = display_plain(pool, c);
  return IntegrateError::non_elementary(
      "the Risch DE v'(x) + " + ks + "\u00B7(" + display_plain(pool, eta_prime) + "(x))\u00B7v(x) = " + cs +
      "(x) has no rational solution;\nthe integrand \u222B " + cs + " \u00B7 exp(\u03B7)^" + ks +
      " dx is not an elementary function\n(\u03B7 = " + display_plain(pool, eta) + ")");
}

// Solves for one term when η′ = p is a polynomial. Routes are tried from the smallest coefficient
// field upward: ℚ[x], ℚ(x), one square root, a general constant field, a logarithm, then radicals
// in x. The first route that can read r settles the term, with an answer or an error, so their
// order decides which solver and which log tag apply.
TowerCaseResult risch_exp_rde(ExprId c, std::int64_t k, const QPoly& p, ExprId eta_prime, ExprId eta, ExprId t,
                              ExprId x, ExprPool& pool, DerivationLog& log) {
  const ExprId tk = exp_power_expr(k, eta, t, pool);
  // The equation is solved for r alone, and the constant c0 is multiplied back in the answer. A
  // constant factor therefore does not enlarge the field the solver has to work in.
  const auto [c0, r] = split_constant_factor(c, x, pool);
  auto answer = [&](ExprId v, const char* tag) -> TowerCaseResult {
    const ExprId a = mul_by_coefficient(pool, c0, mul_unless_one(v, tk, pool));
    log.push(DerivationStep{tag, c, a, {}});
    return a;
  };
  auto proof = [&]() -> TowerCaseResult { return err(exp_rde_nonelementary_error(k, eta_prime, c, eta, pool)); };
  auto refuse = [&]() -> TowerCaseResult {
    return err(IntegrateError::not_implemented(
        "coefficient " + display_plain(pool, c) + " of exp(\u03B7)^" + std::to_string(k) +
        " is not a polynomial or rational function over a supported algebraic extension; mixed/nested generators are "
        "not yet supported"));
  };
  // With η′ = 0 the equation shrinks to v′ = r, where a missing rational solution proves nothing:
  // for r = 1/x the integral is a logarithm.
  if (qpoly_degree(p) < 0) return refuse();
  // Sizes count coefficients, one more than the degree, so degree 2048 with 2049 entries still
  // passes.
  auto too_big = [&](std::size_t n) { return n > kExpRdeMaxDegree + 1 || p.size() > kExpRdeMaxDegree + 1; };
  auto cap = [&]() -> TowerCaseResult {
    return err(rde_undecided_error(ec_term_text(c, k, pool), AlgRdeError::of(AlgRdeError::Kind::AnsatzSizeCap)));
  };
  // ℚ[x]: the solver is complete, an absent answer is a proof. A product of
  // sums such as x·(x + 1) is no expanded polynomial for expr_to_qpoly; read
  // as a fraction it has a constant denominator and is the same polynomial.
  std::optional<QPoly> rq = expr_to_qpoly(r, x, pool);
  std::optional<std::pair<QPoly, QPoly>> rf;
  if (!rq) rf = expr_to_ratfn(r, x, pool);
  if (rf && qpoly_degree(rf->second) == 0) {
    // The constant denominator is divided into the coefficients: (x² + x)/2 becomes ½x² + ½x and
    // can take the polynomial route.
    rq = qpoly_scale(rf->first, BigRat(1) / rf->second[0]);
    qpoly_trim(*rq);
  }
  if (rq) {
    if (too_big(rq->size())) return cap();
    // For k = 1, η′ = 1 and r = x the solution is v = x − 1. For η′ = 2x and r = 1 no polynomial
    // fits, and the term is reported as non-elementary.
    auto v = solve_poly_rde(k, p, *rq);
    if (!v) return proof();
    return answer(qpoly_to_expr(*v, x, pool), "risch_exp_rde");
  }
  // ℚ(x).
  if (rf) {
    if (too_big(rf->first.size()) || too_big(rf->second.size())) return cap();
    // The rational solver expects the factor k already multiplied into η′, while solve_poly_rde
    // above takes k and p separately.
    const QPoly kp = qpoly_scale(p, BigRat(static_cast<long>(k)));
    auto y = solve_rde_rational_poly(kp, rf->first, rf->second);
    // There are three outcomes here: an error leaves the equation undecided, an empty value is a
    // proof, and a pair is the solution.
    if (!y.ok()) return err(ec_q_undecided(ec_term_text(c, k, pool), y.error()));
    if (!*y) return proof();
    return answer(ratfn_to_expr((*y)->first, (*y)->second, x, pool), "risch_exp_rde_rational");
  }
  // K[x] or K(x) over a number field K.
  auto over_field = [&](const NumberField& field, std::optional<KPoly> poly, std::optional<KFraction> frac,
                        auto to_poly_expr, auto to_frac_expr, const char* poly_tag,
                        const char* frac_tag) -> std::optional<TowerCaseResult> {
    if ((poly && too_big(poly->size())) || (frac && (too_big(frac->first.size()) || too_big(frac->second.size())))) {
      return cap();
    }
    const KPoly pk = kpoly_from_qpoly(p, field);
    // Both forms may be present, since the caller computes them before the call. The polynomial
    // one is taken first and the fraction is then ignored.
    if (poly) {
      auto v = solve_poly_rde_k(field, k, pk, *poly);
      if (!v.ok()) return TowerCaseResult(err(ec_k_undecided(ec_term_text(c, k, pool), v.error())));
      if (!*v) {
        if (auto stop = ec_budget_stop()) return TowerCaseResult(err(std::move(*stop)));
        return proof();
      }
      return answer(to_poly_expr(**v), poly_tag);
    }
    if (frac) {
      // Here too the multiple k·η′ is formed by hand, because solve_rde_over_k has no parameter
      // for k.
      const KPoly f = kpoly_scale(field, pk, field.from_i64(k));
      auto y = solve_rde_over_k(field, f, frac->first, frac->second);
      if (!y.ok()) return TowerCaseResult(err(ec_k_undecided(ec_term_text(c, k, pool), y.error())));
      if (!*y) {
        if (auto stop = ec_budget_stop()) return TowerCaseResult(err(std::move(*stop)));
        return proof();
      }
      return answer(to_frac_expr((*y)->first, (*y)->second), frac_tag);
    }
    // Nothing means that r could not be read over this field, so the caller moves on to the next
    // route. An error is returned as a filled value and ends the search.
    return std::nullopt;
  };
  // One square root of an integer.
  {
    std::vector<std::pair<std::int64_t, ExprId>> roots;
    for (const auto& [n, node] : collect_sqrt_constants(r, pool)) {
      bool seen = false;
      // Roots are told apart by the radicand n, and the first node for each n is kept as s. Two
      // different radicands leave this block to the constant-field route below.
      for (const auto& q : roots) seen = seen || q.first == n;
      if (!seen) roots.emplace_back(n, node);
    }
    if (roots.size() == 1) {
      const auto [n, s] = roots.front();
      // The minimal polynomial y² − n, low power first: n = 2 gives {−2, 0, 1}.
      const NumberField field{QPoly{BigRat(static_cast<long>(-n)), BigRat(0), BigRat(1)}};
      auto done = over_field(
          field, expr_to_sqrt_kpoly(r, x, s, field, pool), expr_to_sqrt_kratfn(r, x, s, field, pool),
          [&](const KPoly& v) { return sqrt_kpoly_to_expr(v, x, s, pool); },
          [&](const KPoly& a, const KPoly& b) { return sqrt_kratfn_to_expr(a, b, x, s, pool); },
          "risch_exp_rde_algebraic", "risch_exp_rde_algebraic_rational");
      if (done) return std::move(*done);
    }
  }
  // The constant field of the coefficient's algebraic constants.
  if (auto ac = classify_algebraic_constants(r, pool)) {
    // The images read r into the field, and the classification ac writes the result back. Both
    // must come from the same classification, or coefficients would be written in terms of the
    // wrong constants.
    const ConstantField cf = number_field_from_constants(*ac);
    auto done = over_field(
        cf.field, expr_to_kpoly(r, x, cf.images, cf.field, pool), expr_to_kratfn(r, x, cf.images, cf.field, pool),
        [&](const KPoly& v) { return kpoly_to_expr(v, x, *ac, pool); },
        [&](const KPoly& a, const KPoly& b) { return kratfn_to_expr(a, b, x, *ac, pool); },
        "risch_exp_rde_algebraic_ext", "risch_exp_rde_algebraic_rational_ext");
    if (done) return std::move(*done);
  }
  if (auto d = risch_exp_poly_in_log(c, c0, r, k, p, tk, x, pool, log)) return std::move(*d);
  // Radicals of polynomials in x: the first route that takes the term decides it.
  for (auto route :
       {risch_exp_sqrt_poly, risch_exp_radical_poly, risch_exp_compositum_poly, risch_exp_nested_radical_poly}) {
    // A filled result, including an error, is final; an empty one passes the term to the next
    // radical route.
    if (auto done = route(r, k, p, tk, c0, c, x, pool, log)) return std::move(*done);
  }
  // No route could read the coefficient, which says nothing about the integral, so this is a
  // refusal and not a proof.
  return refuse();
}

// Handles r = Σ r_j·θʲ with one logarithm θ by solving v_j′ + k·η′·v_j = r_j − (j+1)·θ′·v_{j+1}
// from the top power down. For exp(x)·log(x) this gives v_1 = 1 and then v_0′ + v_0 = −1/x, which
// has no rational solution. Adding 1/x to r makes that right side 0, and the answer is
// log(x)·exp(x). An empty return means that the shape does not fit and other routes may try.
std::optional<TowerCaseResult> risch_exp_poly_in_log(ExprId c, ExprId c0, ExprId r, std::int64_t k, const QPoly& p,
                                                     ExprId tk, ExprId x, ExprPool& pool, DerivationLog& log) {
  const std::vector<TowerGenerator> gens = exp_log_generators(r, x, pool);
  std::optional<TowerGenerator> lg;
  for (const TowerGenerator& g : gens) {
    // An exponential generator or a second logarithm leaves r outside this one-logarithm scheme.
    if (g.kind == TowerGenerator::Exp) return std::nullopt;
    if (lg) return std::nullopt;
    lg = g;
  }
  if (!lg) return std::nullopt;
  const ExprId theta = lg->node, a = lg->argument;
  auto tower = build_tower(r, theta, pool);
  if (!tower) {
    // A budget stop behind the failed build becomes an error. Otherwise r does not fit as a
    // polynomial in θ and goes on to the next routes.
    if (auto b = risch_context_take()) return TowerCaseResult(err(budget_error_text(*b)));
    return std::nullopt;
  }
  DiffResult da = diff(a, x, pool);
  if (!da.ok()) return std::nullopt;
  const ExprId a_prime = ec_simp(da.value().value, pool);
  // θ′ = a′/a; for a = x² + 1 this is 2x/(x² + 1). It must be rational in x, because it enters the
  // right side of the next lower equation.
  const ExprId dtheta = ec_simp(pool.mul({a_prime, pool.pow(a, pool.integer(-1))}), pool);
  auto dq = expr_to_ratfn(dtheta, x, pool);
  if (!dq || qpoly_is_zero(dq->second)) return std::nullopt;
  const QPoly kp = scale_qpoly_by_int(p, k);
  std::vector<ExprId> coeff = std::move(*tower);
  // coeff[j] belongs to θʲ, so the list must hold at least one entry for m to be valid.
  const std::size_t m = coeff.size() - 1;
  std::vector<std::optional<std::pair<QPoly, QPoly>>> sol(m + 1);
  const std::string ks = std::to_string(k), cs = display_plain(pool, c);
  // The unsigned index is tested before it is lowered, so the body sees m down to 0 and the loop
  // ends without wrapping into another pass.
  for (std::size_t jj = m + 1; jj-- > 0;) {
    const std::string js = std::to_string(jj);
    // A lower coefficient may already carry a correction from the power above it, so it is
    // simplified before it is read as a fraction.
    const ExprId rj = ec_simp(coeff[jj], pool);
    auto q = expr_to_ratfn(rj, x, pool);
    if (!q) {
      return TowerCaseResult(err(IntegrateError::not_implemented("poly-in-log RDE: coefficient of \u03B8^" + js +
                                                                 " is not rational in " + display_plain(pool, x))));
    }
    auto y = solve_rde_rational_poly(kp, q->first, q->second);
    if (!y.ok()) {
      return TowerCaseResult(err(ec_q_undecided(
          "the \u03B8^" + js + " component of \u222B " + cs + " \u00B7 exp(\u03B7)^" + ks + " dx", y.error())));
    }
    if (!*y) {
      return TowerCaseResult(
          err(IntegrateError::non_elementary("poly-in-log RDE: no rational solution at degree " + js + " for \u222B " +
                                             cs + " \u00B7 exp(\u03B7)^" + ks + " dx")));
    }
    sol[jj] = **y;
    if (jj > 0) {
      const BigRat jr(static_cast<long>(jj));
      // e1/e2 is j·θ′·v_j, which differentiating v_j·θʲ adds at power j−1. With θ′ = 1/x, v_2 = x
      // and j = 2 it is 2x/x, so 2 is taken from the coefficient of θ. This has to happen before
      // the next pass solves for that power.
      const ExprId e1 = qpoly_to_expr(qpoly_scale(qpoly_mul(dq->first, sol[jj]->first), jr), x, pool);
      const ExprId e2 = qpoly_to_expr(qpoly_mul(dq->second, sol[jj]->second), x, pool);
      coeff[jj - 1] =
          pool.add({coeff[jj - 1], pool.mul({pool.integer(-1), pool.mul({e1, pool.pow(e2, pool.integer(-1))})})});
    }
  }
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j <= m; ++j) {
    QPoly n = sol[j]->first, d = sol[j]->second;
    qpoly_trim(n);
    qpoly_trim(d);
    // A zero component adds no term; if every component is zero, v is written as 0 below.
    if (n.empty()) continue;
    ExprId term = qpoly_to_expr(n, x, pool);
    if (!qpoly_eq(d, qpoly_one())) term = pool.mul({term, pool.pow(qpoly_to_expr(d, x, pool), pool.integer(-1))});
    if (j == 1) {
      term = pool.mul({term, theta});
    } else if (j >= 2) {
      term = pool.mul({term, pool.pow(theta, pool.integer_i64(static_cast<std::int64_t>(j)))});
    }
    terms.push_back(term);
  }
  const ExprId v = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
  const ExprId ans = mul_by_coefficient(pool, c0, mul_unless_one(v, tk, pool));
  log.push(DerivationStep{"risch_exp_poly_in_log", c, ans, {}});
  return TowerCaseResult(ans);
}

// Takes η′ = num/den with coefficients in ℚ(x). For η = 1/x and c = 1/x² the equation v′ − v/x² =
// 1/x² gives v = −1, hence −exp(1/x). A finished integral of the remaining part comes in as f_rest
// and joins the sum.
TowerCaseResult risch_exp_rational_eta(ExprId f_rest, const ExpTerms& terms, ExprId eta, ExprId t, QPoly num, QPoly den,
                                       ExprId x, ExprPool& pool, DerivationLog& log) {
  std::vector<ExprId> parts;
  if (!ec_is_int(f_rest, pool, 0)) parts.push_back(f_rest);
  // exp(η) is algebraic over ℚ(x) when η′ has only simple poles with
  // rational residues (exp(log(x)/2) = √x): then "no solution in ℚ(x)"
  // proves nothing.
  qpoly_trim(num);
  qpoly_trim(den);
  const RatFn reduced = RatFn::make(num, den);
  // Checks that the reduced η′ is a proper fraction with a squarefree denominator. For 1/(2x) the
  // gcd is constant and the flag is set; for −1/x² the gcd is x and it is not. The residues are
  // not tested for being rational, so the flag means possibly algebraic and no more.
  const bool maybe_algebraic = qpoly_degree(reduced.num) < qpoly_degree(reduced.den) &&
                               qpoly_degree(qpoly_gcd(reduced.den, qpoly_derivative(reduced.den))) == 0;
  const std::string etas = display_plain(pool, eta);
  for (const auto& [c, k] : terms) {
    const ExprId tk = exp_power_expr(k, eta, t, pool);
    const auto [c0, r] = split_constant_factor(c, x, pool);
    const QPoly kn = qpoly_scale(num, BigRat(static_cast<long>(k)));
    const char* tag = nullptr;
    std::optional<std::pair<QPoly, QPoly>> g;
    // A polynomial coefficient is given the denominator 1, so both kinds go through the same
    // solver and differ only in the log tag.
    if (auto rq = expr_to_qpoly(r, x, pool)) {
      g.emplace(*rq, QPoly{BigRat(1)});
      tag = "risch_exp_rde_rational_eta";
    } else if (auto rf = expr_to_ratfn(r, x, pool)) {
      g = std::move(rf);
      tag = "risch_exp_rde_rational_eta_rational_coeff";
    } else {
      return err(IntegrateError::not_implemented(
          "coefficient " + display_plain(pool, c) + " of exp(\u03B7)^" + std::to_string(k) +
          " is not a rational function in " + display_plain(pool, x) +
          "; algebraic/mixed coefficients with rational exponents are not yet supported"));
    }
    const std::string desc = ec_term_text(c, k, pool) + " (\u03B7 = " + etas + ")";
    auto y = solve_rde_rational(kn, den, g->first, g->second);
    if (!y.ok()) return err(ec_q_undecided(desc, y.error()));
    if (!*y) {
      // Reasons for doubt come before the proof: first a budget stop, then a possibly algebraic
      // exp(η). Only when neither holds does the missing solution count as non-elementary.
      if (auto stop = ec_budget_stop()) return err(std::move(*stop));
      if (maybe_algebraic) {
        return err(IntegrateError::not_implemented("the Risch differential equation for " + desc +
                                                   " could not be decided: exp(\u03B7) may be algebraic over "
                                                   "\u211A(x)"));
      }
      const std::string cs = display_plain(pool, c), ks = std::to_string(k);
      return err(IntegrateError::non_elementary("the Risch DE v'(x) + " + ks + "\u00B7\u03B7'(x)\u00B7v(x) = " + cs +
                                                "(x) has no rational solution; the integrand \u222B " + cs +
                                                " \u00B7 exp(\u03B7)^" + ks +
                                                " dx is not an elementary function (\u03B7 = " + etas + ")"));
    }
    const ExprId a =
        mul_by_coefficient(pool, c0, mul_unless_one(ratfn_to_expr((*y)->first, (*y)->second, x, pool), tk, pool));
    log.push(DerivationStep{tag, c, a, {}});
    parts.push_back(a);
  }
  return ec_close(std::move(parts), "risch_exp_rational_eta", pool.integer(0), pool, log);
}

namespace {

// θ when η′ simplifies to exp(u) with θ′ = θ.
std::optional<ExprId> ec_inner_exp(ExprId eta_prime_s, ExprId x, ExprPool& pool) {
  const ExprNode& n = pool.get(eta_prime_s);
  if (kind_of(n) != NodeKind::Func) return std::nullopt;
  const auto& f = std::get<node::Func>(n);
  if (f.name != "exp" || f.args.size() != 1) return std::nullopt;
  DiffResult d = diff(eta_prime_s, x, pool);
  // The cascade replaces θ′ by θ, so this must hold exactly. exp(x) passes, while exp(2x) fails
  // because its derivative has a factor 2. Nodes are compared by id after simplification, so an
  // equal value in another form is turned down.
  if (!d.ok() || ec_simp(d.value().value, pool) != eta_prime_s) return std::nullopt;
  return eta_prime_s;
}

// The largest span of powers of θ that the cascade walks.
constexpr std::int64_t kEcMaxSpan = 64;

// Result of the recursion. While decided is false the other fields keep their defaults and carry
// no meaning.
struct EcCascade {
  bool decided = false;  // false: the cascade does not apply
  bool solved = false;
  // Keys are powers of θ; zero coefficients are left out, so a missing key means zero.
  std::map<std::int64_t, RatFn> v;  // the solution, when solved
  // What the recursion leaves at power lo, already divided by k. It would be the coefficient
  // v_{lo−1}, and a solution exists only if it is zero.
  RatFn residual = RatFn::from_i64(0);
  std::int64_t lo = 0;
};

// v′ + k·θ·v = Σ b_j θʲ with θ′ = θ and every b_j in ℚ(x): matching θʲ
// forces v_{j−1} = (b_j − v_j′ − j·v_j)/k from the top power down, and what
// is left at the lowest power must vanish.
EcCascade ec_cascade(ExprId r, ExprId theta, std::int64_t k, ExprId x, ExprPool& pool) {
  EcCascade out;
  const LaurentSplit sp = split_exponent_sum(r, theta, pool);
  std::map<std::int64_t, RatFn> b;
  auto put = [&](ExprId e, std::int64_t j) {
    // A coefficient that still contains θ or is not rational in x breaks the matching by powers,
    // so the attempt ends undecided.
    if (!is_free_of_uncached(pool, e, theta)) return false;
    auto q = expr_to_ratfn(e, x, pool);
    if (!q || qpoly_is_zero(q->second)) return false;
    auto it = b.find(j);
    const RatFn val = RatFn::make(std::move(q->first), std::move(q->second));
    if (it == b.end()) {
      b.emplace(j, val);
    } else {
      // Entries for the same power are added, for example the rest and a term that also has power
      // 0.
      it->second = RatFn::add(it->second, val);
    }
    return true;
  };
  if (!ec_is_int(sp.rest, pool, 0) && !put(sp.rest, 0)) return out;
  for (const auto& [a, j] : sp.terms) {
    if (!put(a, j)) return out;
  }
  // Coefficients that cancelled to zero must go first, or they would widen the range between lo
  // and hi.
  std::erase_if(b, [](const auto& e) { return e.second.is_zero(); });
  if (b.empty()) return out;
  // The walk goes down to at least power 0 even when r starts higher, because a term at θ² forces
  // values for v_1 and v_0 as well.
  const std::int64_t lo = std::min<std::int64_t>(b.begin()->first, 0), hi = b.rbegin()->first;
  if (hi - lo > kEcMaxSpan) return out;
  out.decided = true;
  out.lo = lo;
  // Requires k ≠ 0, which the caller tests before it starts the cascade.
  const RatFn inv_k = RatFn::make(QPoly{BigRat(1)}, QPoly{BigRat(static_cast<long>(k))});
  RatFn vj = RatFn::from_i64(0);
  // On entry to a pass vj holds v_j, and w becomes v_{j−1}. For r = θ² and k = 1 the passes give
  // v_1 = 1, v_0 = −1 and residual 0, so v = θ − 1. For r = 1 the only pass leaves residual 1, so
  // there is no solution.
  for (std::int64_t j = hi;; --j) {
    auto bj = b.find(j);
    RatFn w = bj == b.end() ? RatFn::from_i64(0) : bj->second;
    w = RatFn::add(w, RatFn::neg(vj.derivative()));
    w = RatFn::add(w, RatFn::neg(RatFn::mul(RatFn::from_i64(j), vj)));
    w = RatFn::mul(w, inv_k);
    if (j == lo) {
      out.residual = std::move(w);
      out.solved = out.residual.is_zero();
      break;
    }
    if (!w.is_zero()) out.v.emplace(j - 1, w);
    vj = std::move(w);
  }
  return out;
}

// r as N(θ)/M(θ) over ℚ(x) with θ′ = θ: M, stripped of its factors θ, of
// positive degree and squarefree gives r a simple pole away from θ = 0.
bool ec_simple_pole(ExprId r, ExprId theta, ExprId x, const ExprPool& pool) {
  auto tr = expr_to_texpr(r, x, theta, pool);
  if (!tr) return false;
  FieldPoly<RatFnField> m = tr->den;
  poly_trim<RatFnField>(m);
  while (m.size() > 1 && m.front().is_zero()) m.erase(m.begin());
  // Once the factors θ are stripped, a constant denominator has no pole other than at θ = 0.
  if (m.size() < 2) return false;
  // The formal derivative in θ, with coefficients in ℚ(x) held fixed; it is not a derivative in x.
  FieldPoly<RatFnField> dm;
  for (std::size_t i = 1; i < m.size(); ++i) {
    dm.push_back(RatFn::mul(RatFn::from_i64(static_cast<std::int64_t>(i)), m[i]));
  }
  // A constant gcd means squarefree. θ² + θ is stripped to 1 + θ and passes; 1 + 2θ + θ² shares
  // the factor 1 + θ with its derivative and fails.
  return poly_gcd<RatFnField>(m, dm).size() == 1;
}

}  // namespace

// Takes the terms when η′ is neither polynomial nor rational in x. Each term is tried against a
// direct match, then the cascade over θ, then the simple-pole test; if none applies, the integral
// is reported as undecided.
TowerCaseResult risch_exp_nested_v1(ExprId f_rest, const ExpTerms& terms, ExprId eta, ExprId t, ExprId eta_prime,
                                    ExprId x, ExprPool& pool, DerivationLog& log) {
  const ExprId zero = pool.integer(0);
  const ExprId eta_prime_s = ec_simp(eta_prime, pool);
  const std::optional<ExprId> theta = ec_inner_exp(eta_prime_s, x, pool);
  std::vector<ExprId> parts;
  if (!ec_is_int(f_rest, pool, 0)) parts.push_back(f_rest);
  for (const auto& [c, k] : terms) {
    const auto [c0, r] = split_constant_factor(c, x, pool);
    const ExprId r_s = ec_simp(r, pool);
    const ExprId k_eta = k == 1 ? eta_prime_s : ec_simp(pool.mul({pool.integer_i64(k), eta_prime}), pool);
    const ExprId tk = exp_power_expr(k, eta, t, pool);
    // When r equals k·η′ the solution is v = 1, since the derivative of exp(η)^k is k·η′·exp(η)^k.
    // This needs no θ, so it works for any η′ whose simplified form matches.
    if (r_s == k_eta) {
      const ExprId a = mul_by_coefficient(pool, c0, tk);
      log.push(DerivationStep{"risch_exp_nested_v1", c, a, {}});
      parts.push_back(a);
      continue;
    }
    // The cascade divides by k, and its argument for non-elementarity also rests on k ≠ 0.
    if (theta && k != 0) {
      EcCascade cas = ec_cascade(r, *theta, k, x, pool);
      if (cas.decided && !cas.solved) {
        const ExprId rho = ratfn_to_expr(cas.residual.num, cas.residual.den, x, pool);
        return err(IntegrateError::non_elementary(
            "\u222B " + display_plain(pool, c) + " \u00B7 exp(k\u03B7) dx: the Risch DE D(v) + " + std::to_string(k) +
            "\u00B7\u03B8\u00B7v = c over \u211A(x)(\u03B8), \u03B8 = " + display_plain(pool, *theta) +
            ", has no Laurent solution \u2014 the forced coefficient recursion leaves the non-zero residual " +
            display_plain(pool, rho) + " at degree " + std::to_string(cas.lo - 1) +
            "; with k \u2260 0 no new logarithm can arise either, so the integral is not elementary"));
      }
      // Writes v as a sum over powers of θ, leaving out factors equal to 1. Power 0 contributes
      // its coefficient without θ.
      if (cas.decided) {
        std::vector<ExprId> sum;
        for (const auto& [j, vr] : cas.v) {
          const ExprId ve = ec_simp(ratfn_to_expr(vr.num, vr.den, x, pool), pool);
          if (ec_is_int(ve, pool, 0)) continue;
          const ExprId th = j == 1 ? *theta : pool.pow(*theta, pool.integer_i64(j));
          if (j == 0) {
            sum.push_back(ve);
          } else {
            sum.push_back(ec_is_int(ve, pool, 1) ? th : pool.mul({ve, th}));
          }
        }
        const ExprId s = sum.empty() ? zero : sum.size() == 1 ? sum.front() : pool.add(std::move(sum));
        const ExprId a = mul_by_coefficient(pool, c0, mul_unless_one(s, tk, pool));
        log.push(DerivationStep{"risch_exp_lower_tower", c, a, {}});
        parts.push_back(a);
        continue;
      }
    }
    // Reached only when the cascade did not apply, because both of its decided outcomes have
    // already left this pass.
    if (theta && ec_simple_pole(r, *theta, x, pool)) {
      return err(IntegrateError::non_elementary(
          "\u222B " + display_plain(pool, c) +
          " \u00B7 exp(k\u03B7) dx: the coefficient has a simple pole in the inner exp generator " +
          display_plain(pool, *theta) +
          ", so the Risch DE D(v)+k\u00B7\u03B8\u00B7v = c has no solution in \u211A(x)(\u03B8) (a solution would "
          "have to be regular there, but then the left-hand side is regular and c is not); with k \u2260 0 no new "
          "logarithm can arise either, so the integral is not elementary"));
    }
    return err(IntegrateError::not_implemented(
        "exponent derivative \u03B7'(x) = " + display_plain(pool, eta_prime) +
        " is transcendental and neither the lower-tower Laurent cascade nor the simple-pole criterion applies to " +
        display_plain(pool, c) +
        "; the integral is undecided \u2014 Hermite reduction and Rothstein\u2013Trager over the tower would be needed "
        "to settle it"));
  }
  return ec_close(std::move(parts), "risch_exp_transcendental_eta", zero, pool, log);
}

// Expects the generator of an exponential level and rejects others. The part without the generator
// is integrated before any equation is set up, so an error there ends the integral even if the
// exponential terms could be solved.
TowerCaseResult integrate_exp_tower(ExprId f, const TowerGenerator& g, ExprId x, ExprPool& pool, DerivationLog& log) {
  if (g.kind != TowerGenerator::Exp) {
    return err(IntegrateError::not_implemented("integrate_exp_tower called with non-Exp level"));
  }
  const ExprId eta = g.argument, t = g.node;
  LaurentSplit sp = split_exponent_sum(f, t, pool);
  const ExprId zero = pool.integer(0);
  // A power of t that cancels to t⁰ belongs to the rest.
  ExpTerms terms;
  std::vector<ExprId> rest_terms;
  if (!ec_is_int(sp.rest, pool, 0)) rest_terms.push_back(sp.rest);
  for (auto& [c, k] : sp.terms) {
    if (k == 0) {
      rest_terms.push_back(c);
    } else {
      terms.emplace_back(c, k);
    }
  }
  const ExprId rest = rest_terms.empty()       ? zero
                      : rest_terms.size() == 1 ? rest_terms.front()
                                               : pool.add(std::move(rest_terms));
  ExprId f_rest = zero;
  if (!ec_is_int(rest, pool, 0)) {
    // The steps for the rest are gathered separately and joined once it succeeds, so a failed
    // attempt leaves none of them in the caller's log.
    DerivationLog local{0, {}};
    auto r = integrate_by_rules(rest, x, pool, local);
    if (!r.ok()) return err(std::move(r.error()));
    log.extend(std::move(local.steps));
    f_rest = r.value();
  }
  if (terms.empty()) return f_rest;
  // The solvers below treat each coefficient as free of t. One that still contains it, as 1/(1 +
  // t) would, is no Laurent term, and the equation for v would not describe it.
  for (const auto& [c, k] : terms) {
    if (!is_free_of_uncached(pool, c, t)) {
      return err(IntegrateError::not_implemented(
          "\u222B " + display_plain(pool, f) + " dx is a rational function of the generator " + display_plain(pool, t) +
          " (not a Laurent polynomial in it); Hermite reduction + Rothstein\u2013Trager residue reduction over K[t] is "
          "not implemented, so this integral is undecided \u2014 not certified non-elementary"));
    }
  }
  DiffResult d = diff(eta, x, pool);
  if (!d.ok())
    return err(IntegrateError::not_implemented("could not differentiate exponent: " + diff_error_text(d.error())));
  const ExprId eta_prime = d.value().value;
  // Polynomial η′ is tried before rational because its path accepts more coefficients: constant
  // roots, a logarithm and radicals in x, where the rational path takes only ℚ(x).
  if (auto p = expr_to_qpoly(eta_prime, x, pool)) {
    std::vector<ExprId> parts;
    if (!ec_is_int(f_rest, pool, 0)) parts.push_back(f_rest);
    for (const auto& [c, k] : terms) {
      auto r = risch_exp_rde(c, k, *p, eta_prime, eta, t, x, pool, log);
      if (!r.ok()) return r;
      parts.push_back(r.value());
    }
    // This path logs f as the starting expression of the closing step, while the other two log 0.
    return ec_close(std::move(parts), "risch_exp", f, pool, log);
  }
  if (auto q = expr_to_ratfn(eta_prime, x, pool)) {
    return risch_exp_rational_eta(f_rest, terms, eta, t, std::move(q->first), std::move(q->second), x, pool, log);
  }
  // What remains is an η′ that is not rational in x, such as exp(x) for η = exp(x).
  return risch_exp_nested_v1(f_rest, terms, eta, t, eta_prime, x, pool, log);
}

}  // namespace veltrane
