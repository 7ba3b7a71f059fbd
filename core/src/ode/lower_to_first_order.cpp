// Lowering a scalar equation d^k(var)/dt^k = rhs to k first-order equations:
// the states are var and its first k - 1 derivatives, each state's
// derivative is the next state, and the last one's is rhs.

#include <string>
#include <vector>

#include "kernel/walk.hpp"
#include "ode/ode.hpp"

namespace veltrane {

Result<ODE, OdeSystemError> lower_to_first_order(ExprId var, ExprId rhs, std::uint64_t order, ExprId time_var,
                                                 ExprPool& pool) {
  if (order == 0) return err(OdeSystemError{OdeSystemError::Kind::NotFirstOrder, {}});
  if (order == 1) return ODE::make({var}, {rhs}, time_var, pool);
  const std::string base = symbol_name_or_x(pool, var);
  std::vector<ExprId> states;
  states.reserve(order);
  states.push_back(pool.symbol(base, Domain::Real));
  for (std::uint64_t i = 1; i < order; ++i) {
    states.push_back(pool.symbol(base + "_" + std::to_string(i), Domain::Real));
  }
  std::vector<ExprId> rhs_list(states.begin() + 1, states.end());
  rhs_list.push_back(rhs);
  return ODE::make(std::move(states), std::move(rhs_list), time_var, pool);
}

}  // namespace veltrane
