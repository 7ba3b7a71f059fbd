/*
 * Integrates by the rules first, then as a rational function, then by a change of variable that
 * leaves an integrand free of the old one. rational_or_u_substitution and u_substitution call each
 * other, with the depth growing by one at each change of variable until kUSubstitutionDepth stops
 * it. A budget error from a sub-integral ends the whole search, whereas any other failure only
 * moves on to the next candidate. An antiderivative found by substitution is accepted only after a
 * check against the integrand it was asked for.
 */
#include "integrate/u_substitution.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>

#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/rational_integrate.hpp"
#include "integrate/tower_generators.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// value with `steps` then the simplifier's steps on it.
DerivationLog usub_simplified(ExprId F, DerivationLog steps, ExprPool& pool) {
  DerivationLog simplified = simplify(F, pool);
  // The value is read before `simplified` is moved from. The steps already gathered stay ahead of
  // the simplifier's.
  steps.value = simplified.value;
  steps.extend(std::move(simplified));
  return steps;
}

DerivationLog usub_one_step(const char* tag, ExprId expr, ExprId F, ExprPool& pool) {
  DerivationLog simplified = simplify(F, pool);
  DerivationLog log{simplified.value, {}};
  // The step records the simplified result rather than F, so the logged result is the same
  // expression as log.value, which the caller checks.
  log.push(DerivationStep{tag, expr, simplified.value, {}});
  log.extend(std::move(simplified));
  return log;
}

bool usub_accepted(ExprId F, ExprId expr, ExprId var, ExprPool& pool) {
  return check_antiderivative(F, expr, var, pool) != VerificationStatus::NotVerified;
}

// The candidates of one form: the collected arguments and bases sorted by
// size (largest first, stably), then the integrand's dependent factors and
// its exponentials.
std::vector<ExprId> usub_candidates(ExprId h, ExprId var, const ExprPool& pool) {
  // One set serves all three sources, and the factors claim their place first: a factor that is
  // also a base or an argument stays in the unsorted tail.
  SubstitutionSeen seen;
  std::vector<ExprId> tail;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(h))) {
    for (ExprId f : m->args) {
      if (f == var || independent_of(f, var, pool)) continue;
      if (seen.insert(f).second) tail.push_back(f);
    }
  }
  std::vector<ExprId> head;
  collect_substitution_candidates(h, var, pool, head, seen);
  std::vector<TowerGenerator> generators;
  collect_exp_log_generators(h, var, pool, generators);
  for (const TowerGenerator& g : generators) {
    // In 1/(1 + exp(x)), exp(x) is neither a factor, a base nor an argument, so only this walk
    // offers it.
    if (g.kind == TowerGenerator::Exp && seen.insert(g.node).second) tail.push_back(g.node);
  }
  std::vector<std::pair<std::uint64_t, ExprId>> sized;
  sized.reserve(head.size());
  for (ExprId c : head) sized.emplace_back(expr_size(pool, c), c);
  // The order matters because u_substitution examines a limited number from the front; the tail is
  // the first to be cut off.
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ExprId> out;
  out.reserve(sized.size() + tail.size());
  for (const auto& [size, c] : sized) out.push_back(c);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

struct UsubPairHash {
  std::size_t operator()(const std::pair<ExprId, ExprId>& p) const { return absl::HashOf(p.first, p.second); }
};
using UsubTried = absl::flat_hash_set<std::pair<ExprId, ExprId>, UsubPairHash>;

}  // namespace

void collect_substitution_candidates(ExprId root, ExprId var, const ExprPool& pool, std::vector<ExprId>& out,
                                     SubstitutionSeen& seen) {
  const auto add = [&](ExprId c) {
    if (c != var && !independent_of(c, var, pool) && seen.insert(c).second) out.push_back(c);
  };
  // A node met again offers only candidates it offered before: each
  // distinct node is walked once.
  SeenNodes walked;
  // `walked` must stay separate from `seen`. The caller has already put the integrand's factors in
  // `seen`, and skipping those here would leave their bases and arguments undiscovered.
  auto walk = [&](auto& self, ExprId e) -> void {
    if (!walked.insert(e)) return;
    const ExprNode& n = pool.get(e);
    switch (kind_of(n)) {
      case NodeKind::Add:
        for (ExprId a : std::get<node::Add>(n).args) self(self, a);
        return;
      case NodeKind::Mul:
        for (ExprId a : std::get<node::Mul>(n).args) self(self, a);
        return;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        // The base is offered as a candidate, but the exponent is only searched for candidates
        // inside it.
        add(p.base);
        self(self, p.base);
        self(self, p.exp);
        return;
      }
      case NodeKind::Func:
        for (ExprId a : std::get<node::Func>(n).args) {
          add(a);
          self(self, a);
        }
        return;
      default: return;
    }
  };
  walk(walk, root);
}

Result<std::optional<ExprId>, IntegrateError> u_substitution(ExprId expr, ExprId var, ExprPool& pool,
                                                             std::uint32_t depth) {
  // An empty value means that no substitution was found; errors are kept for budget stops.
  if (depth >= kUSubstitutionDepth) return std::optional<ExprId>{};
  std::vector<ExprId> forms = {expr};
  const ExprId trig = simplify_trig(expr, pool).value;
  if (trig != expr) forms.push_back(trig);
  const ExprId U = pool.symbol("__usub_u", Domain::Real);
  UsubTried tried;
  for (ExprId h : forms) {
    const std::vector<ExprId> candidates = usub_candidates(h, var, pool);
    // The cap applies to each form separately, and a candidate skipped below still uses up one
    // place.
    const std::size_t examined = std::min(candidates.size(), kUSubstitutionCandidates);
    for (std::size_t i = 0; i < examined; ++i) {
      const ExprId u = candidates[i];
      if (auto stop = integrate_budget_check()) return err(*stop);
      if (u == var || independent_of(u, var, pool)) continue;
      auto du = diff_value(u, var, pool);
      if (!du) continue;
      const ExprId dus = simplify(*du, pool).value;
      if (dus == pool.integer(0)) continue;
      // For x·exp(x²) with u = x², du is 2x and the quotient simplifies to exp(x²)/2, so S is
      // exp(U)/2. Its integral, with U replaced by x², gives exp(x²)/2.
      const ExprId q = simplify(pool.mul({h, reciprocal(dus, pool)}), pool).value;
      SubsMapping to_u;
      to_u.emplace(u, U);
      const ExprId S = subs(q, to_u, pool);
      // Any var left after the replacement means that u does not account for the whole integrand,
      // so the candidate is dropped.
      if (!independent_of(S, var, pool)) continue;
      // The set spans both forms: the same u and S would lead to the same sub-integral again.
      if (!tried.insert({u, S}).second) continue;
      std::optional<IntegrateResult> G;
      {
        // The policy must cover the sub-integral only. G is declared outside the block so that the
        // result outlives the scope.
        RootsumPolicyScope policy(2);
        G.emplace(rational_or_u_substitution(S, U, pool, depth + 1));
      }
      if (!G->ok()) {
        if (is_budget_text(G->error())) return err(G->error());
        continue;
      }
      SubsMapping back;
      back.emplace(U, u);
      const ExprId F = simplify(subs(G->value().value, back, pool), pool).value;
      // The check is against expr even when the candidate came from the rewritten form h, so it
      // covers that rewrite too.
      if (usub_accepted(F, expr, var, pool)) return std::optional<ExprId>{F};
    }
  }
  return std::optional<ExprId>{};
}

IntegrateResult rational_or_u_substitution(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t depth) {
  if (auto stop = integrate_budget_check()) return err(*stop);

  DerivationLog rules_log{0, {}};
  // The rules' decline of an irreducible product is formatted only if it is
  // the answer: the later methods often succeed.
  std::optional<ExprId> declined_product;
  // The product-to-sum candidates are checked once, in the simplified
  // answer; where that check fails (or the rules fail after taking one),
  // the rules run again with every candidate checked where it is made.
  std::size_t deferred = 0;
  // The deferral lives only inside this lambda, so a second run below checks its candidates at
  // once. The count is read before the deferral object is destroyed.
  auto ruled = [&] {
    const RuleCheckDeferral deferral(true);
    auto r = integrate_by_rules_deferring(expr, var, pool, rules_log, &declined_product);
    deferred = deferral.deferred();
    return r;
  }();
  if (ruled.ok()) {
    DerivationLog answer = usub_simplified(ruled.value(), std::move(rules_log), pool);
    if (deferred == 0 || usub_accepted(answer.value, expr, var, pool)) return answer;
  }
  if (deferred != 0 && (ruled.ok() || !is_budget_text(ruled.error()))) {
    // The log is started afresh because the first run may have left steps in it or had it moved
    // into the rejected answer.
    rules_log = DerivationLog{0, {}};
    ruled = integrate_by_rules_deferring(expr, var, pool, rules_log, &declined_product);
    if (ruled.ok()) return usub_simplified(ruled.value(), std::move(rules_log), pool);
  }
  // A success has returned by now, so `ruled` holds an error. Only a plain "not implemented" lets
  // the later methods try; a budget stop or another kind of error is final.
  if (ruled.error().kind != IntegrateError::Kind::NotImplemented || is_budget_text(ruled.error())) {
    return err(ruled.error());
  }
  const auto rules_message = [&] {
    return declined_product ? rules_product_decline_text(*declined_product, pool) : ruled.error().text;
  };

  if (auto F = integrate_rational(expr, var, pool)) {
    DerivationLog log = usub_one_step("rothstein_trager", expr, *F, pool);
    // The answer of a sub-integral may be left to the check of the
    // candidate it ends in.
    if ((depth == 0 && subintegral_checked_by_caller()) || usub_accepted(log.value, expr, var, pool)) return log;
  }

  if (auto stop = integrate_budget_check()) return err(*stop);

  auto found = u_substitution(expr, var, pool, depth);
  if (!found.ok()) return err(found.error());
  // When every method has declined, the reason reported is the one the rules gave, and its text is
  // built only here.
  if (!found.value()) return err(IntegrateError::not_implemented(rules_message()));
  return usub_one_step("u_substitution", expr, *found.value(), pool);
}

}  // namespace veltrane
