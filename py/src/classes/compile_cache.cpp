// CompileCache: compiled functions kept per (pool, expression, inputs), so a
// repeated compile hands out the function already made, in a new CompiledFn
// object. The cache is bound to the thread that created it.

#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/compiled_fn_object.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Exposes the engine's compile cache to Python through two keyed calls and a few that concern the
// cache as a whole. A keyed call turns the Python expression and inputs into ids of one pool,
// refuses an expression that is too deep, and runs the engine call while that pool is borrowed.
// Reading or changing an existing cache goes through the owner thread check first. The entry
// points are noexcept, so each does its work inside call_guarded, where errors travel as C++
// exceptions.
const ClassDescriptor& compile_cache_descriptor() { return class_entry(ClassId::CompileCache).descriptor; }

// The check comes before the reference is handed out, so a new method should reach the cache
// through here and not through instance_value.
CompileCache& engine_cache(PyObject* self) {
  check_owner_thread(self, compile_cache_descriptor());
  return instance_value<CompileCacheValue>(self).cache;
}

PyObject* cache_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    // An empty parameter list is matched: the constructor has no setting to pass on.
    match_arguments_into("CompileCache", nullptr, 0, args, kwargs, nullptr);
    return new_instance(require_class(ClassId::CompileCache), CompileCacheValue{});
  });
}

// compile and contains: the expression, its inputs and the pool, with the
// depth guard (the same as compile_expr's).
template <class F>
PyObject* with_key(PyObject* self, const char* name, PyObject* args, PyObject* kwargs, F&& f) {
  // The thread check runs before any argument is looked at, and f runs last, under the pool
  // borrow.
  CompileCache& cache = engine_cache(self);
  constexpr Param kParams[] = {Param::required("expr"), Param::required("inputs")};
  auto [expr_arg, inputs_arg] = match_arguments(name, kParams, args, kwargs);
  const ExprHandle expr = convert_argument("expr", [&] { return extract_expr_arg(expr_arg); });
  // A raw pointer kept alive by expr, which is declared before the borrow and so is destroyed
  // after it.
  PyObject* pool_object = expr.pool.get();
  SharedPoolBorrow borrow(pool_object);
  // Tested before f sees the expression, so neither compile nor contains hands the engine one over
  // the depth limit.
  if (std::optional<PyException> deep = check_expr_depth(borrow.pool(), expr.id)) {
    throw_exception(std::move(*deep));
  }
  // Inputs are resolved against the expression's own pool, since an id means something only within
  // its pool.
  const std::vector<ExprId> inputs = compile_inputs_from_py(pool_object, inputs_arg);
  return f(cache, expr.id, inputs, borrow.pool());
}

PyObject* cache_compile(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    return with_key(self, "CompileCache.compile", args, kwargs,
                    [](CompileCache& cache, ExprId e, const std::vector<ExprId>& inputs, const ExprPool& pool) {
                      Result<CompiledFnRef, JitError> made = cache.compile(e, inputs, pool);
                      // This must leave by an exception, because the value is taken on the next
                      // line.
                      if (!made.ok()) raise_compile_error(made.error());
                      return new_compiled_fn_object(std::move(made.value()));
                    });
  });
}

PyObject* cache_contains(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    return with_key(self, "CompileCache.contains", args, kwargs,
                    [](CompileCache& cache, ExprId e, const std::vector<ExprId>& inputs, const ExprPool& pool) {
                      // A key that cannot be built raises here as it does in compile, so False is
                      // an answer about a valid key.
                      return check(PyBool_FromLong(cache.contains(e, inputs, pool) ? 1 : 0));
                    });
  });
}

PyObject* cache_clear(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    engine_cache(self).clear();
    Py_RETURN_NONE;
  });
}

PyObject* cache_stats(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const CompileCacheStats s = engine_cache(self).stats();
    Ref dict = Ref::steal(check(PyDict_New()));
    // Counts become doubles so that one table serves all the rows: three hits show as 3.0 here,
    // while the len property gives an int.
    const std::pair<const char*, double> rows[] = {
        {"len", static_cast<double>(s.len)},
        {"compiles", static_cast<double>(s.compiles)},
        {"hits", static_cast<double>(s.hits)},
        {"hit_rate", s.hit_rate},
    };
    for (const auto& [key, value] : rows) {
      // PyDict_SetItemString takes a reference of its own, so v gives up its one at the end of
      // each turn.
      Ref v = Ref::steal(check(PyFloat_FromDouble(value)));
      check_status(PyDict_SetItemString(dict.get(), key, v.get()));
    }
    return dict.release();
  });
}

PyObject* get_len(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(engine_cache(self).len())); });
}

PyObject* get_is_empty(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyBool_FromLong(engine_cache(self).is_empty() ? 1 : 0)); });
}

PyObject* cache_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    // One snapshot supplies all the numbers printed.
    const CompileCacheStats s = engine_cache(self).stats();
    return unicode_from_text("<CompileCache len=" + std::to_string(s.len) + " hits=" + std::to_string(s.hits) +
                             " compiles=" + std::to_string(s.compiles) + ">");
  });
}

PyMethodDef kCompileCacheMethods[] = {
    {"compile", as_cfunction(&cache_compile), METH_VARARGS | METH_KEYWORDS, "compile($self, expr, inputs)\n--\n\n"},
    {"contains", as_cfunction(&cache_contains), METH_VARARGS | METH_KEYWORDS, "contains($self, expr, inputs)\n--\n\n"},
    {"clear", &cache_clear, METH_NOARGS, "clear($self)\n--\n\n"},
    {"stats", &cache_stats, METH_NOARGS, "stats($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only.
PyGetSetDef kCompileCacheGetSet[] = {
    {"len", &get_len, nullptr, nullptr, nullptr},
    {"is_empty", &get_is_empty, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kCompileCacheSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&cache_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&cache_repr)},
    {0, nullptr},
};

}  // namespace

// The size and the release function must name the same type that cache_new stores and engine_cache
// reads.
const ClassImpl kCompileCacheImpl = {
    instance_size<CompileCacheValue>,
    &release_instance<CompileCacheValue>,
    kCompileCacheSlots,
    kCompileCacheMethods,
    kCompileCacheGetSet,
    nullptr,
};

}  // namespace veltrane::py
