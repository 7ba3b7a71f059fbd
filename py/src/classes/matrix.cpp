// Matrix: the Python handle of an engine matrix of expressions and the pool
// all its entries live in. Built from a nested list whose entries may be
// Exprs, DerivedResults or plain numbers: the first Expr or DerivedResult
// (row by row, left to right) gives the pool, and every entry is then
// converted into that pool. Immutable; compares by identity.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/derived_result.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "convert/matrix_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

constexpr Param kRowsParams[] = {Param::required("rows")};
constexpr Param kGetParams[] = {Param::required("r"), Param::required("c")};
constexpr int kKeywords = METH_VARARGS | METH_KEYWORDS;

template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

const MatrixValue& value_of(PyObject* self) { return instance_value<MatrixValue>(self); }

// The pool of the first Expr or DerivedResult entry, row-major; none
// without one.
PyObject* find_pool(const std::vector<std::vector<Ref>>& rows) {
  for (const std::vector<Ref>& row : rows) {
    for (const Ref& entry : row) {
      if (is_expr_object(entry.get())) return expr_pool_object(entry.get());
      if (is_derived_result_object(entry.get())) return derived_result_value(entry.get()).pool.get();
    }
  }
  return nullptr;
}

// The shared construction of the constructor and from_rows.
PyObject* matrix_from_py_rows(PyTypeObject* type, const char* function, PyObject* args, PyObject* kwargs) {
  auto [rows_arg] = match_arguments(function, kRowsParams, args, kwargs);
  std::vector<std::vector<Ref>> rows = convert_argument("rows", [&] {
    std::vector<std::vector<Ref>> out;
    for (const Ref& row : sequence_items(rows_arg)) out.push_back(sequence_items(row.get()));
    return out;
  });
  if (rows.empty()) {
    PyErr_SetString(PyExc_ValueError, "Matrix must have at least one row");
    throw PythonError{};
  }
  PyObject* pool_object = find_pool(rows);
  if (pool_object == nullptr) {
    PyErr_SetString(PyExc_TypeError,
                    "Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or "
                    "DerivedResult (bare int/float entries are coerced into that pool, but the pool cannot be "
                    "inferred from numbers alone)");
    throw PythonError{};
  }
  const Ref pool_ref = Ref::borrow(pool_object);
  std::vector<std::vector<ExprId>> ids;
  ids.reserve(rows.size());
  for (const std::vector<Ref>& row : rows) {
    std::vector<ExprId>& out = ids.emplace_back();
    out.reserve(row.size());
    for (const Ref& entry : row) out.push_back(expr_id_from_py(pool_object, entry.get()));
  }
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(ids));
  if (!m.ok()) throw_exception(matrix_error_to_pyerr(m.error()));
  return new_instance(type, MatrixValue{std::move(m).value(), pool_ref});
}

PyObject* matrix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] { return matrix_from_py_rows(type, "Matrix", args, kwargs); });
}

PyObject* matrix_from_rows(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded(
      [&] { return matrix_from_py_rows(require_class(ClassId::Matrix), "Matrix.from_rows", args, kwargs); });
}

PyObject* matrix_rows(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(value_of(self).matrix.rows)); });
}

PyObject* matrix_cols(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(value_of(self).matrix.cols)); });
}

PyObject* matrix_shape(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const Matrix& m = value_of(self).matrix;
    return check(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(m.rows), static_cast<Py_ssize_t>(m.cols)));
  });
}

std::size_t index_param(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    const Ref index = Ref::steal(check(PyNumber_Index(obj)));
    const std::size_t v = PyLong_AsSize_t(index.get());
    if (v == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) throw PythonError{};
    return v;
  });
}

PyObject* matrix_get(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    auto [r_arg, c_arg] = match_arguments("Matrix.get", kGetParams, args, kwargs);
    const std::size_t r = index_param("r", r_arg);
    const std::size_t c = index_param("c", c_arg);
    const MatrixValue& v = value_of(self);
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
    const MatrixValue& v = value_of(self);
    Ref out = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.matrix.rows))));
    for (std::size_t i = 0; i < v.matrix.rows; ++i) {
      const auto first = v.matrix.entries.begin() + static_cast<std::ptrdiff_t>(i * v.matrix.cols);
      const std::vector<ExprId> row(first, first + static_cast<std::ptrdiff_t>(v.matrix.cols));
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), expr_row_to_pylist(v.pool.get(), row));
    }
    return out.release();
  });
}

// The entries' plain texts; an entry nested too deep to print raises
// DepthLimitError instead of overrunning the stack.
PyObject* matrix_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const MatrixValue& v = value_of(self);
    std::string text;
    {
      SharedPoolBorrow borrow(v.pool.get());
      if (std::optional<DepthLimitError> deep = check_depth_all(borrow.pool(), v.matrix.entries)) {
        throw_exception(depth_error_to_pyerr(*deep));
      }
      text = v.matrix.fmt(borrow.pool());
    }
    return unicode_from_text(text);
  });
}

PyMethodDef kMethods[] = {
    {"from_rows", as_cfunction(&matrix_from_rows), kKeywords | METH_STATIC, "from_rows(rows)\n--\n\n"},
    {"shape", &matrix_shape, METH_NOARGS, "shape($self)\n--\n\n"},
    {"get", as_cfunction(&matrix_get), kKeywords, "get($self, r, c)\n--\n\n"},
    {"to_list", &matrix_to_list, METH_NOARGS, "to_list($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"rows", &matrix_rows, nullptr, nullptr, nullptr},
    {"cols", &matrix_cols, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&matrix_new)},
    {Py_tp_repr, reinterpret_cast<void*>(&matrix_repr)},
    {0, nullptr},
};

}  // namespace

PyObject* new_matrix_object(PyObject* pool_object, Matrix matrix) {
  try {
    return new_instance(require_class(ClassId::Matrix), MatrixValue{std::move(matrix), Ref::borrow(pool_object)});
  } catch (const PythonError&) {
    panic("failed to create a Matrix object");
  }
}

const ClassImpl kMatrixImpl = {
    instance_size<MatrixValue>, &release_instance<MatrixValue>, kSlots, kMethods, kGetSet, nullptr,
};

}  // namespace veltrane::py
