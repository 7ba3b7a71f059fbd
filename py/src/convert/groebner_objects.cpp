// The variable context of the Gröbner objects and the conversion of
// expression arguments into engine polynomials.

#include "convert/groebner_objects.hpp"

#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/interruptible.hpp"
#include "convert/basic.hpp"
#include "convert/expr_args.hpp"
#include "convert/expr_object.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "kernel/walk.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane::py {

namespace {

// Sets the Python exception before throwing, because PythonError itself carries no message.
[[noreturn]] void raise_value_error(const std::string& message) {
  PyErr_SetString(PyExc_ValueError, message.c_str());
  throw PythonError{};
}

}  // namespace

MonomialOrder order_argument(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return kLex;
  const std::string name = convert_argument("order", [&] { return text_from_py(obj); });
  const MonomialOrder order = parse_order_name(name);
  // This check sits outside convert_argument, which covers only reading the text, so the message
  // has to name the argument itself.
  if (order == kUnknownOrder) {
    raise_value_error("argument 'order': unknown monomial order '" + name +
                      "'; the orders are 'lex', 'grlex' and 'grevlex' (also 'degrevlex'), in any case");
  }
  return order;
}

// Works in signed Py_ssize_t until the range check has passed, so that negative subscripts can be
// shifted; only then is the result cast to size_t.
std::size_t basis_index_argument(PyObject* index, std::size_t length, const char* out_of_range) {
  Py_ssize_t i = convert_argument("index", [&] {
    if (!PyIndex_Check(index)) raise_conversion_error(index, "int");
    // Out-of-range values clip to the extremes, which are out of range here too.
    const Py_ssize_t n = PyNumber_AsSsize_t(index, nullptr);
    // -1 is both a valid subscript (the last generator) and the error return, so only a pending
    // Python exception marks a failure.
    if (n == -1 && PyErr_Occurred() != nullptr) throw PythonError{};
    return n;
  });
  const auto n = static_cast<Py_ssize_t>(length);
  // With 5 generators, -1 becomes 4, while -6 becomes -1 and is refused below. An empty basis
  // refuses every subscript, since no i satisfies 0 <= i < 0.
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, out_of_range);
    throw PythonError{};
  }
  return static_cast<std::size_t>(i);
}

std::vector<Ref> expr_items_argument(const char* name, PyObject* obj) {
  return convert_argument(name, [&] {
    std::vector<Ref> items = sequence_items(obj);
    // All elements are checked before the list is returned, so callers can read each item as an
    // Expr without testing it again.
    for (const Ref& item : items) {
      if (!is_expr_object(item.get())) raise_conversion_error(item.get(), "Expr");
    }
    return items;
  });
}

std::vector<ExprId> expr_item_ids(PyObject* pool_object, const std::vector<Ref>& items) {
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  // Order and length are kept, because for variables the position in the list is the slot number.
  for (const Ref& item : items) ids.push_back(expr_arg_in_pool(pool_object, item.get()));
  return ids;
}

VarContext resolve_var_context(PyObject* stored_pool, const std::vector<ExprId>& stored_ids, PyObject* vars_arg,
                               const char* subject) {
  if (vars_arg != nullptr && vars_arg != Py_None) {
    std::vector<Ref> items = expr_items_argument("vars", vars_arg);
    // An empty sequence counts as no override and falls through to the stored context. The test
    // also guards the front() call below.
    if (!items.empty()) {
      PyObject* pool_object = expr_pool_object(items.front().get());
      std::vector<ExprId> ids = expr_item_ids(pool_object, items);
      // Position decides the slot: vars=[y, x] makes y slot 0 and x slot 1. A repeated symbol
      // would name two slots at once.
      require_distinct_symbols(pool_object, "vars", ids);
      return VarContext{pool_object, std::move(ids)};
    }
  }
  if (stored_pool == nullptr) {
    raise_value_error(std::string(subject) +
                      " carries no variable context; pass vars=[...] naming exponent slots 0, 1, …");
  }
  return VarContext{stored_pool, stored_ids};
}

std::vector<GbPoly> exprs_to_gbpolys(PyObject* pool_object, const std::vector<ExprId>& polys,
                                     const std::vector<ExprId>& vars) {
  require_distinct_symbols(pool_object, "vars", vars);
  SharedPoolBorrow borrow(pool_object);
  const ExprPool& pool = borrow.pool();
  // Polynomials and variables go into one list so that a single depth check covers both before any
  // conversion starts.
  std::vector<ExprId> all = polys;
  all.insert(all.end(), vars.begin(), vars.end());
  if (std::optional<DepthLimitError> deep = check_depth_all(pool, all)) throw_exception(depth_error_to_pyerr(*deep));
  // A conversion can run long (a shared power expands to a large
  // polynomial): it runs where Ctrl-C reaches it, and its budget stop is the
  // budget's error.
  std::optional<SolverError> failed;
  // The callback only records an error in failed; the Python exception is set after the polling
  // call has returned.
  std::vector<GbPoly> out = run_with_signal_polling([&] {
    std::vector<GbPoly> converted;
    converted.reserve(polys.size());
    for (ExprId id : polys) {
      Result<GbPoly, SolverError> p = expr_to_gbpoly(id, vars, pool);
      if (!p.ok()) {
        // The first failure ends the loop and leaves converted shorter than polys. That partial
        // list is never returned, since failed is tested first.
        failed = std::move(p).error();
        break;
      }
      converted.push_back(std::move(p).value());
    }
    return converted;
  });
  if (failed) {
    // A budget stop arrives through the same SolverError as a conversion failure, so it is
    // separated here; otherwise running out of budget would be reported as a ValueError about the
    // expression.
    if (std::optional<BudgetExceeded> stop = failed->budget_stop()) {
      throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, *stop));
    }
    raise_value_error(failed->display());
  }
  return out;
}

// Takes the polynomial's count first, then the basis's. Swapped arguments would still compile and
// compare the same, but the message would attribute the counts wrongly.
void require_slot_count(std::size_t k, std::size_t n) {
  if (k == n) return;
  raise_value_error("GbPoly has " + std::to_string(k) + " variables but the basis has " + std::to_string(n));
}

}  // namespace veltrane::py
