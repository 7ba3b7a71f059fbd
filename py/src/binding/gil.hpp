#pragma once
// The interpreter lock around engine work.
//
// ReleasedGil lets other Python threads run while an engine call that
// touches no Python object is in progress; the lock is taken back when the
// scope ends, also when the engine throws, so a Panic always reaches the call
// guard with the lock held. HeldGil takes the lock for code that may run on a
// thread that does not hold it (the error mappers) and gives it back after.

#include <Python.h>

#include <utility>

namespace veltrane::py {

class ReleasedGil {
 public:
  ReleasedGil() : state_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(state_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
};

// Runs f with the interpreter lock released and returns its result.
template <class F>
auto without_gil(F&& f) {
  ReleasedGil released;
  return std::forward<F>(f)();
}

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
