#pragma once
// The module's 58 classes: their identities, type objects and registration.
// See class_table.cpp for how a class is built out.

#include <Python.h>

#include <cstddef>

#include "binding/class_type.hpp"

namespace veltrane::py {

// In registration order.
enum class ClassId : std::size_t {
  EgraphConfig,
  ParallelRischResult,
  AsymptoticReport,
  PuiseuxExpansion,
  ZeilbergerCertificate,
  QZeilbergerCertificate,
  QRootOfUnitySpecialization,
  Telescoping2dCertificate,
  TelescopingMdCertificate,
  ModularRecurrence,
  ModularEvaluation,
  RecurrenceAsymptotics,
  Fps,
  Domain,
  ExprPool,
  Expr,
  EvaluationResult,
  Assumptions,
  DerivedResult,
  Series,
  UniPoly,
  MultiPoly,
  UniPolyFactorization,
  MultiPolyFactorization,
  UniPolyFactorModP,
  RationalFunction,
  RewriteRule,
  Matrix,
  ODE,
  OdeTrajectory,
  DAE,
  Port,
  Component,
  AcausalSystem,
  SensitivitySystem,
  Event,
  HybridODE,
  CompiledFn,
  CompileCache,
  ArbBall,
  PrimitiveRegistry,
  Enclosure,
  BoundsSupport,
  PositivityCertificate,
  GbPoly,
  GroebnerBasis,
  ParametricGbPoly,
  ParametricGroebnerBasis,
  RosenfeldGroebnerResult,
  ParametricRosenfeldGroebnerResult,
  DaeIndexReduction,
  PrimaryComponent,
  RegularChain,
  CertifiedSolution,
  DiophantineSolution,
  RootInterval,
  MultiPolyFp,
  DirichletChi,
};

inline constexpr std::size_t CLASS_COUNT = 58;

struct ClassEntry {
  int step;  // the class's registration number among the module's 303 names
  ClassDescriptor descriptor;
};

const ClassEntry& class_entry(ClassId id);
inline const ClassEntry& class_entry(std::size_t index) { return class_entry(static_cast<ClassId>(index)); }

// The type objects that are complete (made, class attributes set), by class
// index; null until then. Filled by class_type and require_class, read by the
// inline forms below so that the per-call paths of the hot classes (Expr,
// ExprPool) skip the table lookup.
extern PyTypeObject* g_class_types[CLASS_COUNT];

// The type object (borrowed), made on first use; null with the
// "An error occurred while initializing class <Name>" RuntimeError.
PyTypeObject* class_type(ClassId id);
// As class_type, for code that cannot return an error (it panics instead).
PyTypeObject* make_required_class(ClassId id);
inline PyTypeObject* require_class(ClassId id) {
  PyTypeObject* t = g_class_types[static_cast<std::size_t>(id)];
  return t != nullptr ? t : make_required_class(id);
}
// True when obj is an instance of the class or of a subclass.
inline bool is_instance_of(PyObject* obj, ClassId id) { return PyObject_TypeCheck(obj, require_class(id)); }

}  // namespace veltrane::py
