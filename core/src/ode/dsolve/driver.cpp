// The dsolve driver. It builds the call context, routes by order (orders two
// and higher to linear_routes.cpp) and, for a first-order equation, runs the
// Clairaut test and then the classes in a fixed order on the right-hand side
// f of y' = f(x, y):
//
//   separable, linear, Bernoulli, exact, homogeneous, Riccati.
//
// Each class declines, fails with a reason, or returns a verified solution;
// the first explicit solution ends the search, the first implicit one is kept
// while the later classes still look for an explicit answer. After a class
// that did not end the search its integration constants are given back, so
// answers number their constants from C1 (a name the equation uses is
// skipped). When nothing verified, the error lists every failed attempt,
// prefixed by the strongest reason (a quadrature that did not close, then a
// missing particular solution).
//
// A budget stop or a cancellation, seen by the integrator or by the driver's
// own check after each step, ends the call at once with the budget's failure.

#include <string>
#include <vector>

#include "kernel/subs.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

using namespace dsolve_detail;

bool text_starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

struct ClassAttempt {
  std::string method;
  DsolveError error;
};

struct AttemptLog {
  std::vector<ClassAttempt> attempts;
  std::optional<OdeSolution> first_implicit;
};

// True when the outcome ends the search (an explicit solution, in `found`).
bool record_attempt(AttemptLog& log, const char* method, ClassOutcome outcome, std::optional<OdeSolution>& found) {
  switch (outcome.kind) {
    case ClassOutcome::Kind::NotApplicable: return false;
    case ClassOutcome::Kind::Failed: log.attempts.push_back({method, std::move(outcome.error)}); return false;
    case ClassOutcome::Kind::Found:
      if (outcome.solution.form == SolutionForm::Explicit) {
        found = std::move(outcome.solution);
        return true;
      }
      if (!log.first_implicit) log.first_implicit = std::move(outcome.solution);
      return false;
  }
  return false;
}

int attempt_rank(const DsolveError& e) {
  if (e.kind == DsolveError::Kind::Unsupported && text_starts_with(e.text, kQuadraturePrefix)) return 3;
  if (e.kind == DsolveError::Kind::Unsupported && text_starts_with(e.text, kParticularPrefix)) return 2;
  if (e.kind == DsolveError::Kind::VerificationFailed) return 1;
  return 0;
}

Result<std::vector<OdeSolution>, DsolveError> first_order_verdict(AttemptLog log) {
  if (log.first_implicit) return std::vector<OdeSolution>{std::move(*log.first_implicit)};
  if (log.attempts.empty()) return err(DsolveError::unsupported("no implemented first-order class matched"));
  std::string list;
  int rank = 0;
  for (const ClassAttempt& a : log.attempts) {
    if (!list.empty()) list += "; ";
    list += a.method + ": " + a.error.display();
    rank = std::max(rank, attempt_rank(a.error));
  }
  std::string text = "no first-order class produced a verified solution (" + list + ")";
  if (rank == 3) text = std::string(kQuadraturePrefix) + text;
  if (rank == 2) text = std::string(kParticularPrefix) + text;
  return err(DsolveError::unsupported(std::move(text)));
}

// y = x·p + H(p): the general family y = C·x + H(C).
ClassOutcome dsolve_clairaut(const DsolveProblem& problem, DsolveContext& ctx, ExprPool& pool) {
  const ExprId x = problem.x;
  const ExprId y = problem.y;
  const ExprId p = problem.derivs[0];
  auto c0 = differentiate_or_message(problem.equation, y, pool);
  if (!c0.ok()) return ClassOutcome::failed(std::move(c0.error()));
  const ExprId c = expanded_value(c0.value(), pool);
  std::optional<double> cv = const_to_f64(c, pool);
  if (!cv || (*cv != 1.0 && *cv != -1.0)) return ClassOutcome::not_applicable();
  const ExprId r = simplified_difference(problem.equation, expanded_value(pool.mul({c0.value(), y}), pool), pool);
  if (contains(pool, r, y)) return ClassOutcome::not_applicable();
  const ExprId g = simplified_quotient(expanded_value(neg(r, pool), pool),
                                       expanded_value(pool.integer(*cv > 0 ? 1 : -1), pool), pool);
  const ExprId h = simplified_difference(g, expanded_value(pool.mul({x, p}), pool), pool);
  if (contains(pool, h, x) || contains(pool, h, y) || !contains(pool, g, p)) return ClassOutcome::not_applicable();
  const ExprId k = fresh_constant(ctx, pool);
  const ExprId candidate = expanded_value(pool.add({pool.mul({k, x}), substitute_simplified(h, p, k, pool)}), pool);
  return finish_explicit(problem, candidate, {k}, "clairaut", pool);
}

// x, y and every derivative symbol are Symbols, no two the same: an answer in
// terms of anything else would mix the unknown with its own parameters.
bool distinct_symbols(const DsolveProblem& problem, const ExprPool& pool) {
  std::vector<ExprId> all{problem.x, problem.y};
  all.insert(all.end(), problem.derivs.begin(), problem.derivs.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (pool.kind(all[i]) != NodeKind::Symbol) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (all[j] == all[i]) return false;
    }
  }
  return true;
}

// The budget stop a step left behind, if any.
std::optional<BudgetExceeded> stopped(DsolveContext& ctx) {
  if (ctx.stop) return ctx.stop;
  return check_budget();
}

Result<std::vector<OdeSolution>, DsolveFailure> first_order(const DsolveProblem& problem, DsolveContext& ctx,
                                                            ExprPool& pool) {
  const ExprId p = problem.derivs[0];
  AttemptLog log;
  std::optional<OdeSolution> found;
  const bool clairaut_done = record_attempt(log, "clairaut", dsolve_clairaut(problem, ctx, pool), found);
  if (auto b = stopped(ctx)) return err(DsolveFailure(*b));
  if (clairaut_done) return std::vector<OdeSolution>{std::move(*found)};
  rollback_constants(ctx, 1, 0);

  auto a = differentiate_or_message(problem.equation, p, pool);
  if (!a.ok()) return err(DsolveFailure(std::move(a.error())));
  if (contains(pool, a.value(), p) || is_zero_expanded(a.value(), pool)) {
    return err(DsolveFailure(DsolveError::unsupported("equation is not linear in y' (or independent of y')")));
  }
  const ExprId b = simplified_difference(problem.equation, expanded_value(pool.mul({a.value(), p}), pool), pool);
  if (contains(pool, b, p)) return err(DsolveFailure(DsolveError::unsupported("equation is not affine in y'")));
  const ExprId f = expanded_value(simplified_quotient(neg(b, pool), a.value(), pool), pool);

  using ClassFn = ClassOutcome (*)(const DsolveProblem&, ExprId, DsolveContext&, ExprPool&);
  struct Entry {
    const char* tag;
    ClassFn run;
  };
  static constexpr Entry kClasses[] = {
      {"separable", dsolve_separable},
      {"linear", dsolve_linear},
      {"bernoulli", dsolve_bernoulli},
      {"exact",
       [](const DsolveProblem& pr, ExprId, DsolveContext& c, ExprPool& pl) { return dsolve_exact(pr, c, pl); }},
      {"homogeneous", dsolve_homogeneous},
      {"riccati", dsolve_riccati},
  };
  for (const Entry& entry : kClasses) {
    const std::uint64_t saved_index = ctx.next_index;
    const std::size_t saved_length = ctx.allocated.size();
    const bool done = record_attempt(log, entry.tag, entry.run(problem, f, ctx, pool), found);
    if (auto stop = stopped(ctx)) return err(DsolveFailure(*stop));
    if (done) return std::vector<OdeSolution>{std::move(*found)};
    rollback_constants(ctx, saved_index, saved_length);
  }
  auto verdict = first_order_verdict(std::move(log));
  if (!verdict.ok()) return err(DsolveFailure(std::move(verdict.error())));
  return std::move(verdict.value());
}

}  // namespace

std::string DsolveError::display() const {
  switch (kind) {
    case Kind::Unsupported:
      if (text_starts_with(text, kQuadraturePrefix) || text_starts_with(text, kParticularPrefix))
        return "dsolve: " + text;
      return "dsolve: unsupported ODE: " + text;
    case Kind::VerificationFailed: return "dsolve: candidate failed verification: " + text;
    case Kind::Differentiation: return "dsolve: differentiation error: " + text;
  }
  return text;
}

Result<DsolveResult, DsolveFailure> dsolve(const DsolveProblem& problem, const std::vector<SideCondition>& assumptions,
                                           ExprPool& pool) {
  // The routes simplify many small expressions built from pieces already
  // simplified: the pieces are not visited again.
  FixedPointScope fixed_points(pool);
  DsolveContext ctx;
  collect_symbol_names(pool, problem.equation, ctx.used_names);
  ctx.assumptions = &assumptions;
  if (std::optional<BudgetExceeded> b = check_budget()) return err(DsolveFailure(*b));
  const std::size_t n = problem.derivs.size();
  Result<std::vector<OdeSolution>, DsolveFailure> solutions = std::vector<OdeSolution>{};
  if (n == 0) return err(DsolveFailure(DsolveError::unsupported("order 0 ODE")));
  if (!distinct_symbols(problem, pool)) {
    return err(DsolveFailure(DsolveError::unsupported(
        "x, y and the derivative symbols must be distinct symbols (one per derivative order)")));
  }
  if (n == 1) {
    solutions = first_order(problem, ctx, pool);
  } else {
    auto higher = n == 2 ? dsolve_second_order(problem, ctx, pool) : dsolve_higher_order(problem, n, ctx, pool);
    if (auto b = stopped(ctx)) return err(DsolveFailure(*b));
    if (!higher.ok()) return err(DsolveFailure(std::move(higher.error())));
    solutions = std::move(higher.value());
  }
  if (!solutions.ok()) return err(std::move(solutions.error()));
  // Where a parameter makes a denominator of the answer vanish, the answer
  // does not hold: that is a condition of the answer.
  for (const OdeSolution& s : solutions.value()) {
    std::vector<ExprId> unknowns{problem.x, problem.y};
    unknowns.insert(unknowns.end(), problem.derivs.begin(), problem.derivs.end());
    unknowns.insert(unknowns.end(), s.constants.begin(), s.constants.end());
    add_denominator_conditions(ctx, s.expr, unknowns, pool);
  }
  return DsolveResult{std::move(solutions.value()), std::move(ctx.side_conditions), std::move(ctx.notes)};
}

}  // namespace veltrane
