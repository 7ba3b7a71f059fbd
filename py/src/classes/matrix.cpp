// Matrix: the Python handle of an engine matrix of expressions and the pool
// all its entries live in. Built from a nested list whose entries may be
// Exprs, DerivedResults or plain numbers: the first Expr or DerivedResult
// (row by row, left to right) gives the pool, and every entry is then
// converted into that pool. Immutable; compares by identity.
//
// The operations are thin wrappers of the engine's: each borrows the pool,
// runs one operation and wraps the result in new objects of the same pool.
// Operations of two matrices refuse a matrix of another pool with
// PoolError, as every binding does for a foreign expression (its ids mean
// nothing here). A budget or cancellation stop is raised as
// BudgetExceededError. The eliminations and factorisations run on the
// signal-polling worker, so the interpreter lock is released and Ctrl-C
// stops them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/matrix_object.hpp"
#include "convert/numbers.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "matrix/decompositions.hpp"
#include "matrix/eigen.hpp"
#include "matrix/matrix.hpp"
#include "matrix/nullspace.hpp"
#include "matrix/row_reduction.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Shared by the constructor and from_rows, which both end in matrix_from_py_rows and differ only
// in the function name given to the argument matcher and in the class of the result.
constexpr Param kRowsParams[] = {Param::required("rows")};
constexpr Param kGetParams[] = {Param::required("r"), Param::required("c")};
// Entries with these flags are called as (self, args, kwargs), so their functions must have three
// parameters and go through as_cfunction to fit the table's two-parameter type.
constexpr int kMatrixKeywords = METH_VARARGS | METH_KEYWORDS;

// The reference points into the Python object and is good only while that object lives. Operands
// that may be of another class are tested with is_matrix_object before they come here.
const MatrixValue& matrix_value_of(PyObject* self) { return instance_value<MatrixValue>(self); }

// The pool of the first Expr or DerivedResult entry, row-major; none
// without one.
PyObject* find_pool(const std::vector<std::vector<Ref>>& rows) {
  // The result is a bare pointer without a reference of its own; the entries held in rows keep the
  // objects it was read from alive. In [[1, x], [y, 2]] the 1 is passed over and x decides,
  // whatever pool y belongs to.
  for (const std::vector<Ref>& row : rows) {
    for (const Ref& entry : row) {
      if (is_expr_object(entry.get())) return expr_pool_object(entry.get());
      if (is_derived_result_object(entry.get())) return derived_result_value(entry.get()).pool.get();
    }
  }
  return nullptr;
}

// The shared construction of the constructor and from_rows.
// One entry through expr_id_from_py; what is neither an expression nor a
// number (None, a text that is no integer) is a TypeError naming the entry.
ExprId matrix_entry_from_py(PyObject* pool_object, PyObject* entry, std::size_t row, std::size_t column) {
  try {
    return expr_id_from_py(pool_object, entry);
  } catch (const PythonError&) {
    // Only an OverflowError for something that is not an int is reworded below. Any other error,
    // and the overflow of a real int, goes on unchanged, with the Python exception still set.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError) || PyLong_Check(entry)) throw;
    // The old exception must be gone before more Python calls are made and a new one is set.
    PyErr_Clear();
    // Kept in a local string so that the characters passed to the format call stay alive until it
    // is done.
    const std::string type = py_type_name(entry);
    PyErr_Format(PyExc_TypeError, "argument 'rows': entry (%zu, %zu) must be an Expr or a number, got %s", row, column,
                 type.c_str());
    throw PythonError{};
  }
}

// Works in passes: hold every entry, find the pool, convert the entries, build the matrix. The
// pool must be known before the first conversion, because a number that stands before the first
// Expr has to become an expression of that same pool.
PyObject* matrix_from_py_rows(PyTypeObject* type, const char* function, PyObject* args, PyObject* kwargs) {
  auto [rows_arg] = match_arguments(function, kRowsParams, args, kwargs);
  // Takes a reference to every entry at once, so the later passes walk one fixed copy even if the
  // caller's lists change. A row that is not a sequence fails here, inside the conversion of the
  // argument named rows.
  std::vector<std::vector<Ref>> rows = convert_argument("rows", [&] {
    std::vector<std::vector<Ref>> out;
    for (const Ref& row : sequence_items(rows_arg)) out.push_back(sequence_items(row.get()));
    return out;
  });
  // Tested before the pool search so that [] is reported as having no rows. [[]] has a row and
  // passes, but it has no entry to give a pool and so ends in the TypeError below.
  if (rows.empty()) {
    PyErr_SetString(PyExc_ValueError, "Matrix must have at least one row");
    throw PythonError{};
  }
  PyObject* pool_object = find_pool(rows);
  // Reached when no entry carries a pool, as with [[1, 2], [3, 4]].
  if (pool_object == nullptr) {
    PyErr_SetString(PyExc_TypeError,
                    "Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or "
                    "DerivedResult (bare int/float entries are coerced into that pool, but the pool cannot be "
                    "inferred from numbers alone)");
    throw PythonError{};
  }
  // A counted reference in place of the bare pointer; it is also what the new object stores to
  // keep its pool alive.
  const Ref pool_ref = Ref::borrow(pool_object);
  std::vector<std::vector<ExprId>> ids;
  ids.reserve(rows.size());
  for (const std::vector<Ref>& row : rows) {
    std::vector<ExprId>& out = ids.emplace_back();
    out.reserve(row.size());
    // The position for the error text is read off the containers: ids already counts the current
    // row, and out does not yet count the current entry. For the third entry of the second row,
    // ids.size() - 1 is 1 and out.size() is 2, which gives (1, 2).
    for (const Ref& entry : row)
      out.push_back(matrix_entry_from_py(pool_object, entry.get(), ids.size() - 1, out.size()));
  }
  // Row lengths are not compared in this function. What from_rows refuses comes back as a
  // MatrixError and is turned into a Python exception on the next line.
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(ids));
  if (!m.ok()) throw_exception(matrix_error_to_pyerr(m.error()));
  return new_instance(type, MatrixValue{std::move(m).value(), pool_ref});
}

// type is the class that was called, and it is passed on so that the object is made from it rather
// than from the class table.
PyObject* matrix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return matrix_from_py_rows(type, "Matrix", args, kwargs); });
}

// As a static method it gets no class from the interpreter, so the class is looked up in the
// table.
PyObject* matrix_from_rows(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded(
      [&] { return matrix_from_py_rows(require_class(ClassId::Matrix), "Matrix.from_rows", args, kwargs); });
}

PyObject* matrix_rows(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(matrix_value_of(self).matrix.rows)); });
}

PyObject* matrix_cols(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(matrix_value_of(self).matrix.cols)); });
}

PyObject* matrix_shape(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const Matrix& m = matrix_value_of(self).matrix;
    // The n format reads a Py_ssize_t from the variable arguments, where no conversion takes
    // place, so the unsigned sizes are cast to exactly that type.
    return check(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(m.rows), static_cast<Py_ssize_t>(m.cols)));
  });
}

// Takes an int or any object with __index__; a float has none and is refused. Indices do not count
// from the end: a negative value cannot become a size_t, so -1 is an error and not the last row.
std::size_t index_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    const Ref index = Ref::steal(check(PyNumber_Index(obj)));
    const std::size_t v = PyLong_AsSize_t(index.get());
    // The error value, all bits set, is also a legal size_t, so only a pending exception tells a
    // failure from that number.
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) throw PythonError{};
    return v;
  });
}

PyObject* matrix_get(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [r_arg, c_arg] = match_arguments("Matrix.get", kGetParams, args, kwargs);
    const std::size_t r = index_param("r", r_arg);
    const std::size_t c = index_param("c", c_arg);
    const MatrixValue& v = matrix_value_of(self);
    // Indices start at 0, so on a 2x3 matrix get(1, 2) is the last entry and get(2, 0) is refused.
    // The test comes before at(), which is then asked only for positions inside the matrix.
    if (r >= v.matrix.rows || c >= v.matrix.cols) {
      PyErr_Format(PyExc_IndexError, "matrix index (%zu, %zu) out of range for a %zux%zu matrix", r, c, v.matrix.rows,
                   v.matrix.cols);
      throw PythonError{};
    }
    return new_expr_object(v.pool.get(), v.matrix.at(r, c));
  });
}

PyObject* matrix_to_list(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // The new list has empty slots until the loop fills them. If a row fails halfway, the Ref
    // drops the partly filled list, which Python can free in that state.
    Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.matrix.rows))));
    for (std::size_t i = 0; i < v.matrix.rows; ++i) {
      // Entries lie row after row in one vector, so row i starts at i * cols. In a 2x3 matrix, row
      // 1 is the range from 3 up to but not including 6.
      const auto first = v.matrix.entries.begin() + static_cast<std::ptrdiff_t>(i * v.matrix.cols);
      const std::vector<ExprId> row(first, first + static_cast<std::ptrdiff_t>(v.matrix.cols));
      // PyList_SetItem takes over the reference it is given, so the row list is passed straight in
      // and must not be held by a Ref as well.
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), expr_row_to_pylist(v.pool.get(), row));
    }
    return out.release();
  });
}

// The most expression size (kernel expr_size: the size of the entries as
// trees, shared sub-expressions counted at every use) the text of one matrix
// renders; an entry that no longer fits is written as a placeholder, so
// that products and powers of matrices, whose entries share sub-expressions
// heavily, cannot make a text exponentially longer than their pool.
constexpr std::uint64_t kMatrixTextSizeBudget = std::uint64_t{1} << 22;

// Runs twice over the entries: first to see whether all fit in the budget, and only if they do
// not, again to print them one by one with placeholders.
std::string matrix_text(const ExprPool& pool, const Matrix& m) {
  std::uint64_t left = kMatrixTextSizeBudget;
  bool fits = true;
  for (ExprId e : m.entries) {
    const std::uint64_t size = expr_size(pool, e);
    // Comparing before subtracting keeps the unsigned remainder from wrapping below zero, and no
    // sum of sizes is formed that could overflow.
    if (size > left) {
      fits = false;
      break;
    }
    left -= size;
  }
  if (fits) return m.fmt(pool);
  // The first pass has used up part of the budget, so the second starts again from the full
  // amount.
  left = kMatrixTextSizeBudget;
  std::string out = "[";
  for (std::size_t i = 0; i < m.rows; ++i) {
    if (i > 0) out += ", ";
    out += '[';
    for (std::size_t j = 0; j < m.cols; ++j) {
      if (j > 0) out += ", ";
      const std::uint64_t size = expr_size(pool, m.at(i, j));
      // An entry that does not fit costs nothing, so smaller ones after it are still printed. With
      // sizes 4000000, 300000 and 100 and a budget of 4194304, the first leaves 194304, the second
      // becomes a placeholder, and the third is printed, leaving 194204.
      if (size > left) {
        out += "<expression too large to render: size " + std::to_string(size) + ">";
      } else {
        left -= size;
        display_plain_to(pool, m.at(i, j), out);
      }
    }
    out += ']';
  }
  out += ']';
  return out;
}

// The entries' plain texts; an entry nested too deep to print raises
// DepthLimitError instead of overrunning the stack, and entries too large
// to print are placeholders.
PyObject* matrix_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // Declared outside the block so that the pool's borrow has ended by the time the Python string
    // is made.
    std::string text;
    {
      SharedPoolBorrow borrow(v.pool.get());
      // Must come before matrix_text, which walks the entries to print them. Throwing from inside
      // the block still ends the borrow, through its destructor.
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), v.matrix.entries)) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      text = matrix_text(borrow.pool(), v.matrix);
    }
    return unicode_from_text(text);
  });
}

// --- operations ---------------------------------------------------------------------

bool is_matrix_object(PyObject* obj) { return is_instance_of(obj, ClassId::Matrix); }

// Being noreturn, it lets callers read the value of a result right after the failure test without
// an else branch.
[[noreturn]] void raise_matrix_error(const MatrixError& e) { throw_exception(matrix_error_to_pyerr(e)); }

// The matrix of `other`, which must be a Matrix of self's pool.
const Matrix& other_matrix(PyObject* self, const char* name, PyObject* other) {
  // The class is tested first because the next step reads other as a Matrix. The returned
  // reference points into other, which the caller's arguments keep alive for the length of the
  // call.
  convert_argument(name, [&] {
    if (!is_matrix_object(other)) raise_conversion_error(other, "Matrix");
  });
  require_same_pool(matrix_value_of(self).pool.get(), matrix_value_of(other).pool.get());
  return matrix_value_of(other).matrix;
}

// The ids in m must come from v's pool, since that is the pool the new object is tied to; nothing
// checks it at this point.
PyObject* wrap_matrix(const MatrixValue& v, Matrix m) { return new_matrix_object(v.pool.get(), std::move(m)); }

// The scalar operand: an Expr or DerivedResult of the pool, an int (any
// size), then a float; none for anything else (a str is never parsed).
std::optional<ExprId> matrix_scalar_from_py(PyObject* pool_object, PyObject* obj) {
  // A DerivedResult stands for its value here. One of a foreign pool raises instead of giving
  // none, so the operator slots do not answer NotImplemented for it.
  if (is_derived_result_object(obj)) {
    const DerivedResultValue& r = derived_result_value(obj);
    require_same_pool(pool_object, r.pool.get());
    return r.value;
  }
  return expr_operand_from_py(pool_object, obj);
}

PyObject* matrix_transpose(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // Moving entries about creates no expressions, so the pool is neither passed nor borrowed.
    return wrap_matrix(v, v.matrix.transpose());
  });
}

PyObject* matrix_simplify(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // The lambda is called on the spot only to limit the borrow: it ends before an error is raised
    // or the result is wrapped. The same pattern is used in matrix_product and the sum slot. The
    // work stays on the calling thread.
    Result<Matrix, BudgetExceeded> r = [&] {
      SharedPoolBorrow borrow(v.pool.get());
      return Matrix::simplify(v.matrix, borrow.pool());
    }();
    if (!r.ok()) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, r.error()));
    return wrap_matrix(v, std::move(r).value());
  });
}

PyObject* matrix_trace(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // Needed before the loop, which steps through rows but also uses i as a column; with more rows
    // than columns it would run past the end of a row.
    if (v.matrix.rows != v.matrix.cols) {
      PyErr_SetString(PyExc_ValueError, "trace() requires a square matrix");
      throw PythonError{};
    }
    std::vector<ExprId> diagonal;
    for (std::size_t i = 0; i < v.matrix.rows; ++i) diagonal.push_back(v.matrix.at(i, i));
    SharedPoolBorrow borrow(v.pool.get());
    // The diagonal becomes one sum of n terms and not a chain of two-term sums: [[a, b], [c, d]]
    // gives add({a, d}).
    return new_expr_object(v.pool.get(), borrow.pool().add(std::move(diagonal)));
  });
}

// The engine call work(pool) on the signal-polling worker, with the pool
// borrowed for its run.
template <class Work>
auto run_on_pool(const MatrixValue& v, Work work) {
  // The borrow is taken here, not in the worker, and lasts until the run has returned. Since the
  // interpreter lock is released meanwhile, work must touch no Python object. Its result must own
  // its data, because callers raise errors and build objects from it after the borrow has ended.
  SharedPoolBorrow borrow(v.pool.get());
  ExprPool& pool = borrow.pool();
  return run_with_signal_polling([&] { return work(pool); });
}

PyObject* matrix_det(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    Result<ExprId, MatrixError> d = run_on_pool(v, [&](ExprPool& pool) { return v.matrix.det(pool); });
    // Engine errors travel back as values and become Python exceptions only here, on the calling
    // thread after the run.
    if (!d.ok()) raise_matrix_error(d.error());
    return new_expr_object(v.pool.get(), d.value());
  });
}

// Takes the vector by value so that each matrix can be moved into its object instead of copied. An
// empty vector gives an empty list.
PyObject* matrix_list(const MatrixValue& v, std::vector<Matrix> ms) {
  Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(ms.size()))));
  for (std::size_t i = 0; i < ms.size(); ++i) {
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), wrap_matrix(v, std::move(ms[i])));
  }
  return out.release();
}

// Unwraps the result of those engine calls that fail with LinearAlgebraError. It is applied
// outside run_on_pool, so the exception is thrown when the worker is done and the pool is no
// longer borrowed.
template <class T>
T linear_algebra_value(Result<T, LinearAlgebraError> r) {
  if (!r.ok()) throw_exception(linear_algebra_error_to_pyerr(r.error()));
  return std::move(r).value();
}

PyObject* matrix_nullspace_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // Read from the inside out: the engine call runs on the worker, its error is raised or its
    // value taken, and then the basis is wrapped. Most methods below follow this order.
    return matrix_list(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_nullspace(v.matrix, pool); })));
  });
}

PyObject* matrix_row_space_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return matrix_list(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_row_space(v.matrix, pool); })));
  });
}

PyObject* matrix_column_space_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return matrix_list(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_column_space(v.matrix, pool); })));
  });
}

PyObject* matrix_rref_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    RrefResult r = linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_rref(v.matrix, pool); }));
    // Only the matrix of the engine's result is handed to Python.
    return wrap_matrix(v, std::move(r.matrix));
  });
}

PyObject* matrix_rank_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    const std::size_t rank =
        linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_rank(v.matrix, pool); }));
    return check(PyLong_FromSize_t(rank));
  });
}

PyObject* matrix_inverse_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // The inverse fails with MatrixError, like det and unlike its neighbours, so it goes through
    // raise_matrix_error and not linear_algebra_value.
    Result<Matrix, MatrixError> r = run_on_pool(v, [&](ExprPool& pool) { return matrix_inverse(v.matrix, pool); });
    if (!r.ok()) raise_matrix_error(r.error());
    return wrap_matrix(v, std::move(r).value());
  });
}

PyObject* matrix_lu_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    LuResult r = linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_lu(v.matrix, pool); }));
    // Each part is held by a Ref as soon as it exists, so a failure while a later one is built
    // releases the earlier ones.
    const Ref l = Ref::steal(wrap_matrix(v, std::move(r.l)));
    const Ref u = Ref::steal(wrap_matrix(v, std::move(r.u)));
    Ref perm = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(r.perm.size()))));
    for (std::size_t i = 0; i < r.perm.size(); ++i) {
      PyList_SetItem(perm.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromSize_t(r.perm[i])));
    }
    // PyTuple_Pack takes references of its own, so the Refs still drop theirs on return and the
    // tuple remains the owner.
    return check(PyTuple_Pack(3, l.get(), u.get(), perm.get()));
  });
}

PyObject* matrix_qr_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // r is the whole result and r.r its second factor, hence the name big_r for the Python object.
    QrResult r = linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_qr(v.matrix, pool); }));
    const Ref q = Ref::steal(wrap_matrix(v, std::move(r.q)));
    const Ref big_r = Ref::steal(wrap_matrix(v, std::move(r.r)));
    return check(PyTuple_Pack(2, q.get(), big_r.get()));
  });
}

PyObject* matrix_cholesky_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return wrap_matrix(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_cholesky(v.matrix, pool); })));
  });
}

// The counterpart of linear_algebra_value for calls that fail with EigenError, which has its own
// translation into Python exceptions.
template <class T>
T eigen_value(Result<T, EigenError> r) {
  if (!r.ok()) throw_exception(eigen_error_to_pyerr(r.error()));
  return std::move(r).value();
}

// The transformation matrix comes first and the special form second. Jordan form, rational
// canonical form and diagonalize all return through here, so changing the order changes all three.
PyObject* similarity_pair(const MatrixValue& v, Similarity s) {
  const Ref p = Ref::steal(wrap_matrix(v, std::move(s.p)));
  const Ref form = Ref::steal(wrap_matrix(v, std::move(s.form)));
  return check(PyTuple_Pack(2, p.get(), form.get()));
}

PyObject* expr_pair(const MatrixValue& v, std::pair<ExprId, ExprId> ids) {
  const Ref a = Ref::steal(new_expr_object(v.pool.get(), ids.first));
  const Ref b = Ref::steal(new_expr_object(v.pool.get(), ids.second));
  return check(PyTuple_Pack(2, a.get(), b.get()));
}

PyObject* matrix_matrix_exp_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return wrap_matrix(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return matrix_exp(v.matrix, pool); })));
  });
}

PyObject* matrix_jordan_form_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return similarity_pair(
        v, linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return jordan_form(v.matrix, pool); })));
  });
}

PyObject* matrix_rational_canonical_form_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return similarity_pair(v, linear_algebra_value(run_on_pool(
                                  v, [&](ExprPool& pool) { return rational_canonical_form(v.matrix, pool); })));
  });
}

PyObject* matrix_minimal_polynomial_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // The engine returns a pair, but only its first part, the polynomial, reaches Python. The
    // characteristic polynomial, by contrast, hands out both parts.
    const std::pair<ExprId, ExprId> q =
        linear_algebra_value(run_on_pool(v, [&](ExprPool& pool) { return minimal_polynomial(v.matrix, pool); }));
    return new_expr_object(v.pool.get(), q.first);
  });
}

PyObject* matrix_eigenvals_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    const Spectrum s = eigen_value(run_on_pool(v, [&](ExprPool& pool) { return eigenvals(v.matrix, pool); }));
    Ref out = Ref::steal(check(PyDict_New()));
    for (const auto& [value, mult] : s) {
      const Ref key = Ref::steal(new_expr_object(v.pool.get(), value));
      const Ref count = Ref::steal(check(PyLong_FromSize_t(mult)));
      // Unlike PyList_SetItem, this call takes its own references, so key and count stay in Refs.
      // It hashes the key and can fail, hence the test. Keys that compare equal would share one
      // slot, and the later count would stand.
      if (PyDict_SetItem(out.get(), key.get(), count.get()) != 0) throw PythonError{};
    }
    return out.release();
  });
}

PyObject* matrix_eigenvects_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // Not const, because the eigenvectors of each group are moved out when its list is built.
    std::vector<EigenGroup> groups =
        eigen_value(run_on_pool(v, [&](ExprPool& pool) { return eigenvects(v.matrix, pool); }));
    Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(groups.size()))));
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const Ref value = Ref::steal(new_expr_object(v.pool.get(), groups[i].eigenvalue));
      const Ref count = Ref::steal(check(PyLong_FromSize_t(groups[i].multiplicity)));
      const Ref vectors = Ref::steal(matrix_list(v, std::move(groups[i].vectors)));
      // The fresh tuple goes straight into the list, which takes over its reference, while the
      // three parts remain held by their Refs until the tuple has its own.
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i),
                     check(PyTuple_Pack(3, value.get(), count.get(), vectors.get())));
    }
    return out.release();
  });
}

PyObject* matrix_diagonalize_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    return similarity_pair(v, eigen_value(run_on_pool(v, [&](ExprPool& pool) { return diagonalize(v.matrix, pool); })));
  });
}

PyObject* matrix_charpoly_method(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    // The pair is the polynomial and the symbol it is written in; the caller needs the second to
    // work with the first.
    return expr_pair(v, eigen_value(run_on_pool(v, [&](ExprPool& pool) {
                       return characteristic_polynomial_lambda_minus_m(v.matrix, pool);
                     })));
  });
}

// The callers must have checked that other is of v's pool; this function does not. Shapes that do
// not fit are left to the engine, whose MatrixError is raised here.
PyObject* matrix_product(const MatrixValue& v, const Matrix& other) {
  Result<Matrix, MatrixError> r = [&] {
    SharedPoolBorrow borrow(v.pool.get());
    return Matrix::multiply(v.matrix, other, borrow.pool());
  }();
  if (!r.ok()) raise_matrix_error(r.error());
  return wrap_matrix(v, std::move(r).value());
}

// s must already be an id of v's pool, which matrix_scalar_from_py sees to. The call has no error
// result, so the matrix is wrapped directly, while the pool is still borrowed.
PyObject* matrix_scaled(const MatrixValue& v, ExprId s) {
  SharedPoolBorrow borrow(v.pool.get());
  return wrap_matrix(v, Matrix::scalar_mul(v.matrix, s, borrow.pool()));
}

PyObject* matrix_multiply(PyObject* self, PyObject* other) noexcept {
  // As a named method it raises for an operand that is not a Matrix, where the * and @ slots would
  // answer NotImplemented.
  return call_guarded([&] { return matrix_product(matrix_value_of(self), other_matrix(self, "other", other)); });
}

PyObject* matrix_scalar_mul(PyObject* self, PyObject* other) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    std::optional<ExprId> s = matrix_scalar_from_py(v.pool.get(), other);
    // None also covers a Matrix operand: unlike *, this method never falls back to the matrix
    // product.
    if (!s) {
      PyErr_SetString(PyExc_TypeError, "scalar_mul expects a scalar (Expr, DerivedResult, int, or float)");
      throw PythonError{};
    }
    return matrix_scaled(v, *s);
  });
}

std::string matrix_shape_text(const Matrix& m) { return std::to_string(m.rows) + "×" + std::to_string(m.cols); }

PyObject* matrix_hadamard(PyObject* self, PyObject* other) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = matrix_value_of(self);
    const Matrix& b = other_matrix(self, "other", other);
    // Both dimensions must agree, not just the number of entries: 2×3 with 3×2 is refused though
    // both have six. The loop below relies on this, as it reads b at the positions of v.
    if (v.matrix.rows != b.rows || v.matrix.cols != b.cols) {
      raise_matrix_error(MatrixError::dimension_mismatch("cannot take Hadamard product of " +
                                                         matrix_shape_text(v.matrix) + " and " + matrix_shape_text(b) +
                                                         ": shapes must match"));
    }
    // Starts as one empty row per matrix row, to which the loop appends the products. One borrow
    // covers them all.
    std::vector<std::vector<ExprId>> rows(v.matrix.rows);
    {
      SharedPoolBorrow borrow(v.pool.get());
      for (std::size_t i = 0; i < v.matrix.rows; ++i) {
        for (std::size_t j = 0; j < v.matrix.cols; ++j)
          rows[i].push_back(borrow.pool().mul({v.matrix.at(i, j), b.at(i, j)}));
      }
    }
    Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(rows));
    if (!m.ok()) raise_matrix_error(m.error());
    return wrap_matrix(v, std::move(m).value());
  });
}

// a + b and a − b: two matrices, else NotImplemented.
template <bool Subtract>
PyObject* matrix_sum_slot(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    // Python calls the same slot whether the Matrix is on the left or the right, so both operands
    // are tested. NotImplemented lets it try the other operand's class before it raises a
    // TypeError itself.
    if (!is_matrix_object(a) || !is_matrix_object(b)) Py_RETURN_NOTIMPLEMENTED;
    const MatrixValue& v = matrix_value_of(a);
    require_same_pool(v.pool.get(), matrix_value_of(b).pool.get());
    Result<Matrix, MatrixError> r = [&] {
      SharedPoolBorrow borrow(v.pool.get());
      // Subtract is fixed at compile time, so the two instances serve as separate slots. The order
      // of a and b is kept, which matters for the difference.
      return Subtract ? Matrix::sub(v.matrix, matrix_value_of(b).matrix, borrow.pool())
                      : Matrix::add(v.matrix, matrix_value_of(b).matrix, borrow.pool());
    }();
    if (!r.ok()) raise_matrix_error(r.error());
    return wrap_matrix(v, std::move(r).value());
  });
}

// a * b: the product of two matrices, or a matrix scaled from either side.
PyObject* matrix_mul_slot(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    if (is_matrix_object(a)) {
      const MatrixValue& v = matrix_value_of(a);
      if (is_matrix_object(b)) {
        require_same_pool(v.pool.get(), matrix_value_of(b).pool.get());
        return matrix_product(v, matrix_value_of(b).matrix);
      }
      // A right operand that is no scalar is not an error yet: control falls through to the
      // NotImplemented at the end.
      if (std::optional<ExprId> s = matrix_scalar_from_py(v.pool.get(), b)) return matrix_scaled(v, *s);
    }
    // The left-hand scalar case, as in 2 * m, where a is 2 and b the matrix. It makes the same
    // call as m * 2. Testing that a is no matrix keeps a Matrix from being tried as a scalar.
    if (is_matrix_object(b) && !is_matrix_object(a)) {
      const MatrixValue& v = matrix_value_of(b);
      if (std::optional<ExprId> s = matrix_scalar_from_py(v.pool.get(), a)) return matrix_scaled(v, *s);
    }
    Py_RETURN_NOTIMPLEMENTED;
  });
}

PyObject* matrix_matmul_slot(PyObject* a, PyObject* b) noexcept {
  return call_guarded([&]() -> PyObject* {
    // Unlike *, @ takes no scalar: m @ 2 is NotImplemented, which Python turns into a TypeError if
    // the other side has no answer either.
    if (!is_matrix_object(a) || !is_matrix_object(b)) Py_RETURN_NOTIMPLEMENTED;
    require_same_pool(matrix_value_of(a).pool.get(), matrix_value_of(b).pool.get());
    return matrix_product(matrix_value_of(a), matrix_value_of(b).matrix);
  });
}

// a ** n for a signed 64-bit n ≥ 0 and no modulus.
PyObject* matrix_power_slot(PyObject* a, PyObject* n, PyObject* modulus) noexcept {
  return call_guarded([&]() -> PyObject* {
    // Python passes None as modulus for a ** n, so pow(m, 2, 5) is turned down here. The test of a
    // is needed because 2 ** m also arrives in this slot, with the matrix as n.
    if (!is_matrix_object(a) || modulus != Py_None) Py_RETURN_NOTIMPLEMENTED;
    // Lets through ints and objects with __index__. A float exponent such as 2.0 has none and
    // gives NotImplemented.
    if (!PyLong_Check(n) && !PyIndex_Check(n)) Py_RETURN_NOTIMPLEMENTED;
    const long long k = PyLong_AsLongLong(n);
    // -1 is both the error value and a real exponent. With an exception pending, as for 2 ** 70,
    // the exponent does not fit; the exception must be cleared, because a slot may not return a
    // value while one is set. A true -1 goes on to the next test.
    if (k == -1 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    if (k < 0) {
      PyErr_SetString(PyExc_TypeError,
                      "matrix power requires a non-negative integer exponent (matrix inverse for negative powers is "
                      "not supported via **; use .inverse())");
      throw PythonError{};
    }
    const MatrixValue& v = matrix_value_of(a);
    // The cast is exact because negative values have been refused above. Powers run on the worker,
    // while a single product does not.
    Result<Matrix, MatrixError> r =
        run_on_pool(v, [&](ExprPool& pool) { return matrix_power(v.matrix, static_cast<std::uint64_t>(k), pool); });
    if (!r.ok()) raise_matrix_error(r.error());
    return wrap_matrix(v, std::move(r).value());
  });
}

// The part of each text up to the "--" line is the signature that Python shows apart from the
// description, so its form must be kept. METH_O entries receive their operand directly and
// therefore take no keyword. The null entry ends the table.
PyMethodDef kMatrixMethods[] = {
    {"from_rows", as_cfunction(&matrix_from_rows), kMatrixKeywords | METH_STATIC,
     "from_rows(rows)\n--\n\n"
     "A new Matrix from a list of rows of equal length; its pool is that of the Expr entries, into which int and float "
     "entries are converted."},
    {"shape", &matrix_shape, METH_NOARGS,
     "shape($self)\n--\n\n"
     "The tuple (rows, cols)."},
    {"get", as_cfunction(&matrix_get), kMatrixKeywords,
     "get($self, r, c)\n--\n\n"
     "The entry in row r and column c, as an Expr."},
    {"to_list", &matrix_to_list, METH_NOARGS,
     "to_list($self)\n--\n\n"
     "The entries as a list of rows, each a list of Expr."},
    {"transpose", &matrix_transpose, METH_NOARGS,
     "transpose($self)\n--\n\n"
     "The transpose, a cols x rows Matrix."},
    {"simplify", &matrix_simplify, METH_NOARGS,
     "simplify($self)\n--\n\n"
     "A Matrix of the entries, each simplified."},
    {"trace", &matrix_trace, METH_NOARGS,
     "trace($self)\n--\n\n"
     "The sum of the diagonal entries, as an Expr."},
    {"det", &matrix_det, METH_NOARGS,
     "det($self)\n--\n\n"
     "The determinant, as an Expr."},
    {"inverse", &matrix_inverse_method, METH_NOARGS,
     "inverse($self)\n--\n\n"
     "The inverse, a Matrix."},
    {"rank", &matrix_rank_method, METH_NOARGS,
     "rank($self)\n--\n\n"
     "The rank, as an int."},
    {"rref", &matrix_rref_method, METH_NOARGS,
     "rref($self)\n--\n\n"
     "The reduced row echelon form, a Matrix."},
    {"lu", &matrix_lu_method, METH_NOARGS,
     "lu($self)\n--\n\n"
     "The tuple (L, U, perm) of the LU decomposition: two Matrix and the list of the row indices of the permutation."},
    {"qr", &matrix_qr_method, METH_NOARGS,
     "qr($self)\n--\n\n"
     "The tuple (Q, R) of the QR decomposition, two Matrix."},
    {"cholesky", &matrix_cholesky_method, METH_NOARGS,
     "cholesky($self)\n--\n\n"
     "The lower triangular Matrix L with L times its transpose equal to this matrix."},
    {"nullspace", &matrix_nullspace_method, METH_NOARGS,
     "nullspace($self)\n--\n\n"
     "A basis of the null space, as a list of column Matrix."},
    {"row_space", &matrix_row_space_method, METH_NOARGS,
     "row_space($self)\n--\n\n"
     "A basis of the row space, as a list of row Matrix."},
    {"column_space", &matrix_column_space_method, METH_NOARGS,
     "column_space($self)\n--\n\n"
     "A basis of the column space, as a list of column Matrix."},
    {"matrix_exp", &matrix_matrix_exp_method, METH_NOARGS,
     "matrix_exp($self)\n--\n\n"
     "The matrix exponential, a Matrix."},
    {"jordan_form", &matrix_jordan_form_method, METH_NOARGS,
     "jordan_form($self)\n--\n\n"
     "The tuple (P, J) of the transformation matrix and the Jordan form, two Matrix."},
    {"rational_canonical_form", &matrix_rational_canonical_form_method, METH_NOARGS,
     "rational_canonical_form($self)\n--\n\n"
     "The tuple (P, C) of the transformation matrix and the Frobenius form, two Matrix."},
    {"minimal_polynomial", &matrix_minimal_polynomial_method, METH_NOARGS,
     "minimal_polynomial($self)\n--\n\n"
     "The minimal polynomial, an Expr in a fresh symbol."},
    {"eigenvals", &matrix_eigenvals_method, METH_NOARGS,
     "eigenvals($self)\n--\n\n"
     "A dict mapping each eigenvalue (an Expr) to its algebraic multiplicity (an int)."},
    {"eigenvects", &matrix_eigenvects_method, METH_NOARGS,
     "eigenvects($self)\n--\n\n"
     "A list of tuples (eigenvalue, multiplicity, list of eigenvector column Matrix)."},
    {"diagonalize", &matrix_diagonalize_method, METH_NOARGS,
     "diagonalize($self)\n--\n\n"
     "The tuple (P, D) of two Matrix with M*P = P*D, D diagonal."},
    {"characteristic_polynomial_lambda_minus_m", &matrix_charpoly_method, METH_NOARGS,
     "characteristic_polynomial_lambda_minus_m($self)\n--\n\n"
     "The tuple (det(lambda*I - M), lambda) of two Expr, lambda the fresh symbol it is written in."},
    {"multiply", &matrix_multiply, METH_O,
     "multiply($self, other)\n--\n\n"
     "The matrix product of this matrix and the Matrix other."},
    {"scalar_mul", &matrix_scalar_mul, METH_O,
     "scalar_mul($self, other)\n--\n\n"
     "A Matrix of every entry times the scalar other (an Expr, DerivedResult, int or float)."},
    {"hadamard", &matrix_hadamard, METH_O,
     "hadamard($self, other)\n--\n\n"
     "The entrywise product with the Matrix other, a Matrix."},
    {nullptr, nullptr, 0, nullptr},
};

// The null in the setter's place makes both attributes read-only: assigning to them raises
// AttributeError.
PyGetSetDef kMatrixGetSet[] = {
    {"rows", &matrix_rows, nullptr, "The number of rows, an int.", nullptr},
    {"cols", &matrix_cols, nullptr, "The number of columns, an int.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no comparison or hash slot, which is why matrices compare by identity. The number slots
// have no reflected twins, so their functions must sort out which operand is the matrix. The zero
// entry ends the list.
const PyType_Slot kMatrixSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&matrix_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&matrix_repr)},
    {Py_nb_add, reinterpret_cast<void*>(&matrix_sum_slot<false>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&matrix_sum_slot<true>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&matrix_mul_slot)},
    {Py_nb_matrix_multiply, reinterpret_cast<void*>(&matrix_matmul_slot)},
    {Py_nb_power, reinterpret_cast<void*>(&matrix_power_slot)},
    {0, nullptr},
};

}  // namespace

// Takes its own reference to the pool and returns a new object. A Python error while making it
// ends in a panic, so callers have no failure to handle; matrix_from_py_rows calls new_instance
// itself and lets such an error through.
PyObject* new_matrix_object(PyObject* pool_object, Matrix matrix) {
  try {
    return new_instance(require_class(ClassId::Matrix), MatrixValue{std::move(matrix), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a Matrix object");
  }
}

// The size, the release function and matrix_value_of must all name the same value type, since they
// describe one and the same storage inside the Python object.
const ClassImpl kMatrixImpl = {
    instance_size<MatrixValue>, &release_instance<MatrixValue>, kMatrixSlots, kMatrixMethods, kMatrixGetSet, nullptr,
};

}  // namespace veltrane::py
