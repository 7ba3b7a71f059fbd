// ExprPool: the Python owner of one kernel pool. Its methods build symbols,
// numbers and compound nodes in the pool and return them as Expr objects;
// save_to and load_from write and read the pool file.
//
// Every method takes a shared borrow of the pool object, converts its
// arguments in parameter order (symbol converts `domain` after
// `commutative`), and only then builds, so a call that fails adds no node.
// An Expr argument must belong to this very pool object (PoolError
// otherwise): an id of another pool would name an unrelated node here, or
// none at all.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/excerpt.hpp"
#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "binding/ref.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/domain.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "kernel/pool_file.hpp"
#include "module/context_frames.hpp"

namespace veltrane::py {

namespace {

// The domain of a symbol built without one: while a context frame is open
// anywhere in the process, whatever veltrane._context.active_domain()
// answers (a Domain or a domain word); Real when no frame is open, when the
// answer is None, and when anything on the way fails (the error is dropped).
Domain ambient_domain() {
  if (ACTIVE_CONTEXT_FRAMES.load(std::memory_order_acquire) == 0) return Domain::Real;
  Ref module = Ref::steal(PyImport_ImportModule("veltrane._context"));
  Ref lookup = module ? Ref::steal(PyObject_GetAttrString(module.get(), "active_domain")) : Ref();
  Ref answer = lookup ? Ref::steal(PyObject_CallNoArgs(lookup.get())) : Ref();
  if (!answer || answer.get() == Py_None) {
    PyErr_Clear();
    return Domain::Real;
  }
  try {
    return domain_from_py(answer.get());
  } catch (const PythonError&) {
    PyErr_Clear();
    return Domain::Real;
  }
}

template <class F>
ExprId in_pool(PyObject* self, F&& build) {
  SharedPoolBorrow borrow(self);
  return build(borrow.pool());
}

ExprId expr_pool_expr_param(PyObject* self, const char* name, PyObject* obj) {
  return operand_param_in_pool(name, self, obj);
}

std::vector<ExprId> expr_sequence_param(PyObject* self, const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return expr_operand_sequence_in_pool(self, obj); });
}

// --- methods ---------------------------------------------------------------------

PyObject* pool_new(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    match_arguments_into("ExprPool", nullptr, 0, args, kwargs, nullptr);
    // Made on the worker that will fill it, when that one is awake.
    std::unique_ptr<ExprPool> pool = run_on_awake_worker([] { return std::make_unique<ExprPool>(); });
    return new_pool_object(std::move(pool));
  });
}

PyObject* pool_enter(PyObject* self, PyObject* /*unused*/) noexcept {
  Py_INCREF(self);
  return self;
}

constexpr Param kExitParams[] = {Param::required("_exc_type"), Param::required("_exc_val"), Param::required("_exc_tb")};
PyObject* pool_exit(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    (void)match_arguments("ExprPool.__exit__", kExitParams, args, nargs, kwnames);
    Py_RETURN_FALSE;
  });
}

constexpr Param kSymbolParams[] = {Param::required("name"), Param::optional("domain"), Param::optional("commutative")};
PyObject* pool_symbol(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [name_arg, domain_arg, commutative_arg] =
        match_arguments("ExprPool.symbol", kSymbolParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      std::string name = convert_argument("name", [&] { return name_from_py(name_arg, "symbol"); });
      bool commutative = true;
      if (commutative_arg != nullptr && commutative_arg != Py_None) {
        commutative = convert_argument("commutative", [&] { return bool_from_py(commutative_arg); });
      }
      const Domain domain =
          domain_arg != nullptr && domain_arg != Py_None ? domain_from_py(domain_arg) : ambient_domain();
      return pool.symbol(name, domain, commutative);
    });
    return new_expr_object(self, id);
  });
}

PyObject* pool_imaginary_unit(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return new_expr_object(self, in_pool(self, [](ExprPool& p) { return p.imaginary_unit(); })); });
}

PyObject* pool_pos_infinity(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded(
      [&] { return new_expr_object(self, in_pool(self, [](ExprPool& p) { return p.pos_infinity(); })); });
}

PyObject* pool_pred_true(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_expr_object(self, in_pool(self, [](ExprPool& p) { return p.pred_true(); })); });
}

PyObject* pool_pred_false(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return new_expr_object(self, in_pool(self, [](ExprPool& p) { return p.pred_false(); })); });
}

constexpr Param kIntegerParams[] = {Param::required("n")};
PyObject* pool_integer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [n] = match_arguments("ExprPool.integer", kIntegerParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      // A value within a machine word, the common case, needs no BigInt here.
      const long fast = PyLong_AsLong(n);
      if (!(fast == -1 && PyErr_Occurred())) return pool.integer_i64(fast);
      PyErr_Clear();
      return pool.intern(node::Integer{big_integer_beyond_long(n)});
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kRationalParams[] = {Param::required("p"), Param::required("q")};
PyObject* pool_rational(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [p_arg, q_arg] = match_arguments("ExprPool.rational", kRationalParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      BigInt p = big_integer_from_py(p_arg);
      BigInt q = big_integer_from_py(q_arg);
      if (q == 0) {
        PyErr_SetString(PyExc_ZeroDivisionError, "pool.rational(p, q) needs a non-zero denominator");
        throw PythonError{};
      }
      return pool.rational(std::move(p), std::move(q));
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kFuncParams[] = {Param::required("name"), Param::required("args")};
PyObject* pool_func(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [name_arg, args_arg] = match_arguments("ExprPool.func", kFuncParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      std::string name = convert_argument("name", [&] { return name_from_py(name_arg, "function"); });
      std::vector<ExprId> ids = expr_sequence_param(self, "args", args_arg);
      return pool.func(name, std::move(ids));
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kArgsParams[] = {Param::required("args")};

template <ExprId (*Build)(ExprPool&, std::vector<ExprId>)>
PyObject* pool_list_builder(const char* method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  auto [args_arg] = match_arguments(method, kArgsParams, args, nargs, kwnames);
  const ExprId id =
      in_pool(self, [&](ExprPool& pool) { return Build(pool, expr_sequence_param(self, "args", args_arg)); });
  return new_expr_object(self, id);
}

// An empty sum is the Integer 0 and an empty product the Integer 1, the
// forms the engine gives them: a sum or product node without arguments
// would break the invariant every engine relies on.
ExprId build_add(ExprPool& p, std::vector<ExprId> ids) {
  if (ids.empty()) return p.integer(0);
  return p.add(std::move(ids));
}
ExprId build_mul(ExprPool& p, std::vector<ExprId> ids) {
  if (ids.empty()) return p.integer(1);
  return p.mul(std::move(ids));
}
ExprId build_and(ExprPool& p, std::vector<ExprId> ids) { return p.pred_and(std::move(ids)); }
ExprId build_or(ExprPool& p, std::vector<ExprId> ids) { return p.pred_or(std::move(ids)); }

PyObject* pool_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] { return pool_list_builder<&build_add>("ExprPool.add", self, args, nargs, kwnames); });
}
PyObject* pool_mul(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] { return pool_list_builder<&build_mul>("ExprPool.mul", self, args, nargs, kwnames); });
}
PyObject* pool_pred_and(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] { return pool_list_builder<&build_and>("ExprPool.pred_and", self, args, nargs, kwnames); });
}
PyObject* pool_pred_or(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] { return pool_list_builder<&build_or>("ExprPool.pred_or", self, args, nargs, kwnames); });
}

constexpr Param kFloatParams[] = {Param::required("value"), Param::optional("prec")};
PyObject* pool_float(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [value_arg, prec_arg] = match_arguments("ExprPool.float", kFloatParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      const double value = convert_argument("value", [&] {
        const double d = PyFloat_AsDouble(value_arg);
        if (d == -1.0 && PyErr_Occurred()) throw PythonError{};
        return d;
      });
      std::uint32_t prec = 53;
      if (prec_arg != nullptr && prec_arg != Py_None) {
        prec = convert_argument("prec", [&] { return u32_from_py(prec_arg); });
      }
      return pool.float_(check_precision_bits(prec), value);
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kOneExprParams[] = {Param::required("arg")};
PyObject* pool_big_o(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [arg] = match_arguments("ExprPool.big_o", kOneExprParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) { return pool.big_o(expr_pool_expr_param(self, "arg", arg)); });
    return new_expr_object(self, id);
  });
}

constexpr Param kNotParams[] = {Param::required("a")};
PyObject* pool_pred_not(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [a] = match_arguments("ExprPool.pred_not", kNotParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) { return pool.pred_not(expr_pool_expr_param(self, "a", a)); });
    return new_expr_object(self, id);
  });
}

constexpr Param kRelationParams[] = {Param::required("a"), Param::required("b")};

template <PredicateKind K>
PyObject* pool_relation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  static constexpr const char* kNames[] = {"ExprPool.lt", "ExprPool.le",      "ExprPool.gt",
                                           "ExprPool.ge", "ExprPool.pred_eq", "ExprPool.pred_ne"};
  return call_guarded([&] {
    auto [a_arg, b_arg] = match_arguments(kNames[static_cast<int>(K)], kRelationParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      const ExprId a = expr_pool_expr_param(self, "a", a_arg);
      const ExprId b = expr_pool_expr_param(self, "b", b_arg);
      return pool.predicate(K, {a, b});
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kQuantifierParams[] = {Param::required("var"), Param::required("body")};

template <bool Universal>
PyObject* pool_quantifier(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&] {
    auto [var_arg, body_arg] =
        match_arguments(Universal ? "ExprPool.forall" : "ExprPool.exists", kQuantifierParams, args, nargs, kwnames);
    const ExprId id = in_pool(self, [&](ExprPool& pool) {
      const ExprId var = expr_pool_expr_param(self, "var", var_arg);
      const ExprId body = expr_pool_expr_param(self, "body", body_arg);
      return Universal ? pool.forall(var, body) : pool.exists(var, body);
    });
    return new_expr_object(self, id);
  });
}

constexpr Param kPathParams[] = {Param::required("path")};
PyObject* pool_save_to(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [path_arg] = match_arguments("ExprPool.save_to", kPathParams, args, nargs, kwnames);
    const std::string path = convert_argument("path", [&] { return path_from_py(path_arg); });
    intern_pending_sums(self);
    SharedPoolBorrow borrow(self);
    Status<PoolFileError> saved = borrow.pool().checkpoint(path);
    if (!saved) return io_error_to_pyerr(saved.error()).raise();
    Py_RETURN_NONE;
  });
}

PyObject* pool_load_from(PyObject* /*null*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&]() -> PyObject* {
    auto [path_arg] = match_arguments("ExprPool.load_from", kPathParams, args, nargs, kwnames);
    const std::string path = convert_argument("path", [&] { return path_from_py(path_arg); });
    Result<std::unique_ptr<ExprPool>, PoolFileError> loaded = ExprPool::load_from(path);
    if (!loaded) return io_error_to_pyerr(loaded.error()).raise();
    if (*loaded == nullptr) {
      const std::string message = "pool file not found: " + excerpt(path);
      PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
      return nullptr;
    }
    return new_pool_object(std::move(*loaded));
  });
}

// --- the method table ---------------------------------------------------------------

constexpr int kExprPoolKeywords = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef kExprPoolMethods[] = {
    {"__enter__", &pool_enter, METH_NOARGS, "__enter__($self)\n--\n\n"},
    {"__exit__", as_cfunction(&pool_exit), kExprPoolKeywords, "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"},
    {"symbol", as_cfunction(&pool_symbol), kExprPoolKeywords,
     "symbol($self, name, domain=None, commutative=None)\n--\n\n"
     "Free symbol. ``domain`` defaults to the ambient\n``veltrane.context(domain=...)`` and only then to "
     "``Domain.Real``.\n\nThe fallback exists because the domain is not decoration: it picks the\nSMT-LIB sort "
     "(``Int`` vs ``Real``) and hence the logic (``QF_NIA`` vs\n``QF_NRA``), so a pool symbol built inside a "
     "``domain=Domain.Integer``\nblock used to change the question being asked without changing any\nstatus a "
     "caller reads. Pass ``domain=\"real\"`` explicitly to opt out.\n\nThe name ``\"pi\"`` is the constant "
     "pi: ``symbol(\"pi\")``, with any domain or none,\nis the pool's one pi, the node the engine's closed forms "
     "hold, and\nthe evaluators value it as pi unless it is bound."},
    {"imaginary_unit", &pool_imaginary_unit, METH_NOARGS,
     "imaginary_unit($self)\n--\n\n"
     "Canonical imaginary unit `I` (`Domain.Complex` symbol named ``\"I\"``).\n\nIn ``evaluate(..., "
     "mode=\"complex\")`` this auto-binds to ``1j`` when\nunbound. Symbolic simplification folds ``I**2 → -1``, "
     "etc."},
    {"integer", as_cfunction(&pool_integer), kExprPoolKeywords, "integer($self, n)\n--\n\n"},
    {"rational", as_cfunction(&pool_rational), kExprPoolKeywords,
     "rational($self, p, q)\n--\n\n"
     "Exact rational `p/q`. Both take Python ints of any size, as\n[`integer`] does — see `big_integer_from_py`."},
    {"func", as_cfunction(&pool_func), kExprPoolKeywords,
     "func($self, name, args)\n--\n\n"
     "Apply a named primitive or symbolic function: ``pool.func(\"sin\", [x])``, ``pool.func(\"f\", [n])``."},
    {"add", as_cfunction(&pool_add), kExprPoolKeywords,
     "add($self, args)\n--\n\n"
     "Build an addition node: ``pool.add([x, y, z])`` → `x + y + z`.\n\nChildren are sorted canonically so "
     "``pool.add([b, a]) == pool.add([a, b])``.\n\nFor a long sum, one call is the fast form: ``pool.add(terms)`` "
     "builds one node,\nwhile ``sum(terms)`` or ``e = e + t`` in a loop ask for one addition per term\n(the result "
     "is the same node)."},
    {"mul", as_cfunction(&pool_mul), kExprPoolKeywords,
     "mul($self, args)\n--\n\n"
     "Build a multiplication node: ``pool.mul([x, y, z])`` → `x * y * z`."},
    {"float", as_cfunction(&pool_float), kExprPoolKeywords, "float($self, value, prec=None)\n--\n\n"},
    {"big_o", as_cfunction(&pool_big_o), kExprPoolKeywords,
     "big_o($self, arg)\n--\n\n"
     "`O(arg)` — Landau remainder bound (V2-15 series API)."},
    {"pos_infinity", &pool_pos_infinity, METH_NOARGS,
     "pos_infinity($self)\n--\n\n"
     "Canonical `+∞` for ``limit(..., oo)`` (Unicode ∞, V2-16)."},
    {"lt", as_cfunction(&pool_relation<PredicateKind::Lt>), kExprPoolKeywords, "lt($self, a, b)\n--\n\n"},
    {"le", as_cfunction(&pool_relation<PredicateKind::Le>), kExprPoolKeywords, "le($self, a, b)\n--\n\n"},
    {"gt", as_cfunction(&pool_relation<PredicateKind::Gt>), kExprPoolKeywords, "gt($self, a, b)\n--\n\n"},
    {"ge", as_cfunction(&pool_relation<PredicateKind::Ge>), kExprPoolKeywords, "ge($self, a, b)\n--\n\n"},
    {"pred_eq", as_cfunction(&pool_relation<PredicateKind::Eq>), kExprPoolKeywords, "pred_eq($self, a, b)\n--\n\n"},
    {"pred_ne", as_cfunction(&pool_relation<PredicateKind::Ne>), kExprPoolKeywords, "pred_ne($self, a, b)\n--\n\n"},
    {"pred_and", as_cfunction(&pool_pred_and), kExprPoolKeywords, "pred_and($self, args)\n--\n\n"},
    {"pred_or", as_cfunction(&pool_pred_or), kExprPoolKeywords, "pred_or($self, args)\n--\n\n"},
    {"pred_not", as_cfunction(&pool_pred_not), kExprPoolKeywords, "pred_not($self, a)\n--\n\n"},
    {"pred_true", &pool_pred_true, METH_NOARGS, "pred_true($self)\n--\n\n"},
    {"pred_false", &pool_pred_false, METH_NOARGS, "pred_false($self)\n--\n\n"},
    {"forall", as_cfunction(&pool_quantifier<true>), kExprPoolKeywords,
     "forall($self, var, body)\n--\n\n"
     "Universal quantifier: ``∀ var . body`` (first-order logic)."},
    {"exists", as_cfunction(&pool_quantifier<false>), kExprPoolKeywords,
     "exists($self, var, body)\n--\n\n"
     "Existential quantifier: ``∃ var . body``."},
    {"save_to", as_cfunction(&pool_save_to), kExprPoolKeywords,
     "save_to($self, path)\n--\n\n"
     "Write the pool to `path` atomically (temp + rename).  Raises `IoError`\non any filesystem failure."},
    {"load_from", as_cfunction(&pool_load_from), kExprPoolKeywords | METH_STATIC,
     "load_from(path)\n--\n\n"
     "Load a persisted pool from `path`.  Returns a new `ExprPool`.\nRaises `FileNotFoundError` if `path` does not "
     "exist, `IoError` for\nother failures."},
    {nullptr, nullptr, 0, nullptr},
};

const PyType_Slot kExprPoolSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&pool_new)},
    {0, nullptr},
};

// Pools of up to this many nodes are torn down on the calling thread's
// worker (release_on_worker): the engine calls made most of their nodes
// there. A larger pool is torn down here at once, so that its memory is back
// before the next line of the program asks for more.
constexpr std::uint64_t kReleaseOnWorkerMaxNodes = 16384;

void release_pool_value(PyObject* self) {
  PoolValue& value = instance_value<PoolValue>(self);
  if (value.pool != nullptr && value.pool->len() <= kReleaseOnWorkerMaxNodes) {
    release_on_worker([](void* pool) { delete static_cast<ExprPool*>(pool); }, value.pool.release());
  }
  std::destroy_at(&value);
}

}  // namespace

const ClassImpl kExprPoolImpl = {
    instance_size<PoolValue>, &release_pool_value, kExprPoolSlots, kExprPoolMethods, nullptr, nullptr,
};

}  // namespace veltrane::py
