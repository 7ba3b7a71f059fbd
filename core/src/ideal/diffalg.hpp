#pragma once
// Differential elimination of a DAE by prolongation (Rosenfeld–Groebner
// style), and the DAE index reduction that falls back to it.
//
// The system is differentiated with respect to time round after round; each
// derivative symbol that occurs becomes a new ring variable (a jet) and a
// Gröbner basis of all the equations collected so far is computed, until
// differentiating adds nothing new to the ideal or the round budget runs
// out. Only the equations of the last round are prolonged.
//
//   rosenfeld_groebner             over ℚ, every symbol a ring variable
//   rosenfeld_groebner_parametric  parameters in the coefficient field
//                                  ℚ(params); can track (and stop at) the
//                                  first round whose elimination ideal is
//                                  non-empty
//   dae_index_reduce               pantelides, and on IndexTooHigh the
//                                  elimination with 8 rounds
//
// Ring variables are the time variable, then variables[0], derivatives[0],
// variables[1], … over the paired positions, then the equations' symbols in
// pre-order, each once. The loops poll the budget every round and the
// Gröbner runs poll it per pair: a stop is the BudgetExceeded alternative,
// never a result.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "ode/dae.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/param_groebner_error.hpp"
#include "poly/groebner/parametric_groebner.hpp"
#include "poly/groebner/solver_error.hpp"

namespace veltrane {

// The failures of the elimination. No diagnostic code: the bindings raise
// ValueError with the display text.
struct DiffAlgError {
  enum class Kind : std::uint8_t { Differentiation = 0, NonPolynomial = 1, EmptySystem = 2 };
  Kind kind = Kind::EmptySystem;
  std::string text;  // Differentiation, NonPolynomial

  bool operator==(const DiffAlgError&) const = default;
  // "differentiation error: {}", "not a polynomial: {}", "empty equation system".
  std::string display() const;
};

using DiffAlgFailure = std::variant<DiffAlgError, BudgetExceeded>;

// NonPolynomial with the conversion's own text.
DiffAlgError diffalg_error_from_solver(const SolverError& e);
// The budget's stop when the conversion ended on it, else
// diffalg_error_from_solver.
DiffAlgFailure diffalg_failure_from_solver(const SolverError& e);
// NonPolynomial with the display text of the parametric basis failure.
DiffAlgError diffalg_error_from_param(const ParamGroebnerError& e);

struct RosenfeldGroebnerResult {
  DAE working_dae;                   // the input with the jets prolongation introduced
  std::vector<GroebnerBasis> bases;  // one copy of final_basis when consistent
  std::optional<GroebnerBasis> final_basis;
  std::uint64_t prolongation_rounds = 0;
  bool consistent = false;
  bool truncated = false;
  std::vector<ExprId> variables;  // the ring variables, in slot order

  bool operator==(const RosenfeldGroebnerResult&) const = default;
};

struct RosenfeldGroebnerOptions {
  std::vector<ExprId> eliminate;
  std::uint64_t max_prolong_rounds = 8;
  MonomialOrder order = kGrevlex;
  bool minimal = false;
};

// The largest round budget: the parametric path pre-builds no jets for it.
inline constexpr std::uint64_t kUnboundedProlongRounds = std::numeric_limits<std::uint64_t>::max();
// The most jets the parametric path pre-builds per position (R + 1 below
// that). Jet names grow with their order, so pre-building for a budget of
// millions of rounds would take memory quadratic in it before any round ran;
// jets past the limit join the ring at the end as prolongation meets them.
inline constexpr std::uint64_t kMaxPrebuiltJets = 256;

struct ParametricRosenfeldGroebnerResult {
  DAE working_dae;
  // The first round whose elimination ideal was non-empty; none when no
  // round was informative or nothing was to be eliminated.
  std::optional<std::uint64_t> minimal_prolongation_rounds;
  std::optional<ParametricGroebnerBasis> final_basis;
  std::uint64_t prolongation_rounds = 0;
  bool consistent = false;
  bool truncated = false;  // also when `minimal` stopped the computation
  std::vector<ExprId> variables;

  bool operator==(const ParametricRosenfeldGroebnerResult&) const = default;
};

Result<RosenfeldGroebnerResult, DiffAlgFailure> rosenfeld_groebner(const DAE& dae, ExprPool& pool, MonomialOrder order,
                                                                   std::uint64_t max_prolong_rounds);

// The parametric loop tests the unit ideal at the start of each round, the
// last time at the start of round max_prolong_rounds, and reports it
// untruncated; the ordinary loop recomputes the basis right after its last
// permitted round and reports a unit ideal found there as truncated.
Result<ParametricRosenfeldGroebnerResult, DiffAlgFailure> rosenfeld_groebner_parametric(
    const DAE& dae, ExprPool& pool, std::span<const ExprId> params, const RosenfeldGroebnerOptions& options);

std::vector<ExprId> ring_variables_of_dae(const DAE& dae, std::span<const ExprId> equations, const ExprPool& pool);

// Some element is a single term with an all-zero exponent vector.
bool basis_has_unit(std::span<const GbPoly> basis);

// The basis over k more ring variables (k zeros appended to every exponent
// vector of polys and generators).
ParametricGroebnerBasis param_basis_extend_vars(const ParametricGroebnerBasis& basis, std::size_t k);

// --- index reduction ----------------------------------------------------------------

struct DaeIndexReduction {
  enum class Arm : std::uint8_t { Pantelides = 0, RosenfeldGroebner = 1 };
  Arm arm = Arm::Pantelides;
  PantelidesResult pantelides;          // Pantelides
  RosenfeldGroebnerResult elimination;  // RosenfeldGroebner

  // The reduced DAE, or the working DAE of the elimination.
  const DAE& dae() const { return arm == Arm::Pantelides ? pantelides.dae : elimination.working_dae; }
};

// The rounds of the fallback elimination.
inline constexpr std::uint64_t kDaeEliminationRounds = 8;

// pantelides; on IndexTooHigh rosenfeld_groebner of the input with 8 rounds,
// whose EmptySystem becomes StructurallyInconsistent and whose other
// failures Differentiation with their display text.
Result<DaeIndexReduction, DaeFailure> dae_index_reduce(const DAE& dae, ExprPool& pool, MonomialOrder order);

}  // namespace veltrane
