// EgraphConfig: the option record of the e-graph simplifier, built from
// eight optional parameters (by position in signature order, or by
// keyword) and read through getters only.

#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/egraph_config_object.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

// Holds the simplifier options in a Python object that is filled once by the constructor and
// afterwards only read. Arguments are matched to a fixed parameter list, and three small helpers,
// one for each kind of field, overwrite the defaults of a fresh EgraphConfig only where a value
// was given. Getters go the other way, turning each field back into an int, a bool or None. The
// two functions outside the unnamed namespace let other sources recognise such an object and read
// its options.
bool is_egraph_config_object(PyObject* obj) { return is_instance_of(obj, ClassId::EgraphConfig); }

// The reference points into the Python object, so the caller must keep obj alive while using it.
const EgraphConfig& egraph_config_of(PyObject* obj) { return instance_value<EgraphConfigValue>(obj).config; }

namespace {

// The order is both the positional order seen from Python and the index config_new uses, so moving
// an entry means changing the a[...] numbers there too.
constexpr Param kParams[] = {
    Param::optional("shrink_iters"),
    Param::optional("explore_iters"),
    Param::optional("const_fold_iters"),
    Param::optional("node_limit"),
    Param::optional("iter_limit"),
    Param::optional("include_trig_rules"),
    Param::optional("include_log_exp_rules"),
    Param::optional("disjoint_schedule"),
};

// A null obj means the argument was not passed, and the field keeps its default. None is not
// treated as absent here; it goes to the converter like any other object.
void count(const char* name, PyObject* obj, std::uint64_t& field) {
  if (obj != nullptr) field = convert_argument(name, [&] { return u64_from_py(obj); });
}

// Unlike count, this takes None the same as a missing argument: both leave the field as
// EgraphConfig initialised it.
void limit(const char* name, PyObject* obj, std::optional<std::uint64_t>& field) {
  if (obj != nullptr && obj != Py_None) field = convert_argument(name, [&] { return u64_from_py(obj); });
}

void flag(const char* name, PyObject* obj, bool& field) {
  if (obj != nullptr) field = convert_argument(name, [&] { return bool_from_py(obj); });
}

PyObject* config_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    // EgraphConfig(5, node_limit=100) sets a[0] and a[3]; the other six entries are null and their
    // fields keep their defaults.
    auto a = match_arguments("EgraphConfig", kParams, args, kwargs);
    EgraphConfig c;
    count("shrink_iters", a[0], c.shrink_iters);
    count("explore_iters", a[1], c.explore_iters);
    count("const_fold_iters", a[2], c.const_fold_iters);
    limit("node_limit", a[3], c.node_limit);
    limit("iter_limit", a[4], c.iter_limit);
    flag("include_trig_rules", a[5], c.include_trig_rules);
    flag("include_log_exp_rules", a[6], c.include_log_exp_rules);
    flag("disjoint_schedule", a[7], c.disjoint_schedule);
    // The Python object is made only after all eight fields are converted, so a bad argument never
    // leaves a half-filled instance behind.
    return new_instance(require_class(ClassId::EgraphConfig), EgraphConfigValue{c});
  });
}

PyObject* u64(std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }

// An empty optional reads as None, which keeps it distinct from a limit of 0.
PyObject* optional_u64(const std::optional<std::uint64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return u64(*v);
}

// Shared body of the getters: it fetches the record and applies f inside the guard, so f may throw
// although the getter itself is noexcept. Whatever f returns goes to Python as the result, so it
// must be a new reference.
template <class F>
PyObject* egraph_config_getter(PyObject* self, F f) noexcept {
  return call_guarded([&] { return f(egraph_config_of(self)); });
}

PyObject* get_shrink(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return u64(c.shrink_iters); });
}
PyObject* get_explore(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return u64(c.explore_iters); });
}
PyObject* get_const_fold(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return u64(c.const_fold_iters); });
}
PyObject* get_node_limit(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return optional_u64(c.node_limit); });
}
PyObject* get_iter_limit(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return optional_u64(c.iter_limit); });
}
PyObject* get_trig(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return PyBool_FromLong(c.include_trig_rules ? 1 : 0); });
}
PyObject* get_log_exp(PyObject* s, void*) noexcept {
  return egraph_config_getter(s,
                              [](const EgraphConfig& c) { return PyBool_FromLong(c.include_log_exp_rules ? 1 : 0); });
}
PyObject* get_disjoint(PyObject* s, void*) noexcept {
  return egraph_config_getter(s, [](const EgraphConfig& c) { return PyBool_FromLong(c.disjoint_schedule ? 1 : 0); });
}

// The null after each getter is the missing setter, which makes assignment from Python fail. The
// names repeat those in kParams, so an option is read under the name it was passed by.
PyGetSetDef kEgraphConfigGetSet[] = {
    {"shrink_iters", &get_shrink, nullptr, nullptr, nullptr},
    {"explore_iters", &get_explore, nullptr, nullptr, nullptr},
    {"const_fold_iters", &get_const_fold, nullptr, nullptr, nullptr},
    {"node_limit", &get_node_limit, nullptr, nullptr, nullptr},
    {"iter_limit", &get_iter_limit, nullptr, nullptr, nullptr},
    {"include_trig_rules", &get_trig, nullptr, nullptr, nullptr},
    {"include_log_exp_rules", &get_log_exp, nullptr, nullptr, nullptr},
    {"disjoint_schedule", &get_disjoint, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kEgraphConfigSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&config_new)},
    {0, nullptr},
};

}  // namespace

// The first null is the place for a method table and the last for class attributes; this class has
// neither.
const ClassImpl kEgraphConfigImpl = {
    instance_size<EgraphConfigValue>,
    &release_instance<EgraphConfigValue>,
    kEgraphConfigSlots,
    nullptr,
    kEgraphConfigGetSet,
    nullptr,
};

}  // namespace veltrane::py
