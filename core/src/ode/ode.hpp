#pragma once
// Ordinary differential equations: the explicit first-order system record,
// its lowering from a scalar equation, hybrid systems with events, and the
// numerical integrators.
//
//   ODE                   d(state_vars)/dt = rhs in a time variable, with the
//                         initial conditions attached to it (ode_system.cpp)
//   derivative_name       "dx/dt" for the symbol x, "d?/dt" for anything else
//   lower_to_first_order  d^k(var)/dt^k = rhs as k first-order equations
//   Event, HybridODE      the symbolic description of a hybrid system: guards,
//                         crossing directions and reset maps (hybrid.cpp);
//                         nothing here simulates one
//   ode_integrate_rk4     classical Runge–Kutta with a fixed step (rk4.cpp)
//   ode_integrate_rk45    the adaptive Dormand–Prince 5(4) pair
//                         (dormand_prince.cpp)
//   ode_rhs_eval          the vector field at one point (rhs_program.cpp)
//
// Every record holds ids of one pool, passed to each operation; operations
// that extend a record return a new one and leave their input unchanged.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "ode/ode_errors.hpp"

namespace veltrane {

// --- the system record -------------------------------------------------------

struct ODE {
  std::vector<ExprId> state_vars;
  // derivatives[i] stands for d(state_vars[i])/dt (derivative_name).
  std::vector<ExprId> derivatives;
  std::vector<ExprId> rhs;
  // (variable, value) in the order attached; not checked against state_vars.
  std::vector<std::pair<ExprId, ExprId>> initial_conditions;
  ExprId time_var = 0;
  // The conditions hold at the end T of the time interval, not at its
  // start: the terminal conditions of an adjoint system.
  bool conditions_at_end = false;

  // CountMismatch when the lists differ in length. The state variables and
  // right-hand sides are kept as given (no check of their kinds).
  static Result<ODE, OdeSystemError> make(std::vector<ExprId> state_vars, std::vector<ExprId> rhs, ExprId time_var,
                                          ExprPool& pool);

  std::size_t order() const { return state_vars.size(); }
  // "  <derivative> = <rhs>" per equation, then "  <variable>(0) = <value>"
  // per initial condition ("(T)" when conditions_at_end), joined by "\n";
  // empty for an empty system.
  std::string display(const ExprPool& pool) const;
  ODE with_ic(ExprId var, ExprId value) const;
  // Every right-hand side replaced by its default simplification.
  ODE simplify_rhs(ExprPool& pool) const;
  // False when time_var occurs anywhere in a right-hand side (through every
  // kind of child, Piecewise conditions and bound variables included).
  bool is_autonomous(const ExprPool& pool) const;
};

// "d" + name + "/dt" for a Symbol, "d?/dt" for any other node. The symbol of
// that name is always the interned commutative Real one, so every non-symbol
// state of a system shares "d?/dt".
std::string derivative_name(const ExprPool& pool, ExprId e);

// d^order(var)/dt^order = rhs as a first-order system. order 0 is
// NotFirstOrder; order 1 is the one equation d(var)/dt = rhs; order k >= 2
// has the states N, N_1, ..., N_(k-1), the interned commutative Real symbols
// named after var (N is "x" when var is not a symbol), so for a var of
// another domain the first state is a different symbol of the same name.
// rhs is used unchanged: it is written in terms of those states.
Result<ODE, OdeSystemError> lower_to_first_order(ExprId var, ExprId rhs, std::uint64_t order, ExprId time_var,
                                                 ExprPool& pool);

// --- sensitivity and adjoint systems (sensitivity.cpp) -------------------------

struct SensitivitySystem {
  // The input followed by the sensitivity states, grouped by parameter and
  // then by state; the initial conditions of the input only.
  ODE extended_ode;
  std::vector<ExprId> params;
  // One list per parameter, each with the n sensitivity symbols in state order.
  std::vector<std::vector<ExprId>> sensitivity_vars;
  std::uint64_t original_dim = 0;
  std::uint64_t n_params = 0;
};

struct AdjointSystem {
  // The costate system; its condition list holds the terminal conditions,
  // marked conditions_at_end (no time reversal is applied).
  ODE ode;
  std::vector<ExprId> costates;
  // (costate i, objective_grad[i]) for i below min(n, gradient length).
  std::vector<std::pair<ExprId, ExprId>> terminal_conditions;
};

// A derivation ends with its OdeSystemError or with the budget's stop.
using OdeDeriveFailure = std::variant<OdeSystemError, BudgetExceeded>;

// dS_j/dt = J_y·S_j + ∂f/∂p_j for each parameter p_j, the sensitivity of
// state i to p_j named "dS_<state>_<param>" (a non-symbol state is y<i>, a
// non-symbol parameter p<j>). Differentiation when a Jacobian fails (the
// states' first), NameClash when a generated name is already used.
Result<SensitivitySystem, OdeDeriveFailure> sensitivity_system(const ODE& ode, const std::vector<ExprId>& params,
                                                               ExprPool& pool);
// dλ/dt = −J_yᵀ·λ with the costates "lambda_<state>".
Result<AdjointSystem, OdeDeriveFailure> adjoint_system(const ODE& ode, const std::vector<ExprId>& objective_grad,
                                                       ExprPool& pool);

// --- hybrid systems ----------------------------------------------------------

struct Event {
  std::string name;
  std::vector<std::pair<ExprId, ExprId>> reset_map;  // variable := value, in order
  ExprId condition = 0;                              // the guard; the event concerns its zero crossings
  std::int8_t direction = 0;                         // 0 either crossing, 1 rising, -1 falling

  static Event make(std::string name, ExprId condition, std::vector<std::pair<ExprId, ExprId>> reset_map);
  // "event '<name>' <↑|↓|↕> [<guard>]: <v> := <value>, ..." or "...: no reset".
  std::string display(const ExprPool& pool) const;
};

struct HybridODE {
  ODE ode;
  std::vector<Event> events;

  static HybridODE make(ODE ode);
  HybridODE add_event(Event event) const;
  std::vector<ExprId> guards() const;
  // "Continuous dynamics:", the ODE's lines, then "Events:" and one indented
  // line per event when there is at least one.
  std::string display(const ExprPool& pool) const;
};

// --- numerical integration -----------------------------------------------------

struct Rk4Options {
  double h = 0.01;
  std::uint64_t max_steps = 1000000;
};

struct Rk45Options {
  double h_init = 0.01;
  double h_min = 1e-12;
  double h_max = 1.0;
  double rtol = 1e-6;
  double atol = 1e-9;
  std::uint64_t max_steps = 1000000;
};

// The accepted steps of one integration, stored flat: sample i is the time
// t[i] and the state y[i*dim .. (i+1)*dim). Sample 0 is (t_start, y0).
struct OdeTrajectory {
  std::size_t dim = 0;
  std::vector<double> t;
  std::vector<double> y;

  std::size_t size() const { return t.size(); }
  std::span<const double> state(std::size_t i) const { return {y.data() + i * dim, dim}; }
};

// An integration ends with an OdeError, or with the budget's or the
// cancellation's stop.
using OdeIntegrateError = std::variant<OdeError, BudgetExceeded>;

// Input checks, in this order, before any evaluation: NoStateVariables,
// InitialLength, TimeOrder (unless t_start < t_end, which a NaN fails).
// The step is min(h, t_end - t), so the last one lands on t_end; max_steps
// bounds the steps. h must not be infinite or NaN (the bindings refuse it);
// h <= 0 never advances and ends in MaxSteps.
Result<OdeTrajectory, OdeIntegrateError> ode_integrate_rk4(const ODE& ode, std::span<const double> y0, double t_start,
                                                           double t_end, const Rk4Options& options,
                                                           const ExprPool& pool);
// The same checks; max_steps bounds the accepted steps. The bindings refuse
// h_min > h_max, NaN bounds or tolerances and negative tolerances.
Result<OdeTrajectory, OdeIntegrateError> ode_integrate_rk45(const ODE& ode, std::span<const double> y0, double t_start,
                                                            double t_end, const Rk45Options& options,
                                                            const ExprPool& pool);

// The vector field at (t, y): one value per right-hand side, in order;
// UnknownSymbol naming the first right-hand side that cannot be evaluated,
// NonFinite for the first non-finite value.
Result<std::vector<double>, OdeError> ode_rhs_eval(const ODE& ode, double t, std::span<const double> y,
                                                   const ExprPool& pool);

using RhsValues = absl::flat_hash_map<ExprId, double, KeyedIntHash>;
// One expression in f64 with the symbols' values from `values`: none when it
// holds a symbol without a value, a function outside the evaluator's table
// or a Piecewise, predicate, quantifier, BigO or RootSum node.
std::optional<double> eval_rhs_f64(ExprId expr, const RhsValues& values, const ExprPool& pool);

}  // namespace veltrane
