// Event and HybridODE: the Python handles of a hybrid system's description.
//
// An Event holds its record and the pool of its expressions (the guard's;
// the reset map must come from the same pool). Its direction is the one
// thing that changes: rising() and falling() set it in place and return
// None. A HybridODE holds a copy of an ODE and copies of its events and
// never changes: add_event returns a new system with a copy of the event as
// it is at that moment, so a later falling() on the Python event does not
// reach the copy. An event of another pool than the system's is refused
// with PoolError, and one that does not speak of the system (a guard on a
// symbol the system does not have, a reset of a variable that is not a
// state) with ValueError naming the symbol. Neither class has a
// constructor; both are made with new.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "convert/ode_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

constexpr Param kEventNewParams[] = {Param::required("name"), Param::required("condition"),
                                     Param::required("reset_map")};
constexpr Param kHybridNewParams[] = {Param::required("ode")};
constexpr Param kAddEventParams[] = {Param::required("event")};
constexpr int kHybridKeywords = METH_VARARGS | METH_KEYWORDS;

template <class F>
PyCFunction hybrid_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

EventValue& event_value_of(PyObject* self) { return instance_value<EventValue>(self); }
const HybridOdeValue& hybrid_value_of(PyObject* self) { return instance_value<HybridOdeValue>(self); }

// --- Event ---------------------------------------------------------------------

// The reset map: a sequence of (variable, value) tuples of two Exprs.
std::vector<std::pair<ExprHandle, ExprHandle>> event_reset_pairs(PyObject* obj) {
  return convert_argument("reset_map", [&] {
    std::vector<std::pair<ExprHandle, ExprHandle>> out;
    for (const Ref& item : sequence_items(obj)) {
      if (!PyTuple_Check(item.get())) raise_conversion_error(item.get(), "PyTuple");
      if (PyTuple_Size(item.get()) != 2) {
        PyErr_Format(PyExc_TypeError, "expected tuple of length 2, but got tuple of length %zd",
                     PyTuple_Size(item.get()));
        throw PythonError{};
      }
      ExprHandle var = extract_expr_arg(PyTuple_GetItem(item.get(), 0));
      ExprHandle value = extract_expr_arg(PyTuple_GetItem(item.get(), 1));
      out.emplace_back(std::move(var), std::move(value));
    }
    return out;
  });
}

PyObject* event_new(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [name_arg, condition_arg, reset_arg] = match_arguments("Event.new", kEventNewParams, args, kwargs);
    std::string name = convert_argument("name", [&] { return text_from_py(name_arg); });
    const ExprHandle condition = convert_argument("condition", [&] { return extract_expr_arg(condition_arg); });
    const std::vector<std::pair<ExprHandle, ExprHandle>> pairs = event_reset_pairs(reset_arg);
    PyObject* pool_object = condition.pool.get();
    std::vector<std::pair<ExprId, ExprId>> reset_map;
    reset_map.reserve(pairs.size());
    for (const auto& [var, value] : pairs) {
      require_same_pool(pool_object, var.pool.get());
      require_same_pool(pool_object, value.pool.get());
      reset_map.emplace_back(var.id, value.id);
    }
    Event event = Event::make(std::move(name), condition.id, std::move(reset_map));
    return new_instance(require_class(ClassId::Event), EventValue{std::move(event), Ref::borrow(pool_object)});
  });
}

template <std::int8_t Direction>
PyObject* event_set_direction(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&]() -> PyObject* {
    event_value_of(self).event.direction = Direction;
    Py_RETURN_NONE;
  });
}

PyObject* event_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const Event& e = event_value_of(self).event;
    return unicode_from_text("Event(name='" + e.name + "', direction=" + std::to_string(e.direction) + ")");
  });
}

PyMethodDef kEventMethods[] = {
    {"new", hybrid_cfunction(&event_new), kHybridKeywords | METH_STATIC, "new(name, condition, reset_map)\n--\n\n"},
    {"rising", &event_set_direction<1>, METH_NOARGS, "rising($self)\n--\n\n"},
    {"falling", &event_set_direction<-1>, METH_NOARGS, "falling($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kEventSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&event_repr)},
    {0, nullptr},
};

// --- HybridODE -------------------------------------------------------------------

PyObject* new_hybrid_object(PyObject* pool_object, HybridODE hybrid) {
  return new_instance(require_class(ClassId::HybridODE), HybridOdeValue{std::move(hybrid), Ref::borrow(pool_object)});
}

PyObject* hybrid_new(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [ode_arg] = match_arguments("HybridODE.new", kHybridNewParams, args, kwargs);
    const OdeValue& ode = ode_param("ode", ode_arg);
    return new_hybrid_object(ode.pool.get(), HybridODE::make(ode.ode));
  });
}

[[noreturn]] void event_value_error(const ExprPool& pool, const char* what, ExprId e, const char* why) {
  const std::string text = "argument 'event': " + std::string(what) + excerpt(render_expr_guarded(pool, e)) + why;
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw PythonError{};
}

// The event must speak of this system: its guard only of the states, the
// time variable and the symbols of the right-hand sides and initial
// conditions, its reset map only of states.
void require_event_of(const ODE& ode, const Event& event, PyObject* pool_object) {
  SharedPoolBorrow borrow(pool_object);
  const ExprPool& pool = borrow.pool();
  std::vector<ExprId> known = ode.state_vars;
  known.push_back(ode.time_var);
  for (ExprId r : ode.rhs) collect_free_symbols(pool, r, known);
  for (const auto& [var, value] : ode.initial_conditions) {
    known.push_back(var);
    collect_free_symbols(pool, value, known);
  }
  std::vector<ExprId> mentioned;
  collect_free_symbols(pool, event.condition, mentioned);
  for (ExprId s : mentioned) {
    if (std::find(known.begin(), known.end(), s) == known.end()) {
      event_value_error(pool, "the guard mentions ", s, ", which is not a symbol of the system");
    }
  }
  for (const auto& [var, value] : event.reset_map) {
    if (std::find(ode.state_vars.begin(), ode.state_vars.end(), var) == ode.state_vars.end()) {
      event_value_error(pool, "the reset map assigns ", var, ", which is not a state variable");
    }
  }
}

PyObject* hybrid_add_event(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [event_arg] = match_arguments("HybridODE.add_event", kAddEventParams, args, kwargs);
    const EventValue& event = convert_argument("event", [&]() -> const EventValue& {
      if (!is_instance_of(event_arg, ClassId::Event)) raise_conversion_error(event_arg, "Event");
      return event_value_of(event_arg);
    });
    const HybridOdeValue& h = hybrid_value_of(self);
    require_same_pool(h.pool.get(), event.pool.get());
    require_event_of(h.hybrid.ode, event.event, h.pool.get());
    return new_hybrid_object(h.pool.get(), h.hybrid.add_event(event.event));
  });
}

PyObject* hybrid_n_events(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(hybrid_value_of(self).hybrid.events.size())); });
}

PyObject* hybrid_guards(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const HybridOdeValue& h = hybrid_value_of(self);
    return ids_to_expr_list(h.pool.get(), h.hybrid.guards());
  });
}

// Every expression the text form prints, for the depth guard.
std::vector<ExprId> hybrid_printed_ids(const HybridODE& h) {
  std::vector<ExprId> ids = h.ode.derivatives;
  ids.insert(ids.end(), h.ode.rhs.begin(), h.ode.rhs.end());
  for (const auto& [var, value] : h.ode.initial_conditions) {
    ids.push_back(var);
    ids.push_back(value);
  }
  for (const Event& e : h.events) {
    ids.push_back(e.condition);
    for (const auto& [var, value] : e.reset_map) {
      ids.push_back(var);
      ids.push_back(value);
    }
  }
  return ids;
}

PyObject* hybrid_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const HybridOdeValue& h = hybrid_value_of(self);
    std::string text;
    {
      SharedPoolBorrow borrow(h.pool.get());
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), hybrid_printed_ids(h.hybrid))) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      text = h.hybrid.display(borrow.pool());
    }
    return unicode_from_text(text);
  });
}

PyMethodDef kHybridMethods[] = {
    {"new", hybrid_cfunction(&hybrid_new), kHybridKeywords | METH_STATIC, "new(ode)\n--\n\n"},
    {"add_event", hybrid_cfunction(&hybrid_add_event), kHybridKeywords, "add_event($self, event)\n--\n\n"},
    {"guards", &hybrid_guards, METH_NOARGS, "guards($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kHybridGetSet[] = {
    {"n_events", &hybrid_n_events, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kHybridSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&hybrid_repr)},
    {0, nullptr},
};

}  // namespace

const ClassImpl kEventImpl = {
    instance_size<EventValue>, &release_instance<EventValue>, kEventSlots, kEventMethods, nullptr, nullptr,
};

const ClassImpl kHybridOdeImpl = {
    instance_size<HybridOdeValue>,
    &release_instance<HybridOdeValue>,
    kHybridSlots,
    kHybridMethods,
    kHybridGetSet,
    nullptr,
};

}  // namespace veltrane::py
