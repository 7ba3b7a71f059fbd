// The ODE record: construction, text form, initial conditions,
// simplification of the right-hand sides and the autonomy test.
//
// The autonomy test searches every child of every node: a time variable in a
// Piecewise condition, a predicate, a BigO term or a RootSum still makes the
// system depend on time. Equal subexpressions are one shared node, so the
// search visits each distinct node once; a tree walk over a chain of
// squarings would take exponential time.

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "ode/ode.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

std::string derivative_name(const ExprPool& pool, ExprId e) {
  if (const auto* s = std::get_if<node::Symbol>(&pool.get(e))) return "d" + s->name + "/dt";
  return "d?/dt";
}

Result<ODE, OdeSystemError> ODE::make(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                      ExprPool& pool) {
  if (state_vars.size() != rhs.size()) return err(OdeSystemError{OdeSystemError::Kind::CountMismatch, {}});
  ODE ode;
  ode.derivatives.reserve(state_vars.size());
  for (ExprId v : state_vars) ode.derivatives.push_back(pool.symbol(derivative_name(pool, v), Domain::Real));
  ode.state_vars = std::move(state_vars);
  ode.rhs = std::move(rhs);
  ode.time_var = time_var;
  return ode;
}

std::string ODE::display(const ExprPool& pool) const {
  std::string out;
  // Every line starts with two spaces, so an empty text means no line yet.
  auto next_line = [&] {
    if (!out.empty()) out += '\n';
  };
  const std::size_t n = std::min(derivatives.size(), rhs.size());
  for (std::size_t i = 0; i < n; ++i) {
    next_line();
    out += "  ";
    display_plain_to(pool, derivatives[i], out);
    out += " = ";
    display_plain_to(pool, rhs[i], out);
  }
  for (const auto& [var, value] : initial_conditions) {
    next_line();
    out += "  ";
    display_plain_to(pool, var, out);
    out += conditions_at_end ? "(T) = " : "(0) = ";
    display_plain_to(pool, value, out);
  }
  return out;
}

ODE ODE::with_ic(ExprId var, ExprId value) const {
  ODE out = *this;
  out.initial_conditions.emplace_back(var, value);
  return out;
}

ODE ODE::simplify_rhs(ExprPool& pool) const {
  ODE out = *this;
  for (ExprId& f : out.rhs) f = simplify(f, pool).value;
  return out;
}

bool ODE::is_autonomous(const ExprPool& pool) const {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack;
  for (ExprId f : rhs) {
    stack.push_back(f);
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      if (id == time_var) return false;
      if (!seen.insert(id).second) continue;
      for (const Child& c : children(pool, id)) stack.push_back(c.id);
    }
  }
  return true;
}

}  // namespace veltrane
