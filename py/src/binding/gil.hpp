#pragma once
// The interpreter lock around engine work.
//
// HeldGil takes the lock for code that may run on a thread that does not
// hold it (the error mappers) and gives it back after. Engine work never
// releases the lock itself: it goes through run_with_signal_polling
// (binding/interruptible.hpp), which also survives the interpreter's exit
// while the work runs.

#include <Python.h>

namespace veltrane::py {

class HeldGil {
 public:
  HeldGil() : state_(PyGILState_Ensure()) {}
  ~HeldGil() { PyGILState_Release(state_); }
  HeldGil(const HeldGil&) = delete;
  HeldGil& operator=(const HeldGil&) = delete;

 private:
  PyGILState_STATE state_;
};

}  // namespace veltrane::py
