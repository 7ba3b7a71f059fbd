#pragma once
// The Python object of an explicit assumption record: the engine record
// (accepted predicates and the side conditions they state) and the ExprPool
// object whose ids these are. refine borrows the object exclusively, every
// other reader shares it; the flag only keeps that rule checkable, since
// every access runs with the interpreter lock held and calls no Python code
// while it borrows.

#include <Python.h>

#include <cstdint>

#include "assume/assume.hpp"
#include "binding/ref.hpp"

namespace veltrane::py {

struct AssumptionsValue {
  veltrane::Assumptions record;
  Ref pool;
  // Shared borrows in progress, or -1 while refine holds the object.
  std::int64_t borrows = 0;
};

bool is_assumptions_object(PyObject* obj);
// The value of an Assumptions object; obj must be one.
AssumptionsValue& assumptions_value(PyObject* obj);
// An Assumptions argument, or the conversion TypeError naming the class.
PyObject* extract_assumptions_arg(PyObject* obj);

// Borrows of the object for the length of a scope; a conflicting borrow
// panics ("Already mutably borrowed" / "Already borrowed").
class SharedAssumptionsBorrow {
 public:
  explicit SharedAssumptionsBorrow(PyObject* obj);
  ~SharedAssumptionsBorrow();
  SharedAssumptionsBorrow(const SharedAssumptionsBorrow&) = delete;
  SharedAssumptionsBorrow& operator=(const SharedAssumptionsBorrow&) = delete;
  const AssumptionsValue& value() const { return *value_; }

 private:
  Ref object_;
  AssumptionsValue* value_;
};

class ExclusiveAssumptionsBorrow {
 public:
  explicit ExclusiveAssumptionsBorrow(PyObject* obj);
  ~ExclusiveAssumptionsBorrow();
  ExclusiveAssumptionsBorrow(const ExclusiveAssumptionsBorrow&) = delete;
  ExclusiveAssumptionsBorrow& operator=(const ExclusiveAssumptionsBorrow&) = delete;
  AssumptionsValue& value() const { return *value_; }

 private:
  Ref object_;
  AssumptionsValue* value_;
};

}  // namespace veltrane::py
