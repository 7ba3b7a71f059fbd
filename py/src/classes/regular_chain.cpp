// RegularChain: one component of a triangular decomposition, its
// polynomials ascending by main variable, with the variable context of the
// triangularize call that made it. No constructor; a length but no
// iteration, subscription, comparison or hashing; immutable.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/regular_chain_object.hpp"
#include "module/class_table.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane::py {

namespace {

// Presents a stored chain of polynomials to Python in two forms: as polynomial objects that share
// the chain's variables, and as plain expressions built in the pool. Callbacks read the value
// through one accessor, and those that create Python objects run under call_guarded. The variable
// ids and the pool stored beside the chain are what give its polynomials names. The pool can be
// null, which the variable list handles separately.
const RegularChainValue& regular_chain_value_of(PyObject* self) { return instance_value<RegularChainValue>(self); }

PyObject* regular_chain_n_vars(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] { return check(PyLong_FromSize_t(regular_chain_value_of(self).chain.n_vars)); });
}

// Runs without call_guarded, since it reads a size and makes no Python object. As the type defines
// no truth test of its own, bool() follows this length and an empty chain is false.
Py_ssize_t regular_chain_length(PyObject* self) noexcept {
  return static_cast<Py_ssize_t>(regular_chain_value_of(self).chain.polys.size());
}

PyObject* regular_chain_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    const RegularChain& c = regular_chain_value_of(self).chain;
    return unicode_from_text("RegularChain(n_vars=" + std::to_string(c.n_vars) +
                             ", n_polys=" + std::to_string(c.polys.size()) + ")");
  });
}

PyObject* regular_chain_polys(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RegularChainValue& v = regular_chain_value_of(self);
    // The list is created at full length with empty slots, and the loop fills slot i with
    // polynomial i, which keeps the chain's order.
    Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.chain.polys.size()))));
    for (std::size_t i = 0; i < v.chain.polys.size(); ++i) {
      PyObject* item = new_gbpoly_object(v.chain.polys[i], v.var_ids, v.pool.get());
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
    }
    return list.release();
  });
}

PyObject* regular_chain_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RegularChainValue& v = regular_chain_value_of(self);
    // With no pool there is nothing to build expressions from, so the answer is an empty list and
    // not an error.
    if (!v.pool) return check(PyList_New(0));
    return ids_to_expr_list(v.pool.get(), v.var_ids);
  });
}

// Works in two phases: it converts the polynomials to ids while the pool is borrowed, then builds
// the Python list once the borrow has ended.
PyObject* regular_chain_to_exprs(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const RegularChainValue& v = regular_chain_value_of(self);
    const VarContext context = resolve_var_context(v.pool.get(), v.var_ids, nullptr, "RegularChain");
    std::vector<ExprId> ids;
    ids.reserve(v.chain.polys.size());
    // Records a failed conversion so that the ValueError is raised after the borrow's scope has
    // closed.
    bool named = true;
    {
      SharedPoolBorrow borrow(context.pool);
      for (const GbPoly& p : v.chain.polys) {
        // An empty result means that the polynomial uses more variables than context.ids names.
        // The loop stops at the first one, and the ids gathered so far are dropped: the caller
        // gets the full list or an error.
        std::optional<ExprId> id = gbpoly_to_expr(p, context.ids, borrow.pool());
        if (!id) {
          named = false;
          break;
        }
        ids.push_back(*id);
      }
    }
    if (!named) {
      PyErr_SetString(PyExc_ValueError, "regular chain is over more variables than were named");
      throw PythonError{};
    }
    return ids_to_expr_list(context.pool, ids);
  });
}

PyMethodDef kRegularChainMethods[] = {
    {"polys", &regular_chain_polys, METH_NOARGS, "polys($self)\n--\n\n"},
    {"variables", &regular_chain_variables, METH_NOARGS, "variables($self)\n--\n\n"},
    {"to_exprs", &regular_chain_to_exprs, METH_NOARGS, "to_exprs($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kRegularChainGetSet[] = {
    {"n_vars", &regular_chain_n_vars, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The length sits in the mapping slot and no item slot is filled, so len() works while indexing
// does not.
const PyType_Slot kRegularChainSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&regular_chain_repr)},
    {Py_mp_length, reinterpret_cast<void*>(&regular_chain_length)},
    {0, nullptr},
};

}  // namespace

// A PythonError ends in a panic here, so callers get an object or do not return at all.
PyObject* new_regular_chain_object(RegularChainValue v) {
  try {
    return new_instance(require_class(ClassId::RegularChain), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a RegularChain object");
  }
}

const ClassImpl kRegularChainImpl = {
    instance_size<RegularChainValue>,
    &release_instance<RegularChainValue>,
    kRegularChainSlots,
    kRegularChainMethods,
    kRegularChainGetSet,
    nullptr,
};

}  // namespace veltrane::py
