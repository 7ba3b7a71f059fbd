// Structural index reduction by Pantelides' algorithm.
//
// The paired positions form derivative chains: x paired with dx, dx (once
// it is a variable) paired with ddx, and so on. A chain is one column of
// the matching, and an equation involves it when the chain's highest
// derivative occurring in the system occurs in the equation: an equation
// is matched to a highest-order derivative only, and a variable counts at
// order 0 (as an algebraic unknown) only where no derivative of it occurs.
//
// Each round computes the incidence of the active equations (those not yet
// differentiated), then a maximum matching from scratch: for each active
// equation in index order an augmenting path search over its chains in
// increasing order with a fresh visited set. Every unmatched equation is
// differentiated, its derivative takes its place among the active ones and
// extends the chains. The search runs on an explicit stack, so a long
// alternating path does not deepen the call stack.
//
// The index of the result is the structural index: the most times any
// equation was differentiated, plus one when an algebraic unknown remains.
// The reduction gives up when that passes kPantelidesMaxIndex.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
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

// The derivative chains of the paired positions, each listed from order 0
// up: a chain starts at a variable that is no position's derivative symbol
// (or, in a cycle of pairings, at its first position) and follows each
// derivative symbol that is itself a variable.
std::vector<std::vector<ExprId>> pant_chains(const std::vector<ExprId>& variables,
                                             const std::vector<ExprId>& derivatives) {
  const std::size_t n = std::min(variables.size(), derivatives.size());
  absl::flat_hash_map<ExprId, std::size_t> position;
  for (std::size_t k = n; k-- > 0;) position[variables[k]] = k;
  std::vector<char> continues(n);
  for (std::size_t j = 0; j < n; ++j) {
    auto it = position.find(derivatives[j]);
    if (it != position.end() && it->second != j) continues[it->second] = 1;
  }
  std::vector<char> used(n);
  std::vector<std::vector<ExprId>> chains;
  auto follow = [&](std::size_t k) {
    std::vector<ExprId> chain{variables[k]};
    for (;;) {
      used[k] = 1;
      const ExprId next = derivatives[k];
      if (std::find(chain.begin(), chain.end(), next) != chain.end()) break;
      chain.push_back(next);
      auto it = position.find(next);
      if (it == position.end() || used[it->second]) break;
      k = it->second;
    }
    chains.push_back(std::move(chain));
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (!continues[k] && !used[k]) follow(k);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!used[k]) follow(k);
  }
  return chains;
}

struct PantStructure {
  PantIncidence incidence;  // per active equation, its chains in increasing order
  bool algebraic = false;   // some chain occurs at order 0 only
};

PantStructure pant_structure(const std::vector<ExprId>& equations, const std::vector<std::size_t>& active,
                             const std::vector<ExprId>& variables, const std::vector<ExprId>& derivatives,
                             const ExprPool& pool) {
  const std::vector<std::vector<ExprId>> chains = pant_chains(variables, derivatives);
  std::vector<absl::flat_hash_set<ExprId>> nodes;
  for (std::size_t i : active) nodes.push_back(pant_reachable(pool, equations[i]));
  PantStructure out;
  out.incidence.resize(active.size());
  for (std::size_t c = 0; c < chains.size(); ++c) {
    std::optional<std::size_t> top;
    for (const auto& set : nodes) {
      for (std::size_t j = chains[c].size(); j-- > 0;) {
        if (top && j <= *top) break;
        if (set.contains(chains[c][j])) top = j;
      }
    }
    if (!top) continue;
    out.algebraic = out.algebraic || *top == 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].contains(chains[c][*top])) out.incidence[i].push_back(c);
    }
  }
  return out;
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

// The unmatched rows of the incidence, in increasing order.
std::vector<std::size_t> pant_unmatched(const PantIncidence& inc) {
  std::size_t n_columns = 0;
  for (const auto& row : inc) {
    if (!row.empty()) n_columns = std::max(n_columns, row.back() + 1);
  }
  std::vector<std::optional<std::size_t>> match(n_columns);
  std::vector<char> visited(n_columns);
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
  // The equations not yet differentiated, in increasing index order.
  std::vector<std::size_t> active(work.equations.size());
  for (std::size_t i = 0; i < active.size(); ++i) active[i] = i;
  const DaeFailure too_high{DaeError{DaeError::Kind::IndexTooHigh, {}}};
  for (;;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DaeFailure{*stop});
    const PantStructure structure = pant_structure(work.equations, active, work.variables, work.derivatives, pool);
    const std::vector<std::size_t> unmatched = pant_unmatched(structure.incidence);
    if (unmatched.empty()) {
      std::uint64_t most = 0;
      for (std::uint64_t o : out.differentiation_orders) most = std::max(most, o);
      work.index = most + (structure.algebraic ? 1 : 0);
      if (*work.index > kPantelidesMaxIndex) return err(too_high);
      return out;
    }
    // The orders are the smallest the structure allows, so an order past the
    // limit is an index past it. Every round raises some order: the loop ends.
    for (std::size_t row : unmatched) {
      if (out.differentiation_orders[active[row]] + 1 > kPantelidesMaxIndex) return err(too_high);
    }
    out.differentiated_count += unmatched.size();
    std::vector<std::size_t> next;
    for (std::size_t row = 0, u = 0; row < active.size(); ++row) {
      if (u < unmatched.size() && unmatched[u] == row) {
        ++u;
        continue;
      }
      next.push_back(active[row]);
    }
    for (std::size_t row : unmatched) {
      const std::size_t i = active[row];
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
      next.push_back(work.equations.size());
      work.equations.push_back(eq);
      out.differentiation_orders.push_back(out.differentiation_orders[i] + 1);
      extend_derivative_chain(work.variables, work.derivatives, eq, pool);
    }
    active = std::move(next);
  }
}

}  // namespace veltrane
