// The class table: the identity of every class of the module.
//
// Each row fixes what Python sees of a class: name, `__module__` (null:
// "builtins"), docstring body, constructor text signature, whether Python
// may subclass it, the type name used in the thread-affinity messages of the
// three unsendable classes, and the class's contents.
//
// A class's contents: its instance type, methods, properties, slots
// (Py_tp_new for a constructor, Py_tp_repr, number slots, ...) and class
// attributes, in its own file (py/src/classes/<class>.cpp), collected in a
// `const ClassImpl k<Class>Impl` declared in classes/class_impls.hpp and
// named in the class's row below. The type object is made once per process,
// on first use, from this row. A class without a Py_tp_new slot raises
// TypeError "No constructor defined" when called. Methods and slots of an
// unsendable class start with check_owner_thread.

#include "module/class_table.hpp"

#include <array>
#include <utility>

#include "base/panic.hpp"
#include "classes/class_impls.hpp"

namespace veltrane::py {

namespace {

// clang-format off
const ClassEntry kClassTable[CLASS_COUNT] = {
    {6, {"EgraphConfig", nullptr,
      "Python-visible configuration for the e-graph simplifier.",
      "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)", false, nullptr, &kEgraphConfigImpl}},
    {17, {"ParallelRischResult", nullptr,
      "The result of a Risch–Norman (parallel Risch) attempt, returned by\n:func:`veltrane.experimental.integrate_parallel_risch`.",
      nullptr, false, nullptr, &kParallelRischResultImpl}},
    {30, {"AsymptoticReport", nullptr,
      "An asymptotic expansion together with the evidence for it.",
      nullptr, false, nullptr, &kAsymptoticReportImpl}},
    {31, {"PuiseuxExpansion", "veltrane.experimental",
      "A verified Puiseux expansion — the result of\n:func:`veltrane.experimental.puiseux_series`.",
      nullptr, false, nullptr, &kPuiseuxExpansionImpl}},
    {34, {"ZeilbergerCertificate", nullptr,
      "A **verified** Zeilberger certificate, returned by :func:`veltrane.zeilberger`.",
      nullptr, false, nullptr, &kZeilbergerCertificateImpl}},
    {36, {"QZeilbergerCertificate", nullptr,
      "A **verified** ``q``-Zeilberger certificate, from\n:func:`veltrane.experimental.q_zeilberger`.",
      nullptr, false, nullptr, &kQZeilbergerCertificateImpl}},
    {37, {"QRootOfUnitySpecialization", nullptr,
      "The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n``d``-th root of unity, from\n:meth:`~veltrane.experimental.QZeilbergerCertificate.specialize_at_root_of_unity`.",
      nullptr, false, nullptr, &kQRootOfUnitySpecializationImpl}},
    {40, {"Telescoping2dCertificate", nullptr,
      "A **verified** double-sum creative-telescoping certificate, returned by\n:func:`veltrane.experimental.telescope2d`.",
      nullptr, false, nullptr, &kTelescoping2dCertificateImpl}},
    {42, {"TelescopingMdCertificate", nullptr,
      "A **verified** `m`-bound-index creative-telescoping certificate, returned\nby :func:`veltrane.experimental.telescope_md`.",
      nullptr, false, nullptr, &kTelescopingMdCertificateImpl}},
    {44, {"ModularRecurrence", nullptr,
      "A P-recursive recurrence prepared for evaluation modulo prime powers.",
      "(coeffs, initial, *, rhs=None, start=0)", false, nullptr, &kModularRecurrenceImpl}},
    {45, {"ModularEvaluation", nullptr,
      "The result of evaluating a :class:`veltrane.ModularRecurrence`, with the\nevidence that makes its residues trustworthy.",
      nullptr, false, nullptr, &kModularEvaluationImpl}},
    {47, {"RecurrenceAsymptotics", nullptr,
      "Asymptotics of a P-recursive sequence, read off its recurrence.",
      nullptr, false, nullptr, &kRecurrenceAsymptoticsImpl}},
    {109, {"Fps", nullptr,
      "Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients\n(experimental).",
      nullptr, false, "veltrane::PyFps", &kFpsImpl}},
    {117, {"Domain", nullptr,
      "Python-visible symbol domain (matches :class:`veltrane_core::kernel::Domain`).",
      nullptr, false, nullptr, &kDomainImpl}},
    {118, {"ExprPool", nullptr,
      "A pool of hash-consed expression nodes: creates symbols, numbers and composite expressions, which belong to it. Expressions of different pools do not mix.",
      "()", false, nullptr, &kExprPoolImpl}},
    {119, {"Expr", nullptr,
      "An expression: an immutable node of an ExprPool. Python's arithmetic operators build new nodes in the same pool.",
      nullptr, false, nullptr, &kExprImpl}},
    {120, {"EvaluationResult", nullptr,
      "Structured result returned by the unified evaluator (stable top-level).",
      nullptr, false, nullptr, &kEvaluationResultImpl}},
    {121, {"Assumptions", nullptr,
      "Pool-scoped assumptions for conservative simplification (stable top-level).",
      "(pool)", false, nullptr, &kAssumptionsImpl}},
    {122, {"DerivedResult", nullptr,
      "The result of a derivation (simplify, diff, integrate, limit, ...): its value, an Expr, with the log of the steps that produced it.",
      nullptr, false, nullptr, &kDerivedResultImpl}},
    {123, {"Series", nullptr,
      "A truncated power series of an expression about a point, with its order term, as returned by series().",
      nullptr, false, nullptr, &kSeriesImpl}},
    {124, {"UniPoly", nullptr,
      "A univariate polynomial with integer coefficients in one symbol, e.g. UniPoly.from_coefficients([1, 2], x) is 2*x + 1.",
      nullptr, false, nullptr, &kUniPolyImpl}},
    {125, {"MultiPoly", nullptr,
      "A multivariate polynomial with integer coefficients in a fixed list of symbols, MultiPoly.from_symbolic(expr, vars); an expression with rational coefficients is refused (E-POLY-002): multiply it by their common denominator first.",
      nullptr, false, nullptr, &kMultiPolyImpl}},
    {126, {"UniPolyFactorization", nullptr,
      "The factorization of a UniPoly over the integers into irreducible factors with multiplicities.",
      nullptr, false, nullptr, &kUniPolyFactorizationImpl}},
    {127, {"MultiPolyFactorization", nullptr,
      "The factorization of a MultiPoly: its constant and its irreducible factors with multiplicities.",
      nullptr, false, nullptr, &kMultiPolyFactorizationImpl}},
    {128, {"UniPolyFactorModP", nullptr,
      "The factorization of a univariate polynomial modulo a prime into irreducible factors with multiplicities.",
      nullptr, false, nullptr, &kUniPolyFactorModPImpl}},
    {129, {"RationalFunction", nullptr,
      "A quotient of two polynomials in lowest terms, RationalFunction(numer, denom) from two polynomial expressions.",
      "(numer, denom)", false, nullptr, &kRationalFunctionImpl}},
    {130, {"RewriteRule", nullptr,
      "A rewrite rule lhs -> rhs made by make_rule, for simplify_with and match_pattern.",
      nullptr, false, nullptr, &kRewriteRuleImpl}},
    {133, {"Matrix", nullptr,
      "A matrix of expressions, Matrix(rows) from a list of rows whose entries are Exprs or numbers; at least one entry must be an Expr, whose pool takes the numbers (from numbers alone the pool cannot be inferred: write one entry as pool.integer(n)). Offers arithmetic, determinant, inverse, row reduction and eigen decompositions.",
      "(rows)", true, nullptr, &kMatrixImpl}},
    {134, {"ODE", nullptr,
      "Symbolic system of first-order ordinary differential equations.",
      "(state_vars, rhs, time_var)", false, nullptr, &kOdeImpl}},
    {136, {"OdeTrajectory", nullptr,
      "Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n:func:`ode_integrate_rk45`.",
      nullptr, false, nullptr, &kOdeTrajectoryImpl}},
    {139, {"DAE", nullptr,
      "Symbolic differential-algebraic equation system.",
      nullptr, false, nullptr, &kDaeImpl}},
    {141, {"Port", nullptr,
      "A connection point of a circuit component, with a potential and a flow symbol.",
      nullptr, false, nullptr, &kPortImpl}},
    {142, {"Component", nullptr,
      "A physical component (resistor, capacitor, voltage source, …) with named\n:class:`Port` connectors and internal constitutive equations.",
      nullptr, false, nullptr, &kComponentImpl}},
    {143, {"AcausalSystem", nullptr,
      "Acausal component-based modelling system.",
      "(pool)", false, nullptr, &kAcausalSystemImpl}},
    {147, {"SensitivitySystem", nullptr,
      "An ODE extended by the sensitivities of its state with respect to parameters.",
      nullptr, false, nullptr, &kSensitivitySystemImpl}},
    {150, {"Event", nullptr,
      "A zero-crossing event of a hybrid ODE: a condition and what happens when it fires.",
      nullptr, false, nullptr, &kEventImpl}},
    {151, {"HybridODE", nullptr,
      "Ordinary differential equation system with discrete events.",
      nullptr, false, nullptr, &kHybridOdeImpl}},
    {156, {"CompiledFn", nullptr,
      "A numeric function compiled from an expression by compile_expr; call it with floats for the inputs.",
      nullptr, false, "veltrane::PyCompiledFn", &kCompiledFnImpl}},
    {157, {"CompileCache", nullptr,
      "Content-addressed cache of JIT-compiled functions.",
      "()", false, "veltrane::PyCompileCache", &kCompileCacheImpl}},
    {158, {"ArbBall", nullptr,
      "A real ball (midpoint and radius) that certainly contains a value, from interval evaluation.",
      "(mid, rad=0.0, prec=128)", false, nullptr, &kArbBallImpl}},
    {174, {"PrimitiveRegistry", nullptr,
      "Python-visible wrapper around [`PrimitiveRegistry`].",
      "()", false, nullptr, &kPrimitiveRegistryImpl}},
    {184, {"Enclosure", nullptr,
      "A **rigorous** enclosure: the true value is guaranteed to lie in\n``[lower, upper]``.",
      nullptr, false, nullptr, &kEnclosureImpl}},
    {185, {"BoundsSupport", nullptr,
      "Whether the validated-bounds subsystem can bound an expression at all.",
      nullptr, false, nullptr, &kBoundsSupportImpl}},
    {191, {"PositivityCertificate", nullptr,
      "An exact, re-checkable proof that a polynomial is non-negative.",
      nullptr, false, nullptr, &kPositivityCertificateImpl}},
    {199, {"GbPoly", nullptr,
      "A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.",
      nullptr, false, nullptr, &kGbPolyImpl}},
    {200, {"GroebnerBasis", nullptr,
      "A computed Gröbner basis for a polynomial ideal.",
      nullptr, false, nullptr, &kGroebnerBasisImpl}},
    {201, {"ParametricGbPoly", nullptr,
      "A polynomial in the ring variables whose coefficients are rational\nfunctions of the parameters.",
      nullptr, false, nullptr, &kParametricGbPolyImpl}},
    {202, {"ParametricGroebnerBasis", nullptr,
      "A Gröbner basis computed with the parameters in the **coefficient field**.",
      nullptr, false, nullptr, &kParametricGroebnerBasisImpl}},
    {203, {"RosenfeldGroebnerResult", nullptr,
      "V2-13 — result of Rosenfeld–Gröbner-style differential elimination.",
      nullptr, false, nullptr, &kRosenfeldGroebnerResultImpl}},
    {204, {"ParametricRosenfeldGroebnerResult", nullptr,
      "M9 × V2-13 — result of a **parametric** differential elimination.",
      nullptr, false, nullptr, &kParametricRosenfeldGroebnerResultImpl}},
    {205, {"DaeIndexReduction", nullptr,
      "The result of reducing the differentiation index of a differential-algebraic system.",
      nullptr, false, nullptr, &kDaeIndexReductionImpl}},
    {206, {"PrimaryComponent", nullptr,
      "One primary component of an ideal with its associated prime.",
      nullptr, false, nullptr, &kPrimaryComponentImpl}},
    {207, {"RegularChain", nullptr,
      "One triangular component of a decomposition, as returned by\n:func:`triangularize`.",
      nullptr, false, nullptr, &kRegularChainImpl}},
    {208, {"CertifiedSolution", nullptr,
      "One homotopy endpoint with optional Smale diagnostics.",
      nullptr, false, nullptr, &kCertifiedSolutionImpl}},
    {209, {"DiophantineSolution", nullptr,
      "Result of [`diophantine`](py_diophantine): a parametric linear family,\na finite list of integer points, or a Pell-type description.",
      nullptr, false, nullptr, &kDiophantineSolutionImpl}},
    {225, {"RootInterval", "veltrane",
      "A closed rational interval `[lo, hi]` isolating exactly one real root.\n\n"
      "``lo == hi == r`` for an exact rational root r. Otherwise the open interval\n"
      "``(lo, hi)`` holds the root: an end may be a root reported as its own\n"
      "interval, or no root at all (two neighbours may share an end).",
      nullptr, false, nullptr, &kRootIntervalImpl}},
    {231, {"MultiPolyFp", nullptr,
      "A multivariate polynomial with coefficients modulo a word-size prime.",
      nullptr, false, nullptr, &kMultiPolyFpImpl}},
    {237, {"DirichletChi", "veltrane",
      "Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\).",
      "(conductor:int)", false, nullptr, &kDirichletChiImpl}},
};
// clang-format on

ClassCell g_cells[CLASS_COUNT];

// CPython calls a type's deallocator with nothing but the object, so the class has to be known
// some other way. Here the row index is a template parameter: each instantiation is a separate
// plain function, tied at compile time to one row of kClassTable. Looking the row up from the
// object's own type would not do for a class Python may subclass, such as Matrix, because that
// type can then be the subclass, which has no row here.
template <std::size_t I>
void dealloc_class(PyObject* self) {
  instance_dealloc(self, kClassTable[I].descriptor);
}

// Turns a compile-time list of indices into an array of function pointers. The unnamed parameter
// carries no data; it exists so that the compiler can deduce I... from the type of the argument.
// An ordinary loop could not do this, because a loop variable is not a valid template argument.
template <std::size_t... I>
constexpr std::array<destructor, CLASS_COUNT> make_deallocs(std::index_sequence<I...>) {
  // The pack expands in order to &dealloc_class<0>, &dealloc_class<1> and so on up to
  // &dealloc_class<57>, so element i handles row i. That position is the only link between a
  // deallocator and its class.
  return {&dealloc_class<I>...};
}

// Computed at compile time, so the array is ready before any run-time initialization. It follows
// CLASS_COUNT by itself: a new class needs an enumerator in ClassId, a row at the same position in
// kClassTable and a higher CLASS_COUNT, but no edit here. The compiler rejects surplus rows, yet
// it does not notice two rows in swapped order, which would give both ids the other's identity.
constexpr std::array<destructor, CLASS_COUNT> kDeallocs = make_deallocs(std::make_index_sequence<CLASS_COUNT>{});

}  // namespace

// The position of an id in the enum is its index in the table, so both lists must keep the same
// order. The step stored in a row plays no part in the lookup: ClassId::Expr is 15 and selects the
// sixteenth row, whose step is 119. The reference points into a static array, so callers may keep
// it and must not free it.
const ClassEntry& class_entry(ClassId id) {
  auto i = static_cast<std::size_t>(id);
  // The enum type alone does not bound the value: the overload in the header casts a plain index
  // to ClassId without looking at it, so a loop that runs too far arrives here. Valid indices are
  // 0 to 57, and 58 is the first to panic. There is no lower test because the index is unsigned.
  if (i >= CLASS_COUNT) panic("class_entry: class id out of range");
  return kClassTable[i];
}

// Starts out all null, and null is what sends require_class to make_required_class. It sits
// outside the unnamed namespace, unlike g_cells, because the inline functions in the header read
// it from other source files. A pointer belongs here only once its type is complete, since those
// readers use it without a further check.
PyTypeObject* g_class_types[CLASS_COUNT] = {};

// The form for callers that can pass a Python error on: on null the exception is already set, so
// they should return their own failure value. It does not consult g_class_types first but goes
// through get_class_type on every call, which makes it the slower path compared with
// require_class. For ClassId::Expr it combines row 15, g_cells[15] and dealloc_class<15>, then
// records the result in g_class_types[15].
PyTypeObject* class_type(ClassId id) {
  auto i = static_cast<std::size_t>(id);
  // The descriptor, the cell and the deallocator must all come from the same index. The cell is
  // the per-class state that lasts between calls, so mixing indices would tie one class's type
  // object to another's, or tear instances down by the wrong descriptor.
  PyTypeObject* t = get_class_type(class_entry(id).descriptor, g_cells[i], kDeallocs[i]);
  // A failed call leaves the entry as it was instead of writing null over it. If the entry was
  // still null, the next require_class for this class takes the slow path and tries again.
  if (t != nullptr) g_class_types[i] = t;
  return t;
}

// The slow path behind require_class, reached while the class's entry in g_class_types is still
// null, for example at the first is_instance_of test against it. It works on the same cell as
// class_type, so it does not matter which of the two asks for a class first.
PyTypeObject* make_required_class(ClassId id) {
  auto i = static_cast<std::size_t>(id);
  PyTypeObject* t = require_class_type(class_entry(id).descriptor, g_cells[i], kDeallocs[i]);
  // No null test is needed, in contrast to class_type, because failure ends in a panic and not in
  // a null return. This store is what makes the slow path a one-time cost: later require_class
  // calls find the pointer and return it inline.
  g_class_types[i] = t;
  return t;
}

}  // namespace veltrane::py
