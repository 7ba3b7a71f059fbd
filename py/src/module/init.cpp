// Module initialisation and registration.
//
// PyInit_veltrane makes the module object once per process and fills it in
// one fixed pass. Every name goes through add_to_module, which appends it to
// __all__, so __all__ lists the 303 names in the order registered here:
//   1-246    functions and classes, interleaved: a class is registered at its
//            step of the class table, a function from the function table
//            at every other step;
//   247-287  the exception types;
//   288-300  the remaining functions of the table (per-thread scopes and
//            process-wide state);
//   301-303  the constants HAS_EGRAPH, RESULT_SCHEMA_VERSION, STEPS_SCHEMA_VERSION.
// The first failure ends the pass and the import; nothing is retried or
// undone, and the process-wide cells filled on the way (type objects,
// exception types, the memory-accounting switch) are reused by a retried
// import.
//
// The first interpreter that imports the module owns it for the life of the
// process: the module holds process-wide state and is never made twice, so
// any other interpreter is refused with ImportError.

#include "module/init.hpp"

#include <atomic>
#include <cstdint>
#include <string>

#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "budget/budget.hpp"
#include "module/class_table.hpp"
#include "module/exceptions.hpp"
#include "module/function_table.hpp"
#include "validated/bounds_blocker.hpp"

namespace veltrane::py {

namespace {

constexpr int FIRST_EXCEPTION_STEP = 247;

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "veltrane",  // m_name
    "",          // m_doc: __doc__ is "" rather than None
    0,           // m_size: no per-module state
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::atomic<std::int64_t> g_owner_interpreter{-1};
PyObject* g_module = nullptr;

int register_function(PyObject* module, PyObject* module_name, ModuleFunctionEntry& entry) {
  PyObject* fn = PyCMethod_New(&entry.def, module, module_name, nullptr);
  if (fn == nullptr) return -1;
  return add_to_module(module, entry.def.ml_name, fn);
}

int register_class(PyObject* module, std::size_t index) {
  PyTypeObject* type = class_type(static_cast<ClassId>(index));
  if (type == nullptr) return -1;
  PyObject* object = reinterpret_cast<PyObject*>(type);
  Py_INCREF(object);
  return add_to_module(module, class_entry(index).descriptor.name, object);
}

int register_module(PyObject* module) {
  (void)install_gmp_accounting();
  settle_work_at_exit_of_interpreter();
  // The registry's Taylor-model capability answers from the validated walker.
  install_taylor_rule_probe();

  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  ModuleFunctionEntry* functions = function_table();
  std::size_t next_function = 0;
  std::size_t next_class = 0;
  for (int step = 1; step < FIRST_EXCEPTION_STEP; ++step) {
    if (next_class < CLASS_COUNT && class_entry(next_class).step == step) {
      if (register_class(module, next_class++) < 0) return -1;
    } else {
      if (next_function >= FUNCTION_COUNT) panic("register_module: the function table is too short");
      if (register_function(module, module_name.get(), functions[next_function++]) < 0) return -1;
    }
  }
  if (next_class != CLASS_COUNT) panic("register_module: a class step lies outside the function and class range");

  for (std::size_t i = 0; i < EXCEPTION_COUNT; ++i) {
    auto id = static_cast<ExcId>(i);
    PyObject* type = exception_type(id);
    if (type == nullptr) return -1;
    Py_INCREF(type);
    if (add_to_module(module, exception_short_name(id), type) < 0) return -1;
  }

  while (next_function < FUNCTION_COUNT) {
    if (register_function(module, module_name.get(), functions[next_function++]) < 0) return -1;
  }

  Py_INCREF(Py_True);
  if (add_to_module(module, "HAS_EGRAPH", Py_True) < 0) return -1;
  if (add_to_module(module, "RESULT_SCHEMA_VERSION", PyLong_FromUnsignedLong(1U)) < 0) return -1;
  if (add_to_module(module, "STEPS_SCHEMA_VERSION", PyLong_FromUnsignedLong(1U)) < 0) return -1;
  return 0;
}

PyObject* create_module_once() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  const std::int64_t id = PyInterpreterState_GetID(interp);
  if (id == -1) return nullptr;
  std::int64_t owner = -1;
  if (!g_owner_interpreter.compare_exchange_strong(owner, id) && owner != id) {
    PyErr_SetString(PyExc_ImportError,
                    "veltrane does not support sub-interpreters: it is already loaded by another interpreter "
                    "of this process and can only be used there");
    return nullptr;
  }
  if (g_module != nullptr) {
    Py_INCREF(g_module);
    return g_module;
  }
  // A failed pass (an error or a panic) drops the half-filled module; the
  // cell stays empty, so a later import starts again with a fresh one.
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) return nullptr;
  if (register_module(module.get()) < 0) return nullptr;
  if (g_module == nullptr) g_module = module.release();  // the cell's reference
  Py_INCREF(g_module);
  return g_module;
}

}  // namespace

int add_to_module(PyObject* module, const char* name, PyObject* object) {
  Ref owned = Ref::steal(object);
  if (!owned) return -1;
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  Ref py_name = Ref::steal(PyUnicode_FromString(name));
  if (!py_name || PyList_Append(all.get(), py_name.get()) < 0) panic("could not append __name__ to __all__");
  return PyObject_SetAttrString(module, name, owned.get());
}

PyObject* init_module() noexcept {
  return call_guarded([] { return create_module_once(); });
}

}  // namespace veltrane::py
