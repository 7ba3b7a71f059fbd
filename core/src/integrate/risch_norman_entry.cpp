// The entry of the Risch–Norman integrator: gates, the ring, the ansatz,
// and the derivative check of the candidate.
#include "integrate/risch_norman_entry.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/rational_integrate.hpp"
#include "integrate/risch_norman_ansatz.hpp"
#include "integrate/risch_norman_ring.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// The operands the depth counts: arguments of Add, Mul and Func, base and
// exponent of Pow.
const IdList* rn_entry_args(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  return nullptr;
}

// An opaque node (one the ring would treat as a leaf) that holds var,
// reached through sums, products, powers and function arguments.
bool rn_entry_opaque_holds_var(ExprId e, ExprId var, const ExprPool& pool,
                               absl::flat_hash_map<ExprId, bool, KeyedIntHash>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprNode& n = pool.get(e);
  bool out = false;
  switch (kind_of(n)) {
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Func:
      for (ExprId a : *rn_entry_args(n)) {
        if (rn_entry_opaque_holds_var(a, var, pool, memo)) {
          out = true;
          break;
        }
      }
      break;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      out = rn_entry_opaque_holds_var(p.base, var, pool, memo) || rn_entry_opaque_holds_var(p.exp, var, pool, memo);
      break;
    }
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum: out = contains_var(e, var, pool); break;
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: break;
  }
  memo.emplace(e, out);
  return out;
}

// F' equal to g in the ring, else check_antiderivative against the
// integrand as given.
RischNormanAnswer rn_entry_verify(ExprId F, const ExpLogRing& ring, const RingElement& g, ExprId integrand, ExprId var,
                                  ExprPool& pool) {
  if (std::optional<ExprId> d = diff_value(F, var, pool)) {
    auto dr = expr_to_ring_element(ring, simplify(*d, pool).value, pool, 0);
    if (dr) {
      auto diff = RationalFunction::sub(std::move(*dr), g);
      if (diff && diff->numer.is_zero()) return RischNormanSolution{F, RischNormanVerification::Exact};
    }
  }
  switch (check_antiderivative(F, integrand, var, pool)) {
    case VerificationStatus::Exact: return RischNormanSolution{F, RischNormanVerification::Exact};
    case VerificationStatus::Numeric: return RischNormanSolution{F, RischNormanVerification::Numeric};
    case VerificationStatus::NotVerified: break;
  }
  return err(RischNormanError::gate_failed());
}

// The attempt past the gates: the ring, the ansatz, the check.
RischNormanAnswer rn_entry_attempt(ExprId integrand, ExprId var, ExprPool& pool) {
  const ExprId f = simplify(integrand, pool).value;
  auto ring = risch_norman_ring(f, var, pool);
  if (!ring) return err(std::move(ring).error());
  auto g = expr_to_ring_element(*ring, f, pool, 0);
  if (!g) return err(std::move(g).error());
  ExprId F = 0;
  if (g->numer.is_zero()) {
    F = pool.integer(0);
  } else {
    auto candidate = risch_norman_ansatz(*ring, *g, pool);
    if (!candidate) return err(std::move(candidate).error());
    F = *candidate;
  }
  return rn_entry_verify(F, *ring, *g, integrand, var, pool);
}

}  // namespace

std::uint32_t expression_depth(ExprId e, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash> depth;
  // (node, its operands are on the stack above it); a node pushed again
  // before its first copy came up is finished by the later copy.
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  std::vector<ExprId> ops;
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    if (!expanded && depth.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprNode& n = pool.get(id);
    ops.clear();
    if (const auto* args = rn_entry_args(n)) {
      ops = *args;
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      ops = {p->base, p->exp};
    }
    if (!expanded) {
      stack.back().second = true;
      for (ExprId c : ops) {
        if (!depth.contains(c)) stack.emplace_back(c, false);
      }
      continue;
    }
    stack.pop_back();
    std::uint32_t d = 0;
    for (ExprId c : ops) d = std::max(d, depth.at(c));
    depth[id] = d + 1;
  }
  return depth.at(e);
}

RischNormanAnswer integrate_parallel_risch(ExprId integrand, ExprId var, ExprPool& pool) {
  if (pool.kind(var) != NodeKind::Symbol) {
    return err(RischNormanError::outside_ring("the variable of integration is not a symbol"));
  }
  absl::flat_hash_map<ExprId, bool, KeyedIntHash> opaque_memo;
  if (rn_entry_opaque_holds_var(integrand, var, pool, opaque_memo)) {
    return err(RischNormanError::outside_ring("unsupported expression node"));
  }
  if (expression_depth(integrand, pool) > kRischNormanMaxDepth) {
    return err(RischNormanError::size_cap("expression nesting depth"));
  }
  RischNormanAnswer answer = rn_entry_attempt(integrand, var, pool);
  // A stop makes whatever step it reached fail (a ring operation, the size
  // cap of a loop it ended): the decline is the stop.
  if (!answer) {
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(RischNormanError::stopped(*stop));
  }
  return answer;
}

std::optional<DerivationLog> risch_norman_stage(ExprId integrand, ExprId var, ExprPool& pool) {
  // Inside a substitution's recursive integration (root-sum policy 2) the
  // logarithmic part must not need a factor of degree two or more; the
  // ansatz takes logarithms of any factor, so it stays out there and the
  // substitution declines as it would without it.
  if (rootsum_policy() == 2) return std::nullopt;
  RischNormanAnswer answer = integrate_parallel_risch(integrand, var, pool);
  if (!answer) return std::nullopt;
  DerivationLog simplified = simplify(answer->antiderivative, pool);
  DerivationLog log{simplified.value, {}};
  log.push(DerivationStep{"risch_norman", integrand, simplified.value, {}});
  log.extend(std::move(simplified));
  return log;
}

}  // namespace veltrane
