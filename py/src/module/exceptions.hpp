#pragma once
// The module's 41 exception classes.
//
// VeltraneError derives from ValueError; EigenError and LinearAlgebraError
// derive from MatrixError; every other class derives from VeltraneError. Each
// type is made on first use (qualified name "veltrane.Py<Name>", so its
// __module__ is "veltrane" and its __name__ "Py<Name>"; no docstring) and kept
// for the life of the process. The module publishes it under the short name.

#include <Python.h>

#include <cstddef>

namespace veltrane::py {

// In registration order.
enum class ExcId : std::size_t {
  VeltraneError,
  ConversionError,
  DomainError,
  DiffError,
  PoolError,
  AssumptionError,
  DepthLimitError,
  IntegrationError,
  SeriesError,
  LimitError,
  MatrixError,
  EigenError,
  LinearAlgebraError,
  ModularError,
  OdeError,
  DaeError,
  JitError,
  SolverError,
  HomotopyError,
  CudaError,
  IoError,
  ParseError,
  FactorError,
  ResultantError,
  SparseInterpError,
  SparseGcdError,
  RealRootError,
  LatticeError,
  PslqError,
  CadError,
  ValidatedError,
  SosError,
  SumError,
  ProductError,
  HolonomicError,
  NumberTheoryError,
  LinearRecurrenceError,
  RsolveError,
  DiophantineError,
  ParamGroebnerError,
  BudgetExceededError,
};

inline constexpr std::size_t EXCEPTION_COUNT = 41;

// The short name under which the module publishes the class.
const char* exception_short_name(ExcId id);
// The class (borrowed), created on first use; null with a panic exception
// set when the interpreter cannot create it. Call with the lock held.
PyObject* exception_type(ExcId id);

}  // namespace veltrane::py
