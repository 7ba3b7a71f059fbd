// GroebnerBasis: a reduced Gröbner basis over ℚ with its monomial order, its
// slot count and its variable context. Built by the static constructors
// compute (Buchberger; for "lex" grevlex then FGLM when the ideal is
// zero-dimensional), compute_f5 (the signature-based algorithm) and
// compute_raw (from GbPoly values); it answers normal forms, membership and
// elimination and reads as a sequence of GbPoly copies. No constructor;
// immutable, so usable from any thread.
//
// Expressions are converted with the interpreter lock held (their nesting
// depth checked first, the variables and parameters distinct symbols); the computations, reduce, contains and eliminate
// then run on the signal-polling worker without the lock, so Ctrl-C, a
// request_cancel from another thread and the budget stop them
// (BudgetExceededError). A polynomial whose slot count differs from the
// basis's is refused: its membership would be meaningless.

#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/class_type.hpp"
#include "binding/guard.hpp"
#include "binding/interruptible.hpp"
#include "classes/class_impls.hpp"
#include "convert/basic.hpp"
#include "convert/expr_object.hpp"
#include "convert/groebner_objects.hpp"
#include "convert/parametric_groebner_objects.hpp"
#include "errors/errors.hpp"
#include "errors/throw.hpp"
#include "module/class_table.hpp"
#include "poly/groebner/gbpoly_expr.hpp"

namespace veltrane::py {

namespace {

constexpr int kGroebnerBasisKeywords = METH_VARARGS | METH_KEYWORDS;

// Gives const access without an owner thread check. The reference points into the Python object,
// so a method may use it for as long as its caller holds self.
const GroebnerBasisValue& groebner_basis_value_of(PyObject* self) { return instance_value<GroebnerBasisValue>(self); }

[[noreturn]] void groebner_basis_raise_error(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonError{};
}

// --- constructors ---------------------------------------------------------------------

enum class Algorithm { Buchberger, F5 };

// The basis of polys on the worker; a stop raises BudgetExceededError.
GroebnerBasis run_basis(std::vector<GbPoly> polys, MonomialOrder order, Algorithm algorithm) {
  // polys is moved in whichever branch runs, and just one of them does. The inputs are gone
  // afterwards, so nothing may read them once this call returns.
  Result<GroebnerBasis, BudgetExceeded> basis = run_with_signal_polling([&] {
    // Tested before the order, so F5 with lex stays with the signature-based algorithm and does
    // not enter groebner_lex.
    if (algorithm == Algorithm::F5) return groebner_f5_entry(std::move(polys), order);
    // lex has its own entry point, so a Buchberger request with that order does not go to
    // groebner_buchberger_entry.
    if (order == kLex) return groebner_lex(std::move(polys));
    return groebner_buchberger_entry(std::move(polys), order);
  });
  // The error is raised here, after the worker has finished, because setting a Python exception
  // needs the interpreter lock.
  if (!basis.ok()) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, basis.error()));
  return std::move(basis).value();
}

// compute and compute_f5 once their arguments are matched.
PyObject* basis_from_exprs(const char* name, const std::vector<Ref>& polys, const std::vector<Ref>& vars,
                           MonomialOrder order, Algorithm algorithm) {
  // Comes first because front() on an empty vector below would be undefined. The caller's name is
  // passed in so that the message names the method that was called.
  if (polys.empty() || vars.empty()) {
    groebner_basis_raise_error(PyExc_ValueError,
                               std::string(name) + " requires at least one polynomial and one variable");
  }
  // The first polynomial decides the pool. The ids of all polynomials and variables are then taken
  // relative to it.
  PyObject* pool_object = expr_pool_object(polys.front().get());
  const std::vector<ExprId> poly_ids = expr_item_ids(pool_object, polys);
  // The order of this list is the order of the slots: with vars [x, y], slot 0 is x and slot 1 is
  // y. Monomial comparison and eliminate both depend on it.
  std::vector<ExprId> var_ids = expr_item_ids(pool_object, vars);
  // Converted in full before the worker starts, so the basis computation deals only with GbPoly
  // values and no longer needs the pool.
  std::vector<GbPoly> converted = exprs_to_gbpolys(pool_object, poly_ids, var_ids);
  GroebnerBasis basis = run_basis(std::move(converted), order, algorithm);
  // Read before var_ids is moved. Taking the size after the move would no longer give the slot
  // count.
  const std::size_t n_vars = var_ids.size();
  return new_groebner_basis_object({std::move(basis), n_vars, std::move(var_ids), Ref::borrow(pool_object)});
}

// Serves two computations. Without parameters the coefficients are rational and the result is a
// GroebnerBasis; with at least one, the whole call is passed to compute_parametric_basis.
PyObject* gb_compute(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("polys"), Param::required("vars"), Param::optional("order"),
                                 Param::optional("params")};
    auto [polys_arg, vars_arg, order_arg, params_arg] = match_arguments("GroebnerBasis.compute", kParams, args, kwargs);
    const std::vector<Ref> polys = expr_items_argument("polys", polys_arg);
    const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
    const MonomialOrder order = order_argument(order_arg);
    std::vector<Ref> params;
    // Leaving params out, passing None and passing an empty list all lead to the ordinary
    // computation over ℚ.
    if (params_arg != nullptr && params_arg != Py_None) params = expr_items_argument("params", params_arg);
    // Coefficients in ℚ(params) are the parametric classes' computation.
    if (!params.empty()) return compute_parametric_basis(polys, vars, params, order);
    // Buchberger is named even for lex; run_basis makes the switch to groebner_lex.
    return basis_from_exprs("GroebnerBasis.compute", polys, vars, order, Algorithm::Buchberger);
  });
}

// Takes the same path as compute but accepts no params, and names F5 so that run_basis does not
// choose by the order.
PyObject* gb_compute_f5(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("polys"), Param::required("vars"), Param::optional("order")};
    auto [polys_arg, vars_arg, order_arg] = match_arguments("GroebnerBasis.compute_f5", kParams, args, kwargs);
    const std::vector<Ref> polys = expr_items_argument("polys", polys_arg);
    const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
    const MonomialOrder order = order_argument(order_arg);
    return basis_from_exprs("GroebnerBasis.compute_f5", polys, vars, order, Algorithm::F5);
  });
}

// The context and slot count are the first input's; every input must have
// that slot count.
PyObject* gb_compute_raw(PyObject* /*null*/, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("gb_polys"), Param::optional("order")};
    auto [polys_arg, order_arg] = match_arguments("GroebnerBasis.compute_raw", kParams, args, kwargs);
    // Every item is type-checked before any payload is read, since gbpoly_value does no check
    // itself. The Refs keep the objects alive for the rest of the call.
    const std::vector<Ref> items = convert_argument("gb_polys", [&] {
      std::vector<Ref> v = sequence_items(polys_arg);
      for (const Ref& item : v) {
        if (!is_gbpoly_object(item.get())) raise_conversion_error(item.get(), "GbPoly");
      }
      return v;
    });
    // Read before the test for an empty list, so an unusable order is reported even when there are
    // no polynomials.
    const MonomialOrder order = order_argument(order_arg);
    if (items.empty())
      groebner_basis_raise_error(PyExc_ValueError, "GroebnerBasis.compute_raw requires at least one GbPoly");
    // A reference into the first object, still used after the computation. It stays valid because
    // items holds that object until the function returns.
    const GbPolyValue& first = gbpoly_value(items.front().get());
    const std::size_t n_vars = first.poly.n_vars;
    std::vector<GbPoly> polys;
    polys.reserve(items.size());
    for (const Ref& item : items) {
      const GbPoly& p = gbpoly_value(item.get()).poly;
      // Exponents are matched by slot position, so polynomials with 2 and 3 slots have no common
      // meaning and the call stops here.
      require_slot_count(p.n_vars, n_vars);
      // Copies the polynomial: the engine consumes its input, while the Python object must remain
      // unchanged.
      polys.push_back(p);
    }
    GroebnerBasis basis = run_basis(std::move(polys), order, Algorithm::Buchberger);
    // If the first input has no pool, neither has the basis. It can still reduce GbPoly values,
    // but it refuses expressions and eliminate.
    return new_groebner_basis_object({std::move(basis), n_vars, first.var_ids, first.pool});
  });
}

// --- queries --------------------------------------------------------------------------

// The polynomial of a reduce or contains argument, with the basis's slot count.
GbPoly element_of(const GroebnerBasisValue& v, PyObject* p) {
  GbPoly poly;
  // A GbPoly is taken as it is, by slots alone. Its own variable names play no part, and the slot
  // count is checked at the end.
  if (is_gbpoly_object(p)) {
    poly = gbpoly_value(p).poly;
  } else if (is_expr_object(p)) {
    // An expression speaks of symbols, and only the stored ids can say which slot each symbol
    // belongs to.
    if (!v.pool) {
      groebner_basis_raise_error(
          PyExc_ValueError,
          "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that accepts "
          "Expr, or pass a GbPoly from expr_to_gbpoly()");
    }
    const ExprId id = expr_arg_in_pool(v.pool.get(), p);
    // One id goes in, so the returned vector has one polynomial, which is moved out of the
    // temporary.
    poly = std::move(exprs_to_gbpolys(v.pool.get(), {id}, v.var_ids).front());
  } else {
    groebner_basis_raise_error(PyExc_TypeError, "expected a GbPoly or an Expr");
  }
  // Placed after the branches so that it covers both kinds of input before the engine compares
  // exponents.
  require_slot_count(poly.n_vars, v.n_vars);
  return poly;
}

// Returns the normal form of p as a new GbPoly. The argument and the basis are unchanged.
PyObject* gb_reduce(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("p")};
    auto [p] = match_arguments("GroebnerBasis.reduce", kParams, args, kwargs);
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    const GbPoly poly = element_of(v, p);
    // The worker reads v.basis and poly by reference. Both outlive the call, because this thread
    // waits and its caller holds self.
    Result<GbPoly, BudgetExceeded> remainder =
        run_with_signal_polling([&] { return groebner_reduce_polled(v.basis, poly); });
    if (!remainder) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, remainder.error()));
    // The remainder takes the variable names of the basis, not those of p, and has no names when
    // the basis has none.
    return new_gbpoly_object(std::move(*remainder), v.var_ids, v.pool.get());
  });
}

// Rests on the defining property of a Gröbner basis: p lies in the ideal exactly when its
// remainder is zero. For the basis {x - 1}, x² - 1 reduces to 0 and is contained, while x² reduces
// to 1 and is not.
PyObject* gb_contains(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("p")};
    auto [p] = match_arguments("GroebnerBasis.contains", kParams, args, kwargs);
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    const GbPoly poly = element_of(v, p);
    Result<GbPoly, BudgetExceeded> remainder =
        run_with_signal_polling([&] { return groebner_reduce_polled(v.basis, poly); });
    if (!remainder) throw_exception(budget_error_to_pyerr_as(ExcId::BudgetExceededError, remainder.error()));
    return check(PyBool_FromLong(remainder->is_zero() ? 1 : 0));
  });
}

// The generators free of the listed variables (the elimination ideal when the
// basis is lex with those variables first).
PyObject* gb_eliminate(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::required("vars")};
    auto [vars_arg] = match_arguments("GroebnerBasis.eliminate", kParams, args, kwargs);
    const std::vector<Ref> vars = expr_items_argument("vars", vars_arg);
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    // The variables arrive as expressions, so without stored ids there is nothing to match them
    // against.
    if (!v.pool) {
      groebner_basis_raise_error(
          PyExc_ValueError,
          "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that can "
          "eliminate");
    }
    std::vector<std::size_t> slots;
    slots.reserve(vars.size());
    // Translates each variable to its slot by a linear search. For a basis over [x, y, z], asking
    // for y gives slot 1.
    for (ExprId id : expr_item_ids(v.pool.get(), vars)) {
      std::size_t slot = 0;
      while (slot < v.var_ids.size() && v.var_ids[slot] != id) ++slot;
      // Reaching the end of the list means that no slot has this id. Raising keeps an out-of-range
      // slot away from the engine.
      if (slot == v.var_ids.size()) {
        groebner_basis_raise_error(PyExc_ValueError,
                                   "eliminate() was given a variable this basis is not written over; see "
                                   "GroebnerBasis.variables()");
      }
      slots.push_back(slot);
    }
    // Dropping generators gives the elimination ideal only under a fitting order. With lex and x
    // first, the generators free of x generate every consequence without x; in general the
    // remaining generators may miss some, so the call is refused.
    if (!groebner_eliminate_is_exact(v.basis.order, slots)) {
      groebner_basis_raise_error(PyExc_ValueError,
                                 "eliminate() needs a lex basis whose first variables are the ones eliminated; "
                                 "compute one with GroebnerBasis.compute(polys, vars, order=\"lex\") with those "
                                 "variables first in vars");
    }
    // Returns a plain basis with no budget result, so there is nothing to unwrap as there is after
    // reduce.
    GroebnerBasis kept = run_with_signal_polling([&] { return groebner_eliminate(v.basis, slots); });
    // The slot count and the names stay the same: eliminated variables keep their slots and merely
    // no longer occur. Polynomials made for the old basis therefore still fit the new one.
    return new_groebner_basis_object({std::move(kept), v.n_vars, v.var_ids, v.pool});
  });
}

// --- reading --------------------------------------------------------------------------

PyObject* generator_object(const GroebnerBasisValue& v, std::size_t i) {
  // Builds a new object holding a copy of the polynomial, so reading the same generator twice
  // gives two distinct Python objects.
  return new_gbpoly_object(v.basis.polys[i], v.var_ids, v.pool.get());
}

// PyList_SetItem takes over each new object, and Ref frees the unfinished list if a later step
// throws.
PyObject* generators_list(const GroebnerBasisValue& v) {
  Ref list = Ref::steal(check(PyList_New(static_cast<Py_ssize_t>(v.basis.polys.size()))));
  for (std::size_t i = 0; i < v.basis.polys.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), generator_object(v, i));
  }
  return list.release();
}

PyObject* gb_order(PyObject* self, void* /*closure*/) noexcept {
  return call_guarded([&] {
    const MonomialOrder order = groebner_basis_value_of(self).basis.order;
    // Only grevlex and grlex are tested; whatever else the order holds is reported as "lex".
    return unicode_from_text(order == kGrevlex ? "grevlex" : order == kGrlex ? "grlex" : "lex");
  });
}

PyObject* gb_variables(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] {
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    // A basis computed from polynomials without a context has slots but no names, and so answers
    // with an empty list.
    if (!v.pool) return check(PyList_New(0));
    return ids_to_expr_list(v.pool.get(), v.var_ids);
  });
}

PyObject* gb_polynomials(PyObject* self, PyObject* /*unused*/) noexcept {
  return call_guarded([&] { return generators_list(groebner_basis_value_of(self)); });
}

PyObject* gb_to_exprs(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return call_guarded([&] {
    constexpr Param kParams[] = {Param::optional("vars")};
    auto [vars_arg] = match_arguments("GroebnerBasis.to_exprs", kParams, args, kwargs);
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    // The names come either from the stored context or from vars, which lets a basis without a
    // context be written as expressions once the caller names its slots.
    const VarContext context = resolve_var_context(v.pool.get(), v.var_ids, vars_arg, "GroebnerBasis");
    std::vector<ExprId> ids;
    ids.reserve(v.basis.polys.size());
    {
      // One borrow covers the whole loop. The ids are collected first, and the Python list is
      // built after the borrow has ended.
      SharedPoolBorrow borrow(context.pool);
      for (const GbPoly& p : v.basis.polys) {
        std::optional<ExprId> id = gbpoly_to_expr(p, context.ids, borrow.pool());
        // Happens when the basis has more slots than there are names, for example 3 slots and 2
        // variables. The throw also ends the borrow, and no partial list is returned.
        if (!id) {
          groebner_basis_raise_error(PyExc_ValueError, "basis is over more variables than the " +
                                                           std::to_string(context.ids.size()) +
                                                           " named; pass the full vars list it was built with");
        }
        ids.push_back(*id);
      }
    }
    return ids_to_expr_list(context.pool, ids);
  });
}

// Runs without call_guarded because it only reads a size and raises nothing. Python also uses it
// for truth testing, so a basis with no generators is false.
Py_ssize_t gb_length(PyObject* self) noexcept {
  return static_cast<Py_ssize_t>(groebner_basis_value_of(self).basis.polys.size());
}

PyObject* gb_subscript(PyObject* self, PyObject* index) noexcept {
  return call_guarded([&] {
    const GroebnerBasisValue& v = groebner_basis_value_of(self);
    // basis_index_argument gets the current size and the message, so the position is settled
    // before generator_object indexes the vector, which has no bounds check of its own.
    return generator_object(v, basis_index_argument(index, v.basis.polys.size(), "GroebnerBasis index out of range"));
  });
}

// Iterates over a list built at this moment. The iterator holds its own reference to that list, so
// releasing the local one on return does no harm.
PyObject* gb_iter(PyObject* self) noexcept {
  return call_guarded([&] {
    const Ref list = Ref::steal(generators_list(groebner_basis_value_of(self)));
    return check(PyObject_GetIter(list.get()));
  });
}

// Gives only the number of generators, since the polynomials themselves can be very long.
PyObject* gb_repr(PyObject* self) noexcept {
  return call_guarded([&] {
    return unicode_from_text(
        "GroebnerBasis(n_generators=" + std::to_string(groebner_basis_value_of(self).basis.polys.size()) + ")");
  });
}

// The three static entries are the only way to build a basis from Python. They receive null where
// the others receive self.
PyMethodDef kGroebnerBasisMethods[] = {
    {"compute", as_cfunction(&gb_compute), kGroebnerBasisKeywords | METH_STATIC,
     "compute(polys, vars, order=None, params=None)\n--\n\n"},
    {"compute_f5", as_cfunction(&gb_compute_f5), kGroebnerBasisKeywords | METH_STATIC,
     "compute_f5(polys, vars, order=None)\n--\n\n"},
    {"compute_raw", as_cfunction(&gb_compute_raw), kGroebnerBasisKeywords | METH_STATIC,
     "compute_raw(gb_polys, order=None)\n--\n\n"},
    {"variables", &gb_variables, METH_NOARGS, "variables($self)\n--\n\n"},
    {"polynomials", &gb_polynomials, METH_NOARGS, "polynomials($self)\n--\n\n"},
    {"to_exprs", as_cfunction(&gb_to_exprs), kGroebnerBasisKeywords, "to_exprs($self, vars=None)\n--\n\n"},
    {"reduce", as_cfunction(&gb_reduce), kGroebnerBasisKeywords, "reduce($self, p)\n--\n\n"},
    {"contains", as_cfunction(&gb_contains), kGroebnerBasisKeywords, "contains($self, p)\n--\n\n"},
    {"eliminate", as_cfunction(&gb_eliminate), kGroebnerBasisKeywords, "eliminate($self, vars)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes order read-only, in keeping with a basis that never changes.
PyGetSetDef kGroebnerBasisGetSet[] = {
    {"order", &gb_order, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The mapping slots are used, so gb_subscript receives the index as a Python object and converts
// it itself. The entry with slot 0 ends the table.
const PyType_Slot kGroebnerBasisSlots[] = {
    {Py_mp_length, reinterpret_cast<void*>(&gb_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(&gb_subscript)},
    {Py_tp_iter, reinterpret_cast<void*>(&gb_iter)},
    {Py_tp_repr, reinterpret_cast<void*>(&gb_repr)},
    {0, nullptr},
};

}  // namespace

// Takes the value by move, so the polynomials are not copied. As in new_gbpoly_object, a Python
// failure here becomes a panic instead of reaching the caller.
PyObject* new_groebner_basis_object(GroebnerBasisValue v) {
  try {
    return new_instance(require_class(ClassId::GroebnerBasis), std::move(v));
  } catch (const PythonError&) {
    panic("failed to create a GroebnerBasis object");
  }
}

// Size and release function must both be for GroebnerBasisValue, the type that
// new_groebner_basis_object stores.
const ClassImpl kGroebnerBasisImpl = {
    instance_size<GroebnerBasisValue>,
    &release_instance<GroebnerBasisValue>,
    kGroebnerBasisSlots,
    kGroebnerBasisMethods,
    kGroebnerBasisGetSet,
    nullptr,
};

}  // namespace veltrane::py
