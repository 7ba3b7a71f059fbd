#pragma once
// The error mappers: one per engine error type, each returning the Python
// exception the module raises for it (see mapping.hpp for the common form).
// Families of codes:
//   E-BUDGET    BudgetExceededError  budget_error_to_pyerr, budget_error_to_pyerr_as
//   E-DEPTH     DepthLimitError      depth_error_to_pyerr, check_expr_depth
//   E-DIFF      DiffError            diff_error_to_pyerr
//   E-IO        IoError              io_error_to_pyerr
//   E-POLY      ConversionError      conversion_error_to_pyerr (001..007)
//   E-EVAL      DomainError          eval_expr_error_to_pyerr (E-EVAL-009)
//   E-SIMPLIFY  AssumptionError      assumption_error_to_pyerr
//   E-SMT       VeltraneError        smtlib_error_to_pyerr
//   E-LOGIC     the caller's class   formula_error_to_pyerr_as (CadError wraps it)
//   E-RESIDUE   VeltraneError        residue_error_to_pyerr
//   E-CODEGEN   VeltraneError        engine_error_to_pyerr_as (a name the
//                                    source exporters refuse, export.cpp)
//   E-SERIES    SeriesError          series_error_to_pyerr (with the stop report),
//                                    puiseux_error_to_pyerr
//   E-LIMIT     LimitError           limit_error_to_pyerr (with the stop and the sign note)
//   E-POLY, E-RES, E-ROOT, E-INTERP, E-MOD, E-NT, E-LAT, E-PSLQ: one mapper
//               per type, each raised as the class of its name
//   E-ODE       OdeError             ode_system_error_to_pyerr (001..004),
//                                    ode_integrate_error_to_pyerr (020..026,
//                                    or the budget's stop)
//   E-MAT, E-LINALG, E-EIGEN: matrix_error_to_pyerr and its two siblings,
//               which raise a pending zero-test or spectrum report first
//   E-SOLVE     SolverError          solve_error_to_pyerr_as (E-SOLVE-004 from
//                                    the triangularize refusal record)
//   E-CAD       CadError             cad_error_to_pyerr (and the wrapped codes)
// Most engine error types hold their own code and remediation table (the
// display(), code() and remediation() members), so their mapper is one call
// of engine_error_to_pyerr_as with the family's class.
// The result must be raised or dropped with the interpreter lock held.

#include <optional>
#include <string_view>

#include "assume/assumption_error.hpp"
#include "budget/budget.hpp"
#include "calculus/calculus_errors.hpp"
#include "diff/diff.hpp"
#include "errors/mapping.hpp"
#include "eval/eval_error.hpp"
#include "holonomic/holonomic_errors.hpp"
#include "kernel/pool.hpp"
#include "kernel/pool_file.hpp"
#include "kernel/walk.hpp"
#include "logic/formula.hpp"
#include "logic/smtlib.hpp"
#include "lattice/lattice_errors.hpp"
#include "matrix/matrix_errors.hpp"
#include "ntheory/number_theory_error.hpp"
#include "ode/ode.hpp"
#include "poly/poly_errors.hpp"
#include "poly/uni_poly.hpp"
#include "poly/groebner/solver_error.hpp"
#include "real/real_errors.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane::py {

// --- budgets and nesting depth ------------------------------------------------

// The budget stop of the call being finished: a binding whose engine result
// carries one stores it here at the end of the call (this thread's slot,
// replacing any earlier one), and budget_error_to_pyerr takes (and clears)
// it and maps it to BudgetExceededError (E-BUDGET-001..005); none when there
// is none.
void set_last_budget_exceeded(std::optional<BudgetExceeded> e);
std::optional<PyException> budget_error_to_pyerr();
// A budget failure an engine returned, raised as `cls` (the limit and series
// bindings pass BudgetExceededError).
PyException budget_error_to_pyerr_as(ExcId cls, const BudgetExceeded& e);
// The "budget first" rule of the families whose searches stop on their
// budget: the stop the binding stored from the result, when present,
// replaces the engine error; map(e) gives the exception otherwise. The slot
// is cleared either way.
template <class E, class Map>
PyException budget_first(const E& e, Map&& map) {
  if (std::optional<PyException> budget = budget_error_to_pyerr()) return std::move(*budget);
  return map(e);
}

PyException depth_error_to_pyerr(const DepthLimitError& e);
// The text guard's refusal (E-DEPTH-002), raised as DepthLimitError too.
PyException text_limit_error_to_pyerr(const TextLimitError& e);
// The depth guard of the bindings: the DepthLimitError when the expression is
// nested deeper than 2048, none otherwise. The caller holds its borrow of the
// pool object while it runs.
std::optional<PyException> check_expr_depth(const ExprPool& pool, ExprId id);

// --- kernel and differentiation ------------------------------------------------

// The failures of diff and diff_forward (E-DIFF-001..004).
PyException diff_error_to_pyerr(const DiffError& e);
// The failures of ExprPool.save_to and ExprPool.load_from (E-IO-001..009).
PyException io_error_to_pyerr(const PoolFileError& e);
// A failed conversion of an expression into a polynomial (E-POLY-001..007).
PyException conversion_error_to_pyerr(const ConversionError& e);
// The same, except that a refusal caused by the budget or the cancellation
// (the error's `budget`) is that stop, as BudgetExceededError.
PyException conversion_failure_to_pyerr(const ConversionError& e);

// A residue failure: the code (13 characters, "E-RESIDUE-00N"), the text
// already rendered and the remediation, as VeltraneError.
PyException residue_error_to_pyerr(std::string_view code, std::string_view text, std::string_view remediation);

// --- series ------------------------------------------------------------------

// A failed series call (E-SERIES-001..004), given the stop report it left;
// a report that carries a budget failure raises BudgetExceededError.
PyException series_error_to_pyerr(const TaylorError& e, const std::optional<SeriesTruncation>& report);
// The failure of an asymptotic engine: BudgetExceededError for a budget
// stop, a ValueError with its text otherwise. Throws PythonError.
[[noreturn]] void raise_asymptotic_error(const AsymptoticError& e);
// A failed limit (E-LIMIT-001..006), given the budget stop and the sign note
// its computation left: DepthExceeded with a budget stop raises
// BudgetExceededError, NotComputable with a note E-LIMIT-006.
PyException limit_error_to_pyerr(const LimitError& e, const std::optional<BudgetExceeded>& report,
                                 const std::optional<LimitSignNote>& note);
// A failed puiseux_series: a budget stop raises BudgetExceededError, every
// other failure SeriesError with its code (E-SERIES-001..003, 005, 006).
PyException puiseux_error_to_pyerr(const PuiseuxError& e);

// --- evaluation --------------------------------------------------------------

// The failure of eval_expr: NotFinite is DomainError E-EVAL-009; NotEvaluable
// is a plain ValueError with its message.
PyException eval_expr_error_to_pyerr(const EvalExprError& e);

// --- logic ---------------------------------------------------------------------

// A failed conversion of an expression into a formula, as the real-algebra
// engine wraps it: E-LOGIC-001 with the message as its text and no
// remediation, raised as `cls` (CadError).
PyException formula_error_to_pyerr_as(ExcId cls, const FormulaError& e);
// The failures of to_smtlib: E-SMT-002 with a remediation per kind, raised as
// the base class VeltraneError.
PyException smtlib_error_to_pyerr(const SmtlibError& e);
// A refinement that contradicts the held assumptions (E-SIMPLIFY-001).
PyException assumption_error_to_pyerr(const AssumptionError& e);

// --- algebra -------------------------------------------------------------------

PyException factor_error_to_pyerr(const FactorError& e);
PyException resultant_error_to_pyerr(const ResultantError& e);
PyException real_root_error_to_pyerr(const RealRootError& e);
PyException sparse_interp_error_to_pyerr(const SparseInterpError& e);
PyException sparse_gcd_error_to_pyerr(const SparseGcdError& e);
PyException modular_error_to_pyerr(const ModularError& e);
PyException number_theory_error_to_pyerr(const NumberTheoryError& e);
// DiophantineError (E-DIOPH-001..004); a budget stop is raised as
// BudgetExceededError.
PyException diophantine_error_to_pyerr(const DiophantineError& e);
// LatticeError; a budget stop is raised as BudgetExceededError.
PyException lattice_error_to_pyerr(const LatticeError& e);
// The relation search's failures; a wrapped lattice failure keeps its E-LAT
// code and is raised as PslqError (a budget stop as BudgetExceededError).
PyException pslq_error_to_pyerr(const PslqError& e);
// E-HOLO-004, 006, 007, 008 of the modular recurrence evaluation and
// binomial_mod: HolonomicError.
PyException modular_recurrence_error_to_pyerr(const HolonomicModularError& e);

// MatrixError; a budget stop (recorded for the call or carried in the
// error) is raised first as BudgetExceededError; SingularMatrix raises the
// zero-test report it carries (E-MAT-004) instead when there is one.
PyException matrix_error_to_pyerr(const MatrixError& e);
// LinearAlgebraError; the budget rule of matrix_error_to_pyerr first, then
// UnsupportedField raises the zero-test report
// (E-LINALG-010) and IrreducibleFactorTooLarge the pending spectrum report
// (E-EIGEN-008) instead, under LinearAlgebraError.
PyException linear_algebra_error_to_pyerr(const LinearAlgebraError& e);
// EigenError; the budget rule first, then NoClosedForm raises the failed
// spectrum check it carries (E-EIGEN-008) and EigenvectorsFailed the
// zero-test report it carries, under EigenError.
PyException eigen_error_to_pyerr(const EigenError& e);
// A failed spectrum check (E-EIGEN-008), as EigenError.
PyException eigen_root_error_to_pyerr(const SpectrumReport& r);
// An undecided zero test (E-MAT-004 or E-LINALG-010), as `cls`.
PyException zero_test_error_to_pyerr(ExcId cls, const ZeroTestError& e);

// --- differential equations -------------------------------------------------------

PyException ode_system_error_to_pyerr(const OdeSystemError& e);
PyException ode_integrate_error_to_pyerr(const OdeIntegrateError& e);

// --- equation solving and real algebra ----------------------------------------------

// A solver failure (E-SOLVE-001..003) as `cls`; a budget stop the failed
// conversion carries is BudgetExceededError.
PyException solve_error_to_pyerr_as(ExcId cls, const SolverError& e);
// A homotopy failure: the wrapped solver failure as SolverError with its
// E-SOLVE code, E-HOMOTOPY-002..004 as HomotopyError, a budget stop or
// cancellation as BudgetExceededError.
PyException homotopy_error_to_pyerr(const HomotopyError& e);
// A CAD failure as CadError with its own or its wrapped failure's code; a
// budget stop it carries is BudgetExceededError.
PyException cad_error_to_pyerr(const CadError& e);
// A positivity failure (E-SOS-001..005), budget first: a stop stored with
// set_last_budget_exceeded is raised as BudgetExceededError instead.
PyException sos_error_to_pyerr(const SosError& e);

}  // namespace veltrane::py
