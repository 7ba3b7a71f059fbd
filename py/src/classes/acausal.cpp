// Port, Component and AcausalSystem: the Python handles of acausal circuit
// models.
//
// Ports and components are immutable snapshots holding the pool of their
// symbols. An AcausalSystem is built from one ExprPool and only grows:
// add_component and connect copy what they are given, and refuse a
// component or port of another pool with PoolError (its ids would name
// other nodes here). Every call holds the interpreter lock and runs no
// Python code, so nothing else can reach the system while it changes.

#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/dae_objects.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Gives Python read-only views of ports and components, and a system object that collects them and
// flattens them into one DAE. A call from Python enters a noexcept callback, goes through
// call_guarded, has its arguments matched and converted, and then reaches the engine value stored
// in the instance. Each value carries a counted reference to its pool object, because the
// expression ids inside it mean something only there. Components come in through
// new_component_object, hand out ports as new Port objects, and both are copied into a system by
// add_component and connect. The ClassImpl records at the end tie each value type to its tables.
constexpr Param kAcausalPoolParams[] = {Param::required("pool")};
constexpr Param kAcausalPortNameParams[] = {Param::required("name")};
constexpr Param kAcausalAddParams[] = {Param::required("component")};
constexpr Param kAcausalConnectParams[] = {Param::required("port_a"), Param::required("port_b")};
constexpr Param kAcausalFlattenParams[] = {Param::required("time_var")};

// PyMethodDef stores a plain PyCFunction, while the keyword methods take a third argument. The
// step through void (*)() keeps compilers from warning about mismatched function types. The cast
// drops the real signature, so the table entry must carry METH_VARARGS | METH_KEYWORDS, or the
// interpreter would call the function with the wrong arguments.
template <class F>
PyCFunction acausal_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// These accessors return references into the Python instance and check no type themselves. For
// self the interpreter's method and attribute descriptors have already checked it; an object
// received as an argument needs is_instance_of first. The reference is good only while the
// instance lives.
const PortValue& port_value_of(PyObject* self) { return instance_value<PortValue>(self); }
const ComponentValue& component_value_of(PyObject* self) { return instance_value<ComponentValue>(self); }
AcausalSystemValue& acausal_value_of(PyObject* self) { return instance_value<AcausalSystemValue>(self); }

// Ref::borrow adds a reference to the pool, so the Port can outlive the component it was read
// from. A PythonError during creation does not travel on as such but becomes a panic.
PyObject* new_port_object(PyObject* pool_object, Port port) {
  try {
    return new_instance(require_class(ClassId::Port), PortValue{std::move(port), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a Port object");
  }
}

// --- Port ----------------------------------------------------------------------------

PyObject* port_name(PyObject* self, void* /*closure*/) noexcept {
  // The callback is entered from C code and is noexcept, so an exception that got past
  // call_guarded would end the process. The work therefore stays inside the lambda.
  return call_guarded([&] { return unicode_from_text(port_value_of(self).port.name); });
}

PyObject* port_potential(PyObject* self, void* /*closure*/) noexcept {
  // The port stores only an id, so the pool object is passed along with it to make a complete
  // expression handle.
  return call_guarded(
      [&] { return new_expr_object(port_value_of(self).pool.get(), port_value_of(self).port.potential); });
}

PyObject* port_flow(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return new_expr_object(port_value_of(self).pool.get(), port_value_of(self).port.flow); });
}

// The null third field is the setter; leaving it null makes Python refuse assignment to these
// attributes.
PyGetSetDef kPortGetSet[] = {
    {"name", &port_name, nullptr, nullptr, nullptr},
    {"potential", &port_potential, nullptr, nullptr, nullptr},
    {"flow", &port_flow, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kPortMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kPortSlots[] = {
    {0, nullptr},
};

// --- Component ---------------------------------------------------------------------------

PyObject* component_name(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return unicode_from_text(component_value_of(self).component.name); });
}

PyObject* component_n_ports(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(component_value_of(self).component.ports.size())); });
}

PyObject* component_n_equations(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(component_value_of(self).component.equations.size())); });
}

PyObject* component_ports(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const ComponentValue& v = component_value_of(self);
    // The Ref owns the list while it is being filled, so an exception from new_port_object frees
    // the half-filled list. Slots not yet set are null, which list deallocation tolerates.
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.component.ports.size()))));
    for (std::size_t i = 0; i < v.component.ports.size(); ++i) {
      // PyList_SetItem takes over the new reference, so the Port needs no release here. Each call
      // builds a fresh list of copies, and changing that list in Python leaves the component as it
      // was.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_port_object(v.pool.get(), v.component.ports[i]));
    }
    return list.release();
  });
}

PyObject* component_port(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [name_arg] = match_arguments("Component.port", kAcausalPortNameParams, args, kwargs);
    const std::string name = convert_argument("name", [&] { return text_from_py(name_arg); });
    const ComponentValue& v = component_value_of(self);
    std::optional<Port> p = v.component.port(name);
    // An unknown port name is an ordinary answer, None, and not an error.
    if (!p) Py_RETURN_NONE;
    return new_port_object(v.pool.get(), std::move(*p));
  });
}

PyObject* component_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const Component& c = component_value_of(self).component;
    // quoted_literal works on a Python string, so the name is converted first and held by a Ref
    // until the text is built.
    Ref name = Ref::steal(unicode_from_text(c.name));
    return unicode_from_text("Component(name=" + quoted_literal(name.get()) +
                             ", n_ports=" + std::to_string(c.ports.size()) +
                             ", n_equations=" + std::to_string(c.equations.size()) + ")");
  });
}

// The "name($self, ...)\n--\n\n" opening of a doc string is the form CPython parses into the
// method's text signature; it must keep this exact shape for inspect.signature to work.
PyMethodDef kComponentMethods[] = {
    {"ports", &component_ports, METH_NOARGS, "ports($self)\n--\n\n"},
    {"port", acausal_cfunction(&component_port), METH_VARARGS | METH_KEYWORDS, "port($self, name)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kComponentGetSet[] = {
    {"name", &component_name, nullptr, nullptr, nullptr},
    {"n_ports", &component_n_ports, nullptr, nullptr, nullptr},
    {"n_equations", &component_n_equations, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kComponentSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&component_repr)},
    {0, nullptr},
};

// --- AcausalSystem -------------------------------------------------------------------------

PyObject* acausal_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [pool_arg] = match_arguments("AcausalSystem", kAcausalPoolParams, args, kwargs);
    convert_argument("pool", [&] {
      if (!is_pool_object(pool_arg)) raise_conversion_error(pool_arg, "ExprPool");
    });
    // The system starts empty and holds its own reference to the pool, against which later
    // arguments are compared. The type argument is unused: the instance is made from the
    // registered class.
    return new_instance(require_class(ClassId::AcausalSystem), AcausalSystemValue{{}, Ref::borrow(pool_arg)});
  });
}

const PortValue& acausal_port_param(const char* name, PyObject* obj) {
  // The explicit reference return type matters: with a deduced type the lambda would return a copy
  // of the PortValue. The result points into obj, which the caller's arguments keep alive for the
  // call.
  return convert_argument(name, [&]() -> const PortValue& {
    if (!is_instance_of(obj, ClassId::Port)) raise_conversion_error(obj, "Port");
    return port_value_of(obj);
  });
}

PyObject* acausal_add_component(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [component_arg] = match_arguments("AcausalSystem.add_component", kAcausalAddParams, args, kwargs);
    const ComponentValue& c = convert_argument("component", [&]() -> const ComponentValue& {
      if (!is_instance_of(component_arg, ClassId::Component)) raise_conversion_error(component_arg, "Component");
      return component_value_of(component_arg);
    });
    AcausalSystemValue& sys = acausal_value_of(self);
    // The pool check comes before the system is touched, so a refused component leaves it
    // unchanged.
    require_same_pool(sys.pool.get(), c.pool.get());
    sys.system.add_component(c.component);
    Py_RETURN_NONE;
  });
}

PyObject* acausal_connect(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [a_arg, b_arg] = match_arguments("AcausalSystem.connect", kAcausalConnectParams, args, kwargs);
    // Both ports are converted and both pools compared before connect runs, so a bad port_b cannot
    // leave a half-made connection. With two wrong arguments, port_a is the one reported.
    const PortValue& a = acausal_port_param("port_a", a_arg);
    const PortValue& b = acausal_port_param("port_b", b_arg);
    AcausalSystemValue& sys = acausal_value_of(self);
    require_same_pool(sys.pool.get(), a.pool.get());
    require_same_pool(sys.pool.get(), b.pool.get());
    sys.system.connect(a.port, b.port);
    Py_RETURN_NONE;
  });
}

PyObject* acausal_flatten(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [time_arg] = match_arguments("AcausalSystem.flatten", kAcausalFlattenParams, args, kwargs);
    const ExprHandle time = convert_argument("time_var", [&] { return extract_expr_arg(time_arg); });
    const AcausalSystemValue& sys = acausal_value_of(self);
    // This must come before require_symbol, which looks the id up in the system's pool: an id from
    // another pool could name an unrelated node there.
    require_same_pool(sys.pool.get(), time.pool.get());
    require_symbol(sys.pool.get(), "time_var", time.id);
    // The lambda is called at once so that the pool borrow covers only the flattening and has
    // ended when new_dae_object runs. The system is read through a const reference, so it can be
    // extended and flattened again later.
    DAE dae = [&] {
      SharedPoolBorrow borrow(sys.pool.get());
      return sys.system.flatten(time.id, borrow.pool());
    }();
    return new_dae_object(sys.pool.get(), std::move(dae));
  });
}

// The RC figures in the flatten text add up as follows: three two-port parts give 6 ports, hence
// 12 potentials and flows, plus 1 state, 13 unknowns. The three connections of the loop give 2
// equations each, 6 in all, and the components supply the other 4.
PyMethodDef kAcausalMethods[] = {
    {"add_component", acausal_cfunction(&acausal_add_component), METH_VARARGS | METH_KEYWORDS,
     "add_component($self, component)\n--\n\n"},
    {"connect", acausal_cfunction(&acausal_connect), METH_VARARGS | METH_KEYWORDS,
     "connect($self, port_a, port_b)\n--\n\n"},
    {"flatten", acausal_cfunction(&acausal_flatten), METH_VARARGS | METH_KEYWORDS,
     "flatten($self, time_var)\n--\n\n"
     "One DAE in time_var: the components' equations, then per connection\n"
     "v_a - v_b and i_a + i_b; the variables are the port potentials and flows\n"
     "(each paired with a d<name>/dt symbol), then the states. There is no\n"
     "current balance per component and no ground, so an RC loop of a source,\n"
     "a resistor and a capacitor gives 10 equations in 13 unknowns."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kAcausalSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&acausal_new)},
    {0, nullptr},
};

}  // namespace

// Ownership of the component moves in, while the pool gains a reference. No check is made here
// that the component's ids belong to pool_object; the caller must pass the pool they were made in.
PyObject* new_component_object(PyObject* pool_object, Component component) {
  try {
    return new_instance(require_class(ClassId::Component),
                        ComponentValue{std::move(component), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a Component object");
  }
}

// The fields are positional, and size and release function must be instantiated for the same value
// type, since one describes the storage the other tears down.
const ClassImpl kPortImpl = {
    instance_size<PortValue>, &release_instance<PortValue>, kPortSlots, kPortMethods, kPortGetSet, nullptr,
};

const ClassImpl kComponentImpl = {
    instance_size<ComponentValue>,
    &release_instance<ComponentValue>,
    kComponentSlots,
    kComponentMethods,
    kComponentGetSet,
    nullptr,
};

// The first null stands where the other two records have their attribute table: a system exposes
// methods only.
const ClassImpl kAcausalSystemImpl = {
    instance_size<AcausalSystemValue>,
    &release_instance<AcausalSystemValue>,
    kAcausalSlots,
    kAcausalMethods,
    nullptr,
    nullptr,
};

}  // namespace veltrane::py
