// Acausal circuit components and their flattening into one DAE.
//
// The equations are built with the pool's sum and product constructors
// only (they flatten and sort their arguments; nothing is simplified), with
// −1 the integer node −1. Every port symbol becomes a variable of the
// flattened system paired with a "d<name>/dt" symbol, algebraic or not,
// since a DAE pairs each variable with one.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ode/dae.hpp"
#include "ode/ode.hpp"

namespace veltrane {

namespace {

// The two ports "<name>.p" and "<name>.n".
std::vector<Port> acausal_two_ports(const std::string& name, ExprPool& pool) {
  std::vector<Port> ports;
  ports.push_back(Port::make(name + ".p", pool));
  ports.push_back(Port::make(name + ".n", pool));
  return ports;
}

// v_p + (−1)·v_n
ExprId acausal_port_voltage(const std::vector<Port>& ports, ExprPool& pool) {
  return pool.add({ports[0].potential, pool.mul({pool.integer(-1), ports[1].potential})});
}

bool acausal_has(const std::vector<ExprId>& list, ExprId x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

}  // namespace

Port Port::make(std::string full_name, ExprPool& pool) {
  Port p;
  p.potential = pool.symbol(full_name + ".v", Domain::Real);
  p.flow = pool.symbol(full_name + ".i", Domain::Real);
  p.name = std::move(full_name);
  return p;
}

std::optional<Port> Component::port(std::string_view full_name) const {
  for (const Port& p : ports) {
    if (p.name == full_name) return p;
  }
  return std::nullopt;
}

Component voltage_source(std::string name, ExprId voltage, ExprPool& pool) {
  Component c;
  c.ports = acausal_two_ports(name, pool);
  const ExprId v = acausal_port_voltage(c.ports, pool);
  c.equations.push_back(pool.add({v, pool.mul({pool.integer(-1), voltage})}));
  c.name = std::move(name);
  return c;
}

Component resistor(std::string name, ExprId resistance, ExprPool& pool) {
  Component c;
  c.ports = acausal_two_ports(name, pool);
  const ExprId v = acausal_port_voltage(c.ports, pool);
  const ExprId drop = pool.mul({resistance, c.ports[0].flow});
  c.equations.push_back(pool.add({v, pool.mul({pool.integer(-1), drop})}));
  c.name = std::move(name);
  return c;
}

Component capacitor(std::string name, ExprId capacitance, ExprPool& pool) {
  Component c;
  c.ports = acausal_two_ports(name, pool);
  const ExprId vc = pool.symbol(name + ".vc", Domain::Real);
  const ExprId dvc = pool.symbol(derivative_name(pool, vc), Domain::Real);
  c.equations.push_back(pool.add({pool.mul({capacitance, dvc}), pool.mul({pool.integer(-1), c.ports[0].flow})}));
  const ExprId v = acausal_port_voltage(c.ports, pool);
  c.equations.push_back(pool.add({vc, pool.mul({pool.integer(-1), v})}));
  c.states.push_back(vc);
  c.derivatives.push_back(dvc);
  c.name = std::move(name);
  return c;
}

DAE AcausalSystem::flatten(ExprId time_var, ExprPool& pool) const {
  DAE dae;
  dae.time_var = time_var;
  for (const Component& c : components) {
    dae.equations.insert(dae.equations.end(), c.equations.begin(), c.equations.end());
    for (const Port& p : c.ports) {
      for (ExprId s : {p.potential, p.flow}) {
        if (acausal_has(dae.variables, s)) continue;
        dae.variables.push_back(s);
        dae.derivatives.push_back(pool.symbol(derivative_name(pool, s), Domain::Real));
      }
    }
    const std::size_t n = std::min(c.states.size(), c.derivatives.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (acausal_has(dae.variables, c.states[i])) continue;
      dae.variables.push_back(c.states[i]);
      dae.derivatives.push_back(c.derivatives[i]);
    }
  }
  for (const auto& [a, b] : connections) {
    dae.equations.push_back(pool.add({a.potential, pool.mul({pool.integer(-1), b.potential})}));
    dae.equations.push_back(pool.add({a.flow, b.flow}));
  }
  return dae;
}

}  // namespace veltrane
