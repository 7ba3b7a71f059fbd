#pragma once
// Owned references to Python objects. A Ref holds one strong reference and
// releases it when it goes out of scope, so no early return can leak one.
// The interpreter lock must be held wherever a Ref is created, copied or
// destroyed.

#include <Python.h>

#include <utility>

namespace veltrane::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (as returned by most C API calls); null stays null.
  static Ref steal(PyObject* o) { return Ref(o); }
  // Adds a reference to a borrowed object.
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }

  Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  // Gives up ownership: the caller now owns the reference.
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

}  // namespace veltrane::py
