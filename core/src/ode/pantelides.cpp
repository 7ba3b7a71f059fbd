// Structural index reduction by Pantelides' algorithm.
//
// Equation i involves paired position k when the k-th variable or the k-th
// derivative symbol occurs in it, so a variable and its derivative count as
// one column. Each round computes the incidence lists, then a maximum
// matching from scratch: for each equation in index order an augmenting
// path search over its positions in increasing order with a fresh visited
// set. The search runs on an explicit stack, so a long alternating path
// does not deepen the call stack.

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/walk.hpp"
#include "ode/dae.hpp"

namespace veltrane {

namespace {

using PantIncidence = std::vector<std::vector<std::size_t>>;

// Every node reachable from e through the occurrence test's children.
absl::flat_hash_set<ExprId> pant_reachable(const ExprPool& pool, ExprId e) {
  absl::flat_hash_set<ExprId> seen{e};
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    for (ExprId c : operands_with_big_o(pool, n)) {
      if (seen.insert(c).second) stack.push_back(c);
    }
  }
  return seen;
}

PantIncidence pant_incidence(const std::vector<ExprId>& equations, const std::vector<ExprId>& variables,
                             const std::vector<ExprId>& derivatives, const ExprPool& pool) {
  const std::size_t n = std::min(variables.size(), derivatives.size());
  PantIncidence inc(equations.size());
  for (std::size_t i = 0; i < equations.size(); ++i) {
    const absl::flat_hash_set<ExprId> nodes = pant_reachable(pool, equations[i]);
    for (std::size_t k = 0; k < n; ++k) {
      if (nodes.contains(variables[k]) || nodes.contains(derivatives[k])) inc[i].push_back(k);
    }
  }
  return inc;
}

struct PantFrame {
  std::size_t eq = 0;
  std::size_t next = 0;  // the next entry of the incidence list to try
  std::size_t via = 0;   // the position whose holder the frame above searches from
};

// One augmenting-path search from `root`; on success the positions along
// the path change hands and root holds one.
bool pant_augment(std::size_t root, const PantIncidence& inc, std::vector<std::optional<std::size_t>>& match,
                  std::vector<char>& visited) {
  std::vector<PantFrame> stack{{root, 0, 0}};
  while (!stack.empty()) {
    const std::size_t top = stack.size() - 1;
    const std::vector<std::size_t>& list = inc[stack[top].eq];
    bool descended = false;
    while (stack[top].next < list.size()) {
      const std::size_t p = list[stack[top].next++];
      if (visited[p]) continue;
      visited[p] = 1;
      if (!match[p]) {
        match[p] = stack[top].eq;
        for (std::size_t f = top; f-- > 0;) match[stack[f].via] = stack[f].eq;
        return true;
      }
      stack[top].via = p;
      stack.push_back({*match[p], 0, 0});
      descended = true;
      break;
    }
    if (!descended) stack.pop_back();
  }
  return false;
}

// The unmatched equations, in increasing index order.
std::vector<std::size_t> pant_unmatched(const PantIncidence& inc, std::size_t n_positions) {
  std::vector<std::optional<std::size_t>> match(n_positions);
  std::vector<char> visited(n_positions);
  std::vector<char> matched(inc.size());
  for (std::size_t i = 0; i < inc.size(); ++i) {
    std::fill(visited.begin(), visited.end(), 0);
    pant_augment(i, inc, match, visited);
  }
  for (const auto& holder : match) {
    if (holder) matched[*holder] = 1;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < inc.size(); ++i) {
    if (!matched[i]) out.push_back(i);
  }
  return out;
}

}  // namespace

Result<PantelidesResult, DaeFailure> pantelides(const DAE& dae, ExprPool& pool) {
  PantelidesResult out;
  out.dae = dae;
  out.dae.index.reset();
  DAE& work = out.dae;
  out.differentiation_orders.assign(work.equations.size(), 0);
  std::uint64_t rounds = 0;
  for (;;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DaeFailure{*stop});
    const PantIncidence inc = pant_incidence(work.equations, work.variables, work.derivatives, pool);
    const std::vector<std::size_t> unmatched = pant_unmatched(inc, work.paired());
    if (unmatched.empty()) {
      work.index = rounds;
      return out;
    }
    ++rounds;
    out.differentiated_count += unmatched.size();
    for (std::size_t i : unmatched) {
      Result<ExprId, DiffError> d =
          prolong_equations(work.equations[i], work.variables, work.derivatives, work.time_var, pool);
      if (!d.ok()) {
        if (d.error().budget) return err(DaeFailure{*d.error().budget});
        return err(DaeFailure{DaeError{DaeError::Kind::Differentiation, d.error().display()}});
      }
      // The simplifier stops quietly on the budget: its stop must not pass
      // for a derivative.
      if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(DaeFailure{*stop});
      const ExprId eq = d.value();
      work.equations.push_back(eq);
      out.differentiation_orders.push_back(out.differentiation_orders[i] + 1);
      extend_derivative_chain(work.variables, work.derivatives, eq, pool);
    }
    if (rounds >= kPantelidesMaxRounds) return err(DaeFailure{DaeError{DaeError::Kind::IndexTooHigh, {}}});
  }
}

}  // namespace veltrane
