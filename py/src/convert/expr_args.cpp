/*
 * Converts Python arguments to expression ids of one pool and packs ids back into Python tuples
 * and lists. An Expr goes through the pool check and, except as an operand, the nesting-depth
 * guard; a plain number goes through number_to_expr while the caller holds a shared borrow of the
 * pool. Several wrappers run such a conversion as a callback so that its error can carry the
 * argument's name, and the symbol and duplicate checks then work on the resulting ids. Bad input
 * leaves as PythonError, while a result that cannot be built panics.
 */
#include "convert/expr_args.hpp"

#include <string>

#include "base/excerpt.hpp"
#include "base/panic.hpp"
#include "binding/args.hpp"
#include "binding/guard.hpp"
#include "binding/ref.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_object.hpp"
#include "convert/expr_text.hpp"
#include "convert/numbers.hpp"

namespace veltrane::py {

namespace {

// The number cases shared by both conversions: an int of any size exactly,
// an object with __index__ exactly as the int it gives (also beyond 64 bits:
// an integer never becomes a float), then the float conversion; none for
// anything else (the failed conversions' errors are discarded).
std::optional<ExprId> number_to_expr(ExprPool& pool, PyObject* obj) {
  // bool is a subclass of int in Python, so True takes this path and becomes the Integer 1.
  if (PyLong_Check(obj)) return pool.intern(node::Integer{big_integer_from_py(obj)});
  // The float test keeps a float subclass that defines __index__ a Float instead of an Integer.
  if (!PyFloat_Check(obj) && PyIndex_Check(obj)) {
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (index) return pool.intern(node::Integer{big_integer_from_py(index.get())});
    // A leftover error would make the PyErr_Occurred test below reject a genuine -1.0.
    PyErr_Clear();
  }
  const double d = PyFloat_AsDouble(obj);
  // -1.0 is a valid value as well as the failure marker, so only -1.0 with an error set counts as
  // failure.
  if (!(d == -1.0 && PyErr_Occurred())) return pool.float_(53, d);
  PyErr_Clear();
  return std::nullopt;
}

// Packs new references into a tuple; a failure is an invariant violation.
PyObject* pack_or_panic(std::initializer_list<PyObject*> items) {
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
  if (t == nullptr) panic("failed to create a result tuple");
  Py_ssize_t i = 0;
  // PyTuple_SetItem takes over each reference, so callers pass references they own and must not
  // release them afterwards.
  for (PyObject* item : items) PyTuple_SetItem(t, i++, item);
  return t;
}

}  // namespace

ExprId expr_id_from_py(PyObject* pool_object, PyObject* obj) {
  if (is_expr_object(obj)) return expr_arg_in_pool(pool_object, obj);
  if (is_derived_result_object(obj)) {
    const DerivedResultValue& r = derived_result_value(obj);
    // A DerivedResult is not an Expr, so the pool check and depth guard that expr_arg_in_pool
    // makes for an Expr are made here.
    require_same_pool(pool_object, r.pool.get());
    require_argument_depth(pool_object, r.value);
    return r.value;
  }
  SharedPoolBorrow borrow(pool_object);
  if (std::optional<ExprId> id = number_to_expr(borrow.pool(), obj)) return *id;
  return borrow.pool().intern(node::Integer{big_integer_from_py(obj)});
}

std::optional<ExprId> expr_operand_from_py(PyObject* pool_object, PyObject* obj) {
  if (is_expr_object(obj)) {
    // Checked before expr_id, so a pending sum of another pool is not interned just to be refused.
    require_same_pool(pool_object, expr_pool_object(obj));
    return expr_id(obj);
  }
  SharedPoolBorrow borrow(pool_object);
  return number_to_expr(borrow.pool(), obj);
}

ExprId value_argument(PyObject* pool_object, const char* name, PyObject* obj) {
  // unsigned_argument names the argument in the OverflowError of a value that
  // is no number (None, a list) as well as in a TypeError.
  return unsigned_argument(name, [&] { return expr_id_from_py(pool_object, obj); });
}

ExprHandle expr_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_arg(obj); });
}

ExprId expr_param_in_pool(const char* name, PyObject* pool_object, PyObject* obj) {
  return convert_argument(name, [&] { return expr_arg_in_pool(pool_object, obj); });
}

ExprHandle operand_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] { return extract_expr_operand(obj); });
}

ExprId operand_param_in_pool(const char* name, PyObject* pool_object, PyObject* obj) {
  return convert_argument(name, [&] { return expr_operand_in_pool(pool_object, obj); });
}

ExprId expr_or_int_to_id(PyObject* pool_object, PyObject* value, const char* label) {
  if (is_expr_object(value)) {
    const ExprHandle h = extract_expr_arg(value);
    // extract_expr_arg has already run the depth guard in the expression's own pool, so an Expr
    // that is both too deep and from another pool reports its depth, not PoolError.
    require_same_pool(pool_object, h.pool.get());
    return h.id;
  }
  if (!PyFloat_Check(value)) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (index) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      // For 2**63 the call returns -1 with overflow set to 1 and no exception, while a real -1
      // leaves overflow at 0 and no error set; both tests are needed to tell the cases apart.
      if (overflow == 0 && !(v == -1 && PyErr_Occurred())) {
        SharedPoolBorrow borrow(pool_object);
        return borrow.pool().integer_i64(static_cast<std::int64_t>(v));
      }
    }
    // Drops the error of a failed __index__. That case and an int outside 64 bits both end in the
    // TypeError below.
    PyErr_Clear();
  }
  Ref type_text = Ref::steal(check(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value)))));
  const char* text = PyUnicode_AsUTF8AndSize(type_text.get(), nullptr);
  if (text == nullptr) throw PythonError{};
  PyErr_Format(PyExc_TypeError, "%s must be an veltrane Expr or an int, got %s", label, text);
  throw PythonError{};
}

void require_symbol(PyObject* pool_object, const char* name, ExprId id) {
  std::string text;
  {
    SharedPoolBorrow borrow(pool_object);
    if (borrow.pool().kind(id) == NodeKind::Symbol) return;
    // The text is copied into a string of its own, so the borrow can end before the error is
    // formatted.
    text = excerpt(render_expr_guarded(borrow.pool(), id));
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': expected a symbol, got %s", name, text.c_str());
  throw PythonError{};
}

// Compares each id with those before it, so empty and one-entry lists pass. For ids {7, 9, 7} the
// match comes at k = 2, j = 0, and the text of 7 is reported. The cost grows with the square of
// the list's length.
void require_distinct(PyObject* pool_object, const char* name, const std::vector<ExprId>& ids) {
  for (std::size_t k = 1; k < ids.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (ids[j] != ids[k]) continue;
      std::string text;
      {
        SharedPoolBorrow borrow(pool_object);
        text = excerpt(render_expr_guarded(borrow.pool(), ids[k]));
      }
      PyErr_Format(PyExc_ValueError, "argument '%s': %s is listed twice", name, text.c_str());
      throw PythonError{};
    }
  }
}

void require_distinct_symbols(PyObject* pool_object, const char* name, const std::vector<ExprId>& ids) {
  // Symbols are checked first: a list holding x + 1 twice raises the TypeError for a non-symbol,
  // not the ValueError for a repeat.
  for (ExprId id : ids) require_symbol(pool_object, name, id);
  require_distinct(pool_object, name, ids);
}

std::vector<ExprId> symbol_list_argument(PyObject* pool_object, const char* name, PyObject* obj) {
  std::vector<ExprId> ids = convert_argument(name, [&] { return expr_sequence_in_pool(pool_object, obj); });
  // Stays outside convert_argument because these checks put the argument's name in their messages
  // themselves.
  require_distinct_symbols(pool_object, name, ids);
  return ids;
}

ExprId symbol_argument(PyObject* pool_object, const char* name, PyObject* obj) {
  // Tested here because expr_arg_in_pool would answer a non-Expr with its conversion error instead
  // of this message.
  if (!is_expr_object(obj)) {
    const std::string type = py_type_name(obj);
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a symbol, got %s", name, type.c_str());
    throw PythonError{};
  }
  const ExprId id = expr_arg_in_pool(pool_object, obj);
  require_symbol(pool_object, name, id);
  return id;
}

PyObject* expr_row_to_pylist(PyObject* pool_object, const std::vector<ExprId>& row) {
  try {
    return ids_to_expr_list(pool_object, row);
  } catch (const PythonError&) {
    panic("failed to create a result list");
  }
}

PyObject* expr_pair_to_pytuple(PyObject* pool_a, ExprId a, PyObject* pool_b, ExprId b) {
  // Each Expr holds its own pool object, so the two halves may come from different pools.
  return pack_or_panic({new_expr_object(pool_a, a), new_expr_object(pool_b, b)});
}

PyObject* object_expr_pair_to_pytuple(PyObject* obj, PyObject* pool_object, ExprId id) {
  // The tuple takes over one reference to obj, so one is added to leave the caller's own intact.
  Py_INCREF(obj);
  return pack_or_panic({obj, new_expr_object(pool_object, id)});
}

PyObject* eigen_triple_to_pytuple(PyObject* pool_object, ExprId eigenvalue, std::uint64_t multiplicity,
                                  const std::vector<std::vector<ExprId>>& basis) {
  Ref value = Ref::steal(new_expr_object(pool_object, eigenvalue));
  Ref count = Ref::steal(PyLong_FromUnsignedLongLong(multiplicity));
  Ref vectors = Ref::steal(PyList_New(static_cast<Py_ssize_t>(basis.size())));
  // value needs no test, since new_expr_object panics instead of returning null.
  if (!count || !vectors) panic("failed to create an eigen triple");
  for (std::size_t i = 0; i < basis.size(); ++i) {
    PyList_SetItem(vectors.get(), static_cast<Py_ssize_t>(i), expr_row_to_pylist(pool_object, basis[i]));
  }
  // release hands each part to the tuple; otherwise the Refs would drop references that the tuple
  // now owns.
  return pack_or_panic({value.release(), count.release(), vectors.release()});
}

}  // namespace veltrane::py
