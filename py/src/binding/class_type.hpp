#pragma once
// Classes as heap types made from static descriptors.
//
// A class is described once, statically: its identity (ClassDescriptor:
// name, module, docstring, constructor signature, subclassable, thread
// affinity) and its contents (ClassImpl: instance size, how to release an
// instance's value, methods, properties, slots and class attributes). get_class_type makes the type object on first use
// and keeps it for the life of the process.
//
// What every class gets without asking:
//   - `object` as its only base, no instance dict, no weak references, no GC;
//   - a tp_new raising TypeError "No constructor defined" unless the class's
//     slots give a Py_tp_new;
//   - a tp_dealloc that releases the value (ClassImpl::release), frees the
//     object with the type's tp_free and then drops the reference every
//     heap-type instance holds to its type;
//   - for an unsendable class, the creating thread recorded in every instance;
//     a use on another thread is a panic, a drop on another thread leaks the
//     value and reports a RuntimeError through the unraisable hook (unless
//     the class releases on any thread).
//
// Instances that carry a C++ value use the Instance<T> layout below and are
// made with new_instance<T>; instance_size<T> and release_instance<T> fill in
// the ClassImpl.

#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/panic.hpp"
#include "binding/guard.hpp"

namespace veltrane::py {

// A class attribute: its name and the routine that makes its value (a new
// reference, or null with a Python error set). The routine receives the type
// being initialised, so a value may be an instance of the class itself.
struct ClassAttribute {
  const char* name;
  PyObject* (*make)(PyTypeObject* type);
};

// The contents of a built class. Every pointer may be null; the arrays are
// terminated the CPython way (a zero slot, a null name).
struct ClassImpl {
  Py_ssize_t instance_size;         // the basic size of an instance
  void (*release)(PyObject* self);  // drops the instance's value, not its memory
  const PyType_Slot* slots;         // Py_tp_new, Py_tp_repr, Py_nb_add, ...
  PyMethodDef* methods;
  PyGetSetDef* getset;  // read-only properties
  const ClassAttribute* class_attributes;
  // An unsendable class whose value is shared with atomic counts may release
  // it on any thread: its instances are then not leaked when the last
  // reference goes on a thread other than the creator's.
  bool release_on_any_thread = false;
  // The whole deallocation, in place of the shared instance_dealloc: for a
  // class that recycles its instances' memory. It must release the value and
  // drop the reference the instance holds to its type.
  destructor dealloc = nullptr;
};

struct ClassDescriptor {
  const char* name;            // __name__
  const char* module;          // null: "builtins"
  const char* doc;             // the docstring body, possibly empty
  const char* text_signature;  // the constructor's parameter list, or null
  bool subclassable;
  const char* unsendable_name;  // null, or the type name used in the thread messages
  const ClassImpl* impl;        // null: no methods, slots or value of its own
};

// Process-wide cells of one class.
struct ClassCell {
  PyObject* type = nullptr;
  bool attributes_set = false;
  std::string doc;
  bool doc_built = false;
  std::string qualified_name;
};

// The docstring: "<name><signature>\n--\n\n<doc>" with a signature, else the doc.
std::string build_class_doc(const char* name, const char* doc, const char* text_signature);

// The class's type object (borrowed), made on first use together with its
// class attributes; null with RuntimeError "An error occurred while
// initializing class <Name>" (cause: the detailed error) on failure.
PyTypeObject* get_class_type(const ClassDescriptor& d, ClassCell& cell, destructor dealloc);
// As get_class_type, for places that cannot return an error: a failure is
// printed and becomes the panic "failed to create type object for <Name>".
PyTypeObject* require_class_type(const ClassDescriptor& d, ClassCell& cell, destructor dealloc);

// --- instances ---------------------------------------------------------------

struct InstanceHeader {
  PyObject ob_base;
  unsigned long owner_thread;  // PyThread_get_thread_ident() of the creator
};

template <class T>
struct Instance {
  InstanceHeader header;
  T value;
};

template <class T>
inline constexpr Py_ssize_t instance_size = static_cast<Py_ssize_t>(sizeof(Instance<T>));

template <class T>
T& instance_value(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self)->value;
}

template <class T>
void release_instance(PyObject* self) {
  std::destroy_at(&instance_value<T>(self));
}

// A new instance of `type` holding `value`; throws PythonError when the
// allocation fails.
template <class T>
PyObject* new_instance(PyTypeObject* type, T value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = check(alloc(type, 0));
  auto* inst = reinterpret_cast<Instance<T>*>(self);
  inst->header.owner_thread = PyThread_get_thread_ident();
  ::new (static_cast<void*>(&inst->value)) T(std::move(value));
  return self;
}

// For every method, property and slot of an unsendable class: panics with
// "<type> is unsendable, but sent to another thread" when the calling thread
// is not the one that created the instance.
void check_owner_thread(PyObject* self, const ClassDescriptor& d);

// The deallocation routine shared by every class.
void instance_dealloc(PyObject* self, const ClassDescriptor& d);

}  // namespace veltrane::py
