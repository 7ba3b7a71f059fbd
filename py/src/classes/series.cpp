// Series: the result of series(), an expansion that keeps its O(·)
// remainder, with `truncated` to drop the remainder at the top level.
// Immutable; every read makes new objects.

#include <vector>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/series_object.hpp"
#include "kernel/display.hpp"
#include "module/class_table.hpp"

namespace veltrane::py {

namespace {

// Holds one expression id with its pool and offers it as an expression, as text, or with its
// remainder removed. The callbacks read the value through this accessor under call_guarded. Work
// on the expression nodes needs a SharedPoolBorrow, which truncated closes before it creates the
// result object.
const SeriesValue& series_value(PyObject* self) { return instance_value<SeriesValue>(self); }

PyObject* series_expr(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const SeriesValue& v = series_value(self);
    return new_expr_object(v.pool.get(), v.id);
  });
}

// The expansion without its top-level BigO terms: 0 when nothing is left,
// the one remaining term itself, or the sum of the rest.
PyObject* series_truncated(PyObject* self, PyObject* /*unused*/) noexcept {
  // Sorts by the root node: a bare BigO gives 0, a sum is filtered, and anything else comes back
  // with its id unchanged. Only direct arguments of the sum are tested, so a BigO nested deeper,
  // say inside a product, stays.
  return call_guarded([&] {
    const SeriesValue& v = series_value(self);
    ExprId out;
    {
      SharedPoolBorrow borrow(v.pool.get());
      ExprPool& pool = borrow.pool();
      const ExprNode& n = pool.get(v.id);
      if (std::holds_alternative<node::BigO>(n)) {
        out = pool.integer(0);
      } else if (const auto* a = std::get_if<node::Add>(&n)) {
        // The surviving ids are collected first, so the walk over the node's arguments is over
        // before pool.add makes a new node. From x + x^3 + O(x^5) two ids remain and form a new
        // sum; from 1 + O(x) only the 1 remains.
        std::vector<ExprId> kept;
        for (ExprId t : a->args) {
          if (pool.kind(t) != NodeKind::BigO) kept.push_back(t);
        }
        if (kept.empty()) {
          out = pool.integer(0);
        } else if (kept.size() == 1) {
          // Returns the term itself, which avoids a sum with a single argument.
          out = kept[0];
        } else {
          out = pool.add(std::move(kept));
        }
      } else {
        out = v.id;
      }
    }
    return new_expr_object(v.pool.get(), out);
  });
}

// Has no guard of its own and may throw, so it must be called from inside call_guarded, as str and
// repr do.
std::string series_text(PyObject* self) {
  const SeriesValue& v = series_value(self);
  SharedPoolBorrow borrow(v.pool.get());
  return display_plain(borrow.pool(), v.id);
}

PyObject* series_str(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text(series_text(self)); });
}

PyObject* series_repr(PyObject* self) noexcept {
  return call_guarded([&] { return unicode_from_text("Series(" + series_text(self) + ")"); });
}

PyMethodDef kSeriesMethods[] = {
    {"truncated", &series_truncated, METH_NOARGS, "truncated($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kSeriesGetSet[] = {
    {"expr", &series_expr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// str() gives the bare expansion, while repr() wraps the same text in "Series(...)".
const PyType_Slot kSeriesSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(&series_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&series_repr)},
    {0, nullptr},
};

}  // namespace

// Shares the caller's pool without taking over its reference. A Python failure here ends in a
// panic.
PyObject* new_series_object(PyObject* pool_object, ExprId id) {
  try {
    return new_instance(require_class(ClassId::Series), SeriesValue{Ref::borrow(pool_object), id});
  } catch (const PythonError&) {
    panic("failed to create a Series object");
  }
}

const ClassImpl kSeriesImpl = {
    instance_size<SeriesValue>, &release_instance<SeriesValue>, kSeriesSlots, kSeriesMethods, kSeriesGetSet, nullptr,
};

}  // namespace veltrane::py
