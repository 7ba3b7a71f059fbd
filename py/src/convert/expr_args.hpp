#pragma once
// Expression arguments that may also be numbers, and the wrappers of
// composite results.
//
// expr_id_from_py is for arguments that take "an expression or a number":
//   an Expr, or a DerivedResult (its value), of the target pool; one of
//   another pool raises PoolError;
//   a Python int of any size (bool included), or an object whose __index__
//   fits in 64 bits: the exact Integer;
//   anything the interpreter's float conversion accepts: a 53-bit Float;
//   anything else through big_integer_from_py (so "42" is the Integer 42, and
//   None raises its OverflowError).
// expr_operand_from_py is for the operators of Expr: the same, except that a
// DerivedResult and texts are not operands (the answer is none, and the
// operator returns NotImplemented).
// Both throw PythonError and take a shared borrow of the pool to intern.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane::py {

struct ExprHandle;

ExprId expr_id_from_py(PyObject* pool_object, PyObject* obj);
std::optional<ExprId> expr_operand_from_py(PyObject* pool_object, PyObject* obj);

// A point, bound or value argument: expr_id_from_py, so Python ints and
// Fractions are taken as well as Exprs; a TypeError or OverflowError names
// the argument, "argument '<name>': <message>".
ExprId value_argument(PyObject* pool_object, const char* name, PyObject* obj);
// A variable argument: an Expr of `pool_object` that is a Symbol. Anything
// else raises TypeError "argument '<name>': expected a symbol, got <what>"
// (the expression's text, or the Python type name).
ExprId symbol_argument(PyObject* pool_object, const char* name, PyObject* obj);
// The check of symbol_argument on an id already extracted.
void require_symbol(PyObject* pool_object, const char* name, ExprId id);
// A list of variables: every id a Symbol (require_symbol), and none listed
// twice: ValueError "argument '<name>': <symbol> is listed twice".
void require_distinct_symbols(PyObject* pool_object, const char* name, const std::vector<ExprId>& ids);
// The second check alone, for the lists whose entries may be any expression.
void require_distinct(PyObject* pool_object, const char* name, const std::vector<ExprId>& ids);
// A list argument of variables: a sequence of Exprs of `pool_object`
// (expr_sequence_in_pool, its TypeError or PoolError naming the argument)
// whose ids pass require_distinct_symbols.
std::vector<ExprId> symbol_list_argument(PyObject* pool_object, const char* name, PyObject* obj);
// An Expr argument (extract_expr_arg), and one that must belong to
// `pool_object` (expr_arg_in_pool), whose TypeError or PoolError names the
// argument.
ExprHandle expr_param(const char* name, PyObject* obj);
ExprId expr_param_in_pool(const char* name, PyObject* pool_object, PyObject* obj);
// The same without the nesting-depth guard, for the bindings that only build
// a node from their operands (see extract_expr_operand).
ExprHandle operand_param(const char* name, PyObject* obj);
ExprId operand_param_in_pool(const char* name, PyObject* pool_object, PyObject* obj);

// A limit or bound that is an Expr of `pool_object` (one of another pool
// raises PoolError) or a Python value that converts to a signed 64-bit
// integer (int, bool, an object with __index__), interned as an Integer.
// Anything else, an int outside 64 bits and a float included, raises
// TypeError "<label> must be an veltrane Expr or an int, got <type>" with
// the str of the value's type.
ExprId expr_or_int_to_id(PyObject* pool_object, PyObject* value, const char* label);

// --- composite results (new references; a failure to create one panics) --------

// A list of new Exprs: one row of a table of expressions (Matrix.to_list).
PyObject* expr_row_to_pylist(PyObject* pool_object, const std::vector<ExprId>& row);
// (Expr, Expr).
PyObject* expr_pair_to_pytuple(PyObject* pool_a, ExprId a, PyObject* pool_b, ExprId b);
// (obj, Expr); the tuple takes a new reference to obj.
PyObject* object_expr_pair_to_pytuple(PyObject* obj, PyObject* pool_object, ExprId id);
// (eigenvalue Expr, multiplicity int, [basis vector as a list of Exprs, ...]).
PyObject* eigen_triple_to_pytuple(PyObject* pool_object, ExprId eigenvalue, std::uint64_t multiplicity,
                                  const std::vector<std::vector<ExprId>>& basis);

}  // namespace veltrane::py
