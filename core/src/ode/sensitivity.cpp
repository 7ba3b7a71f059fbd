// Forward sensitivity and adjoint systems of an ODE dy/dt = f(y, t; p).
//
// The sensitivities S_ij = ∂y_i/∂p_j obey dS_j/dt = J_y·S_j + ∂f/∂p_j, the
// costates dλ/dt = −J_yᵀ·λ. Both are built from the Jacobians of the
// right-hand sides, each new right-hand side simplified. The new symbols are
// named after the states and parameters ("dS_<state>_<param>",
// "lambda_<state>"); a generated name that another generated name or a
// symbol of the system already carries is refused (NameClash), since two
// states sharing one symbol would make the system meaningless.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "kernel/walk.hpp"
#include "matrix/matrix.hpp"
#include "ode/ode.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

OdeSystemError sensitivity_diff_error(DiffError e) {
  OdeSystemError out{OdeSystemError::Kind::Differentiation, std::move(e)};
  return out;
}

// The symbol's name, or prefix + index for any other node.
std::string sensitivity_part_name(const ExprPool& pool, ExprId e, const char* prefix, std::size_t index) {
  if (std::optional<std::string> name = symbol_name(pool, e)) return *name;
  return prefix + std::to_string(index);
}

// The names of every symbol of the system and of the extra expressions.
std::set<std::string> sensitivity_used_names(const ODE& ode, const std::vector<ExprId>& extra, const ExprPool& pool) {
  std::set<ExprId> symbols;
  auto add = [&](ExprId e) { collect_symbols(pool, e, symbols); };
  for (ExprId e : ode.state_vars) add(e);
  for (ExprId e : ode.derivatives) add(e);
  for (ExprId e : ode.rhs) add(e);
  for (const auto& [v, value] : ode.initial_conditions) {
    add(v);
    add(value);
  }
  add(ode.time_var);
  for (ExprId e : extra) add(e);
  std::set<std::string> names;
  for (ExprId s : symbols) names.insert(*symbol_name(pool, s));
  return names;
}

// The state symbol of `name` and its derivative symbol, both checked against
// the names in use (and then added to them).
Result<std::pair<ExprId, ExprId>, OdeSystemError> sensitivity_new_state(const std::string& name,
                                                                        std::set<std::string>& used, ExprPool& pool) {
  const ExprId s = pool.symbol(name, Domain::Real);
  const std::string dname = derivative_name(pool, s);
  for (const std::string* n : {&name, &dname}) {
    if (!used.insert(*n).second) {
      OdeSystemError e{OdeSystemError::Kind::NameClash, {}};
      e.name = *n;
      return err(std::move(e));
    }
  }
  return std::pair{s, pool.symbol(dname, Domain::Real)};
}

}  // namespace

Result<SensitivitySystem, OdeDeriveFailure> sensitivity_system(const ODE& ode, const std::vector<ExprId>& params,
                                                               ExprPool& pool) {
  Result<Matrix, DiffError> jy = jacobian(ode.rhs, ode.state_vars, pool);
  if (!jy.ok()) return err(OdeDeriveFailure{sensitivity_diff_error(jy.error())});
  Result<Matrix, DiffError> jp = jacobian(ode.rhs, params, pool);
  if (!jp.ok()) return err(OdeDeriveFailure{sensitivity_diff_error(jp.error())});
  const std::size_t n = ode.state_vars.size();
  const std::size_t m = params.size();

  std::set<std::string> used = sensitivity_used_names(ode, params, pool);
  std::vector<std::vector<ExprId>> vars(m);
  std::vector<std::vector<ExprId>> dvars(m);
  for (std::size_t j = 0; j < m; ++j) {
    const std::string pname = sensitivity_part_name(pool, params[j], "p", j);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = "dS_" + sensitivity_part_name(pool, ode.state_vars[i], "y", i) + "_" + pname;
      auto made = sensitivity_new_state(name, used, pool);
      if (!made.ok()) return err(OdeDeriveFailure{made.error()});
      vars[j].push_back(made.value().first);
      dvars[j].push_back(made.value().second);
    }
  }

  SensitivitySystem out;
  out.extended_ode = ode;
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<ExprId> terms;
      for (std::size_t k = 0; k < n; ++k) terms.push_back(pool.mul({jy.value().at(i, k), vars[j][k]}));
      terms.push_back(jp.value().at(i, j));
      out.extended_ode.state_vars.push_back(vars[j][i]);
      out.extended_ode.derivatives.push_back(dvars[j][i]);
      out.extended_ode.rhs.push_back(simplify(pool.add(terms), pool).value);
      if (std::optional<BudgetExceeded> stop = check_budget()) return err(*stop);
    }
  }
  out.params = params;
  out.sensitivity_vars = std::move(vars);
  out.original_dim = n;
  out.n_params = m;
  return out;
}

Result<AdjointSystem, OdeDeriveFailure> adjoint_system(const ODE& ode, const std::vector<ExprId>& objective_grad,
                                                       ExprPool& pool) {
  Result<Matrix, DiffError> j = jacobian(ode.rhs, ode.state_vars, pool);
  if (!j.ok()) return err(OdeDeriveFailure{sensitivity_diff_error(j.error())});
  const std::size_t n = ode.state_vars.size();
  std::set<std::string> used = sensitivity_used_names(ode, objective_grad, pool);
  AdjointSystem out;
  out.ode.time_var = ode.time_var;
  for (std::size_t i = 0; i < n; ++i) {
    auto made = sensitivity_new_state("lambda_" + sensitivity_part_name(pool, ode.state_vars[i], "y", i), used, pool);
    if (!made.ok()) return err(OdeDeriveFailure{made.error()});
    out.costates.push_back(made.value().first);
    out.ode.state_vars.push_back(made.value().first);
    out.ode.derivatives.push_back(made.value().second);
  }
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t i = 0; i < n; ++i) {
    // Row i of Jᵀ·λ: Σ_k ∂f_k/∂y_i · λ_k.
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < n; ++k) terms.push_back(pool.mul({j.value().at(k, i), out.costates[k]}));
    out.ode.rhs.push_back(simplify(pool.mul({minus_one, pool.add(terms)}), pool).value);
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(*stop);
  }
  for (std::size_t i = 0; i < n && i < objective_grad.size(); ++i) {
    out.terminal_conditions.emplace_back(out.costates[i], objective_grad[i]);
  }
  out.ode.initial_conditions = out.terminal_conditions;
  out.ode.conditions_at_end = true;
  return out;
}

}  // namespace veltrane
