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
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/ref.hpp"
#include "kernel/pool.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

struct ExprValue;

// The value of an ExprPool object.
struct PoolValue {
  std::unique_ptr<ExprPool> pool;
  // Shared borrows in progress, or -1 while an exclusive borrow is held. No
  // operation of the module takes an exclusive borrow of a pool; the flag
  // only keeps the rule checkable.
  std::int64_t borrows = 0;
  // The Expr objects of this pool whose sum is not interned yet, by the order
  // of their creation (see PendingSum).
  std::map<std::uint64_t, ExprValue*> pending;
  std::uint64_t next_pending = 0;
};

// The terms of a sum built by `+` from a long sum (see extend_pending_sum):
// terms[0] is the sum the chain started from, terms[1..] the right operands
// in order. An Expr of the chain stands for the first `length` terms, so
// chains share one list and `+` on the Expr holding the whole list appends.
struct PendingSum {
  std::vector<ExprId> terms;
};

// What an Expr of such a chain holds until its id is known.
struct PendingTerms {
  std::shared_ptr<PendingSum> sum;
  std::size_t length = 0;
  std::uint64_t key = 0;  // the key in the pool's `pending`
};

// The value of an Expr object. While `pending` is set the id is not known
// yet: expr_id interns the sum add_fold gives for the first `pending->length`
// terms, exactly the node the chain of binary additions would have built.
// The pending part lives in a record of its own, so that every other Expr
// stays small.
struct ExprValue {
  Ref pool;  // the ExprPool object
  ExprId id;
  std::unique_ptr<PendingTerms> pending = nullptr;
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
  explicit SharedPoolBorrow(PyObject* pool_object) : object_(Ref::borrow(pool_object)) {
    if (!is_instance_of(pool_object, ClassId::ExprPool)) [[unlikely]]
      panic("SharedPoolBorrow: not an ExprPool object");
    PoolValue& v = instance_value<PoolValue>(pool_object);
    if (v.borrows < 0) [[unlikely]]
      panic("Already mutably borrowed");
    ++v.borrows;
    pool_ = v.pool.get();
  }
  ~SharedPoolBorrow() { --instance_value<PoolValue>(object_.get()).borrows; }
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
inline bool is_pool_object(PyObject* obj) { return is_instance_of(obj, ClassId::ExprPool); }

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
inline bool is_expr_object(PyObject* obj) { return is_instance_of(obj, ClassId::Expr); }
// The pool object (borrowed) and id of an Expr object; obj must be one. The
// id of a pending sum is interned here, once (throws what interning throws).
inline PyObject* expr_pool_object(PyObject* expr) { return instance_value<ExprValue>(expr).pool.get(); }
ExprId intern_pending_sum(PyObject* expr);
inline ExprId expr_id(PyObject* expr) {
  const ExprValue& v = instance_value<ExprValue>(expr);
  if (v.pending) [[unlikely]]
    return intern_pending_sum(expr);
  return v.id;
}

// `left + term` where left is an Expr: when left is a pending sum or a sum of
// at least kPendingSumFrom terms, a new pending Expr holding one more term
// (appended in place when left holds its list's last term), else nullptr and
// the caller interns the sum itself. Sums built with `+` in a loop so cost
// O(1) per step and one node in the end instead of one n-term node per step.
inline constexpr std::size_t kPendingSumFrom = 16;
PyObject* extend_pending_sum(PyObject* left, ExprId term);
// Interns every pending sum of the pool object, oldest first (before the
// pool is saved, so the file holds every expression built so far).
void intern_pending_sums(PyObject* pool_object);
// The release function of the Expr class: drops a pending sum's record.
void release_expr_value(PyObject* self);
// The deallocation of the Expr class: releases the value and keeps the
// object's memory for the next new_expr_object (up to a bound).
void expr_dealloc(PyObject* self);

// An Expr argument: its pool object and id. Anything else raises the
// conversion TypeError "'<type>' object cannot be converted to 'Expr'"
// (throws PythonError). No pool check and no number conversion.
//
// Every expression argument of a binding passes the nesting-depth guard
// here: an expression nested deeper than 2048 levels raises DepthLimitError
// (E-DEPTH-001) before any engine code recurses over it or renders it. The
// conversions below and those of convert/expr_args.hpp are built on these
// two, so a binding that reads its expressions through any of them is
// guarded. The *_operand forms skip the guard; they are for the bindings
// that only build nodes (function heads, the ExprPool constructors, the
// operators of Expr), which must accept deep operands, and for the
// simplifiers, which run their own guard.
ExprHandle extract_expr_arg(PyObject* obj);
ExprHandle extract_expr_operand(PyObject* obj);
// The guard alone: DepthLimitError for an id of `pool_object` nested deeper
// than 2048 levels.
void require_argument_depth(PyObject* pool_object, ExprId id);
// The same-pool rule: raises PoolError "expressions belong to different
// ExprPool instances; combine only symbols and values created from the same
// pool" unless `actual` is the very object `expected` (throws PythonError).
void require_same_pool(PyObject* expected, PyObject* actual);
// An Expr argument that must belong to `pool_object`: its id.
ExprId expr_arg_in_pool(PyObject* pool_object, PyObject* obj);
ExprId expr_operand_in_pool(PyObject* pool_object, PyObject* obj);
// A sequence of Exprs that must all belong to `pool_object`: their ids in
// order. A str, a non-sequence or an item that is not an Expr raises the
// conversion TypeError; an Expr of another pool raises PoolError.
std::vector<ExprId> expr_sequence_in_pool(PyObject* pool_object, PyObject* obj);
std::vector<ExprId> expr_operand_sequence_in_pool(PyObject* pool_object, PyObject* obj);

}  // namespace veltrane::py
