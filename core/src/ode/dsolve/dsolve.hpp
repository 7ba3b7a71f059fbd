#pragma once
// dsolve: closed-form solutions of one scalar ordinary differential equation.
//
// The caller writes the equation as an expression F that vanishes on
// solutions, in the independent variable x, the unknown y and one symbol per
// derivative (derivs[k] stands for the (k+1)-th derivative of y). The order is
// the number of derivative symbols. First-order equations go through the
// Clairaut test and then the classes separable, linear, Bernoulli, exact,
// homogeneous and Riccati, in that order; orders two and higher are linear
// equations solved by constant coefficients, the Euler–Cauchy form or
// reduction of order (linear_routes.cpp). Every answer has passed the
// substitution gate of verify.cpp before it is returned; the side conditions
// and notes say what an answer with symbolic coefficients assumed.
//
// A budget stop or a cancellation anywhere ends the call at once with the
// budget's failure, never with a claim that the equation has no solution.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct DsolveProblem {
  std::vector<ExprId> derivs;  // d1 ... dn; n is the order
  ExprId x = 0;
  ExprId y = 0;
  ExprId equation = 0;  // F, with F = 0 the equation
};

enum class SolutionForm : std::uint32_t { Explicit = 0, Implicit = 1 };

// One verified solution: y(x) for Explicit, a relation G = 0 along every
// solution curve for Implicit.
struct OdeSolution {
  std::vector<ExprId> constants;  // integration constants, in the order drawn
  SolutionForm form = SolutionForm::Explicit;
  ExprId expr = 0;
  const char* method = "";  // "clairaut", "separable", ..., "euler_cauchy", "reduction_of_order"
};

struct DsolveResult {
  std::vector<OdeSolution> solutions;
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
};

// The failure of every dsolve route. It has no diagnostic code: the binding
// raises ValueError with the display text.
struct DsolveError {
  enum class Kind : std::uint8_t { Unsupported = 0, VerificationFailed = 1, Differentiation = 2 };
  Kind kind = Kind::Unsupported;
  std::string text;

  static DsolveError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  static DsolveError verification_failed(std::string t) { return {Kind::VerificationFailed, std::move(t)}; }
  static DsolveError differentiation(std::string t) { return {Kind::Differentiation, std::move(t)}; }

  bool operator==(const DsolveError&) const = default;
  // "dsolve: unsupported ODE: {}" (or "dsolve: {}" for a text with one of the
  // quadrature or particular-solution prefixes), "dsolve: candidate failed
  // verification: {}", "dsolve: differentiation error: {}".
  std::string display() const;
};

using DsolveFailure = std::variant<DsolveError, BudgetExceeded>;

// `assumptions` are the caller's facts (non-zero and positive conditions).
Result<DsolveResult, DsolveFailure> dsolve(const DsolveProblem& problem, const std::vector<SideCondition>& assumptions,
                                           ExprPool& pool);

// --- the verification gate (verify.cpp) --------------------------------------------

// Substitutes the candidate y(x) and its derivatives into F: verified when the
// residual simplifies to the Integer 0 or vanishes on the fixed numeric
// sample. Fails with VerificationFailed (the verdict text) or Differentiation.
Status<DsolveError> verify_ode_solution(const DsolveProblem& problem, ExprId candidate,
                                        const std::vector<ExprId>& constants, ExprPool& pool);
// The gate for a relation G(x, y, C) = 0 of a first-order equation, through
// the slope field -Gx/Gy.
Status<DsolveError> verify_implicit_solution(const DsolveProblem& problem, ExprId relation,
                                             const std::vector<ExprId>& constants, ExprPool& pool);

// --- linear constant-coefficient systems (system.cpp) --------------------------------

struct ODE;

struct DsolveSystemResult {
  std::vector<ExprId> state_vars;
  std::vector<ExprId> y_of_t;  // aligned with state_vars
  std::vector<ExprId> constants;
  std::vector<std::vector<ExprId>> fundamental_matrix;  // e^{At}, by rows
  std::vector<SideCondition> side_conditions;
  std::vector<std::string> notes;
  const char* method = "";  // "linear_system_putzer" or "linear_system_putzer_variation_of_parameters"
};

// The failure of dsolve_system; codes E-ODE-030 ... E-ODE-034 are
// documentation only (the binding raises ValueError with the display text).
struct DsolveSystemError {
  enum class Kind : std::uint8_t {
    NotLinearInState = 0,
    CoefficientDependsOnTime = 1,
    NoClosedFormSpectrum = 2,
    Unsupported = 3,
    VerificationFailed = 4,
  };
  Kind kind = Kind::NotLinearInState;
  std::string text;

  bool operator==(const DsolveSystemError&) const = default;
  // "dsolve_system: system is not linear in the state: {}", ...
  std::string display() const;
};

using DsolveSystemFailure = std::variant<DsolveSystemError, BudgetExceeded>;

// y' = A·y + f(t) for the states and right-hand sides of `ode`, A free of t:
// e^{At} by Putzer's method over the closed-form spectrum of A (refused
// unless confirmed numerically), a particular solution by variation of
// parameters for f ≠ 0, and the substitution gate on the candidate. A
// symbolic eigenvalue difference the formula divides by is recorded as a
// non-zero side condition and a note unless `assumptions` decide it.
Result<DsolveSystemResult, DsolveSystemFailure> dsolve_system(const ODE& ode,
                                                              const std::vector<SideCondition>& assumptions,
                                                              ExprPool& pool);

using RealBindings = absl::flat_hash_map<ExprId, double, KeyedIntHash>;
using ComplexPointBindings = absl::flat_hash_map<ExprId, std::pair<double, double>, KeyedIntHash>;

// f64 evaluation under symbol bindings; none when the expression holds a
// construct or an unbound symbol the evaluator does not handle. A value may
// be infinite or NaN. Shared sub-expressions are evaluated once per call.
std::optional<double> verify_eval_real(ExprId e, const RealBindings& bindings, const ExprPool& pool);
std::optional<std::pair<double, double>> verify_eval_complex(ExprId e, const ComplexPointBindings& bindings,
                                                             const ExprPool& pool);

}  // namespace veltrane
