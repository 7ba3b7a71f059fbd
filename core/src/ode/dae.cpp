// The DAE record's text form, the failures of the index reduction, the
// occurrence test of the structural analysis, the total time derivative and
// the extension of the derivative chain.
//
// The occurrence test walks each distinct node once (equal subexpressions
// are one shared node), so a chain of squarings costs its node count, not
// its tree size.

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "ode/dae.hpp"
#include "ode/ode.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

bool dae_list_has(const std::vector<ExprId>& list, ExprId x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

// The derivative, or nothing when it is the integer 0.
Result<std::optional<ExprId>, DiffError> dae_partial(ExprId e, ExprId var, ExprPool& pool) {
  DiffResult d = diff(e, var, pool);
  if (!d.ok()) return err(d.error());
  const ExprId v = d.value().value;
  if (v == pool.integer(0)) return std::optional<ExprId>{};
  return std::optional<ExprId>{v};
}

}  // namespace

std::string DAE::display(const ExprPool& pool) const {
  std::string out;
  for (std::size_t i = 0; i < equations.size(); ++i) {
    if (i > 0) out += '\n';
    out += "  ";
    display_plain_to(pool, equations[i], out);
    out += " = 0";
  }
  return out;
}

std::string DaeError::display() const {
  switch (kind) {
    case Kind::IndexTooHigh: return "DAE structural index too high (> 10)";
    case Kind::StructurallyInconsistent: return "DAE is structurally inconsistent";
    case Kind::Differentiation: return "differentiation error: " + text;
  }
  return {};
}

bool dae_occurs(const ExprPool& pool, ExprId x, ExprId e) {
  if (x == e) return true;
  absl::flat_hash_set<ExprId> seen{e};
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    for (ExprId c : operands_with_big_o(pool, n)) {
      if (c == x) return true;
      if (seen.insert(c).second) stack.push_back(c);
    }
  }
  return false;
}

Result<ExprId, DiffError> prolong_equations(ExprId equation, const std::vector<ExprId>& variables,
                                            const std::vector<ExprId>& derivatives, ExprId time_var, ExprPool& pool) {
  std::vector<ExprId> terms;
  auto dt = dae_partial(equation, time_var, pool);
  if (!dt.ok()) return err(dt.error());
  if (dt.value().has_value()) terms.push_back(*dt.value());
  const std::size_t n = std::min(variables.size(), derivatives.size());
  for (std::size_t k = 0; k < n; ++k) {
    const ExprId v = variables[k];
    const ExprId h = derivatives[k];
    auto dv = dae_partial(equation, v, pool);
    if (!dv.ok()) return err(dv.error());
    if (dv.value().has_value()) terms.push_back(pool.mul({*dv.value(), h}));
    if (dae_list_has(variables, h)) continue;
    auto dh = dae_partial(equation, h, pool);
    if (!dh.ok()) return err(dh.error());
    if (dh.value().has_value()) {
      const ExprId next = pool.symbol(derivative_name(pool, h), Domain::Real);
      terms.push_back(pool.mul({*dh.value(), next}));
    }
  }
  ExprId total = 0;
  if (terms.empty()) {
    total = pool.integer(0);
  } else if (terms.size() == 1) {
    total = terms.front();
  } else {
    total = pool.add(std::move(terms));
  }
  return simplify(total, pool).value;
}

void extend_derivative_chain(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId new_equation,
                             ExprPool& pool) {
  const std::size_t n = std::min(variables.size(), derivatives.size());
  for (std::size_t k = 0; k < n; ++k) {
    const ExprId c = derivatives[k];
    if (dae_list_has(variables, c)) continue;
    const ExprId d = pool.symbol(derivative_name(pool, c), Domain::Real);
    if (!dae_occurs(pool, c, new_equation) && !dae_occurs(pool, d, new_equation)) continue;
    // The end of the paired positions: with lists of unequal length the
    // unpaired tail stays unpaired and every pair stays aligned.
    const std::size_t at = std::min(variables.size(), derivatives.size());
    variables.insert(variables.begin() + static_cast<std::ptrdiff_t>(at), c);
    derivatives.insert(derivatives.begin() + static_cast<std::ptrdiff_t>(at), d);
  }
}

}  // namespace veltrane
