#pragma once
// The Python object of one triangular component returned by triangularize:
// the engine chain and the variable context naming its exponent slots.
// Immutable once made, so usable from any thread.

#include <Python.h>

#include <vector>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"
#include "solver/triangularize.hpp"

namespace veltrane::py {

struct RegularChainValue {
  RegularChain chain;
  std::vector<ExprId> var_ids;
  Ref pool;  // null: no variable context
};

// A new RegularChain object (panics when the object cannot be made).
PyObject* new_regular_chain_object(RegularChainValue v);

}  // namespace veltrane::py
