// PrimitiveRegistry: a reporting view of the function registry. Each object
// owns its own probed registry of the built-in primitives, fixed at
// construction; the engines never consult it. Probing is expensive, so
// callers keep one object rather than make one per query.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "module/class_table.hpp"
#include "primitive/registry.hpp"

namespace veltrane::py {

namespace {

// Holding the registry by pointer means that moving this value into a Python instance moves only
// the pointer. new_registry always fills it, and registry_of relies on that by dereferencing
// without a test.
struct RegistryValue {
  std::unique_ptr<PrimitiveRegistry> registry;
};

constexpr Param kNameParams[] = {Param::required("name")};
constexpr int kPrimitiveRegistryKeywords = METH_VARARGS | METH_KEYWORDS;

const PrimitiveRegistry& registry_of(PyObject* self) { return *instance_value<RegistryValue>(self).registry; }

// Shared by the constructor and default_registry(), so both give the same contents. They differ
// only in where the type comes from: Python passes it to the constructor, while default_registry()
// looks it up in the class table.
PyObject* new_registry(PyTypeObject* type) {
  auto registry = std::make_unique<PrimitiveRegistry>(PrimitiveRegistry::default_registry(true));
  return new_instance(type, RegistryValue{std::move(registry)});
}

// The eight capability keys, each to its bit.
void put_capabilities(PyObject* dict, PrimitiveCapabilities caps) {
  // Each flag is written whether set or not, so all these dicts have the same keys and a caller
  // can index one without testing for it.
  for (const CapabilityFlag& flag : capability_flags()) {
    const Ref key =
        Ref::steal(check(PyUnicode_FromStringAndSize(flag.key.data(), static_cast<Py_ssize_t>(flag.key.size()))));
    // PyDict_SetItem takes its own references, unlike PyList_SetItem. The key is therefore still
    // released by its Ref, and the shared True and False objects can be passed directly.
    check_status(PyDict_SetItem(dict, key.get(), caps.has(flag.bit) ? Py_True : Py_False));
  }
}

std::string name_param(PyObject* obj) {
  return convert_argument("name", [&] { return text_from_py(obj); });
}

PyObject* registry_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    // There are no parameters to match, so this call exists to refuse any argument. Without it,
    // PrimitiveRegistry(1) would be silently accepted.
    match_arguments_into("PrimitiveRegistry", nullptr, 0, args, kwargs, nullptr);
    return new_registry(type);
  });
}

PyObject* registry_default(PyObject* /*null*/, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_registry(require_class(ClassId::PrimitiveRegistry)); });
}

PyObject* registry_capabilities(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [name_arg] = match_arguments("PrimitiveRegistry.capabilities", kNameParams, args, kwargs);
    // The name is converted before the dict is made, so a wrong argument type raises before any
    // result is built.
    const std::string name = name_param(name_arg);
    Ref dict = Ref::steal(check(PyDict_New()));
    put_capabilities(dict.get(), registry_of(self).capabilities(name));
    return dict.release();
  });
}

PyObject* registry_is_registered(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [name_arg] = match_arguments("PrimitiveRegistry.is_registered", kNameParams, args, kwargs);
    const std::string name = name_param(name_arg);
    return PyBool_FromLong(registry_of(self).is_registered(name) ? 1 : 0);
  });
}

PyObject* registry_coverage_report(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    // The rows are held in a local copy, and the list is sized from it, so the loop fills each
    // slot exactly once.
    const std::vector<CoverageRow> report = registry_of(self).coverage_report();
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(report.size()))));
    for (std::size_t i = 0; i < report.size(); ++i) {
      Ref dict = Ref::steal(check(PyDict_New()));
      const Ref name = Ref::steal(unicode_from_text(report[i].name));
      // The name goes in before the flags. Python dicts keep insertion order, so it comes first
      // when a row is printed or iterated.
      check_status(PyDict_SetItemString(dict.get(), "name", name.get()));
      put_capabilities(dict.get(), report[i].caps);
      // The list takes over the reference, so the dict is released from its Ref here. Passing
      // get() instead would leave two owners for one reference.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list.release();
  });
}

PyObject* registry_coverage_report_markdown(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return unicode_from_text(registry_of(self).coverage_report_markdown()); });
}

PyObject* registry_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    // The count is the number of rows in a full coverage report, which is built and thrown away
    // for each repr.
    const std::size_t count = registry_of(self).coverage_report().size();
    return check(PyUnicode_FromFormat("PrimitiveRegistry(%zu primitives)", count));
  });
}

// default_registry is static and ignores its first argument; the other entries read the registry
// held by self.
PyMethodDef kPrimitiveRegistryMethods[] = {
    {"default_registry", &registry_default, METH_NOARGS | METH_STATIC,
     "default_registry()\n--\n\nReturn a registry pre-populated with Veltrane's built-in primitives."},
    {"capabilities", as_cfunction(&registry_capabilities), kPrimitiveRegistryKeywords,
     "capabilities($self, name)\n--\n\nReturn the capability bitfield for a named primitive as a dict."},
    {"is_registered", as_cfunction(&registry_is_registered), kPrimitiveRegistryKeywords,
     "is_registered($self, name)\n--\n\nReturn True if a primitive with this name is registered."},
    {"coverage_report", &registry_coverage_report, METH_NOARGS,
     "coverage_report($self)\n--\n\nReturn the coverage report as a list of dicts."},
    {"coverage_report_markdown", &registry_coverage_report_markdown, METH_NOARGS,
     "coverage_report_markdown($self)\n--\n\nReturn the coverage report as a Markdown string."},
    {nullptr, nullptr, 0, nullptr},
};

// The tp_new slot is what lets Python code call PrimitiveRegistry() directly.
const PyType_Slot kPrimitiveRegistrySlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&registry_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&registry_repr)},
    {0, nullptr},
};

}  // namespace

// The release function destroys the RegistryValue and, through its unique_ptr, the registry that
// this object alone owns.
const ClassImpl kPrimitiveRegistryImpl = {
    instance_size<RegistryValue>,
    &release_instance<RegistryValue>,
    kPrimitiveRegistrySlots,
    kPrimitiveRegistryMethods,
    nullptr,
    nullptr,
};

}  // namespace veltrane::py
