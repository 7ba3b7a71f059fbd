/*
 * Creates, reads and frees the Python objects of pools and expressions, and puts off interning
 * long sums built with repeated additions. A pending Expr shares a term list with its chain and is
 * registered in its pool's map until its id is asked for, all pending sums are interned, or the
 * object dies. The argument readers fetch the id first, which settles a pending sum, and then
 * apply the pool check and the depth guard as their variant requires. The free list and the
 * pending maps are plain shared state, so the interpreter lock must be held.
 */
#include "convert/expr_object.hpp"

#include <span>

#include "kernel/sum_fold.hpp"

#include "base/panic.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "convert/basic.hpp"
#include "convert/expr_text.hpp"
#include "module/class_table.hpp"
#include "module/exceptions.hpp"

namespace veltrane::py {

namespace {

constexpr const char* kPoolErrorText =
    "expressions belong to different ExprPool instances; combine only symbols and values created from the same pool";

}  // namespace

PyObject* new_pool_object(std::unique_ptr<ExprPool> pool) {
  return new_instance(require_class(ClassId::ExprPool), PoolValue{std::move(pool), 0});
}

namespace {

// The memory of dropped Expr objects, kept for reuse in a list threaded
// through the objects themselves: building expressions from Python makes and
// drops Exprs at a high rate, and a recycled object skips the allocator, its
// zero fill and, above all, the first touch of fresh pages that a workload
// rebuilding its expressions would otherwise pay again each time. At most
// kExprFreeListSize objects (3 MiB) are kept. Used with the interpreter lock
// held.
constexpr std::size_t kExprFreeListSize = std::size_t{1} << 16;
// Overlays the start of a dead object's memory, so a cell on the list has no valid Python header
// until new_expr_object initialises it again.
struct FreeExpr {
  FreeExpr* next;
};
FreeExpr* g_expr_free_list = nullptr;
// Must equal the length of the list: a push or a pop changes both.
std::size_t g_expr_free_count = 0;

}  // namespace

PyObject* new_expr_object(PyObject* pool_object, ExprId id) {
  PyTypeObject* type = require_class(ClassId::Expr);
  PyObject* self = nullptr;
  if (g_expr_free_list != nullptr) {
    FreeExpr* cell = g_expr_free_list;
    // The link has to be read before PyObject_Init writes the object header over it.
    g_expr_free_list = cell->next;
    --g_expr_free_count;
    self = reinterpret_cast<PyObject*>(cell);
  } else {
    // This memory is not zeroed, and a recycled cell holds stale bytes, so the header and value
    // are set explicitly below on both paths.
    self = static_cast<PyObject*>(PyObject_Malloc(sizeof(Instance<ExprValue>)));
    if (self == nullptr) {
      PyErr_NoMemory();
      panic("failed to create an Expr object");
    }
  }
  // A reference count of one and a reference to the (heap) type.
  PyObject_Init(self, type);
  auto* inst = reinterpret_cast<Instance<ExprValue>*>(self);
  // Expr may be used on any thread: the creator is never asked for.
  inst->header.owner_thread = 0;
  ::new (static_cast<void*>(&inst->value)) ExprValue{Ref::borrow(pool_object), id};
  return self;
}

void expr_dealloc(PyObject* self) {
  // Read first, because the free-list link written below overwrites the object header. The
  // reference that PyObject_Init took on the type is given back last.
  PyTypeObject* type = Py_TYPE(self);
  release_expr_value(self);
  // With 65536 cells already kept, the next object's memory goes back to the allocator.
  if (g_expr_free_count < kExprFreeListSize) {
    static_assert(sizeof(FreeExpr) <= sizeof(Instance<ExprValue>));
    g_expr_free_list = ::new (static_cast<void*>(self)) FreeExpr{g_expr_free_list};
    ++g_expr_free_count;
  } else {
    PyObject_Free(self);
  }
  Py_DECREF(type);
}

void ids_to_expr_objects(PyObject* pool_object, const std::vector<ExprId>& ids, PyObject* out) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // PyList_SetItem takes over the new reference, so nothing is released here.
    PyList_SetItem(out, static_cast<Py_ssize_t>(i), new_expr_object(pool_object, ids[i]));
  }
}

std::vector<Ref> ids_to_expr_vector(PyObject* pool_object, const std::vector<ExprId>& ids) {
  std::vector<Ref> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(Ref::steal(new_expr_object(pool_object, id)));
  return out;
}

PyObject* ids_to_expr_list(PyObject* pool_object, const std::vector<ExprId>& ids) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
  ids_to_expr_objects(pool_object, ids, list.get());
  return list.release();
}

std::vector<Ref> branch_pairs_to_pytuples(PyObject* pool_object,
                                          const std::vector<std::pair<ExprId, ExprId>>& branches) {
  std::vector<Ref> out;
  out.reserve(branches.size());
  for (const auto& [condition, value] : branches) {
    Ref c = Ref::steal(new_expr_object(pool_object, condition));
    Ref v = Ref::steal(new_expr_object(pool_object, value));
    // PyTuple_Pack takes references of its own, unlike PyTuple_SetItem, so c and v keep theirs and
    // drop them at the end of the iteration.
    out.push_back(Ref::steal(check(PyTuple_Pack(2, c.get(), v.get()))));
  }
  return out;
}

namespace {

void forget_pending(ExprValue& v) {
  // The map entry goes first because its key is stored in the record that the next line frees.
  instance_value<PoolValue>(v.pool.get()).pending.erase(v.pending->key);
  v.pending.reset();
}

// If add_fold throws, the record and its map entry stay in place, so the sum is still pending and
// can be interned later.
void intern_pending(ExprValue& v) {
  {
    SharedPoolBorrow borrow(v.pool.get());
    const std::vector<ExprId>& terms = v.pending->sum->terms;
    // The shared list may have grown past this Expr, so only its first length terms count: with
    // length 3, terms[0] is the start and the span covers terms[1] and terms[2]. A record has at
    // least two terms, so the span is never empty.
    v.id = add_fold(borrow.pool(), terms[0], std::span<const ExprId>(terms.data() + 1, v.pending->length - 1));
  }
  forget_pending(v);
}

}  // namespace

ExprId intern_pending_sum(PyObject* expr) {
  ExprValue& v = instance_value<ExprValue>(expr);
  if (v.pending) intern_pending(v);
  return v.id;
}

// The id in term must belong to left's pool. Say s is an interned sum of 16 terms: a = s + x makes
// the list [s, x] with length 2, and b = a + y appends to it, giving [s, x, y] with length 3. Then
// a + z finds a's length 2 short of the list's 3, so it copies [s, x] and adds z there.
PyObject* extend_pending_sum(PyObject* left, ExprId term) {
  ExprValue& v = instance_value<ExprValue>(left);
  std::shared_ptr<PendingSum> sum;
  if (v.pending) {
    if (v.pending->sum->terms.size() == v.pending->length) {
      sum = v.pending->sum;
    } else {
      // Another Expr has already appended after left's last term, so left's prefix is copied;
      // appending to the shared list would put a foreign term between left's terms and the new
      // one.
      sum = std::make_shared<PendingSum>();
      sum->terms.assign(v.pending->sum->terms.begin(),
                        v.pending->sum->terms.begin() + static_cast<std::ptrdiff_t>(v.pending->length));
    }
  } else {
    {
      SharedPoolBorrow borrow(v.pool.get());
      const auto* add = std::get_if<node::Add>(&borrow.pool().get(v.id));
      // A sum of 15 terms still returns nullptr, while one of 16 starts a chain.
      if (add == nullptr || add->args.size() < kPendingSumFrom) return nullptr;
    }
    sum = std::make_shared<PendingSum>();
    // The interned sum goes in as a single term, however many arguments it has.
    sum->terms.push_back(v.id);
  }
  sum->terms.push_back(term);
  auto record = std::make_unique<PendingTerms>();
  // Taken before the move below, which leaves sum empty.
  record->length = sum->terms.size();
  record->sum = std::move(sum);
  // The id 0 is a placeholder; expr_id does not return it while pending is set.
  Ref result = Ref::steal(new_expr_object(v.pool.get(), 0));
  ExprValue& r = instance_value<ExprValue>(result.get());
  PoolValue& pool_value = instance_value<PoolValue>(r.pool.get());
  record->key = pool_value.next_pending;
  // The map holds a bare pointer to the value inside the Python object, which is why
  // release_expr_value must remove the entry before the object's memory is reused.
  pool_value.pending.emplace(record->key, &r);
  // Keys only go up, so the map's order is the order of creation.
  ++pool_value.next_pending;
  r.pending = std::move(record);
  return result.release();
}

void intern_pending_sums(PyObject* pool_object) {
  // intern_pending erases the entry it handles, so begin() is then the next oldest one; an
  // iterator kept across the call would be invalid.
  PoolValue& pool_value = instance_value<PoolValue>(pool_object);
  while (!pool_value.pending.empty()) intern_pending(*pool_value.pending.begin()->second);
}

void release_expr_value(PyObject* self) {
  ExprValue& v = instance_value<ExprValue>(self);
  // Must come before the value is destroyed, since the map is reached through v.pool. The sum is
  // not interned, so an intermediate result dropped unread costs no node.
  if (v.pending) forget_pending(v);
  std::destroy_at(&v);
}

ExprHandle extract_expr_operand(PyObject* obj) {
  if (!is_expr_object(obj)) raise_conversion_error(obj, "Expr");
  const ExprId id = expr_id(obj);
  const ExprValue& v = instance_value<ExprValue>(obj);
  return ExprHandle{v.pool, id};
}

void require_argument_depth(PyObject* pool_object, ExprId id) {
  SharedPoolBorrow borrow(pool_object);
  require_renderable_depth(borrow.pool(), id);
}

ExprHandle extract_expr_arg(PyObject* obj) {
  ExprHandle h = extract_expr_operand(obj);
  require_argument_depth(h.pool.get(), h.id);
  return h;
}

void require_same_pool(PyObject* expected, PyObject* actual) {
  if (expected == actual) return;
  PyObject* type = exception_type(ExcId::PoolError);
  if (type != nullptr) PyErr_SetString(type, kPoolErrorText);
  throw PythonError{};
}

ExprId expr_operand_in_pool(PyObject* pool_object, PyObject* obj) {
  if (!is_expr_object(obj)) raise_conversion_error(obj, "Expr");
  // Interns a pending sum in the object's own pool, even when the pool check below then refuses
  // it.
  const ExprId id = expr_id(obj);
  require_same_pool(pool_object, expr_pool_object(obj));
  return id;
}

ExprId expr_arg_in_pool(PyObject* pool_object, PyObject* obj) {
  const ExprId id = expr_operand_in_pool(pool_object, obj);
  // Runs after the pool check because the id is looked up in pool_object, where an id from another
  // pool would mean something else.
  require_argument_depth(pool_object, id);
  return id;
}

namespace {

// Convert decides whether items pass the depth guard, so both public forms share one loop. The
// first item that fails throws, and the ids gathered so far are discarded.
template <ExprId (*Convert)(PyObject*, PyObject*)>
std::vector<ExprId> expr_ids_of_sequence(PyObject* pool_object, PyObject* obj) {
  // An exact list or tuple is read in place: no Python code runs while its
  // items are converted, so borrowed items stay valid.
  const bool is_list = PyList_CheckExact(obj);
  if (is_list || PyTuple_CheckExact(obj)) {
    const Py_ssize_t n = is_list ? PyList_Size(obj) : PyTuple_Size(obj);
    std::vector<ExprId> ids;
    ids.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      ids.push_back(Convert(pool_object, is_list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i)));
    }
    return ids;
  }
  // Other sequences, subclasses of list and tuple included, are first gathered into Refs, which
  // keep the items alive during conversion.
  std::vector<Ref> items = sequence_items(obj);
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  for (const Ref& item : items) ids.push_back(Convert(pool_object, item.get()));
  return ids;
}

}  // namespace

std::vector<ExprId> expr_sequence_in_pool(PyObject* pool_object, PyObject* obj) {
  return expr_ids_of_sequence<&expr_arg_in_pool>(pool_object, obj);
}

std::vector<ExprId> expr_operand_sequence_in_pool(PyObject* pool_object, PyObject* obj) {
  return expr_ids_of_sequence<&expr_operand_in_pool>(pool_object, obj);
}

}  // namespace veltrane::py
