// The exponential of an algebraic function.
#include "integrate/risch/exp_algebraic.hpp"

#include <algorithm>
#include <cmath>

#include "diff/diff.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/irreducibility.hpp"
#include "integrate/risch/exp_radical.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

bool is_algebraic_exponent(ExprId beta, ExprId x, const ExprPool& pool) {
  return !is_free_of(pool, beta, x) && exp_log_generators(beta, x, pool).empty() &&
         unique_radical(beta, x, pool).has_value();
}

// Appends to the list and keeps what it already holds; the find below also guards against nodes
// the caller put there.
void collect_algebraic_exponentials(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& list) {
  // Through sums, products and powers, each distinct node once.
  search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Pow: return Search::Descend;
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (f.name == "exp" && f.args.size() == 1 && is_algebraic_exponent(f.args[0], x, pool) &&
            std::find(list.begin(), list.end(), id) == list.end()) {
          list.push_back(id);
        }
        // Function arguments are not entered, so an exponential inside another function or inside
        // another exponent is not collected.
        return Search::Skip;
      }
      default: return Search::Skip;
    }
  });
}

// Compares F′ with f numerically. A mismatch at one point rejects F at once, while a point that
// cannot be evaluated is passed over. The tolerance grows with f: for f = 100 it is 1.01e-4, for f
// = 0 it is 1e-6.
bool counted_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<ExprId> d = diff_value(F, x, pool);
  if (!d) return false;
  const ExprId dF = simplify(*d, pool).value;
  int agree = 0;
  for (double s : {0.55, 1.3, 2.1, 3.4}) {
    const std::optional<double> p = eval_check_f64(dF, x, pool, s);
    const std::optional<double> q = eval_check_f64(f, x, pool, s);
    // f is tested for finiteness before F′, so a singularity of f itself skips the point instead
    // of rejecting the answer.
    if (!p || !q || !std::isfinite(*q)) continue;
    if (!std::isfinite(*p)) return false;
    if (std::fabs(*p - *q) > 1e-6 * (std::fabs(*q) + 1)) return false;
    ++agree;
  }
  // With fewer than two usable points the result is false even though nothing disagreed.
  return agree >= 2;
}

// Divides f by its one exponential, solves the equation for v in the radical field and writes
// v·exp(β) back. Declined means the shape does not fit or the check did not confirm the answer;
// failed carries an error about the integral or the budget.
RouteOutcome risch_exp_of_algebraic(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> list;
  collect_algebraic_exponentials(f, x, pool, list);
  if (list.size() != 1) return RouteOutcome::declined();
  const ExprId E = list.front();
  const ExprId beta = std::get<node::Func>(pool.get(E)).args[0];
  const std::optional<RadicalRecord> rad = unique_radical(beta, x, pool);
  if (!rad || rad->n < 2 || rad->n > kRadicalMaxIndex) return RouteOutcome::declined();
  const AlgField field = AlgField::radical(static_cast<unsigned>(rad->n), rad->a);
  const std::optional<AlgElem> bk = expr_to_radical_element(beta, rad->n, rad->a, field, x, pool);
  if (!bk) return RouteOutcome::declined();
  const AlgElem db = field.derivative(*bk);
  const ExprId inv_e = pool.pow(E, pool.integer(-1));
  ExprId R;
  const ExprNode& fn = pool.get(f);
  // A sum is divided term by term so that the exponential can cancel inside each term: x·E + E
  // becomes x + 1.
  if (kind_of(fn) == NodeKind::Add) {
    const std::vector<ExprId> terms(std::get<node::Add>(fn).args.begin(), std::get<node::Add>(fn).args.end());
    R = simplify(pool.add(scale_terms_by_factor(terms, inv_e, pool)), pool).value;
  } else {
    R = simplify(pool.mul({f, inv_e}), pool).value;
  }
  // A leftover E means f was not linear in it; E², for example, leaves E, and the equation would
  // then have the wrong right-hand side.
  if (contains_subexpr(pool, R, E)) return RouteOutcome::declined();
  const std::optional<AlgElem> rk = expr_to_radical_element(R, rad->n, rad->a, field, x, pool);
  if (!rk) return RouteOutcome::declined();
  const bool unproved = radical_irreducibility_unproved(static_cast<std::int64_t>(rad->n), rad->a);
  AlgRdeResult v = solve_alg_rde(field, db, *rk, unproved);
  if (!v.ok()) {
    if (v.error().budget) return RouteOutcome::failed(budget_error_text(*v.error().budget));
    return RouteOutcome::failed(IntegrateError::not_implemented(
        "∫ " + display_plain(pool, f) +
        " dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) could not be decided: " +
        v.error().display()));
  }
  // An absent solution counts as a proof only if the search ran to its end, so a budget stop is
  // looked for first.
  if (!v.value()) {
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) {
      return RouteOutcome::failed(budget_error_text(*stop));
    }
    return RouteOutcome::failed(IntegrateError::non_elementary(
        "∫ " + display_plain(pool, f) +
        " dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational solution, so no "
        "antiderivative of the form v·exp(β) exists"));
  }
  const AlgElem& sol = *v.value();
  const ExprId ae = qpoly_to_expr(rad->a, x, pool);
  std::vector<ExprId> terms;
  // Entry i is the coefficient of αⁱ = a^(i/n). For f = exp(√x) the solution is {−2, 2}, written
  // as −2 + 2·x^(1/2).
  for (std::size_t i = 0; i < sol.size(); ++i) {
    if (sol[i].is_zero()) continue;
    const ExprId c = ratfn_to_expr(sol[i].num, sol[i].den, x, pool);
    if (i == 0) {
      terms.push_back(c);
    } else {
      const ExprId root =
          pool.pow(ae, pool.rational_i32(static_cast<std::int32_t>(i), static_cast<std::int32_t>(rad->n)));
      terms.push_back(pool.mul({c, root}));
    }
  }
  const ExprId vs = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
  const ExprId F = simplify(pool.mul({vs, E}), pool).value;
  if (!counted_derivative_check(F, f, x, pool)) return RouteOutcome::declined();
  DerivationLog log{F, {}};
  log.push(DerivationStep{"risch_exp_of_algebraic", f, F, {}});
  return RouteOutcome::found_with(std::move(log));
}

}  // namespace veltrane
