#pragma once
// The Python objects of pools and expressions, and the plain conversions
// between them and kernel ids.
//
// An ExprPool object owns one kernel pool and a borrow flag; an Expr object
// is {strong reference to its ExprPool object, ExprId}. An id means something
// only in the pool that issued it, so every binding that takes expressions
// reads them through one of these:
//   extract_expr_arg   an Expr, as (pool object, id); no pool check
//   require_same_pool  the same-pool rule: PoolError unless both pool
//                      objects are the same object
//   SharedPoolBorrow   the kernel pool of a pool object, for the length of a
//                      call (a shared borrow of the object)
// and hands results back through new_expr_object and its list forms.
// Everything here runs with the interpreter lock held.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"

namespace veltrane::py {

// The value of an ExprPool object.
struct PoolValue {
  std::unique_ptr<ExprPool> pool;
  // Shared borrows in progress, or -1 while an exclusive borrow is held. No
  // operation of the module takes an exclusive borrow of a pool; the flag
  // only keeps the rule checkable.
  std::int64_t borrows = 0;
};

// The value of an Expr object.
struct ExprValue {
  Ref pool;  // the ExprPool object
  ExprId id;
};

// An expression taken from an argument: its pool object and id.
struct ExprHandle {
  Ref pool;
  ExprId id;
};

// A shared borrow of an ExprPool object: gives its kernel pool and keeps the
// object alive until the scope ends. Taken and released with the interpreter
// lock held; the pool may be used with the lock released in between. A
// borrow of an exclusively borrowed pool panics "Already mutably borrowed".
class SharedPoolBorrow {
 public:
  explicit SharedPoolBorrow(PyObject* pool_object);
  ~SharedPoolBorrow();
  SharedPoolBorrow(const SharedPoolBorrow&) = delete;
  SharedPoolBorrow& operator=(const SharedPoolBorrow&) = delete;

  ExprPool& pool() const { return *pool_; }
  PyObject* object() const { return object_.get(); }

 private:
  Ref object_;
  ExprPool* pool_;
};

// A new ExprPool object owning `pool` (throws PythonError when the object
// cannot be allocated).
PyObject* new_pool_object(std::unique_ptr<ExprPool> pool);
// True when obj is an ExprPool object.
bool is_pool_object(PyObject* obj);

// A new Expr holding a new reference to `pool_object`. A failure to create
// the object is an invariant violation (panic).
PyObject* new_expr_object(PyObject* pool_object, ExprId id);
// Fills the pre-sized list `out` (len(out) == ids.size()) with one new Expr
// per id, in order.
void ids_to_expr_objects(PyObject* pool_object, const std::vector<ExprId>& ids, PyObject* out);
// One new Expr per id, in order.
std::vector<Ref> ids_to_expr_vector(PyObject* pool_object, const std::vector<ExprId>& ids);
// A new list of new Exprs, one per id, created at its final length.
PyObject* ids_to_expr_list(PyObject* pool_object, const std::vector<ExprId>& ids);
// One 2-tuple (condition, value) of new Exprs per branch of a Piecewise.
std::vector<Ref> branch_pairs_to_pytuples(PyObject* pool_object,
                                          const std::vector<std::pair<ExprId, ExprId>>& branches);

// True when obj is an Expr.
bool is_expr_object(PyObject* obj);
// The pool object (borrowed) and id of an Expr object; obj must be one.
PyObject* expr_pool_object(PyObject* expr);
ExprId expr_id(PyObject* expr);

// An Expr argument: its pool object and id. Anything else raises the
// conversion TypeError "'<type>' object cannot be converted to 'Expr'"
// (throws PythonError). No pool check and no number conversion.
ExprHandle extract_expr_arg(PyObject* obj);
// The same-pool rule: raises PoolError "expressions belong to different
// ExprPool instances; combine only symbols and values created from the same
// pool" unless `actual` is the very object `expected` (throws PythonError).
void require_same_pool(PyObject* expected, PyObject* actual);
// An Expr argument that must belong to `pool_object`: its id.
ExprId expr_arg_in_pool(PyObject* pool_object, PyObject* obj);
// A sequence of Exprs that must all belong to `pool_object`: their ids in
// order. A str, a non-sequence or an item that is not an Expr raises the
// conversion TypeError; an Expr of another pool raises PoolError.
std::vector<ExprId> expr_sequence_in_pool(PyObject* pool_object, PyObject* obj);

}  // namespace veltrane::py
