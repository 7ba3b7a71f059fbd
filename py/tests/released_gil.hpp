#pragma once
// The interpreter lock given up by a test for a scope, so that the threads
// it starts can take it (HeldGil); taken back when the scope ends. The
// bindings themselves never release the lock this way: their engine work
// goes through run_with_signal_polling.

#include <Python.h>

namespace veltrane::py::test {

class ReleasedGil {
 public:
  ReleasedGil() : state_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(state_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace veltrane::py::test
