#pragma once
// The Python objects of compiled functions and compile caches. Both classes
// are bound to the thread that created the object.

#include <Python.h>

#include <vector>

#include "codegen/compile_cache.hpp"
#include "codegen/compiled_fn.hpp"

namespace veltrane::py {

// The value of a CompiledFn object: one shared engine function (the cache and
// other objects may hold the same one).
struct CompiledFnValue {
  CompiledFnRef fn;
};

struct CompileCacheValue {
  CompileCache cache;
};

// A new CompiledFn object holding fn.
PyObject* new_compiled_fn_object(CompiledFnRef fn);

// The `inputs` argument of compile_expr and of the cache's methods: a list
// (anything else is the argument TypeError naming `inputs`) of Exprs of
// `pool_object` (an item that is not an Expr raises the conversion TypeError,
// one of another pool PoolError). An input may be any subexpression: the
// compiled function takes the supplied value for it.
std::vector<ExprId> compile_inputs_from_py(PyObject* pool_object, PyObject* inputs);

// Raises a failure of compile_expr or of the cache's compile: a refusal of
// the expression as JitError with its code (E-JIT-001 ... E-JIT-005), any
// other failure as RuntimeError with the error's text.
[[noreturn]] void raise_compile_error(const JitError& e);

}  // namespace veltrane::py
