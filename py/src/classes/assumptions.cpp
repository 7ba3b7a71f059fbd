// Assumptions: an explicit, pool-scoped set of assumed predicates. refine
// adds a predicate unless it contradicts the ones held (AssumptionError
// E-SIMPLIFY-001, the object unchanged); simplify runs the default
// simplifier with the held positive and non-zero facts; is_positive reads
// those facts and the symbol's domain only. Every Expr argument must belong
// to the object's pool (PoolError otherwise).

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/assumptions_object.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/mapping.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Wraps an engine record of predicates for Python and guards it with a borrow count kept in the
// object: 0 when idle, positive while readers hold it, -1 while refine does. Each method matches
// its arguments, borrows the object, converts the expression against the object's pool, and then
// borrows the pool for the engine call. The borrows are scope guards, so they end in reverse order
// on a normal return and on a thrown error alike. Ids in the record have meaning only in the one
// pool that the object holds.
bool is_assumptions_object(PyObject* obj) { return is_instance_of(obj, ClassId::Assumptions); }

AssumptionsValue& assumptions_value(PyObject* obj) { return instance_value<AssumptionsValue>(obj); }

PyObject* extract_assumptions_arg(PyObject* obj) {
  if (!is_assumptions_object(obj)) raise_conversion_error(obj, "Assumptions");
  return obj;
}

// The reference in object_ keeps the instance, and with it value_, alive as long as the guard. The
// test comes before the increment, and a constructor that does not complete runs no destructor, so
// a refused borrow leaves the count as it was.
SharedAssumptionsBorrow::SharedAssumptionsBorrow(PyObject* obj)
    : object_(Ref::borrow(obj)), value_(&assumptions_value(obj)) {
  if (value_->borrows < 0) panic("Already mutably borrowed");
  ++value_->borrows;
}

SharedAssumptionsBorrow::~SharedAssumptionsBorrow() { --value_->borrows; }

ExclusiveAssumptionsBorrow::ExclusiveAssumptionsBorrow(PyObject* obj)
    : object_(Ref::borrow(obj)), value_(&assumptions_value(obj)) {
  // Needs a count of exactly 0: two readers (2) refuse the borrow, and so does another writer
  // (-1).
  if (value_->borrows != 0) panic("Already borrowed");
  value_->borrows = -1;
}

// Plain 0 is right here because no other guard can have been counted while the value was -1.
ExclusiveAssumptionsBorrow::~ExclusiveAssumptionsBorrow() { value_->borrows = 0; }

namespace {

// An Expr argument of this object's pool.
ExprId assumptions_expr_param(PyObject* pool_object, const char* name, PyObject* obj) {
  // The handle and its pool reference end with this call. The bare id stays usable because the
  // pool has just been matched with the one the object keeps alive.
  ExprHandle h = convert_argument(name, [&] { return extract_expr_arg(obj); });
  require_same_pool(pool_object, h.pool.get());
  return h.id;
}

PyObject* assumptions_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("pool")};
    auto [pool_arg] = match_arguments("Assumptions", kParams, args, kwargs);
    convert_argument("pool", [&] {
      if (!is_pool_object(pool_arg)) raise_conversion_error(pool_arg, "ExprPool");
    });
    // Starts with no predicates and a borrow count of 0. The new pool reference lets the object
    // outlive the caller's own reference to the pool.
    return new_instance(require_class(ClassId::Assumptions), AssumptionsValue{{}, Ref::borrow(pool_arg), 0});
  });
}

constexpr Param kPredicateParams[] = {Param::required("predicate")};
PyObject* assumptions_refine(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [predicate_arg] = match_arguments("Assumptions.refine", kPredicateParams, args, kwargs);
    // Held until return, so a nested call on the same object during the refinement meets -1 and is
    // refused.
    ExclusiveAssumptionsBorrow borrow(self);
    AssumptionsValue& v = borrow.value();
    const ExprId predicate = assumptions_expr_param(v.pool.get(), "predicate", predicate_arg);
    // The lambda is called at once and exists to bound the pool borrow, which has ended before a
    // rejection is turned into a Python exception below.
    Status<AssumptionError> accepted = [&] {
      SharedPoolBorrow pool(v.pool.get());
      return v.record.refine(predicate, pool.pool());
    }();
    if (!accepted) return engine_error_to_pyerr_as(ExcId::AssumptionError, accepted.error()).raise();
    Py_RETURN_NONE;
  });
}

constexpr Param kExprParams[] = {Param::required("expr")};
PyObject* assumptions_simplify(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [expr_arg] = match_arguments("Assumptions.simplify", kExprParams, args, kwargs);
    SharedAssumptionsBorrow borrow(self);
    const AssumptionsValue& v = borrow.value();
    const ExprId expr = assumptions_expr_param(v.pool.get(), "expr", expr_arg);
    // Declared outside the block so that the log outlives the pool borrow. The result object is
    // then built with the pool no longer borrowed.
    DerivationLog log;
    {
      SharedPoolBorrow pool(v.pool.get());
      // Depth is tested before the simplifier sees the expression; the early return still releases
      // both borrows.
      if (std::optional<PyException> e = check_expr_depth(pool.pool(), expr)) return std::move(*e).raise();
      log = v.record.simplify(expr, pool.pool());
    }
    return new_derived_result_object(make_derived_result(std::move(log), v.pool.get(), 0, 0));
  });
}

PyObject* assumptions_is_positive(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [expr_arg] = match_arguments("Assumptions.is_positive", kExprParams, args, kwargs);
    SharedAssumptionsBorrow borrow(self);
    const AssumptionsValue& v = borrow.value();
    const ExprId expr = assumptions_expr_param(v.pool.get(), "expr", expr_arg);
    SharedPoolBorrow pool(v.pool.get());
    // False means that no positivity fact was found, not that the expression is zero or negative.
    return PyBool_FromLong(v.record.is_positive(expr, pool.pool()) ? 1 : 0);
  });
}

PyObject* get_predicates(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    // Keeps refine from changing the predicates while the list is being built from them.
    SharedAssumptionsBorrow borrow(self);
    return ids_to_expr_list(borrow.value().pool.get(), borrow.value().record.predicates());
  });
}

constexpr int kAssumptionsKeywords = METH_VARARGS | METH_KEYWORDS;

// These functions take a third parameter for keywords, so as_cfunction fits them to the table's
// two-parameter function type.
PyMethodDef kAssumptionsMethods[] = {
    {"refine", as_cfunction(&assumptions_refine), kAssumptionsKeywords,
     "refine($self, predicate)\n--\n\n"
     "Add a predicate to this context.\n\nOnly positive and non-zero facts authorize conditional rewrites. Other\n"
     "predicates remain provenance for contradiction detection."},
    {"simplify", as_cfunction(&assumptions_simplify), kAssumptionsKeywords,
     "simplify($self, expr)\n--\n\n"
     "Simplify an expression under this explicit assumption context."},
    {"is_positive", as_cfunction(&assumptions_is_positive), kAssumptionsKeywords,
     "is_positive($self, expr)\n--\n\n"
     "True when this context has a strict-positivity fact for `expr` —\neither an explicit `refine(x > 0)` or "
     "`expr` itself being declared\nwith `Domain.Positive`.\n\nAgent-facing helper for composing assumptions "
     "with other APIs (e.g.\nfiltering `solve` roots) without exposing the internal `SideCondition`\n"
     "representation."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kAssumptionsGetSet[] = {
    {"predicates", &get_predicates, nullptr, "Predicates explicitly asserted in this context.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kAssumptionsSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&assumptions_new)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kAssumptionsImpl = {
    instance_size<AssumptionsValue>,
    &release_instance<AssumptionsValue>,
    kAssumptionsSlots,
    kAssumptionsMethods,
    kAssumptionsGetSet,
    nullptr,
};

}  // namespace veltrane::py
