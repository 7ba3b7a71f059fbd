// Hybrid systems: a continuous ODE with discrete events. Each event has a
// guard (it fires when the guard crosses zero), a crossing direction and a
// reset map. Only the description lives here: nothing evaluates a guard or
// applies a reset.

#include <string>
#include <utility>
#include <vector>

#include "kernel/display.hpp"
#include "ode/ode.hpp"

namespace veltrane {

Event Event::make(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map) {
  return Event{std::move(name), std::move(reset_map), condition, 0};
}

std::string Event::display(const ExprPool& pool) const {
  std::string out = "event '" + name + "' ";
  out += direction == 1 ? "\u2191" : direction == -1 ? "\u2193" : "\u2195";
  out += " [";
  display_plain_to(pool, condition, out);
  out += "]: ";
  if (reset_map.empty()) {
    out += "no reset";
    return out;
  }
  for (std::size_t i = 0; i < reset_map.size(); ++i) {
    if (i > 0) out += ", ";
    display_plain_to(pool, reset_map[i].first, out);
    out += " := ";
    display_plain_to(pool, reset_map[i].second, out);
  }
  return out;
}

HybridODE HybridODE::make(ODE ode) { return HybridODE{std::move(ode), {}}; }

HybridODE HybridODE::add_event(Event event) const {
  HybridODE out = *this;
  out.events.push_back(std::move(event));
  return out;
}

std::vector<ExprId> HybridODE::guards() const {
  std::vector<ExprId> out;
  out.reserve(events.size());
  for (const Event& e : events) out.push_back(e.condition);
  return out;
}

std::string HybridODE::display(const ExprPool& pool) const {
  std::string out = "Continuous dynamics:\n" + ode.display(pool);
  if (events.empty()) return out;
  out += "\nEvents:";
  for (const Event& e : events) out += "\n  " + e.display(pool);
  return out;
}

}  // namespace veltrane
