/*
 * Builds the module's Python exception classes on demand and keeps them in process-wide slots. A
 * constant table indexed by ExcId supplies each class's names and base, and g_types, indexed the
 * same way, holds the finished types. A request that finds its slot empty first obtains the base
 * class, by recursion if that is one of the module's own, and then creates and stores the class.
 * The slots have no lock of their own, so callers must hold the interpreter lock.
 */
#include "module/exceptions.hpp"

#include <optional>

#include "base/panic.hpp"
#include "binding/guard.hpp"

namespace veltrane::py {

namespace {

// One row of kExceptions. Rows are found by position alone, so their order must match the ExcId
// enumerators; a row inserted in only one of the two places shifts the names and bases of those
// after it. Following base from a row must end at an empty one, as in EigenError, MatrixError,
// VeltraneError, then ValueError, because a cycle would make exception_type recurse without end.
struct ExceptionSpec {
  const char* short_name;
  // Needs a dot: PyErr_NewExceptionWithDoc splits the name at the last one into __module__ and
  // __name__, and fails if there is none.
  const char* qualified_name;
  std::optional<ExcId> base;  // none: Python's ValueError
};

// clang-format off
const ExceptionSpec kExceptions[EXCEPTION_COUNT] = {
    {"VeltraneError", "veltrane.PyVeltraneError", std::nullopt},
    {"ConversionError", "veltrane.PyConversionError", ExcId::VeltraneError},
    {"DomainError", "veltrane.PyDomainError", ExcId::VeltraneError},
    {"DiffError", "veltrane.PyDiffError", ExcId::VeltraneError},
    {"PoolError", "veltrane.PyPoolError", ExcId::VeltraneError},
    {"AssumptionError", "veltrane.PyAssumptionError", ExcId::VeltraneError},
    {"DepthLimitError", "veltrane.PyDepthLimitError", ExcId::VeltraneError},
    {"IntegrationError", "veltrane.PyIntegrationError", ExcId::VeltraneError},
    {"SeriesError", "veltrane.PySeriesError", ExcId::VeltraneError},
    {"LimitError", "veltrane.PyLimitError", ExcId::VeltraneError},
    {"MatrixError", "veltrane.PyMatrixError", ExcId::VeltraneError},
    {"EigenError", "veltrane.PyEigenError", ExcId::MatrixError},
    {"LinearAlgebraError", "veltrane.PyLinearAlgebraError", ExcId::MatrixError},
    {"ModularError", "veltrane.PyModularError", ExcId::VeltraneError},
    {"OdeError", "veltrane.PyOdeError", ExcId::VeltraneError},
    {"DaeError", "veltrane.PyDaeError", ExcId::VeltraneError},
    {"JitError", "veltrane.PyJitError", ExcId::VeltraneError},
    {"SolverError", "veltrane.PySolverError", ExcId::VeltraneError},
    {"HomotopyError", "veltrane.PyHomotopyError", ExcId::VeltraneError},
    {"CudaError", "veltrane.PyCudaError", ExcId::VeltraneError},
    {"IoError", "veltrane.PyIoError", ExcId::VeltraneError},
    {"ParseError", "veltrane.PyParseError", ExcId::VeltraneError},
    {"FactorError", "veltrane.PyFactorError", ExcId::VeltraneError},
    {"ResultantError", "veltrane.PyResultantError", ExcId::VeltraneError},
    {"SparseInterpError", "veltrane.PySparseInterpError", ExcId::VeltraneError},
    {"SparseGcdError", "veltrane.PySparseGcdError", ExcId::VeltraneError},
    {"RealRootError", "veltrane.PyRealRootError", ExcId::VeltraneError},
    {"LatticeError", "veltrane.PyLatticeError", ExcId::VeltraneError},
    {"PslqError", "veltrane.PyPslqError", ExcId::VeltraneError},
    {"CadError", "veltrane.PyCadError", ExcId::VeltraneError},
    {"ValidatedError", "veltrane.PyValidatedError", ExcId::VeltraneError},
    {"SosError", "veltrane.PySosError", ExcId::VeltraneError},
    {"SumError", "veltrane.PySumError", ExcId::VeltraneError},
    {"ProductError", "veltrane.PyProductError", ExcId::VeltraneError},
    {"HolonomicError", "veltrane.PyHolonomicError", ExcId::VeltraneError},
    {"NumberTheoryError", "veltrane.PyNumberTheoryError", ExcId::VeltraneError},
    {"LinearRecurrenceError", "veltrane.PyLinearRecurrenceError", ExcId::VeltraneError},
    {"RsolveError", "veltrane.PyRsolveError", ExcId::VeltraneError},
    {"DiophantineError", "veltrane.PyDiophantineError", ExcId::VeltraneError},
    {"ParamGroebnerError", "veltrane.PyParamGroebnerError", ExcId::VeltraneError},
    {"BudgetExceededError", "veltrane.PyBudgetExceededError", ExcId::VeltraneError},
};
// clang-format on

PyObject* g_types[EXCEPTION_COUNT] = {};

const ExceptionSpec& spec_of(ExcId id) {
  auto i = static_cast<std::size_t>(id);
  // The cast gives an unsigned value, so this one comparison also catches a negative number forced
  // into an ExcId. With 41 classes, 40 is the last index accepted.
  if (i >= EXCEPTION_COUNT) panic("exception id out of range");
  return kExceptions[i];
}

}  // namespace

const char* exception_short_name(ExcId id) { return spec_of(id).short_name; }

PyObject* exception_type(ExcId id) {
  auto i = static_cast<std::size_t>(id);
  // Comes before the first read of g_types because spec_of does the range check that both arrays
  // depend on.
  const ExceptionSpec& spec = spec_of(id);
  if (g_types[i] != nullptr) return g_types[i];
  // The recursion fills the base's slot as a side effect: a first request for EigenError also
  // creates MatrixError and VeltraneError.
  PyObject* base = spec.base ? exception_type(*spec.base) : PyExc_ValueError;
  // Only the recursive call can give null here, and it has already set the Python error, so
  // nothing more is raised.
  if (base == nullptr) return nullptr;
  // The base is a borrowed pointer; holding a reference keeps it alive through the creation call,
  // which can run Python code.
  Py_INCREF(base);
  PyObject* t = PyErr_NewExceptionWithDoc(spec.qualified_name, nullptr, base, nullptr);
  // Released before the null check so that success and failure both give the reference back; a
  // created class holds its own reference to its base.
  Py_DECREF(base);
  if (t == nullptr) {
    raise_panic("Failed to initialize new exception type.");
    return nullptr;
  }
  // Making the base can run Python code that asked for this class already;
  // the first stored type is the one the whole process sees.
  if (g_types[i] == nullptr) {
    // The slot takes over the new reference and never releases it, which is why callers may use
    // the returned pointer as a borrowed one.
    g_types[i] = t;
  } else {
    // A nested request filled the slot first, so this duplicate is dropped. Replacing the stored
    // type instead would leave two distinct classes in use, and an except clause naming one would
    // not catch the other.
    Py_DECREF(t);
  }
  // Returns the slot rather than t, since t may just have been released as the duplicate.
  return g_types[i];
}

}  // namespace veltrane::py
