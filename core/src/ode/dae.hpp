#pragma once
// Differential-algebraic systems: the implicit system record, its structural
// index reduction by Pantelides' algorithm, the total time derivative both
// the reduction and the differential elimination (ideal/diffalg.hpp) use,
// and acausal circuit components that flatten into one system.
//
//   DAE                      equations e = 0 over variables paired by
//                            position with their derivative symbols (dae.cpp)
//   pantelides               maximum matching of equations to the highest
//                            derivative of each variable, the unmatched
//                            equations differentiated, round after round, at
//                            most 10 rounds (pantelides.cpp)
//   prolong_equations        the simplified total time derivative
//   extend_derivative_chain  a derivative symbol a new equation mentions
//                            becomes a variable paired with its own
//                            derivative symbol
//   Port, Component,         ideal sources, resistors and capacitors with
//   AcausalSystem            named ports, connected without a direction and
//                            flattened into a DAE (acausal.cpp)
//
// The pairing of variables and derivatives is positional only: names are
// never parsed, and every algorithm pairs the first min(len variables,
// len derivatives) positions. The reduction looks only at which symbols
// occur in which equation, never at coefficients.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// --- the system record -------------------------------------------------------------

struct DAE {
  // None before reduction; on the result of pantelides the structural index:
  // the most times an equation was differentiated, plus one when an
  // algebraic variable (one no derivative of which occurs) remains.
  std::optional<std::uint64_t> index;
  std::vector<ExprId> equations;  // each e means e = 0
  std::vector<ExprId> variables;
  // derivatives[k] stands for d(variables[k])/dt.
  std::vector<ExprId> derivatives;
  ExprId time_var = 0;

  bool operator==(const DAE&) const = default;

  // The number of paired positions.
  std::size_t paired() const { return variables.size() < derivatives.size() ? variables.size() : derivatives.size(); }
  // "  <e> = 0" per equation, joined by "\n"; empty for no equation.
  std::string display(const ExprPool& pool) const;
};

// The failures of the index reduction. They carry no diagnostic code: the
// bindings raise ValueError with the display text.
struct DaeError {
  enum class Kind : std::uint8_t { IndexTooHigh = 0, StructurallyInconsistent = 1, Differentiation = 2 };
  Kind kind = Kind::IndexTooHigh;
  std::string text;  // Differentiation

  bool operator==(const DaeError&) const = default;
  std::string display() const;
};

// A reduction ends with a DaeError, or with the budget's or the
// cancellation's stop.
using DaeFailure = std::variant<DaeError, BudgetExceeded>;

struct PantelidesResult {
  DAE dae;  // the input's equations, then the created ones in creation order
  // One per equation of dae: 0 for an input equation, the source's plus 1
  // for a created one.
  std::vector<std::uint64_t> differentiation_orders;
  std::uint64_t differentiated_count = 0;

  bool operator==(const PantelidesResult&) const = default;
};

// The largest structural index pantelides reduces. An unmatched equation
// passes on its differentiation only to the equations matched against the
// chains it raises, one round later, so a chain of constraints takes more
// rounds than its index: the limit is on the index, not on the rounds.
inline constexpr std::uint64_t kPantelidesMaxIndex = 10;

// Each round rebuilds the incidence of the equations not yet differentiated
// and the derivative chains (an equation involves a chain when the chain's
// highest derivative in the system occurs in it) and a maximum matching
// (augmenting paths, equations in index order, chains in increasing order);
// the unmatched equations are differentiated and appended in their place,
// and the chain extended after each one. IndexTooHigh once the structural
// index passes kPantelidesMaxIndex: an equation would be differentiated an
// eleventh time, or the matched system's index is above it.
// The input is not changed.
Result<PantelidesResult, DaeFailure> pantelides(const DAE& dae, ExprPool& pool);

// The total time derivative of the equation, simplified: ∂e/∂t, then per
// paired position k ∂e/∂v_k · h_k and, when h_k is not itself a variable,
// ∂e/∂h_k · h_k' (h_k' the symbol derivative_name(h_k)). The first
// differentiation failure is returned (a budget stop of the differentiator
// as DiffError::Kind::Budget).
Result<ExprId, DiffError> prolong_equations(ExprId equation, const std::vector<ExprId>& variables,
                                            const std::vector<ExprId>& derivatives, ExprId time_var, ExprPool& pool);

// For each paired position present on entry: a derivative symbol c that is
// not yet a variable and that occurs in the new equation (itself or its
// derivative symbol d = derivative_name(c)) becomes a variable paired with
// d. The new pair goes in at the end of the paired positions, so that
// lists of unequal length keep their pairing: with equal lengths that is
// the end of both lists.
void extend_derivative_chain(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId new_equation,
                             ExprPool& pool);

// x is e or is reached from e through the arguments of Add, Mul and Func
// nodes, the base and exponent of Pow nodes and the argument of BigO nodes.
bool dae_occurs(const ExprPool& pool, ExprId x, ExprId e);

// --- acausal components ------------------------------------------------------------

struct Port {
  std::string name;    // "<component>.<port>"
  ExprId potential{};  // the symbol "<name>.v"
  ExprId flow{};       // the symbol "<name>.i"

  bool operator==(const Port&) const = default;
  // Interns both symbols (Real, commutative), potential first.
  static Port make(std::string full_name, ExprPool& pool);
};

struct Component {
  std::string name;
  std::vector<Port> ports;
  std::vector<ExprId> equations;  // each e means e = 0
  std::vector<ExprId> states;
  std::vector<ExprId> derivatives;  // one per state

  bool operator==(const Component&) const = default;
  // The first port whose full name is byte-equal to the text.
  std::optional<Port> port(std::string_view full_name) const;
};

// Two ports p and n each, and the equations (sums and products built with
// the pool's constructors, no simplification):
//   voltage_source  v_p + (−1)·v_n + (−1)·V
//   resistor        v_p + (−1)·v_n + (−1)·R·i_p
//   capacitor       C·dvc + (−1)·i_p, then vc + (−1)·(v_p + (−1)·v_n), with
//                   the state vc = "<name>.vc" and dvc = "d<name>.vc/dt"
// No component has an equation for its n-port current and there is no
// ground: the current balance comes only from connections.
Component voltage_source(std::string name, ExprId voltage, ExprPool& pool);
Component resistor(std::string name, ExprId resistance, ExprPool& pool);
Component capacitor(std::string name, ExprId capacitance, ExprPool& pool);

struct AcausalSystem {
  std::vector<Component> components;
  std::vector<std::pair<Port, Port>> connections;

  void add_component(Component c) { components.push_back(std::move(c)); }
  // Nothing is checked: the ports need not belong to added components.
  void connect(const Port& a, const Port& b) { connections.emplace_back(a, b); }
  // The components' equations in order, then per connection (a, b) the
  // equations v_a + (−1)·v_b and i_a + i_b. The variables are the port
  // symbols of the components (potential before flow, each once, paired
  // with "d<name>/dt"), then their states with their own derivatives.
  // Index none.
  DAE flatten(ExprId time_var, ExprPool& pool) const;
};

}  // namespace veltrane
