/*
 * Turns a static class description into a Python heap type, then checks and frees the instances of
 * that type. A request builds the type into the class's cell and afterwards sets its class
 * attributes; the two stages are recorded separately, so a failure in the second does not rebuild
 * the type. Failures are wrapped in a RuntimeError that keeps the earlier error as its cause.
 * Nothing here locks the cell, so the interpreter lock must be held, as the C API calls need
 * anyway.
 */
#include "binding/class_type.hpp"

#include <cstring>
#include <vector>

#include "binding/ref.hpp"

namespace veltrane::py {

namespace {

PyObject* no_constructor(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Replaces the pending Python error by a RuntimeError with this message whose
// cause is the pending error.
void chain_runtime_error(const std::string& message) {
  // Fetching also clears the error indicator, so the calls below start with none set, and if one
  // of them fails its own error stays pending. With nothing pending on entry, value stays null and
  // the new error gets no cause.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value != nullptr && tb != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  Ref cause = Ref::steal(value);
  Ref text = Ref::steal(PyUnicode_FromString(message.c_str()));
  if (!text) return;
  Ref exc = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_RuntimeError, text.get(), nullptr));
  if (!exc) return;
  // PyException_SetCause steals the reference, hence release.
  if (cause) PyException_SetCause(exc.get(), cause.release());
  PyErr_SetObject(PyExc_RuntimeError, exc.get());
}

PyObject* create_class_type(const ClassDescriptor& d, ClassCell& cell, destructor dealloc) {
  if (!cell.doc_built) {
    cell.doc = build_class_doc(d.name, d.doc, d.text_signature);
    cell.doc_built = true;
  }
  std::vector<PyType_Slot> slots;
  bool has_new = false;
  if (d.impl != nullptr) {
    // The finished type keeps pointing into the method and getset tables, so they must outlive it;
    // the slots vector is needed only until PyType_FromSpec returns.
    if (d.impl->methods != nullptr) slots.push_back({Py_tp_methods, d.impl->methods});
    if (d.impl->getset != nullptr) slots.push_back({Py_tp_getset, d.impl->getset});
    if (d.impl->slots != nullptr) {
      for (const PyType_Slot* s = d.impl->slots; s->slot != 0; ++s) {
        slots.push_back(*s);
        if (s->slot == Py_tp_new) has_new = true;
      }
    }
  }
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  // Without this entry the type would inherit object's tp_new, and calling the class would give an
  // instance whose value was never constructed.
  if (!has_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  const destructor own_dealloc = d.impl != nullptr && d.impl->dealloc != nullptr ? d.impl->dealloc : dealloc;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(own_dealloc)});
  if (!cell.doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(cell.doc.c_str())});
  slots.push_back({0, nullptr});

  // CPython splits this at the last dot into module and class name: a null module and the name
  // "Foo" give "builtins.Foo". The string lives in the cell because the type may still point at it
  // after this function returns.
  cell.qualified_name = std::string(d.module != nullptr ? d.module : "builtins") + "." + d.name;
  PyType_Spec spec{};
  spec.name = cell.qualified_name.c_str();
  spec.basicsize =
      d.impl != nullptr ? static_cast<int>(d.impl->instance_size) : static_cast<int>(sizeof(InstanceHeader));
  spec.itemsize = 0;
  spec.flags = Py_TPFLAGS_DEFAULT | (d.subclassable ? Py_TPFLAGS_BASETYPE : 0);
  spec.slots = slots.data();
  return PyType_FromSpec(&spec);
}

// Computes every class attribute first and sets them only when all exist, so
// a failure leaves the class without any and a later request tries again.
bool set_class_attributes(const ClassDescriptor& d, PyObject* type) {
  if (d.impl == nullptr || d.impl->class_attributes == nullptr) return true;
  std::vector<std::pair<const char*, Ref>> values;
  for (const ClassAttribute* a = d.impl->class_attributes; a->name != nullptr; ++a) {
    Ref v = Ref::steal(a->make(reinterpret_cast<PyTypeObject*>(type)));
    if (!v) {
      chain_runtime_error(std::string("An error occurred while initializing `") + d.name + "." + a->name + "`");
      return false;
    }
    values.emplace_back(a->name, std::move(v));
  }
  for (auto& [name, v] : values) {
    if (PyObject_SetAttrString(type, name, v.get()) < 0) {
      chain_runtime_error(std::string("An error occurred while initializing `") + d.name + ".__dict__`");
      return false;
    }
  }
  return true;
}

}  // namespace

std::string build_class_doc(const char* name, const char* doc, const char* text_signature) {
  if (text_signature == nullptr) return doc;
  // CPython recognises this layout: "Foo", "(x)" and "Text" give "Foo(x)\n--\n\nText", from which
  // __text_signature__ is "(x)" and __doc__ is "Text".
  return std::string(name) + text_signature + "\n--\n\n" + doc;
}

PyTypeObject* get_class_type(const ClassDescriptor& d, ClassCell& cell, destructor dealloc) {
  if (cell.type == nullptr) {
    PyObject* t = create_class_type(d, cell, dealloc);
    if (t == nullptr) {
      chain_runtime_error(std::string("An error occurred while initializing class ") + d.name);
      return nullptr;
    }
    // Creation can run Python code that asked for the same class; the first
    // stored type stays.
    if (cell.type == nullptr) {
      cell.type = t;
    } else {
      Py_DECREF(t);
    }
  }
  // The type is already stored at this point, so a retry after a failure repeats only the
  // attributes. A make routine should use the type passed to it: asking for the class here again
  // would start the attributes over, since the flag is still false.
  if (!cell.attributes_set) {
    if (!set_class_attributes(d, cell.type)) {
      chain_runtime_error(std::string("An error occurred while initializing class ") + d.name);
      return nullptr;
    }
    cell.attributes_set = true;
  }
  return reinterpret_cast<PyTypeObject*>(cell.type);
}

PyTypeObject* require_class_type(const ClassDescriptor& d, ClassCell& cell, destructor dealloc) {
  PyTypeObject* t = get_class_type(d, cell, dealloc);
  if (t == nullptr) {
    PyErr_Print();
    panic(std::string("failed to create type object for ") + d.name);
  }
  return t;
}

void check_owner_thread(PyObject* self, const ClassDescriptor& d) {
  if (d.unsendable_name == nullptr) return;
  auto* header = reinterpret_cast<InstanceHeader*>(self);
  if (header->owner_thread != PyThread_get_thread_ident()) {
    panic(std::string(d.unsendable_name) + " is unsendable, but sent to another thread");
  }
}

void instance_dealloc(PyObject* self, const ClassDescriptor& d) {
  // Read before the memory is freed, because self cannot be used after free_fn.
  PyTypeObject* type = Py_TYPE(self);
  auto* header = reinterpret_cast<InstanceHeader*>(self);
  const bool releases_anywhere = d.impl != nullptr && d.impl->release_on_any_thread;
  const bool foreign =
      d.unsendable_name != nullptr && !releases_anywhere && header->owner_thread != PyThread_get_thread_ident();
  if (foreign) {
    // The value may only be touched on its own thread: leak it, free the
    // object memory, and say so without disturbing a pending error.
    PyObject *type_s = nullptr, *value_s = nullptr, *tb_s = nullptr;
    PyErr_Fetch(&type_s, &value_s, &tb_s);
    std::string message = std::string(d.unsendable_name) + " is unsendable, but is being dropped on another thread";
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type_s, value_s, tb_s);
  } else if (d.impl != nullptr && d.impl->release != nullptr) {
    // Runs while the object's memory is still intact, as the value lives inside it.
    d.impl->release(self);
  }
  // Looked up on the instance's actual type, since a Python subclass may free its memory
  // differently from the class described by d.
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  // Comes last because this may be the final reference to the type.
  Py_DECREF(type);
}

}  // namespace veltrane::py
