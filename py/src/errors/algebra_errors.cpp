// The algebra families: polynomials, number theory, lattices and matrices.
// Each engine type carries its own code table, so most mappers are one call;
// the matrix mappers raise the report an error carries, when it explains
// the failure better than the bare variant.

#include "errors/errors.hpp"

namespace veltrane::py {

PyException factor_error_to_pyerr(const FactorError& e) {
  if (e.kind == FactorError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::FactorError, e);
}

PyException resultant_error_to_pyerr(const ResultantError& e) {
  if (e.kind == ResultantError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::ResultantError, e);
}

// A budget stop inside the isolation (or inside the conversion before it)
// is the budget's own failure.
PyException real_root_error_to_pyerr(const RealRootError& e) {
  if (e.kind == RealRootError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  if (e.kind == RealRootError::Kind::NotPolynomial && e.conversion.budget) {
    return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.conversion.budget);
  }
  return engine_error_to_pyerr_as(ExcId::RealRootError, e);
}

// A budget stop of interpolation or of the gcd is the budget's own failure.
PyException sparse_interp_error_to_pyerr(const SparseInterpError& e) {
  if (e.kind == SparseInterpError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::SparseInterpError, e);
}

PyException sparse_gcd_error_to_pyerr(const SparseGcdError& e) {
  if (e.kind == SparseGcdError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::SparseGcdError, e);
}

PyException modular_error_to_pyerr(const ModularError& e) { return engine_error_to_pyerr_as(ExcId::ModularError, e); }

PyException number_theory_error_to_pyerr(const NumberTheoryError& e) {
  if (e.kind == NumberTheoryError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::NumberTheoryError, e);
}

PyException diophantine_error_to_pyerr(const DiophantineError& e) {
  if (e.kind == DiophantineError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::DiophantineError, e);
}

PyException lattice_error_to_pyerr(const LatticeError& e) {
  if (e.kind == LatticeError::Kind::Budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, e.budget);
  return engine_error_to_pyerr_as(ExcId::LatticeError, e);
}

// A budget stop of the evaluation is the budget's own failure.
PyException modular_recurrence_error_to_pyerr(const HolonomicModularError& e) {
  if (e.budget) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *e.budget);
  return engine_error_to_pyerr_as(ExcId::HolonomicError, e);
}

PyException pslq_error_to_pyerr(const PslqError& e) {
  if (e.kind == PslqError::Kind::Lattice) {
    if (e.lattice.kind == LatticeError::Kind::Budget) return lattice_error_to_pyerr(e.lattice);
  }
  return engine_error_to_pyerr_as(ExcId::PslqError, e);
}

PyException zero_test_error_to_pyerr(ExcId cls, const ZeroTestError& e) { return engine_error_to_pyerr_as(cls, e); }

PyException eigen_root_error_to_pyerr(const SpectrumReport& r) {
  return engine_error_to_pyerr_as(ExcId::EigenError, r);
}

namespace {

// Budget first: a stop recorded for the call, else the one the error
// carries, is raised as BudgetExceededError in place of the error.
std::optional<PyException> matrix_budget_stop(const std::optional<BudgetExceeded>& carried) {
  if (std::optional<PyException> recorded = budget_error_to_pyerr()) return recorded;
  if (carried) return budget_error_to_pyerr_as(ExcId::BudgetExceededError, *carried);
  return std::nullopt;
}

}  // namespace

PyException matrix_error_to_pyerr(const MatrixError& e) {
  if (std::optional<PyException> stop = matrix_budget_stop(e.budget)) return std::move(*stop);
  if (e.kind == MatrixError::Kind::SingularMatrix && e.zero_test) {
    return zero_test_error_to_pyerr(ExcId::MatrixError, *e.zero_test);
  }
  return engine_error_to_pyerr_as(ExcId::MatrixError, e);
}

PyException linear_algebra_error_to_pyerr(const LinearAlgebraError& e) {
  if (std::optional<PyException> stop = matrix_budget_stop(e.budget)) return std::move(*stop);
  if (e.kind == LinearAlgebraError::Kind::UnsupportedField && e.zero_test) {
    return zero_test_error_to_pyerr(ExcId::LinearAlgebraError, *e.zero_test);
  }
  if (e.kind == LinearAlgebraError::Kind::IrreducibleFactorTooLarge && e.spectrum) {
    return engine_error_to_pyerr_as(ExcId::LinearAlgebraError, *e.spectrum);
  }
  return engine_error_to_pyerr_as(ExcId::LinearAlgebraError, e);
}

PyException eigen_error_to_pyerr(const EigenError& e) {
  if (std::optional<PyException> stop = matrix_budget_stop(e.budget)) return std::move(*stop);
  if (e.kind == EigenError::Kind::NoClosedForm && e.spectrum) return eigen_root_error_to_pyerr(*e.spectrum);
  if (e.kind == EigenError::Kind::EigenvectorsFailed && e.zero_test) {
    return zero_test_error_to_pyerr(ExcId::EigenError, *e.zero_test);
  }
  return engine_error_to_pyerr_as(ExcId::EigenError, e);
}

}  // namespace veltrane::py
