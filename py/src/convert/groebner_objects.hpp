#pragma once
// The Python objects of the Gröbner engine over ℚ and the variable context
// they share.
//
// An engine GbPoly names its variables by exponent slot only. Every object
// that holds such polynomials also holds the variable context: the ids that
// name slots 0, 1, ... and the ExprPool object those ids belong to (null for
// an object without a context, such as a basis computed from bare GbPoly
// values that carried none).
//
//   GbPoly          one polynomial with its context
//   GroebnerBasis   a computed basis, its slot count and its context
//
// Both are immutable once made. A failure to create one panics.

#include <Python.h>

#include <cstddef>
#include <vector>

#include "binding/ref.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane::py {

struct GbPolyValue {
  std::vector<ExprId> var_ids;
  GbPoly poly;
  Ref pool;  // null: no variable context
};

struct GroebnerBasisValue {
  GroebnerBasis basis;
  // The slot count of the ring the basis lives in (its generators, and the
  // polynomials reduce and contains accept, have this many slots).
  std::size_t n_vars = 0;
  std::vector<ExprId> var_ids;
  Ref pool;  // null: no variable context
};

// pool_object may be null.
PyObject* new_gbpoly_object(GbPoly p, std::vector<ExprId> var_ids, PyObject* pool_object);
PyObject* new_groebner_basis_object(GroebnerBasisValue v);

bool is_gbpoly_object(PyObject* obj);
const GbPolyValue& gbpoly_value(PyObject* obj);

// A variable context: the pool object (borrowed from whatever holds it; null
// for none) and the slot ids.
struct VarContext {
  PyObject* pool = nullptr;
  std::vector<ExprId> ids;
};

// The optional `vars` override of the readers (to_expr, to_exprs): null or
// None for none; otherwise a sequence of Exprs of one pool (the first
// element's), "argument 'vars': ..." TypeError or PoolError otherwise, and
// distinct symbols (require_distinct_symbols) since they name the slots. A
// present, non-empty list is the context; else the stored one; with neither,
// ValueError "<subject> carries no variable context; pass vars=[...] naming
// exponent slots 0, 1, …". The stored pool must outlive the result.
VarContext resolve_var_context(PyObject* stored_pool, const std::vector<ExprId>& stored_ids, PyObject* vars_arg,
                               const char* subject);

// The `order` argument: None is lex; a name parse_order_name does not know
// raises ValueError naming the orders there are, anything but a str
// "argument 'order': ..." TypeError.
MonomialOrder order_argument(PyObject* obj);

// The Exprs of a list argument `name` (a sequence of Expr; a str or another
// element raises "argument '<name>': ..." TypeError), in order.
std::vector<Ref> expr_items_argument(const char* name, PyObject* obj);
// The ids of Expr items that must all belong to pool_object (PoolError
// otherwise).
std::vector<ExprId> expr_item_ids(PyObject* pool_object, const std::vector<Ref>& items);

// Converts each id of `polys` over `vars` in the pool: `vars` must be distinct
// symbols (require_distinct_symbols, naming the argument 'vars'), the nesting
// depth of every argument is checked first (DepthLimitError), the first expression
// that is not a polynomial raises ValueError "not a polynomial: <detail>".
std::vector<GbPoly> exprs_to_gbpolys(PyObject* pool_object, const std::vector<ExprId>& polys,
                                     const std::vector<ExprId>& vars);

// The subscript of a basis of `length` generators: an integer (TypeError
// "argument 'index': ..." otherwise), counted from the end when negative;
// IndexError `out_of_range` outside the basis.
std::size_t basis_index_argument(PyObject* index, std::size_t length, const char* out_of_range);

// ValueError "GbPoly has <k> variables but the basis has <n>" unless k == n.
void require_slot_count(std::size_t k, std::size_t n);

}  // namespace veltrane::py
