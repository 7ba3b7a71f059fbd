// ODE: the Python handle of an explicit first-order system
// d(state_vars)/dt = rhs and the pool its expressions live in (the pool of
// the time variable). Every expression of a system must come from that pool:
// a state, right-hand side or initial condition of another pool raises
// PoolError, since its id would name some other node here. Immutable:
// with_ic and simplify_rhs return new objects.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/ode_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Builds and queries systems of differential equations from Python. Construction turns the
// arguments into handles, checks that they share the time variable's pool, strips them to ids and
// lets ODE::make validate the system. From then on the object holds the system together with that
// pool, because the ids cannot be read without it. Work that has to look inside expressions
// borrows the pool for a short block, and the Python result is made after the block ends.
constexpr Param kOdeParams[] = {Param::required("state_vars"), Param::required("rhs"), Param::required("time_var")};
constexpr Param kWithIcParams[] = {Param::required("var"), Param::required("value")};
constexpr int kOdeKeywords = METH_VARARGS | METH_KEYWORDS;

// The detour through void (*)() lets a function with three parameters be stored as a PyCFunction.
// It is sound only together with METH_KEYWORDS, which makes Python call it with all three.
template <class F>
PyCFunction ode_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

const OdeValue& ode_value_of(PyObject* self) { return instance_value<OdeValue>(self); }

// Returns handles, not bare ids, so that the pool of each item is still known when ids_in_pool
// compares it.
std::vector<ExprHandle> ode_expr_list(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    std::vector<ExprHandle> out;
    for (const Ref& item : sequence_items(obj)) out.push_back(extract_expr_arg(item.get()));
    return out;
  });
}

// After this step the ids carry no trace of their pool, so the test has to come first. Order and
// duplicates are kept, which keeps states and right-hand sides matched by position.
std::vector<ExprId> ids_in_pool(PyObject* pool_object, const std::vector<ExprHandle>& handles) {
  std::vector<ExprId> out;
  out.reserve(handles.size());
  for (const ExprHandle& h : handles) {
    require_same_pool(pool_object, h.pool.get());
    out.push_back(h.id);
  }
  return out;
}

// The shared body of the constructor and ODE.new.
PyObject* ode_from_args(const char* function, PyObject* args, PyObject* kwargs) {
  auto [states_arg, rhs_arg, time_arg] = match_arguments(function, kOdeParams, args, kwargs);
  const std::vector<ExprHandle> states = ode_expr_list("state_vars", states_arg);
  const std::vector<ExprHandle> rhs = ode_expr_list("rhs", rhs_arg);
  const ExprHandle time = convert_argument("time_var", [&] { return extract_expr_arg(time_arg); });
  // A plain pointer is enough here, as the handle time holds the pool until the function returns.
  PyObject* pool_object = time.pool.get();
  std::vector<ExprId> state_ids = ids_in_pool(pool_object, states);
  std::vector<ExprId> rhs_ids = ids_in_pool(pool_object, rhs);
  // Refuses compound expressions and repeated states, so [x, x] fails before the system is made.
  require_distinct_symbols(pool_object, "state_vars", state_ids);
  require_symbol(pool_object, "time_var", time.id);
  // Calling the lambda on the spot limits the borrow to ODE::make; the error or the new object is
  // created after it has ended.
  Result<ODE, OdeSystemError> ode = [&] {
    SharedPoolBorrow borrow(pool_object);
    return ODE::make(std::move(state_ids), std::move(rhs_ids), time.id, borrow.pool());
  }();
  if (!ode.ok()) throw_exception(ode_system_error_to_pyerr(ode.error()));
  return new_ode_object(pool_object, std::move(ode).value());
}

// The type argument is ignored: the instance is made from the registered ODE class.
PyObject* ode_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return ode_from_args("ODE", args, kwargs); });
}

// Does the same as the constructor under another function name for argument errors; the first
// parameter is null because the method is static.
PyObject* ode_new_static(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return ode_from_args("ODE.new", args, kwargs); });
}

PyObject* ode_with_ic(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [var_arg, value_arg] = match_arguments("ODE.with_ic", kWithIcParams, args, kwargs);
    const OdeValue& v = ode_value_of(self);
    // Both arguments are resolved against the pool of this system, since their ids are stored next
    // to its own.
    const ExprId var = symbol_argument(v.pool.get(), "var", var_arg);
    const ExprId value = value_argument(v.pool.get(), "value", value_arg);
    return new_ode_object(v.pool.get(), v.ode.with_ic(var, value));
  });
}

PyObject* ode_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(ode_value_of(self).ode.order())); });
}

PyObject* ode_is_autonomous(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const OdeValue& v = ode_value_of(self);
    // The test has to walk the right-hand sides, and that needs the pool behind the ids.
    SharedPoolBorrow borrow(v.pool.get());
    return check(PyBool_FromLong(v.ode.is_autonomous(borrow.pool()) ? 1 : 0));
  });
}

PyObject* ode_state_vars(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return ids_to_expr_list(ode_value_of(self).pool.get(), ode_value_of(self).ode.state_vars); });
}

PyObject* ode_rhs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return ids_to_expr_list(ode_value_of(self).pool.get(), ode_value_of(self).ode.rhs); });
}

PyObject* ode_derivatives(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return ids_to_expr_list(ode_value_of(self).pool.get(), ode_value_of(self).ode.derivatives); });
}

PyObject* ode_simplify_rhs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const OdeValue& v = ode_value_of(self);
    // Declared outside the block so that the simplified system outlives the borrow and can be
    // wrapped after it.
    std::optional<ODE> simplified;
    {
      SharedPoolBorrow borrow(v.pool.get());
      for (ExprId f : v.ode.rhs) {
        // Each right-hand side is checked before simplification starts, so one that is too deep
        // raises an error before any work is done on the others.
        if (std::optional<DepthLimitError> deep = check_depth_simplify(borrow.pool(), f)) {
          throw_exception(depth_error_to_pyerr(*deep));
        }
      }
      simplified.emplace(v.ode.simplify_rhs(borrow.pool()));
    }
    return new_ode_object(v.pool.get(), std::move(*simplified));
  });
}

// Every expression the text form prints, for the depth guard.
std::vector<ExprId> ode_printed_ids(const ODE& ode) {
  // Two derivatives, two right-hand sides and one initial condition give 2 + 2 + 2 = 6 ids, as a
  // condition adds its variable and its value. If the text form comes to print more, those ids
  // belong here too.
  std::vector<ExprId> ids = ode.derivatives;
  ids.insert(ids.end(), ode.rhs.begin(), ode.rhs.end());
  for (const auto& [var, value] : ode.initial_conditions) {
    ids.push_back(var);
    ids.push_back(value);
  }
  return ids;
}

PyObject* ode_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const OdeValue& v = ode_value_of(self);
    std::string text;
    {
      SharedPoolBorrow borrow(v.pool.get());
      // The depth check has to precede display() and uses the same borrow, so it sees the pool
      // that is then printed.
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), ode_printed_ids(v.ode))) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      text = "ODE(\n" + v.ode.display(borrow.pool()) + "\n)";
    }
    return unicode_from_text(text);
  });
}

PyMethodDef kOdeMethods[] = {
    {"new", ode_cfunction(&ode_new_static), kOdeKeywords | METH_STATIC, "new(state_vars, rhs, time_var)\n--\n\n"},
    {"with_ic", ode_cfunction(&ode_with_ic), kOdeKeywords, "with_ic($self, var, value)\n--\n\n"},
    {"is_autonomous", &ode_is_autonomous, METH_NOARGS, "is_autonomous($self)\n--\n\n"},
    {"state_vars", &ode_state_vars, METH_NOARGS, "state_vars($self)\n--\n\n"},
    {"rhs", &ode_rhs, METH_NOARGS, "rhs($self)\n--\n\n"},
    {"derivatives", &ode_derivatives, METH_NOARGS, "derivatives($self)\n--\n\n"},
    {"simplify_rhs", &ode_simplify_rhs, METH_NOARGS, "simplify_rhs($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kOdeGetSet[] = {
    {"order", &ode_order, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no str slot, so str() falls back to the repr. Unlike the other classes here, this one
// has a constructor slot.
const PyType_Slot kOdeSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&ode_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&ode_repr)},
    {0, nullptr},
};

}  // namespace

PyObject* new_ode_object(PyObject* pool_object, ODE ode) {
  try {
    return new_instance(require_class(ClassId::ODE), OdeValue{std::move(ode), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create an ODE object");
  }
}

bool is_ode_object(PyObject* obj) { return is_instance_of(obj, ClassId::ODE); }

// Leaves the type test to the caller; ode_param is the variant that tests and raises.
const OdeValue& ode_value(PyObject* obj) { return ode_value_of(obj); }

const OdeValue& ode_param(const char* name, PyObject* obj) {
  // The return type must be spelled out: without it the lambda would return a copy, and the
  // reference handed to the caller would not point into obj.
  return convert_argument(name, [&]() -> const OdeValue& {
    if (!is_ode_object(obj)) raise_conversion_error(obj, "ODE");
    return ode_value_of(obj);
  });
}

const ClassImpl kOdeImpl = {
    instance_size<OdeValue>, &release_instance<OdeValue>, kOdeSlots, kOdeMethods, kOdeGetSet, nullptr,
};

}  // namespace veltrane::py
